// The plug-in instance a VST3 host sees: component, audio processor, edit controller, unit
// information and channel-context listener in one object, on the host-independent wrapper.
// `process` is the audio thread's; the rest runs on the host's main thread (setProcessing on
// either), as the host calls it, serialised with the idle work by the wrapper's main mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CSingleComponentEffect.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qel {

class CAudioWrapperVST3Editor;
class CAudioWrapperVST3ProgramParameter;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CAudioWrapperVST3 final : public CSingleComponentEffect,
                                public Steinberg::Vst::IUnitInfo,
                                public Steinberg::Vst::ChannelContext::IInfoListener,
                                public CAudioWrapper {
public:
    static constexpr Steinberg::int32 kProgramListId = 999;
    // The audio buses an instance can have: the main input and the side-chain; the main output.
    static constexpr Steinberg::int32 kMaxInputBusses = 2;
    static constexpr Steinberg::int32 kMaxOutputBusses = 1;

    // A host parameter whose value a host call is applying, and the thread applying it.
    struct CHostChange {
        std::atomic<pthread_t> thread{};
        int32_t param = -1;
    };

    // The factory's create function: a new instance as its IAudioProcessor, or null when
    // memory runs out.
    static Steinberg::FUnknown* create(void* context);

    // Instances live in the memory pool.
    static void* operator new(std::size_t size) noexcept { return CMemPool::alloc(size); }
    static void operator delete(void* block) noexcept
    {
        if (block) CMemPool::free(block);
    }

    // The arrangement of the first table row whose speaker count is at most count.
    static Steinberg::Vst::SpeakerArrangement arrangementFor(int32_t count);
    static const char* speakerName(int bit);

    // Once until terminate, with the host's context. A failed initialisation (out of memory
    // anywhere on the way included) answers an error, is logged once and leaves the instance
    // as it found it: the host may try again.
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    // The parameter objects go with the base's container; the wrapper stays built.
    Steinberg::tresult PLUGIN_API terminate() override;
    // Also refused: more buses than the instance can have.
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    // Before setActive(true) only, as the VST3 call sequence has them: while active (and
    // processing) they answer kResultFalse and change nothing.
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    // Calls made out of order answer errors: these four before initialize (or after terminate)
    // kNotInitialized; setProcessing(true) and process before setActive(true) kResultFalse. A
    // set-up or a block whose sample size, longest block or length names nothing answers
    // kInvalidArgument.
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    // Activation with the buses as negotiated: the layout, the routing and what the first
    // blocks take are made here, on the host's main thread.
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    // A value the host sets is not reported back to it as the plug-in's own edit.
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue value) override;
    // Values, texts and the handler are shared with the idle work: read and set under the
    // main mutex. An id no parameter has reads 0 and converts to 0.
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex, Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID tag) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID tag,
                                                                 Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID tag,
                                                                 Steinberg::Vst::ParamValue plain) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID tag, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // ChannelContext::IInfoListener
    Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

    // IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::Vst::CString,
                                                 Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID, Steinberg::int32) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::int16,
                                                      Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return m_selectedUnit; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                               Steinberg::int32, Steinberg::Vst::UnitID&) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32, Steinberg::IBStream*) override
    {
        return Steinberg::kResultFalse;
    }

    // The visible part of the main screen (none without a display): the editor opens no larger.
    // Asked of the X server on a connection of the call's own; no lock of an instance may be
    // held. Main thread.
    static CScreenRect mainScreen();
    // What the window manager told of its frame (an editor's window asked it), which the
    // editors count on from then on. Any thread.
    static void lookAtManagerFrame();

    // The attached editor, which asks the host for the new size.
    int32_t onEditorSizeChanged() override;
    void editorAttached(Steinberg::Vst::EditorView* editor) override;
    void editorRemoved(Steinberg::Vst::EditorView* editor) override;

    // Host hooks of the wrapper.
    void onExtParamChanged(int32_t hostIndex, double normalized) override;
    void notifyProgramChange(const CUpdateInfo* update) override;
    void hostBeginEdit(int32_t hostIndex) override;
    void hostEndEdit(int32_t hostIndex) override;
    void onParamChangeEvent(const CTimedEvent& event) override;

    CAudioWrapperVST3ProgramParameter* programParameter() const { return m_programParameter; }
    bool isInitialised() const { return m_initialised; }

    static Steinberg::FClassID getFClassID() { return "CAudioWrapperVST3"; }
    Steinberg::FClassID isA() const override { return getFClassID(); }
    bool isA(Steinberg::FClassID s) const override { return isTypeOf(s, false); }
    bool isTypeOf(Steinberg::FClassID s, bool askBaseClass = true) const override
    {
        return classIDsEqual(s, getFClassID()) || (askBaseClass && CSingleComponentEffect::isTypeOf(s, true));
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(CSingleComponentEffect)

private:
    CAudioWrapperVST3() = default;
    ~CAudioWrapperVST3() override;

    static bool isSampleSize(Steinberg::int32 size);
    void setSpeakerNames(Steinberg::Vst::SpeakerArrangement main, Steinberg::Vst::SpeakerArrangement side);
    // The audio buses for the host's offer (both arrays hold at least one entry); may throw,
    // and then leaves the buses as they were.
    Steinberg::tresult arrangeBusses(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                     Steinberg::Vst::SpeakerArrangement* outputs);
    // The buses and parameters initialize adds (the wrapper built first, once); may throw.
    // `why` receives the wrapper's failure.
    Steinberg::tresult buildHostView(CError** why);
    void undoInitialize();
    // What a failed initialize leaves: the host's view undone and, when this call built the
    // wrapper, the wrapper released; the failure logged once. Holds the main mutex; answers
    // `result`.
    Steinberg::tresult abandonInitialize(bool built, Steinberg::tresult result, CError* why);
    void addHostParameter(Steinberg::Vst::Parameter* parameter);
    void applyInputChanges(Steinberg::Vst::IParameterChanges* changes);
    // Main thread, whenever the buses change: the channels each audio bus has, which is all
    // `process` reads or writes of the host's buffers.
    void noteBusLayout();
    // Main thread, before activation: the wrapper's channel counts from the buses, so that
    // the activation lays the graph out for them and the first block finds them.
    void prepareLayout();
    // Audio thread: the bus's `channels` channel pointers in `into`; those the host did not
    // give (its array holds fewer, or none) are null. The host's count beyond the bus is
    // never read.
    static void** busChannels(const Steinberg::Vst::AudioBusBuffers& bus, int32_t channels, void** into);
    // Whether the calling thread is in this instance's `process`; the host parameter it is
    // applying for the host (-1: none).
    bool inProcessHere() const;
    int32_t hostParamHere() const;

    // The attached one: set and cleared on the UI's turn, read from any thread.
    std::atomic<CAudioWrapperVST3Editor*> m_editor{nullptr};
    Steinberg::int32 m_programListId = kProgramListId;
    CAudioWrapperVST3ProgramParameter* m_programParameter = nullptr;
    bool m_initialised = false;
    // Between a successful initialize and terminate; between setActive(true) and false (or
    // terminate). Read by `process` on the audio thread.
    std::atomic<bool> m_hostInitialised{false};
    std::atomic<bool> m_hostActive{false};
    Steinberg::Vst::UnitInfo m_rootUnit{};
    Steinberg::int32 m_selectedUnit = 0;
    // Values the host has set through the controller, counted; and the count when the current
    // block began (audio thread), which dates the automation values the block hands back.
    std::atomic<uint32_t> m_hostSets{0};
    uint32_t m_hostSetsAtBlock = 0;
    // Channels of the main input, the side-chain (0 without a side-chain bus) and the main
    // output, as the host negotiated them.
    std::atomic<int32_t> m_busInputs{2};
    std::atomic<int32_t> m_busSidechain{0};
    std::atomic<int32_t> m_busOutputs{2};
    // The thread in this instance's `process` now (none outside it).
    std::atomic<pthread_t> m_processThread{};
    // The host parameter a block applies (on the thread that processes) and the one a
    // controller call applies (under the main mutex), each with the thread applying it.
    CHostChange m_blockChange;
    CHostChange m_controllerChange;
    // The host's channel pointers of the current block, within the buses (audio thread).
    void* m_inputPointers[kMaxHostChannels]{};
    void* m_sidechainPointers[kMaxHostChannels]{};
    void* m_outputPointers[kMaxHostChannels]{};
};

#pragma GCC diagnostic pop

}  // namespace qel
