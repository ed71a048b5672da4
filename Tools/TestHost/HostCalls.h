// The calls a host makes of an instance of the plug-in's code linked into its own process: the
// instance made through the module's factory, and the process call on one main input and one
// main output bus (ProcessCall). The test host's audio thread and measuring session, the tests
// and the fuzz targets share them; whichever thread drives the instance calls them.
#pragma once

#include "Audio/VST/CPluginModule.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace host {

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

// A realtime process call of 32-bit samples over the caller's channel buffers, built once so
// that each block only says its length: nothing is allocated per block.
class ProcessCall {
public:
    // `in` and `out` hold `channels` buffers each, as long as the longest block; the arrays and
    // the buffers outlive the call.
    ProcessCall(float** in, float** out, Steinberg::int32 channels)
    {
        m_inBus.numChannels = m_outBus.numChannels = channels;
        m_inBus.channelBuffers32 = in;
        m_outBus.channelBuffers32 = out;
        m_data.processMode = Steinberg::Vst::kRealtime;
        m_data.symbolicSampleSize = Steinberg::Vst::kSample32;
        m_data.numInputs = m_data.numOutputs = 1;
        m_data.inputs = &m_inBus;
        m_data.outputs = &m_outBus;
    }
    // The data points into the object itself.
    ProcessCall(const ProcessCall&) = delete;
    ProcessCall& operator=(const ProcessCall&) = delete;

    // A transport playing at 120 bpm at `rate`; without it the calls carry no process context.
    void setTransport(double rate)
    {
        m_context.sampleRate = rate;
        m_context.tempo = 120.0;
        m_context.state = Steinberg::Vst::ProcessContext::kPlaying;
        m_data.processContext = &m_context;
    }
    // Queues the host fills before each block (null: none).
    void setInputs(Steinberg::Vst::IParameterChanges* changes, Steinberg::Vst::IEventList* events = nullptr)
    {
        m_data.inputParameterChanges = changes;
        m_data.inputEvents = events;
    }

    // One block of `frames` samples, `position` samples into the transport.
    Steinberg::tresult process(Steinberg::Vst::IAudioProcessor* processor, Steinberg::int32 frames,
                               Steinberg::int64 position = 0)
    {
        m_data.numSamples = frames;
        m_context.projectTimeSamples = position;
        return processor->process(m_data);
    }

private:
    Steinberg::Vst::AudioBusBuffers m_inBus{}, m_outBus{};
    Steinberg::Vst::ProcessContext m_context{};
    Steinberg::Vst::ProcessData m_data{};
};

}  // namespace host
