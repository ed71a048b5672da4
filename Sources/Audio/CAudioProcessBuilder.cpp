/*
 * Moves creation, destruction and logging from the thread that runs the graph to whichever thread
 * calls runPending. Requests and retired processes are pushed onto two linked stacks, and
 * runPending takes each stack whole with one exchange. An owner calls makeProcess, then polls
 * collect or gives up through cancel; the request's atomic state settles which side frees it. The
 * owner's pendingBuilds rises when a request is queued and falls in collect or cancel.
 */
#include "Audio/CAudioProcessBuilder.h"

#include <cstring>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"

namespace qel {

namespace {

// Creation on the current thread; a failure is logged and leaves nothing behind.
CAudioProcessBase* createNow(CAudioProcessDefBase* def, const CString* name, CAudioProcessContext* context,
                             int32_t groupIndex, int32_t elementIndex, CBlockBufferPool* pool, bool noStack,
                             bool noBands)
{
    CAudioProcessBase* process = nullptr;
    // createProcess may set process even when it reports an error, so the failure path deletes it;
    // if it is still null, the delete does nothing.
    if (CError* e = CAudioProcessDefBase::createProcess(def, &process, name, context, groupIndex, elementIndex, pool,
                                                        noStack, noBands)) {
        CError::print(e);
        CError::release(e);
        // A process whose init failed is not fit to run.
        delete process;
        return nullptr;
    }
    return process;
}

// Null for a missing owner or context as well as for a missing builder; the callers treat null
// like a builder that does not defer and work in place.
CAudioProcessBuilder* builderOf(const CAudioProcessBase* owner)
{
    return owner && owner->context ? owner->context->builder : nullptr;
}

}  // namespace

void CAudioProcessBuilder::CProcessRequest::fulfil()
{
    // A failed creation leaves process null, yet runPending still marks the request done, which is
    // how collect comes to return -1.
    process = createNow(def, name, context, groupIndex, elementIndex, pool, noStack, noBands);
    // Made here, the links the audio thread wires the process in with take nothing from the
    // memory pool there: however large the rewiring, it never depends on the pool's reserve.
    if (process) process->keepSpareLinks(inputLinks);
}

void CAudioProcessBuilder::CProcessRequest::discard()
{
    delete process;
    process = nullptr;
}

void CAudioProcessBuilder::CLogRequest::fulfil() { CConsole::print(text, true); }

CAudioProcessBuilder::CAudioProcessBuilder()
{
    CMemPool::keepReserveFor(sizeof(CProcessRequest));
    CMemPool::keepReserveFor(sizeof(CLogRequest));
}

// This is a single pass, so nothing may be submitted or retired once destruction has begun.
CAudioProcessBuilder::~CAudioProcessBuilder() { runPending(); }

bool CAudioProcessBuilder::isDeferred(const CAudioProcessContext* context)
{
    return context && context->builder && context->builder->isDeferred();
}

void CAudioProcessBuilder::submit(CRequest* request)
{
    CRequest* head = m_requests.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads head, so next must be set again on each try. The release order
        // publishes the request's fields to the acquire exchange in runPending; fill them all
        // before submitting.
        request->next = head;
    } while (!m_requests.compare_exchange_weak(head, request, std::memory_order_release, std::memory_order_relaxed));
}

void CAudioProcessBuilder::retire(CAudioProcessBase* process)
{
    CAudioProcessBase* head = m_retired.load(std::memory_order_relaxed);
    do {
        // The link lives in the process itself, so retiring allocates nothing, but a process may
        // be on this list only once.
        process->retiredNext = head;
    } while (!m_retired.compare_exchange_weak(head, process, std::memory_order_release, std::memory_order_relaxed));
}

bool CAudioProcessBuilder::hasPending() const
{
    // Looks at the two list heads only: work that a running runPending has already taken no longer
    // counts.
    return m_requests.load(std::memory_order_acquire) || m_retired.load(std::memory_order_acquire);
}

int32_t CAudioProcessBuilder::runPending()
{
    // Retired first: every request queued before a retirement is then visible below, so a
    // requester is never destroyed while its request waits.
    CAudioProcessBase* retired = m_retired.exchange(nullptr, std::memory_order_acquire);
    CRequest* stack = m_requests.exchange(nullptr, std::memory_order_acquire);
    CRequest* queue = nullptr;
    // Pushing A, B, C leaves the stack as C, B, A; this reversal restores A, B, C, so requests run
    // in the order they were submitted.
    while (stack) {
        CRequest* next = stack->next;
        stack->next = queue;
        queue = stack;
        stack = next;
    }
    int32_t handled = 0;
    while (queue) {
        CRequest* request = queue;
        queue = request->next;  // the request may be freed by its requester once done
        ++handled;
        // Given up before its turn: nothing was made, so there is only the request to free.
        if (request->state.load(std::memory_order_acquire) == CRequest::kAbandoned) {
            delete request;
            continue;
        }
        request->fulfil();
        if (request->isOneWay) {
            delete request;
            continue;
        }
        int32_t expected = CRequest::kQueued;
        // The requester may abandon while fulfil runs. The state is then 2 instead of the expected
        // 0, the exchange fails, and the result and request are freed here. After a successful
        // exchange the request belongs to the requester and must not be touched.
        if (!request->state.compare_exchange_strong(expected, CRequest::kDone, std::memory_order_acq_rel)) {
            request->discard();
            delete request;
        }
    }
    while (retired) {
        CAudioProcessBase* next = retired->retiredNext;
        delete retired;
        retired = next;
        ++handled;
    }
    return handled;
}

// ---- Owner side -----------------------------------------------------------------------------

bool CAudioProcessBuilder::makeProcess(CAudioProcessBase* owner, CAudioProcessDefBase* def, const CString* name,
                                       int32_t groupIndex, int32_t elementIndex, bool noStack, bool noBands,
                                       CAudioProcessBase** slot, CProcessRequest** pending, int32_t inputLinks)
{
    // False can mean queued, still waiting or failed; a non-null *pending tells the owner that a
    // request is outstanding.
    CAudioProcessBuilder* builder = builderOf(owner);
    if (builder && builder->isDeferred()) {
        // One request per pending slot: a repeated call while it waits queues nothing and ignores
        // its new arguments.
        if (*pending) return false;
        auto* request = new CProcessRequest;
        if (!request) return false;
        request->def = def;
        // Only the pointer is kept, so the name must stay valid until the builder has run the
        // request.
        request->name = name;
        request->context = owner->context;
        request->groupIndex = groupIndex;
        request->elementIndex = elementIndex;
        request->pool = owner->pool;
        request->noStack = noStack;
        request->noBands = noBands;
        request->inputLinks = inputLinks;
        *pending = request;
        ++owner->pendingBuilds;
        builder->submit(request);
        return false;
    }
    *slot = createNow(def, name, owner->context, groupIndex, elementIndex, owner->pool, noStack, noBands);
    return *slot != nullptr;
}

int32_t CAudioProcessBuilder::collect(CAudioProcessBase* owner, CProcessRequest** pending, CAudioProcessBase** slot)
{
    CProcessRequest* request = *pending;
    // Seeing kDone with acquire order also makes the process pointer written by the builder
    // visible here.
    if (!request || !request->isDone()) return 0;
    *pending = nullptr;
    --owner->pendingBuilds;
    CAudioProcessBase* process = request->process;
    delete request;
    // On failure *slot keeps its old value, and *pending is already null, so the owner may ask
    // again.
    if (!process) return -1;
    *slot = process;
    return 1;
}

void CAudioProcessBuilder::cancel(CAudioProcessBase* owner, CProcessRequest** pending)
{
    CProcessRequest* request = *pending;
    if (!request) return;
    *pending = nullptr;
    --owner->pendingBuilds;
    // If abandon moves the state from 0 to 2, the builder owns the request from here on. If it was
    // already 1, the process and the request are both freed on this side.
    if (request->abandon()) return;
    CAudioProcessBase* process = request->process;
    delete request;
    if (process) dispose(owner, process);
}

void CAudioProcessBuilder::dispose(CAudioProcessBase* owner, CAudioProcessBase* process)
{
    if (!process) return;
    // Unlinking comes before the hand-over because, once retired, the process can be deleted by
    // another thread at any moment.
    process->unlinkAll();
    // The pool stays on this thread; the rest of the process may go on another.
    process->releasePoolBlocks();
    CAudioProcessBuilder* builder = builderOf(owner);
    if (builder && builder->isDeferred())
        builder->retire(process);
    else
        delete process;
}

void CAudioProcessBuilder::log(const CAudioProcessBase* owner, const char* text)
{
    CAudioProcessBuilder* builder = builderOf(owner);
    if (!builder || !builder->isDeferred()) {
        CConsole::print(text, true);
        return;
    }
    auto* request = new CLogRequest;
    if (!request) return;
    request->isOneWay = true;
    // Copies at most 1279 characters; the zero-filled buffer keeps its last byte as terminator, so
    // longer text is cut. The caller's text need not outlive the call.
    std::strncpy(request->text, text, sizeof request->text - 1);
    builder->submit(request);
}

}  // namespace qel
