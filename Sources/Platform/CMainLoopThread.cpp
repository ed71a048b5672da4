#include "Platform/CMainLoopThread.h"

#include <unistd.h>

#include "Platform/CRunLoop.h"

namespace qel {

CMainLoopThread::CMainLoopThread(CRunLoop* loop, pthread_mutex_t* lock)
    : CThread(CString("qel-mainloop")), m_loop(loop), m_lock(lock)
{
}

CMainLoopThread::~CMainLoopThread() { stop(); }

CError* CMainLoopThread::run()
{
    pthread_mutex_lock(m_lock);
    while (!m_stop.load(std::memory_order_acquire)) m_loop->runOnce(3600.0);
    pthread_mutex_unlock(m_lock);
    m_finished.store(true, std::memory_order_release);
    return nullptr;
}

void CMainLoopThread::stop()
{
    if (!isRunning()) return;
    m_stop.store(true, std::memory_order_release);
    // Woken until it has left: a successor thread briefly running the same loop may drain
    // one wake-up meant for this one.
    while (!m_finished.load(std::memory_order_acquire)) {
        m_loop->wake();
        usleep(1000);
    }
    stopThread();
}

bool CMainLoopThread::isCurrentThread() const { return isRunning() && pthread_equal(handle(), pthread_self()); }

}  // namespace qel
