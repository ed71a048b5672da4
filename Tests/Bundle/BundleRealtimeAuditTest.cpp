// What the processing thread must never do, counted from the first process() of a fresh
// instance of the shipped bundle: loaded and driven by a host of the SDK's hosting classes,
// set up and activated on the main thread for the largest block it will send, then processed
// on a thread of its own that has never called into the plug-in. From that first call on,
// the thread neither takes memory from the system allocator nor gives any back (malloc,
// calloc, realloc, free, posix_memalign, aligned_alloc, operator new), waits on no lock and
// touches no file, at either sample size and every announced block size, with audio only and
// with the meter type, bypass and program changed every block as a host sends them: through
// the parameter queues, the program also through the controller on the main thread; and so on
// a 7.1 bus, whose speakers the routing names.
//
// The analysers run only while an editor listens: so again with the shipped editor open in a
// host's window on a private X server, its run loop served by the host's main thread while
// the blocks come, the analysers publishing to it (the window shows them moving). Every meter
// type in turn, every program in turn, then all of them changed in every block; blocks of one
// sample to 8192, stereo and 7.1, at 44.1 to 96 kHz; the editor open before the first block,
// or opened while the host plays and then closed and opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../../Tools/TestHost/HostFrame.h"
#include "../../Tools/TestHost/HostObjects.h"
#include "BundleHost.h"
#include "RealtimeProbe.h"
#include "XHostWindow.h"
#include "XvfbServer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qeltest::CRealtimeCounts;
using qeltest::CRealtimeProbe;

constexpr ParamID kMeterType = 0;
constexpr ParamID kBypass = 1;

// A host's buffers for one block of a bus layout at one sample size, and the queues it hands
// over with it; the outputs are written by each block and never read. The data points into the
// object. Filled by whichever thread processes.
class CHostBlock {
public:
    CHostBlock(int channels, int32 block, bool is64)
        : m_channels(channels), m_block(block), m_is64(is64), m_phases(size_t(channels), 0.0)
    {
        const size_t bytes = size_t(block) * (is64 ? sizeof(double) : sizeof(float));
        m_in.assign(size_t(channels), std::vector<uint8_t>(bytes));
        m_out = m_in;
        for (int ch = 0; ch < channels; ++ch) {
            m_ins.push_back(m_in[size_t(ch)].data());
            m_outs.push_back(m_out[size_t(ch)].data());
        }
        m_inBus.numChannels = m_outBus.numChannels = channels;
        m_inBus.channelBuffers32 = reinterpret_cast<float**>(m_ins.data());
        m_outBus.channelBuffers32 = reinterpret_cast<float**>(m_outs.data());
        data.processMode = kRealtime;
        data.symbolicSampleSize = is64 ? kSample64 : kSample32;
        data.numSamples = block;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &m_inBus;
        data.outputs = &m_outBus;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
    }
    CHostBlock(const CHostBlock&) = delete;
    CHostBlock& operator=(const CHostBlock&) = delete;

    // The same block every time: a sine of its own in each channel at -20 dBFS, from phase 0.
    void fillOnce()
    {
        for (int ch = 0; ch < m_channels; ++ch)
            for (int32 s = 0; s < m_block; ++s) set(ch, s, 0.1 * std::sin(0.03 * (ch + 1) * s));
    }
    // The next block of a steady signal at -20 dBFS: a sine of its own in each channel, its
    // phase carried from block to block (so that blocks of one sample carry it too).
    void fillNext()
    {
        for (int ch = 0; ch < m_channels; ++ch) {
            const double step = 0.03 * (ch + 1);
            double& phase = m_phases[size_t(ch)];
            for (int32 s = 0; s < m_block; ++s) {
                set(ch, s, 0.1 * std::sin(phase));
                phase = std::fmod(phase + step, 2.0 * M_PI);
            }
        }
    }

    ProcessData data{};
    host::ParameterChanges changes;
    host::EventList events;

private:
    void set(int ch, int32 s, double v)
    {
        if (m_is64)
            reinterpret_cast<double*>(m_in[size_t(ch)].data())[s] = v;
        else
            reinterpret_cast<float*>(m_in[size_t(ch)].data())[s] = float(v);
    }

    int m_channels;
    int32 m_block;
    bool m_is64;
    std::vector<double> m_phases;
    std::vector<std::vector<uint8_t>> m_in, m_out;
    std::vector<void*> m_ins, m_outs;
    AudioBusBuffers m_inBus{}, m_outBus{};
};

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
    ASSERT_NO_FATAL_FAILURE(m_instance.start(bus, 0, c.is64, c.block));
    CHostBlock host(SpeakerArr::getChannelCount(bus), c.block, c.is64);
    host.fillOnce();
    ProcessData& data = host.data;
    host::ParameterChanges& changes = host.changes;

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

// ---- With the shipped editor open and listening ----------------------------------------------

struct CEditorCase {
    int32 block;  // every block is the announced maximum
    bool is64;
    bool surround;  // a 7.1 bus instead of stereo
    double rate;
    // The editor opened only once the blocks run, then removed and attached again, as a user
    // opens, closes and reopens a plug-in's window while the host plays, by a host that serves
    // the run loop from its idle callback; else it is open before the first block, on a host
    // that serves the loop as a main loop does.
    bool late = false;
};

std::string describe(const CEditorCase& c)
{
    return "Block" + std::to_string(c.block) + (c.is64 ? "_64" : "_32") + (c.surround ? "_71" : "_Stereo") + "_" +
           std::to_string(int(c.rate)) + (c.late ? "_OpenedLate" : "");
}

std::string editorCaseName(const ::testing::TestParamInfo<CEditorCase>& info) { return describe(info.param); }

void PrintTo(const CEditorCase& c, std::ostream* out) { *out << describe(c); }

std::vector<CEditorCase> editorCases()
{
    std::vector<CEditorCase> cases = {
        {512, false, false, 48000.0},
        {1, true, false, 44100.0},
        {1, false, true, 48000.0},
        {8192, false, true, 96000.0},
        {8192, true, false, 48000.0},
        {64, true, true, 44100.0},
        {128, false, false, 48000.0, true},
    };
    // Instrumented, the editor paints several times slower: one case runs every path there
    // (the sanitizer owns the allocator, so nothing is counted).
    if (!CRealtimeProbe::available()) cases.resize(1);
    return cases;
}

// The host's audio thread while its editor is open: blocks one after the other, each with the
// automation the host sends in it, at four times real time (long blocks at least every 10 ms;
// short ones in bursts between waits, as a thread cannot wait a few microseconds). The meter
// type goes to the plug-in in every block and the bypass (off) with it, the program when it
// changes; or, with `everyBlock`, the three change in every block. Counted from its first
// process() call.
class CHostAudioThread {
public:
    CHostAudioThread(IAudioProcessor* processor, CHostBlock* block, ParamID program, int32 meterSteps,
                     int32 programSteps, double blockSeconds)
        : m_processor(processor), m_block(block), m_program(program), m_meterSteps(meterSteps),
          m_programSteps(programSteps), m_period(std::min(blockSeconds / 4.0, 0.01))
    {
    }
    ~CHostAudioThread() { stop(); }

    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    // Blocks processed so far.
    long blocks() const { return m_blocks.load(std::memory_order_acquire); }
    // Main thread: waits (serving nothing) until `n` more blocks are done.
    void waitBlocks(long n) const
    {
        const long until = blocks() + n;
        while (blocks() < until) std::this_thread::yield();
    }

    // What the host's automation holds (main thread).
    std::atomic<int> meterType{0};
    std::atomic<int> program{0};
    std::atomic<bool> everyBlock{false};

    // After stop.
    CRealtimeCounts counts() const { return m_counts; }
    bool failed() const { return m_failed.load(); }
    double lastMeterValue() const { return m_lastMeter; }
    double lastBypassValue() const { return m_lastBypass; }

private:
    void run()
    {
        CRealtimeProbe::start();
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_period));
        const auto burst = std::chrono::microseconds(200);
        auto due = Clock::now();
        int sentProgram = 0;  // the instance starts at the first program
        for (long b = 0; !m_stop.load(std::memory_order_relaxed); ++b) {
            m_block->fillNext();
            host::ParameterChanges& changes = m_block->changes;
            changes.clear();
            const int32 at = m_block->data.numSamples / 2;
            int32 index = 0;
            const bool every = everyBlock.load(std::memory_order_relaxed);
            const int meter = every ? int(b % (m_meterSteps + 1)) : meterType.load(std::memory_order_relaxed);
            m_lastMeter = double(meter) / m_meterSteps;
            m_lastBypass = every ? double(b % 2) : 0.0;
            changes.addParameterData(kMeterType, index)->addPoint(at, m_lastMeter, index);
            changes.addParameterData(kBypass, index)->addPoint(at, m_lastBypass, index);
            const int wanted = every ? int((b + 1) % (m_programSteps + 1)) : program.load(std::memory_order_relaxed);
            if (wanted != sentProgram) {
                changes.addParameterData(m_program, index)->addPoint(at, double(wanted) / m_programSteps, index);
                sentProgram = wanted;
            }
            if (m_processor->process(m_block->data) != kResultOk) m_failed.store(true);
            m_blocks.fetch_add(1, std::memory_order_release);
            due += period;
            const auto now = Clock::now();
            if (due > now + burst)
                std::this_thread::sleep_until(due);
            else if (due < now - 50 * burst)
                due = now;  // far behind (a loaded machine): no rush to catch up
        }
        m_counts = CRealtimeProbe::stop();
    }

    IAudioProcessor* m_processor;
    CHostBlock* m_block;
    ParamID m_program;
    int32 m_meterSteps, m_programSteps;
    double m_period;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_blocks{0};
    std::atomic<bool> m_failed{false};
    CRealtimeCounts m_counts;
    double m_lastMeter = 0.0, m_lastBypass = 0.0;
};

// How many pixels of two grabs of one window differ.
long differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size()) return long(std::max(a.size(), b.size()));
    long n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

class BundleEditorRealtimeAudit : public ::testing::TestWithParam<CEditorCase> {
protected:
    void SetUp() override
    {
        // The editor opens its window in a host's window on a private X server, named before
        // the bundle is loaded.
        std::string why;
        qeltest::CXvfb* server = qeltest::sharedXvfb(why);
        if (!server) GTEST_SKIP() << why;
        m_displayName = server->display;
        m_display = std::make_unique<qeltest::CDisplayEnv>(m_displayName);
        ASSERT_EQ(m_bundle.load(), "");
        ASSERT_EQ(m_instance.make(m_bundle.factory()), "");
    }
    void TearDown() override
    {
        closeEditor();
        m_instance.release();
        m_bundle.unload();
    }

    // As a host opens a plug-in's window: the view made, a window of the host's at its size,
    // the host's frame with its run loop, the view attached.
    void openEditor()
    {
        if (!m_view) {
            m_view = m_instance.controller->createView(ViewType::kEditor);
            ASSERT_NE(m_view, nullptr);
            ViewRect size;
            ASSERT_EQ(m_view->getSize(&size), kResultOk);
            ASSERT_TRUE(m_window.open(m_displayName, size.getWidth(), size.getHeight()));
            m_frame.onResize = [this](int32 w, int32 h) { m_window.resize(w, h); };
            ASSERT_EQ(m_view->setFrame(&m_frame), kResultOk);
        }
        ASSERT_EQ(m_view->attached(m_window.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
        m_attached = true;
        ASSERT_FALSE(m_frame.fds.empty() && m_frame.timers.empty()) << "the editor runs on the host's run loop";
    }
    void removeEditor()
    {
        if (m_attached) m_view->removed();
        m_attached = false;
    }
    void closeEditor()
    {
        if (!m_view) return;
        removeEditor();
        m_view->setFrame(nullptr);
        m_view->release();
        m_view = nullptr;
        m_window.close();
    }
    // The host's loop until the window shows the same twice, some frames apart (at most a few
    // seconds); what it shows then.
    std::vector<uint32_t> settled()
    {
        int w = 0, h = 0;
        std::vector<uint32_t> last = m_window.grab(&w, &h);
        for (int i = 0; i < 40; ++i) {
            m_frame.runFor(0.1);
            std::vector<uint32_t> now = m_window.grab(&w, &h);
            if (now == last && !now.empty()) break;
            last = std::move(now);
        }
        return last;
    }

    bundlehost::CBundle m_bundle;
    bundlehost::CInstance m_instance;
    std::string m_displayName;
    std::unique_ptr<qeltest::CDisplayEnv> m_display;
    qeltest::CXHostWindow m_window;
    host::HostFrame m_frame;
    IPlugView* m_view = nullptr;
    bool m_attached = false;
};

TEST_P(BundleEditorRealtimeAudit, NoHeapCallOnTheProcessingThreadWhileTheEditorListens)
{
    const CEditorCase& c = GetParam();
    ParameterInfo meterType{};
    ASSERT_TRUE(m_instance.parameterInfo(int32(kMeterType), meterType));
    ASSERT_GT(meterType.stepCount, 0) << "the meter type is a list";
    int32 programSteps = 0;
    const ParamID program = m_instance.programParameter(&programSteps);
    ASSERT_NE(program, ParamID(-1));
    ASSERT_GT(programSteps, 0);

    const SpeakerArrangement bus = c.surround ? SpeakerArr::k71Music : SpeakerArr::kStereo;
    ASSERT_NO_FATAL_FAILURE(m_instance.start(bus, 0, c.is64, c.block, c.rate));
    CHostBlock block(SpeakerArr::getChannelCount(bus), c.block, c.is64);
    CHostAudioThread audio(m_instance.processor, &block, program, meterType.stepCount, programSteps,
                           double(c.block) / c.rate);

    // Each setting held for a few of the editor's frames, so that the analysers publish under it
    // and the editor follows it.
    const double hold = 0.06;
    std::vector<uint32_t> still, playing;
    if (!c.late) {
        ASSERT_NO_FATAL_FAILURE(openEditor());
        still = settled();
        ASSERT_FALSE(still.empty()) << "the host's window could not be read";
    }
    audio.start();
    if (c.late) {
        m_frame.idlePeriod = 1.0 / 30.0;
        m_frame.runFor(0.1);
        ASSERT_NO_FATAL_FAILURE(openEditor());
    }
    // The defaults, as the instance came: what changes in the window is what the analysers sent.
    m_frame.runFor(0.3);
    if (!c.late) {
        int w = 0, h = 0;
        playing = m_window.grab(&w, &h);
    }
    // Every meter type in turn, then every program (the host's program selector tells the
    // controller too), then all three changed in every block.
    for (int t = 0; t <= meterType.stepCount; ++t) {
        audio.meterType.store(t);
        m_frame.runFor(hold);
    }
    audio.meterType.store(0);
    for (int p = 0; p <= programSteps; ++p) {
        audio.program.store(p);
        m_instance.controller->setParamNormalized(program, double(p) / programSteps);
        m_frame.runFor(hold);
    }
    audio.everyBlock.store(true);
    m_frame.runFor(4 * hold);
    if (c.late) {
        // Closed and opened again while the host plays.
        removeEditor();
        m_frame.runFor(0.1);
        ASSERT_NO_FATAL_FAILURE(openEditor());
        m_frame.runFor(4 * hold);
    }
    audio.waitBlocks(2);
    audio.stop();
    const long blocks = audio.blocks();
    m_frame.runFor(0.05);

    EXPECT_FALSE(audio.failed()) << "process() refused a block";
    EXPECT_GT(blocks, 2 * (meterType.stepCount + programSteps)) << "blocks processed while the editor was open";
    // The processing thread applied the host's last values: the paths they open ran.
    EXPECT_EQ(m_instance.controller->getParamNormalized(kMeterType), audio.lastMeterValue());
    EXPECT_EQ(m_instance.controller->getParamNormalized(kBypass), audio.lastBypassValue());
    if (!c.late) {
        // The analysers ran and the editor drew what they sent: the meters and the spectrum moved.
        EXPECT_GT(differingPixels(still, playing), 1000)
            << "pixels of the editor's window that changed once the blocks came";
    }

    const CRealtimeCounts counts = audio.counts();
    if (!CRealtimeProbe::available()) GTEST_SKIP() << "no interposer in this build; the blocks ran";
    std::printf("[ editor open ] %ld blocks counted: %ld allocations, %ld frees, %ld blocking locks, %ld file "
                "operations\n",
                blocks, counts.allocations, counts.frees, counts.blockingLocks, counts.fileOps);
    EXPECT_EQ(counts.allocations, 0) << "system allocations on the processing thread";
    EXPECT_EQ(counts.frees, 0) << "blocks given back to the system allocator on the processing thread";
    EXPECT_EQ(counts.blockingLocks, 0) << "blocking lock waits on the processing thread";
    EXPECT_EQ(counts.fileOps, 0) << "file operations on the processing thread";
}

INSTANTIATE_TEST_SUITE_P(EditorOpen, BundleEditorRealtimeAudit, ::testing::ValuesIn(editorCases()),
                         editorCaseName);

}  // namespace
