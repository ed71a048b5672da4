// Pooled thread: runs one task per start and sleeps in between. A cleared pool's threads wait
// on the process-wide free list for the next pool instead of being destroyed; the free list
// is used from any thread under its own mutex, and unloading stops and joins its threads.
#pragma once

#include "Core/CPersistentThreadBase.h"

namespace qel {

class CWorkerThread;
class CWorkerThreadPool;

class CPersistentThread : public CPersistentThreadBase {
public:
    CPersistentThread();
    // Stops and joins the thread, then frees its task and every thread linked after it.
    ~CPersistentThread() override;

    CError* run() override;
    void startTask() override;

    CWorkerThread* task() const { return m_task; }

    // ---- Free list of idle threads (any thread) -------------------------------------------------
    // The head idle thread, unlinked, or null when none waits.
    static CPersistentThread* takeIdle();
    static void pushIdle(CPersistentThread* thread);
    static int idleCount();

    // The free list's mutex and head are constant-initialised; `releaseProcess` stops, joins
    // and frees every idle thread (no pool may be in use), and a thread given back after it is
    // stopped at once; `initProcess` makes the list usable again.
    static CError* initProcess();
    static void releaseProcess();

private:
    friend class CWorkerThreadPool;

    CPersistentThread* m_next = nullptr;   // free-list link
    CWorkerThreadPool* m_pool = nullptr;   // pool served now; its spin lock guards m_busy
    CWorkerThread* m_task = nullptr;       // owned
    bool m_busy = false;
};

}  // namespace qel
