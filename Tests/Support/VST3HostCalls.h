// Host calls the VST3 tests and the fuzz targets share: an instance made through the module's
// factory as a host makes it, and one process call on a stereo input and output bus. Whichever
// thread drives the instance calls them.
#pragma once

#include "Audio/VST/CPluginModule.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace qeltest {

// The factory's first class, created and initialised with `hostContext`; nullptr, or the name
// of the call that failed (nothing is left to release then but what `*component` holds).
inline const char* createComponent(Steinberg::FUnknown* hostContext, Steinberg::Vst::IComponent** component)
{
    using namespace Steinberg;
    IPluginFactory* factory = qel::CPluginModule::getFactory();
    if (!factory) return "getFactory";
    PClassInfo info;
    tresult made = factory->getClassInfo(0, &info);
    if (made == kResultOk)
        made = factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(component));
    factory->release();
    if (made != kResultOk) return "createInstance";
    if ((*component)->initialize(hostContext) != kResultOk) return "initialize";
    return nullptr;
}

// One realtime process call of `frames` 32-bit samples on a stereo main input and output.
inline Steinberg::tresult processStereoBlock(Steinberg::Vst::IAudioProcessor* processor, float* in[2], float* out[2],
                                             Steinberg::int32 frames,
                                             Steinberg::Vst::IParameterChanges* changes = nullptr)
{
    using namespace Steinberg::Vst;
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = in;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = out;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return processor->process(data);
}

}  // namespace qeltest
