// The editor's size and UI scale in a host's window: a scale chosen in the settings window is
// applied to the open editor through the host's frame where the host takes the new size, and
// said to come with the next opening where the host keeps its window; an editor never lies
// beyond the room its screen leaves inside a host's window frame, whatever state or scale it
// opens with, and fitting it changes the user's scale never; a host that keeps a window size
// after a project reload gets the layout at the scale that window holds, never stretched; and
// a storm of program changes asks the host for one size a frame at most, the last one.
#include "EditorAcceptanceSupport.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "UI/Controls/CSelectorScale.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using qeltest::CShippedEditorTest;

const char* const kSelector = ".body.scale.row.ui-scale-selector2";
const char* const kNote = ".body.scale.note";
const char* const kWindowSize = "plugin.modMain.main-window-size";
// A host window's title bar, as the window manager puts it above the editor.
constexpr int kTitleBar = 25;
constexpr int kSteps[] = {80, 90, 100, 110, 125, 150, 175, 200};

class CEditorScale : public CShippedEditorTest {
protected:
    const char* screen() const override { return "1920x1080x24"; }

    qel::CView* step(qel::CWindowRenderer* settings, int percent)
    {
        return in(settings, (std::string(kSelector) + ".step-" + std::to_string(percent)).c_str());
    }
    bool offered(qel::CWindowRenderer* settings, int percent)
    {
        qel::CView* button = step(settings, percent);
        return button && !button->getAttrBool("is-disabled");
    }
    // The editor as the host and the server show it: the view's size, the host window's, the
    // window's scale and the root view's size in window pixels.
    struct Shown {
        int viewWidth, viewHeight, hostWidth, hostHeight;
        double scale, rootWidth, rootHeight;
    };
    Shown shown()
    {
        Steinberg::ViewRect size;
        view->getSize(&size);
        const qeltest::CEditorImage image = grab();
        const qel::CViewRect root = window()->getRootView()->getTotalRect();
        return {size.getWidth(), size.getHeight(), image.width, image.height, window()->getVisualScale(),
                root.width, root.height};
    }
    // The view, the host's window and the editor's window all at that size and scale.
    void expectShownAt(int width, int height, double scale)
    {
        ASSERT_TRUE(repaintAll());
        const Shown s = shown();
        EXPECT_EQ(s.viewWidth, width);
        EXPECT_EQ(s.viewHeight, height);
        EXPECT_EQ(s.hostWidth, width);
        EXPECT_EQ(s.hostHeight, height);
        EXPECT_EQ(s.scale, scale);
        EXPECT_EQ(s.rootWidth, double(width));
        EXPECT_EQ(s.rootHeight, double(height));
    }
    // The whole editor inside the host's window, and the host's window with its title bar on a
    // screen of that size.
    void expectWithinScreen(int screenWidth, int screenHeight)
    {
        ASSERT_TRUE(repaintAll());
        const Shown s = shown();
        EXPECT_EQ(s.hostWidth, s.viewWidth);
        EXPECT_EQ(s.hostHeight, s.viewHeight);
        EXPECT_EQ(s.rootWidth, double(s.viewWidth)) << "the editor's window fills the host's, no more";
        EXPECT_EQ(s.rootHeight, double(s.viewHeight));
        EXPECT_LE(s.viewWidth, screenWidth);
        EXPECT_LE(s.viewHeight + kTitleBar, screenHeight) << "room for the host's title bar";
    }
    std::string note(qel::CWindowRenderer* settings) { return in(settings, kNote)->getAttrString("title").cstr(); }
    static std::string stored()
    {
        return qel::CAppData::getString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString()).cstr();
    }

    // ---- The instance's window size ------------------------------------------------------
    std::pair<double, double> windowSize()
    {
        qel::CAudioParamEntry* e = instance->collector()->getParam(qel::CString(kWindowSize));
        qel::CAudioParamLock lock(e, nullptr);
        return {e->values().value(0, 0), e->values().value(0, 1)};
    }
    std::vector<uint8_t> state()
    {
        Steinberg::MemoryStream stream;
        EXPECT_EQ(instance->getState(&stream), Steinberg::kResultOk);
        const auto* bytes = reinterpret_cast<const uint8_t*>(stream.getData());
        return std::vector<uint8_t>(bytes, bytes + stream.getSize());
    }
    void giveState(const std::vector<uint8_t>& bytes)
    {
        Steinberg::MemoryStream stream;
        Steinberg::int32 written = 0;
        stream.write(const_cast<uint8_t*>(bytes.data()), Steinberg::int32(bytes.size()), &written);
        stream.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(instance->setState(&stream), Steinberg::kResultOk);
    }
    // A project's state whose window size is width × height, given to the instance as a host
    // restores a project.
    void giveStateSized(double width, double height)
    {
        qel::CAudioParamEntry* e = instance->collector()->getParam(qel::CString(kWindowSize));
        ASSERT_NE(e, nullptr);
        {
            qel::CAudioParamLock lock(e, nullptr);
            const double values[2] = {width, height};
            qel::CAudioParamChange c;
            c.group = 0;
            c.elementCount = 2;
            c.isReplacing = true;
            c.setLayout(e->values().layout());
            c.values = values;
            c.data = &e->values().data;
            e->setValue(c, &lock, qel::CAudioParamChangeContext{});
        }
        const std::vector<uint8_t> bytes = state();
        giveState(bytes);
        EXPECT_EQ(windowSize(), (std::pair<double, double>{width, height}));
    }
};

}  // namespace

// The host takes the new size: the editor's window, the host's and the view's grow at once, and
// everything is drawn at the new scale.
TEST_F(CEditorScale, A150PercentStepResizesTheOpenEditorThroughTheHostsFrame)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    frame.resizes.clear();
    clickView(settings, step(settings, 150));
    ASSERT_TRUE(runUntil([&] { return !frame.resizes.empty(); })) << "the editor asks the host for its new size";
    EXPECT_EQ(frame.resizes.back(), (std::pair<Steinberg::int32, Steinberg::int32>{1275, 825}));
    EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; })) << "the open editor takes the scale";
    expectShownAt(1275, 825, 1.5);
    EXPECT_EQ(stored(), "1.5000");
    EXPECT_EQ(note(settings), "Larger scales do not fit on this screen.") << "only 200 % is not offered";
    saveScreen("scale-150-in-the-open-editor.png");

    // And back: the host asked again, the editor as it was.
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    clickView(settings, step(settings, 100));
    EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.0; }));
    EXPECT_EQ(frame.resizes.back(), (std::pair<Steinberg::int32, Steinberg::int32>{850, 550}));
    EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550})) << "the instance's size means the same at any scale";
}

// A host that keeps its size: the editor stays as it is, the settings say when the scale comes,
// and the next opening has it.
TEST_F(CEditorScale, AHostThatKeepsItsSizeLeavesTheEditorAndTheSettingsSayWhenTheScaleComes)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    frame.keepsSize = true;
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    frame.resizes.clear();
    clickView(settings, step(settings, 150));
    ASSERT_TRUE(runUntil([&] { return !frame.resizes.empty(); })) << "the host was asked";
    EXPECT_TRUE(runUntil([&] { return note(settings).find("opened again") != std::string::npos; })) << note(settings);
    expectShownAt(850, 550, 1.0);
    EXPECT_EQ(stored(), "1.5000") << "the choice is kept for the next opening";
    saveScreen("scale-kept-by-the-host.png");

    closeEditor();
    frame.keepsSize = false;
    ASSERT_TRUE(openEditor());
    expectShownAt(1275, 825, 1.5);
}

// A project saved with the editor at 150 % and reloaded in a host whose window never shrinks
// below its first size: choosing 100 % leaves the editor at the 150 % its window holds (not the
// 100 % layout stretched into it), the settings still offer 150 % and 175 % and say when 100 %
// comes, and the instance's size is unchanged. A host that puts its remembered window size on a
// new editor at 100 %, or its window's size back after taking 100 %, likewise gets the layout at
// the scale that size holds.
TEST_F(CEditorScale, AHostWindowKeptAfterAReloadShowsTheLayoutAtTheScaleItHoldsNeverStretched)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.5"));
    const std::vector<uint8_t> saved = state();
    closeEditor();
    giveState(saved);
    ASSERT_TRUE(openEditor());
    frame.minSize = {1275, 825};
    expectShownAt(1275, 825, 1.5);

    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    frame.resizes.clear();
    clickView(settings, step(settings, 100));
    ASSERT_TRUE(runUntil([&] { return !frame.resizes.empty(); })) << "the host was asked for 100 %";
    EXPECT_EQ(frame.resizes.back(), (std::pair<Steinberg::int32, Steinberg::int32>{850, 550}));
    runFor(0.3);
    expectShownAt(1275, 825, 1.5);
    EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550})) << "the project's layout is not stretched";
    EXPECT_EQ(stored(), "1.0000") << "the choice is kept for the next opening";
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(offered(settings, 150)) << "the scale the editor shows";
    EXPECT_TRUE(offered(settings, 175));
    EXPECT_TRUE(runUntil([&] { return note(settings).find("100% applies when the editor is opened again") == 0; }))
        << note(settings);
    saveScreen("scale-kept-by-a-window-that-does-not-shrink.png");

    // Opened again at the user's 100 %, in a host that restores its window's remembered size.
    closeEditor();
    frame.minSize = {0, 0};
    ASSERT_TRUE(openEditor());
    expectShownAt(850, 550, 1.0);
    host.resize(1275, 825);
    Steinberg::ViewRect remembered(0, 0, 1275, 825);
    ASSERT_EQ(view->onSize(&remembered), Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; })) << window()->getVisualScale();
    expectShownAt(1275, 825, 1.5);
    EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550}));
    EXPECT_EQ(stored(), "1.0000");
    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(offered(settings, 150));
    EXPECT_TRUE(offered(settings, 100));

    // A host that takes 100 %'s size and then puts its window's own back (a window that does
    // not shrink, once its toolkit has settled): the editor goes back to the 150 % it holds.
    clickView(settings, step(settings, 100));
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.0; }));
    host.resize(1275, 825);
    ASSERT_EQ(view->onSize(&remembered), Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; })) << window()->getVisualScale();
    expectShownAt(1275, 825, 1.5);
    EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550}));
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(runUntil([&] { return note(settings).find("100% applies when the editor is opened again") == 0; }))
        << note(settings);
}

// A host that changes programs every 10 ms ("High resolution" is 1200 × 700, the others
// 850 × 550): the editor asks the host for one size a frame at most, and the last one wins.
TEST_F(CEditorScale, ProgramChangesEveryTenMillisecondsAskTheHostOnceAFrameAndTheLastSizeWins)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    qel::CAudioWrapperVST3ProgramParameter* programs = instance->programParameter();
    ASSERT_NE(programs, nullptr);
    int32_t large = -1;
    for (int32_t i = 0; i < programs->programCount(); ++i) {
        const std::string name = instance->registry()->getPresetName(i).cstr();
        if (name.size() >= 15 && name.compare(name.size() - 15, 15, "High resolution") == 0) large = i;
    }
    ASSERT_GT(large, 0);
    std::vector<int32_t> askedInFrame;
    frame.onResize = [&](Steinberg::int32 w, Steinberg::int32 h) {
        askedInFrame.push_back(window()->getRenderCount());
        host.resize(w, h);
    };
    frame.resizes.clear();
    const int32_t framesBefore = window()->getRenderCount();
    for (int i = 0; i < 100; ++i) {
        const int32_t program = i % 2 == 0 ? large : 0;
        instance->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId, programs->toNormalized(program));
        runFor(0.01);
    }
    const int32_t frames = window()->getRenderCount() - framesBefore;
    ASSERT_TRUE(renderTicks(5));
    EXPECT_GT(frames, 0);
    EXPECT_LE(int(frame.resizes.size()), frames + 1) << "at most one request a frame";
    int sharedFrames = 0;
    for (size_t k = 1; k < askedInFrame.size(); ++k) sharedFrames += askedInFrame[k - 1] >= askedInFrame[k] ? 1 : 0;
    EXPECT_EQ(sharedFrames, 0) << "requests that came in the frame of the one before";
    ASSERT_FALSE(frame.resizes.empty());
    // The last program was the default one.
    EXPECT_EQ(frame.resizes.back(), (std::pair<Steinberg::int32, Steinberg::int32>{850, 550}));
    EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550}));
    EXPECT_TRUE(runUntil([&] { return window()->getRootView()->getTotalRect().width == 850.0; }));
    expectShownAt(850, 550, 1.0);
}

namespace {

class CEditorScaleOnSmallScreen : public CEditorScale {
protected:
    const char* screen() const override { return "1600x1000x24"; }
};

}  // namespace

// On a 1600 × 1000 screen, states sized beyond it (one of them the largest a state may hold)
// open within the room the screen leaves, at the user's scale; the next state, of the default
// size, opens at 850 × 550; the user's scale is never changed.
TEST_F(CEditorScaleOnSmallScreen, AStateLargerThanTheScreenOpensWithinItAndLeavesTheUsersScale)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    const struct {
        double width, height;
    } states[] = {{1700, 1100}, {2400, 1500}, {8192, 8192}, {850, 550}};
    for (const auto& s : states) {
        SCOPED_TRACE(std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
        closeEditor();
        ASSERT_NO_FATAL_FAILURE(giveStateSized(s.width, s.height));
        ASSERT_TRUE(openEditor());
        if (s.width == 850)
            expectShownAt(850, 550, 1.0);
        else
            expectWithinScreen(1600, 1000);
        EXPECT_EQ(window()->getVisualScale(), 1.0);
        EXPECT_EQ(stored(), "1.0") << "the user's scale";
    }
}

namespace {

class CEditorScaleOnScreen : public CEditorScale, public ::testing::WithParamInterface<const char*> {
protected:
    const char* screen() const override { return GetParam(); }
    void screenSize(int* width, int* height) const { std::sscanf(GetParam(), "%dx%d", width, height); }
};

}  // namespace

// Every scale the settings offer, chosen in the open editor or stored before it opens, and a
// scale stored on a larger screen: the whole editor inside the host's window, and the host's
// window with its title bar on the screen. A step is held back only where the editor at its
// designed size would not fit, and the settings say so.
TEST_P(CEditorScaleOnScreen, AtEveryOfferedScaleTheWholeEditorLiesInsideTheHostsWindowAndTheScreen)
{
    int width = 0, height = 0;
    screenSize(&width, &height);
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    std::vector<int> offeredSteps;
    for (const int percent : kSteps) {
        SCOPED_TRACE(percent);
        qel::CWindowRenderer* settings = windowOf("ui:win-settings");
        if (!settings) settings = openSettings();
        ASSERT_NE(settings, nullptr);
        const double scale = percent / 100.0;
        if (!offered(settings, percent)) {
            EXPECT_TRUE(std::lround(850 * scale) > width || std::lround(550 * scale) + kTitleBar > height)
                << "held back though it fits";
            const size_t asked = frame.resizes.size();
            clickView(settings, step(settings, percent));
            runFor(0.3);
            EXPECT_EQ(frame.resizes.size(), asked) << "a step that does not fit asks nothing";
            EXPECT_NE(note(settings), "") << "the settings say why the step is not offered";
            continue;
        }
        offeredSteps.push_back(percent);
        clickView(settings, step(settings, percent));
        ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == scale; }));
        expectWithinScreen(width, height);
    }
    EXPECT_GE(offeredSteps.size(), 6u);
    saveScreen(std::string("scale-largest-offered-on-") + GetParam() + ".png");

    std::vector<std::string> scales;
    for (const int percent : offeredSteps) scales.push_back(qel::CWindowRenderer::uiScaleText(percent / 100.0).cstr());
    scales.push_back("2.0");  // stored on a larger screen
    for (const std::string& scale : scales) {
        SCOPED_TRACE("opened at " + scale);
        ASSERT_TRUE(openAtScale(scale.c_str()));
        expectWithinScreen(width, height);
        EXPECT_EQ(stored(), scale) << "fitting the editor leaves the user's scale";
    }
    // The settings say why the editor does not show the stored 200 %.
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    const std::string shownPercent = qel::CSelectorScale::percentTitle(window()->getVisualScale()).cstr();
    EXPECT_EQ(note(settings), "200% does not fit on this screen: the editor shows " + shownPercent + ".");
    EXPECT_FALSE(offered(settings, 200));
    saveScreen(std::string("scale-200-fitted-on-") + GetParam() + ".png");
}

INSTANTIATE_TEST_SUITE_P(Screens, CEditorScaleOnScreen, ::testing::Values("1920x1080x24", "1280x1024x24"));
