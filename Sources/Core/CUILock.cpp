#include "Core/CUILock.h"

#include <atomic>

namespace qel {

namespace {

pthread_mutex_t s_mutex = PTHREAD_MUTEX_INITIALIZER;
// The holder is written before `s_held` is raised and read after it is seen raised: a thread
// that does not hold the lock never mistakes itself for the holder.
std::atomic<pthread_t> s_owner{};
std::atomic<bool> s_held{false};
int s_depth = 0;  // the holder's only

// The calls that wait for this thread to let go of the lock.
struct CDeferredCall {
    void (*call)(void*);
    void* user;
};
constexpr int kMaxDeferred = 8;
thread_local CDeferredCall t_deferred[kMaxDeferred];
thread_local int t_deferredCount = 0;

void runDeferred()
{
    // Each in turn, the first first; one may ask for another.
    while (t_deferredCount > 0) {
        const CDeferredCall next = t_deferred[0];
        for (int i = 1; i < t_deferredCount; ++i) t_deferred[i - 1] = t_deferred[i];
        --t_deferredCount;
        next.call(next.user);
    }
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
    s_held.store(false, std::memory_order_release);
    pthread_mutex_unlock(&s_mutex);
    runDeferred();
}

bool CUILock::afterRelease(void (*call)(void* user), void* user)
{
    if (!call) return false;
    if (!isHeld()) {
        call(user);
        return true;
    }
    if (t_deferredCount >= kMaxDeferred) return false;
    t_deferred[t_deferredCount++] = CDeferredCall{call, user};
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
