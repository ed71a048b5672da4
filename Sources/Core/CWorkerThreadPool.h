// Runs a set of tasks in parallel on persistent threads taken from the process-wide free
// list, and waits for them. One caller thread drives a pool (add, start, wait, clear); the
// pooled threads report back through the pool's spin lock and wake-up.
#pragma once

#include <pthread.h>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CSpinLock.h"

namespace qel {

class CError;
class CPersistentThread;
class CWorkerThread;

class CWorkerThreadPool : public CCheckedObject {
public:
    CWorkerThreadPool();
    ~CWorkerThreadPool() override;
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;

    // Binds the task to an idle thread (a new "worker-thread" when none is idle). The pool
    // owns the task from then on; on failure it stays the caller's. The task does not start
    // yet: `CWorkerThread::start` does that.
    CError* addWorker(CWorkerThread* task);
    // Waits until no task runs. With stopOnError the first error of a finished task comes back
    // at once (the caller owns it); without, task errors are logged and freed.
    CError* wait(bool stopOnError);
    // Waits for every task, frees the tasks and returns the threads to the free list.
    void clear();

    int count() const { return m_threads.count(); }
    CPersistentThread* threadAt(int i) const { return static_cast<CPersistentThread*>(m_threads[i]); }

private:
    friend class CPersistentThread;

    // Worker side, with the spin lock held: wakes a caller sleeping in `wait`.
    void wakeWaiter();

    CSpinLock m_lock;
    CPtrArray m_threads;
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_wake = false;
    bool m_waiting = false;
};

}  // namespace qel
