/*
 * Keeps the parameter entries of one instance and carries their value changes to the audio side. A
 * change is applied at once or copied into a queue, which takeQueuedChanges detaches whole and
 * applyQueuedChanges plays in order, marking the watchers it touches; change numbers reveal items
 * that a newer write has overtaken. Lock and batch counts decide when host notifications go out
 * and shared parameters are saved. Work put off by other threads waits in a lock-free list that
 * runDeferredWork empties. Entries, aliases, watchers, counts and the queue have separate locks,
 * and allocations for the queue are made outside its spin lock.
 */
#include "Audio/CAudioParamCollector.h"

#include <cstdlib>
#include <new>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/CAudioParamWatcher.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"

namespace qel {

namespace {

// Entries, aliases and registries are bounded by the definitions; a longer alias chain can
// only be a cycle.
constexpr int kMaxAliasSteps = 64;

bool watcherMatches(const CAudioParamWatcher* w, const CAudioParamChange& c)
{
    if (c.group == CAudioParamChange::kWholeParameter) return true;
    // A watcher group of -1 accepts every group, and a single-group change at group 0 counts for
    // whichever group is watched.
    const bool group = c.group == w->group || w->group == -1 || (c.isSingleGroup && c.group == 0);
    if (!group) return false;
    // A change at offset 4 with 2 elements reaches watchers of elements 4 and 5; if it replaces,
    // also those of 6 and above, since the group now ends at 6.
    return w->element == -1 || (c.isSingleElement && c.elementOffset == 0) ||
           (w->element >= c.elementOffset && (c.isReplacing || w->element < c.elementOffset + c.elementCount));
}

}  // namespace

CAudioParamCollector::CAudioParamCollector() : CUpdateNotifier(false)
{
    initRecursiveMutex(&m_mutex);
    // Comes last, when the mutex is ready for use.
    goLive();
}

CAudioParamCollector::~CAudioParamCollector()
{
    retire();
    for (int i = m_sharedParams.count() - 1; i >= 0; --i) delete m_sharedParams[i];
    m_sharedParams.clear();
    m_aliases.clear();
    if (m_hostNotifications) {
        // The list was built by placement new in a pool block, so its destructor is called by hand
        // before the block goes back.
        m_hostNotifications->~CNotificationList();
        CMemPool::free(m_hostNotifications);
        m_hostNotifications = nullptr;
    }
    for (int i = 0; i < m_watcherChunks.count(); ++i) std::free(m_watcherChunks[i]);
    m_watcherChunks.clear();
    m_registries.clear();
    m_registryBuckets.clear();
    m_entries.clear();
    pthread_mutex_destroy(&m_mutex);
    // Queued items still point at entries that are gone by now; freeing the list releases the
    // items' own memory without following those pointers.
    freeChangeList(m_changeQueue);
    m_changeQueue = nullptr;
}

CError* CAudioParamCollector::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectByAttr(&m_env, "env", true)) return QEL_PASS(e, getFullName());
    // Entries created from here on stay unbound until bindParams walks them.
    m_isBound = false;
    CSpinLock::CGuard guard(m_updateLock);
    m_batchCount = 0;
    m_lockCount = 0;
    return nullptr;
}

// ---- Entries and registries -----------------------------------------------------------------

CAudioParamEntry* CAudioParamCollector::getParam(const CString& name)
{
    CMutexLock guard(m_mutex);
    auto* node = m_entries.findOrInsert(name);
    if (!node) return nullptr;  // out of memory
    CAudioParamEntry* entry = &node->value;
    // A null collector marks an entry that was just inserted, so the set-up runs once per name.
    // Before bindParams the entry is left for its walk; afterwards it has to be bound here. m_name
    // points at the key inside the map node, so the node must stay in place.
    if (!entry->m_collector) {
        entry->m_collector = this;
        entry->m_name = &node->key;
        if (m_isBound) bindEntry(node->key, entry);
    }
    return entry;
}

CAudioParamEntry* CAudioParamCollector::getAliasedParam(const CString& name)
{
    CString target = name;
    {
        CSpinLock::CGuard guard(m_aliasLock);
        // With aliases a to b and b to c, a request for a ends at c. A name aliased to itself ends
        // the search, and a cycle stops after 64 steps at whatever name was reached.
        for (int step = 0; step < kMaxAliasSteps; ++step) {
            auto* node = m_aliases.find(target);
            if (!node || node->value.target == target) break;
            target = node->value.target;
        }
    }
    // The alias spin lock is released by now, so it is not held while getParam waits for the
    // mutex.
    return getParam(target);
}

bool CAudioParamCollector::hasAlias(const CString& name)
{
    CSpinLock::CGuard guard(m_aliasLock);
    auto* node = m_aliases.find(name);
    return node && !(node->value.target == name);
}

void CAudioParamCollector::addAlias(const CString& name, const CString& target)
{
    CSpinLock::CGuard guard(m_aliasLock);
    auto* node = m_aliases.findOrInsert(name);
    if (!node) return;
    // The newest target wins while the uses add up: after two calls for one name, the first
    // removeAlias keeps the alias with the latest target and the second deletes it.
    node->value.target = target;
    node->value.useCount += 1;
}

void CAudioParamCollector::removeAlias(const CString& name)
{
    CSpinLock::CGuard guard(m_aliasLock);
    auto* node = m_aliases.find(name);
    if (node && --node->value.useCount <= 0) m_aliases.removeAndFree(node);
}

void CAudioParamCollector::bindEntry(const CString& name, CAudioParamEntry* entry)
{
    for (int i = 0; i < m_registries.count(); ++i) {
        CAudioParamRegistry* r = m_registries[i];
        // Enumerated registries are asked first, and the first one to accept ends the search. If
        // none does, the entry is offered to every other registry, whatever the earlier ones
        // answered.
        if (r->getIsEnumerated() && r->acceptParam(name, entry)) return;
    }
    for (int i = 0; i < m_registries.count(); ++i) {
        CAudioParamRegistry* r = m_registries[i];
        if (!r->getIsEnumerated()) r->acceptParam(name, entry);
    }
}

void CAudioParamCollector::rebuildRegistries()
{
    m_registries.clear();
    // The buckets are keyed by the length of the hierarchy string and read from the longest down,
    // so a registry with a longer path is asked before one with a shorter path.
    for (auto* node = m_registryBuckets.last(); node; node = decltype(m_registryBuckets)::prev(node))
        for (int i = 0; i < node->value.count(); ++i) m_registries.append(node->value[i]);
}

void CAudioParamCollector::addRegistry(CAudioParamRegistry* registry)
{
    CMutexLock guard(m_mutex);
    auto* bucket = m_registryBuckets.findOrInsert(registry->getHierarchy().length());
    if (!bucket) return;
    bucket->value.append(registry);
    rebuildRegistries();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistry* registry)
{
    CMutexLock guard(m_mutex);
    // Finds the bucket by length again, so the registry's hierarchy must be as long as it was when
    // it was added.
    auto* bucket = m_registryBuckets.find(registry->getHierarchy().length());
    if (!bucket) return;
    bucket->value.removeAt(bucket->value.indexOf(registry));
    rebuildRegistries();
}

CAudioParamRegistry* CAudioParamCollector::findRegistry(const CString& fullName)
{
    CMutexLock guard(m_mutex);
    for (int i = 0; i < m_registries.count(); ++i)
        if (m_registries[i]->getFullName() == fullName) return m_registries[i];
    return nullptr;
}

void CAudioParamCollector::bindParams()
{
    CArray<CAudioParamRegistry*, 8> registries;
    {
        CMutexLock guard(m_mutex);
        if (m_isBound) return;
        // Set under the same mutex that getParam takes: an entry is either already in the map for
        // this walk or sees the flag and binds itself. A second call returns above without running
        // the start-up programs again.
        m_isBound = true;
        for (auto* node = m_entries.first(); node; node = decltype(m_entries)::next(node))
            bindEntry(node->key, &node->value);
        // Copied so that the loop below can run without the mutex.
        registries = m_registries;
    }
    // The start-up programs write values and may create entries: outside `mutex`.
    for (int i = 0; i < registries.count(); ++i) registries[i]->applyStartupProgram();
}

int CAudioParamCollector::entryCount()
{
    CMutexLock guard(m_mutex);
    return m_entries.count();
}

int CAudioParamCollector::registryCount()
{
    CMutexLock guard(m_mutex);
    return m_registries.count();
}

CAudioParamRegistry* CAudioParamCollector::registryAt(int i)
{
    CMutexLock guard(m_mutex);
    // The list may have shrunk since the caller asked for the count, so an index out of range
    // gives null.
    return i >= 0 && i < m_registries.count() ? m_registries[i] : nullptr;
}

// ---- Hand-over to the audio thread ------------------------------------------------------------

CAudioParamChangeList* CAudioParamCollector::newChangeList()
{
    void* block = CMemPool::alloc(sizeof(CAudioParamChangeList));
    return block ? new (block) CAudioParamChangeList() : nullptr;
}

void CAudioParamCollector::freeChangeList(CAudioParamChangeList* list)
{
    if (!list) return;
    list->~CAudioParamChangeList();
    CMemPool::free(list);
}

void CAudioParamCollector::queueChange(CAudioParamEntry* entry, const CAudioParamChange& change, bool applyDirect,
                                       uint64_t sequence)
{
    if (applyDirect) {
        // Writes the audio-side values on the calling thread. Recording the number lets
        // applyQueuedChanges notice queued items that are older than this write.
        entry->m_audioValues.applyChange(change);
        if (sequence) entry->m_audioSequence = sequence;
        markWatchers(entry, change);
        return;
    }
    // Copies are made before the spin lock is taken, so that it guards pointer work only.
    CAudioParamChangeItem* item = new CAudioParamChangeItem(entry, change);
    if (!item) return;  // out of memory: the audio side misses this change
    item->sequence = sequence;
    item->prepareRoom();
    CAudioParamChangeList* fresh = nullptr;
    bool folded = false;
    if (!m_env) return delete item;
    // Usually one pass is enough. If there is no queue, the loop leaves the spin lock, allocates a
    // list and tries again; should another thread have installed one meanwhile, that one is used
    // and the spare is freed at the end.
    for (;;) {
        {
            CSpinLock::CGuard guard(m_env->lock);
            if (!m_changeQueue) m_changeQueue = fresh, fresh = nullptr;
            if (m_changeQueue) {
                // Folds while the environment is inactive; mergeChange may then take over the
                // item's room, and the item itself is not linked.
                if (!m_env->isActive) folded = m_changeQueue->mergeChange(entry, change, sequence, item);
                if (!folded) m_changeQueue->append(item);
                break;
            }
        }
        fresh = newChangeList();
        if (!fresh) return delete item;
    }
    // Freed after the spin lock is released, to keep the time under it short.
    if (folded) delete item;
    freeChangeList(fresh);
}

void CAudioParamCollector::handOverChanges(CAudioParamChangeList& list)
{
    if (list.isEmpty() || !m_env) return;
    // Allocates, and therefore runs before the spin lock is taken.
    list.prepareRooms();
    CAudioParamChangeList* fresh = nullptr;
    for (;;) {
        {
            CSpinLock::CGuard guard(m_env->lock);
            if (!m_changeQueue) m_changeQueue = fresh, fresh = nullptr;
            if (m_changeQueue) {
                // While inactive nobody takes the queue, so folding here delays no block.
                if (m_env->isActive)
                    m_changeQueue->appendList(list);
                else
                    m_changeQueue->mergeList(list);
                break;
            }
        }
        fresh = newChangeList();
        // Nothing has been moved at this point, so the items still belong to the caller's list.
        if (!fresh) return;
    }
    freeChangeList(fresh);
}

CAudioParamChangeList* CAudioParamCollector::takeQueuedChanges()
{
    if (!m_env) return nullptr;
    CSpinLock::CGuard guard(m_env->lock);
    // Taking the pointer passes ownership of the whole list to the caller; the next queued change
    // starts a new one.
    CAudioParamChangeList* list = m_changeQueue;
    m_changeQueue = nullptr;
    return list;
}

void CAudioParamCollector::applyQueuedChanges(CAudioParamChangeList* list)
{
    if (!list) return;
    // The list is walked but not freed, so the blocks that groups give up stay with the items
    // until the caller disposes of the list.
    for (CAudioParamChangeItem* item = list->first(); item; item = item->next) {
        CAudioParamEntry* entry = item->entry;
        if (item->sequence) {
            // If the audio side is at 9, an item numbered 7 is skipped and its group marked for a
            // resync. An equal number is applied, and unnumbered items are not compared at all.
            if (item->sequence < entry->m_audioSequence) {
                // Overtaken by a newer write of the entry: applying it would leave the audio
                // side behind the main side until the next change.
                entry->deferWork(CAudioParamEntry::kDeferResync, item->change.group, item->change.source);
                continue;
            }
            entry->m_audioSequence = item->sequence;
        }
        // The item is the audio side's now: its items and room are given up, not copied.
        entry->m_audioValues.applyOwnedChange(item->change, &item->ownData, &item->room);
        // Marked after the values are in place, so that a process that finds its flag set can read
        // the new ones.
        markWatchers(item->entry, item->change);
    }
}

void CAudioParamCollector::markWatchers(CAudioParamEntry* entry, const CAudioParamChange& change)
{
    // Groups share 32 bits: group 3 gives 8 and so does group 35, because 35 & 31 is 3. A
    // whole-parameter change sets every bit.
    const int32_t mask = change.group == CAudioParamChange::kWholeParameter
                             ? int32_t(~0u)
                             : int32_t(1u << (uint32_t(change.group) & 31u));
    // Processes attach and detach watchers while the graph changes, possibly on another
    // thread than this walk: the list is read under its lock, held for the walk only.
    CSpinLock::CGuard guard(m_watcherLock);
    for (CAudioParamWatcher* w = entry->m_firstWatcher; w; w = w->next) {
        if (!watcherMatches(w, change)) continue;
        if (w->dirty) *w->dirty = 1;
        if (w->groupMask) *w->groupMask = mask;
    }
}

// ---- Watcher pool -----------------------------------------------------------------------------

CAudioParamWatcher* CAudioParamCollector::takeWatcher()
{
    if (!m_freeWatchers) {
        auto* chunk = static_cast<CAudioParamWatcher*>(std::calloc(kWatcherChunk, sizeof(CAudioParamWatcher)));
        if (!chunk) return nullptr;
        m_watcherChunks.append(chunk);
        // The count shows whether append succeeded. If it did not, the chunk would be missing from
        // the destructor's list, so it is freed here.
        if (m_watcherChunks.count() != m_watcherChunkCount + 1) {
            std::free(chunk);
            return nullptr;
        }
        ++m_watcherChunkCount;
        m_watcherCapacity += kWatcherChunk;
        // Linked from the back so that the chunk's first watcher is handed out first.
        for (int i = kWatcherChunk - 1; i >= 0; --i) {
            chunk[i].next = m_freeWatchers;
            m_freeWatchers = &chunk[i];
        }
    }
    CAudioParamWatcher* w = m_freeWatchers;
    // The link must be read before the watcher is reset, because the reset clears it.
    m_freeWatchers = w->next;
    *w = CAudioParamWatcher{};
    return w;
}

void CAudioParamCollector::releaseWatcher(CAudioParamWatcher* watcher)
{
    *watcher = CAudioParamWatcher{};
    watcher->next = m_freeWatchers;
    // Goes to the front of the free list for reuse; the memory itself stays in its chunk until the
    // destructor runs.
    m_freeWatchers = watcher;
}

// ---- Update lock and host notifications -------------------------------------------------------

void CAudioParamCollector::countLock()
{
    CSpinLock::CGuard guard(m_updateLock);
    ++m_lockCount;
}

void CAudioParamCollector::beginBatch()
{
    CSpinLock::CGuard guard(m_updateLock);
    ++m_batchCount;
}

void CAudioParamCollector::queueHostNotification(CAudioExtParamHostBridge* listener, int32_t index, double value)
{
    CSpinLock::CGuard guard(m_updateLock);
    // The list is made at the first notification and goes away with each delivery, so it may have
    // to be made again.
    if (!m_hostNotifications) {
        void* block = CMemPool::alloc(sizeof(CNotificationList));
        if (!block) return;
        m_hostNotifications = new (block) CNotificationList();
    }
    if (CHostNotification* slot = m_hostNotifications->addNew()) *slot = {listener, index, value};
}

void CAudioParamCollector::dropHostNotifications(CAudioExtParamHostBridge* listener)
{
    CSpinLock::CGuard guard(m_updateLock);
    if (!m_hostNotifications) return;
    // Entries are blanked rather than removed, and deliverNotifications passes over those without
    // a listener.
    for (int i = 0; i < m_hostNotifications->count(); ++i)
        if ((*m_hostNotifications)[i].listener == listener) (*m_hostNotifications)[i].listener = nullptr;
}

void CAudioParamCollector::deliverNotifications(CNotificationList* list)
{
    for (int i = 0; i < list->count(); ++i) {
        const CHostNotification& n = (*list)[i];
        // Runs without the update lock, since a listener that changes values may come back into
        // queueHostNotification, which takes that lock.
        if (n.listener) n.listener->onExtParamChanged(n.index, n.value);
    }
    list->~CNotificationList();
    CMemPool::free(list);
}

void CAudioParamCollector::endUpdate(int32_t n, bool realtime)
{
    CNotificationList* taken = nullptr;
    bool quiet = false;
    for (;;) {
        if (taken) {
            deliverNotifications(taken);
            taken = nullptr;
        }
        CSpinLock::CGuard guard(m_updateLock);
        // n is 1 to close a batch and 0 to close a lock; this looks ahead to the counts after
        // closing. With no batch and 2 locks, n = 0 leaves 0 + 1, so it is not the last; with 1
        // lock it is.
        const bool last = m_batchCount - n <= 0 && m_lockCount + n - 1 <= 0;
        if (last && m_hostNotifications && realtime) {
            // The audio thread never calls into the host's edit interface (it may block):
            // the notifications wait for the deferred work of a thread that may.
            m_notificationsPending.store(true, std::memory_order_release);
        } else if (last && m_hostNotifications) {
            // Still counted as holding while delivering: listeners that change values in
            // turn only queue, and the next pass picks their notifications up.
            taken = m_hostNotifications;
            m_hostNotifications = nullptr;
            // Leaving the scope releases the spin lock, and the list is delivered at the top of
            // the next pass. The counts are lowered once a pass finds nothing to deliver.
            continue;
        }
        m_batchCount -= n;
        m_lockCount -= 1 - n;
        quiet = m_batchCount <= 0 && m_lockCount <= 0;
        break;
    }
    // No parameter lock of this instance is held now: the moment for shared-parameter I/O.
    if (quiet && !realtime && m_savesPending.load(std::memory_order_acquire)) runDeferredSaves();
}

int32_t CAudioParamCollector::lockCount()
{
    CSpinLock::CGuard guard(m_updateLock);
    return m_lockCount;
}

int32_t CAudioParamCollector::batchCount()
{
    CSpinLock::CGuard guard(m_updateLock);
    return m_batchCount;
}

// ---- Deferred work ------------------------------------------------------------------------------

void CAudioParamCollector::deferEntry(CAudioParamEntry* entry)
{
    CAudioParamEntry* head = m_deferredEntries.load(std::memory_order_relaxed);
    do {
        // The entry has a single link, so it must not be pushed while it is still in the list. A
        // failed exchange reloads head, and the link is then set again.
        entry->m_deferredNext = head;
    } while (!m_deferredEntries.compare_exchange_weak(head, entry, std::memory_order_release,
                                                      std::memory_order_relaxed));
}

void CAudioParamCollector::runDeferredEntry(CAudioParamEntry* entry)
{
    CAudioParamLock lock(entry, nullptr);
    // Cleared before the flags are taken, so that a request arriving from now on can queue the
    // entry again. If its flags were already picked up here, the extra run ends at the zero test.
    entry->m_deferredQueued.store(false, std::memory_order_release);
    const uint32_t flags = entry->m_deferredFlags.exchange(0, std::memory_order_acquire);
    const uint32_t groups = entry->m_deferredGroups.exchange(0, std::memory_order_relaxed);
    void* source = entry->m_deferredSource.load(std::memory_order_relaxed);
    if (!flags) return;
    const CAudioParamChangeContext context{};
    const CAudioParamStorage& values = entry->m_values;
    CAudioParamChange change;
    for (int32_t g = 0; g < values.groupCount; ++g) {
        // Groups 1 and 33 share a bit, so a group that did not change may be handled as well; it
        // is then described with its present values.
        if (!(groups & (1u << (uint32_t(g) & 31u)))) continue;
        // Describes the values as they are now, not as they were when the work was put off, so
        // several requests for a group collapse into one.
        values.describeGroup(g, change);
        change.source = source;
        if ((flags & CAudioParamEntry::kDeferRegistry) && entry->m_registry)
            entry->m_registry->selectEnumeratedPreset(change, context);
        if (flags & CAudioParamEntry::kDeferNotify) {
            CAudioParamUpdate update;
            update.sender = source;
            update.key = int64_t(reinterpret_cast<intptr_t>(entry));
            update.entry = entry;
            update.change = &change;
            update.lock = &lock;
            update.context = &context;
            notifyUpdate(&update);
        }
        if (flags & CAudioParamEntry::kDeferFilters) entry->runFilters(change, &lock, context);
        // A fresh change number makes playback accept this copy of the main side's values where
        // the overtaken item was skipped.
        if (flags & CAudioParamEntry::kDeferResync) queueChange(entry, change, false, ++entry->m_changeSequence);
    }
}

void CAudioParamCollector::runDeferredWork()
{
    // Running an entry can defer more work, so the list is fetched again until it comes back
    // empty.
    for (;;) {
        CAudioParamEntry* list = m_deferredEntries.exchange(nullptr, std::memory_order_acquire);
        if (!list) break;
        // Pushed last first: run them in the order they were deferred.
        CAudioParamEntry* ordered = nullptr;
        while (list) {
            CAudioParamEntry* next = list->m_deferredNext;
            list->m_deferredNext = ordered;
            ordered = list;
            list = next;
        }
        while (ordered) {
            // The link is read and cleared before the entry runs, because from then on the entry
            // may be pushed again and its link overwritten.
            CAudioParamEntry* next = ordered->m_deferredNext;
            ordered->m_deferredNext = nullptr;
            runDeferredEntry(ordered);
            ordered = next;
        }
    }
    deliverDeferredNotifications();
    runDeferredSaves();
}

void CAudioParamCollector::deliverDeferredNotifications()
{
    // Taking the flag first makes this cheap when nothing waits, and lets one caller alone go on
    // for each time it was set.
    if (!m_notificationsPending.exchange(false, std::memory_order_acq_rel)) return;
    CNotificationList* taken = nullptr;
    {
        CSpinLock::CGuard guard(m_updateLock);
        // Whoever holds a lock or batch now delivers them when it closes the last one.
        if (m_batchCount > 0 || m_lockCount > 0 || !m_hostNotifications) return;
        taken = m_hostNotifications;
        m_hostNotifications = nullptr;
        m_lockCount += 1;  // counted as holding while delivering, as endUpdate does
    }
    deliverNotifications(taken);
    // Gives back the lock counted above and delivers whatever the listeners have queued in the
    // meantime.
    endUpdate(0, false);
}

bool CAudioParamCollector::hasDeferredWork() const
{
    // A momentary answer, as other threads may add work right after it.
    return m_deferredEntries.load(std::memory_order_acquire) || m_savesPending.load(std::memory_order_acquire) ||
           m_notificationsPending.load(std::memory_order_acquire);
}

void CAudioParamCollector::runDeferredSaves()
{
    // One saver at a time; a save that arrives meanwhile sets the flag again and is seen by
    // the loop below or by the next end of an update.
    if (m_savingShared.exchange(true, std::memory_order_acq_rel)) return;
    while (m_savesPending.exchange(false, std::memory_order_acq_rel)) {
        CArray<CSharedParam*, 8> params;
        {
            CSpinLock::CGuard guard(m_sharedLock);
            // Copied so that saving runs without the spin lock.
            params = m_sharedParams;
        }
        for (int i = 0; i < params.count(); ++i) params[i]->savePending();
    }
    m_savingShared.store(false, std::memory_order_release);
    // A save marked between the loop's last test and the release of m_savingShared finds the saver
    // still busy and is turned away; this second look picks it up.
    if (m_savesPending.load(std::memory_order_acquire)) runDeferredSaves();
}

void CAudioParamCollector::markSavePending()
{
    // Just sets the flag; the saving happens at the quiet end of an update or in runDeferredWork.
    m_savesPending.store(true, std::memory_order_release);
}

}  // namespace qel
