// An instance made through the plug-in factory and initialised with the SDK's host application,
// as a host makes it.
#pragma once

#include <gtest/gtest.h>

#include "../../../Tools/TestHost/HostCalls.h"
#include "../../../Tools/TestHost/HostObjects.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "ModuleEnvironment.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace vsttest {

using namespace Steinberg;
using namespace Steinberg::Vst;

class VST3Instance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(host::createComponent(&hostApp, &component), nullptr);
        instance = static_cast<qel::CAudioWrapperVST3*>(static_cast<IComponent*>(component));
        instance->setComponentHandler(&handler);
    }
    void TearDown() override
    {
        if (!component) return;
        instance->setComponentHandler(nullptr);
        component->terminate();
        component->release();
    }

    // One stereo block of `frames` samples of a constant value, with the given changes.
    void processStereo(int32 frames, IParameterChanges* changes, float value = 0.25f)
    {
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[c];
            outPtr[c] = out[c];
            for (int32 s = 0; s < frames; ++s) in[c][s] = value;
        }
        host::ProcessCall call(inPtr, outPtr, 2);
        call.setInputs(changes);
        call.process(instance, frames);
    }

    // One block of silence on the stereo main input and a stereo side-chain whose silence
    // flags are `sideSilence`.
    void processWithSideChain(int32 frames, uint64 sideSilence = 0)
    {
        float* sidePtr[2] = {side[0], side[1]};
        for (int c = 0; c < 2; ++c) {
            inPtr[c] = in[c];
            outPtr[c] = out[c];
        }
        AudioBusBuffers inputs[2]{};
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = inPtr;
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers32 = sidePtr;
        inputs[1].silenceFlags = sideSilence;
        AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = outPtr;
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = &output;
        instance->process(data);
    }

    void startProcessing(double rate = 48000.0)
    {
        ProcessSetup setup{kRealtime, kSample32, 512, rate};
        instance->setupProcessing(setup);
        instance->setActive(true);
        instance->setProcessing(true);
    }

    // The SDK's host application counts no references: it lives as long as its owner.
    HostApplication hostApp;
    host::ComponentHandler handler;
    IComponent* component = nullptr;
    qel::CAudioWrapperVST3* instance = nullptr;
    float in[2][512]{};
    float out[2][512]{};
    float side[2][512]{};
    float* inPtr[2]{};
    float* outPtr[2]{};
};

}  // namespace vsttest
