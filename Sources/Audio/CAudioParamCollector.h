// Owner of every parameter entry of an instance ("plugin.param-collector") and the meeting
// point of its threads: entries by name, registry binding, the nested update lock's count and
// host notifications, the change queue to the audio thread, watcher records, aliases and
// shared parameters. Any thread; applyQueuedChanges on the audio thread only.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Audio/CAudioParamEntry.h"
#include "Core/CAppDataListener.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CSpinLock.h"
#include "Core/CString.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAppData;
class CAudioEnv;
class CAudioExtParamHostBridge;
class CAudioParamChange;
class CAudioParamChangeList;
class CAudioParamLock;
class CAudioParamRegistry;
struct CAudioParamChangeContext;
struct CAudioParamWatcher;

class CAudioParamCollector : public CObject, public CUpdateNotifier {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int kWatcherChunk = 256;

    CAudioParamCollector();
    ~CAudioParamCollector() override;

    CError* init() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // ---- Entries and registries --------------------------------------------------------
    // Finds or creates the entry (never null); a new entry is bound at once after bindParams.
    CAudioParamEntry* getParam(const CString& name);
    // Follows aliases, target after target, then getParam.
    CAudioParamEntry* getAliasedParam(const CString& name);
    bool hasAlias(const CString& name);
    // An alias from `name` to `target`; an existing one takes the new target and one more use.
    void addAlias(const CString& name, const CString& target);
    // One use less; the alias goes at its last use.
    void removeAlias(const CString& name);
    CAudioParamRegistry* findRegistry(const CString& fullName);
    void addRegistry(CAudioParamRegistry* registry);
    void removeRegistry(CAudioParamRegistry* registry);
    // Once, when processing starts: binds every entry, then applies the start-up programs.
    void bindParams();
    bool isBound() const { return m_isBound; }
    // Mirrors group 0, element 0 of a parameter into an application-data item.
    void addSharedParam(const CString& name, CAppData* store, const CString& key);

    // ---- Hand-over to the audio thread ----------------------------------------------------
    // `sequence`: the entry's change number (0: unnumbered). Per entry the audio side keeps
    // the newest number it applied and never lets an older change overtake it: such a change
    // is dropped and the entry's current values are queued again from the deferred work.
    void queueChange(CAudioParamEntry* entry, const CAudioParamChange& change, bool applyDirect,
                     uint64_t sequence = 0);
    // Moves the items of a privately built list to the queue in one step (folded while
    // processing is inactive); the caller's list is left empty and stays the caller's.
    void handOverChanges(CAudioParamChangeList& list);
    // Plug-in shell, audio thread, once per sub-block: the queue (one pointer exchange under
    // the environment's spin lock), left null. The caller applies it with
    // applyQueuedChanges and frees it with freeChangeList.
    CAudioParamChangeList* takeQueuedChanges();
    // List records of the queue live in the memory pool.
    static CAudioParamChangeList* newChangeList();
    static void freeChangeList(CAudioParamChangeList* list);
    // Audio thread: applies a taken list to the audio-side values and marks the watchers.
    void applyQueuedChanges(CAudioParamChangeList* list);
    CAudioEnv* env() const { return m_env; }

    // ---- Update lock and host notifications ---------------------------------------------
    void queueHostNotification(CAudioExtParamHostBridge* listener, int32_t index, double value);
    // A bridge that goes away: notifications still queued for it are dropped (a real-time
    // update may have left them for a thread that never came).
    void dropHostNotifications(CAudioExtParamHostBridge* listener);
    void beginBatch();
    // n = 0 ends an outermost lock, n = 1 closes a batch; whoever closes the last delivers
    // the host notifications, outside every parameter lock. `realtime`: the closing thread is
    // the audio thread, which leaves host notifications and shared-parameter saves to the
    // deferred work of another thread.
    void endUpdate(int32_t n, bool realtime = false);
    // Lock bookkeeping of CAudioParamLock.
    void countLock();

    // ---- Deferred work --------------------------------------------------------------------
    // What a real-time update (the audio thread's try-lock path) leaves undone because it
    // would wait on locks other threads hold: listener notification, filter runs whose
    // entries were busy, enumerated preset selection; the plug-in shell calls this from its
    // main-thread timer. Then the pending shared-parameter saves. Call it holding no
    // parameter lock.
    void runDeferredWork();
    bool hasDeferredWork() const;
    // Entry side: queues an entry whose deferred flags were just set (lock-free push).
    void deferEntry(CAudioParamEntry* entry);
    // Shared-parameter side: a save waits; done when the last update of this instance ends
    // (never on the audio thread) or by runDeferredWork.
    void markSavePending();

    // ---- Watchers (CAudioParamEntry::addWatcher / removeWatcher) -----------------------
    CAudioParamWatcher* takeWatcher();
    void releaseWatcher(CAudioParamWatcher* watcher);
    CSpinLock& watcherLock() { return m_watcherLock; }
    // Marks the entry's watchers that match the change; takes watcherLock.
    void markWatchers(CAudioParamEntry* entry, const CAudioParamChange& change);
    int watcherCapacity() const { return m_watcherCapacity; }

    // Tests and diagnostics.
    int32_t lockCount();
    int32_t batchCount();
    int entryCount();
    int registryCount();
    CAudioParamRegistry* registryAt(int i);

    class CSharedParam;

private:
    struct CAlias {
        CString target;
        int32_t useCount = 0;
    };
    struct CHostNotification {
        CAudioExtParamHostBridge* listener;
        int32_t index;
        double value;
    };
    using CNotificationList = CArray<CHostNotification, 2>;

    void bindEntry(const CString& name, CAudioParamEntry* entry);
    void rebuildRegistries();
    void deliverNotifications(CNotificationList* list);
    void runDeferredEntry(CAudioParamEntry* entry);
    // The file I/O of shared parameters, outside every parameter lock.
    void runDeferredSaves();
    // Host notifications that a real-time close of the last lock left queued.
    void deliverDeferredNotifications();

    bool m_isBound = false;
    CAudioEnv* m_env = nullptr;
    CAudioParamChangeList* m_changeQueue = nullptr;
    pthread_mutex_t m_mutex;
    CMap<CString, CAudioParamEntry> m_entries;
    CMap<int32_t, CArray<CAudioParamRegistry*, 8>> m_registryBuckets;
    CArray<CAudioParamRegistry*, 8> m_registries;
    CSpinLock m_watcherLock;
    int32_t m_watcherCapacity = 0;
    int32_t m_watcherChunkCount = 0;
    CPtrArray m_watcherChunks;
    CAudioParamWatcher* m_freeWatchers = nullptr;
    CNotificationList* m_hostNotifications = nullptr;
    int32_t m_batchCount = 0;
    int32_t m_lockCount = 0;
    CSpinLock m_updateLock;
    // Changed by process creation and destruction, which may run on the audio thread, and
    // read from any thread: its own short lock, never the collector's mutex.
    CSpinLock m_aliasLock;
    CMap<CString, CAlias> m_aliases;
    CArray<CSharedParam*, 8> m_sharedParams;
    // Entries with deferred work: a lock-free stack pushed by the audio thread, taken whole.
    std::atomic<CAudioParamEntry*> m_deferredEntries{nullptr};
    CSpinLock m_sharedLock;  // guards m_sharedParams against the savers' walk
    std::atomic<bool> m_savesPending{false};
    std::atomic<bool> m_notificationsPending{false};
    std::atomic<bool> m_savingShared{false};
};

// A parameter mirrored into a named application-data item: its changes of group 0, element 0
// are saved there, and saves of the same item by other instances are loaded. Saves happen
// outside every parameter lock (deferred work); loads under a fresh lock on the entry.
class CAudioParamCollector::CSharedParam : public CUpdateListener {
public:
    class CDataListener : public CAppDataListener<CSharedParam> {
    public:
        void onUpdate(const CUpdateInfo* update) override;
    };

    CSharedParam(CAudioParamCollector* collector, CAppData* store, const CString& key);
    ~CSharedParam() override;

    // Binds the entry, reads the default text, listens and loads the stored value.
    void start(const CString& name);
    void onUpdate(const CUpdateInfo* update) override;
    void load();
    // Writes the pending value, if any; never called inside a parameter lock.
    void savePending();

    CAudioParamEntry* entry() const { return m_entry; }
    const CString& key() const { return m_key; }
    CAppData* store() const { return m_store; }
    const CString& defaultText() const { return m_defaultText; }

private:
    CDataListener m_dataListener;
    CAudioParamEntry* m_entry = nullptr;
    CAppData* m_store;
    CString m_key;
    CString m_defaultText;
    CAudioParamCollector* m_collector;
    // The value to save, captured inside the change's lock and written after it.
    CSpinLock m_pendingLock;
    bool m_hasPending = false;
    bool m_pendingIsRaw = false;
    CString m_pendingText;
    CByteBuffer m_pendingBytes;
};

}  // namespace qel
