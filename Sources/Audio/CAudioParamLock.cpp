/*
 * Takes and releases an entry's mutex for a chain of nested locks and keeps the collector's update
 * count in step with it.
 */
#include "Audio/CAudioParamLock.h"

#include <pthread.h>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"

namespace qel {

CAudioParamLock::CAudioParamLock(CAudioParamEntry* entry, CAudioParamLock* caller) : m_entry(entry), m_outer(nullptr)
{
    if (caller) {
        // Links straight to the outermost lock, so state queries take one hop however deep the
        // nesting.
        m_outer = caller->m_outer ? caller->m_outer : caller;
        return;
    }
    if (CAudioParamCollector* c = entry->collector()) c->countLock();
    pthread_mutex_lock(entry->mutex());
    m_held = true;
}

CAudioParamLock::CAudioParamLock(CAudioParamEntry* entry, TryTag) : m_entry(entry), m_outer(nullptr), m_realtime(true)
{
    if (pthread_mutex_trylock(entry->mutex()) != 0) return;
    // Counted only after success, because a failed try never reaches the matching endUpdate in
    // unlock.
    if (CAudioParamCollector* c = entry->collector()) c->countLock();
    m_held = true;
}

void CAudioParamLock::unlock()
{
    if (m_outer || !m_held) return;
    m_held = false;
    pthread_mutex_unlock(m_entry->mutex());
    // Host notifications go out only after the mutex is released.
    if (CAudioParamCollector* c = m_entry->collector()) c->endUpdate(0, m_realtime);
}

}  // namespace qel
