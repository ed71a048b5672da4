// Node of the processing graph: input ports with links and channel slots, the targets it
// feeds through output links or pass-through entries, delay lines, parameter bindings and
// countdown timers. Wired before processing starts or inside update passes, run on the
// instance's audio thread; no locks: the graph belongs to one thread at a time.
#pragma once

#include "Audio/CAudioChannel.h"
#include "Audio/CAudioChannelRecord.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamAllocDef;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioParamStorage;
class CAudioProcessDefBase;
class CAudioProcessLink;
class CAudioProcessPort;
class CBlockBufferPoolSet;
class CError;
struct CAudioInputCombiner;
struct CAudioParamWatcher;
struct CAudioProcessContext;
struct CAudioProcessDelayLine;
struct CBlockBufferPool;

class CAudioProcessBase : public CCheckedObject {
public:
    static constexpr int32_t kMaxOutputLinks = 17;
    static constexpr int32_t kMaxOutputChannels = 32;
    static constexpr int32_t kTimerChunk = 32;

    struct COutputTarget {
        CAudioProcessBase* process;
        int32_t portId;
        int32_t groupSelector;
        bool operator==(const COutputTarget& o) const
        {
            return process == o.process && portId == o.portId && groupSelector == o.groupSelector;
        }
    };
    // One pass-through entry as execution walks it: the port's channel pointers go into
    // the target's link every block.
    struct CForward {
        CAudioProcessLink* link;
        CAudioChannel** channels;
        int32_t count;
    };
    struct CTimer {
        double remaining;  // seconds
        uint8_t* flag;     // set to 1 when the time has passed
        CTimer* next;
    };

    CAudioProcessBase();
    // Releases bindings, filters, timers, lists and ports. Does not unwire: whoever destroys
    // a wired process calls unlinkAll first.
    ~CAudioProcessBase() override;
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    virtual CError* init();
    // Resets every delay line of the process.
    virtual void reset();
    // Called by the update pass.
    virtual void update();
    // One block; the subclasses do the work.
    virtual void process();
    virtual void unlinkAll();
    virtual void bindParams();
    // Gives back to the block-buffer pool what the process (and what it holds) keeps between
    // blocks: buffers left in its links and its delay lines. The pool belongs to the audio
    // thread, so this runs there before another thread destroys the process.
    virtual void releasePoolBlocks();

    // Graph construction: the fields a new process takes from its creator. The pool set
    // comes from the context.
    void configure(const CString* fullName, CAudioProcessDefBase* definition, CAudioProcessContext* processContext,
                   int32_t group, int32_t element, CBlockBufferPool* blockPool);
    const CString& fullName() const { return name ? *name : CString::empty(); }

    // ---- Wiring ---------------------------------------------------------------------------
    CAudioProcessPort* getPort(int32_t id);  // made (appended) when missing; null when out of memory
    CAudioProcessPort* findPort(int32_t id) const;
    // A new link into a port of this process (the consumer); the first layout pushed into it
    // raises the change counter. A spare link is taken first.
    CAudioProcessLink* addPortLink(int32_t portId, int32_t groupSelector);
    // Links made ahead for the links this process is about to receive: whoever makes it off
    // the audio thread for wiring there (the builder) makes them with it, so that the wiring
    // takes no link from the memory pool. Unused ones go with the process.
    void keepSpareLinks(int32_t count);
    // The links a connectOutput from this process makes in its target: one from a producer,
    // one per output child of a container (one pass-through link while it has none).
    int32_t feedLinkCount() const;
    // A producing process holds at most 17 output links: a further target is refused with
    // an error and nothing is wired.
    CError* connectOutput(CAudioProcessBase* target, int32_t portId, int32_t groupSelector);
    void disconnectOutput(CAudioProcessBase* target, int32_t portId, int32_t groupSelector);
    void addPassThrough(int32_t portId, CAudioProcessBase* target, int32_t targetPortId);
    void removePassThrough(int32_t portId, CAudioProcessBase* target, int32_t targetPortId);
    CError* addOutputChild(CAudioProcessBase* child);
    void removeOutputChild(CAudioProcessBase* child);
    // Destroys a link of one of this process's ports (its buffers go back to the pool, its
    // delay lines with it), raises the change counter and rebuilds the link list; false when
    // the port does not hold it.
    bool destroyPortLink(CAudioProcessPort* port, CAudioProcessLink* link);
    void rebuildLinkList();
    void rebuildForwardList();

    // ---- Output channel table -----------------------------------------------------------
    void clearOutputChannels() { outputChannelCount = 0; }
    // Appends a record; the 33rd is refused with an error and the table stays as it was.
    CError* addOutputChannel(int32_t code, int32_t tag, int32_t latency, uint32_t origin = 0);
    // Pushes the table (output rate) into every output link.
    CError* pushOutputChannels();

    // ---- Parameters ---------------------------------------------------------------------
    // Values are read through *values; *changedMask tells the update pass which groups
    // changed (bit g mod 32, -1 all).
    void bindParam(int32_t allocIndex, const CAudioParamStorage** values, int32_t* changedMask);
    void bindAllocParam(const CAudioParamAllocDef* allocDef, const CAudioParamStorage** values, int32_t* changedMask);
    void watchParam(const CString& paramName, const CAudioParamStorage** values, int32_t* changedMask, bool allGroups,
                    bool allElements);
    CError* addParamFilter(CAudioParamFilterDef* filterDef, const CString& nameSuffix, CAudioProcessDefBase* definition);
    // Detaches every watcher of this process from its parameter: no change writes into the
    // process's fields any more. A subclass whose own members the watchers point into (heap
    // arrays its destructor frees before this class's runs) calls it first in its destructor.
    void unbindWatchers();
    // What unbound bindings read: a store without layout.
    static const CAudioParamStorage* emptyValues();

    // ---- Countdown timers ---------------------------------------------------------------
    // The flag is set to 1 in the first update pass that finds the time passed; until then
    // every block runs the update pass.
    void addTimer(double seconds, uint8_t* flag);
    // Every pending timer returns to the free list without firing.
    void dropTimers();
    // A chunk of free timers when none is left; false when out of memory. Processes that
    // will count down call it when they are made, so the audio thread's first timer takes
    // nothing from the memory pool.
    bool keepFreeTimers();
    bool hasPendingTimers() const { return timerHead != nullptr; }

    // ---- Execution ----------------------------------------------------------------------
    // Prepares the inputs of one block: rebuild after wiring or layout changes, update pass,
    // delay lines, junction combination, forwarding through pass-through links.
    void processGraph();
    // Drops the process's references to this block's buffers (junctions and link entries).
    void releaseBlockBuffers();
    // One more source of a combination: held pending, or folded with the three pending ones
    // into an accumulator of the combination's own (summed, or the maximum with isMax).
    static void addToCombiner(CAudioInputCombiner& combiner, double* source, bool isMax);
    // The final buffer of a combination: the pending sources summed and scaled.
    static void combineInputs(double** result, CAudioInputCombiner& combiner, double factor);
    bool rebuildChannels();
    void runUpdate();
    void setupDelayLines(bool recreate);
    void feedDelayLine(CAudioProcessDelayLine* line);

    // ---- Fields -------------------------------------------------------------------------
    bool producesOutput = true;  // false: connections are forwarded (containers)
    CBlockBufferPoolSet* poolSet = nullptr;
    CBlockBufferPool* pool = nullptr;
    const CString* name = nullptr;  // owned by the creator, kept alive as long as the process
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessContext* context = nullptr;
    int32_t groupIndex = 0;
    int32_t elementIndex = 0;
    CArray<CAudioProcessPort*, 8> ports;  // owned, in creation order; port 0 first
    CAudioProcessPort* mainPort = nullptr;
    double rate = 1.0;
    int32_t latency = 0;  // the largest latency of the channels the ports receive
    bool isConfigChanged = false;
    int32_t blockLength = 0;
    CArray<CAudioProcessBase*, 8> outputChildren;
    CAudioProcessLink* outputLinks[kMaxOutputLinks] = {};
    CArray<COutputTarget, 4> outputTargets;
    int32_t outputLinkCount = 0;
    int32_t lastOutputLinkIndex = -1;
    double outputRate = 44100.0;
    CAudioChannelRecord outputChannels[kMaxOutputChannels];
    int32_t outputChannelCount = 0;
    // Every link of the process points at it; above 0 the next block rebuilds.
    int32_t changeCounter = 1;
    CArray<CAudioProcessLink*, 8> linkList;  // null-terminated
    CArray<CAudioProcessLink*, 2> spareLinks;  // owned; see keepSpareLinks
    CArray<CAudioChannel*, 8> inputPointers;  // the sources of every junction
    CAudioChannel* junctionHead = nullptr;
    CArray<CForward, 2> forwards;  // terminated by a null link
    CArray<CAudioProcessDelayLine*, 8> delayLineList;  // null-terminated; owned by the links
    CAudioParamWatcher* watchers = nullptr;  // chained through ownerLink
    CStringArray aliasNames;
    CArray<CAudioParamFilter*, 4> filters;  // owned
    bool isUpdatePending = false;
    uint8_t isParamsDirty = 0;  // written by the collector's watchers on the audio thread
    CPtrArray timerChunks;
    CTimer* freeTimers = nullptr;
    CTimer* timerHead = nullptr;
    CTimer* timerTail = nullptr;
    CArray<int32_t*, 4> unboundMasks;
    // Processes this one asked the builder for and has not collected: until then every
    // block runs the update pass, which looks for them.
    int32_t pendingBuilds = 0;
    CAudioProcessBase* retiredNext = nullptr;  // the builder's list of processes to destroy

private:
    void addWatcherOn(const CString& paramName, const CAudioParamStorage** values, int32_t* changedMask, int32_t group,
                      int32_t element);
    void combineJunction(CAudioChannel* junction, int32_t end, int32_t mode);
    void fillMissingBuffers();
};

}  // namespace qel
