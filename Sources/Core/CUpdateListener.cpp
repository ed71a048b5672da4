#include "Core/CUpdateListener.h"

#include "Core/CUpdateNotifier.h"
#include "Core/CUpdateNotifierRegistry.h"

namespace qel {

namespace {

class CPthreadGuard {
public:
    explicit CPthreadGuard(pthread_mutex_t& mutex) : m_mutex(mutex) { pthread_mutex_lock(&m_mutex); }
    ~CPthreadGuard() { pthread_mutex_unlock(&m_mutex); }
    CPthreadGuard(const CPthreadGuard&) = delete;
    CPthreadGuard& operator=(const CPthreadGuard&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

}  // namespace

CUpdateListener::CUpdateListener()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CUpdateListener::~CUpdateListener()
{
    {
        CPthreadGuard lock(m_mutex);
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
    CPthreadGuard lock(m_mutex);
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
    CPthreadGuard lock(m_mutex);
    return m_key;
}

void CUpdateListener::clearNotifier(CUpdateNotifier* retiring)
{
    CUpdateNotifier* expected = retiring;
    m_notifier.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace qel
