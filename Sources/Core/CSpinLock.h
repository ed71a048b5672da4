// 32-bit spin lock for short critical sections (thread-name map, pools, bridge table);
// constant-initialised, so process-wide locks need no constructor. Any thread; not recursive.
#pragma once

#include <sched.h>

#include <atomic>

#include "Core/QelDefs.h"

namespace qel {

class CSpinLock {
public:
    constexpr CSpinLock() = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    bool tryLock() { return !m_state.exchange(1, std::memory_order_acquire); }
    void lock()
    {
        for (int spins = 0; !tryLock(); ++spins) {
            // Spin on a plain load; past a short burst give the holder the processor.
            while (m_state.load(std::memory_order_relaxed)) {
                if (++spins < 64)
                    __builtin_ia32_pause();
                else
                    sched_yield();
            }
        }
    }
    void unlock() { m_state.store(0, std::memory_order_release); }

    // Holds the lock for the life of the scope.
    class CGuard {
    public:
        explicit CGuard(CSpinLock& lock) : m_lock(lock) { m_lock.lock(); }
        ~CGuard() { m_lock.unlock(); }
        CGuard(const CGuard&) = delete;
        CGuard& operator=(const CGuard&) = delete;

    private:
        CSpinLock& m_lock;
    };

private:
    std::atomic<int32_t> m_state{0};
};

}  // namespace qel
