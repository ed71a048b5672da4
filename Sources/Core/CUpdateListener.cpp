#include "Core/CUpdateListener.h"

#include "Core/CMutex.h"
#include "Core/CUpdateNotifier.h"
#include "Core/CUpdateNotifierRegistry.h"

namespace qel {

CUpdateListener::CUpdateListener()
{
    initRecursiveMutex(&m_mutex);
}

CUpdateListener::~CUpdateListener()
{
    {
        CMutexLock lock(m_mutex);
        leaveNotifier();
        m_notifier.store(nullptr, std::memory_order_release);
    }
    pthread_mutex_destroy(&m_mutex);
}

void CUpdateListener::leaveNotifier()
{
    CUpdateNotifier* current = m_notifier.load(std::memory_order_acquire);
    if (!current) return;
    CUpdateNotifierRegistry::CStripeLock stripe(current);
    // A retiring notifier clears us under this stripe before it lets go of it, so seeing it
    // still recorded here means it was live all along (or never registered us).
    if (m_notifier.load(std::memory_order_acquire) == current && stripe.isLive(current))
        current->removeListener(this, m_key);
}

void CUpdateListener::listen(CUpdateNotifier* notifier, const void* argument)
{
    CMutexLock lock(m_mutex);
    leaveNotifier();
    m_notifier.store(notifier, std::memory_order_release);
    if (!notifier) return;
    CUpdateNotifierRegistry::CStripeLock stripe(notifier);
    if (!stripe.isLive(notifier)) return;
    m_key = notifier->getUpdateKey(argument);
    notifier->addListener(this, m_key);
}

int64_t CUpdateListener::key() const
{
    CMutexLock lock(m_mutex);
    return m_key;
}

void CUpdateListener::clearNotifier(CUpdateNotifier* retiring)
{
    CUpdateNotifier* expected = retiring;
    m_notifier.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace qel
