// Base of every processing kernel a terminal process hosts: the channels it reads, the
// output channels it writes, its parameter slots and changed flags, and the operations the
// host calls in a fixed order. Called by the hosting process only: on the audio thread, or
// while the graph is built.
#pragma once

#include "Audio/CAudioChannel.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CAudioParamStorage;
class CAudioProcessBase;
class CBlockBufferPoolSet;
struct CAudioProcessContext;
struct CBlockBufferPool;

class CAudioModule : public CCheckedObject {
public:
    static constexpr int32_t kMaxInputs = 16;
    static constexpr int32_t kMaxOutputs = 32;

    // One output channel: its description as a channel record, then the buffer that
    // `process` leaves there with one reference for the host to take over.
    struct COutput {
        int32_t code;
        int32_t tag;
        int32_t latency;
        double* buffer;
        uint32_t origin;  // that of the input the output is made from
    };

    // A parameter the module reads: the host's value store and the changed flag the host sets.
    struct CParamSlot {
        const CAudioParamStorage* values = nullptr;
        uint8_t changed = 0;
    };

    CAudioModule() = default;
    ~CAudioModule() override = default;
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;

    // After the host set group, channel, position, rate, inputs and outputs; again when the
    // module is reused for another channel. Audio thread (made modules are handed over to it):
    // allocate in the constructor or registerParams, which run where the module is made.
    virtual void init();
    // At every reset of the host.
    virtual void prepare();
    // Reads isConfigChanged, isParamsChanged and the changed flags the host set (the host
    // clears them afterwards); may change the output records.
    virtual void update();
    // One sub-block of blockLength samples.
    virtual void process() = 0;
    // Once, right after creation: fills changedFlags and calls registerParam per index.
    virtual void registerParams();
    // Gives back to the block-buffer pool what the module keeps between blocks (working
    // buffers, filter states). The host calls it on the audio thread before another thread
    // may destroy the module; the module may be used again afterwards.
    virtual void releasePoolBlocks();

    // Points *values at the host's value store of allocation `index`. When the host has no
    // such allocation the pointer stays as it was and "regModuleParam error <index>" (with
    // " // " and the process name) goes to the log.
    static void registerParam(CAudioProcessBase* process, int32_t index, const CAudioParamStorage** values);
    // The slot's changed flag as entry `index` of changedFlags, and its store registered.
    void registerSlot(int32_t index, CParamSlot& slot);
    // A line to the log, followed by " // " and the process's full name when it has one.
    static void logLine(const CAudioProcessBase* process, const char* line);

    // A parameter value as every module reads it: group 0 of a single-group store, else the
    // module's group; element 0 of a single-element store, else its position; the store's
    // template when that element does not exist, 0 beyond it; `builtIn` without a store.
    double readParam(const CAudioParamStorage* values, double builtIn, int32_t component = 0) const;
    // The same rule at any group and element, for processes that read a value per channel:
    // false when the store has no values at all.
    static bool readValue(const CAudioParamStorage* values, int32_t group, int32_t element, double* out,
                          int32_t component = 0);

    // Checked writes of the fixed tables: false (and nothing written) beyond 16 inputs or
    // 32 outputs, or for a code outside 0..31.
    bool addInput(CAudioChannel** channel);
    bool addOutput(int32_t code, int32_t tag, int32_t latency, uint32_t origin = 0);
    // slotCount entries, all null; false when out of memory.
    bool setSlotCount(int32_t count);

    // Two values of the audio environment, read under its lock: the stream time in seconds
    // and the display frame rate modules publish at (defaults without a context).
    double streamTime() const;
    double vizRate() const;

    double* inputBuffer(int32_t i) const { return (*inputs[i])->buffer; }
    const CAudioChannel& inputChannel(int32_t i) const { return **inputs[i]; }

    CAudioProcessBase* hostProcess = nullptr;  // not owned
    CAudioProcessContext* context = nullptr;
    CBlockBufferPoolSet* poolSet = nullptr;
    CBlockBufferPool* pool = nullptr;
    int32_t group = 0;
    int32_t channel = 0;  // -1: the module takes the whole port
    int32_t position = 0;  // the host's element index
    int32_t slotCount = 0;
    CArray<uint8_t*, 8> changedFlags;  // by parameter index; entries may stay null
    bool isConfigChanged = false;
    bool isParamsChanged = false;
    CAudioChannel** inputs[kMaxInputs] = {};  // the host port's channel pointers
    int32_t inputCount = 0;
    COutput outputs[kMaxOutputs] = {};
    int32_t outputCount = 0;
    double sampleRate = 44100.0;
    int32_t latency = 0;
    int32_t blockLength = 0;
    CAudioModule* nextSpare = nullptr;  // made off the audio thread, on its way to the host
};

}  // namespace qel
