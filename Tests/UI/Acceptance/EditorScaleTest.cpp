// The editor's size and UI scale in a host's window: a scale chosen in the settings window is
// applied to the open editor through the host's frame where the host takes the new size, and
// said to come with the next opening where the host keeps its window; a host that puts back a
// window size it remembers is asked for the size of the scale the editor opens with, and where
// it refuses, the settings say it keeps its size; the whole host window (its own frame and the
// window manager's) never reaches beyond the work area, whatever state or scale the editor opens
// with, and fitting it changes the user's scale never; a host that keeps a window size after a
// project reload gets the layout at the scale that window holds, never stretched; and a storm
// of program changes asks the host for one size a frame at most, the last one.
#include "EditorAcceptanceSupport.h"

#include "../../Support/XWindowManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <source_location>
#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Platform/CFrameInsets.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CSelectorScale.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using qeltest::CShippedEditorTest;

const char* const kSelector = ".body.scale.row.ui-scale-selector2";
const char* const kNote = ".body.scale.note";
const char* const kWindowSize = "plugin.modMain.main-window-size";
constexpr int kSteps[] = {80, 90, 100, 110, 125, 150, 175, 200};
// Where the editor paints nothing the host's window shows this.
constexpr uint32_t kUnpainted = 0xFF00FF;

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
    // The view, the host's window and the editor's window all at that size and scale; a
    // failure names the line that expected it.
    void expectShownAt(int width, int height, double scale, std::source_location at = std::source_location::current())
    {
        ::testing::ScopedTrace trace(at.file_name(), int(at.line()), "expected shown here");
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
    // A host putting its window's remembered size back on the open editor: the layout at 150 %.
    void putRememberedSizeBack()
    {
        host.resize(1275, 825);
        Steinberg::ViewRect remembered(0, 0, 1275, 825);
        ASSERT_EQ(view->onSize(&remembered), Steinberg::kResultTrue);
    }
    // The same on an editor just opened at 100 %: asked for 100 %'s size at the next frame, the
    // host takes it.
    void putRememberedSizeBackAndTakeTheOneAsked()
    {
        frame.resizes.clear();
        ASSERT_NO_FATAL_FAILURE(putRememberedSizeBack());
        ASSERT_TRUE(runUntil([&] { return !frame.resizes.empty(); })) << "the host is asked for the size of 100 %";
        EXPECT_EQ(frame.resizes.front(), (std::pair<Steinberg::int32, Steinberg::int32>{850, 550}));
        runFor(0.3);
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

    // Opened again at the user's 100 %, in a host that puts its window's remembered size back
    // once the editor is in: asked for 100 %'s size at the next frame, the host takes it.
    closeEditor();
    frame.minSize = {0, 0};
    ASSERT_TRUE(openEditor());
    expectShownAt(850, 550, 1.0);
    ASSERT_NO_FATAL_FAILURE(putRememberedSizeBackAndTakeTheOneAsked());
    expectShownAt(850, 550, 1.0);

    // The same host keeping its window this time: the layout at the 150 % it holds, never
    // stretched, and the settings say that the host keeps its size, promising nothing.
    closeEditor();
    ASSERT_TRUE(openEditor());
    frame.keepsSize = true;
    ASSERT_NO_FATAL_FAILURE(putRememberedSizeBack());
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; })) << window()->getVisualScale();
    expectShownAt(1275, 825, 1.5);
    EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550}));
    EXPECT_EQ(stored(), "1.0000");
    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(offered(settings, 150));
    EXPECT_TRUE(offered(settings, 100));
    EXPECT_EQ(note(settings), "100% does not apply: the host keeps its window at 150%.");

    // A host that takes 100 %'s size and then puts its window's own back (a window that does
    // not shrink, once its toolkit has settled): the editor goes back to the 150 % it holds.
    frame.keepsSize = false;
    clickView(settings, step(settings, 100));
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.0; }));
    ASSERT_NO_FATAL_FAILURE(putRememberedSizeBack());
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; })) << window()->getVisualScale();
    expectShownAt(1275, 825, 1.5);
    EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550}));
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(runUntil([&] { return note(settings).find("100% applies when the editor is opened again") == 0; }))
        << note(settings);
}

// A host that puts its remembered window size back as the editor opens, and then the size the
// editor asks for, where the configure event of the remembered size is read only after both (a
// busy machine): the editor follows the size the window has, not the one the late event tells,
// and keeps its scale.
TEST_F(CEditorScale, ALateEventOfASizeTheHostWindowNoLongerHasChangesNothing)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    ASSERT_NO_FATAL_FAILURE(putRememberedSizeBackAndTakeTheOneAsked());

    Display* other = XOpenDisplay(displayName().c_str());
    ASSERT_NE(other, nullptr);
    XEvent late{};
    late.xconfigure.type = ConfigureNotify;
    late.xconfigure.event = late.xconfigure.window = Window(host.xid());
    late.xconfigure.width = 1275;
    late.xconfigure.height = 825;
    XSendEvent(other, Window(host.xid()), False, StructureNotifyMask, &late);
    XSync(other, False);
    XCloseDisplay(other);
    runFor(0.5);
    expectShownAt(850, 550, 1.0);
}

// A host whose resizeView waits for a thread of its own that meanwhile saves the instance's
// state and asks the view for its size and constraint (a toolkit's own UI thread): every size
// the editor asks for, a new scale's from the settings, a program's, is asked with none of the
// instance's locks held, so that thread is never kept waiting.
TEST_F(CEditorScale, AHostThatWaitsForItsOwnThreadInResizeViewIsNeverKeptWaiting)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    int asked = 0, keptWaiting = 0;
    std::vector<std::thread> late;
    frame.onResize = [&](Steinberg::int32 w, Steinberg::int32 h) {
        ++asked;
        host.resize(w, h);
        auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
        auto finished = std::make_shared<bool>(false);
        late.emplace_back([this, done, finished] {
            Steinberg::MemoryStream stream;
            instance->getState(&stream);
            Steinberg::ViewRect r;
            view->getSize(&r);
            view->checkSizeConstraint(&r);
            std::lock_guard<std::mutex> lock(done->first);
            *finished = true;
            done->second.notify_all();
        });
        std::unique_lock<std::mutex> lock(done->first);
        if (!done->second.wait_for(lock, std::chrono::seconds(2), [&] { return *finished; })) ++keptWaiting;
    };
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    clickView(settings, step(settings, 150));
    EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; }));
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    clickView(settings, step(settings, 100));
    EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.0; }));
    // A program of another size: asked at the next frame.
    qel::CAudioWrapperVST3ProgramParameter* programs = instance->programParameter();
    ASSERT_NE(programs, nullptr);
    for (int32_t i = 0; i < programs->programCount(); ++i) {
        const std::string name = instance->registry()->getPresetName(i).cstr();
        if (name.size() >= 15 && name.compare(name.size() - 15, 15, "High resolution") == 0)
            instance->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId, programs->toNormalized(i));
    }
    EXPECT_TRUE(runUntil([&] { return window()->getRootView()->getTotalRect().width == 1200.0; }));
    for (std::thread& t : late) t.join();
    EXPECT_GE(asked, 3);
    EXPECT_EQ(keptWaiting, 0) << "of " << asked << " sizes asked, the host's own thread was kept waiting";
    expectShownAt(1200, 700, 1.0);
}

namespace {

class CEditorScaleInARestoringHost : public CEditorScale {
protected:
    // 200 % (1700 × 1100) fits.
    const char* screen() const override { return "1920x1200x24"; }
    // Opens the editor as a host that remembers its plug-in window's size does: its window at
    // that size when the view is attached, the view told of the window's size once attached.
    // `askedOnAttach` gets the sizes the view asked for inside `attached`.
    bool openRestoring(int width, int height, std::vector<std::pair<Steinberg::int32, Steinberg::int32>>* askedOnAttach)
    {
        view = instance->createView(Steinberg::Vst::ViewType::kEditor);
        if (!view || !host.open(displayName(), width, height)) return false;
        m_hostSize = {width, height};
        frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) {
            host.resize(w, h);
            m_hostSize = {w, h};
        };
        view->setFrame(&frame);
        frame.resizes.clear();
        if (view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultTrue)
            return false;
        *askedOnAttach = frame.resizes;
        Steinberg::ViewRect now(0, 0, m_hostSize.first, m_hostSize.second);
        view->onSize(&now);
        return window() && frame.runUntil([this] { return window()->getPaintCount() > 0; });
    }
    // The note's text, measured as it is drawn, fits its row beside the row's caption ("UI
    // SCALE"): not cut at the window's edge, not run into the caption.
    void expectNoteFits(qel::CWindowRenderer* settings)
    {
        auto* text = dynamic_cast<qel::CCaption*>(in(settings, kNote));
        auto* caption = dynamic_cast<qel::CCaption*>(in(settings, ".body.scale.caption"));
        ASSERT_TRUE(text && caption);
        double noteWidth = 0.0, noteHeight = 0.0, captionWidth = 0.0, captionHeight = 0.0;
        text->measureText(noteWidth, noteHeight, false);
        caption->measureText(captionWidth, captionHeight, false);
        const qel::CViewRect row = text->getTotalRect(), clip = text->getClipRect();
        EXPECT_GT(noteWidth, 0.0);
        EXPECT_LE(noteWidth, clip.width) << "the note is cut at its window's edge";
        EXPECT_LE(captionWidth + noteWidth + 4.0 * window()->getVisualScale(), row.width)
            << "the note runs into the row's caption";
    }

    std::pair<int, int> m_hostSize{0, 0};
};

}  // namespace

// A project reopened after the user chose a scale its host's window did not take: the host
// restores its window's remembered size, and the editor asks it, inside `attached`, for the size
// of the scale it was opened with. A host that takes it shows the editor at that scale; one that
// refuses it (saying so, or answering with its own size) shows the layout at the scale its window
// holds, never stretched, and the settings say that the host keeps its size, at 100 % and 200 %
// alike, in words that fit.
TEST_F(CEditorScaleInARestoringHost, TheOpenedScalesSizeIsAskedOnAttachAndARefusalIsSaid)
{
    ASSERT_TRUE(startSine());
    const struct Case {
        const char* host;
        const char* remembered;  // the scale the host's window was left at
        const char* chosen;      // the user's scale since
        bool keeps, answersOwn;
    } cases[] = {
        {"takes the size", "1.5", "1.0", false, false},
        {"refuses", "1.5", "1.0", true, false},
        {"answers with its own", "1.5", "1.0", false, true},
        {"refuses, at 100 %", "1.0", "1.5", true, false},
        {"refuses, at 200 %", "2.0", "1.0", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ", remembered at " + c.remembered + ", opened at " + c.chosen);
        ASSERT_TRUE(openAtScale(c.remembered));
        Steinberg::ViewRect left;
        view->getSize(&left);
        closeEditor();
        ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString(c.chosen),
                                           nullptr),
                  nullptr);
        const double chosen = std::stod(c.chosen), held = std::stod(c.remembered);
        const int width = int(std::lround(850 * chosen)), height = int(std::lround(550 * chosen));
        frame.keepsSize = c.keeps;
        frame.minSize = c.answersOwn ? std::pair<Steinberg::int32, Steinberg::int32>{left.getWidth(), left.getHeight()}
                                     : std::pair<Steinberg::int32, Steinberg::int32>{0, 0};
        std::vector<std::pair<Steinberg::int32, Steinberg::int32>> asked;
        ASSERT_TRUE(openRestoring(left.getWidth(), left.getHeight(), &asked));
        ASSERT_FALSE(asked.empty()) << "the host is asked on attach";
        EXPECT_EQ(asked.front(), (std::pair<Steinberg::int32, Steinberg::int32>{width, height}));
        runFor(0.3);
        EXPECT_EQ(stored(), std::string(c.chosen)) << "the user's scale stays";
        EXPECT_EQ(windowSize(), (std::pair<double, double>{850, 550})) << "the instance's layout stays";
        qel::CWindowRenderer* settings = openSettings();
        ASSERT_NE(settings, nullptr);
        if (!c.keeps && !c.answersOwn) {
            expectShownAt(width, height, chosen);
            EXPECT_EQ(note(settings), "");
        } else {
            expectShownAt(left.getWidth(), left.getHeight(), held);
            EXPECT_EQ(note(settings), qel::CSelectorScale::percentTitle(chosen).cstr() +
                                          std::string(" does not apply: the host keeps its window at ") +
                                          qel::CSelectorScale::percentTitle(held).cstr() + ".");
            ASSERT_NO_FATAL_FAILURE(expectNoteFits(settings));
            if (c.keeps) saveScreen(std::string("scale-refused-on-attach-at-") + c.remembered + ".png");
        }
        frame.keepsSize = false;
        frame.minSize = {0, 0};
    }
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

// A host's window as a user's desktop shows it: the host's own frame (a bar of 54 pixels above
// the editor, borders of 4 around it) inside the window manager's (openbox: its title bar and
// borders), on a screen whose top 24 pixels a desktop's panel takes.
constexpr int kFrameBar = 54, kFrameBorder = 4, kPanelHeight = 24;

class CEditorScaleInAFramedHostWindow : public CEditorScale, public ::testing::WithParamInterface<const char*> {
protected:
    const char* screen() const override { return GetParam(); }
    void SetUp() override
    {
        CEditorScale::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!m_manager.start(displayName(), why)) GTEST_SKIP() << why;
        ASSERT_TRUE(m_manager.addPanel(displayName(), kPanelHeight)) << "the work area leaves the panel out";
        host.setFrame(kFrameBar, kFrameBorder);
    }
    void TearDown() override
    {
        // Its connections go before the server does.
        m_manager.stop();
        CEditorScale::TearDown();
    }

    // The whole host window, the window manager's frame included, lies inside the work area,
    // and the editor fills the host's place for it, no more.
    void expectWholeHostWindowInsideTheWorkArea()
    {
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_TRUE(repaintAll());
        const Shown s = shown();
        EXPECT_EQ(s.hostWidth, s.viewWidth);
        EXPECT_EQ(s.hostHeight, s.viewHeight);
        EXPECT_EQ(s.rootWidth, double(s.viewWidth)) << "the editor's window fills the host's place, no more";
        EXPECT_EQ(s.rootHeight, double(s.viewHeight));
        CScreenBox whole;
        ASSERT_TRUE(wholeHostWindow(&whole));
        const CScreenBox work = workArea();
        EXPECT_TRUE(whole.inside(work)) << "the host's window is " << whole.text() << ", the work area "
                                        << work.text() << ", the editor " << s.viewWidth << "x" << s.viewHeight;
        EXPECT_GE(whole.width, s.viewWidth + 2 * kFrameBorder) << "the host's window holds the editor and its borders";
        EXPECT_GT(whole.height, s.viewHeight + kFrameBar + kFrameBorder)
            << "the host's window holds the editor, its bar and borders and the window manager's title";
    }
    // What the host's window takes around the editor, as the server shows it.
    std::pair<long, long> frameAround()
    {
        CScreenBox whole;
        Steinberg::ViewRect size;
        view->getSize(&size);
        EXPECT_TRUE(wholeHostWindow(&whole));
        return {whole.width - size.getWidth(), whole.height - size.getHeight()};
    }

    qeltest::CXWindowManager m_manager;
};

}  // namespace

// Every scale the settings offer, chosen in the open editor (its host's window moved to the top
// left of the work area, where it can grow) or stored before it opens, and a scale stored on a
// larger screen: the whole host window, its frame and the window manager's included, lies inside
// the work area. A step is held back only where the editor at its designed size would not fit
// with that frame, and the settings say so.
TEST_P(CEditorScaleInAFramedHostWindow, AtEveryOfferedScaleTheWholeHostWindowLiesInsideTheWorkArea)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    ASSERT_NO_FATAL_FAILURE(expectWholeHostWindowInsideTheWorkArea());
    const auto [aroundWidth, aroundHeight] = frameAround();
    const CScreenBox work = workArea();
    {
        host.move(int(work.x), int(work.y));
        CScreenBox whole;
        ASSERT_TRUE(runUntil([&] { return wholeHostWindow(&whole) && whole.x == work.x && whole.y == work.y; }))
            << "the host's window is at " << whole.text();
        runFor(0.3);
    }
    std::vector<int> offeredSteps;
    for (const int percent : kSteps) {
        SCOPED_TRACE(percent);
        qel::CWindowRenderer* settings = windowOf("ui:win-settings");
        if (!settings) settings = openSettings();
        ASSERT_NE(settings, nullptr);
        const double scale = percent / 100.0;
        const bool fits = std::lround(850 * scale) + aroundWidth <= work.width &&
                          std::lround(550 * scale) + aroundHeight <= work.height;
        if (!offered(settings, percent)) {
            EXPECT_FALSE(fits) << "held back though it fits";
            const size_t asked = frame.resizes.size();
            clickView(settings, step(settings, percent));
            runFor(0.3);
            EXPECT_EQ(frame.resizes.size(), asked) << "a step that does not fit asks nothing";
            EXPECT_NE(note(settings), "") << "the settings say why the step is not offered";
            continue;
        }
        EXPECT_TRUE(fits) << "offered though the host's window would not fit";
        offeredSteps.push_back(percent);
        clickView(settings, step(settings, percent));
        ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == scale; }));
        ASSERT_NO_FATAL_FAILURE(expectWholeHostWindowInsideTheWorkArea());
    }
    EXPECT_GE(offeredSteps.size(), 5u);
    saveScreen(std::string("scale-largest-offered-in-a-framed-host-on-") + GetParam() + ".png");

    std::vector<std::string> scales;
    for (const int percent : offeredSteps) scales.push_back(qel::CWindowRenderer::uiScaleText(percent / 100.0).cstr());
    scales.push_back("2.0");  // stored on a larger screen
    for (const std::string& scale : scales) {
        SCOPED_TRACE("opened at " + scale);
        ASSERT_TRUE(openAtScale(scale.c_str()));
        ASSERT_NO_FATAL_FAILURE(expectWholeHostWindowInsideTheWorkArea());
        EXPECT_EQ(stored(), scale) << "fitting the editor leaves the user's scale";
    }
}

// States sized beyond the screen (one of them the largest a state may hold) open with the whole
// host window inside the work area, at the user's scale; the next state, of the default size,
// opens at 850 × 550; the user's scale and the states' sizes are never changed.
TEST_P(CEditorScaleInAFramedHostWindow, AStateLargerThanTheScreenKeepsTheWholeHostWindowInsideTheWorkArea)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    const struct {
        double width, height;
    } states[] = {{1700, 1100}, {2400, 1500}, {8192, 8192}, {850, 550}};
    for (const auto& st : states) {
        SCOPED_TRACE(std::to_string(int(st.width)) + "x" + std::to_string(int(st.height)));
        closeEditor();
        ASSERT_NO_FATAL_FAILURE(giveStateSized(st.width, st.height));
        ASSERT_TRUE(openEditor());
        ASSERT_NO_FATAL_FAILURE(expectWholeHostWindowInsideTheWorkArea());
        if (st.width == 850) expectShownAt(850, 550, 1.0);
        EXPECT_EQ(window()->getVisualScale(), 1.0);
        EXPECT_EQ(stored(), "1.0") << "the user's scale";
        EXPECT_EQ(windowSize(), (std::pair<double, double>{st.width, st.height})) << "the state's size";
        if (st.width == 1700) saveScreen(std::string("state-larger-than-the-screen-in-a-framed-host-on-") + GetParam() + ".png");
    }
}

// A host that shows its window only after the view is in it, the first in a process, with a bar
// taller than any the editor counts on: the window manager frames the window after the editor
// opened, which then measures it and, only where the window with its first size cannot fit the
// work area, makes itself smaller, asking the host for the size (never larger); the state's size
// and the user's scale are unchanged.
TEST_P(CEditorScaleInAFramedHostWindow, AnEditorFramedAfterItOpenedShrinksIntoTheRoomLeftOnlyWhereItMust)
{
    ASSERT_TRUE(startSine());
    const struct {
        const char* scale;
        double width, height;
    } cases[] = {{"1.0", 2400, 1500}, {"2.0", 850, 550}};
    host.setFrame(160, kFrameBorder);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + ", " + std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)));
        ASSERT_TRUE(openAtScale("1.0"));
        closeEditor();
        ASSERT_NO_FATAL_FAILURE(giveStateSized(c.width, c.height));
        ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString(c.scale),
                                           nullptr),
                  nullptr);
        qel::CAudioWrapper::forgetHostFrame();
        view = instance->createView(Steinberg::Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        Steinberg::ViewRect made;
        view->getSize(&made);
        const CScreenBox work = workArea();
        ASSERT_TRUE(host.open(displayName(), made.getWidth(), made.getHeight(), 0, false));
        frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) { host.resize(w, h); };
        view->setFrame(&frame);
        frame.resizes.clear();
        ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        host.map();
        ASSERT_TRUE(runUntil([&] { return window()->getPaintCount() > 0; }));
        ASSERT_NO_FATAL_FAILURE(expectWholeHostWindowInsideTheWorkArea());
        const auto [aroundWidth, aroundHeight] = frameAround();
        const bool firstFits = made.getWidth() + aroundWidth <= work.width && made.getHeight() + aroundHeight <= work.height;
        EXPECT_EQ(frame.resizes.empty(), firstFits) << "the first size, " << made.getWidth() << "x" << made.getHeight()
                                                    << ", in a frame of " << aroundWidth << "x" << aroundHeight << " on "
                                                    << work.text();
        for (const auto& asked : frame.resizes) {
            EXPECT_LE(asked.first, made.getWidth()) << "never larger";
            EXPECT_LE(asked.second, made.getHeight());
        }
        EXPECT_LE(window()->getVisualScale(), std::stod(c.scale));
        EXPECT_EQ(stored(), c.scale);
        EXPECT_EQ(windowSize(), (std::pair<double, double>{c.width, c.height}));
    }
    host.setFrame(kFrameBar, kFrameBorder);
}

// A host that keeps the first size it is given as its window's smallest, or refuses every size
// after it, opens the editor in a new process (no host window measured yet) with 100 %, 150 % or
// 175 % stored and a state of the designed size or one larger than the screen, then again
// restoring its window's last size: from the first size asked, the whole host window lies inside
// the work area; every pixel of the view is painted by the editor's layout of the size the view
// has; and the settings name no other scale as the one shown.
TEST_P(CEditorScaleInAFramedHostWindow, AHostThatKeepsItsFirstSizeShowsAWholeEditorAtTheScaleTheSettingsName)
{
    ASSERT_TRUE(startSine());
    host.setViewBackground(kUnpainted);
    const CScreenBox work = workArea();
    for (const int bar : {kFrameBar, 120})
    for (const bool refusesLater : {false, true})
        for (const char* scale : {"1.0", "1.5", "1.75"})
            for (const double stateWidth : {850.0, 1700.0}) {
                // The taller bar where it matters: the editor fitted to the room's edge.
                if (bar != kFrameBar && (stateWidth == 850.0 || std::string(scale) != "1.5")) continue;
                const double stateHeight = stateWidth == 850.0 ? 550.0 : 1100.0;
                SCOPED_TRACE(std::string(refusesLater ? "refuses later sizes" : "keeps its first as its smallest") +
                             ", " + scale + ", state " + std::to_string(int(stateWidth)) + ", its bar " +
                             std::to_string(bar));
                // A bar taller than any guess: a host that refuses every later size keeps its
                // window where the first size put it, but the editor still fills it.
                const bool guessable = bar == kFrameBar;
                host.setFrame(bar, kFrameBorder);
                ASSERT_TRUE(openAtScale("1.0"));
                closeEditor();
                ASSERT_NO_FATAL_FAILURE(giveStateSized(stateWidth, stateHeight));
                ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString(scale),
                                                   nullptr),
                          nullptr);
                qel::CAudioWrapper::forgetHostFrame();
                std::pair<int, int> last{0, 0};
                for (const bool restoring : {false, true}) {
                    SCOPED_TRACE(restoring ? "opened again, its window at its last size" : "first opening");
                    view = instance->createView(Steinberg::Vst::ViewType::kEditor);
                    ASSERT_NE(view, nullptr);
                    Steinberg::ViewRect first;
                    view->getSize(&first);
                    const int openW = restoring ? last.first : first.getWidth();
                    const int openH = restoring ? last.second : first.getHeight();
                    ASSERT_TRUE(host.open(displayName(), openW, openH, 0, false));
                    frame.minSize = {openW, openH};
                    frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) { host.resize(w, h); };
                    view->setFrame(&frame);
                    ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID),
                              Steinberg::kResultTrue);
                    frame.keepsSize = refusesLater;
                    if (restoring) {
                        Steinberg::ViewRect now(0, 0, openW, openH);
                        view->onSize(&now);
                    }
                    host.map();
                    ASSERT_TRUE(runUntil([&] { return window()->getPaintCount() > 0; }));
                    ASSERT_NO_FATAL_FAILURE(settle());
                    ASSERT_TRUE(repaintAll());
                    const auto [aroundWidth, aroundHeight] = frameAround();
                    if (!restoring && guessable) {
                        EXPECT_TRUE(first.getWidth() + aroundWidth <= work.width &&
                                    first.getHeight() + aroundHeight <= work.height)
                            << "the first size asked, " << first.getWidth() << "x" << first.getHeight()
                            << ", in its frame of " << aroundWidth << "x" << aroundHeight << " on " << work.text();
                    }
                    CScreenBox whole;
                    ASSERT_TRUE(wholeHostWindow(&whole));
                    if (guessable) {
                        EXPECT_TRUE(whole.inside(work)) << whole.text() << " on " << work.text();
                    }
                    // The view's window as the server has it, and what the screen shows of it
                    // (a window the host keeps past the screen's edge is read where it shows).
                    CScreenBox place;
                    ASSERT_TRUE(ownArea(host.xid(), &place));
                    Steinberg::ViewRect size;
                    view->getSize(&size);
                    const qel::CViewRect root = window()->getRootView()->getTotalRect();
                    // Within a pixel: a host's size in whole layout units at a scale like 1.5.
                    EXPECT_LE(std::labs(place.width - size.getWidth()), 1L);
                    EXPECT_LE(std::labs(place.height - size.getHeight()), 1L);
                    EXPECT_LE(std::fabs(root.width - double(place.width)), 1.0) << "the layout fills the view";
                    EXPECT_LE(std::fabs(root.height - double(place.height)), 1.0);
                    const long x0 = std::max(0L, place.x), y0 = std::max(0L, place.y);
                    int screenWidth = 0, screenHeight = 0;
                    ASSERT_EQ(std::sscanf(GetParam(), "%dx%d", &screenWidth, &screenHeight), 2);
                    const long x1 = std::min(place.x + place.width, long(screenWidth));
                    const long y1 = std::min(place.y + place.height, long(screenHeight));
                    ASSERT_TRUE(x1 > x0 && y1 > y0);
                    const std::vector<uint32_t> pixels = screenPixels(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
                    ASSERT_FALSE(pixels.empty());
                    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kUnpainted), 0)
                        << "pixels of the view the editor left unpainted";
                    const double shownScale = window()->getVisualScale();
                    qel::CWindowRenderer* settings = openSettings();
                    ASSERT_NE(settings, nullptr);
                    const std::string text = note(settings);
                    const size_t at = text.find("the editor shows ");
                    if (at != std::string::npos) {
                        EXPECT_EQ(text.substr(at + 17), std::string(qel::CSelectorScale::percentTitle(shownScale).cstr()) + ".")
                            << text;
                    }
                    if (refusesLater && !restoring && std::string(scale) == "1.75" && stateWidth > 850.0)
                        saveScreen(std::string("first-size-kept-on-") + GetParam() + ".png");
                    last = {int(place.width), int(place.height)};
                    frame.keepsSize = false;
                    frame.minSize = {0, 0};
                    closeEditor();
                }
            }
    host.setFrame(kFrameBar, kFrameBorder);
}

INSTANTIATE_TEST_SUITE_P(Screens, CEditorScaleInAFramedHostWindow,
                         ::testing::Values("1920x1080x24", "1600x1000x24", "1280x1024x24"));

namespace {

// A host that makes its own top-level window and a child window for the view, attaches the view
// to the child while it is still 1 × 1 (its top-level larger, at the size it last had, or not
// yet mapped or sized), then sizes both from getSize and checkSizeConstraint, tells the view, and
// answers its resize requests; the user resizes the top-level through the window manager.
class CEditorScaleInAHostThatSizesTheViewLate : public CEditorScale {
protected:
    void SetUp() override
    {
        CEditorScale::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!m_manager.start(displayName(), why)) GTEST_SKIP() << why;
        host.setLateView(true);
        host.setViewBackground(kUnpainted);
    }
    void TearDown() override
    {
        m_manager.stop();
        CEditorScale::TearDown();
    }
    // Opens the editor as that host does, its top-level window `width` × `height` at attach.
    bool openLate(int width, int height, bool shown)
    {
        view = instance->createView(Steinberg::Vst::ViewType::kEditor);
        if (!view || !host.open(displayName(), width, height, 0, shown)) return false;
        frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) { host.resize(w, h); };
        view->setFrame(&frame);
        if (view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultTrue)
            return false;
        Steinberg::ViewRect size;
        view->getSize(&size);
        view->checkSizeConstraint(&size);
        host.resize(size.getWidth(), size.getHeight());
        view->onSize(&size);
        if (!shown) host.map();
        return window() && frame.runUntil([this] { return window()->getPaintCount() > 0; });
    }
    // The user drags the host's window to a size: the host holds it to the view's constraint
    // and tells the view.
    void userResize(int width, int height)
    {
        Steinberg::ViewRect size(0, 0, width, height);
        view->checkSizeConstraint(&size);
        host.resize(size.getWidth(), size.getHeight());
        view->onSize(&size);
    }
    // Shown at that size and scale, every pixel of the view painted by the editor.
    void expectWholeAt(int width, int height, double scale, std::source_location at = std::source_location::current())
    {
        ::testing::ScopedTrace trace(at.file_name(), int(at.line()), "expected whole here");
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_NO_FATAL_FAILURE(expectShownAt(width, height, scale, at));
        const qeltest::CEditorImage image = grab();
        EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), kUnpainted), 0) << "pixels the editor left unpainted";
    }
    std::pair<int, int> hostSize()
    {
        CScreenBox box;
        EXPECT_TRUE(ownArea(host.topLevel(), &box));
        return {int(box.width), int(box.height)};
    }

    qeltest::CXWindowManager m_manager;
};

}  // namespace

// With no scale stored, and with 150 % stored: the first opening (the host's window not mapped
// yet) and five reopenings (its window at the size it last had) show the editor at the user's
// scale and its size, every pixel painted, and the window manager's resizes are followed.
TEST_F(CEditorScaleInAHostThatSizesTheViewLate, OpensAtTheUsersScaleOnEveryOpeningAndFollowsResizes)
{
    ASSERT_TRUE(startSine());
    for (const char* scale : {"1.0", "1.5"}) {
        SCOPED_TRACE(std::string("stored ") + scale);
        ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString(scale), nullptr),
                  nullptr);
        const double s = std::stod(scale);
        const int width = int(std::lround(850 * s)), height = int(std::lround(550 * s));
        std::pair<int, int> last{944, 567};
        for (int opening = 0; opening < 6; ++opening) {
            SCOPED_TRACE("opening " + std::to_string(opening));
            ASSERT_TRUE(openLate(last.first, last.second, opening > 0));
            ASSERT_NO_FATAL_FAILURE(expectWholeAt(width, height, s));
            last = hostSize();
            closeEditor();
        }
    }
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
    ASSERT_TRUE(openLate(944, 567, true));
    ASSERT_NO_FATAL_FAILURE(expectWholeAt(850, 550, 1.0));
    const struct {
        int askedWidth, askedHeight, width, height;
    } resizes[] = {{1200, 800, 1200, 800}, {700, 450, 760, 500}, {850, 550, 850, 550}};
    for (const auto& r : resizes) {
        SCOPED_TRACE(std::to_string(r.askedWidth) + "x" + std::to_string(r.askedHeight));
        userResize(r.askedWidth, r.askedHeight);
        ASSERT_NO_FATAL_FAILURE(expectWholeAt(r.width, r.height, 1.0));
        EXPECT_EQ(windowSize(), (std::pair<double, double>{double(r.width), double(r.height)}));
    }
    saveScreen("opened-late-by-its-host-and-resized.png");
}
