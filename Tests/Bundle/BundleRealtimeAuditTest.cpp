// What the processing thread must never do, counted from the first process() of a fresh
// instance of the shipped bundle: loaded and driven by a host of the SDK's hosting classes,
// set up and activated on the main thread for the largest block it will send, then processed
// on a thread of its own that has never called into the plug-in. From that first call on,
// the thread neither takes memory from the system allocator nor gives any back (malloc,
// calloc, realloc, free, posix_memalign, aligned_alloc, operator new), waits on no lock and
// touches no file, at either sample size and every announced block size, with audio only and
// with the meter type, bypass and program changed every block as a host sends them: through
// the parameter queues, the program also through the controller on the main thread; and so on
// a 7.1 bus, whose speakers the routing names. (The analysers run only while an editor
// listens: their own audit is AnalysisModulesRealtimeStressTest.)
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../../Tools/TestHost/HostObjects.h"
#include "BundleHost.h"
#include "RealtimeProbe.h"
#include "pluginterfaces/gui/iplugview.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qeltest::CRealtimeCounts;
using qeltest::CRealtimeProbe;

constexpr ParamID kMeterType = 0;
constexpr ParamID kBypass = 1;

struct CAuditCase {
    int32 block;  // every block is the announced maximum
    bool is64;
    bool changes;
    // A 7.1 bus instead of stereo: the statistics weigh its channels by their speakers.
    bool surround = false;
};

std::string describe(const CAuditCase& c)
{
    return "Block" + std::to_string(c.block) + (c.is64 ? "_64" : "_32") + (c.changes ? "_Changes" : "_AudioOnly") +
           (c.surround ? "_71" : "");
}

std::string caseName(const ::testing::TestParamInfo<CAuditCase>& info) { return describe(info.param); }

void PrintTo(const CAuditCase& c, std::ostream* out) { *out << describe(c); }

std::vector<CAuditCase> auditCases()
{
    std::vector<CAuditCase> cases;
    for (const int32 block : {1, 64, 128, 512, 4096, 8192})
        for (const bool is64 : {false, true})
            for (const bool changes : {false, true}) cases.push_back({block, is64, changes});
    for (const int32 block : {64, 512, 4096}) cases.push_back({block, false, true, true});
    return cases;
}

// The host's processing thread: it waits for its turn by spinning (a wait on a condition would
// be counted), processes one block and hands the turn back.
class CProcessingThread {
public:
    explicit CProcessingThread(IAudioProcessor* processor) : m_processor(processor) {}

    void start(ProcessData* data, int blocks)
    {
        m_thread = std::thread([this, data, blocks] {
            CRealtimeProbe::start();
            for (int b = 0; b < blocks; ++b) {
                while (m_turn.load(std::memory_order_acquire) != 2 * b + 1) std::this_thread::yield();
                if (m_processor->process(*data) != kResultOk) m_failed.store(true);
                m_turn.store(2 * b + 2, std::memory_order_release);
            }
            m_counts = CRealtimeProbe::stop();
        });
    }
    // Main thread: block b processed on the thread, after the host prepared it.
    void runBlock(int b)
    {
        m_turn.store(2 * b + 1, std::memory_order_release);
        while (m_turn.load(std::memory_order_acquire) != 2 * b + 2) std::this_thread::yield();
    }
    void join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    CRealtimeCounts counts() const { return m_counts; }
    bool failed() const { return m_failed.load(); }

private:
    IAudioProcessor* m_processor;
    std::thread m_thread;
    std::atomic<int> m_turn{0};
    std::atomic<bool> m_failed{false};
    CRealtimeCounts m_counts;
};

class BundleRealtimeAudit : public ::testing::TestWithParam<CAuditCase> {
protected:
    void SetUp() override
    {
        const std::string loaded = m_bundle.load();
        ASSERT_EQ(loaded, "");
        ASSERT_EQ(m_instance.make(m_bundle.factory()), "");
    }
    void TearDown() override
    {
        m_instance.release();
        m_bundle.unload();
    }

    bundlehost::CBundle m_bundle;
    bundlehost::CInstance m_instance;
};

TEST_P(BundleRealtimeAudit, NoHeapCallOnTheProcessingThreadFromTheFirstBlock)
{
    const CAuditCase& c = GetParam();
    ParameterInfo meterType{};
    ASSERT_TRUE(m_instance.parameterInfo(int32(kMeterType), meterType));
    ASSERT_GT(meterType.stepCount, 0) << "the meter type is a list";
    int32 programSteps = 0;
    const ParamID program = m_instance.programParameter(&programSteps);
    ASSERT_NE(program, ParamID(-1));
    ASSERT_GT(programSteps, 0);

    const SpeakerArrangement bus = c.surround ? SpeakerArr::k71Music : SpeakerArr::kStereo;
    const int channels = SpeakerArr::getChannelCount(bus);
    ASSERT_NO_FATAL_FAILURE(m_instance.start(bus, 0, c.is64, c.block));

    // A block at the size the host announced, at -20 dBFS; the outputs written by the host's
    // next block only (no reads here).
    const size_t bytes = size_t(c.block) * (c.is64 ? sizeof(double) : sizeof(float));
    std::vector<std::vector<uint8_t>> in(static_cast<size_t>(channels), std::vector<uint8_t>(bytes));
    std::vector<std::vector<uint8_t>> out = in;
    std::vector<void*> ins, outs;
    for (int ch = 0; ch < channels; ++ch) {
        for (int32 s = 0; s < c.block; ++s) {
            const double v = 0.1 * std::sin(0.03 * (ch + 1) * s);
            if (c.is64)
                reinterpret_cast<double*>(in[size_t(ch)].data())[s] = v;
            else
                reinterpret_cast<float*>(in[size_t(ch)].data())[s] = float(v);
        }
        ins.push_back(in[size_t(ch)].data());
        outs.push_back(out[size_t(ch)].data());
    }
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = channels;
    inBus.channelBuffers32 = reinterpret_cast<float**>(ins.data());
    outBus.channelBuffers32 = reinterpret_cast<float**>(outs.data());
    host::ParameterChanges changes;
    host::EventList events;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = c.is64 ? kSample64 : kSample32;
    data.numSamples = c.block;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;

    // Enough blocks for a bypass crossfade (15 ms) to run out at the smallest sizes.
    const int blocks = 24 + 2048 / c.block;
    CProcessingThread thread(m_instance.processor);
    thread.start(&data, blocks);
    for (int b = 0; b < blocks; ++b) {
        changes.clear();
        if (c.changes) {
            // Half-way through the block, so that the block is cut there.
            const int32 at = c.block / 2;
            int32 index = 0;
            changes.addParameterData(kMeterType, index)->addPoint(at, double(b % (meterType.stepCount + 1)) / meterType.stepCount, index);
            changes.addParameterData(kBypass, index)->addPoint(at, double(b % 2), index);
            const double programValue = double((b + 1) % (programSteps + 1)) / programSteps;
            changes.addParameterData(program, index)->addPoint(at, programValue, index);
            m_instance.controller->setParamNormalized(program, programValue);
        }
        thread.runBlock(b);
    }
    thread.join();
    EXPECT_FALSE(thread.failed()) << "process() refused a block";
    if (c.changes) {
        // The processing thread applied the host's last values: the paths they open ran.
        const int last = blocks - 1;
        EXPECT_EQ(m_instance.controller->getParamNormalized(kMeterType),
                  double(last % (meterType.stepCount + 1)) / meterType.stepCount);
        EXPECT_EQ(m_instance.controller->getParamNormalized(kBypass), double(last % 2));
    }

    const CRealtimeCounts counts = thread.counts();
    if (!CRealtimeProbe::available()) GTEST_SKIP() << "no interposer in this build; the blocks ran";
    EXPECT_EQ(counts.allocations, 0) << "system allocations on the processing thread";
    EXPECT_EQ(counts.frees, 0) << "blocks given back to the system allocator on the processing thread";
    EXPECT_EQ(counts.blockingLocks, 0) << "blocking lock waits on the processing thread";
    EXPECT_EQ(counts.fileOps, 0) << "file operations on the processing thread";
}

INSTANTIATE_TEST_SUITE_P(EveryBlockSize, BundleRealtimeAudit, ::testing::ValuesIn(auditCases()), caseName);

// The audits' zeros mean something only if the probe sees what the bundle itself calls: a
// library the host loads binds the C library's entry points on its own, past the program's
// replacements unless the program exports them. On a counted thread, a host's main-thread work
// that allocates, locks and reads the user's settings: an instance made, its editor view made,
// both released.
TEST(BundleRealtimeProbe, SeesTheBundlesOwnCalls)
{
    bundlehost::CBundle bundle;
    ASSERT_EQ(bundle.load(), "");
    CRealtimeCounts counts;
    std::string made;
    std::thread thread([&] {
        CRealtimeProbe::start();
        bundlehost::CInstance instance;
        made = instance.make(bundle.factory());
        if (made.empty()) {
            if (IPlugView* view = instance.controller->createView(ViewType::kEditor))
                view->release();
            else
                made = "createView";
        }
        instance.release();
        counts = CRealtimeProbe::stop();
    });
    thread.join();
    ASSERT_EQ(made, "");
    if (!CRealtimeProbe::available()) GTEST_SKIP() << "no interposer in this build";
    EXPECT_GT(counts.allocations, 0) << "the bundle's allocations are not counted";
    EXPECT_GT(counts.frees, 0) << "the bundle's frees are not counted";
    EXPECT_GT(counts.blockingLocks, 0) << "the bundle's mutex locks are not counted";
    EXPECT_GT(counts.fileOps, 0) << "the bundle's file operations are not counted";
}

}  // namespace
