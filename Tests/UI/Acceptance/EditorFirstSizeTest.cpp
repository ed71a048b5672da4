// The editor's first size in a host's window, however the host makes its window and whenever the
// window manager frames it or tells what its frame takes: with 150 %, 175 % or 200 % stored, in a
// new process (no host window measured yet, the manager not asked yet), the size the view is
// made with is the one it keeps: the host is asked for no other, it is the same on every run, and
// the whole host window lies inside the work area from the moment it is shown. Making the view
// asks the display nothing under the instance's locks. A host's window grows in place only as
// far as the work area reaches: a larger scale that would take it further is not applied, and
// the settings say why.
#include "EditorAcceptanceSupport.h"

#include "../../Support/XSlowWindowManager.h"
#include "../../Support/XWindowManager.h"

#include <atomic>
#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/CX11Display.h"

namespace {

using qeltest::CShippedEditorTest;

// A desktop panel along the top of the screen.
constexpr int kTopPanel = 24;
const char* const kScaleSteps = ".body.scale.row.ui-scale-selector2";
const char* const kScaleNote = ".body.scale.note";

// How the host makes its window, and which window manager frames it.
enum class FirstSizeHost {
    kPlain,        // the view in the host's top-level window, openbox around it
    kFramed,       // the host's own bar (54) and borders (4) around the view, openbox around that
    kSizedLate,    // the view in a 1 × 1 child of a larger top-level, sized from getSize after attached
    kSlowManager,  // the host's bar and borders, framed half a second late by a manager that tells
                   // its frame late too
};

struct FirstSizeCase {
    const char* screen;
    FirstSizeHost host;
};

std::string firstSizeCaseName(const FirstSizeCase& c)
{
    static const char* const kinds[] = {"Plain", "Framed", "SizedLate", "SlowManager"};
    const std::string screen = c.screen;
    return std::string(kinds[int(c.host)]) + "On" + screen.substr(0, screen.rfind('x'));
}

// The case's name, as the test's name and where a failure shows it.
void PrintTo(const FirstSizeCase& c, std::ostream* os) { *os << firstSizeCaseName(c); }
std::string firstSizeTestName(const ::testing::TestParamInfo<FirstSizeCase>& tested)
{
    return firstSizeCaseName(tested.param);
}

class CEditorFirstSize : public CShippedEditorTest, public ::testing::WithParamInterface<FirstSizeCase> {
protected:
    const char* screen() const override { return GetParam().screen; }
    void SetUp() override
    {
        CShippedEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        const FirstSizeHost kind = GetParam().host;
        if (kind == FirstSizeHost::kSlowManager) {
            qeltest::CXSlowWindowManager::Options late;
            late.frameDelay = 0.5;
            late.answerDelay = 0.7;
            late.panel = kTopPanel;
            if (!m_slow.start(displayName(), late, why)) GTEST_SKIP() << why;
        } else {
            if (!m_openbox.start(displayName(), why)) GTEST_SKIP() << why;
            ASSERT_TRUE(m_openbox.addPanel(displayName(), kTopPanel));
        }
        if (kind == FirstSizeHost::kFramed || kind == FirstSizeHost::kSlowManager) host.setFrame(54, 4);
        host.setLateView(kind == FirstSizeHost::kSizedLate);
    }
    void TearDown() override
    {
        // The managers' connections go before the server does; the next test starts at 100 %.
        m_slow.stop();
        m_openbox.stop();
        CShippedEditorTest::TearDown();
        qel::CError::release(
            qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr));
    }

    struct Opening {
        std::pair<int, int> first{0, 0}, last{0, 0};
        std::vector<std::pair<Steinberg::int32, Steinberg::int32>> asked;
        double scale = 0.0;
        bool insideWhenShown = false, insideAtTheEnd = false;
        std::string shownAt, endedAt;
    };

    // One opening as in a new process, the host's way: the view made, its first size asked
    // (after attached, for a host that sizes the view late), the host's window shown, framed
    // and settled.
    void openOnce(Opening* o)
    {
        qel::CAudioWrapper::forgetHostFrame();
        qel::CX11Display::forgetManagerFrame();
        view = instance->createView(Steinberg::Vst::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        frame.resizes.clear();
        frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) { host.resize(w, h); };
        Steinberg::ViewRect size;
        if (GetParam().host == FirstSizeHost::kSizedLate) {
            ASSERT_TRUE(host.open(displayName(), 944, 567, 0, false));
            view->setFrame(&frame);
            ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
            view->getSize(&size);
            view->checkSizeConstraint(&size);
            host.resize(size.getWidth(), size.getHeight());
            view->onSize(&size);
        } else {
            view->getSize(&size);
            ASSERT_TRUE(host.open(displayName(), size.getWidth(), size.getHeight(), 0, false));
            view->setFrame(&frame);
            ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        }
        o->first = {size.getWidth(), size.getHeight()};
        host.map();
        const CScreenBox work = workArea();
        CScreenBox whole;
        bool framed = false;
        ASSERT_TRUE(runUntil([&] { return wholeHostWindow(&whole, &framed) && framed; }))
            << "the window manager shows the host's window";
        o->insideWhenShown = whole.inside(work);
        o->shownAt = whole.text() + " in a work area of " + work.text();
        ASSERT_TRUE(runUntil([&] { return window()->getPaintCount() > 0; }));
        ASSERT_NO_FATAL_FAILURE(settle());
        // The editor has measured the window it is shown in by now (a few times a second).
        runFor(0.5);
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_TRUE(wholeHostWindow(&whole));
        o->insideAtTheEnd = whole.inside(work);
        o->endedAt = whole.text();
        view->getSize(&size);
        o->last = {size.getWidth(), size.getHeight()};
        o->asked = frame.resizes;
        o->scale = window()->getVisualScale();
    }

    qeltest::CXWindowManager m_openbox;
    qeltest::CXSlowWindowManager m_slow;
};

}  // namespace

// Ten openings at each stored scale: one first size, kept, inside the work area throughout.
TEST_P(CEditorFirstSize, TheFirstSizeIsKeptTheSameOnEveryRunAndInsideTheWorkArea)
{
    ASSERT_TRUE(startSine());
    for (const char* stored : {"1.5", "1.75", "2.0"}) {
        SCOPED_TRACE(std::string("stored ") + stored);
        ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString(stored), nullptr),
                  nullptr);
        std::set<std::pair<int, int>> firstSizes;
        std::set<double> scales;
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            Opening o;
            ASSERT_NO_FATAL_FAILURE(openOnce(&o));
            firstSizes.insert(o.first);
            scales.insert(o.scale);
            EXPECT_EQ(o.last, o.first) << "the size kept";
            for (const auto& asked : o.asked)
                EXPECT_EQ(asked, o.first) << "the host was asked for another size than the first";
            EXPECT_TRUE(o.insideWhenShown) << "shown at " << o.shownAt;
            EXPECT_TRUE(o.insideAtTheEnd) << "ended at " << o.endedAt;
            EXPECT_LE(o.scale, std::stod(stored));
            if (run == 0 && std::string(stored) == "1.75")
                saveScreen(std::string("first-size-at-175-") + firstSizeCaseName(GetParam()) + ".png");
            closeEditor();
        }
        EXPECT_EQ(firstSizes.size(), 1u) << "first sizes of ten runs";
        EXPECT_EQ(scales.size(), 1u) << "scales of ten runs";
    }
}

INSTANTIATE_TEST_SUITE_P(HostsAndScreens, CEditorFirstSize,
                         ::testing::Values(FirstSizeCase{"1280x1024x24", FirstSizeHost::kPlain},
                                           FirstSizeCase{"1920x1080x24", FirstSizeHost::kPlain},
                                           FirstSizeCase{"1280x1024x24", FirstSizeHost::kFramed},
                                           FirstSizeCase{"1920x1080x24", FirstSizeHost::kFramed},
                                           FirstSizeCase{"1280x1024x24", FirstSizeHost::kSizedLate},
                                           FirstSizeCase{"1920x1080x24", FirstSizeHost::kSizedLate},
                                           FirstSizeCase{"1280x1024x24", FirstSizeHost::kSlowManager},
                                           FirstSizeCase{"1920x1080x24", FirstSizeHost::kSlowManager}),
                         firstSizeTestName);

namespace {

// An instance on a screen whose window manager announces itself and never answers: it frames no
// window and tells no frame. Each question it hears, it checks whether the instance's lock is
// free (at once, or after a brief hold).
class CEditorOnADeafManager : public CShippedEditorTest {
protected:
    const char* screen() const override { return "1280x1024x24"; }
    void SetUp() override
    {
        CShippedEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qeltest::CXSlowWindowManager::Options deaf;
        deaf.frameDelay = deaf.answerDelay = -1.0;
        deaf.onQuestion = [this] {
            bool free = false;
            for (int i = 0; i < 100 && !free; ++i) {
                free = pthread_mutex_trylock(instance->mainMutex()) == 0;
                if (free)
                    pthread_mutex_unlock(instance->mainMutex());
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            (free ? m_askedFree : m_askedHeld) += 1;
        };
        std::string why;
        if (!m_manager.start(displayName(), deaf, why)) GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        m_manager.stop();
        CShippedEditorTest::TearDown();
    }

    qeltest::CXSlowWindowManager m_manager;
    std::atomic<int> m_askedFree{0}, m_askedHeld{0};
};

}  // namespace

// A host makes and attaches the view on a display whose window manager never answers: the view
// has its size at once (the frame it counts on needs no answer), the manager is asked about its
// frame with the instance's lock free, and nothing waits for the answer: the editor runs on.
TEST_F(CEditorOnADeafManager, TheManagerIsAskedWithTheInstanceFreeAndNeverWaitedFor)
{
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
    qel::CAudioWrapper::forgetHostFrame();
    qel::CX11Display::forgetManagerFrame();
    view = instance->createView(Steinberg::Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    Steinberg::ViewRect size;
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 850);
    EXPECT_EQ(size.getHeight(), 550);
    ASSERT_TRUE(host.open(displayName(), size.getWidth(), size.getHeight(), 0, false));
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil([&] { return m_manager.questions() > 0; })) << "the manager is asked about its frame";
    runFor(0.5);
    EXPECT_EQ(m_askedHeld.load(), 0) << "questions asked while the instance was held";
    EXPECT_EQ(m_askedFree.load(), m_manager.questions());
    qel::CFrameInsets told;
    EXPECT_FALSE(qel::CX11Display::managerFrame(&told)) << "nothing told";
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 850) << "the size it was made with";
    EXPECT_EQ(size.getHeight(), 550);
}

namespace {

// The editor in a host's plain window under openbox, on a screen with a panel at the top.
class CEditorGrowingInPlace : public CShippedEditorTest {
protected:
    const char* screen() const override { return "1920x1080x24"; }
    void SetUp() override
    {
        CShippedEditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!m_openbox.start(displayName(), why)) GTEST_SKIP() << why;
        ASSERT_TRUE(m_openbox.addPanel(displayName(), kTopPanel));
    }
    void TearDown() override
    {
        m_openbox.stop();
        CShippedEditorTest::TearDown();
    }
    qel::CView* scaleStep(qel::CWindowRenderer* settings, int percent)
    {
        return in(settings, (std::string(kScaleSteps) + ".step-" + std::to_string(percent)).c_str());
    }
    std::string scaleNote(qel::CWindowRenderer* settings) { return in(settings, kScaleNote)->getAttrString("title").cstr(); }
    // The user drags the host's window until its top-left corner (the manager's frame
    // included) is at (x, y).
    void moveHostWindowTo(long x, long y)
    {
        host.move(int(x), int(y));
        CScreenBox whole;
        ASSERT_TRUE(runUntil([&] { return wholeHostWindow(&whole) && whole.x == x && whole.y == y; }))
            << "the host's window is at " << whole.text();
        runFor(0.3);
    }

    qeltest::CXWindowManager m_openbox;
};

}  // namespace

// The host's window stands low on the screen, where 150 % would take its bottom past the work
// area: choosing 150 % asks the host nothing, leaves the editor at 100 % and the settings say
// why. Moved up by the user, the same choice grows the window, inside the work area.
TEST_F(CEditorGrowingInPlace, AScaleThatWouldGrowTheWindowPastTheWorkAreaWhereItStandsIsSaidNotApplied)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    ASSERT_NO_FATAL_FAILURE(settle());
    const CScreenBox work = workArea();
    CScreenBox whole;
    ASSERT_TRUE(wholeHostWindow(&whole));
    // Its bottom 100 pixels above the work area's: 150 % is 275 pixels taller.
    ASSERT_NO_FATAL_FAILURE(moveHostWindowTo(work.x + 40, work.y + work.height - whole.height - 100));
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    frame.resizes.clear();
    clickView(settings, scaleStep(settings, 150));
    EXPECT_TRUE(runUntil([&] { return scaleNote(settings).find("150%") == 0; })) << scaleNote(settings);
    runFor(0.3);
    EXPECT_TRUE(frame.resizes.empty()) << "the host was asked for " << frame.resizes.back().first << "x"
                                       << frame.resizes.back().second;
    EXPECT_EQ(window()->getVisualScale(), 1.0);
    ASSERT_TRUE(wholeHostWindow(&whole));
    EXPECT_TRUE(whole.inside(work)) << whole.text() << " in a work area of " << work.text();
    EXPECT_EQ(scaleNote(settings), "150% would reach past the screen where the host's window is: the editor shows 100%.");
    saveScreen("scale-that-would-leave-the-screen-where-the-window-stands.png");

    ASSERT_NO_FATAL_FAILURE(moveHostWindowTo(work.x, work.y));
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    clickView(settings, scaleStep(settings, 150));
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; }));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(wholeHostWindow(&whole));
    EXPECT_TRUE(whole.inside(work)) << whole.text() << " in a work area of " << work.text();
    EXPECT_EQ(frame.resizes.back(), (std::pair<Steinberg::int32, Steinberg::int32>{1275, 825}));
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(scaleNote(settings), "Larger scales do not fit on this screen.") << "200 % alone: 150 % is shown";
}

// 175 % stored on 1920 × 1080: the editor opens at the 170 % the room it counts on holds, and
// stays there once its window is measured with a thinner frame; the settings say that 175 % fits
// now, and chosen where the window can grow, it is shown, the window inside the work area.
TEST_F(CEditorGrowingInPlace, AScaleThatFitsOnceTheWindowIsKnownIsOfferedNotTakenOnItsOwn)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.75"));
    ASSERT_NO_FATAL_FAILURE(settle());
    runFor(0.5);
    EXPECT_EQ(window()->getVisualScale(), 1.7) << "the scale the room counted on holds";
    const CScreenBox work = workArea();
    ASSERT_NO_FATAL_FAILURE(moveHostWindowTo(work.x, work.y));
    EXPECT_EQ(window()->getVisualScale(), 1.7) << "never larger on its own";
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(scaleNote(settings), "175% fits where the host's window is now: choose it to show it.");
    saveScreen("scale-that-fits-once-the-window-is-known.png");
    clickView(settings, scaleStep(settings, 175));
    ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.75; }));
    ASSERT_NO_FATAL_FAILURE(settle());
    CScreenBox whole;
    ASSERT_TRUE(wholeHostWindow(&whole));
    EXPECT_TRUE(whole.inside(work)) << whole.text() << " in a work area of " << work.text();
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(scaleNote(settings), "Larger scales do not fit on this screen.");
}
