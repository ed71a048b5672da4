// Allocations that fail while a project's state loads and while the editor opens: with every
// nth allocation of the memory pool failing, n in turn, the process lives, the state loads whole
// or is refused (what changed on the way put back as far as memory allows, and the user told
// which), and the editor opens or the host hears it could not. A crash names no n: run with
// QEL_SWEEP_TRACE=1 to have each n written before it runs, and QEL_SWEEP_ONLY=n for that one.
#include "EditorAcceptanceSupport.h"

#include <cstdio>

#include "AllocationFaults.h"
#include "Core/CMemPool.h"
#include "StoredSpectrumState.h"

namespace faultsweep {

using qeltest::CFailEveryNth;

class AllocationFaultSweep : public qeltest::CShippedEditorTest {};

// A project's state with a stored spectrum given to an instance that holds its defaults, every
// allocation of the load counted as the first to fail in turn.
TEST_F(AllocationFaultSweep, AStateLoadsWholeOrIsRefused)
{
    const std::vector<char> defaults = qeltest::stateOf(component);
    ASSERT_FALSE(defaults.empty());
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 0, qeltest::storedSpectrumBlock()));
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 2, qeltest::storedSpectrumBlock()));
    const std::vector<char> project = qeltest::stateOf(component);
    ASSERT_NE(project, defaults);
    uint64_t allocations = 0;
    {
        ASSERT_EQ(qeltest::giveState(component, defaults), Steinberg::kResultOk);
        CFailEveryNth none(uint64_t(1) << 62);
        ASSERT_EQ(qeltest::giveState(component, project), Steinberg::kResultOk);
        allocations = qel::CMemPool::countedAllocations();
    }
    ASSERT_EQ(qeltest::stateOf(component), project);
    ASSERT_GT(allocations, 100u);
    int refused = 0, loaded = 0, putBack = 0, told = 0;
    for (uint64_t n : qeltest::sweepPoints(allocations + 1, allocations + 1)) {
        if (!qeltest::sweepRuns("state", n)) continue;
        ASSERT_EQ(qeltest::giveState(component, defaults), Steinberg::kResultOk);
        ASSERT_EQ(qeltest::stateOf(component), defaults);
        Steinberg::tresult r;
        {
            CFailEveryNth faults(n);
            r = qeltest::giveState(component, project);
        }
        const std::vector<char> now = qeltest::stateOf(component);
        qel::CStringArray notices;
        instance->takeStateNotices(notices);
        if (r == Steinberg::kResultOk) {
            ++loaded;
            EXPECT_EQ(now, project) << "loaded, but not whole, with every " << n << "th allocation failing";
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
                EXPECT_TRUE(toldKept || notice.find(mayNot) != std::string::npos || notice == "Out of memory.") << notice;
                EXPECT_TRUE(kept || !toldKept) << "told it kept its settings, but it did not, with every " << n
                                               << "th allocation failing";
            }
        }
        // Once memory is had again the instance takes the project whole.
        ASSERT_EQ(qeltest::giveState(component, project), Steinberg::kResultOk) << n;
        EXPECT_EQ(qeltest::stateOf(component), project) << "after every " << n << "th allocation failed";
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(putBack, 0);
    EXPECT_GT(told, refused / 2) << "the user is told of most refusals";
    EXPECT_GT(loaded, 0) << "once the first failure comes after the last allocation";
    std::printf("state: %d loads whole, %d refused (%d of them put back whole, %d told)\n", loaded, refused, putBack, told);
}

// The editor opened on such a project with every nth allocation failing while it is attached
// and paints its first frames: it is open and goes on painting once allocations are had again,
// or the host was told it could not be attached; either way it closes cleanly.
TEST_F(AllocationFaultSweep, TheEditorOpensOrSaysItCouldNot)
{
    ASSERT_NO_FATAL_FAILURE(qeltest::storeSpectrum(instance, 0, qeltest::storedSpectrumBlock()));
    uint64_t allocations = 0;
    {
        CFailEveryNth none(uint64_t(1) << 62);
        ASSERT_TRUE(openEditor());
        allocations = qel::CMemPool::countedAllocations();
    }
    closeEditor();
    int opened = 0, refused = 0;
    // A little beyond the count: the editor's threads draw on the pool too, and the last n
    // must find the whole work done.
    for (uint64_t n : qeltest::sweepPoints(1000, allocations + allocations / 10)) {
        if (!qeltest::sweepRuns("editor", n)) continue;
        bool attached = false;
        {
            CFailEveryNth faults(n);
            view = instance->createView(Steinberg::Vst::ViewType::kEditor);
            if (!view) {
                ++refused;
                continue;
            }
            Steinberg::ViewRect size;
            view->getSize(&size);
            ASSERT_TRUE(host.open(displayName(), size.getWidth(), size.getHeight(), 0));
            view->setFrame(&frame);
            attached = view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) == Steinberg::kResultTrue;
            if (attached) runFor(0.03);
        }
        if (attached) {
            ++opened;
            EXPECT_TRUE(window() && repaintAll()) << "opened, but paints no more, with every " << n << "th allocation failing";
        } else {
            ++refused;
        }
        closeEditor();
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(opened, 0);
    std::printf("editor: %d opened, %d refused, of %llu allocations\n", opened, refused, (unsigned long long)allocations);
    EXPECT_TRUE(openEditor()) << "and opens once allocations are had again";
}

}  // namespace faultsweep
