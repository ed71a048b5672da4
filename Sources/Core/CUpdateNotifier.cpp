#include "Core/CUpdateNotifier.h"

#include "Core/CMutex.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifierRegistry.h"

namespace qel {

namespace {


// The first node of the set whose listener address lies above `after`, or null.
template <typename Set>
typename Set::Node* firstAbove(const Set& set, CUpdateListener* after)
{
    using Order = CMapKeyOrder<CUpdateListener*>;
    typename Set::Node* best = nullptr;
    for (typename Set::Node* n = set.root(); n;) {
        if (Order::compare(n->key, after) > 0) {
            best = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return best;
}

}  // namespace

CUpdateNotifier::CUpdateNotifier(bool live)
{
    initRecursiveMutex(&m_mutex);
    if (live) goLive();
}

void CUpdateNotifier::goLive()
{
    CUpdateNotifierRegistry::CStripeLock stripe(this);
    stripe.enter(this);
}

CUpdateNotifier::~CUpdateNotifier()
{
    retire();
    {
        // Entries made by direct `addListener` calls after retirement.
        CMutexLock lock(m_mutex);
        m_listeners.clear();
    }
    pthread_mutex_destroy(&m_mutex);
}

void CUpdateNotifier::retire()
{
    // The stripe stays held until every listener is detached. A listener that is leaving
    // this notifier needs the stripe before it touches anything, so it either finishes
    // before we start, or finds us gone and its notifier already cleared; it can never
    // be destroyed while we still hold its address.
    CUpdateNotifierRegistry::CStripeLock stripe(this);
    if (!stripe.leave(this)) return;
    CMutexLock lock(m_mutex);
    for (CKeyTable::Node& entry : m_listeners)
        for (CListenerSet::Node& member : entry.value) member.key->clearNotifier(this);
    m_listeners.clear();
    ++m_generation;
}

int64_t CUpdateNotifier::getUpdateKey(const void* argument)
{
    return int64_t(reinterpret_cast<intptr_t>(argument));
}

void CUpdateNotifier::notifyUpdate(const CUpdateInfo* update)
{
    const int64_t key = update ? update->key : 0;
    CMutexLock lock(m_mutex);
    CKeyTable::Node* entry = m_listeners.find(key);
    if (!entry) return;
    CListenerSet::Node* node = entry->value.first();
    while (node) {
        CUpdateListener* listener = node->key;
        const uint32_t generation = m_generation;
        listener->onUpdate(update);
        if (m_generation == generation) {
            node = CListenerSet::next(node);
            continue;
        }
        // The callback changed the table: the node may be gone, so look the key and the
        // next address up again.
        entry = m_listeners.find(key);
        node = entry ? firstAbove(entry->value, listener) : nullptr;
    }
}

void CUpdateNotifier::addListener(CUpdateListener* listener, int64_t key)
{
    CMutexLock lock(m_mutex);
    // Out of memory the listener is not added (its updates do not come).
    auto* forKey = m_listeners.findOrInsert(key);
    auto* node = forKey ? forKey->value.findOrInsert(listener) : nullptr;
    if (node) node->value = 0;
    if (forKey && forKey->value.isEmpty()) m_listeners.removeAndFree(forKey);
    ++m_generation;
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, int64_t key)
{
    CMutexLock lock(m_mutex);
    CKeyTable::Node* entry = m_listeners.find(key);
    if (!entry) return;
    if (!entry->value.erase(listener)) return;
    if (entry->value.isEmpty()) m_listeners.removeAndFree(entry);
    ++m_generation;
}

int CUpdateNotifier::listenerCount(int64_t key)
{
    CMutexLock lock(m_mutex);
    CKeyTable::Node* entry = m_listeners.find(key);
    return entry ? entry->value.count() : 0;
}

int CUpdateNotifier::keyCount()
{
    CMutexLock lock(m_mutex);
    return m_listeners.count();
}

}  // namespace qel
