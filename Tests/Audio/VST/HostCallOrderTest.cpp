// Host calls made out of order, as a careless host makes them: each answers its error and
// changes nothing, the process lives, and the same instance then goes through the calls in
// their order (initialize, setupProcessing, setActive, setProcessing, process) and processes
// with its buses and parameters declared once. Calls that belong before activation, or whose
// arguments name nothing, are refused while the audio passes. A refused block costs the audio
// thread nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "RealtimeProbe.h"
#include "VST3InstanceFixture.h"
#include "pluginterfaces/gui/iplugview.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Holds the host's side of one plug-in instance at a time. The helpers hand back the raw result
// instead of asserting on it, so a test can make the same call at a stage where it must fail and
// compare the error.
class HostCallOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        IPluginFactory* made = qel::CPluginModule::getFactory();
        ASSERT_NE(made, nullptr);
        // getFactory hands out a counted reference. owned() takes that reference over without
        // adding one, so the factory is released once, when the fixture goes.
        factory = owned(made);
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    }
    // Undoes the start in reverse: processing off, inactive, terminate, release. The answers are
    // ignored because a test may leave the instance at any stage, even terminated already. The
    // case loop also calls this by hand between instances.
    void TearDown() override
    {
        // Null when no instance was made, or when the loop has already torn its last one down and
        // cleared the pointers. Without this check the second call would release a dead object.
        if (!component) return;
        instance->setProcessing(false);
        instance->setActive(false);
        component->terminate();
        component->release();
    }

    void make()
    {
        // The new object arrives with one reference, which the fixture holds in a raw pointer
        // until TearDown. Calling make() twice without a teardown between would lose the first
        // instance.
        factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component));
        ASSERT_NE(component, nullptr);
        // Both pointers name one object and share its one reference, so component alone is
        // released.
        instance = static_cast<qel::CAudioWrapperVST3*>(component);
    }
    tresult setup()
    {
        // The longest block is announced as 512 samples, so the 64-sample blocks of these tests
        // fit within it.
        ProcessSetup s{kRealtime, kSample32, 512, 48000.0};
        return instance->setupProcessing(s);
    }
    // One block of 64 samples at 0.5 on both channels; `passed` says whether the outputs
    // carry i
    tresult process(bool* passed = nullptr)
    {
        // The initialiser belongs to out alone. Its zeros make a block that was refused, and so
        // wrote nothing, read as not passed.
        float in[2][64], out[2][64] = {};
        float* inPtr[2] = {in[0], in[1]};
        float* outPtr[2] = {out[0], out[1]};
        for (int s = 0; s < 64; ++s) in[0][s] = in[1][s] = 0.5f;
        host::ProcessCall call(inPtr, outPtr, 2);
        const tresult result = call.process(instance, 64);
        // Looks at the last sample of both channels, which a block cut short would leave at 0.
        // Exact comparison works because 0.5 has an exact float representation and is expected
        // back unchanged.
        if (passed) *passed = out[0][63] == 0.5f && out[1][63] == 0.5f;
        return result;
    }

    // A member and not a local, because initialize() is given its address: it must outlive the
    // instance, which TearDown releases before the members are destroyed.
    HostApplication hostApp;
    IPtr<IPluginFactory> factory;
    PClassInfo info{};
    IComponent* component = nullptr;
    qel::CAudioWrapperVST3* instance = nullptr;
};

// Every case gets a new instance, is brought up to its stage, makes the one misplaced call, and
// then finishes the normal sequence on that same instance. The second half shows that the refusal
// left nothing behind.
TEST_F(HostCallOrder, EachCallOutOfOrderAnswersItsErrorAndTheOrderedCallsWorkAfter)
{
    // The order of the names matters, because stages are compared with >=. A case at kSwitchedOff
    // has been through initialise, set-up, activation and processing before it was switched off,
    // so a new stage must go in at its place in the sequence.
    enum Stage { kMade, kInitialised, kSetUp, kActive, kProcessing, kSwitchedOff, kTerminated };
    // The lambdas reach component and instance through the fixture, so they read the pointers when
    // called, not when the table is built. That is why the table can exist before the first
    // make().
    const struct {
        const char* what;
        Stage stage;  // how far the host went, in order, before the call
        std::function<tresult()> call;
        tresult expected;
    } cases[] = {
        {"setupProcessing before initialize", kMade, [&]() -> tresult { return setup(); }, kNotInitialized},
        {"setActive before initialize", kMade, [&]() -> tresult { return instance->setActive(true); },
         kNotInitialized},
        {"setProcessing before initialize", kMade, [&]() -> tresult { return instance->setProcessing(true); },
         kNotInitialized},
        {"process before initialize", kMade, [&]() -> tresult { return process(); }, kNotInitialized},
        {"initialize without the host's context", kMade,
         [&]() -> tresult { return component->initialize(nullptr); }, kInvalidArgument},
        {"initialize again", kInitialised, [&]() -> tresult { return component->initialize(&hostApp); },
         kResultFalse},
        {"initialize again while processing", kProcessing,
         [&]() -> tresult { return component->initialize(&hostApp); }, kResultFalse},
        {"setProcessing before setActive", kSetUp, [&]() -> tresult { return instance->setProcessing(true); },
         kResultFalse},
        {"process before setActive", kSetUp, [&]() -> tresult { return process(); }, kResultFalse},
        {"process before setupProcessing and setActive", kInitialised, [&]() -> tresult { return process(); },
         kResultFalse},
        {"process after setActive(false)", kSwitchedOff, [&]() -> tresult { return process(); }, kResultFalse},
        {"setupProcessing after terminate", kTerminated, [&]() -> tresult { return setup(); }, kNotInitialized},
        {"setActive after terminate", kTerminated, [&]() -> tresult { return instance->setActive(true); },
         kNotInitialized},
        {"process after terminate", kTerminated, [&]() -> tresult { return process(); }, kNotInitialized},
        {"createView after terminate", kTerminated,
         [&]() -> tresult {
             // A null view is the wanted outcome here and is translated to kResultFalse. A view
             // that does appear carries a reference and is released before the case fails.
             IPlugView* view = instance->createView(ViewType::kEditor);
             if (!view) return kResultFalse;
             view->release();
             return kResultOk;
         },
         kResultFalse},
        {"setBusArrangements with three inputs", kInitialised,
         [&]() -> tresult {
             SpeakerArrangement ins[3] = {SpeakerArr::kStereo, SpeakerArr::kStereo, SpeakerArr::kStereo};
             SpeakerArrangement out = SpeakerArr::kStereo;
             return instance->setBusArrangements(ins, 3, &out, 1);
         },
         kResultFalse},
        {"setBusArrangements with two outputs", kSetUp,
         [&]() -> tresult {
             SpeakerArrangement in = SpeakerArr::kStereo;
             SpeakerArrangement outs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
             return instance->setBusArrangements(&in, 1, outs, 2);
         },
         kResultFalse},
        {"an editor attached to no window", kInitialised,
         [&]() -> tresult {
             IPlugView* view = instance->createView(ViewType::kEditor);
             // Answers kResultOk so that a missing view fails the case: the table expects
             // kInvalidArgument, which must come from attached() itself.
             if (!view) return kResultOk;
             const tresult result = view->attached(nullptr, kPlatformTypeX11EmbedWindowID);
             view->removed();
             view->release();
             return result;
         },
         kInvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        // The host's calls in order, as far as the case goes.
        tresult done = kResultOk;
        // kResultOk is 0, so or-ing the answers together keeps done at kResultOk just as long as
        // no call has failed.
        if (c.stage >= kInitialised) done |= component->initialize(&hostApp);
        if (c.stage >= kSetUp) done |= setup();
        if (c.stage >= kActive) done |= instance->setActive(true);
        if (c.stage >= kProcessing) done |= instance->setProcessing(true) | process();
        if (c.stage >= kSwitchedOff) done |= instance->setProcessing(false) | instance->setActive(false);
        if (c.stage >= kTerminated) done |= component->terminate();
        ASSERT_EQ(done, kResultOk) << "the calls in order before it";

        EXPECT_EQ(c.call(), c.expected);

        // The same instance, the calls in their order: declared once, and it processes.
        if (c.stage == kMade || c.stage == kTerminated) {
            // At these two stages the instance is not initialised. After kTerminated this is the
            // second initialize of the same object, so it also shows that terminate can be
            // followed by a new start.
            EXPECT_EQ(component->initialize(&hostApp), kResultOk);
        }
        // Fixed counts catch a second declaration: if a repeated initialize added the buses again,
        // the audio inputs would be 4 instead of 2.
        EXPECT_EQ(instance->getParameterCount(), 3);
        EXPECT_EQ(instance->getBusCount(kAudio, kInput), 2);
        EXPECT_EQ(instance->getBusCount(kAudio, kOutput), 1);
        EXPECT_EQ(instance->getBusCount(kEvent, kInput), 1);
        // True for every stage but kProcessing, where the instance is still running and must
        // process on without being started again.
        if (c.stage < kProcessing || c.stage >= kSwitchedOff) {
            EXPECT_EQ(setup(), kResultOk);
            EXPECT_EQ(instance->setActive(true), kResultOk);
            EXPECT_EQ(instance->setProcessing(true), kResultOk);
        }
        bool passed = false;
        EXPECT_EQ(process(&passed), kResultOk);
        EXPECT_TRUE(passed) << "the audio passes";
        // Run by hand so that the next make() starts with nothing held. Clearing the pointers then
        // lets the framework's own TearDown return at once; if an assertion leaves the loop early,
        // they are still set and that call does the cleaning up.
        TearDown();
        component = nullptr;
        instance = nullptr;
    }
}

// One block of the host's, built as the host fills ProcessData: stereo in and out.
struct CBlock {
    // The bus pointers refer to this object's own members, so a copy would still point into the
    // original: build it in place. The channel arrays stay the caller's and must outlive the
    // block.
    CBlock(float** in, float** out)
    {
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = in;
        outBus.channelBuffers32 = out;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        // A default that matches the tests' 64-sample buffers. The refusal tests overwrite the
        // length and the sample size afterwards.
        data.numSamples = 64;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
    AudioBusBuffers inBus{}, outBus{};
    ProcessData data{};
};

// Calls the VST3 sequence allows only before setActive(true), and calls whose arguments name
// nothing, made while the instance processes: each answers its error and changes nothing, and
// the blocks around them pass the audio bit for bit. Switched off, the host's calls in their
// order take effect.
TEST_F(HostCallOrder, CallsOutOfPlaceWhileProcessingAreRefusedAndTheAudioPasses)
{
    make();
    ASSERT_EQ(component->initialize(&hostApp), kResultOk);
    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    SpeakerArrangement withSide[2] = {stereo, stereo};
    ASSERT_EQ(instance->setBusArrangements(withSide, 2, &stereo, 1), kResultTrue);
    // Switched on first, so that the later attempt to switch it off asks for a real change. The
    // blocks still carry the main input alone, and are expected to pass without side-chain
    // buffers.
    ASSERT_EQ(component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    ASSERT_EQ(setup(), kResultOk);
    ASSERT_EQ(instance->setActive(true), kResultOk);
    ASSERT_EQ(instance->setProcessing(true), kResultOk);

    constexpr int32 kFrames = 64;
    float in[2][kFrames], out[2][kFrames];
    float* inPtr[2] = {in[0], in[1]};
    float* outPtr[2] = {out[0], out[1]};
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // A block of new samples (a denormal, a negative zero and full scale among them) passes
    // bit for bit.
    auto passes = [&](int32 channels = 2) {
        for (int c = 0; c < 2; ++c) {
            for (int32 i = 0; i < kFrames; ++i) in[c][i] = sample(random);
            // 1e-40 is below the smallest normal float, about 1.18e-38, so arithmetic that flushes
            // denormals would turn it into 0. The negative zero below equals 0 under ==, which is
            // why the comparison is made on bytes.
            in[c][1] = 1e-40f;
            in[c][2] = -0.0f;
            in[c][3] = 1.0f;
            // 9 lies outside the -1..1 of the input, so a sample the instance did not write cannot
            // match, nor can one left from an earlier block.
            std::fill(out[c], out[c] + kFrames, 9.0f);
        }
        CBlock block(inPtr, outPtr);
        block.inBus.numChannels = block.outBus.numChannels = channels;
        if (instance->process(block.data) != kResultOk) return false;
        // Compares the channels the block announced. With passes(1) the second channel is filled
        // but not looked at.
        for (int32 c = 0; c < channels; ++c)
            if (std::memcmp(in[c], out[c], sizeof in[c]) != 0) return false;
        return true;
    };
    // The answer of the query is dropped: if it fails, a stays 0, which equals neither stereo nor
    // mono, and the caller's comparison fails.
    auto arrangement = [&](BusDirection dir) {
        SpeakerArrangement a = 0;
        instance->getBusArrangement(dir, 0, a);
        return a;
    };
    // The buffers and buses are valid, so a refusal can come from the length or the sample size
    // alone.
    auto refusedBlock = [&](int32 samples, int32 sampleSize) {
        CBlock block(inPtr, outPtr);
        block.data.numSamples = samples;
        block.data.symbolicSampleSize = sampleSize;
        return instance->process(block.data);
    };
    auto setupWith = [&](int32 sampleSize, int32 longest) {
        ProcessSetup s{kRealtime, sampleSize, longest, 48000.0};
        return instance->setupProcessing(s);
    };
    ASSERT_TRUE(passes());

    // Two kinds of error are told apart: kResultFalse for a call that is well formed but comes
    // while the instance is active, kInvalidArgument for a bus index, length or sample size that
    // names nothing. Asking for the arrangement already in place is refused as well, so the state
    // decides and not the difference.
    const struct {
        const char* what;
        std::function<tresult()> call;
        tresult expected;
    } cases[] = {
        {"setBusArrangements: the input turns mono",
         [&] { return instance->setBusArrangements(&mono, 1, &stereo, 1); }, kResultFalse},
        {"setBusArrangements: the same buses again", [&] { return instance->setBusArrangements(withSide, 2, &stereo, 1); },
         kResultFalse},
        {"activateBus: the side-chain off", [&] { return component->activateBus(kAudio, kInput, 1, false); },
         kResultFalse},
        {"activateBus: the main output off", [&] { return component->activateBus(kAudio, kOutput, 0, false); },
         kResultFalse},
        {"activateBus: a bus that names nothing", [&] { return component->activateBus(kAudio, kInput, 2, true); },
         kInvalidArgument},
        {"process: -1 samples", [&] { return refusedBlock(-1, kSample32); }, kInvalidArgument},
        {"process: INT32_MIN samples", [&] { return refusedBlock(INT32_MIN, kSample32); }, kInvalidArgument},
        {"process: sample size 7", [&] { return refusedBlock(kFrames, 7); }, kInvalidArgument},
        {"setupProcessing: sample size 7", [&] { return setupWith(7, 512); }, kInvalidArgument},
        {"setupProcessing: longest block -1", [&] { return setupWith(kSample32, -1); }, kInvalidArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(arrangement(kInput), stereo) << "the buses as they were";
        EXPECT_EQ(arrangement(kOutput), stereo);
        EXPECT_EQ(instance->getBusCount(kAudio, kInput), 2);
        EXPECT_TRUE(passes()) << "the audio passes untouched";
    }

    // Switched off, the host's calls in their order: a mono instance, the side-chain off.
    ASSERT_EQ(instance->setProcessing(false), kResultOk);
    ASSERT_EQ(instance->setActive(false), kResultOk);
    SpeakerArrangement monoWithSide[2] = {mono, mono};
    EXPECT_EQ(instance->setBusArrangements(monoWithSide, 2, &mono, 1), kResultTrue);
    EXPECT_EQ(component->activateBus(kAudio, kInput, 1, false), kResultTrue);
    // The longest block is now exactly the 64 samples that passes() sends, so the check below runs
    // at the limit of the set-up.
    EXPECT_EQ(setupWith(kSample32, kFrames), kResultOk);
    EXPECT_EQ(instance->setActive(true), kResultOk);
    EXPECT_EQ(instance->setProcessing(true), kResultOk);
    EXPECT_EQ(arrangement(kInput), mono);
    EXPECT_EQ(arrangement(kOutput), mono);
    EXPECT_TRUE(passes(1)) << "the mono instance passes its channel";
}

// The refusal of a block the instance is not ready for is the audio thread's: it allocates
// nothing and waits on nothing, whatever state the instance is in.
TEST_F(HostCallOrder, ARefusedBlockAllocatesNothingAndWaitsOnNothing)
{
    make();
    float in[2][64] = {}, out[2][64] = {};
    float* inPtr[2] = {in[0], in[1]};
    float* outPtr[2] = {out[0], out[1]};
    // Built once, ahead of the counting, so that whatever its construction costs is not charged to
    // process().
    host::ProcessCall call(inPtr, outPtr, 2);
    // Just the eight process() calls run between start and stop. The trace is set before and the
    // results wait in a plain array until after, because the test framework's own allocations
    // would otherwise be counted.
    auto refused = [&](const char* when, tresult expected) {
        SCOPED_TRACE(when);
        qeltest::CRealtimeProbe::start();
        tresult results[8];
        for (tresult& r : results) r = call.process(instance, 64);
        const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
        for (const tresult r : results) EXPECT_EQ(r, expected);
        // Without a working probe the counts mean nothing, but the results above have been checked
        // all the same.
        if (!qeltest::CRealtimeProbe::available()) return;
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.blockingLocks << " waits, " << counts.fileOps << " file operations";
    };
    refused("before initialize", kNotInitialized);
    ASSERT_EQ(component->initialize(&hostApp), kResultOk);
    refused("initialised", kResultFalse);
    ASSERT_EQ(setup(), kResultOk);
    refused("set up", kResultFalse);
    ASSERT_EQ(instance->setActive(true), kResultOk);
    // An accepted block between the refusals proves that the instance really is active here.
    // setProcessing(true) was not called: activation is enough for process() to succeed.
    ASSERT_EQ(call.process(instance, 64), kResultOk);
    {
        // A block whose length or sample size names nothing, refused while active.
        CBlock block(inPtr, outPtr);
        // The first pair spells out the type so that the bare braces after it can be deduced. The
        // last entry has a good length and fails on its sample size alone.
        for (const auto& [samples, size] : {std::pair<int32, int32>{-1, kSample32}, {INT32_MIN, kSample32}, {64, 7}}) {
            // Building this text can allocate, so it is done before the probe starts.
            SCOPED_TRACE(std::to_string(samples) + " samples of size " + std::to_string(size));
            block.data.numSamples = samples;
            block.data.symbolicSampleSize = size;
            qeltest::CRealtimeProbe::start();
            const tresult result = instance->process(block.data);
            const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
            EXPECT_EQ(result, kInvalidArgument);
            if (qeltest::CRealtimeProbe::available()) {
                EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                            << counts.blockingLocks << " waits, " << counts.fileOps << " file operations";
            }
        }
    }
    ASSERT_EQ(instance->setActive(false), kResultOk);
    refused("switched off", kResultFalse);
    ASSERT_EQ(component->terminate(), kResultOk);
    refused("terminated", kNotInitialized);
    // Placed last, so every result has been checked by now. The skip tells the reader of the
    // report that the counts were not.
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; the path ran";
}

}  // namespace
