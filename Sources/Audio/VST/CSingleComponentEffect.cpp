#include "Audio/VST/CSingleComponentEffect.h"

#include <cstring>

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

CSingleComponentEffect::CSingleComponentEffect()
    : m_audioInputs(kAudio, kInput),
      m_audioOutputs(kAudio, kOutput),
      m_eventInputs(kEvent, kInput),
      m_eventOutputs(kEvent, kOutput),
      m_processSetup{kRealtime, kSample32, 512, 44100.0}
{
}

AudioBus* CSingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
{
    auto* bus = new AudioBus(name, type, flags, arr);
    m_audioInputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

AudioBus* CSingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
{
    auto* bus = new AudioBus(name, type, flags, arr);
    m_audioOutputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

EventBus* CSingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags)
{
    auto* bus = new EventBus(name, type, flags, channels);
    m_eventInputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

void CSingleComponentEffect::removeAudioBusses()
{
    m_audioInputs.clear();
    m_audioOutputs.clear();
}

tresult PLUGIN_API CSingleComponentEffect::initialize(FUnknown* context) { return EditController::initialize(context); }

tresult PLUGIN_API CSingleComponentEffect::terminate()
{
    parameters.removeAll();
    m_audioInputs.clear();
    m_audioOutputs.clear();
    m_eventInputs.clear();
    m_eventOutputs.clear();
    return EditController::terminate();
}

tresult PLUGIN_API CSingleComponentEffect::getControllerClassId(TUID) { return kNotImplemented; }

tresult PLUGIN_API CSingleComponentEffect::setIoMode(IoMode) { return kNotImplemented; }

BusList* CSingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
    if (type == kAudio) return dir == kInput ? &m_audioInputs : &m_audioOutputs;
    if (type == kEvent) return dir == kInput ? &m_eventInputs : &m_eventOutputs;
    return nullptr;
}

int32 PLUGIN_API CSingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    BusList* list = getBusList(type, dir);
    return list ? int32(list->size()) : 0;
}

tresult PLUGIN_API CSingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    BusList* list = getBusList(type, dir);
    if (!list || index < 0 || index >= int32(list->size())) return kInvalidArgument;
    info.mediaType = type;
    info.direction = dir;
    return list->at(size_t(index))->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CSingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PLUGIN_API CSingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    BusList* list = getBusList(type, dir);
    if (!list || index < 0 || index >= int32(list->size())) return kInvalidArgument;
    list->at(size_t(index))->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API CSingleComponentEffect::setActive(TBool) { return kResultOk; }

tresult PLUGIN_API CSingleComponentEffect::setState(IBStream*) { return kNotImplemented; }

tresult PLUGIN_API CSingleComponentEffect::getState(IBStream*) { return kNotImplemented; }

tresult PLUGIN_API CSingleComponentEffect::setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32)
{
    return kResultFalse;
}

tresult PLUGIN_API CSingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    BusList* list = getBusList(kAudio, dir);
    if (!list || index < 0 || index >= int32(list->size())) return kInvalidArgument;
    arr = static_cast<AudioBus*>(list->at(size_t(index)).get())->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API CSingleComponentEffect::canProcessSampleSize(int32 size)
{
    return size == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CSingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
    m_processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API CSingleComponentEffect::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, IComponent::iid)) {
        addRef();
        *obj = static_cast<IComponent*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, IAudioProcessor::iid)) {
        addRef();
        *obj = static_cast<IAudioProcessor*>(this);
        return kResultOk;
    }
    return EditController::queryInterface(iid, obj);
}

}  // namespace qel
