// The instance's visualisation collector ("plugin.viz-collector"): modules post records on
// the audio thread, queued per visualisation name for the instance's own user interface (at
// most kOwnQueueLimit each) and published per channel group to the export slot chosen for
// it; the main thread serialises what is queued, plus unread records of other instances'
// slots its clients listen to, into the viz-data reply. It keeps "<name>-enable" at 1 while a
// name has listeners and at 0 while it has none. Audio thread: processBlock, postVizData;
// main thread: writeVizData, writeExportSlotNames and the listener changes; host thread:
// init, clearQueues, uninit. The audio thread takes spin locks and parameter try-locks only.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Audio/CAudioVizSlotManager.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COwnedUpdateListener.h"
#include "Core/CSpinLock.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

namespace qel {

class CAudioEnv;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamEntry;
class CAudioVizData;
class COutputStream;

class CAudioVizCollector : public CObject, public CUpdateNotifier {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int32_t kOwnQueueLimit = 1024;
    static constexpr int32_t kGroupCount = 8;

    // One visualisation name. Created on first use, it lives as long as the collector; its
    // address is the handle modules and the interface base keep. The counts belong to the
    // audio thread.
    struct CVizEntry {
        CAudioVizCollector* collector = nullptr;
        int32_t listenerCount = 0;      // own clients and readers through export slots
        int32_t slotListenerCount = 0;  // the part that comes through export slots
        int32_t groupListenerCount[kGroupCount] = {};
        const CString* name = nullptr;
        // "<name>-enable", resolved off the audio thread (null until then).
        std::atomic<CAudioParamEntry*> enableParam{nullptr};
        bool enableRetry = false;  // waiting in the audio thread's retry list
    };

    struct COwnChange {
        CVizEntry* entry;
        int32_t delta;
    };
    // Listener changes of the instance's own clients, handed to the audio thread per block.
    class COwnChangeList : public CCheckedObject {
    public:
        CArray<COwnChange, 4> items;
    };

    CAudioVizCollector();
    ~CAudioVizCollector() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // ---- Names and listeners (main and host threads) --------------------------------------
    // The entry of a name, created when new, with its enable parameter bound. `realtime`:
    // the caller is the audio thread (a module made while processing), which must not wait,
    // so the enable parameter is bound at the next request of the user interface instead.
    // Null only when out of memory.
    CVizEntry* getVizEntry(const CString& name, bool realtime = false);
    // One own client more / less; takes effect at the next host block.
    void addOwnListener(CVizEntry* entry);
    void removeOwnListener(CVizEntry* entry);
    // One client more / less of a name on an export slot of another instance (or this one).
    // False, and nothing registered, for a slot outside 0..47.
    bool addSlotListener(int32_t slot, const CString& name);
    bool removeSlotListener(int32_t slot, const CString& name);

    // ---- Host block (audio thread) --------------------------------------------------------
    // With the environment's lock held, at the first sub-block of a host block: the pending
    // own listener changes (null when none), and whether the export slot parameter changed
    // (always false without a slot table). The caller hands both to processBlock after
    // releasing the lock, then frees the list with freeOwnChanges.
    COwnChangeList* takeOwnChangesLocked();
    bool takeSlotParamChangedLocked();
    static void freeOwnChanges(COwnChangeList* list) { delete list; }
    // Applies listener changes and export slot changes; expires published records.
    void processBlock(COwnChangeList* ownChanges, bool slotParamChanged);
    // Takes over the record: queued for own clients, published to the group's export slot,
    // or destroyed when nobody listens. A record whose group is outside 0..7 is refused
    // (destroyed).
    void postVizData(CVizEntry* entry, CAudioVizData* record);
    // Whether postVizData would keep a record of `group` for the entry rather than destroy it:
    // a module may leave unmade what nobody would receive.
    bool isHeard(const CVizEntry* entry, int32_t group) const
    {
        return entry && group >= 0 && group < kGroupCount &&
               ((entry->groupListenerCount[group] > 0 && m_exportSlot[group]) ||
                entry->listenerCount != entry->slotListenerCount);
    }

    // ---- User interface (main thread) -----------------------------------------------------
    // The viz-data stream: latest block time, every own queue, every unread imported record,
    // int32 0. The frame rate becomes the requested rate of the modules.
    CError* writeVizData(COutputStream& stream, double frameRate);
    // The export slot name record (int32 0 without a slot table).
    CError* writeExportSlotNames(COutputStream& stream);

    // Host thread on deactivation: drops everything queued and published.
    void clearQueues();
    // Destroys the records of names that lost their last listener, which the audio thread
    // leaves here (writeVizData and clearQueues call it too). Any thread but the audio thread.
    void freeRetired();
    // Republishes this instance's export slot display names. `mayWait`: the caller holds no
    // parameter lock or notifier mutex, so parameter locks may block; otherwise a busy
    // parameter postpones the rebuild to the next writeVizData or writeExportSlotNames.
    void buildExportSlotNames(bool mayWait = true);

    // ---- Diagnostics and tests ------------------------------------------------------------
    CAudioVizSlotManager* slotManager() const { return m_slotManager; }
    int32_t instanceNumber() const { return m_instanceNumber; }
    CAudioEnv* env() const { return m_env; }
    int32_t assignedSlot(int32_t group) const { return group >= 0 && group < kGroupCount ? m_assignedSlot[group] : -1; }
    bool isExporting(int32_t group) const { return group >= 0 && group < kGroupCount && m_exportSlot[group]; }
    int32_t ownQueueLength(CVizEntry* entry);
    int32_t retiredCount();

    class CExportSlotParamListener : public COwnedUpdateListener<CAudioVizCollector> {
    public:
        ~CExportSlotParamListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
    };
    class CNameParamListener : public COwnedUpdateListener<CAudioVizCollector> {
    public:
        ~CNameParamListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
    };

private:
    // Own records of one name, oldest first, chained through the records' own link so that
    // a full queue drops its oldest in constant time and posting never grows an array.
    struct COwnQueue {
        CAudioVizData* first;
        CAudioVizData* last;
        int32_t count;
    };
    using COwnQueueMap = CMap<CVizEntry*, COwnQueue>;
    struct CSlotCount {
        int32_t slot;
        int32_t count;
    };
    using CSlotCountMap = CMap<CString, CArray<CSlotCount, 8>>;

    void changeOwnListeners(CVizEntry* entry, int32_t delta);
    bool changeSlotListeners(int32_t slot, const CString& name, int32_t delta);
    CVizEntry* findOrCreateEntry(const CString& name);
    void resolveEnableParam(CVizEntry* entry);
    void resolvePendingEnableParams();
    // The one place listener counts change.
    void changeEntryListeners(CVizEntry* entry, int32_t delta, int32_t group);
    // Writes the entry's enable value without waiting; a busy parameter is retried next block.
    void applyEnable(CVizEntry* entry);
    void retryEnables();
    void updateExportSlots();
    // The eight chosen slots (-1: none); false when the parameter was busy.
    bool readChosenSlots(int32_t* slots);
    CError* writeImports(COutputStream& stream, bool* versionChanged);
    static CError* writeGroup(COutputStream& stream, const CString& name, const COwnQueue& queue);
    static void destroyQueues(COwnQueueMap& queues);
    static void destroyChain(CAudioVizData* records);

    CAudioVizSlotManager* m_slotManager = nullptr;
    pthread_mutex_t m_recordMutex;
    int32_t m_versionSeenByUi = -1;
    int32_t m_versionSeenByAudio = -1;
    CAudioParamDef* m_enableParamDef = nullptr;
    int32_t m_assignedSlot[kGroupCount];
    CAudioVizSlotManager::CSlot* m_exportSlot[kGroupCount] = {};
    int32_t m_exportingGroups = 0;
    bool m_slotParamChanged = true;  // environment's lock
    bool m_slotParamRetry = false;   // audio thread: the parameter was busy
    int32_t m_instanceNumber = 0;
    bool m_retryAcquire = false;
    CAudioEnv* m_env = nullptr;
    CAudioParamCollector* m_paramCollector = nullptr;
    COwnChangeList* m_pendingOwnChanges = nullptr;  // environment's lock
    CSpinLock m_entriesLock;
    CMap<CString, CVizEntry> m_entries;
    std::atomic<bool> m_unresolvedEntries{false};
    CArray<CVizEntry*, 8> m_enableRetries;  // audio thread
    CSpinLock m_ownQueueLock;
    COwnQueueMap m_ownQueues;
    COwnQueue m_retired = {nullptr, nullptr, 0};  // m_ownQueueLock
    CSpinLock m_importChangeLock;
    CSlotCountMap m_pendingImportChanges;
    CSlotCountMap m_importListeners;  // m_recordMutex
    CExportSlotParamListener m_slotParamListener;
    CAudioParamEntry* m_exportSlotParam = nullptr;
    CAudioParamEntry* m_groupNamesParam = nullptr;
    CAudioParamEntry* m_instanceNameParam = nullptr;
    CAudioParamEntry* m_trackNameParam = nullptr;
    CAudioParamEntry* m_optParam1 = nullptr;
    CAudioParamEntry* m_optParam2 = nullptr;
    CNameParamListener m_nameListeners[5];
    std::atomic<bool> m_namesDirty{false};
};

}  // namespace qel
