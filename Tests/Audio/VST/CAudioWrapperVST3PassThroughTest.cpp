// The audio a host hears back from an instance made through the bundle's factory: every
// channel's output is its input, bit for bit, from the first sample after activation, without
// any main-thread work in between, whatever the program, the host's parameters or bypass say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../../../Tools/TestHost/HostCalls.h"
#include "../../../Tools/TestHost/HostObjects.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "RealtimeProbe.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The ids go straight into the host's parameter queues, so they must match the ids the instance
// gives its meter type and bypass.
constexpr ParamID kMeterin = 0;
constexpr ParamID kBypass = 1;
// The largest block announced in setupProcessing and the size the fixture's buffers are made for,
// so no call of block() may ask for more frames.
constexpr int32 kMaxFrames = 1024;

// One run of the fixture: the channel count of both buses, the sample format, and whether the host
// passes the same buffers as input and output. The fixture's arrays hold eight channels, so
// `channels` must stay within 1 to 8.
struct CPassCase {
    int32 channels;
    bool is64;
    bool inPlace;
};

// gtest wants unique names made of letters, digits and underscores: {8, true, false} becomes
// "8ch_64_Separate".
std::string caseName(const ::testing::TestParamInfo<CPassCase>& info)
{
    return std::to_string(info.param.channels) + "ch_" + (info.param.is64 ? "64" : "32") + "_" +
           (info.param.inPlace ? "InPlace" : "Separate");
}

SpeakerArrangement arrangementOf(int32 channels)
{
    switch (channels) {
        case 1: return SpeakerArr::kMono;
        case 2: return SpeakerArr::kStereo;
        default: return qel::CAudioWrapperVST3::arrangementFor(channels);
    }
}

// Runs an instance through a host's life: SetUp creates it and settles its buses, start()
// activates it, block() processes and compares, TearDown takes everything down again. Signal
// position and silence mask live in the fixture, so they carry over from block to block and across
// stop() and start().
class VST3PassThrough : public ::testing::TestWithParam<CPassCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host::createComponent(&m_hostApp, &m_component), nullptr);
        // A second pointer to the same object, with no reference of its own: m_component holds the
        // one that TearDown releases, and m_instance is dead after that.
        m_instance = static_cast<qel::CAudioWrapperVST3*>(static_cast<IComponent*>(m_component));
        m_instance->setComponentHandler(&m_handler);
        const CPassCase& c = GetParam();
        SpeakerArrangement in = arrangementOf(c.channels), out = in;
        // Buses are arranged while the instance is still inactive. Input and output get the same
        // arrangement, so each output channel has an input to be compared with.
        ASSERT_EQ(m_instance->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        for (int32 ch = 0; ch < c.channels; ++ch) {
            // Sizes are in bytes: 1024 frames of 8 bytes hold a full block of doubles, and a block
            // of floats uses the first half.
            m_in[ch].assign(kMaxFrames * 8, 0);
            m_out[ch].assign(kMaxFrames * 8, 0);
            m_expected[ch].assign(kMaxFrames * 8, 0);
        }
    }
    void TearDown() override
    {
        // gtest calls TearDown even after a fatal failure in SetUp, so the component may never
        // have been created.
        if (!m_component) return;
        m_instance->setProcessing(false);
        m_component->setActive(false);
        // The handler is a member of the fixture; it is detached before the component is
        // terminated and released, so the instance holds no pointer to it beyond the fixture's
        // life.
        m_instance->setComponentHandler(nullptr);
        m_component->terminate();
        m_component->release();
    }

    // As a host starts an instance: set-up, activation, processing on; no idle call follows.
    void start()
    {
        ProcessSetup setup{kRealtime, GetParam().is64 ? kSample64 : kSample32, kMaxFrames, 48000.0};
        ASSERT_EQ(m_instance->setupProcessing(setup), kResultOk);
        ASSERT_EQ(m_component->setActive(true), kResultOk);
        ASSERT_EQ(m_instance->setProcessing(true), kResultOk);
    }
    // Undoes start() in reverse order but keeps the component and its buses, so start() can follow
    // again on the same instance.
    void stop()
    {
        m_instance->setProcessing(false);
        m_component->setActive(false);
    }

    // Every channel its own level and pitch, with the values an added noise or a conversion
    // would show: exact zeros, a denormal, the extremes of the format, Inf and NaN. A channel
    // the host flags silent (`m_silence`) holds zeros.
    template <typename T>
    void fill(int32 frames)
    {
        const int32 n = GetParam().channels;
        for (int32 ch = 0; ch < n; ++ch) {
            T* in = reinterpret_cast<T*>(m_in[ch].data());
            // A silent channel leaves the loop before m_position is touched, so it needs none of
            // the rewinding done at the end of a sounding one.
            if (m_silence & (uint64(1) << ch)) {
                std::fill(in, in + frames, T(0));
                continue;
            }
            // Each channel is 6 dB below the one before: channel 0 at -3 dB is about 0.708,
            // channel 1 at -9 dB about 0.355. With a different pitch as well, swapped or mixed
            // channels cannot match by chance.
            const double level = std::pow(10.0, -(3.0 + 6.0 * ch) / 20.0);
            for (int32 s = 0; s < frames; ++s, ++m_position)
                in[s] = T(level * std::sin(0.01 * (ch + 1) * double(m_position)));
            // The special values take samples 0 to 6, so a block too short for them keeps its
            // plain sine. Code that measures levels must start after them, as the solo test does
            // at sample 8.
            if (frames > 8) {
                in[0] = T(0);
                in[1] = std::numeric_limits<T>::denorm_min();
                in[2] = -std::numeric_limits<T>::max();
                in[3] = std::numeric_limits<T>::min();
                in[4] = T(1e-30);
                // Inf and NaN go into the last channel alone: with several channels, any mixing
                // would carry them into outputs that should hold finite samples.
                if (ch == n - 1) {
                    in[5] = std::numeric_limits<T>::infinity();
                    in[6] = std::numeric_limits<T>::quiet_NaN();
                }
            }
            // Rewinds, so that every channel starts the block at the same position. From 1000 with
            // 512 frames, each channel counts to 1512 and returns to 1000; the step after the loop
            // then moves to 1512 once for the whole block.
            m_position -= frames;
        }
        m_position += frames;
    }

    // One block; unless `when` is null, every output channel must hold its input's bytes and
    // the outputs carry the inputs' silence flags.
    void block(int32 frames, IParameterChanges* changes, const char* when)
    {
        const CPassCase& c = GetParam();
        if (c.is64)
            fill<double>(frames);
        else
            fill<float>(frames);
        const size_t bytes = size_t(frames) * (c.is64 ? 8 : 4);
        void* ins[8]{};
        // The output pointers go into the member, not a local array, so a test can read the last
        // block's outputs after this call returns.
        void** outs = m_outs;
        for (int32 ch = 0; ch < c.channels; ++ch) {
            // The copy must be taken before process: when working in place, the output overwrites
            // the only other record of the input.
            std::memcpy(m_expected[ch].data(), m_in[ch].data(), bytes);
            ins[ch] = m_in[ch].data();
            outs[ch] = c.inPlace ? m_in[ch].data() : m_out[ch].data();
            // Fills separate outputs with a pattern, so a channel the instance never writes fails
            // the comparison. In place this would destroy the input.
            if (!c.inPlace) std::memset(m_out[ch].data(), 0x5A, bytes);
        }
        AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = outBus.numChannels = c.channels;
        inBus.silenceFlags = m_silence;
        // What the host's bus held before: the call must say it afresh.
        outBus.silenceFlags = ~m_silence;
        if (c.is64) {
            inBus.channelBuffers64 = reinterpret_cast<double**>(ins);
            outBus.channelBuffers64 = reinterpret_cast<double**>(outs);
        } else {
            inBus.channelBuffers32 = reinterpret_cast<float**>(ins);
            outBus.channelBuffers32 = reinterpret_cast<float**>(outs);
        }
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = c.is64 ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;
        ASSERT_EQ(m_instance->process(data), kResultOk);
        // With a null `when` the block has still been processed, and m_outs and m_expected are
        // there for the caller to measure.
        if (!when) return;
        // All 64 bits are compared, not just those of existing channels. For sounding stereo the
        // host's field goes in as all ones and must come back as 0, with the bits above channel 1
        // cleared too.
        EXPECT_EQ(outBus.silenceFlags, m_silence) << when << ": the outputs' silence flags";
        for (int32 ch = 0; ch < c.channels; ++ch) {
            // Bytes are compared rather than numbers because a NaN never equals itself and -0.0
            // equals 0.0; either would hide or fake a difference.
            const uint8_t* got = static_cast<const uint8_t*>(outs[ch]);
            const uint8_t* want = m_expected[ch].data();
            // Stays at `bytes` when nothing differs, which is what the expectation below asks for.
            // Otherwise it is the first wrong byte: byte 1030 of 32-bit samples is reported as
            // sample 257.
            size_t first = bytes;
            for (size_t i = 0; i < bytes; ++i)
                if (got[i] != want[i]) {
                    first = i;
                    break;
                }
            EXPECT_EQ(first, bytes) << when << ": channel " << ch << " differs from its input at sample "
                                    << first / (c.is64 ? 8 : 4) << " of " << frames;
        }
    }

    // A host queue moving one parameter at `offset`.
    void blockWithChange(int32 frames, ParamID id, double value, int32 offset, const char* when)
    {
        // The queue lives on this stack frame, which is enough because block() calls process
        // before it returns. `index` only receives the positions the two calls hand back.
        host::ParameterChanges changes;
        int32 index = 0;
        changes.addParameterData(id, index)->addPoint(offset, value, index);
        block(frames, &changes, when);
    }

    HostApplication m_hostApp;
    host::ComponentHandler m_handler;
    IComponent* m_component = nullptr;
    qel::CAudioWrapperVST3* m_instance = nullptr;
    std::vector<uint8_t> m_in[8], m_out[8], m_expected[8];
    void* m_outs[8]{};
    int64_t m_position = 0;
    uint64 m_silence = 0;  // the input channels the host flags silent
};

// The one deliberate exception: a group the user soloes to listen to it alone.
using VST3Solo = VST3PassThrough;

// No idle() is called anywhere in this test, so the pass may not depend on work left to the main
// thread. Each change lands inside a block, and the samples before and after its offset must both
// be untouched.
TEST_P(VST3PassThrough, EveryChannelOutIsItsInputFromTheFirstSample)
{
    start();
    block(1024, nullptr, "first block after activation");
    block(37, nullptr, "a short block");
    block(700, nullptr, "a block longer than a sub-block");

    const ParamID program = ParamID(qel::CAudioWrapperVST3::kProgramListId);
    const int32_t programs = m_instance->programParameter()->programCount();
    // Starts at 1, so the first queued change already moves away from program 0. The program
    // list's id serves as the parameter id, and toNormalized turns the index into the 0 to 1 value
    // a host sends.
    for (int32_t p = 1; p < programs; ++p)
        blockWithChange(512, program, m_instance->programParameter()->toNormalized(p), 100, "program change");
    blockWithChange(1024, kMeterin, 1.0, 300, "meter type from the host");
    blockWithChange(1024, kMeterin, 0.37, 0, "meter type between entries");
    blockWithChange(1024, kBypass, 1.0, 10, "bypass on");
    block(1024, nullptr, "bypassed");
    blockWithChange(1024, kBypass, 0.0, 999, "bypass off");
    block(1024, nullptr, "after bypass");

    // Restarts the same instance after all those changes: set-up and activation run a second time,
    // and the very first block must again be exact.
    stop();
    start();
    block(1024, nullptr, "first block after re-activation");
    block(256, nullptr, "second block after re-activation");
}

// A host skips work after a track that is silent: outputs that pass silent inputs on say so,
// and only those.
TEST_P(VST3PassThrough, OutputsCarryTheSilenceFlagsOfTheInputsTheyPass)
{
    const int32 n = GetParam().channels;
    // One bit for each channel: 2 channels give 0x3, 8 give 0xFF.
    const uint64 all = (uint64(1) << n) - 1;
    start();
    // The masks go through all, none, the even channels (0x55), the odd ones (0xAA) and the first
    // alone, so flags are seen both appearing and clearing. For mono, 0xAA leaves 0. The list ends
    // with all silent, which the bypass blocks after the loop rely on.
    for (const uint64 silence : {all, uint64(0), all & 0x55, all & 0xAA, all & 1, uint64(0), all}) {
        SCOPED_TRACE(silence);
        // fill() reads the same mask and writes zeros to the flagged channels, so the flags are
        // true of the samples.
        m_silence = silence;
        block(1024, nullptr, "silence flags");
        block(600, nullptr, "silence flags, two sub-blocks");
    }
    blockWithChange(1024, kBypass, 1.0, 10, "bypassed, silent");
    blockWithChange(1024, kBypass, 0.0, 10, "bypass off, silent");
}

// The pass itself takes nothing from the system and waits on no lock.
TEST_P(VST3PassThrough, ThePassAllocatesAndWaitsOnNothing)
{
    start();
    block(1024, nullptr, "warm-up");
    // Half the channels flagged silent: the flags' path runs too.
    m_silence = 0x55 & ((uint64(1) << GetParam().channels) - 1);
    qeltest::CRealtimeProbe::start();
    // The filling and comparing inside block() fall between start and stop as well, so that helper
    // must not allocate either; its buffers were sized in SetUp, and a null change list builds no
    // queue.
    for (int i = 0; i < 8; ++i) block(1024, nullptr, "probed");
    const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
    // Checked only after the probe has been stopped and the blocks have run, so a build without
    // counting still exercises the path and leaves no probe running.
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "no interposer in this build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.blockingLocks << " blocking locks, " << counts.fileOps << " file calls";
}

TEST_P(VST3Solo, SoloingAGroupSilencesTheOthersAndReleasingItPassesTheInputAgain)
{
    start();
    EXPECT_EQ(m_instance->getLatencySamples(), 0u) << "the host would shift what it hears";
    const ParamID program = ParamID(qel::CAudioWrapperVST3::kProgramListId);
    // Program 5 is chosen through the controller call, not a host queue. The checks below need it
    // to put left and right into different groups, since soloing one must silence the other.
    ASSERT_EQ(m_instance->setParamNormalized(program, m_instance->programParameter()->toNormalized(5)), kResultOk);
    qel::CAudioParamEntry* solo =
        m_instance->collector()->getParam(qel::CString("plugin.modMain.io-params.channel-group-solo"));
    ASSERT_NE(solo, nullptr);
    // Unlike the pass-through tests, this calls idle() before each block, so main-thread work
    // caused by the solo gets its turn. A null `exact` processes without comparing.
    auto run = [&](int blocks, const char* exact) {
        for (int i = 0; i < blocks; ++i) {
            m_instance->idle();
            block(512, nullptr, exact);
        }
    };
    run(4, "before the solo");

    solo->setDouble(0, nullptr, nullptr, 1.0);
    // Eight unchecked blocks give the change time to take effect; an exact comparison would fail
    // on the silenced channel. Only the last of them is measured.
    run(8, nullptr);
    // The casts to float and the use of channels 0 and 1 tie this test to 32-bit cases with at
    // least two channels.
    const float* left = reinterpret_cast<const float*>(m_outs[0]);
    const float* right = reinterpret_cast<const float*>(m_outs[1]);
    const float* leftIn = reinterpret_cast<const float*>(m_expected[0].data());
    double rightPeak = 0.0, leftError = 0.0;
    // Skips the extremes, Inf and NaN that fill() puts at the start of a block, which would upset
    // the peak and the error.
    for (int s = 8; s < 512; ++s) {
        rightPeak = std::max(rightPeak, std::fabs(double(right[s])));
        leftError = std::max(leftError, std::fabs(double(left[s]) - double(leftIn[s])));
    }
    // The right input peaks near 0.355, so even a faint rest of it would be far above this limit.
    EXPECT_LT(rightPeak, 1e-9) << "the group not soloed is heard";
    EXPECT_LT(leftError, 1e-9) << "the soloed group is not heard as it is";

    solo->setDouble(0, nullptr, nullptr, 0.0);
    run(8, nullptr);
    // After the release the outputs must be byte-exact again, not merely close.
    run(4, "after the solo");
}

// Hosts that give fewer inputs than outputs (the instance keeps its buses alike, so the inputs
// left out are missing channels of its input bus): an output whose input the host left out
// hears zeros and says so; the side-chain is analysed, never heard, so its flags do not reach
// the outputs. 32-bit and 64-bit samples alike.
TEST(VST3SilenceFlags, FollowWhatEachOutputHears)
{
    // `side` is 0 when there is no side-chain bus. The masks hold one bit for each channel, and
    // outSilence is the exact value the output bus must report.
    struct CCase {
        const char* name;
        int32 in, out, side;
        uint64 inSilence, sideSilence, outSilence;
    };
    // The expected mask is the main input's flags plus a bit for every output without an input.
    // Stereo into four outputs with left silent: 0x1 for the left, 0xC for outputs 2 and 3,
    // together 0xD. In the last case the side-chain's 0x1 is dropped and only the main bus's 0x2
    // remains.
    const CCase cases[] = {
        {"mono in, stereo out, silent", 1, 2, 0, 0x1, 0, 0x3},
        {"mono in, stereo out, sound", 1, 2, 0, 0x0, 0, 0x2},
        {"mono in, six out, silent", 1, 6, 0, 0x1, 0, 0x3F},
        {"stereo in, four out", 2, 4, 0, 0x0, 0, 0xC},
        {"stereo in, four out, left silent", 2, 4, 0, 0x1, 0, 0xD},
        {"side-chain silent, main sounding", 2, 2, 2, 0x0, 0x3, 0x0},
        {"main silent, side-chain sounding", 2, 2, 2, 0x3, 0x0, 0x3},
        {"main half silent, side-chain half", 2, 2, 2, 0x2, 0x1, 0x2},
    };
    for (const bool is64 : {false, true}) {
        for (const CCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (is64 ? ", 64-bit" : ", 32-bit"));
            HostApplication hostApp;
            host::ComponentHandler handler;
            IComponent* component = nullptr;
            ASSERT_EQ(host::createComponent(&hostApp, &component), nullptr);
            auto* instance = static_cast<qel::CAudioWrapperVST3*>(component);
            instance->setComponentHandler(&handler);
            // Without a side-chain the second entry is not passed on; the max only keeps
            // arrangementOf from being asked for 0 channels.
            SpeakerArrangement ins[2] = {arrangementOf(c.in), arrangementOf(std::max(c.side, 1))};
            SpeakerArrangement out = arrangementOf(c.out);
            // The result is not asserted, because several cases ask for unequal channel counts
            // while the instance keeps its buses alike. What counts is how it treats the buffers
            // it is then given.
            instance->setBusArrangements(ins, c.side > 0 ? 2 : 1, &out, 1);
            ProcessSetup setup{kRealtime, is64 ? kSample64 : kSample32, 512, 48000.0};
            ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
            ASSERT_EQ(instance->setActive(true), kResultOk);
            ASSERT_EQ(instance->setProcessing(true), kResultOk);

            constexpr int32 kFrames = 512;
            // First index is the bus: 0 main input, 1 side-chain, 2 output. Storage is always
            // sized for doubles, and the 32-bit runs use the first half of it.
            std::vector<double> buffers[3][8];
            void* ptrs[3][8]{};
            const int32 counts[3] = {c.in, c.side, c.out};
            for (int bus = 0; bus < 3; ++bus)
                for (int32 ch = 0; ch < counts[bus]; ++ch) {
                    buffers[bus][ch].assign(kFrames, 0.0);
                    ptrs[bus][ch] = buffers[bus][ch].data();
                }
            AudioBusBuffers inputs[2]{}, output{};
            inputs[0].numChannels = c.in;
            inputs[0].silenceFlags = c.inSilence;
            inputs[1].numChannels = c.side;
            inputs[1].silenceFlags = c.sideSilence;
            output.numChannels = c.out;
            // The SDK keeps the 32-bit and 64-bit channel pointers in a union, so setting the
            // 64-bit one serves both formats; symbolicSampleSize decides how the samples are read.
            for (int bus = 0; bus < 2; ++bus) inputs[bus].channelBuffers64 = reinterpret_cast<double**>(ptrs[bus]);
            output.channelBuffers64 = reinterpret_cast<double**>(ptrs[2]);
            ProcessData data{};
            data.processMode = kRealtime;
            data.symbolicSampleSize = is64 ? kSample64 : kSample32;
            data.numSamples = kFrames;
            data.numInputs = c.side > 0 ? 2 : 1;
            data.numOutputs = 1;
            data.inputs = inputs;
            data.outputs = &output;
            for (int block = 0; block < 3; ++block) {
                // Sound where no flag says silence; the output buffers hold what the host left.
                for (int bus = 0; bus < 3; ++bus)
                    for (int32 ch = 0; ch < counts[bus]; ++ch) {
                        const uint64 flags = bus == 0 ? c.inSilence : c.sideSilence;
                        // Only the two input buses can sound. The output bus is filled with 0.5
                        // instead, so an output that should be zero but was not written shows up.
                        const bool sounding = bus < 2 && !(flags & (uint64(1) << ch));
                        for (int32 s = 0; s < kFrames; ++s) {
                            const double v = sounding ? 0.25 * std::sin(0.01 * (s + 1) * (ch + 1)) : 0.0;
                            if (is64)
                                static_cast<double*>(ptrs[bus][ch])[s] = bus < 2 ? v : 0.5;
                            else
                                static_cast<float*>(ptrs[bus][ch])[s] = float(bus < 2 ? v : 0.5);
                        }
                    }
                // Starts from the opposite of every expected bit, so flags that are merely left
                // alone fail.
                output.silenceFlags = ~c.outSilence;
                ASSERT_EQ(instance->process(data), kResultOk);
                EXPECT_EQ(output.silenceFlags, c.outSilence) << "block " << block;
                for (int32 ch = 0; ch < c.out; ++ch) {
                    // Outputs beyond the inputs the host gave have no source and must be exactly
                    // zero.
                    const int32 source = ch < c.in ? ch : -1;
                    for (int32 s = 0; s < kFrames; ++s) {
                        const double got = is64 ? static_cast<double*>(ptrs[2][ch])[s]
                                                : double(static_cast<float*>(ptrs[2][ch])[s]);
                        // Inputs and outputs are separate buffers here, so the input can be read
                        // after the call without a saved copy. Widening a float to double is
                        // exact, so the equality below allows no tolerance.
                        const double want = source < 0 ? 0.0
                                            : is64     ? static_cast<double*>(ptrs[0][source])[s]
                                                       : double(static_cast<float*>(ptrs[0][source])[s]);
                        ASSERT_EQ(got, want) << "output " << ch << " sample " << s;
                    }
                }
            }
            instance->setProcessing(false);
            instance->setActive(false);
            // The handler and the host application are locals of this loop pass, so the instance
            // lets go of the handler and is released before they are destroyed.
            instance->setComponentHandler(nullptr);
            component->terminate();
            component->release();
        }
    }
}

// The alias makes a suite of its own, so the solo test gets just this case: two channels, 32-bit,
// separate buffers, as its casts require.
INSTANTIATE_TEST_SUITE_P(Stereo, VST3Solo, ::testing::Values(CPassCase{2, false, false}), caseName);

// Stereo runs in all four combinations of sample size and buffer use; mono and eight channels run
// in two each, which still covers both sizes and both ways of passing buffers.
INSTANTIATE_TEST_SUITE_P(Layouts, VST3PassThrough,
                         ::testing::Values(CPassCase{1, false, false}, CPassCase{1, true, true},
                                           CPassCase{2, false, false}, CPassCase{2, false, true},
                                           CPassCase{2, true, false}, CPassCase{2, true, true},
                                           CPassCase{8, false, true}, CPassCase{8, true, false}),
                         caseName);

}  // namespace
