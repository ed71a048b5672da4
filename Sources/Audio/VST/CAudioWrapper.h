// One plug-in instance without its host: builds the instance from the shared definitions,
// runs host blocks through the graph, keeps the host's facts, the default routing, the host
// state and the editor size. Abstract: a host binding derives from it and supplies the host
// hooks. Each operation names its thread; `processBlock` is the audio thread's.
#pragma once

#include <atomic>
#include <pthread.h>

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/CDenormNoise.h"
#include "Audio/VST/CTimedEvent.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/COwnedUpdateListener.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CKWeightingShare;
class CLoudnessProgramme;

class CAudioCCTable;
class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioParamChangeList;
class CAudioParamCollector;
class CAudioParamEntry;
class CAudioParamRegistry;
class CAudioParamUndoData;
class CAudioProcessBase;
class CAudioProcessBuilder;
class CAudioProcessLink;
class CAudioVizCollector;
class CBlockBufferPoolSet;
class CByteBuffer;
class CError;
class CInputStream;
class CModOutput;
class CObject;
class COutputStream;
struct CBlockBufferPool;

struct CFrameInsets;
struct CScreenRect;

class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider {
public:
    static constexpr int32_t kMaxSubBlock = 512;
    static constexpr int32_t kMaxHostChannels = 16;  // input total (main + side-chain) and output
    static constexpr int32_t kMaxQueueEvents = 32;   // per host parameter queue and block
    static constexpr int32_t kSessionBankIndex = 0;
    // The sample rates an instance runs at: the analysers' buffers follow the rate, so a
    // host's absurd one (1 Hz, 4 GHz) is refused rather than planned for.
    static constexpr double kMinSampleRate = 8000.0;
    static constexpr double kMaxSampleRate = 768000.0;
    static bool isSampleRateUsable(double rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

    // Main thread (the binding's create function).
    CAudioWrapper();
    // Main thread, after the binding released its editor tree.
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // ---- Set-up, activation, teardown (main thread unless said) ------------------------------
    // Builds the instance tree, the graph and the bindings; null on success. Once, or again
    // after a failure, which leaves nothing of the attempt (releaseInstance).
    virtual CError* init();
    // What init, startProcessing and the work since built, released: the instance as it was
    // made (not started, no tree). The binding's failed initialisation, and the destructor.
    void releaseInstance();
    // Once, after a successful init: providers and listeners attached, parameters bound, the
    // graph primed once and left inactive; then, unless the caller holds the main mutex and
    // says so, `startIdleTimer`.
    void startProcessing(bool idleTimer = true);
    // Installs the main-thread idle timer, once processing has started; false when the loop
    // could not take it (no memory, or no thread to carry it). Never holding the main mutex:
    // the timer operations take the UI lock, which the UI holds while it takes that one.
    bool startIdleTimer();
    bool hasIdleTimer() const { return m_idleTimerInstalled; }
    // Any thread but the audio thread; each waits for a running block to end and makes the
    // audio thread skip blocks while it primes the graph. Activation also makes what the
    // first blocks take (see setMaxBlockSize), unless a real-time thread switches processing
    // on: there the idle work does.
    void activate();
    void deactivate();
    // Main thread, before activation: the longest block the host will send. The graph's
    // buffers for blocks that long, twice over, are made when the instance is activated.
    void setMaxBlockSize(int32_t frames) { m_maxBlockSize = frames; }
    // Main thread (the idle timer runs it): deferred parameter work, the builder's pending
    // processes, announcements and the routing rewrite the audio thread may not make, and the
    // memory reserves it draws on (pool classes, kept large blocks). Holds the main mutex.
    void idle();
    // Main thread: no idle tick runs after this returns (a running one is waited for). The
    // binding calls it before its own part goes; the destructor does too.
    void stopIdleTimer();
    // Recursive: serialises the idle work, which may run on the module's service thread, with
    // the binding's main-thread calls. Never taken on the audio thread.
    pthread_mutex_t* mainMutex() { return &m_mainMutex; }

    bool isStarted() const { return m_started; }
    bool isActive() const;

    // ---- Host block (audio thread) ------------------------------------------------------------
    // The binding fills the event queue, channel counts, side-chain buffers and formats first.
    // Inputs and outputs: arrays of channel pointers (float or double, by the formats).
    void processBlock(void** inputs, void** outputs, int32_t frames);

    // The event queue; nothing is carried over from one block to the next.
    void appendEvent(const CTimedEvent& event);
    // A host parameter queue of `points` points as at most 32 events: all of them when they
    // fit, else 31 evenly spaced points and the last. `getPoint` returns false for a point it
    // cannot read (skipped).
    using CQueuePointReader = bool (*)(void* user, int32_t index, int32_t* offset, double* value);
    void appendQueueEvents(int32_t hostIndex, int32_t points, CQueuePointReader getPoint, void* user);
    int32_t eventCount() const { return m_events.count(); }
    const CTimedEvent& eventAt(int32_t i) const { return m_events[i]; }
    void clearEvents() { m_events.clear(); }

    virtual void onTimedEvent(const CTimedEvent& event);
    // Host parameter `hostIndex` takes the value (realtime path); indices out of range: nothing.
    virtual void onParamChangeEvent(const CTimedEvent& event);

    // ---- Channel configuration and host information ----------------------------------------
    // Audio or main thread, never during a block: the host's counts (input total = main +
    // side-chain). The side-chain is cut so that the total stays within 16. True when a count
    // changed (layout changed is then set).
    bool setChannelCounts(int32_t inputTotal, int32_t sidechain, int32_t output);
    void setInputFormat(bool is64, bool interleaved);
    void setSidechainBuffers(void** buffers, bool is64, bool interleaved);
    // Also copied into the output process, whose writer reads them.
    void setOutputFormat(bool is64, bool interleaved);
    bool isLayoutChanged() const { return m_layoutChanged; }

    // Announces changed counts to the clients and the graph; the binding follows it with
    // updateRouting(true, ...) under the wrapper mutex, or, on the audio thread, with
    // requestRoutingUpdate.
    void resetChannelMap();
    // Any thread: the next idle tick rewrites the default routing with force, under the
    // wrapper mutex. The audio thread's way to follow a layout it found changed: the rewrite
    // waits on parameter locks the user interface holds.
    void requestRoutingUpdate() { m_routingPending.store(true, std::memory_order_release); }
    // A rate outside the usable range (a NaN included) is ignored: the instance keeps its rate.
    void setSampleRate(double rate);
    void setOffline(bool offline);
    // A tempo that is not a finite number is ignored.
    void setHostTempo(double bpm);
    void setHostRecording(bool recording);
    void setHostTrackName(const CString& name);
    virtual void requestLatencyChange();
    void ackLatencyChange();
    int32_t getLatency() const;
    double getTailSeconds() const { return m_tail; }

    // Main thread: the host's channel names (main input, then side-chain) under the wrapper
    // mutex, then the default routing rewritten with force.
    void setHostChannelNames(const CStringArray& input, const CStringArray& sidechain);
    // Callers hold the wrapper mutex. Rewrites the routing parameters to the host's layout
    // while the user left them at their default layout.
    void updateRouting(bool force, CAudioParamUndoData* undo, CAudioParamChangeList* list);
    // Takes the wrapper mutex and rewrites without force (after a preset was applied).
    virtual void refreshRouting(CAudioParamUndoData* undo, CAudioParamChangeList* list);
    void updateRouting(CAudioParamUndoData* undo, CAudioParamChangeList* list) override
    {
        refreshRouting(undo, list);
    }
    void updateOversampling(bool offline);
    pthread_mutex_t* wrapperMutex() { return &m_mutex; }

    // ---- Host state and editor size (main thread) --------------------------------------------
    CError* getState(COutputStream& stream);
    // A state that fails to read changes nothing: the refusal is logged and kept for the
    // user (`takeStateNotices`). Bytes after the state's block refuse it.
    CError* setState(CInputStream& stream);
    CError* getStateBankOrPreset(CByteBuffer& out, bool preset, bool header);
    CError* setStateBankOrPreset(const void* data, int32_t size, bool preset, bool header);
    // Why the last state was refused (the record's message); empty after one that loaded.
    const CString& stateRefusal() const { return m_stateRefusal; }
    // Appends what the user has not yet been told of refused states, each refusal once.
    void takeStateNotices(CStringArray& messages);

    // The stored scale, clamped to the selectable scales.
    static double readUIScale();
    // The scale of this instance's editor: the stored one, or what fitting it to its screen or
    // the host's window made of it for this opening (the user's stored scale stays).
    double getUIScale() const { return m_uiScale; }
    // The stored scale and the editor's size at it, with no screen known yet.
    void getEditorSize();
    // The editor's size in pixels at `scale`: the window-size parameter's, at most the room
    // of the screen it was fitted to, at least the minimum (which wins).
    void editorSizeAt(double scale, int32_t* width, int32_t* height);
    // The window-size parameter's size in layout units (the declared default while it holds
    // none); false when it is no number.
    bool windowSizeUnits(double* width, double* height);
    // The room a screen's visible part leaves an editor inside a host's window whose frame
    // (the host's own bars and borders and the window manager's) takes `frame` around it; at
    // least one pixel. Empty for an unknown screen.
    static CScreenRect roomOn(const CScreenRect& visible, const CFrameInsets& frame);
    // What a host's window takes around the editor as the editor counts on it for its first
    // size, which it keeps: a host's bar and borders inside the window manager's frame (the
    // manager's as it told it where that is more than a title bar and borders), or the widest
    // frame a host's window was measured with in this process where that is more. It never
    // depends on whether or when the manager answered: a stored scale opens at one size.
    static CFrameInsets guessedHostFrame();
    // A host's window was measured: the next editors count on no less.
    static void rememberHostFrame(const CFrameInsets& frame);
    // Nothing measured or told from now on, as in a new process.
    static void forgetHostFrame();
    // The window manager told the frame it puts around a top-level window.
    static void rememberManagerFrame(const CFrameInsets& frame);
    // Whether the editor at its designed size (the window-size parameter's default, at least the
    // minimum) fits `room` at `scale`; an empty room holds every scale.
    bool fitsAt(double scale, const CScreenRect& room);
    // `scale` when it fits `room`, else the largest scale below it in steps of 5 % that does;
    // the smallest selectable when none does.
    double fittingScale(double scale, const CScreenRect& room);
    // Fits this instance's editor into the room `visible` (a screen's visible part) leaves
    // inside a host's window of that frame: at a scale whose designed size fits, never larger
    // than the room. The user's stored scale and the window-size parameter stay as they are.
    void fitEditorTo(const CScreenRect& visible, const CFrameInsets& frame);
    // The editor is never larger than `room` from now on (empty: no limit known).
    void setEditorLimit(const CScreenRect& room);
    // The largest editor the screen it was fitted to holds, in pixels; false when not known.
    bool editorLimit(int32_t* width, int32_t* height) const;
    // The scale of the open editor from now on (fitted, or the one the host's window holds);
    // the editor's size follows.
    void setUIScale(double scale);
    int32_t editorWidth() const { return m_editorWidth; }
    int32_t editorHeight() const { return m_editorHeight; }
    bool updateWindowSize();
    bool checkSizeConstraint(int32_t* minWidth, int32_t* minHeight);
    // The window-size parameter takes width × height at the editor's scale, in whole units: the
    // nearest, or with `covering` the fewest whose pixels are not smaller (a host's own window,
    // which the editor fills; the limit holds it to the window).
    void setEditorSize(int32_t width, int32_t height, bool covering = false);
    virtual int32_t onEditorSizeChanged() { return 0; }

    // ---- Data provider of the interface base (any thread) ------------------------------------
    int32_t getInternalChannelCount() override { return m_intChannelCount; }
    int32_t getGroupCount() override { return m_groupCount; }
    int32_t getInputChannelCount() override;
    int32_t getOutputChannelCount() override;
    int32_t getSidechainChannelCount() override;
    double getSampleRate() override;
    void beginEditByIndex(CAudioParamEntry* entry, int32_t group, int32_t element) override;
    void endEditByIndex(CAudioParamEntry* entry, int32_t group, int32_t element) override;
    void importChannelLabels() override;

    // ---- Host hooks the binding supplies ------------------------------------------------------
    // onExtParamChanged (CAudioExtParamHostBridge) as well.
    virtual void notifyProgramChange(const CUpdateInfo* update) = 0;
    virtual void hostBeginEdit(int32_t hostIndex) = 0;
    virtual void hostEndEdit(int32_t hostIndex) = 0;

    // ---- What the binding reads ----------------------------------------------------------------
    CObject* rootObject() const { return m_root; }
    // The address the editor's root attribute "BaseConnectorRootPtr" carries.
    CObject** rootObjectSlot() { return &m_root; }
    CObject* pluginObject() const { return m_plugin; }
    CObject* projectObject() const { return m_project; }
    CAudioEnv* env() const { return m_context.env; }
    CAudioParamCollector* collector() const { return m_context.collector; }
    CAudioVizCollector* vizCollector() const { return m_context.vizCollector; }
    CAudioParamRegistry* registry() const { return m_registry; }
    CAudioExtParamList* extParams() const { return m_extParams; }
    CAudioCCTable* ccTable() const { return m_ccTable; }
    CAudioInterfaceBase* interfaceBase() const { return m_interfaceBase; }
    CModOutput* outputModule() const { return m_outputModule; }
    CAudioProcessBase* mainProcess() const { return m_mainProcess; }
    CAudioProcessLink* inputLink() const { return m_inputLink; }
    const CString& appName() const { return m_appName; }
    const CString& vendorName() const { return m_vendorName; }
    uint32_t pluginCode() const { return m_pluginCode; }
    int32_t versionMajor() const { return m_version[0]; }
    int32_t versionMinor() const { return m_version[1]; }
    int32_t versionPatch() const { return m_version[2]; }
    bool usesSidechain() const { return m_useSidechain; }
    bool isVizAlwaysActive() const { return m_vizAlwaysActive; }
    bool isSymmetricIO() const { return m_symmetricIO; }
    bool usesHostTempo() const { return m_useHostTempo; }
    bool usesWindowResizing() const { return m_useWindowResizing; }
    bool usesRouting() const { return m_useRouting; }
    int32_t oversamplingMode() const { return m_oversamplingMode; }
    const CDenormNoise& noiseState() const { return m_noise; }
    // Block buffers the audio thread went without since the instance was made: new ones only
    // the system allocator would have made, which that thread never asks. Any thread.
    int32_t refusedBlockBuffers() const;
    // Input samples that were not finite (NaN, infinities) since the instance was made: the
    // analysers took them as silence; the host's output keeps them. Any thread.
    int64_t nonFiniteSamples() const { return m_nonFinite.load(std::memory_order_relaxed); }
    // Non-finite values among x[0..n) set to 0; how many there were. Any thread.
    static int32_t silenceNonFinite(double* x, int32_t n);
    // Host index of the host parameter driving (entry, group, element), or -1.
    int32_t hostIndexOf(const CAudioParamEntry* entry, int32_t group, int32_t element) const;

    // ---- Steps of init, public for their checks -----------------------------------------------
    // "plugin-code": exactly four characters, the first in the top byte.
    static CError* acquirePluginCode(const CString& text, uint32_t* code);
    // "app-version": two or three non-negative integers separated by '.'.
    static CError* parseVersion(const CString& text, int32_t version[3]);
    // "plugin-tail": 0 when empty, 0.4 when not a number.
    static double parseTail(const CString& text);
    // The outputs' silence flags (bit c: output c) after a block, from the main input's: an
    // output that passed a silent input on, or heard no input, is silent. None is claimed
    // where the graph wrote the outputs (a soloed group) or beyond the outputs written.
    // Audio thread.
    uint64_t outputSilence(uint64_t inputSilence) const;
    // A step of writeOutputs, public for its check: out[j] = float(in[j]), rounded as the
    // control word says, in the AVX build where the processor has it. Any thread.
    static void doublesToFloats(const double* in, float* out, int32_t count);

protected:
    // One sub-block of a host block (inputs in, graph, outputs out), after its events.
    virtual void processSubBlock(void** inputs, void** outputs, int32_t offset, int32_t length);
    // Steps of a block, also used by the one-sample priming pass.
    void updateViz(bool first, int32_t frames);
    void readInputs(void** buffers, int32_t frames, int32_t offset, bool interleaved, bool is64, int32_t firstChannel,
                    int32_t count);
    void writeOutputs(CModOutput* output, void** outputs, int32_t frames, int32_t offset);
    // The host's main input, unchanged, into its outputs (an analyser never changes the
    // audio); an output without an input of its own hears a mono input, else silence.
    void passInputs(void** inputs, void** outputs, int32_t frames, int32_t offset);
    // The main input channel output `c` hears, or -1 for silence.
    int32_t passedInput(int32_t c) const;
    // Dispatches the events at the current position; returns how many ran, and shortens
    // *length to the next event.
    int32_t dispatchEvents(int32_t* length);
    void updateChannels();
    CError* withLocation(CError* error) const;
    // The state operations' result, passed through: a refusal is logged and noted.
    CError* noteStateResult(CError* error);

    class CProgramChangeListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        using COwnedUpdateListener::COwnedUpdateListener;
        ~CProgramChangeListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
    };
    class CWinSizeParamListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        using COwnedUpdateListener::COwnedUpdateListener;
        ~CWinSizeParamListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
    };

    CObject* m_root = nullptr;
    CObject* m_project = nullptr;
    CObject* m_plugin = nullptr;
    CAudioExtParamList* m_extParams = nullptr;
    CAudioParamRegistry* m_registry = nullptr;
    // The routing presets' registry, when the product has one: its presets rewrite the routing
    // as the master's do.
    CAudioParamRegistry* m_routingRegistry = nullptr;
    uint32_t m_pluginCode = 0;
    int32_t m_intChannelCount = 0;
    int32_t m_groupCount = 0;
    int32_t m_version[3] = {0, 0, 0};
    double m_tail = 0.0;
    bool m_useSidechain = false;
    bool m_vizAlwaysActive = false;
    bool m_symmetricIO = false;

    CAudioProcessLink* m_inputLink = nullptr;
    int32_t m_inputChannelCount = 1;
    int32_t m_outputChannelCount = 1;
    bool m_layoutChanged = true;
    void** m_sidechainBuffers = nullptr;
    int32_t m_sidechainChannelCount = 0;

    pthread_mutex_t m_mutex;  // recursive: host channel names and the routing rewrite
    CStringArray m_hostInputNames;
    CStringArray m_hostSidechainNames;
    bool m_hostNamesKnown = false;
    bool m_started = false;

    CArray<CTimedEvent, 2> m_events;
    int32_t m_eventCursor = 0;
    int32_t m_eventPosition = 0;

    CAudioInterfaceBase* m_interfaceBase = nullptr;
    CBlockBufferPoolSet* m_poolSet = nullptr;
    CAudioProcessBuilder* m_builder = nullptr;
    CAudioProcessContext m_context;
    // Raised by the solo switches through the context (audio thread).
    uint32_t m_soloSilences = 0;
    // The graph, not the pass, wrote outputs in the last block (audio thread).
    bool m_graphWroteOutputs = false;
    // The loudness weighting the modules of a channel share through the context (audio thread).
    CKWeightingShare* m_kWeightingShare = nullptr;
    CLoudnessProgramme* m_loudnessProgramme = nullptr;
    CString m_appName;
    CString m_vendorName;
    CString m_mainProcessName;
    CAudioProcessBase* m_mainProcess = nullptr;
    CString m_outputProcessName;
    CAudioProcessBase* m_outputProcess = nullptr;
    CModOutput* m_outputModule = nullptr;
    CAudioCCTable* m_ccTable = nullptr;
    // entry -> (element x 256 + group -> host index)
    CMap<const CAudioParamEntry*, CMap<int32_t, int32_t>> m_hostIndexMap;

    bool m_inputIs64 = false;
    bool m_inputInterleaved = false;
    bool m_outputIs64 = false;
    bool m_outputInterleaved = false;
    bool m_sidechainIs64 = false;
    bool m_sidechainInterleaved = false;

    bool m_latencyAcknowledged = false;
    int32_t m_rtOversampling = 0;
    int32_t m_oversamplingMode = 0;
    double m_hostTempo = 0.0;
    bool m_hostRecording = false;
    bool m_useHostTempo = false;
    bool m_useHostRecording = false;
    bool m_offline = false;

    CAudioParamEntry* m_hostOversamplingParam = nullptr;
    CAudioParamEntry* m_hostOfflineParam = nullptr;
    CAudioParamEntry* m_hostLatencyChangeParam = nullptr;
    CAudioParamEntry* m_hostBpmParam = nullptr;
    CAudioParamEntry* m_hostRecParam = nullptr;
    CAudioParamEntry* m_hostTrackNameParam = nullptr;
    CAudioParamEntry* m_windowSizeParam = nullptr;

    static constexpr int32_t kMaxStateNotices = 4;
    CString m_stateRefusal;
    CStringArray m_stateNotices;

    double m_uiScale = 1.0;
    int32_t m_editorWidth = 0;
    int32_t m_editorHeight = 0;
    int32_t m_editorLimitWidth = 0;  // the room of the editor's screen; 0: not known
    int32_t m_editorLimitHeight = 0;
    bool m_useWindowResizing = false;
    bool m_useRouting = false;
    bool m_routingKnown = false;
    bool m_useMidSide = false;
    CDenormNoise m_noise;
    bool m_useDenorm = false;
    std::atomic<int64_t> m_nonFinite{0};

    CAudioParamEntry* m_inChannelNamesParam = nullptr;
    CAudioParamEntry* m_groupNamesParam = nullptr;
    CAudioParamEntry* m_inRoutingParam = nullptr;
    CAudioParamEntry* m_groupingParam = nullptr;
    CAudioParamEntry* m_outRoutingParam = nullptr;
    CAudioParamEntry* m_msPairsParam = nullptr;
    CAudioParamEntry* m_sidechainParam = nullptr;
    CAudioParamEntry* m_sidechainMuteParam = nullptr;

    CWinSizeParamListener* m_winSizeListener = nullptr;
    CProgramChangeListener m_programChangeListener;

private:
    CError* build();
    static void onIdleTimer(void* self);
    CAudioParamEntry* bindParam(const char* name);
    bool tryEnterProcess();
    void enterControl();
    void leaveProcess();
    // After the priming pass of an activation: the memory the first blocks draw on.
    void reserveForBlocks();

    // 0 free, 1 a block runs, 2 activation or deactivation primes the graph.
    std::atomic<int32_t> m_processGate{0};
    // The sample rate to announce to the clients from the main thread.
    std::atomic<bool> m_sampleRatePending{false};
    // A layout change found by the audio thread: the routing rewrite it asks of the idle work.
    std::atomic<bool> m_routingPending{false};
    int32_t m_maxBlockSize = kMaxSubBlock;
    uint64_t m_idleTimer = 0;
    bool m_idleTimerInstalled = false;
    pthread_mutex_t m_mainMutex;
};

}  // namespace qel
