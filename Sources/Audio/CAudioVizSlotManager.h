// The process-wide table of 48 export slots through which plug-in instances show each other
// their visualisation records: per slot its owner, the records published under each name,
// the listener counts of each name and the display names listed for it. Shared by the audio
// threads and the main threads of every instance; every lock here is a spin lock held for a
// short walk or a pointer move (never across serialisation or destruction), so an audio
// thread waits at most that long. Records' reference counts change only under their slot's
// data lock.
#pragma once

#include <atomic>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CSpinLock.h"
#include "Core/CString.h"

namespace qel {

class CAudioVizData;
class CError;
class COutputStream;

class CAudioVizSlotManager {
public:
    static constexpr int32_t kSlotCount = 48;
    // Published records older than this (stream time of the owner) leave their queue.
    static constexpr double kExpirySeconds = 0.75;

    using CCountMap = CMap<CString, int32_t>;
    using CNameMap = CMap<int32_t, CString>;

    // A display name of a slot and the instance that listed it.
    class CSlotName : public CCheckedObject {
    public:
        int32_t instance = 0;
        CString text;
    };

    // One published record in a name's queue.
    class CPacket : public CCheckedObject {
    public:
        double time = 0.0;
        CAudioVizData* record = nullptr;  // one reference
        CIntArray readers;                // instance numbers that have read it
        int32_t expectedReaders = 0;
        CPacket* newer = nullptr;
        CPacket* older = nullptr;
    };

    struct CQueue {
        CPacket* newest;
        CPacket* oldest;
    };

    class CSlot {
    public:
        CSpinLock dataLock;      // owner, queues and the reference counts of their records
        CSpinLock listenerLock;  // pendingListenerDeltas
        CCountMap pendingListenerDeltas;
        // Merged by the owner's audio thread only; kept when the owner changes.
        CCountMap listenerCounts;
        int32_t owner = -1;
        CArray<CSlotName*, 8> names;  // guarded by the table's names lock
        CMap<CString, CQueue> queues;
    };

    // The table, created by the first call; every call registers one more instance and
    // stores its number (1, 2, ...). Host thread of the instance being built.
    static CAudioVizSlotManager* registerInstance(int32_t* instanceNumber);
    // The table, or null before the first registration.
    static CAudioVizSlotManager* current();
    // Unload clean-up (and tests): destroys the table with every record it still holds.
    static void releaseProcess();

    static bool isValidSlot(int32_t slot) { return slot >= 0 && slot < kSlotCount; }

    // ---- Owner side (audio thread of the owning instance) ---------------------------------
    // The slot when it was free (it now belongs to the instance); null when another instance
    // owns it or the index is outside 0..47.
    CSlot* acquireSlot(int32_t slot, int32_t instance);
    // Gives up an owned slot: its queues are emptied and the instance's display name for it
    // leaves the list. Nothing for a slot the instance does not own.
    void releaseSlot(int32_t slot, int32_t instance);
    // Takes over the reference to `record` and queues it as the newest of the name.
    void publish(CSlot* slot, const CString& name, CAudioVizData* record, int32_t expectedReaders, double time);
    // Drops packets published before now - kExpirySeconds.
    void expire(CSlot* slot, double now);
    // Drops every packet of every queue.
    void clearData(CSlot* slot);
    // Drops one name's queue.
    void dropQueue(CSlot* slot, const CString& name);
    // Moves the listener changes registered so far into `out` (emptied first).
    void takeListenerDeltas(CSlot* slot, CCountMap& out);
    // Adds a delta to a listener count; a count that reaches 0 is removed.
    static void mergeCount(CCountMap& counts, const CString& name, int32_t delta);

    // ---- Listener side (main threads) ----------------------------------------------------
    // One listener more / less of a name on a slot; false for an index outside 0..47.
    bool addListener(int32_t slot, const CString& name);
    bool removeListener(int32_t slot, const CString& name);

    // Reading a slot queue for instance I: under the data lock, from the newest packet back
    // to the first one I has read, takes one reference on each record and appends it to
    // `records`; a packet whose expected readers have now all read it is unlinked and
    // chained (through `newer`) onto `unlinked`.
    void collectUnread(int32_t slot, const CString& name, int32_t instance, CPtrArray& records, CPacket** unlinked);
    // Releases the record references of unlinked packets and frees the packets.
    void releasePackets(int32_t slot, CPacket* unlinked);
    // Releases one reference of each record from `records[from]` on; records whose last
    // reference this was are destroyed after the lock is released.
    void releaseRecords(int32_t slot, const CPtrArray& records, int from = 0);

    // ---- Display names --------------------------------------------------------------------
    // Replaces the display names that `instance` lists (slot index -> text); any thread.
    void setSlotNames(const CNameMap& names, int32_t instance);
    // int32 number of slots with names, then per such slot (ascending) int32 index and its
    // first name as a stream string; one consistent snapshot. Main thread.
    CError* writeSlotNames(COutputStream& stream);
    // Change counter of the display names; readable without a lock.
    int32_t version() const { return m_version.load(std::memory_order_acquire); }

    // ---- Diagnostics and tests -----------------------------------------------------------
    int32_t ownerOf(int32_t slot);
    int32_t queueLength(int32_t slot, const CString& name);
    // Listed display names of a slot, in order, as "instance:text".
    CString namesOf(int32_t slot);
    int32_t instanceCount() const { return m_instanceCount; }
    CSlot* slot(int32_t slot) { return isValidSlot(slot) ? &m_slots[slot] : nullptr; }

private:
    CAudioVizSlotManager() = default;
    ~CAudioVizSlotManager();
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    // Removes the instance's display name from the slot's list (names lock held); the
    // removed entry, if any, is returned for the caller to delete.
    CSlotName* removeName(CSlot& slot, int32_t instance, bool* changed);
    // Unlinks every packet of a queue map, giving up their references; records whose last
    // reference went are chained through `next` onto *records, packets (through `newer`)
    // onto *packets. Data lock held.
    static void unlinkAll(CMap<CString, CQueue>& queues, CAudioVizData** records, CPacket** packets);
    static void unlinkQueue(CQueue& queue, CAudioVizData** records, CPacket** packets);
    // Destroys chained records and packets; no lock held.
    static void destroyChains(CAudioVizData* records, CPacket* packets);

    CSpinLock m_namesLock;
    std::atomic<int32_t> m_version{0};
    CSlot m_slots[kSlotCount];
    int32_t m_instanceCount = 0;
};

}  // namespace qel
