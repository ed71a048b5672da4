// Per-tree registry of listen links, keyed by the sender's full name, so that a listener can
// listen to an object that does not exist yet and keeps listening when it is replaced. Any
// thread may add, remove and dispatch; the registry mutex and a sender entry's mutex are never
// held together. Also the process-wide table of registries by tree id.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CClassInfo.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CAttrMap;
class CError;
class CObject;

class CListenerRegistry : public CCheckedObject {
public:
    CListenerRegistry();
    ~CListenerRegistry() override;
    CListenerRegistry(const CListenerRegistry&) = delete;
    CListenerRegistry& operator=(const CListenerRegistry&) = delete;

    int32_t treeId() const { return m_treeId; }
    // Each object joining the tree takes the next id.
    int32_t nextListenerId();

    void addLink(CObject* listener, const CString& procName, const CString& sender, const CString& event,
                 const CEventHandlerEntry& handler);
    void removeLink(CObject* listener, const CString& sender, const CString& event);
    // Direct calls for listeners whose bridge thread is this thread (unless forcePost), posts
    // through the bridge for the others; listeners without a bridge get nothing.
    CError* dispatch(const CString& sender, const CString& event, CAttrMap& params, bool forcePost);

    // Number of listen links under a sender (for diagnostics and tests).
    int linkCount(const CString& sender);

    // Process-wide table by tree id. Hold lockTrees() around findTree() and any dispatch made
    // through its result.
    static void lockTrees();
    static void unlockTrees();
    static CListenerRegistry* findTree(int32_t treeId);

private:
    struct CListenerEntry {
        CEventHandlerEntry handler;
        CString procName;
    };
    using CEventEntry = CMap<CObject*, CListenerEntry>;
    struct CCallRecord {
        CObject* listener;
        CEventHandlerEntry handler;
        pthread_t thread;
        bool done;
    };
    struct CSenderEntry : CCheckedObject {
        CSenderEntry();
        ~CSenderEntry() override;
        pthread_mutex_t mutex;
        std::atomic<int32_t> useCount{0};  // listener entries plus callers holding a pin
        CMap<CString, CEventEntry> events;
        CArray<CCallRecord, 1> calls;
        int32_t next = 0;
    };

    CSenderEntry* pinSender(const CString& sender, bool create);
    void unpinSender(const CString& sender, CSenderEntry* entry);

    int32_t m_treeId;
    std::atomic_flag m_idLock = ATOMIC_FLAG_INIT;
    int32_t m_nextListenerId = 0;
    pthread_mutex_t m_mutex;
    CMap<CString, CSenderEntry*> m_senders;
};

}  // namespace qel
