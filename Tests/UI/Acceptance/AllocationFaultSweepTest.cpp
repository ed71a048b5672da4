// Allocations that fail while a project's state loads, while the editor opens and paints its
// first 60 frames, takes a dropped table, imports files and asks for one through the file
// dialog. Two kinds of failure, each at every place in turn: the memory pool's every nth
// allocation (off the real-time threads, n = 1, 2, 3, ...), and the C++ library's nth
// allocation on the editor's thread (operator new throws, as the SDK's containers meet it). The
// process lives, nothing is written through a block that was not had, no step hangs (a
// watchdog ends the program naming the step and n), and each failure is said once: a state is
// refused with a notice, the host hears that the editor could not be attached, an import opens
// one error window or logs what it could not show, and once memory is had again nothing goes
// on failing or saying so.
//
// A step is cheap, but the editor's opening alone makes about 50,000 allocations: by default
// each sweep takes every n up to its dense part, then a stride that keeps it within CI's time
// (`QEL_SWEEP_FULL=1` takes every n). A crash names no n: QEL_SWEEP_TRACE=1 writes each n
// before it runs, and QEL_SWEEP_ONLY=n runs that one (with --gtest_filter for the sweep). The
// allocations of an import also follow the loop's timers and the X server's answers: its n may
// land elsewhere in another run.
#include "EditorAcceptanceSupport.h"

#include <X11/Xatom.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "../../Core/CObjectTestSupport.h"
#include "../../Support/NewFaults.h"
#include "../FileDialogTestSupport.h"
#include "../SpectrumFileTestSupport.h"
#include "AllocationFaults.h"
#include "Core/CConsole.h"
#include "Core/CMemPool.h"
#include "Platform/CDialogProgram.h"
#include "StoredSpectrumState.h"
#include "UI/CFileDialog.h"
#include "UI/CSpectrumFile.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/Controls/CSpectrumImporter.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "XdndDragSource.h"

namespace faultsweep {

using Clock = std::chrono::steady_clock;

using qeltest::CFailEveryNth;

// Which allocations a sweep makes fail.
enum class CKind { kPool, kSystem };

const char* kindName(CKind kind) { return kind == CKind::kPool ? "pool" : "system"; }

// While it lives: with kPool every nth allocation of the pool fails; with kSystem the nth
// operator new of this thread (n from 1).
class CFaults {
public:
    CFaults(CKind kind, uint64_t n) : m_kind(kind)
    {
        if (kind == CKind::kPool)
            qel::CMemPool::failEveryNthAllocation(n);
        else
            qeltest::CNewFaults::failAt(int64_t(n) - 1);
    }
    ~CFaults() { end(); }
    // Ends the failures early; whether a system failure was reached.
    bool end()
    {
        if (m_ended) return m_struck;
        m_ended = true;
        if (m_kind == CKind::kPool) {
            qel::CMemPool::failEveryNthAllocation(0);
            m_struck = true;
        } else {
            m_struck = qeltest::CNewFaults::struck();
            qeltest::CNewFaults::disarm();
        }
        return m_struck;
    }
    CFaults(const CFaults&) = delete;
    CFaults& operator=(const CFaults&) = delete;

private:
    CKind m_kind;
    bool m_ended = false;
    bool m_struck = false;
};

// The allocations of one piece of work of that kind, none failing.
uint64_t countAllocations(CKind kind, const std::function<void()>& work)
{
    if (kind == CKind::kPool) {
        CFailEveryNth none(uint64_t(1) << 62);
        work();
        return qel::CMemPool::countedAllocations();
    }
    qeltest::CNewFaults::failAt(INT64_MAX);
    work();
    const int64_t n = qeltest::CNewFaults::calls();
    qeltest::CNewFaults::disarm();
    return uint64_t(n);
}

bool fullSweep()
{
    const char* full = std::getenv("QEL_SWEEP_FULL");
    return full && *full && std::strcmp(full, "0") != 0;
}

// The n of a sweep over work of `count` allocations: every n from 1 to `last` with
// QEL_SWEEP_FULL; by default every n up to `dense`, then about `spread` more evenly between
// there and `last`, so that the first failure still lands in every part of the work (half as
// many in the sanitizer trees, which run the editor several times slower).
std::vector<uint64_t> sweep(uint64_t dense, uint64_t spread, uint64_t last)
{
    std::vector<uint64_t> n;
    if (fullSweep()) dense = last;
    if (qeltest::kInstrumentedBuild) {
        dense /= 2;
        spread /= 2;
    }
    for (uint64_t k = 1; k <= dense && k <= last; ++k) n.push_back(k);
    if (dense >= last || spread == 0) return n;
    const uint64_t step = std::max<uint64_t>(1, (last - dense) / spread);
    // Odd steps land on allocations of both parities (pairs of blocks are common).
    for (uint64_t k = dense + (step | 1); k <= last; k += step | 1) n.push_back(k);
    // The last n finds the whole work done.
    if (n.empty() || n.back() != last) n.push_back(last);
    return n;
}

// Whether n is to run (the sweeps' own rule), traced with the kind of allocation failing.
bool runs(const char* what, CKind kind, uint64_t n)
{
    char named[96];
    std::snprintf(named, sizeof named, "%s %s", what, kindName(kind));
    return qeltest::sweepRuns(named, n);
}

// Ends the program, naming the step, when one takes longer than a step can: a hang would
// otherwise stop the whole run without a word. Its thread allocates nothing of the pool.
class CWatchdog {
public:
    explicit CWatchdog(double seconds)
        : m_limit(qeltest::kInstrumentedBuild ? 4.0 * seconds : seconds), m_thread([this] { watch(); })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void step(const char* what, CKind kind, uint64_t n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_what = what;
        m_kind = kind;
        m_n = n;
        m_started = Clock::now();
        m_active = true;
    }
    void done()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_active = false;
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(250));
            if (m_active && std::chrono::duration<double>(Clock::now() - m_started).count() > m_limit) {
                std::fprintf(stderr, "HANG: %s with %s allocation n=%llu failing has run for %.0f s\n", m_what,
                             kindName(m_kind), (unsigned long long)m_n, m_limit);
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const double m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_active = false;
    const char* m_what = "";
    CKind m_kind = CKind::kPool;
    uint64_t m_n = 0;
    Clock::time_point m_started;
    std::thread m_thread;
};

// The editor's log while the sweep runs: lines kept in fixed storage, since a sink that asked
// for memory would meet the failures it is to hear of. Any thread.
class CLogTap : public qel::CConsole {
public:
    void clear() override {}
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count < kLines) {
            std::snprintf(m_lines[m_count], kLength, "%s", text);
            ++m_count;
        }
        ++m_total;
    }
    int64_t total()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }
    // Lines from `first` on (of those kept), one per row.
    std::string since(int64_t first)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        for (int64_t i = first; i < m_count; ++i) out += std::string(m_lines[i]) + "\n";
        return out;
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count = 0;
        m_total = 0;
    }

private:
    static constexpr int64_t kLines = 4096;
    static constexpr size_t kLength = 240;
    std::mutex m_mutex;
    char m_lines[kLines][kLength] = {};
    int64_t m_count = 0;
    int64_t m_total = 0;
};

const char* const kImportContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";

class AllocationFaultSweep : public qeltest::CShippedEditorTest {
protected:
    void SetUp() override
    {
        CShippedEditorTest::SetUp();
        qel::CConsole::setSink(&m_log);
    }
    void TearDown() override
    {
        qel::CConsole::setSink(nullptr);
        chooser.uninstall();
        CShippedEditorTest::TearDown();
    }

    qel::CSpectrumImporter* importer() const
    {
        return dynamic_cast<qel::CSpectrumImporter*>(object(qeltest::kSpectrumGraphPath));
    }
    qel::CSpectrumContainer* container() const { return dynamic_cast<qel::CSpectrumContainer*>(object(kImportContainer)); }
    // Stored spectra shown from imports (the state's own are in other slots).
    int shownImports() const
    {
        qel::CSpectrumContainer* c = container();
        int n = 0;
        for (int i = 0; c && i < c->staticSlotCount(); ++i) {
            qel::CSpectrum* v = c->getStaticSpectrum(i);
            n += v && c->staticSlot(i).visible && v->hasData() ? 1 : 0;
        }
        return n;
    }
    // The error windows open now.
    int errorWindows() const
    {
        int n = 0;
        std::function<void(qel::CObject*)> walk = [&](qel::CObject* o) {
            if (dynamic_cast<qel::CWinErrorMessage*>(o)) ++n;
            for (int i = 0; i < o->childCount(); ++i) walk(o->childAt(i));
        };
        if (ui()) walk(ui());
        return n;
    }
    // Closes each error window as its Close button does; every one is a window the user sees.
    void closeErrorWindows()
    {
        for (int guard = 0; guard < 8; ++guard) {
            qel::CWinErrorMessage* w = errorWindow();
            if (!w) return;
            qel::CWindowRenderer* shown = w->getWindow();
            ASSERT_NE(shown, nullptr) << "an error window's view without its window";
            ASSERT_EQ(qeltest::errorText(shown->runEvent(qel::CString("close-window"))), "");
            ASSERT_TRUE(runUntil([&] { return !hasObject(w); }, 2.0)) << "the error window closes";
        }
        ADD_FAILURE() << "error windows keep coming";
    }
    bool hasObject(const qel::CObject* wanted) const
    {
        bool found = false;
        std::function<void(qel::CObject*)> walk = [&](qel::CObject* o) {
            if (o == wanted) found = true;
            for (int i = 0; i < o->childCount() && !found; ++i) walk(o->childAt(i));
        };
        if (ui()) walk(ui());
        return found;
    }

    // One frame as the host's loop makes it, without waiting for the render timer: the tick,
    // then the paint the window asks for. `whole`: every view is drawn again (as on the first
    // frame); otherwise the views live data redraws each frame, over the tiles' backdrops.
    void frameNow(bool whole)
    {
        if (whole) {
            window()->getRootView()->invalidate();
        } else {
            for (qel::CView* v : m_dynamic) v->invalidate();
        }
        printed(window()->runEvent(qel::CString("render-timer")));
        qel::CAttrMap paint;
        paint.setDouble("x", 0.0);
        paint.setDouble("y", 0.0);
        paint.setDouble("width", 0.0);
        paint.setDouble("height", 0.0);
        printed(window()->runEvent(qel::CString("paint"), paint));
    }
    // What the native view does with a handler's failure: it goes to the log.
    static void printed(qel::CError* e)
    {
        if (!e) return;
        qel::CError::print(e);
        qel::CError::release(e);
    }
    void findDynamicViews(qel::CObject* o)
    {
        if (auto* v = dynamic_cast<qel::CView*>(o); v && v->isDynamic()) m_dynamic.push_back(v);
        for (int i = 0; i < o->childCount(); ++i) findDynamicViews(o->childAt(i));
    }

    // The host makes the view wider and gives it its size back: every view is laid out again.
    void layOutAgain()
    {
        Steinberg::ViewRect size;
        ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
        Steinberg::ViewRect wider(0, 0, size.getWidth() + 16, size.getHeight());
        for (Steinberg::ViewRect* r : {&wider, &size}) {
            host.resize(r->getWidth(), r->getHeight());
            ASSERT_EQ(view->onSize(r), Steinberg::kResultTrue);
            ASSERT_TRUE(runUntil([&] { return window()->getRootView()->getTotalRect().width == double(r->getWidth()); }));
            frameNow(true);
        }
        ASSERT_TRUE(repaintAll());
    }

    // The editor attached as a host attaches it, before its first paint.
    bool attachEditor()
    {
        m_dynamic.clear();
        view = instance->createView(Steinberg::Vst::ViewType::kEditor);
        if (!view) return false;
        Steinberg::ViewRect size;
        view->getSize(&size);
        if (!host.open(displayName(), size.getWidth(), size.getHeight(), 0)) return false;
        view->setFrame(&frame);
        return view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) == Steinberg::kResultTrue &&
               window();
    }

    // Opens the editor as a host does, `faults` armed from the view's making to its first
    // paint; true when it was attached.
    bool openArmed(CKind kind, uint64_t n, bool* escaped, bool* struck)
    {
        bool attached = false;
        CFaults faults(kind, n);
        try {
            view = instance->createView(Steinberg::Vst::ViewType::kEditor);
            if (view) {
                Steinberg::ViewRect size;
                view->getSize(&size);
                if (host.open(displayName(), size.getWidth(), size.getHeight(), 0)) {
                    view->setFrame(&frame);
                    attached = view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) ==
                               Steinberg::kResultTrue;
                    if (attached) runUntil([&] { return window() && window()->getPaintCount() > 0; }, 2.0);
                }
            }
        } catch (...) {
            *escaped = true;
        }
        *struck = faults.end();
        return attached;
    }

    CLogTap m_log;
    std::vector<qel::CView*> m_dynamic;
    qeltest::CFakeChooser chooser;
};

// ---- A project's state -----------------------------------------------------------------------

// A project's state with a stored spectrum given to an instance that holds its defaults, every
// allocation of the load counted as the first to fail in turn: it loads whole or is refused,
// what changed on the way put back as far as memory allows and the user told which, and once
// memory is had again the project loads whole.
TEST_F(AllocationFaultSweep, AStateLoadsWholeOrIsRefused)
{
    const std::vector<char> defaults = qeltest::stateOf(component);
    ASSERT_FALSE(defaults.empty());
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 0, qeltest::storedSpectrumBlock()));
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 2, qeltest::storedSpectrumBlock()));
    const std::vector<char> project = qeltest::stateOf(component);
    ASSERT_NE(project, defaults);
    CWatchdog watchdog(60.0);
    for (CKind kind : {CKind::kPool, CKind::kSystem}) {
        ASSERT_EQ(qeltest::giveState(component, defaults), Steinberg::kResultOk);
        const uint64_t allocations = countAllocations(kind, [&] { qeltest::giveState(component, project); });
        ASSERT_EQ(qeltest::stateOf(component), project);
        if (kind == CKind::kPool) {
            ASSERT_GT(allocations, 100u);
        } else if (allocations == 0) {
            // The load asks the C++ library for nothing on the host's thread.
            std::printf("state, system allocations failing: none asked for\n");
            continue;
        }
        int refused = 0, loaded = 0, putBack = 0, told = 0, escaped = 0;
        for (uint64_t n : sweep(400, 200, allocations + 1)) {
            if (!runs("state", kind, n)) continue;
            watchdog.step("a state's load", kind, n);
            ASSERT_EQ(qeltest::giveState(component, defaults), Steinberg::kResultOk);
            Steinberg::tresult r = Steinberg::kResultOk;
            {
                CFaults faults(kind, n);
                try {
                    r = qeltest::giveState(component, project);
                } catch (...) {
                    ++escaped;
                    r = Steinberg::kInternalError;
                }
            }
            const std::vector<char> now = qeltest::stateOf(component);
            qel::CStringArray notices;
            instance->takeStateNotices(notices);
            if (r == Steinberg::kResultOk) {
                ++loaded;
                EXPECT_EQ(now, project) << "loaded, but not whole, with " << kindName(kind) << " allocation " << n << " failing";
                EXPECT_EQ(notices.count(), 0);
            } else {
                // Refused: the values changed on the way are put back as far as memory allows,
                // and the user is told which of the two it was.
                ++refused;
                const bool kept = now == defaults;
                putBack += kept ? 1 : 0;
                const std::string mayNot = "Some of its previous settings may not have been put back.";
                // (The notice itself needs memory: with none at all the host's answer alone tells.)
                ASSERT_LE(notices.count(), 1) << n;
                told += notices.count();
                // (or, where even the message found no room, the words the error record keeps)
                if (notices.count() == 1) {
                    const std::string notice = notices[0].cstr();
                    const bool toldKept = notice.find("The instance kept its previous settings.") != std::string::npos;
                    EXPECT_TRUE(toldKept || notice.find(mayNot) != std::string::npos || notice == "Out of memory.")
                        << notice;
                    EXPECT_TRUE(kept || !toldKept)
                        << "told it kept its settings, but it did not, with " << kindName(kind) << " allocation " << n << " failing";
                }
            }
            // Once memory is had again the instance takes the project whole.
            ASSERT_EQ(qeltest::giveState(component, project), Steinberg::kResultOk) << n;
            EXPECT_EQ(qeltest::stateOf(component), project) << "after " << kindName(kind) << " allocation " << n << " failed";
            watchdog.done();
        }
        EXPECT_EQ(escaped, 0) << "exceptions left setState";
        EXPECT_GT(refused, 0);
        EXPECT_GT(loaded, 0) << "once the first failure comes after the last allocation";
        if (kind == CKind::kPool) {
            EXPECT_GT(putBack, 0);
            EXPECT_GT(told, refused / 2) << "the user is told of most refusals";
        }
        std::printf("state, %s allocations failing: %d loads whole, %d refused (%d of them put back whole, %d told) of %llu "
                    "allocations\n",
                    kindName(kind), loaded, refused, putBack, told, (unsigned long long)allocations);
    }
}

// ---- The editor ----------------------------------------------------------------------------

// The editor opened on a project with a stored spectrum, failures armed from the view's making
// until its first paint: it is attached and goes on painting once allocations are had again,
// or the host was told it could not be attached; either way it closes cleanly.
TEST_F(AllocationFaultSweep, TheEditorOpensOrSaysItCouldNot)
{
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 0, qeltest::storedSpectrumBlock()));
    CWatchdog watchdog(60.0);
    for (CKind kind : {CKind::kPool, CKind::kSystem}) {
        const uint64_t allocations = countAllocations(kind, [&] { EXPECT_TRUE(openEditor()); });
        closeEditor();
        int opened = 0, refused = 0, escaped = 0;
        // A little beyond the count: the editor's threads draw on the pool too, and the last n
        // must find the whole work done.
        for (uint64_t n : sweep(kind == CKind::kPool ? 500 : 30, kind == CKind::kPool ? 150 : 40,
                                allocations + allocations / 10 + 1)) {
            if (!runs("editor", kind, n)) continue;
            watchdog.step("the editor's opening", kind, n);
            bool threw = false, struck = false;
            const bool attached = openArmed(kind, n, &threw, &struck);
            escaped += threw ? 1 : 0;
            if (attached) {
                ++opened;
                EXPECT_TRUE(window() && repaintAll())
                    << "opened, but paints no more, with " << kindName(kind) << " allocation " << n << " failing";
            } else {
                ++refused;
            }
            if (view) closeEditor();
            watchdog.done();
            if (kind == CKind::kSystem && !struck) break;
        }
        EXPECT_EQ(escaped, 0) << "exceptions left the editor's opening";
        EXPECT_GT(opened, 0);
        if (kind == CKind::kPool) {
            EXPECT_GT(refused, 0);
        }
        std::printf("editor, %s allocations failing: %d opened, %d refused, of %llu allocations\n", kindName(kind), opened,
                    refused, (unsigned long long)allocations);
    }
    EXPECT_TRUE(openEditor()) << "and opens once allocations are had again";
}

// The editor's first 60 frames (the first repainting every view, the others the views that
// live data redraws, over the tiles' backdrops), failures armed from the first: the frames paint
// what memory allows, and once it is had again the editor paints what it painted without
// failures, without a new word in its log.
TEST_F(AllocationFaultSweep, ItsFirstSixtyFramesPaintWhatMemoryAllows)
{
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 0, qeltest::storedSpectrumBlock()));
    auto frames = [&] {
        for (int i = 0; i < 60; ++i) frameNow(i == 0);
    };
    // What the window shows after its first frames when nothing fails.
    ASSERT_TRUE(attachEditor());
    findDynamicViews(window()->getRootView());
    ASSERT_FALSE(m_dynamic.empty()) << "views that live data redraws";
    frames();
    ASSERT_TRUE(runUntil([&] { return window()->getPaintCount() >= 60; }));
    frameNow(true);
    const qeltest::CEditorImage reference = grab();
    ASSERT_FALSE(reference.uniform());
    closeEditor();
    CWatchdog watchdog(60.0);
    for (CKind kind : {CKind::kPool, CKind::kSystem}) {
        ASSERT_TRUE(attachEditor());
        const uint64_t allocations = countAllocations(kind, frames);
        closeEditor();
        int escaped = 0, steps = 0;
        for (uint64_t n : sweep(kind == CKind::kPool ? 12 : 6, kind == CKind::kPool ? 20 : 15,
                                allocations + allocations / 10 + 1)) {
            if (!runs("frames", kind, n)) continue;
            watchdog.step("the first 60 frames", kind, n);
            ASSERT_TRUE(attachEditor()) << n;
            findDynamicViews(window()->getRootView());
            bool struck = false;
            {
                CFaults faults(kind, n);
                try {
                    frames();
                } catch (...) {
                    ++escaped;
                }
                struck = faults.end();
            }
            ++steps;
            // Memory is had again: nothing goes on failing, and once layout runs again (what a
            // layout pass built while memory failed holds what memory allowed: a ruler's ticks,
            // the grid lines from them) the window paints what it painted without failures.
            ASSERT_TRUE(runUntil([&] { return window()->getPaintCount() >= 60; }, 2.0));
            frameNow(true);
            const int64_t after = m_log.total();
            frameNow(true);
            frameNow(false);
            EXPECT_EQ(m_log.total(), after) << "still failing after " << kindName(kind) << " allocation " << n
                                            << " failed:\n" << m_log.since(after);
            ASSERT_NO_FATAL_FAILURE(layOutAgain());
            const qeltest::CEditorImage now = grab();
            EXPECT_TRUE(now.rgb == reference.rgb)
                << "the window differs from its unfailed frames after " << kindName(kind) << " allocation " << n << " failed";
            EXPECT_EQ(errorWindows(), 0) << n;
            closeEditor();
            watchdog.done();
            if (kind == CKind::kSystem && !struck) break;
        }
        EXPECT_EQ(escaped, 0) << "exceptions left the frames";
        std::printf("frames, %s allocations failing: %d steps of %llu allocations\n", kindName(kind), steps,
                    (unsigned long long)allocations);
    }
}

// ---- Imports ---------------------------------------------------------------------------------

// What one piece of import work did once it is over: the curves shown, the error windows open
// and the lines logged since it began.
struct CImportOutcome {
    int shown = 0;
    int errors = 0;
    int64_t logged = 0;
};

class AllocationFaultSweepImports : public AllocationFaultSweep {
protected:
    void SetUp() override
    {
        AllocationFaultSweep::SetUp();
        if (IsSkipped()) return;
        using namespace qeltest;
        m_table = spectrumTestPath("sweep table.csv");
        std::string text = "# frequency (Hz), level (dB)\n";
        for (int i = 0; i < 64; ++i) text += std::to_string(50 * (i + 1)) + "," + std::to_string(-30 - i % 9) + "\n";
        writeTextFile(m_table, text);
        m_spectrumFile = spectrumTestPath("sweep.aspc");
        ASSERT_EQ(errorText(qel::CSpectrumFile::write(qel::CString(m_spectrumFile.c_str()), storedSpectrumBlock())), "");
        m_audioFile = spectrumTestPath("sweep tone.wav");
        ASSERT_EQ(writeWave(m_audioFile, 1, 48000.0, 9600,
                            [](int, int64_t i) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0); }),
                  "");
        ASSERT_TRUE(openEditor());
        // Found now: a lookup by path takes memory, which is not to be had while the faults are armed.
        m_importer = importer();
        ASSERT_NE(m_importer, nullptr);
        ASSERT_NE(container(), nullptr);
        const qel::CViewRect g = rect(kSpectrumGraphPath);
        m_dropX = int(g.x + g.width / 2);
        m_dropY = int(g.y + g.height / 2);
        Steinberg::ViewRect size;
        view->getSize(&size);
        m_besideX = size.getWidth() + 100;
    }

    // Runs one import with `faults` armed until it is over (the result shown or told), then
    // tells what it did.
    CImportOutcome importArmed(CKind kind, uint64_t n, const std::function<void()>& start, bool* struck, bool* escaped)
    {
        if (m_prepare) m_prepare();
        const int64_t logged = m_log.total();
        const uint64_t refusedBefore = qel::CMemPool::refusedAllocations();
        uint64_t refusedOfThisThread = 0;
        {
            CFaults faults(kind, n);
            try {
                start();
                // The import's thread and the loop's turns that show its result run armed too, as
                // far as they get (a timer whose ticks find no memory holds an import back until
                // memory is had again).
                runUntil([&] { return !m_importer->isImporting() && qel::CDialogProgram::runningCount() == 0 &&
                                      qel::CFileDialog::pendingCount() == 0; },
                         0.5);
                runFor(0.06);
            } catch (...) {
                *escaped = true;
            }
            refusedOfThisThread = qel::CMemPool::refusedAllocations() - refusedBefore;
            *struck = faults.end();
        }
        m_refused = refusedOfThisThread;
        // Once memory is had again whatever was still on its way arrives: settled when nothing
        // has been on its way for a while (an answer is posted between the chooser's end and
        // the import's start).
        double quietSince = frame.now();
        runUntil(
            [&] {
                if (m_importer->isImporting() || qel::CDialogProgram::runningCount() > 0 || qel::CFileDialog::pendingCount() > 0)
                    quietSince = frame.now();
                return frame.now() - quietSince > 0.3;
            },
            20.0);
        CImportOutcome out;
        out.shown = shownImports();
        out.errors = errorWindows();
        out.logged = m_log.total() - logged;
        return out;
    }
    // Back to no imported curve and no error window, as memory allows again.
    void clearImports()
    {
        ASSERT_NO_FATAL_FAILURE(closeErrorWindows());
        qeltest::errorText(m_importer->runEvent(qel::CString("clear-imported")));
        ASSERT_TRUE(runUntil([&] { return shownImports() == 0; }, 2.0));
    }

    // Sweeps both kinds over one import started by `start`: each ends in the curve shown, one
    // error window or a line in the log, never two windows, and an import that runs afterwards
    // shows its curve.
    void sweepImport(const char* what, const std::function<void()>& start, uint64_t dense, uint64_t spread)
    {
        CWatchdog watchdog(60.0);
        for (CKind kind : {CKind::kPool, CKind::kSystem}) {
            uint64_t allocations = 0;
            bool struck = false, escaped = false;
            {
                const CImportOutcome clean = importArmed(kind, uint64_t(1) << 62, start, &struck, &escaped);
                ASSERT_EQ(clean.shown, 1) << what << ": the import works without failures";
                ASSERT_EQ(clean.errors, 0) << what;
            }
            ASSERT_NO_FATAL_FAILURE(clearImports());
            if (m_prepare) m_prepare();
            allocations = countAllocations(kind, [&] {
                start();
                runUntil([&] { return !m_importer->isImporting() && qel::CDialogProgram::runningCount() == 0 &&
                                      qel::CFileDialog::pendingCount() == 0; },
                         10.0);
                runFor(0.06);
            });
            ASSERT_NO_FATAL_FAILURE(clearImports());
            int shown = 0, told = 0, logged = 0, steps = 0, escapes = 0;
            for (uint64_t n : sweep(dense, spread, allocations + allocations / 10 + 1)) {
                if (!runs(what, kind, n)) continue;
                watchdog.step(what, kind, n);
                escaped = false;
                const CImportOutcome o = importArmed(kind, n, start, &struck, &escaped);
                escapes += escaped ? 1 : 0;
                ++steps;
                EXPECT_LE(o.errors, 1) << what << ": one failure, one error window, with " << kindName(kind)
                                       << " allocation " << n << " failing";
                EXPECT_TRUE(o.shown == 1 || o.errors == 1 || o.logged > 0)
                    << what << ": neither shown nor told, with " << kindName(kind) << " allocation " << n << " failing"
                    << " (importing " << m_importer->isImporting() << ", choosers " << qel::CDialogProgram::runningCount()
                    << ", dialogs " << qel::CFileDialog::pendingCount() << ", refused " << m_refused << ")";
                shown += o.shown == 1 ? 1 : 0;
                told += o.errors;
                logged += o.shown == 0 && o.errors == 0 ? 1 : 0;
                std::fflush(stdout);  // a later crash must not take the failures seen so far with it
                ASSERT_NO_FATAL_FAILURE(clearImports());
                watchdog.done();
                if (kind == CKind::kSystem && !struck) break;
            }
            EXPECT_EQ(escapes, 0) << what << ": exceptions left the import";
            // Memory is had again: the import shows its curve.
            const CImportOutcome after = importArmed(kind, uint64_t(1) << 62, start, &struck, &escaped);
            EXPECT_EQ(after.shown, 1) << what << " after the sweep";
            ASSERT_NO_FATAL_FAILURE(clearImports());
            std::printf("%s, %s allocations failing: %d steps, %d shown, %d told in a window, %d in the log only, of %llu "
                        "allocations\n",
                        what, kindName(kind), steps, shown, told, logged, (unsigned long long)allocations);
        }
    }

    std::string m_table, m_spectrumFile, m_audioFile;
    // Made before each import, unarmed: what the test itself needs for it.
    std::function<void()> m_prepare;
    uint64_t m_refused = 0;  // the UI thread's refusals in the last armed import
    qel::CSpectrumImporter* m_importer = nullptr;
    int m_dropX = 0, m_dropY = 0, m_besideX = 0;
};

// A table dropped on the display by a file manager (XDND from a client of its own), failures
// armed from the drop until its curve shows or the editor says why it does not.
TEST_F(AllocationFaultSweepImports, ADroppedTableIsShownOrRefusedOnce)
{
    std::unique_ptr<qeltest::CFileDrop> drop;
    m_prepare = [&] { drop = std::make_unique<qeltest::CFileDrop>(displayName(), host.xid(), m_dropX, m_dropY, m_besideX, m_dropY, m_table); };
    sweepImport(
        "a drop", [&] { drop->play([&](const std::function<bool()>& done) { return runUntil(done, 1.0); }); }, 20, 25);
}

// Each kind of file imported (a table, a spectrum file, an audio file analysed behind its
// progress window), failures armed from the import's start until its curve shows or the editor
// says why it does not.
TEST_F(AllocationFaultSweepImports, AnImportIsShownOrRefusedOnce)
{
    for (const std::string* path : {&m_table, &m_spectrumFile, &m_audioFile}) {
        SCOPED_TRACE(*path);
        // (Made now: the test's own strings are not to meet the failures.)
        const qel::CString file(path->c_str());
        sweepImport(
            "an import", [&] { printed(m_importer->importFile(file)); }, 20, 20);
    }
}

// The display's "Import spectrum" asks the desktop's chooser (a stand-in that answers with a
// table), failures armed from the request until the chosen table's curve shows or the editor
// says why it does not.
TEST_F(AllocationFaultSweepImports, TheFileDialogsAnswerIsShownOrRefusedOnce)
{
    ASSERT_NO_FATAL_FAILURE(chooser.install("zenity"));
    chooser.answer({m_table});
    const qel::CString event("import-spectrum");
    sweepImport(
        "a file dialog", [&] { printed(m_importer->runEvent(event)); }, 20, 25);
}

}  // namespace faultsweep
