#include "Audio/VST/CAudioWrapperVST3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Audio/VST/CHostCall.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CUILock.h"
#include "Core/CSystem.h"
#include "Platform/CX11Display.h"
#include "UI/CWindowRenderer.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace qel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// While a host call applies a host parameter's value (its controller call or its automation),
// the framework's notice of that change must not travel back to the host as an edit of the
// plug-in's own; other parameters the change moves (a program's values) are reported. Kept by
// the instance with the thread applying it (no thread-local storage: the audio thread of a
// host must find nothing of ours to allocate at its first block).
class CHostChangeScope {
public:
    CHostChangeScope(CAudioWrapperVST3::CHostChange& change, int32_t param)
        : m_change(change), m_thread(change.thread.load(std::memory_order_relaxed)), m_param(change.param)
    {
        change.param = param;
        change.thread.store(pthread_self(), std::memory_order_relaxed);
    }
    ~CHostChangeScope()
    {
        m_change.param = m_param;
        m_change.thread.store(m_thread, std::memory_order_relaxed);
    }
    CHostChangeScope(const CHostChangeScope&) = delete;
    CHostChangeScope& operator=(const CHostChangeScope&) = delete;

private:
    CAudioWrapperVST3::CHostChange& m_change;
    pthread_t m_thread;
    int32_t m_param;
};

// Marks the instance's `process` as running on this thread for the life of the scope.
class CProcessScope {
public:
    explicit CProcessScope(std::atomic<pthread_t>& thread) : m_thread(thread)
    {
        thread.store(pthread_self(), std::memory_order_relaxed);
    }
    ~CProcessScope() { m_thread.store(pthread_t{}, std::memory_order_relaxed); }
    CProcessScope(const CProcessScope&) = delete;
    CProcessScope& operator=(const CProcessScope&) = delete;

private:
    std::atomic<pthread_t>& m_thread;
};

struct CArrangementRow {
    int32_t count;
    SpeakerArrangement arrangement;
};

constexpr CArrangementRow kArrangements[] = {
    {8, 0x63F}, {7, 0x63B}, {6, 0x3F}, {5, 0x3B}, {4, 0x10B}, {3, 0x103}, {2, 0x3}, {1, 0x80000},
};

const char* const kSpeakerNames[] = {"L",  "R",   "C",   "Lfe", "Ls",   "Rs",  "Lc",  "Rc",  "S",   "Sl",
                                     "Sr", "Tm",  "Tfl", "Tfc", "Tfr",  "Trl", "Trc", "Trr", "Lfe2", "Mono",
                                     "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs"};

int32_t speakerCount(SpeakerArrangement arr)
{
    int32_t n = 0;
    for (uint64 bits = uint64(arr); bits; bits &= bits - 1) ++n;
    return n;
}

bool readQueuePoint(void* user, int32_t index, int32_t* offset, double* value)
{
    auto* queue = static_cast<IParamValueQueue*>(user);
    int32 sampleOffset = 0;
    ParamValue v = 0.0;
    // A point that is no number is the host's fault: it is passed over, as a missing one.
    if (queue->getPoint(index, sampleOffset, v) != kResultOk || !std::isfinite(v)) return false;
    *offset = sampleOffset;
    *value = v;
    return true;
}

}  // namespace

CAudioWrapperVST3::~CAudioWrapperVST3()
{
    // An idle tick reaches this part's host hooks: none may run once it starts to go.
    stopIdleTimer();
}

FUnknown* CAudioWrapperVST3::create(void*)
{
    CAudioWrapperVST3* instance = new CAudioWrapperVST3();
    if (!instance) return nullptr;
    return static_cast<IAudioProcessor*>(instance);
}

SpeakerArrangement CAudioWrapperVST3::arrangementFor(int32_t count)
{
    for (const CArrangementRow& row : kArrangements)
        if (row.count <= count) return row.arrangement;
    return kArrangements[7].arrangement;
}

const char* CAudioWrapperVST3::speakerName(int bit)
{
    return bit >= 0 && bit < int(sizeof kSpeakerNames / sizeof kSpeakerNames[0]) ? kSpeakerNames[bit] : "";
}

tresult PLUGIN_API CAudioWrapperVST3::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, IUnitInfo::iid)) {
        addRef();
        *obj = static_cast<IUnitInfo*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, ChannelContext::IInfoListener::iid)) {
        addRef();
        *obj = static_cast<ChannelContext::IInfoListener*>(this);
        return kResultOk;
    }
    return CSingleComponentEffect::queryInterface(iid, obj);
}

tresult PLUGIN_API CAudioWrapperVST3::initialize(FUnknown* context)
{
    // The host's context is how the instance reaches its host: without one it is no host's.
    if (!context) return kInvalidArgument;
    bool built = false;
    {
        CMutexLock lock(mainMutex());
        // Once until terminate: a second would declare every bus and parameter again.
        if (m_hostInitialised.load(std::memory_order_relaxed)) return kResultFalse;
        const tresult base = CSingleComponentEffect::initialize(context);
        if (base != kResultOk) return base;
        built = m_initialised;
        const uint64_t refusedBefore = CMemPool::refusedAllocations();
        CError* why = nullptr;
        tresult result = CHostCall::run("initialize", kInternalError, [&] { return buildHostView(&why); });
        // A part that met no memory made do without something: no instance to hand a host.
        if (result == kResultOk && CMemPool::refusedAllocations() != refusedBefore) result = kOutOfMemory;
        if (result != kResultOk) return abandonInitialize(built, result, why);
        m_hostInitialised.store(true, std::memory_order_release);
    }
    // Outside the instance's mutex: the timer's owner takes the UI lock, which comes first.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    if (startIdleTimer()) return kResultOk;
    // No loop runs the instance's idle work (routing, deferred work, the audio thread's
    // reserves) until something else brings one: no instance to hand a host either.
    CMutexLock lock(mainMutex());
    m_hostInitialised.store(false, std::memory_order_release);
    return abandonInitialize(built, CMemPool::refusedAllocations() != refusedBefore ? kOutOfMemory : kResultFalse,
                             QEL_ERROR(nullptr, CString::empty(),
                                       "@qelstr_CAudioWrapperVST3_initialize_NoIdleLoop No thread could be started for its main-thread work."));
}

tresult CAudioWrapperVST3::abandonInitialize(bool built, tresult result, CError* why)
{
    undoInitialize();
    if (!built) {
        // Nothing of the attempt stays: a retry builds the instance as a new one is built.
        releaseInstance();
        m_initialised = false;
    }
    // Once: what threw was logged by the guard.
    if (result != kInternalError)
        CError::report(QEL_ERROR(why, CString::empty(),
                                 "@qelstr_CAudioWrapperVST3_initialize_Failed The instance could not be initialised%1.",
                                 CString(result == kOutOfMemory ? ": out of memory" : "")));
    else
        CError::release(why);
    return result;
}

tresult CAudioWrapperVST3::buildHostView(CError** why)
{
    if (!m_initialised) {
        if (CError* error = init()) {
            *why = error;
            return kResultFalse;
        }
        startProcessing(false);
        m_programListId = kProgramListId;
        m_rootUnit = UnitInfo{};
        m_rootUnit.id = kRootUnitId;
        m_rootUnit.parentUnitId = kNoParentUnitId;
        CAudioWrapperVST3Parameter::toString128("Root", m_rootUnit.name);
        m_rootUnit.programListId = m_programListId;
        m_initialised = true;
    }
    addAudioInput(UString128("Audio In"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(UString128("Audio Out"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    if (usesSidechain()) addAudioInput(UString128("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    addEventInput(UString128("MIDI In"), 1, kMain, BusInfo::kDefaultActive);
    // Some hosts never offer arrangements: the channels are those of the buses just declared
    // (the side-chain bus starts inactive, so it names none).
    setSpeakerNames(SpeakerArr::kStereo, 0);
    noteBusLayout();

    for (int i = 0; i < extParams()->count(); ++i) addHostParameter(CAudioWrapperVST3Parameter::build(extParams()->at(i)));
    CAudioWrapperVST3ProgramParameter* program = CAudioWrapperVST3ProgramParameter::build(
        ParamID(m_programListId), registry(), static_cast<CAudioWrapper*>(this));
    addHostParameter(program);
    m_programParameter = program;
    return kResultOk;
}

void CAudioWrapperVST3::undoInitialize()
{
    // What this call added goes; the wrapper, once built, stays built.
    m_programParameter = nullptr;
    parameters.removeAll();
    removeAllBusses();
    hostContext = nullptr;
}

void CAudioWrapperVST3::addHostParameter(Parameter* parameter)
{
    // The container holds its reference once both its list and its index took the parameter;
    // when either throws, the list's failure has dropped that reference and the index's has not.
    parameter->addRef();
    try {
        parameters.addParameter(parameter);
    } catch (...) {
        if (parameter->getRefCount() > 1) parameter->release();
        parameter->release();
        throw;
    }
    parameter->release();
}

tresult PLUGIN_API CAudioWrapperVST3::terminate()
{
    return CHostCall::run("terminate", kInternalError, [&] {
        CMutexLock lock(mainMutex());
        // A host that ends without switching processing off: no block runs into what goes.
        if (m_hostActive.exchange(false, std::memory_order_acq_rel)) deactivate();
        m_hostInitialised.store(false, std::memory_order_release);
        m_programParameter = nullptr;
        return CSingleComponentEffect::terminate();
    });
}

tresult PLUGIN_API CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts)
{
    // More buses than the instance can have (a main input and a side-chain, a main output)
    // are no offer for it: refused, the buses as they were.
    if (numIns <= 0 || numOuts <= 0 || numIns > kMaxInputBusses || numOuts > kMaxOutputBusses) return kResultFalse;
    if (!inputs || !outputs) return kInvalidArgument;
    return CHostCall::run("setBusArrangements", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        // Before initialize there is no wrapper to route and no bus to replace; while active,
        // blocks run on the buses the activation laid out.
        if (!m_initialised || m_hostActive.load(std::memory_order_relaxed)) return kResultFalse;
        return arrangeBusses(inputs, numIns, outputs);
    });
}

tresult CAudioWrapperVST3::arrangeBusses(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs)
{
    SpeakerArrangement inArr = inputs[0];
    SpeakerArrangement outArr = outputs[0];
    int32_t nIn = speakerCount(inArr);
    int32_t nOut = speakerCount(outArr);
    const int32_t nSide = numIns >= 2 && usesSidechain() ? speakerCount(inputs[1]) : 0;
    SpeakerArrangement sideArr = nSide > 0 ? inputs[1] : 0;
    bool accepted = true;
    const int32_t max = getInternalChannelCount();
    if (nIn <= 0 || nIn > max) {
        nIn = max;
        inArr = arrangementFor(max);
        accepted = false;
    }
    if (nOut > max) {
        nOut = max;
        outArr = arrangementFor(max);
        accepted = false;
    }
    if (nSide >= 3) {
        sideArr = SpeakerArr::kStereo;
        accepted = false;
    }
    if (nIn != nOut) {
        if (isSymmetricIO()) {
            inArr = outArr = arrangementFor(nIn > nOut ? nIn : nOut);
            accepted = false;
        } else if (nIn != 1 && nOut != 2) {
            inArr = SpeakerArr::kMono;
            outArr = SpeakerArr::kStereo;
            accepted = false;
        }
    }
    BusList ins(kAudio, kInput);
    BusList outs(kAudio, kOutput);
    ins.push_back(makeAudioBus(UString128("Audio In"), inArr, kMain, BusInfo::kDefaultActive));
    outs.push_back(makeAudioBus(UString128("Audio Out"), outArr, kMain, BusInfo::kDefaultActive));
    if (nSide > 0) ins.push_back(makeAudioBus(UString128("Sidechain"), sideArr, kAux, 0));
    replaceAudioBusses(ins, outs);
    noteBusLayout();
    setSpeakerNames(inArr, sideArr);
    return accepted ? kResultTrue : kResultFalse;
}

void CAudioWrapperVST3::setSpeakerNames(SpeakerArrangement main, SpeakerArrangement side)
{
    CStringArray input;
    CStringArray sidechain;
    for (int bit = 0; bit < 64; ++bit) {
        if (uint64(main) & (uint64(1) << bit)) input.addCStr(speakerName(bit));
        if (uint64(side) & (uint64(1) << bit)) sidechain.addCStr(speakerName(bit));
    }
    setHostChannelNames(input, sidechain);
}

bool CAudioWrapperVST3::isSampleSize(int32 size) { return size == kSample32 || size == kSample64; }

tresult PLUGIN_API CAudioWrapperVST3::canProcessSampleSize(int32 size)
{
    return isSampleSize(size) ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API CAudioWrapperVST3::getLatencySamples()
{
    ackLatencyChange();
    return uint32(getLatency());
}

uint32 PLUGIN_API CAudioWrapperVST3::getTailSamples()
{
    if (!m_initialised) return 0;
    const double samples = std::round(getTailSeconds() * getSampleRate());
    return uint32(int32(samples));
}

tresult PLUGIN_API CAudioWrapperVST3::setupProcessing(ProcessSetup& setup)
{
    if (CHostCall::isNull(&setup)) return kInvalidArgument;
    CMutexLock lock(mainMutex());
    if (!m_hostInitialised.load(std::memory_order_relaxed)) return kNotInitialized;
    // Refused whole, the instance as it was: a sample size or a longest block that names
    // nothing, or a rate it cannot run at, is no set-up.
    if (!isSampleSize(setup.symbolicSampleSize) || setup.maxSamplesPerBlock < 1) return kInvalidArgument;
    if (!isSampleRateUsable(setup.sampleRate)) return kResultFalse;
    deactivate();
    setSampleRate(setup.sampleRate);
    setOffline(setup.processMode == kOffline);
    m_processSetup = setup;
    setMaxBlockSize(setup.maxSamplesPerBlock);
    // Hosts set processing up while switched off; one that does it on gets it back on.
    if (m_hostActive.load(std::memory_order_relaxed)) {
        prepareLayout();
        activate();
    }
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setActive(TBool state)
{
    CMutexLock lock(mainMutex());
    if (!m_hostInitialised.load(std::memory_order_relaxed)) return kNotInitialized;
    if (state) {
        prepareLayout();
        activate();
        m_hostActive.store(true, std::memory_order_release);
    } else {
        // Blocks are refused from here; one under way ends before the graph is reset.
        m_hostActive.store(false, std::memory_order_release);
        deactivate();
    }
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    return CHostCall::run("activateBus", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        // While active the layout the activation made stays; a bus that names nothing is
        // refused as ever.
        if (m_hostActive.load(std::memory_order_relaxed))
            return busAt(type, dir, index) ? kResultFalse : kInvalidArgument;
        return CSingleComponentEffect::activateBus(type, dir, index, state);
    });
}

void CAudioWrapperVST3::noteBusLayout()
{
    auto channels = [](BusList& list, size_t index) {
        if (index >= list.size()) return 0;
        const int32_t n = speakerCount(static_cast<AudioBus*>(list.at(index).get())->getArrangement());
        return std::min(n, int32_t(kMaxHostChannels));
    };
    m_busInputs.store(channels(m_audioInputs, 0), std::memory_order_relaxed);
    m_busSidechain.store(usesSidechain() ? channels(m_audioInputs, 1) : 0, std::memory_order_relaxed);
    m_busOutputs.store(channels(m_audioOutputs, 0), std::memory_order_relaxed);
}

void CAudioWrapperVST3::prepareLayout()
{
    if (!m_initialised) return;
    // A side-chain bus the host switched on is one it will feed.
    const bool side = m_audioInputs.size() > 1 && m_audioInputs.at(1)->isActive();
    const int32_t sidechain = side ? m_busSidechain.load(std::memory_order_relaxed) : 0;
    // Announced to the graph by the activation's priming pass, which holds blocks off; the
    // routing follows from the idle work, as for a layout a block finds changed.
    if (setChannelCounts(m_busInputs.load(std::memory_order_relaxed) + sidechain, sidechain,
                         m_busOutputs.load(std::memory_order_relaxed)))
        requestRoutingUpdate();
}

void** CAudioWrapperVST3::busChannels(const AudioBusBuffers& bus, int32_t channels, void** into)
{
    const int32_t given = bus.channelBuffers32 ? std::clamp(bus.numChannels, 0, channels) : 0;
    for (int32_t c = 0; c < given; ++c) into[c] = bus.channelBuffers32[c];
    for (int32_t c = given; c < channels; ++c) into[c] = nullptr;
    return into;
}

tresult PLUGIN_API CAudioWrapperVST3::setProcessing(TBool state)
{
    if (!m_hostInitialised.load(std::memory_order_acquire)) return kNotInitialized;
    // Processing runs only in an active instance; switching it off is always possible.
    if (state && !m_hostActive.load(std::memory_order_acquire)) return kResultFalse;
    // Hosts that switch processing on the thread that processes get it done as real-time as a
    // block.
    CMemPool::CRealtimeScope realtime(CMemPool::hasBeenRealtime());
    if (state)
        activate();
    else
        deactivate();
    return kResultOk;
}

void CAudioWrapperVST3::applyInputChanges(IParameterChanges* changes)
{
    const int32 queues = changes->getParameterCount();
    const int32 hostParams = extParams()->count();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        const int32 id = int32(queue->getParameterId());
        if (id < 0 || id >= hostParams) continue;
        const int32 points = queue->getPointCount();
        if (points <= 0) continue;
        appendQueueEvents(id, points, &readQueuePoint, queue);
    }
}

tresult PLUGIN_API CAudioWrapperVST3::process(ProcessData& data)
{
    // Only between setActive(true) and setActive(false): before, nothing is laid out for a
    // block (before initialize nothing is built at all). Two loads, nothing else.
    if (!m_hostActive.load(std::memory_order_acquire))
        return m_hostInitialised.load(std::memory_order_relaxed) ? kResultFalse : kNotInitialized;
    // A block of no length or of samples of no known size is no block: refused before any of
    // it (its changes included) is taken.
    if (CHostCall::isNull(&data) || data.numSamples < 0 || !isSampleSize(data.symbolicSampleSize))
        return kInvalidArgument;
    // Real-time for this call only: the host may open the editor on this thread next.
    CMemPool::CRealtimeScope realtime;
    const CProcessScope inProcess(m_processThread);
    m_hostSetsAtBlock = m_hostSets.load(std::memory_order_acquire);
    setOffline(data.processMode == kOffline);
    if (data.processContext && usesHostTempo()) setHostTempo(data.processContext->tempo);
    if (data.inputParameterChanges) applyInputChanges(data.inputParameterChanges);

    if (data.numInputs == 0 || data.numOutputs == 0 || !data.inputs || !data.outputs) {
        // A flush call: the host's changes take effect now, in their order, rather than
        // waiting with this call's offsets for a block they do not belong to.
        for (int32_t i = 0; i < eventCount(); ++i) onParamChangeEvent(eventAt(i));
        clearEvents();
        return kResultOk;
    }

    const bool is64 = data.symbolicSampleSize == kSample64;
    setInputFormat(is64, false);
    const AudioBusBuffers& main = data.inputs[0];
    // Only the channels of the buses as negotiated: a host's count beyond them may come with
    // no pointers behind it, and one below them leaves the rest missing.
    const int32_t mainChannels = m_busInputs.load(std::memory_order_relaxed);
    const int32_t sideBus = m_busSidechain.load(std::memory_order_relaxed);
    const int32_t outChannels = m_busOutputs.load(std::memory_order_relaxed);
    // The side-chain follows the host's bus, never its silence flags: silence comes and goes
    // with the signal and must not rewrite the routing from block to block.
    const bool side =
        sideBus > 0 && data.numInputs >= 2 && data.inputs[1].numChannels >= 1 && data.inputs[1].channelBuffers32;
    int32_t sideChannels = 0;
    if (side) {
        sideChannels = sideBus;
        setSidechainBuffers(busChannels(data.inputs[1], sideBus, m_sidechainPointers), is64, false);
    } else {
        setSidechainBuffers(nullptr, false, false);
    }
    AudioBusBuffers& out = data.outputs[0];
    setOutputFormat(is64, false);
    setChannelCounts(mainChannels + sideChannels, sideChannels, outChannels);
    if (isLayoutChanged()) {
        // The announcement is the audio thread's own work; the routing rewrite takes locks
        // the user interface holds, so the main thread's idle work does it.
        resetChannelMap();
        requestRoutingUpdate();
    }
    if (data.numSamples > 0) {
        processBlock(busChannels(main, mainChannels, m_inputPointers), busChannels(out, outChannels, m_outputPointers),
                     data.numSamples);
        // Silence passed on stays marked, so that the host can skip work after a silent track;
        // a channel the host did not give is silent.
        const int32_t given = main.channelBuffers32 ? std::clamp(main.numChannels, 0, mainChannels) : 0;
        const int32_t outGiven = out.channelBuffers32 ? std::clamp(out.numChannels, 0, outChannels) : 0;
        out.silenceFlags = outputSilence(main.silenceFlags | ~uint64(0) << given) & ((uint64(1) << outGiven) - 1);
    } else {
        clearEvents();
        out.silenceFlags = 0;
    }
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list)
{
    return CHostCall::run("setChannelContextInfos", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        if (!list) return kResultOk;
        String128 name{};
        if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) != kResultTrue) return kResultOk;
        CString text;
        for (int i = 0; i < 128 && name[i] != 0; ++i) text.appendCodePoint(uint32_t(uint16_t(name[i])));
        setHostTrackName(text);
        return kResultOk;
    });
}

tresult PLUGIN_API CAudioWrapperVST3::setState(IBStream* state)
{
    if (!state) return kInvalidArgument;
    bool refused = false;
    const tresult result = CHostCall::run("setState", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        if (!m_initialised) return kResultFalse;
        CInputStreamVST stream(state);
        // Nothing left to read is nothing to restore. A host may hand the controller the state
        // it has just given the component, read to its end, and here both are one object.
        if (stream.atEnd()) return kResultOk;
        if (CError* error = CAudioWrapper::setState(stream)) {
            // Logged and kept by the wrapper.
            CError::release(error);
            refused = true;
            return kResultFalse;
        }
        return kResultOk;
    });
    // An open editor tells the user now, else the next one does: on the UI's turn, taken
    // outside the instance's mutex (the UI takes that one inside its own).
    if (refused)
        CHostCall::run("setState", 0, [&] {
            CUILock::CScope ui;
            if (CAudioWrapperVST3Editor* editor = m_editor.load(std::memory_order_acquire)) editor->showNotices();
            return 0;
        });
    return result;
}

tresult PLUGIN_API CAudioWrapperVST3::getState(IBStream* state)
{
    if (!state) return kInvalidArgument;
    return CHostCall::run("getState", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        COutputStreamVST stream(state);
        if (CError* error = CAudioWrapper::getState(stream)) {
            CError::release(error);
            return kResultFalse;
        }
        return kResultOk;
    });
}

IPlugView* PLUGIN_API CAudioWrapperVST3::createView(FIDString name)
{
    if (!name || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    return CHostCall::run("createView", nullptr, [&]() -> IPlugView* {
        // Only between initialize and terminate: after terminate the wrapper stays built, but
        // the host has let the instance go.
        if (!m_hostInitialised.load(std::memory_order_relaxed)) return nullptr;
        // Where the host will show the editor, and in what frame, is not known yet: the main
        // screen's work area, asked of the display before the instance is taken (a thread that
        // wants the instance meanwhile, its state or a parameter, never waits for the display),
        // and the frame the editor counts on (`guessedHostFrame`), for which nothing waits.
        const CScreenRect screen = mainScreen();
        lookAtManagerFrame();
        CMutexLock lock(mainMutex());
        if (!m_hostInitialised.load(std::memory_order_relaxed)) return nullptr;
        getEditorSize();
        // The size the view is made with is the one it keeps: many hosts keep the first size
        // they are given as their window's smallest.
        fitEditorTo(screen, guessedHostFrame());
        return new CAudioWrapperVST3Editor(this, this);
    });
}

void CAudioWrapperVST3::lookAtManagerFrame()
{
    CFrameInsets frame;
    if (CX11Display::managerFrame(&frame)) rememberManagerFrame(frame);
}

CScreenRect CAudioWrapperVST3::mainScreen()
{
    // Asked of the server every time: the screens may have changed since the last editor, and
    // an answer kept from then could open the editor larger than its screen. Through a
    // connection of the question's own: the UI's shared one may be served by a loop on another
    // thread until the editor is attached.
    CArray<CScreenRect, 4> frames, parts;
    int main = 0;
    if (!CX11Display::queryScreens(frames, parts, &main) || main < 0 || main >= parts.count()) return CScreenRect{};
    return parts[main];
}

int32_t CAudioWrapperVST3::onEditorSizeChanged()
{
    // Whichever thread changed the window size, holding whatever it holds: the editor takes the
    // size without a lock. It goes only on the UI's turn, which a change of its own holds.
    CAudioWrapperVST3Editor* editor = m_editor.load(std::memory_order_acquire);
    if (!editor) return 0;
    editor->sizeChanged(editorWidth(), editorHeight());
    return 1;
}

void CAudioWrapperVST3::editorAttached(EditorView* editor)
{
    m_editor.store(static_cast<CAudioWrapperVST3Editor*>(editor), std::memory_order_release);
}

void CAudioWrapperVST3::editorRemoved(EditorView* editor)
{
    CAudioWrapperVST3Editor* attached = static_cast<CAudioWrapperVST3Editor*>(editor);
    m_editor.compare_exchange_strong(attached, nullptr, std::memory_order_acq_rel);
}

tresult PLUGIN_API CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0 || !m_initialised) return kResultFalse;
    if (CHostCall::isNull(&info)) return kInvalidArgument;
    info = m_rootUnit;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    CMutexLock lock(mainMutex());
    if (listIndex != 0 || !m_programParameter) return kResultFalse;
    if (CHostCall::isNull(&info)) return kInvalidArgument;
    info.id = m_programListId;
    CAudioWrapperVST3Parameter::toString128("Programs", info.name);
    info.programCount = m_programParameter->programCount();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (!name) return kInvalidArgument;
    return CHostCall::run("getProgramName", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        if (listId != m_programListId || !m_programParameter) return kResultFalse;
        // The parameter would name the nearest program: a host asking past either end is told.
        if (programIndex < 0 || programIndex >= m_programParameter->programCount()) return kInvalidArgument;
        m_programParameter->toString(m_programParameter->toNormalized(programIndex), name);
        return kResultOk;
    });
}

tresult PLUGIN_API CAudioWrapperVST3::selectUnit(UnitID unitId)
{
    if (unitId != kRootUnitId) return kResultFalse;
    m_selectedUnit = 0;
    return kResultOk;
}

bool CAudioWrapperVST3::inProcessHere() const
{
    return pthread_equal(m_processThread.load(std::memory_order_relaxed), pthread_self());
}

int32_t CAudioWrapperVST3::hostParamHere() const
{
    // Each is read only by the thread that wrote it: another sees a thread other than itself.
    const pthread_t self = pthread_self();
    for (const CHostChange* change : {&m_blockChange, &m_controllerChange})
        if (pthread_equal(change->thread.load(std::memory_order_relaxed), self)) return change->param;
    return -1;
}

void CAudioWrapperVST3::onExtParamChanged(int32_t hostIndex, double normalized)
{
    const bool inProcess = inProcessHere();
    if (auto* p = dynamic_cast<CAudioWrapperVST3Parameter*>(getParameterObject(ParamID(hostIndex)))) {
        if (inProcess)
            p->setFromAudio(normalized, m_hostSetsAtBlock);
        else
            p->setQuiet(normalized);
    }
    // The host already knows its own changes, and the audio thread may not call the host's
    // edit operations.
    if (hostIndex == hostParamHere() || inProcess || !isStarted()) return;
    performEdit(ParamID(hostIndex), normalized);
}

void CAudioWrapperVST3::notifyProgramChange(const CUpdateInfo*)
{
    // The host's own program choice: it knows, and the registry's notices of the switch may
    // name other senders than the one the program parameter gave.
    if (!m_programParameter || hostParamHere() == m_programListId) return;
    const double value = m_programParameter->toNormalized(registry()->getCurrentProgram());
    m_programParameter->setQuiet(value);
    beginEdit(ParamID(m_programListId));
    performEdit(ParamID(m_programListId), value);
    endEdit(ParamID(m_programListId));
    if (!componentHandler) return;
    IUnitHandler* units = nullptr;
    if (componentHandler->queryInterface(IUnitHandler::iid, reinterpret_cast<void**>(&units)) == kResultOk && units) {
        units->notifyProgramListChange(m_programListId, -1);
        units->release();
    }
}

void CAudioWrapperVST3::hostBeginEdit(int32_t hostIndex) { beginEdit(ParamID(hostIndex)); }

void CAudioWrapperVST3::hostEndEdit(int32_t hostIndex) { endEdit(ParamID(hostIndex)); }

void CAudioWrapperVST3::onParamChangeEvent(const CTimedEvent& event)
{
    // The host's view follows the event; the value reaches the framework through the
    // wrapper's path that never waits on the audio thread.
    if (event.hostIndex >= 0 && event.hostIndex < extParams()->count()) {
        if (auto* p = static_cast<CAudioWrapperVST3Parameter*>(getParameterObject(ParamID(event.hostIndex))))
            p->setFromAudio(p->extParam()->snap(event.value), m_hostSetsAtBlock);
    }
    CHostChangeScope hostChange(m_blockChange, event.hostIndex);
    CAudioWrapper::onParamChangeEvent(event);
}

tresult PLUGIN_API CAudioWrapperVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (CHostCall::isNull(&info)) return kInvalidArgument;
    return CHostCall::run("getParameterInfo", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        // The container's own lookup throws past either end.
        if (paramIndex < 0 || paramIndex >= parameters.getParameterCount()) return kInvalidArgument;
        Parameter* p = parameters.getParameterByIndex(paramIndex);
        if (!p) return kInvalidArgument;
        info = p->getInfo();
        return kResultOk;
    });
}

tresult PLUGIN_API CAudioWrapperVST3::setParamNormalized(ParamID tag, ParamValue value)
{
    // Refused before any parameter object keeps it: a NaN would be shown, saved and sent on.
    if (!std::isfinite(value)) return kInvalidArgument;
    return CHostCall::run("setParamNormalized", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        if (!getParameterObject(tag)) return kInvalidArgument;
        CHostChangeScope hostChange(m_controllerChange, int32_t(tag));
        // The host's value is the newest: what a block already under way leaves aside is older.
        m_hostSets.fetch_add(1, std::memory_order_acq_rel);
        return CSingleComponentEffect::setParamNormalized(tag, value);
    });
}

ParamValue PLUGIN_API CAudioWrapperVST3::getParamNormalized(ParamID tag)
{
    return CHostCall::run("getParamNormalized", 0.0, [&]() -> ParamValue {
        CMutexLock lock(mainMutex());
        if (auto* p = dynamic_cast<CAudioWrapperVST3Parameter*>(getParameterObject(tag)))
            p->takeAudioValue(m_hostSets.load(std::memory_order_acquire));
        return CSingleComponentEffect::getParamNormalized(tag);
    });
}

ParamValue PLUGIN_API CAudioWrapperVST3::normalizedParamToPlain(ParamID tag, ParamValue value)
{
    return CHostCall::run("normalizedParamToPlain", 0.0, [&]() -> ParamValue {
        CMutexLock lock(mainMutex());
        const Parameter* p = getParameterObject(tag);
        return p ? p->toPlain(value) : 0.0;
    });
}

ParamValue PLUGIN_API CAudioWrapperVST3::plainParamToNormalized(ParamID tag, ParamValue plain)
{
    return CHostCall::run("plainParamToNormalized", 0.0, [&]() -> ParamValue {
        CMutexLock lock(mainMutex());
        const Parameter* p = getParameterObject(tag);
        return p ? p->toNormalized(plain) : 0.0;
    });
}

tresult PLUGIN_API CAudioWrapperVST3::getParamStringByValue(ParamID tag, ParamValue value, String128 string)
{
    // No text names a NaN: the converters and the program list would take it for a number.
    if (!std::isfinite(value) || !string) return kInvalidArgument;
    return CHostCall::run("getParamStringByValue", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        if (!getParameterObject(tag)) return kInvalidArgument;
        return CSingleComponentEffect::getParamStringByValue(tag, value, string);
    });
}

tresult PLUGIN_API CAudioWrapperVST3::getParamValueByString(ParamID tag, TChar* string, ParamValue& value)
{
    if (!string || CHostCall::isNull(&value)) return kInvalidArgument;
    return CHostCall::run("getParamValueByString", kInternalError, [&]() -> tresult {
        CMutexLock lock(mainMutex());
        if (!getParameterObject(tag)) return kInvalidArgument;
        return CSingleComponentEffect::getParamValueByString(tag, string, value);
    });
}

tresult PLUGIN_API CAudioWrapperVST3::setComponentHandler(IComponentHandler* handler)
{
    return CHostCall::run("setComponentHandler", kInternalError, [&] {
        CMutexLock lock(mainMutex());
        return CSingleComponentEffect::setComponentHandler(handler);
    });
}

}  // namespace qel
