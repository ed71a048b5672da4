// Host calls made out of order, as a careless host makes them: each answers its error and
// changes nothing, the process lives, and the same instance then goes through the calls in
// their order (initialize, setupProcessing, setActive, setProcessing, process) and processes
// with its buses and parameters declared once. A refused block costs the audio thread nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RealtimeProbe.h"
#include "VST3InstanceFixture.h"
#include "pluginterfaces/gui/iplugview.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class HostCallOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        IPluginFactory* made = qel::CPluginModule::getFactory();
        ASSERT_NE(made, nullptr);
        factory = owned(made);
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    }
    void TearDown() override
    {
        if (!component) return;
        instance->setProcessing(false);
        instance->setActive(false);
        component->terminate();
        component->release();
    }

    void make()
    {
        factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component));
        ASSERT_NE(component, nullptr);
        instance = static_cast<qel::CAudioWrapperVST3*>(component);
    }
    tresult setup()
    {
        ProcessSetup s{kRealtime, kSample32, 512, 48000.0};
        return instance->setupProcessing(s);
    }
    // One block of 64 samples at 0.5 on both channels; `passed` says whether the outputs
    // carry i
    tresult process(bool* passed = nullptr)
    {
        float in[2][64], out[2][64] = {};
        float* inPtr[2] = {in[0], in[1]};
        float* outPtr[2] = {out[0], out[1]};
        for (int s = 0; s < 64; ++s) in[0][s] = in[1][s] = 0.5f;
        host::ProcessCall call(inPtr, outPtr, 2);
        const tresult result = call.process(instance, 64);
        if (passed) *passed = out[0][63] == 0.5f && out[1][63] == 0.5f;
        return result;
    }

    HostApplication hostApp;
    IPtr<IPluginFactory> factory;
    PClassInfo info{};
    IComponent* component = nullptr;
    qel::CAudioWrapperVST3* instance = nullptr;
};

TEST_F(HostCallOrder, EachCallOutOfOrderAnswersItsErrorAndTheOrderedCallsWorkAfter)
{
    enum Stage { kMade, kInitialised, kSetUp, kActive, kProcessing, kSwitchedOff, kTerminated };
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
        {"an editor attached to no window", kInitialised,
         [&]() -> tresult {
             IPlugView* view = instance->createView(ViewType::kEditor);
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
            EXPECT_EQ(component->initialize(&hostApp), kResultOk);
        }
        EXPECT_EQ(instance->getParameterCount(), 3);
        EXPECT_EQ(instance->getBusCount(kAudio, kInput), 2);
        EXPECT_EQ(instance->getBusCount(kAudio, kOutput), 1);
        EXPECT_EQ(instance->getBusCount(kEvent, kInput), 1);
        if (c.stage < kProcessing || c.stage >= kSwitchedOff) {
            EXPECT_EQ(setup(), kResultOk);
            EXPECT_EQ(instance->setActive(true), kResultOk);
            EXPECT_EQ(instance->setProcessing(true), kResultOk);
        }
        bool passed = false;
        EXPECT_EQ(process(&passed), kResultOk);
        EXPECT_TRUE(passed) << "the audio passes";
        TearDown();
        component = nullptr;
        instance = nullptr;
    }
}

// The refusal of a block the instance is not ready for is the audio thread's: it allocates
// nothing and waits on nothing, whatever state the instance is in.
TEST_F(HostCallOrder, ARefusedBlockAllocatesNothingAndWaitsOnNothing)
{
    make();
    float in[2][64] = {}, out[2][64] = {};
    float* inPtr[2] = {in[0], in[1]};
    float* outPtr[2] = {out[0], out[1]};
    host::ProcessCall call(inPtr, outPtr, 2);
    auto refused = [&](const char* when, tresult expected) {
        SCOPED_TRACE(when);
        qeltest::CRealtimeProbe::start();
        tresult results[8];
        for (tresult& r : results) r = call.process(instance, 64);
        const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
        for (const tresult r : results) EXPECT_EQ(r, expected);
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
    ASSERT_EQ(call.process(instance, 64), kResultOk);
    ASSERT_EQ(instance->setActive(false), kResultOk);
    refused("switched off", kResultFalse);
    ASSERT_EQ(component->terminate(), kResultOk);
    refused("terminated", kNotInitialized);
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; the path ran";
}

}  // namespace
