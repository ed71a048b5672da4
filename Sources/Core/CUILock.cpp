#include "Core/CUILock.h"

#include <atomic>

#include "Core/CMemPool.h"

namespace qel {

namespace {

pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
// The holder is written before `s_held` is raised and read after it is seen raised: a thread
// that does not hold the lock never mistakes itself for the holder.
std::atomic<pthread_t> s_owner{};
std::atomic<bool> s_held{false};
int s_depth = 0;  // the holder's only

// The calls that wait for the holder to let go of the lock. Only the holder asks for them, so
// they are the lock's like its depth: the outermost unlock takes them out before it lets go.
// The first few have room here; more grow a list from the memory pool (a host call asked for
// each of dozens of editors must not be lost).
struct CDeferredCall {
    void (*call)(void*);
    void* user;
};
constexpr int kInlineDeferred = 8;
CDeferredCall s_inline[kInlineDeferred];
CDeferredCall* s_calls = s_inline;
int s_count = 0;
int s_capacity = kInlineDeferred;

// What the outermost unlock took out, run on its thread after the lock is let go.
struct CTakenCalls {
    CDeferredCall inlineCalls[kInlineDeferred];
    CDeferredCall* calls = nullptr;
    int count = 0;
    bool owned = false;  // `calls` is a grown list, freed once they ran
};

// With the lock held.
bool growDeferred()
{
    const int capacity = s_capacity * 2;
    auto* grown = static_cast<CDeferredCall*>(CMemPool::alloc(sizeof(CDeferredCall) * uint64_t(capacity)));
    if (!grown) return false;
    for (int i = 0; i < s_count; ++i) grown[i] = s_calls[i];
    if (s_calls != s_inline) CMemPool::free(s_calls);
    s_calls = grown;
    s_capacity = capacity;
    return true;
}

// With the lock held: the list is taken as it is, and the lock's own starts empty again.
void takeDeferred(CTakenCalls& taken)
{
    taken.count = s_count;
    if (s_calls == s_inline) {
        for (int i = 0; i < s_count; ++i) taken.inlineCalls[i] = s_inline[i];
        taken.calls = taken.inlineCalls;
    } else {
        taken.calls = s_calls;
        taken.owned = true;
        s_calls = s_inline;
        s_capacity = kInlineDeferred;
    }
    s_count = 0;
}

bool heldBy(pthread_t self)
{
    return s_held.load(std::memory_order_acquire) && pthread_equal(s_owner.load(std::memory_order_relaxed), self);
}

}  // namespace

void CUILock::lock()
{
    const pthread_t self = pthread_self();
    if (heldBy(self)) {
        ++s_depth;
        return;
    }
    pthread_mutex_lock(&s_mutex);
    s_owner.store(self, std::memory_order_relaxed);
    s_held.store(true, std::memory_order_release);
    s_depth = 1;
}

void CUILock::unlock()
{
    if (--s_depth > 0) return;
    CTakenCalls taken;
    if (s_count > 0) takeDeferred(taken);
    s_held.store(false, std::memory_order_release);
    pthread_mutex_unlock(&s_mutex);
    // In the order asked. A call that takes the lock and asks for more runs those when it lets
    // go, before the rest of these.
    for (int i = 0; i < taken.count; ++i) taken.calls[i].call(taken.calls[i].user);
    if (taken.owned) CMemPool::free(taken.calls);
}

bool CUILock::afterRelease(void (*call)(void* user), void* user)
{
    if (!call) return false;
    if (!isHeld()) {
        call(user);
        return true;
    }
    if (s_count == s_capacity && !growDeferred()) return false;
    s_calls[s_count++] = CDeferredCall{call, user};
    return true;
}

bool CUILock::isHeld() { return heldBy(pthread_self()); }

bool CUILock::isUIThread(pthread_t home)
{
    const pthread_t self = pthread_self();
    if (s_held.load(std::memory_order_acquire)) return pthread_equal(s_owner.load(std::memory_order_relaxed), self);
    return pthread_equal(home, self);
}

}  // namespace qel
