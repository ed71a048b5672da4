// Makes and destroys an instance's processes and modules off the audio thread while that
// thread owns the graph: requests and retired processes travel through lock-free lists and
// `runPending` does the work on another thread. Without a builder, or while it does not
// defer, everything happens in place on the thread that runs the graph.
#pragma once

#include <atomic>

#include "Core/CCheckedObject.h"
#include "Core/QelDefs.h"

namespace qel {

class CAudioProcessBase;
class CAudioProcessDefBase;
class CString;
struct CAudioProcessContext;
struct CBlockBufferPool;

class CAudioProcessBuilder {
public:
    // One piece of work handed from the audio thread to the builder. Exactly one side frees
    // it: the builder when the requester gave it up before it was done, otherwise the
    // requester after taking the result.
    class CRequest : public CCheckedObject {
    public:
        static constexpr int32_t kQueued = 0;
        static constexpr int32_t kDone = 1;
        static constexpr int32_t kAbandoned = 2;

        // Builder thread: makes the result.
        virtual void fulfil() = 0;
        // Frees a result nobody will take; on the builder thread, or on the requester's
        // when it destroys itself.
        virtual void discard() {}

        bool isDone() const { return state.load(std::memory_order_acquire) == kDone; }
        // Requester: gives the request up. True when the builder will free it (nothing was
        // made yet); false when it was already done: the result is the requester's to dispose
        // of, and the request too.
        bool abandon()
        {
            int32_t expected = kQueued;
            return state.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel);
        }

        std::atomic<int32_t> state{kQueued};
        bool isOneWay = false;  // nobody waits for it: the builder frees it once run
        CRequest* next = nullptr;  // builder queue
    };

    // A process made by graph construction for a container, stack or multiband process.
    class CProcessRequest : public CRequest {
    public:
        void fulfil() override;
        void discard() override;

        CAudioProcessDefBase* def = nullptr;
        const CString* name = nullptr;
        CAudioProcessContext* context = nullptr;
        int32_t groupIndex = 0;
        int32_t elementIndex = 0;
        CBlockBufferPool* pool = nullptr;
        bool noStack = false;
        bool noBands = false;
        // Links the requester makes into the process when it wires it in; made with it.
        int32_t inputLinks = 0;
        CAudioProcessBase* process = nullptr;  // null when creation failed (logged by the builder)
    };

    // A log line written by the builder instead of the audio thread.
    class CLogRequest : public CRequest {
    public:
        void fulfil() override;
        char text[1280] = {};
    };

    // The requests are made on the audio thread, from its first block on: their classes are
    // kept stocked from now.
    CAudioProcessBuilder();
    // Runs what is still queued: destroy the graph (or keep it unused) before the builder.
    ~CAudioProcessBuilder();
    CAudioProcessBuilder(const CAudioProcessBuilder&) = delete;
    CAudioProcessBuilder& operator=(const CAudioProcessBuilder&) = delete;

    // On while the audio thread owns the graph (the shell's activation), off before the
    // graph is torn down.
    void setDeferred(bool on) { m_deferred.store(on, std::memory_order_release); }
    bool isDeferred() const { return m_deferred.load(std::memory_order_acquire); }
    static bool isDeferred(const CAudioProcessContext* context);

    // Audio thread: queues a request (lock-free).
    void submit(CRequest* request);
    // Audio thread: a process that left the graph (already unlinked) is destroyed later.
    void retire(CAudioProcessBase* process);

    // Not the audio thread, and not two threads at once: fulfils the queued requests, then
    // destroys the retired processes. A request queued before a retirement is always made
    // before that process (which may be its requester) goes. Returns the items handled.
    int32_t runPending();
    bool hasPending() const;

    // ---- For processes that make processes (containers, stacks, multiband) ---------------
    // Makes the process into *slot at once, or queues a request into *pending when the
    // owner's builder defers. True when *slot holds the new process. A failed creation is
    // logged and gives false. `inputLinks`: the links the owner will make into the process
    // when it wires it in on the audio thread; a deferred request makes them with it.
    static bool makeProcess(CAudioProcessBase* owner, CAudioProcessDefBase* def, const CString* name,
                            int32_t groupIndex, int32_t elementIndex, bool noStack, bool noBands,
                            CAudioProcessBase** slot, CProcessRequest** pending, int32_t inputLinks = 0);
    // Picks up a pending request: 0 while it is not done, 1 when *slot received the process,
    // -1 when its creation failed. The request is freed once done.
    static int32_t collect(CAudioProcessBase* owner, CProcessRequest** pending, CAudioProcessBase** slot);
    // Gives a pending request up (its process, if made, is disposed of).
    static void cancel(CAudioProcessBase* owner, CProcessRequest** pending);
    // Unlinks a process the owner no longer needs and destroys it (later, when deferred).
    static void dispose(CAudioProcessBase* owner, CAudioProcessBase* process);
    // Writes a line to the log: through the builder when it defers.
    static void log(const CAudioProcessBase* owner, const char* text);

private:
    std::atomic<bool> m_deferred{false};
    std::atomic<CRequest*> m_requests{nullptr};
    std::atomic<CAudioProcessBase*> m_retired{nullptr};
};

}  // namespace qel
