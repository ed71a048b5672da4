// The shipped editor as a guest in a host's window: after the user picks from a drop-down and
// types a value into a knob's box the keyboard is the host's again (its shortcuts work, with
// the pointer beside the editor and over it), and an editor the host hides (its window unmapped
// or wholly covered) draws nothing and asks the audio side for nothing until it shows again,
// when one paint shows all of it. A host that makes the view as it loads the instance, never
// offers arrangements, attaches the view late and removes and attaches the same view again
// meets the same editor as a host that makes a new view for every opening.
#include "EditorAcceptanceSupport.h"

#include <time.h>

#include <algorithm>
#include <string>

#include "Audio/CVizExchange.h"
#include "UI/CMinMax.h"
#include "public.sdk/source/common/memorystream.h"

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

// A host of another kind: it makes the view right after the instance, before any state or
// set-up, serves its loop from an idle callback (every handler called each turn, readable or
// not), never offers arrangements, and keeps one window that it maps only once the view is in.
class CEditorReattached : public CShippedEditorTest {
protected:
    bool offersBuses() const override { return false; }

    static constexpr const char* kMeterType = "ui.main-window.c.meters.meter-out.type.selector.object0";
    static constexpr const char* kGroupBox =
        "ui.main-window.c.title.groups.selector-group-minimal2.value-selector.object0.label";

    // Attaches the view to the host's window, sizes and maps the window, and waits until the
    // editor has painted and its meters have settled on the silence.
    bool attachLate()
    {
        if (view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultTrue)
            return false;
        Steinberg::ViewRect size;
        view->getSize(&size);
        host.resize(size.getWidth(), size.getHeight());
        host.map();
        if (!window() || !runUntil([this] { return window()->getPaintCount() > 0; })) return false;
        awayFromEditor();
        return settled();
    }
    // The pointer off the editor, so that no hover look or hint is in the picture.
    void awayFromEditor()
    {
        moveTo(1270, 1010);
        runFor(0.2);
    }
    // Two pictures in a row the same, as the editor painted them on its own (a whole repaint
    // forced here would hide what it left unpainted).
    bool settled()
    {
        qeltest::CEditorImage last;
        for (int i = 0; i < 40; ++i) {
            if (!paints(2)) return false;
            runFor(0.1);
            qeltest::CEditorImage now = grab();
            if (!now.empty() && now.rgb == last.rgb) return true;
            last = std::move(now);
        }
        return false;
    }
    // The meter type's drop-down opens its list at a click, and closes again at another.
    bool dropDownOpens()
    {
        const qel::CViewRect r = rect(kMeterType);
        if (!(r.width > 0.0)) return false;
        click(int(r.x + r.width / 2), int(r.y + r.height / 2));
        if (!runUntil([&] { return popupList() != nullptr; }, 3.0)) return false;
        click(int(r.x + r.width / 2), int(r.y + r.height / 2));
        return runUntil([&] { return popupList() == nullptr; }, 3.0);
    }
    std::string groupBox() const
    {
        const qel::CObject* label = object(kGroupBox);
        return label ? std::string(label->getAttrString("title").cstr()) : std::string("(none)");
    }
    // Where two pictures differ: the count of pixels and the first one.
    static std::string difference(const qeltest::CEditorImage& a, const qeltest::CEditorImage& b)
    {
        if (a.width != b.width || a.height != b.height)
            return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) +
                   "x" + std::to_string(b.height);
        long count = 0;
        int fx = -1, fy = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (a.at(x, y) != b.at(x, y) && count++ == 0) {
                    fx = x;
                    fy = y;
                }
        if (count == 0) return "";
        char text[96];
        std::snprintf(text, sizeof text, "%ld pixels, the first at (%d, %d): %06x against %06x", count, fx, fy,
                      a.at(fx, fy), b.at(fx, fy));
        return text;
    }
};

// Hands the instance its own state cut in half, as a host that lost the stream's end would: a
// state it refuses and tells the user of.
Steinberg::tresult setStateCutInHalf(Steinberg::Vst::IComponent* component)
{
    Steinberg::MemoryStream whole;
    if (component->getState(&whole) != Steinberg::kResultOk) return Steinberg::kInternalError;
    std::string bytes(whole.getData(), size_t(whole.getSize() / 2));
    Steinberg::MemoryStream cut(bytes.data(), Steinberg::TSize(bytes.size()));
    return component->setState(&cut);
}

}  // namespace

TEST_F(CEditorReattached, EveryAttachOfTheSameViewShowsAndTakesWhatAFreshViewDoes)
{
    frame.idlePeriod = 1.0 / 30.0;
    view = instance->createView(Steinberg::Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    // The project's state arrives after the view: a window larger than the default.
    {
        Steinberg::Vst::HostApplication otherHost;
        IComponent* other = nullptr;
        ASSERT_EQ(host::createComponent(&otherHost, &other), nullptr);
        static_cast<qel::CAudioWrapperVST3*>(other)->setEditorSize(900, 600);
        Steinberg::MemoryStream saved;
        EXPECT_EQ(other->getState(&saved), Steinberg::kResultOk);
        other->terminate();
        other->release();
        saved.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(component->setState(&saved), Steinberg::kResultOk);
    }
    // A state the instance refuses: the first editor tells the user, and the editor stays the
    // user's meanwhile.
    EXPECT_NE(setStateCutInHalf(component), Steinberg::kResultOk);
    ASSERT_TRUE(startAudio(48000.0, [](std::vector<std::vector<float>>& channels, int frames) {
        for (auto& c : channels) std::fill(c.begin(), c.begin() + frames, 0.0f);
    }));
    ASSERT_TRUE(host.open(displayName(), 300, 300));
    host.unmap();
    frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) { host.resize(w, h); };
    view->setFrame(&frame);

    std::vector<qeltest::CEditorImage> pictures;
    for (int attach = 0; attach < 6; ++attach) {
        SCOPED_TRACE("attach " + std::to_string(attach));
        ASSERT_TRUE(attachLate());
        if (attach == 0) {
            ASSERT_NE(errorWindow(), nullptr) << "the refused state is told";
            qel::CWindowRenderer* notice = errorWindow()->getWindow();
            ASSERT_NE(notice, nullptr);
            clickView(notice, in(notice, ".buttons.close"));
            ASSERT_TRUE(runUntil([this] { return errorWindow() == nullptr; }));
            awayFromEditor();
            ASSERT_TRUE(settled());
        } else {
            EXPECT_EQ(errorWindow(), nullptr) << "told once";
        }
        EXPECT_EQ(groupBox(), "STEREO");
        pictures.push_back(grab());
        EXPECT_TRUE(dropDownOpens());
        view->removed();
        host.unmap();
        // Some hosts take the frame back with the window and give it again with the next.
        if (attach % 2 == 1) {
            view->setFrame(nullptr);
            runFor(0.1);
            view->setFrame(&frame);
        }
        runFor(0.2);
    }
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
    host.close();

    // A fresh view on the same instance, in a host that makes one for every opening.
    frame.idlePeriod = 0.0;
    ASSERT_TRUE(openEditor());
    awayFromEditor();
    ASSERT_TRUE(settled());
    const qeltest::CEditorImage fresh = grab();
    fresh.savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/reattached-fresh.png");
    pictures.back().savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/reattached-6.png");
    EXPECT_FALSE(fresh.uniform());
    EXPECT_EQ(fresh.width, 900);
    EXPECT_EQ(fresh.height, 600);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(difference(pictures[i], fresh), "") << "attach " << i;
    EXPECT_EQ(groupBox(), "STEREO");
}

// The notice of a state the instance refused tells the user and takes nothing from them: the
// editor under it goes on working while it is open.
TEST_F(CEditorReattached, TheNoticeOfARefusedStateLeavesTheEditorWorking)
{
    EXPECT_NE(setStateCutInHalf(component), Steinberg::kResultOk);
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(runUntil([this] { return errorWindow() && errorWindow()->getWindow() &&
                                         errorWindow()->getWindow()->getPaintCount() > 0; }));
    EXPECT_FALSE(window()->getRootView()->getAttrBool("is-blocked"));
    EXPECT_TRUE(dropDownOpens()) << "a click on the editor is the editor's";
    EXPECT_NE(errorWindow(), nullptr) << "the notice stays until the user closes it";
}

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
