// One task of a worker pool: `run` executes on a pooled thread. The pool's caller creates and
// starts it; the error of its last run waits in the task until the pool's `wait` takes it.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CError;
class CPersistentThread;

class CWorkerThread : public CCheckedObject {
public:
    CWorkerThread() = default;
    ~CWorkerThread() override;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Runs on the pooled thread; an error is kept for the pool's `wait`.
    virtual CError* run() = 0;

    // Runs the task (again) on its thread; only after the pool's `addWorker` took it.
    void start();

    // The thread that runs it; null until a pool took the task.
    CPersistentThread* thread() const { return m_thread; }

private:
    friend class CPersistentThread;
    friend class CWorkerThreadPool;

    CError* m_error = nullptr;            // owned; guarded by the pool's spin lock
    CPersistentThread* m_thread = nullptr;
};

}  // namespace qel
