// The audio-thread paths of the signal-path processes and modules, counted by the real-time
// probe after warm-up: filters gliding to new values every block, routes and counts changing
// every block, mid/side pairs and bypass silence. Edits happen between blocks, uncounted.
#include <gtest/gtest.h>

#include <vector>

#include "Audio/Filters/CDCDAWBiquad.h"
#include "Audio/Processes/CModBypassModule.h"
#include "Audio/Processes/CModFilterIIRModule.h"
#include "ModuleHarness.h"
#include "RealtimeProbe.h"
#include "SignalPathFixture.h"

using qeltest::CRealtimeCounts;
using qeltest::CRealtimeProbe;
using qeltest::ModuleHarness;

namespace {

// Blocks 0 to 49 run outside the probe, so buffers and queues that grow on first use do so
// uncounted; blocks 50 to 399, 350 of them, are counted.
constexpr int kWarmUp = 50;
constexpr int kBlocks = 400;

// Adds what the probe counted around f().
template <class F>
void counted(CRealtimeCounts& total, F f)
{
    // A start resets the probe's counts to zero, so what stop returns belongs to this call of f
    // alone and has to be added to the total.
    CRealtimeProbe::start();
    f();
    const CRealtimeCounts c = CRealtimeProbe::stop();
    total.allocations += c.allocations;
    total.blockingLocks += c.blockingLocks;
    total.fileOps += c.fileOps;
}

void expectClean(const CRealtimeCounts& c)
{
    // Where a sanitizer owns the allocator the probe can't count, and its zeros would prove
    // nothing, so the checks are left out there.
    if (!CRealtimeProbe::available()) return;
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.blockingLocks, 0);
    EXPECT_EQ(c.fileOps, 0);
}

class SignalPathRealtimeTest : public qeltest::SignalPathFixture {};

TEST_F(SignalPathRealtimeTest, GlidingFiltersAndBypassSilenceDoNotAllocate)
{
    // The allocation indices 0 to 3 are the keys under which the host's parameter table below
    // holds its stores.
    ASSERT_EQ(load(R"(<defs><core:object name="iir">
  <audio:fltgen-magnus name="bp" type="3"/>
  <audio:fltgen-array name="arr"><audio:fltgen-array-item name="i" index="1" fltgen="shared::iir.bp"/></audio:fltgen-array>
  <test:proc name="filter" gen-array="/iir.arr">
    <audio:param-alloc param-name="index" index="0"/>
    <audio:param-alloc param-name="freq" index="1"/>
    <audio:param-alloc param-name="gain" index="2"/>
    <audio:param-alloc param-name="bw" index="3"/>
  </test:proc>
</core:object></defs>)"),
              "");
    ModuleHarness h;
    h.setChannels({0});
    h.host.def = definition("iir.filter");
    auto index = qeltest::storeOf({{1}});
    auto freq = qeltest::storeOf({{1000}});
    auto gain = qeltest::storeOf({{2}});
    auto bw = qeltest::storeOf({{1}});
    // The table has to be filled before add, which registers the parameters and runs the first
    // full update at once.
    h.host.params = {{0, index.get()}, {1, freq.get()}, {2, gain.get()}, {3, bw.get()}};
    std::vector<qel::CModFilterIIRModule*> bands;
    // All four filters read the same stores and the same input channel, and each has its own
    // output, so one frequency edit makes four glides.
    for (int i = 0; i < 4; ++i) bands.push_back(h.add<qel::CModFilterIIRModule>(0));
    // Bypassed without a source: silence every block.
    qeltest::ModuleHarness b;
    b.setChannels({0});
    auto enable = qeltest::singleOf(1);
    b.host.params[0] = enable.get();
    qel::CModBypassModule* silence = b.add<qel::CModBypassModule>(0);
    h.feed({std::vector<double>(512, 0.5)});
    b.feed({std::vector<double>(512, 0.5)});

    CRealtimeCounts total;
    int glides = 0;
    for (int block = 0; block < kBlocks; ++block) {
        // A new frequency every block: each update queues a glide behind the running one.
        qeltest::setValue(*freq, 500.0 + 7.0 * block);
        // The update, the processing and the release of the output all lie inside the counted
        // call; only the edit of the frequency store stays outside.
        auto audio = [&] {
            for (qel::CModFilterIIRModule* m : bands) {
                ModuleHarness::changed(m);
                m->blockLength = 512;
                m->process();
                qel::CBlockBufferPool::release(m->outputs[0].buffer);
                m->outputs[0].buffer = nullptr;
            }
            silence->blockLength = 512;
            silence->process();
            qel::CBlockBufferPool::release(silence->outputs[0].buffer);
            silence->outputs[0].buffer = nullptr;
        };
        if (block < kWarmUp)
            audio();
        else
            counted(total, audio);
        // Samples still remaining after a block mean the glide was running at its end. More than
        // 200 of the 400 blocks must show this, or the test would pass on filters at rest.
        glides += reinterpret_cast<const qel::CDCDAWBiquadState*>(bands[0]->states[0].state)->remaining > 0;
    }
    EXPECT_GT(glides, kBlocks / 2);
    expectClean(total);
}

TEST_F(SignalPathRealtimeTest, ChangingRoutesCountsAndPairsDoNotAllocate)
{
    ASSERT_EQ(load(qeltest::routerAndCoderXml("1,2,3,4,5,6,7,8", "0", "1,1,2,2", true)), "");
    ASSERT_EQ(build("g.main", 8), "");
    const std::vector<double> spread = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<double> merged = {1, 1, 1, 1, 2, 2, 2, 2};
    CRealtimeCounts total;
    double first = 0;
    for (int block = 0; block < kBlocks; ++block) {
        // Queued here, uncounted, and applied inside the counted call. Odd blocks merge the
        // inputs, so the last one, 399, leaves the two groups that the count check at the end
        // expects.
        setValues("router.routing", block % 2 ? merged : spread);
        auto audio = [&] {
            applyChanges();
            first = blockValue(1.0, 256);
        };
        if (block < kWarmUp)
            audio();
        else
            counted(total, audio);
        EXPECT_EQ(first, 1.0);  // mid of two channels of 1
    }
    expectClean(total);
    EXPECT_EQ(groupValues("router.channel-counts")[0], 2.0);  // the last block merged into two
}

}  // namespace
