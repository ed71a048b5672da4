// Graph rebuilds, module swaps, stage and band changes while the audio thread owns the graph:
// processes and modules are made and destroyed by the builder on another thread and handed
// over lock-free. Outside the sanitizer builds the
// real-time probe counts, on the simulated audio thread only, every allocation from the
// system and every blocking wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessMB.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Core/CMemPool.h"
#include "ModuleTestSupport.h"
#include "RealtimeProbe.h"

using namespace qel;
using namespace qeltest;

namespace {

class ProcessRealtimeStressTest : public ModuleGraphFixture {
protected:
    // After warm-up the audio thread made no allocation, blocking wait or file call, and,
    // where blocks are never handed back there, no free. Counted only where the probe works.
    static void expectNothingOnTheAudioThread(const CRealtimeCounts& counts, bool noFrees)
    {
        if (!CRealtimeProbe::available()) return;
        EXPECT_EQ(counts.allocations, 0);
        if (noFrees) {
            EXPECT_EQ(counts.frees, 0);
        }
        EXPECT_EQ(counts.blockingLocks, 0);
        EXPECT_EQ(counts.fileOps, 0);
    }

    // The graph taken down with the builder's work run at once: every process made was
    // destroyed and every block is back in the pool.
    void expectEverythingReleased(const ProcessCounters& made)
    {
        builder.setDeferred(false);
        destroyGraph();
        builder.runPending();
        EXPECT_EQ(made.made, made.destroyed);
        EXPECT_EQ(pool->outstanding, 0);
    }

    // Runs `kBlocks` blocks on a simulated audio thread while `edit` changes parameters once
    // per block from this thread and a worker runs the builder; returns the audio thread's
    // counts after warm-up and fills `outputs`.
    template <class Edit>
    CRealtimeCounts runWhileEditing(std::vector<double>& outputs, Edit edit)
    {
        constexpr int kWarmUp = 200;
        outputs.assign(size_t(kBlocks), 0.0);
        builder.setDeferred(true);
        std::atomic<bool> stop{false};
        std::atomic<int> done{0};
        CRealtimeCounts counts;
        std::thread worker([&] {
            while (!stop) {
                builder.runPending();
                std::this_thread::sleep_for(std::chrono::microseconds(150));
            }
        });
        std::thread audio([&] {
            counters().audioThread = std::this_thread::get_id();
            for (int b = 0; b < kBlocks; ++b) {
                if (b == kWarmUp) CRealtimeProbe::start();
                applyChanges();
                outputs[size_t(b)] = blockValue(1.0);
                done = b + 1;
                std::this_thread::sleep_for(std::chrono::microseconds(60));
            }
            counts = CRealtimeProbe::stop();
        });
        for (int seen = 0; seen < kBlocks;) {
            const int now = done;
            if (now == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = now;
            edit(seen);
        }
        audio.join();
        stop = true;
        worker.join();
        return counts;
    }
    // After the edits: the audio side settles once the builder has delivered.
    double settle(double expected)
    {
        double out = NAN;
        for (int i = 0; i < 50 && out != expected; ++i) {
            builder.runPending();
            applyChanges();
            out = blockValue(1.0);
        }
        return out;
    }

    // One block on a new thread marked real-time (its pool cache is made before the count);
    // what the probe saw is added to `counts`.
    double realtimeBlock(CRealtimeCounts& counts)
    {
        double out = NAN;
        std::thread audio([&] {
            CMemPool::markRealtimeThread();
            counters().audioThread = std::this_thread::get_id();
            CRealtimeProbe::start();
            applyChanges();
            out = blockValue(1.0);
            const CRealtimeCounts c = CRealtimeProbe::stop();
            counts.allocations += c.allocations;
            counts.frees += c.frees;
            counts.blockingLocks += c.blockingLocks;
            counts.fileOps += c.fileOps;
        });
        audio.join();
        return out;
    }
    // The plug-in's idle work: the builder, then the pool's reserves.
    void idle()
    {
        builder.runPending();
        for (int i = 0; i < 4; ++i) CMemPool::keepReserves();
    }

    static constexpr int kBlocks = 2500;
};

TEST_F(ProcessRealtimeStressTest, BypassTogglingEveryBlockIsHandedOverStress)
{
    ASSERT_EQ(load(R"(<defs><core:object name="graph">
  <audio:process-def name="main" is-auto-links="true" bypass-state-id="-1">
    <audio:param name="skip-b" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="1" def-values="0" is-storable="true"/>
    <audio:process-bypass-state name="sb" id="2" param="skip-b" value="1"/>
    <test:proc name="modA" gain="2" bypass-state-id="-1"/>
    <test:proc name="modB" gain="3" bypass-state-id="2">
      <audio:param name="level" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                   max-values="1" def-values="0" is-storable="true"/>
    </test:proc>
    <test:proc name="modC" gain="5" bypass-state-id="-1"/>
  </audio:process-def>
</core:object></defs>)"),
              "");
    context.builder = &builder;
    ASSERT_EQ(build("graph.main"), "");
    // Built here, before the audio thread takes the graph over.
    ASSERT_EQ(block(1.0), std::vector<double>({30.0}));
    CAudioParamEntry* skip = collector->getParam("plugin.modMain.skip-b");

    // The bypass flips as often as the builder keeps up: every other block while it does, and
    // never before it delivered the flip before (a loaded machine must not skip the rebuilds).
    int toggles = 0, lastChange = 0;
    std::vector<double> outputs;
    const CRealtimeCounts counts = runWhileEditing(outputs, [&](int block) {
        if (block - lastChange < 2 || builder.hasPending()) return;
        lastChange = block;
        skip->setDouble(0, nullptr, nullptr, ++toggles % 2 ? 1.0 : 0.0);
    });

    // Every block ran a whole chain, with or without modB: never a broken one.
    int with = 0, without = 0;
    for (double v : outputs) {
        with += v == 30.0;
        without += v == 10.0;
    }
    EXPECT_EQ(with + without, kBlocks);
    EXPECT_GE(toggles, 20);
    EXPECT_GT(with, 0);
    EXPECT_GT(without, 0);
    EXPECT_EQ(counters().madeOnAudio, 0);
    EXPECT_EQ(counters().destroyedOnAudio, 0);
    // A flip may reach the audio side before it took the one before, which then never runs.
    EXPECT_GE(counters().made, toggles / 4) << "modB comes back as a new process";
    expectNothingOnTheAudioThread(counts, false);

    skip->setDouble(0, nullptr, nullptr, 0.0);
    EXPECT_EQ(settle(30.0), 30.0);
    skip->setDouble(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(settle(10.0), 10.0);
    expectEverythingReleased(counters());
}

TEST_F(ProcessRealtimeStressTest, ModuleSwapsAndStageChangesEveryBlockStress)
{
    ASSERT_EQ(loadGraph(R"(
  <audio:process-def name="main" is-auto-links="true" bypass-state-id="-1">)" +
                        param("band-count", "2") + R"(
    <test:proc name="eq" is-stacked="true" gain="2" stack-param="^band-count" bypass-state-id="-1"/>
    <test:terminal name="term" xfade-length="0.001" bypass-state-id="-1">)" +
                        param("gain", "2") + R"(
      <audio:param-alloc name="a0" param-name="gain" index="0" is-smooth-update="true"/>
    </test:terminal>
  </audio:process-def>)"),
              "");
    context.builder = &builder;
    ASSERT_EQ(build("graph.main", 1, 44100.0), "");
    ASSERT_EQ(block(1.0), std::vector<double>({8.0}));  // 2 stages of 2, then 2
    CAudioParamEntry* stages = collector->getParam("plugin.modMain.band-count");
    CAudioParamEntry* gain = collector->getParam("plugin.modMain.term.gain");

    std::vector<double> outputs;
    const CRealtimeCounts counts = runWhileEditing(outputs, [&](int block) {
        stages->setDouble(0, nullptr, nullptr, block % 2 ? 4.0 : 2.0);
        gain->setDouble(0, nullptr, nullptr, block % 3 ? 3.0 : 2.0);
    });

    // Whole series of stages only (4 or 16) times a gain between 2 and 3, crossfades included.
    int four = 0, two = 0;
    for (double v : outputs) {
        ASSERT_GE(v, 8.0);
        ASSERT_LE(v, 48.0);
        four += v >= 32.0;
        two += v <= 12.0;
    }
    EXPECT_GT(four, 10);
    EXPECT_GT(two, 10);
    EXPECT_EQ(counters().madeOnAudio, 0);
    EXPECT_EQ(counters().destroyedOnAudio, 0);
    EXPECT_EQ(moduleCounters().madeOnAudio, 0);
    EXPECT_GT(moduleCounters().made, 1);
    expectNothingOnTheAudioThread(counts, false);

    stages->setDouble(0, nullptr, nullptr, 3.0);
    gain->setDouble(0, nullptr, nullptr, 3.0);
    EXPECT_EQ(settle(24.0), 24.0);
    expectEverythingReleased(counters());
}

// The band layout of a multiband process changes every few blocks, from its band count and
// from a crossover that limits it: band processes and their low-pass, high-pass and "pre"
// processes are made and destroyed by the builder, and the audio thread only wires them.
TEST_F(ProcessRealtimeStressTest, BandLayoutChangesEveryFewBlocksStress)
{
    ASSERT_EQ(loadGraph(R"(<test:proc name="lp" gain="2" bypass-state-id="-1"/>
  <test:proc name="hp" gain="3" bypass-state-id="-1"/>
  <test:proc name="pre" gain="5" bypass-state-id="-1"/>
  <test:proc name="mb" is-multiband="true" is-stacked="true" bypass-state-id="-1" multiband-freq-param="xover"
             multiband-count-param="bands" multiband-lp="shared::graph.lp" multiband-hp="shared::graph.hp"
             multiband-pre="shared::graph.pre">)" +
                        param("bands", "1") + R"(
    <audio:param name="xover" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="100000" def-values="200,2000,8000" is-storable="true"/>
  </test:proc>)"),
              "");
    context.builder = &builder;
    ASSERT_EQ(build("graph.mb", 1, 44100.0), "");
    ASSERT_EQ(block(1.0), std::vector<double>({1.0}));
    CAudioParamEntry* bands = collector->getParam("plugin.modMain.bands");
    CAudioParamEntry* xover = collector->getParam("plugin.modMain.xover");
    auto setCrossover = [&](double second) {
        const std::vector<double> v = {second};
        xover->setValue(changeOf(0, 1, v, layoutOf(1)), nullptr, {});
    };

    // Band i: "pre" after the low-pass after the high-passes of the bands before it (5 x 2 x
    // 3^i); the last band: the high-passes alone. A second crossover above Nyquist leaves at
    // most two bands.
    constexpr int kEvery = 6;
    const double wanted[] = {1, 3, 2, 4};
    auto setLayout = [&](int step) {
        bands->setDouble(0, nullptr, nullptr, wanted[step % 4]);
        setCrossover((step / 4) % 2 ? 30000.0 : 2000.0);
    };
    // Every layout once before the probe counts, so that the pool's lists have served the
    // largest one: what the audio thread takes afterwards is only what it gave back.
    builder.setDeferred(true);
    for (int step = 0; step < 8; ++step) {
        setLayout(step);
        for (int b = 0; b < 4; ++b) {
            applyChanges();
            blockValue(1.0);
            builder.runPending();
        }
    }
    // A change waits until the builder has delivered the one before: on a loaded machine a
    // builder that lags would otherwise see most layouts replaced before it made them.
    int steps = 0, lastChange = 0;
    std::vector<double> outputs;
    const CRealtimeCounts counts = runWhileEditing(outputs, [&](int block) {
        if (block - lastChange < kEvery || builder.hasPending()) return;
        lastChange = block;
        setLayout(++steps);
    });

    // A band comes whole or not at all: every block gives the sum of some whole bands of one
    // layout (or the input passed on while no band is there), never a chain cut short.
    std::set<double> wholeBands;
    for (int n = 1; n <= 4; ++n)
        for (int subset = 1; subset < 1 << n; ++subset) {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                if (subset >> i & 1) sum += i + 1 < n ? 10.0 * std::pow(3.0, i) : std::pow(3.0, i);
            wholeBands.insert(sum);
        }
    std::map<double, int> seen;
    for (double v : outputs) {
        if (std::isnan(v)) continue;  // nothing arrived: a band's processes were not all there
        ASSERT_EQ(wholeBands.count(v), 1u) << v;
        ++seen[v];
    }
    EXPECT_GE(steps, 16) << "two rounds of the eight layouts at the least";
    for (double layout : {1.0, 13.0, 49.0, 157.0}) EXPECT_GT(seen[layout], 0) << layout;
    EXPECT_EQ(counters().madeOnAudio, 0);
    EXPECT_EQ(counters().destroyedOnAudio, 0);
    EXPECT_GE(counters().made, steps / 2) << "every layout with more bands brought new processes";
    expectNothingOnTheAudioThread(counts, false);

    bands->setDouble(0, nullptr, nullptr, 4.0);
    setCrossover(2000.0);
    EXPECT_EQ(settle(157.0), 157.0);
    expectEverythingReleased(counters());
}

// The list of one size class of the memory pool held down to its basic reserve: what a pool
// that no earlier burst of the process made larger keeps for the audio thread. Nothing is
// held in the sanitizer builds, whose pass-through pool keeps no lists.
class ProcessRealtimePoolClassAtBase {
public:
    explicit ProcessRealtimePoolClassAtBase(uint64_t size)
    {
        if (QEL_POOL_PASSTHROUGH) return;
        const CMemPoolBucket* b = CMemPool::bucket(unsigned(((size + 15) >> 4) - 1));
        const int64_t base = CMemPool::reserveOf(b) - b->realtimeExtra.load();
        while (b->freeBlocks.load() > base) m_held.push_back(CMemPool::alloc(size));
    }
    ~ProcessRealtimePoolClassAtBase()
    {
        for (void* block : m_held) CMemPool::free(block);
    }
    ProcessRealtimePoolClassAtBase(const ProcessRealtimePoolClassAtBase&) = delete;
    ProcessRealtimePoolClassAtBase& operator=(const ProcessRealtimePoolClassAtBase&) = delete;

private:
    std::vector<void*> m_held;
};

constexpr const char* kProcessRealtimeBandGains = "2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2";

// Band listening in four channel groups at once: 4 x 32 new stages are wired in one block and
// start their first crossfades in one block, on a thread marked real-time. What that takes
// beyond the pool's basic reserves (a link into each stage, the timers of its crossfades)
// comes with the stages from the builder: the audio thread never reaches the system
// allocator, however little earlier use left in the pool.
TEST_F(ProcessRealtimeStressTest, StagesOfEveryGroupComeWithWhatTheirWiringTakesStress)
{
    ASSERT_EQ(loadGraph(R"(
  <test:terminal name="eq" is-stacked="true" stack-param="band-count" xfade-length="0.001" bypass-state-id="-1">)" +
                        param("band-count", "0", "is-single-group=\"true\"") +
                        param("gain", kProcessRealtimeBandGains) + R"(
    <audio:param-alloc name="a0" param-name="gain" index="0" is-smooth-update="true" use-all-groups="true"
                       use-all-elements="true"/>
  </test:terminal>)"),
              "");
    context.builder = &builder;
    ASSERT_EQ(build("graph.eq", 1, 48000.0), "");
    setInputChannels({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 48000.0);
    EXPECT_EQ(block(1.0), std::vector<double>({1.0, 1.0, 1.0, 1.0}));  // no band: passed on
    auto* stack = dynamic_cast<CAudioProcessStack*>(root);
    ASSERT_NE(stack, nullptr);
    CAudioParamEntry* bands = collector->getParam("plugin.modMain.band-count");
    CAudioParamEntry* gain = collector->getParam("plugin.modMain.gain");
    builder.setDeferred(true);

    CRealtimeCounts counts;
    auto audioBlock = [&] { return realtimeBlock(counts); };
    auto crossfading = [&] {
        int n = 0;
        for (CAudioProcessBase** p = stack->children.data(); *p; ++p) n += (*p)->hasPendingTimers();
        return n;
    };
    // 32 bands asked for, made by the builder, wired in at once; then a change every stage
    // fades into (the first band's gain); then no band again.
    double firstGain = 2.0;
    auto cycle = [&](double level, bool poolAtBase) {
        bands->setDouble(0, nullptr, nullptr, 32.0);
        audioBlock();
        EXPECT_EQ(stack->children.count(), 1) << "no stage before all of them are there";
        idle();
        {
            std::optional<ProcessRealtimePoolClassAtBase> links;
            std::optional<ProcessRealtimePoolClassAtBase> timers;
            if (poolAtBase) {
                links.emplace(sizeof(CAudioProcessLink));
                timers.emplace(sizeof(CAudioProcessBase::CTimer) * CAudioProcessBase::kTimerChunk);
            }
            EXPECT_EQ(audioBlock(), firstGain * std::pow(2.0, 31)) << "every group's 32 stages in one block";
            EXPECT_EQ(stack->children.count(), 4 * 32 + 1);
            gain->setDouble(0, nullptr, nullptr, level);
            audioBlock();
            EXPECT_EQ(crossfading(), 4 * 32) << "each stage's first crossfade in one block";
        }
        for (int b = 0; b < 8; ++b) audioBlock();
        EXPECT_EQ(audioBlock(), level * std::pow(2.0, 31)) << "the first band's new gain";
        firstGain = level;
        bands->setDouble(0, nullptr, nullptr, 0.0);
        EXPECT_EQ(audioBlock(), 1.0);
        idle();
    };

    // Once to let every class the cycle uses be kept for real-time threads (a process's
    // first use of a class is left to warm-up), then counted.
    cycle(3.0, false);
    counts = CRealtimeCounts{};
    cycle(2.0, true);
    EXPECT_EQ(moduleCounters().madeOnAudio, 0);
    EXPECT_EQ(moduleCounters().destroyedOnAudio, 0);
    expectNothingOnTheAudioThread(counts, true);

    expectEverythingReleased(moduleCounters());
}

// Sixteen bands at once, made by the builder and wired in one block on a thread marked
// real-time: the links into every band's filters and band process come with those processes,
// so the wiring never reaches the system allocator, however little earlier use left in the
// pool (the consumer's one link to each band comes from the reserve).
TEST_F(ProcessRealtimeStressTest, BandsComeWithTheLinksTheirWiringTakesStress)
{
    constexpr int kBands = 16;
    std::string crossovers;
    for (int i = 1; i < kBands; ++i) crossovers += (i > 1 ? "," : "") + std::to_string(i * 1000);
    ASSERT_EQ(loadGraph(R"(<test:proc name="lp" gain="2" bypass-state-id="-1"/>
  <test:proc name="hp" gain="3" bypass-state-id="-1"/>
  <test:proc name="pre" gain="5" bypass-state-id="-1"/>
  <test:proc name="mb" is-multiband="true" bypass-state-id="-1" multiband-freq-param="xover"
             multiband-count-param="bands" multiband-lp="shared::graph.lp" multiband-hp="shared::graph.hp"
             multiband-pre="shared::graph.pre">)" +
                        param("bands", "1") + R"(
    <audio:param name="xover" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="100000" def-values=")" + crossovers + R"(" is-storable="true"/>
  </test:proc>)"),
              "");
    context.builder = &builder;
    ASSERT_EQ(build("graph.mb", 1, 48000.0), "");
    ASSERT_EQ(block(1.0), std::vector<double>({1.0}));
    auto* mb = dynamic_cast<CAudioProcessMB*>(root);
    ASSERT_NE(mb, nullptr);
    CAudioParamEntry* bands = collector->getParam("plugin.modMain.bands");
    builder.setDeferred(true);

    // Band i < 15: 5 x 2 x 3^i; band 15: 3^15.
    double all = std::pow(3.0, kBands - 1);
    for (int i = 0; i + 1 < kBands; ++i) all += 10.0 * std::pow(3.0, i);
    CRealtimeCounts counts;
    auto cycle = [&](bool poolAtBase) {
        bands->setDouble(0, nullptr, nullptr, kBands);
        EXPECT_EQ(realtimeBlock(counts), 1.0) << "the input passed on while the bands are made";
        idle();
        {
            std::optional<ProcessRealtimePoolClassAtBase> links;
            if (poolAtBase) links.emplace(sizeof(CAudioProcessLink));
            EXPECT_EQ(realtimeBlock(counts), all) << "every band wired in one block";
            EXPECT_EQ(mb->bands.count(), kBands);
        }
        bands->setDouble(0, nullptr, nullptr, 1.0);
        realtimeBlock(counts);
        idle();
        EXPECT_EQ(realtimeBlock(counts), 1.0);
        idle();
    };

    // Once to let every class the cycle uses be kept for real-time threads, then counted.
    cycle(false);
    counts = CRealtimeCounts{};
    cycle(true);
    EXPECT_EQ(counters().madeOnAudio, 0);
    EXPECT_EQ(counters().destroyedOnAudio, 0);
    expectNothingOnTheAudioThread(counts, true);

    expectEverythingReleased(counters());
}

}  // namespace
