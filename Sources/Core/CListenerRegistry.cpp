#include "Core/CListenerRegistry.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"

namespace qel {

namespace {

// Constant-initialised: registries may be made from any thread at any time after load.
struct CTreeTable {
    pthread_mutex_t mutex = QEL_RECURSIVE_MUTEX_INIT;
    int32_t lastId = 0;
    CMap<int32_t, CListenerRegistry*> trees;
};
constinit CTreeTable s_trees;


}  // namespace

CListenerRegistry::CSenderEntry::CSenderEntry() { initRecursiveMutex(&mutex); }
CListenerRegistry::CSenderEntry::~CSenderEntry() { pthread_mutex_destroy(&mutex); }

CListenerRegistry::CListenerRegistry()
{
    initRecursiveMutex(&m_mutex);
    CMutexLock lock(&s_trees.mutex);
    m_treeId = ++s_trees.lastId;
    // Out of memory the tree is not listed: nothing of another thread reaches it by its id.
    if (auto* node = s_trees.trees.findOrInsert(m_treeId)) node->value = this;
}

CListenerRegistry::~CListenerRegistry()
{
    {
        CMutexLock lock(&s_trees.mutex);
        s_trees.trees.erase(m_treeId);
    }
    for (auto& node : m_senders) delete node.value;
    m_senders.clear();
    pthread_mutex_destroy(&m_mutex);
}

int32_t CListenerRegistry::nextListenerId()
{
    while (m_idLock.test_and_set(std::memory_order_acquire)) {
    }
    int32_t id = m_nextListenerId++;
    m_idLock.clear(std::memory_order_release);
    return id;
}

void CListenerRegistry::lockTrees() { pthread_mutex_lock(&s_trees.mutex); }
void CListenerRegistry::unlockTrees() { pthread_mutex_unlock(&s_trees.mutex); }

CListenerRegistry* CListenerRegistry::findTree(int32_t treeId)
{
    CMutexLock lock(&s_trees.mutex);
    auto* node = s_trees.trees.find(treeId);
    return node ? node->value : nullptr;
}

// The pin keeps the entry alive while the caller works on it without the registry mutex.
CListenerRegistry::CSenderEntry* CListenerRegistry::pinSender(const CString& sender, bool create)
{
    CMutexLock lock(&m_mutex);
    CSenderEntry* entry = nullptr;
    if (create) {
        auto* node = m_senders.findOrInsert(sender);
        if (!node) return nullptr;
        if (!node->value) node->value = new CSenderEntry();
        entry = node->value;
        if (!entry) {
            m_senders.erase(sender);
            return nullptr;
        }
    } else {
        auto* node = m_senders.find(sender);
        if (!node) return nullptr;
        entry = node->value;
    }
    ++entry->useCount;
    return entry;
}

void CListenerRegistry::unpinSender(const CString& sender, CSenderEntry* entry)
{
    CMutexLock lock(&m_mutex);
    if (--entry->useCount == 0) {
        m_senders.erase(sender);
        delete entry;
    }
}

void CListenerRegistry::addLink(CObject* listener, const CString& procName, const CString& sender,
                                const CString& event, const CEventHandlerEntry& handler)
{
    // Out of memory the link is not made: the listener does not hear the event.
    CSenderEntry* entry = pinSender(sender, true);
    if (!entry) return;
    {
        CMutexLock lock(&entry->mutex);
        auto* eventNode = entry->events.findOrInsert(event);
        bool inserted = false;
        auto* listenerNode = eventNode ? eventNode->value.findOrInsert(listener, &inserted) : nullptr;
        if (listenerNode) {
            if (inserted) ++entry->useCount;
            listenerNode->value.handler = handler;
            listenerNode->value.procName = procName;
        }
    }
    unpinSender(sender, entry);
}

void CListenerRegistry::removeLink(CObject* listener, const CString& sender, const CString& event)
{
    CSenderEntry* entry = pinSender(sender, false);
    if (!entry) return;
    {
        CMutexLock lock(&entry->mutex);
        auto* eventNode = entry->events.find(event);
        auto* listenerNode = eventNode ? eventNode->value.find(listener) : nullptr;
        if (listenerNode) {
            // A call already recorded for this listener by another dispatch must not run.
            bool undone = false;
            for (int i = entry->next; i < entry->calls.count(); ++i) {
                CCallRecord& rec = entry->calls[i];
                if (rec.listener == listener) rec.done = true;
                if (!rec.done) undone = true;
            }
            if (!undone) {
                entry->calls.clear();
                entry->next = 0;
            }
            eventNode->value.removeAndFree(listenerNode);
            if (eventNode->value.isEmpty()) entry->events.removeAndFree(eventNode);
            --entry->useCount;
        }
    }
    unpinSender(sender, entry);
}

int CListenerRegistry::linkCount(const CString& sender)
{
    CSenderEntry* entry = pinSender(sender, false);
    if (!entry) return 0;
    int n = 0;
    {
        CMutexLock lock(&entry->mutex);
        for (auto& ev : entry->events) n += ev.value.count();
    }
    unpinSender(sender, entry);
    return n;
}

CError* CListenerRegistry::dispatch(const CString& sender, const CString& event, CAttrMap& params, bool forcePost)
{
    CSenderEntry* entry = pinSender(sender, false);
    if (!entry) return nullptr;

    // An event that does not name itself whole would reach no handler, or the wrong one.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    params.setText("sender", sender);
    params.setText("event-name", event);
    if (CMemPool::refusedAllocations() != refusedBefore) {
        unpinSender(sender, entry);
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CListenerRegistry_dispatch_NoMemory Out of memory: not every listener heard event "
                         "'%1' of '%2'.",
                         event, sender);
    }
    const pthread_t self = pthread_self();
    CError* result = nullptr;
    CError* unheard = nullptr;
    {
        CMutexLock lock(&entry->mutex);
        auto* eventNode = entry->events.find(event);
        if (eventNode) {
            for (auto& node : eventNode->value) {
                CObject* listener = node.key;
                pthread_t bridgeThread{};
                CObjectEventBridge* bridge = nullptr;
                if (!listener->findEventBridge(&bridgeThread, &bridge)) continue;
                if (!forcePost && (bridge ? bridge->isBridgeThread(bridgeThread) : pthread_equal(bridgeThread, self))) {
                    CCallRecord* rec = entry->calls.addNew();
                    if (!rec) {
                        // The calls recorded so far still run; this listener and the ones
                        // after it do not hear the event, which the caller is told.
                        unheard = QEL_ERROR(nullptr, CString::empty(),
                                            "@qelstr_CListenerRegistry_dispatch_NoMemory Out of memory: not every listener "
                                            "heard event '%1' of '%2'.",
                                            event, sender);
                        break;
                    }
                    rec->listener = listener;
                    rec->handler = node.value.handler;
                    rec->thread = self;
                    rec->done = false;
                    continue;
                }
                // A post that does not name its listener whole would reach nobody, silently.
                const uint64_t refused = CMemPool::refusedAllocations();
                params.setText("listener", listener->getFullName());
                params.setInt("listener-id", listener->listenerId());
                params.setText("listener-proc", node.value.procName);
                if (CMemPool::refusedAllocations() != refused) {
                    unheard = QEL_ERROR(nullptr, CString::empty(),
                                        "@qelstr_CListenerRegistry_dispatch_NoMemory Out of memory: not every listener "
                                        "heard event '%1' of '%2'.",
                                        event, sender);
                    break;
                }
                if (CError* e = bridge->post(params)) {
                    result = e;
                    break;
                }
            }
        }
    }

    // Direct calls run after every listener was visited, in visiting order, each with the
    // sender entry's mutex held (recursive: a handler may send for the same sender again).
    while (!result) {
        CMutexLock lock(&entry->mutex);
        int i = entry->next;
        const int count = entry->calls.count();
        while (i < count && (entry->calls[i].done || !pthread_equal(entry->calls[i].thread, self))) ++i;
        if (i >= count) break;
        entry->calls[i].done = true;
        const CCallRecord rec = entry->calls[i];  // the array may move while the handler runs
        while (entry->next < entry->calls.count() && entry->calls[entry->next].done) ++entry->next;
        if (rec.handler.takesParams)
            result = rec.handler.handlerParams(rec.listener, params);
        else
            result = rec.handler.handler(rec.listener);
        if (entry->next >= entry->calls.count()) {
            entry->calls.clear();
            entry->next = 0;
        }
    }
    if (result) {
        // A failure ends the dispatch: the calls it recorded and did not make are dropped, or a
        // later dispatch on this thread would make them with its own parameters.
        CMutexLock lock(&entry->mutex);
        bool undone = false;
        for (int i = entry->next; i < entry->calls.count(); ++i) {
            CCallRecord& rec = entry->calls[i];
            if (pthread_equal(rec.thread, self)) rec.done = true;
            if (!rec.done) undone = true;
        }
        if (!undone) {
            entry->calls.clear();
            entry->next = 0;
        }
    }

    unpinSender(sender, entry);
    if (unheard) {
        if (result) {
            CError::release(unheard);
        } else {
            result = unheard;
        }
    }
    return result;
}

}  // namespace qel
