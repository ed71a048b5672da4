#include "Audio/CAudioVizSlotManager.h"

#include <pthread.h>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/COutputStream.h"

namespace qel {

namespace {

pthread_mutex_t s_creationMutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<CAudioVizSlotManager*> s_table{nullptr};

}  // namespace

CAudioVizSlotManager* CAudioVizSlotManager::registerInstance(int32_t* instanceNumber)
{
    CMutexLock lock(s_creationMutex);
    CAudioVizSlotManager* table = s_table.load(std::memory_order_acquire);
    if (!table) {
        table = new CAudioVizSlotManager();
        s_table.store(table, std::memory_order_release);
    }
    *instanceNumber = ++table->m_instanceCount;
    return table;
}

CAudioVizSlotManager* CAudioVizSlotManager::current() { return s_table.load(std::memory_order_acquire); }

void CAudioVizSlotManager::releaseProcess()
{
    CMutexLock lock(s_creationMutex);
    delete s_table.exchange(nullptr, std::memory_order_acq_rel);
}

CAudioVizSlotManager::~CAudioVizSlotManager()
{
    for (CSlot& slot : m_slots) {
        CAudioVizData* records = nullptr;
        CPacket* packets = nullptr;
        unlinkAll(slot.queues, &records, &packets);
        destroyChains(records, packets);
        for (CSlotName* name : slot.names) delete name;
    }
}

// ---- Owner side ------------------------------------------------------------------------------

CAudioVizSlotManager::CSlot* CAudioVizSlotManager::acquireSlot(int32_t index, int32_t instance)
{
    if (!isValidSlot(index)) return nullptr;
    CSlot& slot = m_slots[index];
    CSpinLock::CGuard guard(slot.dataLock);
    if (slot.owner != -1) return nullptr;
    slot.owner = instance;
    return &slot;
}

void CAudioVizSlotManager::releaseSlot(int32_t index, int32_t instance)
{
    if (!isValidSlot(index)) return;
    CSlot& slot = m_slots[index];
    CMap<CString, CQueue> taken;
    CAudioVizData* records = nullptr;
    CPacket* packets = nullptr;
    {
        CSpinLock::CGuard guard(slot.dataLock);
        if (slot.owner != instance) return;
        slot.owner = -1;
        taken.swap(slot.queues);
        unlinkAll(taken, &records, &packets);
    }
    destroyChains(records, packets);

    bool changed = false;
    CSlotName* removed = nullptr;
    {
        CSpinLock::CGuard guard(m_namesLock);
        removed = removeName(slot, instance, &changed);
        if (changed) m_version.fetch_add(1, std::memory_order_acq_rel);
    }
    delete removed;
}

void CAudioVizSlotManager::publish(CSlot* slot, const CString& name, CAudioVizData* record, int32_t expectedReaders,
                                   double time)
{
    CPacket* packet = new CPacket();
    if (packet) {
        packet->time = time;
        packet->record = record;
        packet->expectedReaders = expectedReaders;
        CSpinLock::CGuard guard(slot->dataLock);
        if (auto* node = slot->queues.findOrInsert(name)) {
            CQueue& queue = node->value;
            packet->older = queue.newest;
            if (queue.newest)
                queue.newest->newer = packet;
            else
                queue.oldest = packet;
            queue.newest = packet;
            return;
        }
    }
    // Out of memory: the record is not published. Nobody else holds it yet.
    delete packet;
    delete record;
}

void CAudioVizSlotManager::expire(CSlot* slot, double now)
{
    const double limit = now - kExpirySeconds;
    CAudioVizData* records = nullptr;
    CPacket* packets = nullptr;
    {
        CSpinLock::CGuard guard(slot->dataLock);
        for (auto& node : slot->queues) {
            CQueue& queue = node.value;
            while (queue.oldest && queue.oldest->time < limit) {
                CPacket* packet = queue.oldest;
                queue.oldest = packet->newer;
                if (queue.oldest)
                    queue.oldest->older = nullptr;
                else
                    queue.newest = nullptr;
                if (packet->record->dropRef()) {
                    packet->record->next = records;
                    records = packet->record;
                }
                packet->newer = packets;
                packets = packet;
            }
        }
    }
    destroyChains(records, packets);
}

void CAudioVizSlotManager::clearData(CSlot* slot)
{
    CMap<CString, CQueue> taken;
    CAudioVizData* records = nullptr;
    CPacket* packets = nullptr;
    {
        CSpinLock::CGuard guard(slot->dataLock);
        taken.swap(slot->queues);
        unlinkAll(taken, &records, &packets);
    }
    destroyChains(records, packets);
}

void CAudioVizSlotManager::dropQueue(CSlot* slot, const CString& name)
{
    CAudioVizData* records = nullptr;
    CPacket* packets = nullptr;
    {
        CSpinLock::CGuard guard(slot->dataLock);
        auto* node = slot->queues.find(name);
        if (!node) return;
        unlinkQueue(node->value, &records, &packets);
        slot->queues.removeAndFree(node);
    }
    destroyChains(records, packets);
}

void CAudioVizSlotManager::takeListenerDeltas(CSlot* slot, CCountMap& out)
{
    out.clear();
    CSpinLock::CGuard guard(slot->listenerLock);
    out.swap(slot->pendingListenerDeltas);
}

void CAudioVizSlotManager::mergeCount(CCountMap& counts, const CString& name, int32_t delta)
{
    if (delta == 0) return;
    auto* node = counts.findOrInsert(name);
    if (!node) return;
    node->value += delta;
    if (node->value == 0) counts.removeAndFree(node);
}

// ---- Listener side ---------------------------------------------------------------------------

bool CAudioVizSlotManager::addListener(int32_t index, const CString& name)
{
    if (!isValidSlot(index)) return false;
    CSlot& slot = m_slots[index];
    CSpinLock::CGuard guard(slot.listenerLock);
    mergeCount(slot.pendingListenerDeltas, name, 1);
    return true;
}

bool CAudioVizSlotManager::removeListener(int32_t index, const CString& name)
{
    if (!isValidSlot(index)) return false;
    CSlot& slot = m_slots[index];
    CSpinLock::CGuard guard(slot.listenerLock);
    mergeCount(slot.pendingListenerDeltas, name, -1);
    return true;
}

void CAudioVizSlotManager::collectUnread(int32_t index, const CString& name, int32_t instance, CPtrArray& records,
                                         CPacket** unlinked)
{
    if (!isValidSlot(index)) return;
    CSlot& slot = m_slots[index];
    CSpinLock::CGuard guard(slot.dataLock);
    auto* node = slot.queues.find(name);
    if (!node) return;
    CQueue& queue = node->value;
    for (CPacket* packet = queue.newest; packet;) {
        CPacket* older = packet->older;
        // Everything older than a packet this instance has read was read before it.
        if (packet->readers.contains(instance)) break;
        const int before = records.count();
        records.append(packet->record);
        if (records.count() == before) break;  // out of memory: the rest stays for next time
        packet->record->addRef();
        if (packet->readers.count() + 1 < packet->expectedReaders) {
            packet->readers.append(instance);
        } else {
            if (packet->newer)
                packet->newer->older = packet->older;
            else
                queue.newest = packet->older;
            if (packet->older)
                packet->older->newer = packet->newer;
            else
                queue.oldest = packet->newer;
            packet->older = nullptr;
            packet->newer = *unlinked;
            *unlinked = packet;
        }
        packet = older;
    }
}

void CAudioVizSlotManager::releasePackets(int32_t index, CPacket* unlinked)
{
    if (!unlinked) return;
    CAudioVizData* records = nullptr;
    if (isValidSlot(index)) {
        CSpinLock::CGuard guard(m_slots[index].dataLock);
        for (CPacket* p = unlinked; p; p = p->newer) {
            if (p->record->dropRef()) {
                p->record->next = records;
                records = p->record;
            }
        }
    }
    destroyChains(records, unlinked);
}

void CAudioVizSlotManager::releaseRecords(int32_t index, const CPtrArray& held, int from)
{
    if (from >= held.count() || !isValidSlot(index)) return;
    CAudioVizData* records = nullptr;
    {
        CSpinLock::CGuard guard(m_slots[index].dataLock);
        for (int i = from; i < held.count(); ++i) {
            auto* record = static_cast<CAudioVizData*>(held[i]);
            if (record->dropRef()) {
                record->next = records;
                records = record;
            }
        }
    }
    destroyChains(records, nullptr);
}

// ---- Display names ---------------------------------------------------------------------------

CAudioVizSlotManager::CSlotName* CAudioVizSlotManager::removeName(CSlot& slot, int32_t instance, bool* changed)
{
    for (int i = 0; i < slot.names.count(); ++i) {
        CSlotName* name = slot.names[i];
        if (name->instance != instance) continue;
        slot.names.removeAt(i);
        if (i == 0 || slot.names.isEmpty()) *changed = true;
        return name;
    }
    return nullptr;
}

void CAudioVizSlotManager::setSlotNames(const CNameMap& names, int32_t instance)
{
    CArray<CSlotName*, 8> removed;
    bool changed = false;
    {
        CSpinLock::CGuard guard(m_namesLock);
        for (int32_t index = 0; index < kSlotCount; ++index) {
            CSlot& slot = m_slots[index];
            if (slot.names.isEmpty() || names.find(index)) continue;
            if (CSlotName* gone = removeName(slot, instance, &changed)) removed.append(gone);
        }
        for (auto& node : names) {
            if (!isValidSlot(node.key)) continue;
            CSlot& slot = m_slots[node.key];
            CSlotName* own = nullptr;
            int at = 0;
            for (; at < slot.names.count(); ++at) {
                if (slot.names[at]->instance == instance) {
                    own = slot.names[at];
                    break;
                }
            }
            if (own) {
                if (own->text != node.value) {
                    own->text = node.value;
                    if (at == 0) changed = true;
                }
                continue;
            }
            CSlotName* added = new CSlotName();
            if (!added) continue;
            added->instance = instance;
            added->text = node.value;
            const int before = slot.names.count();
            slot.names.append(added);
            if (slot.names.count() == before) {
                delete added;
                continue;
            }
            if (before == 0) changed = true;
        }
        if (changed) m_version.fetch_add(1, std::memory_order_acq_rel);
    }
    for (CSlotName* name : removed) delete name;
}

CError* CAudioVizSlotManager::writeSlotNames(COutputStream& stream)
{
    CNameMap snapshot;
    {
        CSpinLock::CGuard guard(m_namesLock);
        for (int32_t index = 0; index < kSlotCount; ++index) {
            const CSlot& slot = m_slots[index];
            if (slot.names.isEmpty()) continue;
            if (auto* node = snapshot.findOrInsert(index)) node->value = slot.names[0]->text;
        }
    }
    if (CError* e = CAudioStreamIO::writeInt32(stream, snapshot.count())) return QEL_PASS(e, CString::empty());
    for (auto& node : snapshot) {
        CError* e = CAudioStreamIO::writeInt32(stream, node.key);
        if (!e) e = stream.writeString(node.value);
        if (e) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

// ---- Diagnostics -----------------------------------------------------------------------------

int32_t CAudioVizSlotManager::ownerOf(int32_t index)
{
    if (!isValidSlot(index)) return -1;
    CSpinLock::CGuard guard(m_slots[index].dataLock);
    return m_slots[index].owner;
}

int32_t CAudioVizSlotManager::queueLength(int32_t index, const CString& name)
{
    if (!isValidSlot(index)) return 0;
    CSpinLock::CGuard guard(m_slots[index].dataLock);
    auto* node = m_slots[index].queues.find(name);
    int32_t n = 0;
    for (CPacket* p = node ? node->value.newest : nullptr; p; p = p->older) ++n;
    return n;
}

CString CAudioVizSlotManager::namesOf(int32_t index)
{
    CString out;
    if (!isValidSlot(index)) return out;
    CSpinLock::CGuard guard(m_namesLock);
    for (const CSlotName* name : m_slots[index].names) {
        if (!out.isEmpty()) out.append("|");
        out.append(CString::fromInt(name->instance));
        out.append(":");
        out.append(name->text);
    }
    return out;
}

// ---- Chains ----------------------------------------------------------------------------------

void CAudioVizSlotManager::unlinkQueue(CQueue& queue, CAudioVizData** records, CPacket** packets)
{
    for (CPacket* p = queue.newest; p;) {
        CPacket* older = p->older;
        if (p->record->dropRef()) {
            p->record->next = *records;
            *records = p->record;
        }
        p->older = nullptr;
        p->newer = *packets;
        *packets = p;
        p = older;
    }
    queue.newest = queue.oldest = nullptr;
}

void CAudioVizSlotManager::unlinkAll(CMap<CString, CQueue>& queues, CAudioVizData** records, CPacket** packets)
{
    for (auto& node : queues) unlinkQueue(node.value, records, packets);
}

void CAudioVizSlotManager::destroyChains(CAudioVizData* records, CPacket* packets)
{
    while (records) {
        CAudioVizData* next = records->next;
        delete records;
        records = next;
    }
    while (packets) {
        CPacket* next = packets->newer;
        delete packets;
        packets = next;
    }
}

}  // namespace qel
