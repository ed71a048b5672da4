/*
 * Binds tasks to persistent threads, sleeps until they are done and gathers their errors. The spin
 * lock covers the scan of the threads' busy flags and task errors, while the mutex and condition
 * carry only the wake-up, through m_wake. addWorker binds without starting; wait scans and sleeps
 * in turn while a thread is busy; clear, which the destructor also runs, waits first and only then
 * frees the tasks and gives the threads back.
 */
#include "Core/CWorkerThreadPool.h"

#include "Core/CError.h"
#include "Core/CPersistentThread.h"
#include "Core/CWorkerThread.h"

namespace qel {

CWorkerThreadPool::CWorkerThreadPool()
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_cond, nullptr);
}

CWorkerThreadPool::~CWorkerThreadPool()
{
    // Must come first: the wait inside it still uses the mutex and the condition.
    clear();
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

CError* CWorkerThreadPool::addWorker(CWorkerThread* task)
{
    CPersistentThread* thread = CPersistentThread::takeIdle();
    if (!thread) {
        thread = new CPersistentThread();
        if (!thread)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CThread_runThread_createThreadError Error creating thread.");
        if (CError* e = thread->runThread(false)) {
            delete thread;
            return QEL_PASS(e, CString::empty());
        }
    }
    // The thread sleeps on its signal: nothing else touches these fields until it is started.
    thread->m_pool = this;
    delete thread->m_task;
    thread->m_task = task;
    thread->m_busy = false;
    task->m_thread = thread;
    CSpinLock::CGuard guard(m_lock);
    m_threads.append(thread);
    return nullptr;
}

void CWorkerThreadPool::wakeWaiter()
{
    pthread_mutex_lock(&m_mutex);
    m_wake = true;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

CError* CWorkerThreadPool::wait(bool stopOnError)
{
    for (;;) {
        CPtrArray logged;  // printed after the spin lock is released
        bool busy = false;
        CError* found = nullptr;
        m_lock.lock();
        for (int i = 0; i < m_threads.count(); ++i) {
            CPersistentThread* thread = threadAt(i);
            if (thread->m_busy) {
                busy = true;
                continue;
            }
            CWorkerThread* task = thread->m_task;
            if (!task || !task->m_error) continue;
            CError* error = task->m_error;
            // The error leaves the task here, because the task's destructor frees whatever it
            // still holds. With stopOnError the scan ends at the first one, and errors of later
            // tasks stay in place for the next wait.
            task->m_error = nullptr;
            if (stopOnError) {
                found = error;
                break;
            }
            logged.append(error);
        }
        if (!found && !busy) m_waiting = false;
        // Set in the same hold of the spin lock as the scan, so whoever takes the lock next finds
        // a flag that agrees with it.
        if (!found && busy) m_waiting = true;
        m_lock.unlock();

        for (int i = 0; i < logged.count(); ++i) CError::report(static_cast<CError*>(logged[i]));
        if (found) return QEL_PASS(found, CString::empty());
        if (!busy) return nullptr;

        pthread_mutex_lock(&m_mutex);
        while (!m_wake) pthread_cond_wait(&m_cond, &m_mutex);
        // The flag stays set until it is consumed here, so a wake-up sent before the caller sleeps
        // is not lost. It does not say that all tasks are done; the next turn scans again.
        m_wake = false;
        pthread_mutex_unlock(&m_mutex);
    }
}

void CWorkerThreadPool::clear()
{
    CError::release(wait(false));
    for (int i = 0; i < m_threads.count(); ++i) {
        CPersistentThread* thread = threadAt(i);
        delete thread->m_task;
        // Both pointers are reset before the push, since another pool may then take the thread,
        // and its addWorker deletes any task still found there.
        thread->m_task = nullptr;
        thread->m_pool = nullptr;
        CPersistentThread::pushIdle(thread);
    }
    m_threads.clear();
}

}  // namespace qel
