// Terminal process: hosts modules per channel of its main port (or one for the whole port),
// feeds them, runs them, hands their outputs on and swaps a module for a fresh one with a
// raised-cosine crossfade. Made where graph construction runs, everything else on the audio
// thread; while the builder defers, new modules come from its thread through the reuse list.
#pragma once

#include "Audio/CAudioModule.h"
#include "Audio/CAudioModuleHost.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"

namespace qel {

class CAudioProcessTerminalBase : public CAudioProcessBase, public CAudioModuleHost {
public:
    static constexpr int32_t kMaxModules = 16;
    static constexpr int32_t kMaxOutputRecords = 32;
    static constexpr double kMinCrossfadeSeconds = 0.0001;

    struct CParam {
        int32_t index;
        int32_t changedMask;  // the watcher's: one bit per group, -1 all
        bool isSmooth;
        bool useAllGroups;
        const CAudioParamStorage* values;
    };
    // Weight offset e of the raised cosine, its previous value and 2 cos(pi / N).
    struct COscillator {
        double e;
        double previous;
        double coefficient;
    };
    struct CSlot : CCheckedObject {
        CAudioModule* current = nullptr;   // owned
        CAudioModule* previous = nullptr;  // owned; faded out while isCrossfading
        bool isCrossfading = false;
        uint8_t isCrossfadeDone = 0;  // set by the countdown timer
        bool isUpdateDeferred = false;
        bool isSwapPending = false;  // a swap waits for a module from the builder
        int32_t preDelayLeft = 0;
        int32_t crossfadeLeft = 0;
        CArray<COscillator, 2> oscillators;
    };

    CAudioProcessTerminalBase() = default;
    // Destroys the retired modules and every slot's modules.
    ~CAudioProcessTerminalBase() override;

    // Binds the allocations and reads "xfade-length"; never fails.
    CError* init() override;
    void reset() override;
    void update() override;
    void process() override;
    void releasePoolBlocks() override;

    // A new module of the bound class, zero-filled and constructed; not yet set up.
    virtual CAudioModule* createModule() = 0;
    // createModule plus what every module gets once: host, context, pools, position,
    // changed flags and its parameter registrations. Any thread but the audio thread while
    // the builder defers.
    CAudioModule* makeModule();

    // For a module that reads a second port: out[i] receives the address of the channel
    // pointer of port `portId` that matches wanted[i] (index and tag); with n = 1 a channel
    // of the same tag serves when none matches both. Null where nothing matches.
    void findPortBuffers(CAudioChannel*** out, CAudioChannel** const* wanted, int32_t n, int32_t portId) const;

    bool findModuleParam(int32_t index, const CAudioParamStorage** values) const override;

    CAudioModule::COutput* outputRecords[kMaxOutputRecords] = {};
    int32_t outputRecordCount = 0;
    bool outputsChanged = false;
    bool outputPointersChanged = false;
    bool runListChanged = false;
    CArray<CSlot*, 8> slots;  // owned
    CArray<CAudioModule*, 8> runList;  // null-terminated
    int32_t runListCount = 0;
    CArray<CAudioModule*, 8> retiredModules;  // owned; last retired, first reused
    CArray<CSlot*, 8> crossfadingSlots;
    int32_t crossfadeSamples = 0;
    double crossfadeSeconds = kMinCrossfadeSeconds;
    int32_t maxParamIndex = -1;
    CArray<CParam, 2> params;

protected:
    bool obtainModule(CSlot* slot);
    void rebuildModules();
    bool startModuleSwap(CSlot* slot);
    void mixCrossfade(CSlot* slot);
    void publishOutputs();
    void refreshOutputs();
    void rebuildOutputRecords();
    void rebuildRunList();

private:
    class CModuleRequest;

    bool canObtainModule() const;
    void flagAll(CAudioModule* m);
    void clearFlags(CAudioModule* m);
    void endCrossfade(CSlot* slot);
    void endAllCrossfades();
    void releaseModuleOutputs();
    void retireModule(CAudioModule* m);
    void collectModules();
    void requestModules();
    bool canSwap() const;

    CModuleRequest* m_moduleRequest = nullptr;
    int32_t m_moduleShortage = 0;  // modules the last update could not get
    bool m_isShortOfModules = false;  // channels wait for modules: rebuild when they come
};

}  // namespace qel
