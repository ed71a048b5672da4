// The nested update lock of a parameter entry: an outermost lock holds the entry's recursive
// mutex and counts once in the collector; a nested lock points at its chain's outermost lock
// and holds nothing. A value on the stack of the scope that works on the entry; one thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAudioParamEntry;

class CAudioParamLock {
public:
    // Outermost when `caller` is null (blocks on the entry's mutex), nested otherwise.
    CAudioParamLock(CAudioParamEntry* entry, CAudioParamLock* caller);
    // Real-time acquisition for the audio thread: never waits. `isLocked()` tells whether it
    // got the entry; a failed try holds and counts nothing. Operations under a real-time
    // lock hand work that could block or allocate from the system to the collector's
    // deferred work instead of doing it.
    enum TryTag { kTry };
    CAudioParamLock(CAudioParamEntry* entry, TryTag);
    ~CAudioParamLock() { unlock(); }
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;

    // Releases an outermost lock (mutex first, then the collector's count, which may deliver
    // host notifications on this thread); nothing for a nested one. Idempotent.
    void unlock();

    CAudioParamEntry* entry() const { return m_entry; }
    CAudioParamLock* outer() const { return m_outer; }
    bool isOutermost() const { return m_outer == nullptr; }
    CAudioParamLock* outermost() { return m_outer ? m_outer : this; }
    // Whether this lock's chain holds its entry (a failed try does not).
    bool isLocked() const { return m_outer ? m_outer->m_held : m_held; }
    // Whether the chain was taken by the audio thread's non-blocking path.
    bool isRealtime() const { return m_outer ? m_outer->m_realtime : m_realtime; }

private:
    CAudioParamEntry* m_entry;
    CAudioParamLock* m_outer;
    bool m_held = false;
    bool m_realtime = false;
};

}  // namespace qel
