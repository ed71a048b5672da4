#include "Core/CPersistentThread.h"

#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"

namespace qel {

namespace {

struct CFreeList {
    pthread_mutex_t mutex = QEL_RECURSIVE_MUTEX_INIT;
    CPersistentThread* head = nullptr;
    int count = 0;
    bool live = true;
};
constinit CFreeList s_free;


}  // namespace

CPersistentThread::CPersistentThread() : CPersistentThreadBase(CString("worker-thread")) {}

CPersistentThread::~CPersistentThread()
{
    // Joined before the task goes: the body must not be inside the task's `run`.
    stopThread();
    delete m_task;
    // The rest of a list is freed here in a loop, not by recursion through each destructor.
    CPersistentThread* next = m_next;
    m_next = nullptr;
    while (next) {
        CPersistentThread* after = next->m_next;
        next->m_next = nullptr;
        delete next;
        next = after;
    }
}

CError* CPersistentThread::run()
{
    while (waitSignal()) {
        CWorkerThread* task = m_task;
        CError* error = task ? task->run() : nullptr;
        CWorkerThreadPool* pool = m_pool;
        CSpinLock::CGuard guard(pool->m_lock);
        if (task) {
            // An error nobody collected from an earlier run is dropped for the newer one.
            CError::release(task->m_error);
            task->m_error = error;
        }
        m_busy = false;
        if (pool->m_waiting) {
            pool->m_waiting = false;
            pool->wakeWaiter();
        }
    }
    return nullptr;
}

void CPersistentThread::startTask()
{
    {
        CSpinLock::CGuard guard(m_pool->m_lock);
        m_busy = true;
    }
    signal();
}

CPersistentThread* CPersistentThread::takeIdle()
{
    CMutexLock lock(s_free.mutex);
    CPersistentThread* thread = s_free.head;
    if (thread) {
        s_free.head = thread->m_next;
        thread->m_next = nullptr;
        --s_free.count;
    }
    return thread;
}

void CPersistentThread::pushIdle(CPersistentThread* thread)
{
    CMutexLock lock(s_free.mutex);
    if (!s_free.live) {
        // After unload's clean-up nobody would ever join it: stop it now.
        delete thread;
        return;
    }
    thread->m_next = s_free.head;
    s_free.head = thread;
    ++s_free.count;
}

int CPersistentThread::idleCount()
{
    CMutexLock lock(s_free.mutex);
    return s_free.count;
}

CError* CPersistentThread::initProcess()
{
    CMutexLock lock(s_free.mutex);
    s_free.live = true;
    return nullptr;
}

void CPersistentThread::releaseProcess()
{
    CPersistentThread* head;
    {
        CMutexLock lock(s_free.mutex);
        head = s_free.head;
        s_free.head = nullptr;
        s_free.count = 0;
        s_free.live = false;
    }
    // Stops, joins and frees the whole list. The mutex itself is constant-initialised and
    // holds nothing to free, so it stays usable for calls that come after unloading began.
    delete head;
}

}  // namespace qel
