/*
 * Keeps four bus lists, audio and event each way, and answers the host's component and processor
 * calls from them. A derived effect fills the lists through the add methods or swaps in prepared
 * audio lists; the host's queries then find a bus through one checked lookup by media type,
 * direction and index. Operations with no general answer return a fixed result for derived classes
 * to override. Terminating empties the parameters and buses before the base controller shuts down.
 */
#include "Audio/VST/CSingleComponentEffect.h"

#include <cstring>
#include <new>

#include "Audio/VST/CHostCall.h"

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Each list is built with its media type and direction. Until the host calls setupProcessing, the
// set-up reads as realtime, 32-bit samples, blocks of up to 512 samples at 44100 Hz.
CSingleComponentEffect::CSingleComponentEffect()
    : m_audioInputs(kAudio, kInput),
      m_audioOutputs(kAudio, kOutput),
      m_eventInputs(kEvent, kInput),
      m_eventOutputs(kEvent, kOutput),
      m_processSetup{kRealtime, kSample32, 512, 44100.0}
{
}

namespace {

// The SDK's bus copies its name into memory of its own and, finding none, keeps an empty name
// without a word: a bus the host would list unnamed. Out of memory is said as the SDK's
// containers say it.
IPtr<Bus> named(IPtr<Bus> bus, const TChar* name)
{
    // The zeroed struct makes an unwritten name read as empty. A bus asked for with a null or
    // empty name skips the check, so a deliberately unnamed bus passes.
    BusInfo info{};
    if (name && name[0] && (!bus->getInfo(info) || info.name[0] == 0)) throw std::bad_alloc();
    return bus;
}

}  // namespace

IPtr<Bus> CSingleComponentEffect::makeAudioBus(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
{
    // The false makes the smart pointer take over the reference that new created instead of adding
    // one; if the name check throws, the bus is freed on the way out.
    return named(IPtr<Bus>(new AudioBus(name, type, flags, arr), false), name);
}

AudioBus* CSingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
{
    m_audioInputs.push_back(makeAudioBus(name, arr, type, flags));
    // The returned pointer is borrowed: the list holds the reference, so it lasts only while the
    // bus stays in a list or someone else holds it.
    return static_cast<AudioBus*>(m_audioInputs.back().get());
}

AudioBus* CSingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags)
{
    m_audioOutputs.push_back(makeAudioBus(name, arr, type, flags));
    return static_cast<AudioBus*>(m_audioOutputs.back().get());
}

EventBus* CSingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags)
{
    IPtr<Bus> bus = named(IPtr<Bus>(new EventBus(name, type, flags, channels), false), name);
    m_eventInputs.push_back(bus);
    return static_cast<EventBus*>(bus.get());
}

void CSingleComponentEffect::replaceAudioBusses(BusList& inputs, BusList& outputs)
{
    // Swapping exchanges the elements without allocating. The old buses live on in the caller's
    // lists until those are cleared or destroyed.
    m_audioInputs.swap(inputs);
    m_audioOutputs.swap(outputs);
}

void CSingleComponentEffect::removeAllBusses()
{
    m_audioInputs.clear();
    m_audioOutputs.clear();
    m_eventInputs.clear();
    m_eventOutputs.clear();
}

tresult PLUGIN_API CSingleComponentEffect::initialize(FUnknown* context) { return EditController::initialize(context); }

tresult PLUGIN_API CSingleComponentEffect::terminate()
{
    parameters.removeAll();
    removeAllBusses();
    return EditController::terminate();
}

tresult PLUGIN_API CSingleComponentEffect::getControllerClassId(TUID) { return kNotImplemented; }

tresult PLUGIN_API CSingleComponentEffect::setIoMode(IoMode) { return kNotImplemented; }

BusList* CSingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
    // Anything but the two media types and the two directions names no list.
    if (dir != kInput && dir != kOutput) return nullptr;
    if (type == kAudio) return dir == kInput ? &m_audioInputs : &m_audioOutputs;
    if (type == kEvent) return dir == kInput ? &m_eventInputs : &m_eventOutputs;
    return nullptr;
}

Bus* CSingleComponentEffect::busAt(MediaType type, BusDirection dir, int32 index)
{
    BusList* list = getBusList(type, dir);
    // With two buses, indexes 0 and 1 pass while -1 and 2 give null, as does a type or direction
    // without a list.
    if (!list || index < 0 || index >= int32(list->size())) return nullptr;
    return list->at(size_t(index)).get();
}

int32 PLUGIN_API CSingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    BusList* list = getBusList(type, dir);
    return list ? int32(list->size()) : 0;
}

tresult PLUGIN_API CSingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    Bus* bus = busAt(type, dir, index);
    if (!bus || CHostCall::isNull(&info)) return kInvalidArgument;
    // A bus does not know which list holds it, so type and direction are filled in here and the
    // bus adds the rest.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CSingleComponentEffect::getRoutingInfo(RoutingInfo& in, RoutingInfo& out)
{
    // The source must name an existing input bus; even then no routing is reported.
    if (CHostCall::isNull(&in) || CHostCall::isNull(&out) || !busAt(in.mediaType, kInput, in.busIndex))
        return kInvalidArgument;
    return kNotImplemented;
}

tresult PLUGIN_API CSingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    Bus* bus = busAt(type, dir, index);
    if (!bus) return kInvalidArgument;
    bus->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API CSingleComponentEffect::setActive(TBool) { return kResultOk; }

tresult PLUGIN_API CSingleComponentEffect::setState(IBStream*) { return kNotImplemented; }

tresult PLUGIN_API CSingleComponentEffect::getState(IBStream*) { return kNotImplemented; }

tresult PLUGIN_API CSingleComponentEffect::setKnobMode(KnobMode mode)
{
    if (mode < kCircularMode || mode > kLinearMode) return kInvalidArgument;
    return EditController::setKnobMode(mode);
}

tresult PLUGIN_API CSingleComponentEffect::notify(IMessage* message) { return message ? kResultFalse : kInvalidArgument; }

tresult PLUGIN_API CSingleComponentEffect::setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32)
{
    return kResultFalse;
}

tresult PLUGIN_API CSingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    Bus* bus = busAt(kAudio, dir, index);
    if (!bus || CHostCall::isNull(&arr)) return kInvalidArgument;
    // The cast relies on the audio lists holding nothing but AudioBus objects, which lists given
    // to replaceAudioBusses must respect too.
    arr = static_cast<AudioBus*>(bus)->getArrangement();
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
    // Each interface is a separate base with its own address inside the object, so the cast must
    // come before the pointer becomes void*. The added reference belongs to the caller.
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
    // FUnknown is answered by the controller base alone, so the object keeps one identity
    // whichever interface is asked.
    return EditController::queryInterface(iid, obj);
}

}  // namespace qel
