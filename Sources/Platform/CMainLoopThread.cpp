#include "Platform/CMainLoopThread.h"

#include <unistd.h>

#include "Core/CUILock.h"
#include "Platform/CRunLoop.h"

namespace qel {

CMainLoopThread::CMainLoopThread(CRunLoop* loop) : CThread(CString("qel-mainloop")), m_loop(loop) {}

CMainLoopThread::~CMainLoopThread() { stop(); }

CError* CMainLoopThread::run()
{
    CUILock::lock();
    while (!m_stop.load(std::memory_order_acquire)) m_loop->runOnce(3600.0);
    CUILock::unlock();
    m_finished.store(true, std::memory_order_release);
    return nullptr;
}

void CMainLoopThread::requestStop()
{
    m_stop.store(true, std::memory_order_release);
    m_loop->wake();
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
