// The shipped editor as a guest in a host's window: after the user picks from a drop-down and
// types a value into a knob's box the keyboard is the host's again (its shortcuts work, with
// the pointer beside the editor and over it), and an editor the host hides (its window unmapped
// or wholly covered) draws nothing and asks the audio side for nothing until it shows again,
// when one paint shows all of it.
#include "EditorAcceptanceSupport.h"

#include <time.h>

#include <algorithm>

#include "Audio/CVizExchange.h"
#include "UI/CMinMax.h"

namespace {

using qeltest::CShippedEditorTest;

// The host's own controls below the editor, as a plug-in window's bar is.
constexpr int kHostBar = 60;

class CEditorInHost : public CShippedEditorTest {
protected:
    qel::CVizExchange* exchange() const { return dynamic_cast<qel::CVizExchange*>(object("ui.viz-exchange")); }
    // The key presses the host's window heard, once what the server sent has arrived.
    std::vector<unsigned long> hostKeys()
    {
        runFor(0.1);
        return host.takeKeyPresses();
    }
    static bool has(const std::vector<unsigned long>& keys, unsigned long keysym)
    {
        return std::find(keys.begin(), keys.end(), keysym) != keys.end();
    }
    // The rows of the window that `rect` covers, as the server shows them.
    static std::vector<uint32_t> rows(const qeltest::CEditorImage& image, const qel::CViewRect& r)
    {
        std::vector<uint32_t> out;
        for (int y = std::max(0, int(r.y)); y < std::min(image.height, int(r.y + r.height)); ++y)
            for (int x = 0; x < image.width; ++x) out.push_back(image.at(x, y));
        return out;
    }
};

}  // namespace

TEST_F(CEditorInHost, AfterADropDownChoiceAndATypedValueTheHostHasTheKeyboardAgain)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor(kHostBar));
    host.takeFocus();
    ASSERT_EQ(host.inputFocus(), host.topLevel());
    const unsigned long hostWindow = host.topLevel();

    // A meter type from its drop-down.
    const char* const typeSelector = "ui.main-window.c.meters.meter-out.type.selector.object0";
    ASSERT_TRUE(clickDropDownRow(typeSelector, "ui.main-window.c.meters.meter-out.type.types", "Peak"));
    ASSERT_TRUE(runUntil([&] {
        const qel::CObject* label = object((std::string(typeSelector) + ".label").c_str());
        return label && label->getAttrString("title") == qel::CString("Peak");
    })) << "the choice was taken";
    ASSERT_TRUE(runUntil([&] { return popupList() == nullptr; })) << "the list closed";
    runFor(0.2);
    EXPECT_EQ(host.inputFocus(), hostWindow) << "after the drop-down";

    // A value typed into the low range knob's box, on the keyboard.
    const qel::CViewRect r = rect("ui.main-window.c.controls.knobs.range-low.readout");
    ASSERT_GT(r.width, 0.0);
    const int x = int(r.x + r.width / 2), y = int(r.y + r.height / 2);
    moveTo(x, y);
    ASSERT_TRUE(renderTicks(1));
    click(x, y);
    click(x, y);
    auto* readout = dynamic_cast<qel::CTextView*>(object("ui.main-window.c.controls.knobs.range-low.readout"));
    ASSERT_NE(readout, nullptr);
    ASSERT_TRUE(runUntil([&] { return !readout->getEditBoxName().isEmpty(); })) << "a double-click opens the box";
    ASSERT_TRUE(runUntil([&] { return host.inputFocus() != hostWindow; })) << "the box has the keyboard meanwhile";
    for (int i = 0; i < 8; ++i) key(XK_BackSpace);
    key(XK_minus);
    key(XK_6);
    key(XK_0);
    key(XK_Return);
    auto* level = dynamic_cast<qel::CMinMax*>(object("ui.range-level"));
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(runUntil([&] { return level->minimum() == -60.0; })) << level->minimum();
    runFor(0.2);
    EXPECT_EQ(host.inputFocus(), hostWindow) << "after the typed value";
    EXPECT_TRUE(host.takeKeyPresses().empty()) << "the typed keys were the editor's";

    // The host's space bar: with the pointer beside the editor, and over it.
    moveTo(20, int(window()->getRootView()->getTotalRect().height) + kHostBar / 2);
    key(XK_space);
    EXPECT_TRUE(has(hostKeys(), XK_space)) << "pointer in the host's bar";
    moveTo(x, y);
    runFor(0.1);
    key(XK_space);
    EXPECT_TRUE(has(hostKeys(), XK_space)) << "pointer over the editor";
    // A plain click on a control of the editor leaves the keyboard where it is.
    const qel::CViewRect hold = rect("ui.main-window.c.meters.header.hold");
    click(int(hold.x + hold.width / 2), int(hold.y + hold.height / 2));
    click(int(hold.x + hold.width / 2), int(hold.y + hold.height / 2));
    runFor(0.2);
    EXPECT_EQ(host.inputFocus(), hostWindow) << "after a button";
    key(XK_space);
    EXPECT_TRUE(has(hostKeys(), XK_space)) << "after a button";
}

TEST_F(CEditorInHost, AHiddenEditorDrawsNothingAndAsksForNothingAndShowsAllOfItInOnePaint)
{
    ASSERT_TRUE(startSignal("pink"));
    ASSERT_TRUE(openEditor());
    qel::CVizExchange* viz = exchange();
    ASSERT_NE(viz, nullptr);
    const qel::CViewRect title = rect("ui.main-window.c.title");
    const qel::CViewRect knobs = rect("ui.main-window.c.controls");
    ASSERT_GT(title.height, 0.0);
    ASSERT_GT(knobs.height, 0.0);

    // Two ways a host hides its plug-in's window: it unmaps it, or something covers it whole.
    struct CWay {
        const char* name;
        std::function<void()> hide, show;
    };
    Window cover = 0;
    Display* coverDisplay = nullptr;
    const CWay ways[] = {
        {"unmapped", [&] { host.unmap(); }, [&] { host.map(); }},
        {"covered",
         [&] {
             coverDisplay = XOpenDisplay(nullptr);
             ASSERT_NE(coverDisplay, nullptr);
             cover = XCreateSimpleWindow(coverDisplay, DefaultRootWindow(coverDisplay), 0, 0, 1200, 900, 0, 0, 0x202020);
             XMapRaised(coverDisplay, cover);
             XSync(coverDisplay, False);
         },
         [&] {
             XDestroyWindow(coverDisplay, cover);
             XCloseDisplay(coverDisplay);
             coverDisplay = nullptr;
         }},
    };
    for (const CWay& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(paints(10)) << "the editor draws the signal";
        ASSERT_TRUE(repaintAll());
        const qeltest::CEditorImage before = grab();
        ASSERT_FALSE(before.empty());

        way.hide();
        runFor(0.3);
        // What a hidden editor costs is the frame benchmark's to measure; here it does no work at all.
        {
            const int32_t paints0 = window()->getPaintCount(), frames0 = window()->getRenderCount();
            const int64_t requests0 = viz->requestCount();
            const long blocks0 = feed.blocks();
            runFor(2.0);
            EXPECT_EQ(window()->getPaintCount() - paints0, 0) << "paints while hidden";
            EXPECT_EQ(window()->getRenderCount() - frames0, 0) << "frames while hidden";
            EXPECT_EQ(viz->requestCount() - requests0, 0) << "requests for analysis data while hidden";
            EXPECT_GT(feed.blocks(), blocks0) << "the host kept playing";
        }
        const int64_t requests0 = viz->requestCount();

        way.show();
        // The first paint after it shows brings all of it back: the parts that do not move
        // with the signal are as they were.
        ASSERT_TRUE(paints(1));
        const qeltest::CEditorImage after = grab();
        ASSERT_EQ(after.width, before.width);
        EXPECT_TRUE(rows(after, title) == rows(before, title)) << "the title bar";
        EXPECT_TRUE(rows(after, knobs) == rows(before, knobs)) << "the knobs";
        EXPECT_GT(viz->requestCount(), requests0) << "the analysis data flows again";
        EXPECT_TRUE(paints(3)) << "and is drawn";
    }
}
