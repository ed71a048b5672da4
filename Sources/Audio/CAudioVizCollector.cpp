#include "Audio/CAudioVizCollector.h"

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/COutputStream.h"

namespace qel {

namespace {

const char* const kGroupNamesParam = "plugin.modMain.io-params.group-names";
const char* const kInstanceNameParam = "plugin.modMain.instance-name";
const char* const kTrackNameParam = "plugin.modMain.host-track-name";

// Element 0 of group g; the default of element 0 when the group holds none; 0 without a
// description. Rounded half away from zero. The caller holds the entry's lock.
int32_t groupValue(const CAudioParamEntry* entry, int32_t g)
{
    if (!entry || !entry->info()) return 0;
    const CAudioParamStorage& values = entry->values();
    const double x = values.elementCount(g) >= 1 ? values.value(g, 0) : entry->info()->defaultValues.value(0, 0);
    return CAudioParamConverter::roundToInt32(x);
}

// The slot a group value chooses: value - 1, and -1 (none) for anything outside the table.
int32_t slotOfValue(int32_t value)
{
    const int64_t slot = int64_t(value) - 1;
    return slot >= 0 && slot < CAudioVizSlotManager::kSlotCount ? int32_t(slot) : -1;
}

// The eight group values of a parameter under its own lock; false when it was busy.
bool readGroupValues(CAudioParamEntry* entry, int32_t* out, bool mayWait)
{
    for (int32_t g = 0; g < CAudioVizCollector::kGroupCount; ++g) out[g] = 0;
    if (!entry) return true;
    if (mayWait) {
        CAudioParamLock lock(entry, nullptr);
        for (int32_t g = 0; g < CAudioVizCollector::kGroupCount; ++g) out[g] = groupValue(entry, g);
        return true;
    }
    CAudioParamLock lock(entry, CAudioParamLock::kTry);
    if (!lock.isLocked()) return false;
    for (int32_t g = 0; g < CAudioVizCollector::kGroupCount; ++g) out[g] = groupValue(entry, g);
    return true;
}

// Listener counts never go below 0 (nor wrap).
int32_t addCount(int32_t count, int32_t delta)
{
    const int64_t sum = int64_t(count) + delta;
    return sum < 0 ? 0 : sum > INT32_MAX ? INT32_MAX : int32_t(sum);
}

bool readString(CAudioParamEntry* entry, int32_t group, CString& out, bool mayWait)
{
    out.clear();
    if (!entry) return true;
    if (mayWait) {
        CAudioParamLock lock(entry, nullptr);
        out = entry->getString(group, 0);
        return true;
    }
    CAudioParamLock lock(entry, CAudioParamLock::kTry);
    if (!lock.isLocked()) return false;
    out = entry->getString(group, 0);
    return true;
}

}  // namespace

CAudioVizCollector::CAudioVizCollector() : CUpdateNotifier(false)
{
    initRecursiveMutex(&m_recordMutex);
    for (int32_t& slot : m_assignedSlot) slot = -1;
    goLive();
}

CAudioVizCollector::~CAudioVizCollector()
{
    retire();
    m_slotParamListener.listen(nullptr);
    for (CNameParamListener& listener : m_nameListeners) listener.listen(nullptr);
    destroyQueues(m_ownQueues);
    destroyChain(m_retired.first);
    delete m_pendingOwnChanges;
    m_pendingOwnChanges = nullptr;
    pthread_mutex_destroy(&m_recordMutex);
}

// ---- Set-up ------------------------------------------------------------------------------

CError* CAudioVizCollector::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    CObject* shared = sharedRoot();
    if (CError* e = shared ? shared->findObjectChecked(&m_enableParamDef, "audio.param-enable-viz")
                           : findObjectChecked(&m_enableParamDef, "shared::audio.param-enable-viz"))
        return QEL_PASS(e, getFullName());
    if (CError* e = findObjectByAttr(&m_env, "env", true)) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectByAttr(&m_paramCollector, "param-collector", true)) return QEL_PASS(e, getFullName());

    const CString& slotParamName = getAttrString("export-slot-param");
    if (slotParamName.isEmpty()) {
        m_slotManager = nullptr;
        return nullptr;
    }
    m_slotManager = CAudioVizSlotManager::registerInstance(&m_instanceNumber);
    m_versionSeenByUi = -1;
    m_versionSeenByAudio = -1;

    m_exportSlotParam = m_paramCollector->getParam(slotParamName);
    m_groupNamesParam = m_paramCollector->getParam(kGroupNamesParam);
    m_instanceNameParam = m_paramCollector->getParam(kInstanceNameParam);
    m_trackNameParam = m_paramCollector->getParam(kTrackNameParam);
    const CString& opt1 = getAttrString("export-opt-param1");
    const CString& opt2 = getAttrString("export-opt-param2");
    m_optParam1 = opt1.isEmpty() ? nullptr : m_paramCollector->getParam(opt1);
    m_optParam2 = opt2.isEmpty() ? nullptr : m_paramCollector->getParam(opt2);

    m_slotParamListener.setOwner(this);
    m_slotParamListener.listen(m_paramCollector, m_exportSlotParam);
    CAudioParamEntry* const named[5] = {m_groupNamesParam, m_instanceNameParam, m_trackNameParam, m_optParam1,
                                        m_optParam2};
    for (int i = 0; i < 5; ++i) {
        m_nameListeners[i].setOwner(this);
        m_nameListeners[i].listen(named[i] ? m_paramCollector : nullptr, named[i]);
    }
    buildExportSlotNames(true);
    return nullptr;
}

void CAudioVizCollector::uninit()
{
    m_slotParamListener.listen(nullptr);
    for (CNameParamListener& listener : m_nameListeners) listener.listen(nullptr);
    if (m_slotManager) {
        for (int32_t g = 0; g < kGroupCount; ++g) {
            if (!m_exportSlot[g]) continue;
            m_slotManager->releaseSlot(m_assignedSlot[g], m_instanceNumber);
            m_exportSlot[g] = nullptr;
        }
        m_exportingGroups = 0;
        // A released instance no longer offers anything, including slots it was waiting for.
        m_slotManager->setSlotNames(CAudioVizSlotManager::CNameMap(), m_instanceNumber);
    }
    CObject::uninit();
}

// ---- Names and listeners -----------------------------------------------------------------

CAudioVizCollector::CVizEntry* CAudioVizCollector::findOrCreateEntry(const CString& name)
{
    CSpinLock::CGuard guard(m_entriesLock);
    bool inserted = false;
    auto* node = m_entries.findOrInsert(name, &inserted);
    if (!node) return nullptr;
    CVizEntry& entry = node->value;
    if (!entry.collector) {
        entry.collector = this;
        entry.name = &node->key;
    }
    if (inserted) m_unresolvedEntries.store(true, std::memory_order_release);
    return &entry;
}

CAudioVizCollector::CVizEntry* CAudioVizCollector::getVizEntry(const CString& name, bool realtime)
{
    CVizEntry* entry = findOrCreateEntry(name);
    if (entry && !realtime && !entry->enableParam.load(std::memory_order_acquire)) resolveEnableParam(entry);
    return entry;
}

void CAudioVizCollector::resolveEnableParam(CVizEntry* entry)
{
    if (!m_paramCollector) return;
    CAudioParamEntry* param = m_paramCollector->getParam(CString::concat(*entry->name, "-enable"));
    {
        CAudioParamLock lock(param, nullptr);
        if (!param->info() && m_enableParamDef) param->setInfo(&m_enableParamDef->info(), &lock, CAudioParamChangeContext{});
    }
    entry->enableParam.store(param, std::memory_order_release);
}

void CAudioVizCollector::resolvePendingEnableParams()
{
    if (!m_unresolvedEntries.exchange(false, std::memory_order_acq_rel)) return;
    CArray<CVizEntry*, 8> pending;
    {
        CSpinLock::CGuard guard(m_entriesLock);
        for (auto& node : m_entries)
            if (!node.value.enableParam.load(std::memory_order_acquire)) pending.append(&node.value);
    }
    for (CVizEntry* entry : pending) resolveEnableParam(entry);
}

void CAudioVizCollector::addOwnListener(CVizEntry* entry) { changeOwnListeners(entry, 1); }

void CAudioVizCollector::removeOwnListener(CVizEntry* entry) { changeOwnListeners(entry, -1); }

void CAudioVizCollector::changeOwnListeners(CVizEntry* entry, int32_t delta)
{
    if (!entry || !m_env) return;
    COwnChangeList* fresh = new COwnChangeList();
    {
        CSpinLock::CGuard guard(m_env->lock);
        if (!m_pendingOwnChanges) {
            m_pendingOwnChanges = fresh;
            fresh = nullptr;
        }
        if (COwnChangeList* list = m_pendingOwnChanges) {
            bool found = false;
            for (COwnChange& change : list->items) {
                if (change.entry == entry) {
                    change.delta += delta;
                    found = true;
                    break;
                }
            }
            if (!found) list->items.append({entry, delta});
        }
    }
    delete fresh;
}

bool CAudioVizCollector::addSlotListener(int32_t slot, const CString& name) { return changeSlotListeners(slot, name, 1); }

bool CAudioVizCollector::removeSlotListener(int32_t slot, const CString& name)
{
    return changeSlotListeners(slot, name, -1);
}

bool CAudioVizCollector::changeSlotListeners(int32_t slot, const CString& name, int32_t delta)
{
    if (!CAudioVizSlotManager::isValidSlot(slot)) return false;
    if (m_slotManager) {
        if (delta > 0)
            m_slotManager->addListener(slot, name);
        else
            m_slotManager->removeListener(slot, name);
    }
    CSpinLock::CGuard guard(m_importChangeLock);
    auto* node = m_pendingImportChanges.findOrInsert(name);
    if (!node) return true;
    for (CSlotCount& item : node->value) {
        if (item.slot == slot) {
            item.count += delta;
            return true;
        }
    }
    node->value.append({slot, delta});
    return true;
}

// ---- Host block --------------------------------------------------------------------------

CAudioVizCollector::COwnChangeList* CAudioVizCollector::takeOwnChangesLocked()
{
    COwnChangeList* list = m_pendingOwnChanges;
    m_pendingOwnChanges = nullptr;
    return list;
}

bool CAudioVizCollector::takeSlotParamChangedLocked()
{
    if (!m_slotManager) return false;
    const bool changed = m_slotParamChanged;
    m_slotParamChanged = false;
    return changed;
}

void CAudioVizCollector::processBlock(COwnChangeList* ownChanges, bool slotParamChanged)
{
    retryEnables();
    if (m_slotManager) {
        bool changed = slotParamChanged || m_slotParamRetry;
        if (m_retryAcquire) {
            const int32_t version = m_slotManager->version();
            if (version != m_versionSeenByAudio) changed = true;
            m_versionSeenByAudio = version;
        }
        if (changed) updateExportSlots();
        if (m_exportingGroups > 0) {
            double now = 0.0;
            {
                CSpinLock::CGuard guard(m_env->lock);
                now = m_env->time;
            }
            CAudioVizSlotManager::CCountMap deltas;
            for (int32_t g = 0; g < kGroupCount; ++g) {
                CAudioVizSlotManager::CSlot* slot = m_exportSlot[g];
                if (!slot) continue;
                m_slotManager->expire(slot, now);
                m_slotManager->takeListenerDeltas(slot, deltas);
                for (auto& node : deltas) {
                    CAudioVizSlotManager::mergeCount(slot->listenerCounts, node.key, node.value);
                    CVizEntry* entry = findOrCreateEntry(node.key);
                    if (!entry) continue;
                    changeEntryListeners(entry, node.value, g);
                    if (entry->slotListenerCount == 0) m_slotManager->dropQueue(slot, node.key);
                }
            }
        }
    }
    if (ownChanges)
        for (const COwnChange& change : ownChanges->items) changeEntryListeners(change.entry, change.delta, -1);
}

void CAudioVizCollector::changeEntryListeners(CVizEntry* entry, int32_t delta, int32_t group)
{
    if (!entry || delta == 0) return;
    const int32_t old = entry->listenerCount;
    entry->listenerCount = addCount(old, delta);
    if (group >= 0 && group < kGroupCount) {
        entry->slotListenerCount = addCount(entry->slotListenerCount, delta);
        entry->groupListenerCount[group] = addCount(entry->groupListenerCount[group], delta);
    }
    // Switching follows the count itself, so an overshooting removal still switches off.
    const bool on = old == 0 && entry->listenerCount > 0;
    const bool off = old > 0 && entry->listenerCount == 0;
    if (!on && !off) return;
    if (off) {
        // A stalled interface may leave up to kOwnQueueLimit records here, and destroying them
        // on this thread would hand their storage to the system: they wait for the main thread.
        CSpinLock::CGuard guard(m_ownQueueLock);
        if (auto* node = m_ownQueues.find(entry)) {
            COwnQueue& dropped = node->value;
            if (dropped.first) {
                if (m_retired.last)
                    m_retired.last->next = dropped.first;
                else
                    m_retired.first = dropped.first;
                m_retired.last = dropped.last;
                m_retired.count += dropped.count;
            }
            m_ownQueues.removeAndFree(node);
        }
    }
    applyEnable(entry);
}

void CAudioVizCollector::applyEnable(CVizEntry* entry)
{
    CAudioParamEntry* param = entry->enableParam.load(std::memory_order_acquire);
    bool done = false;
    if (param) {
        // The user interface may hold the parameter for a while: try, and retry next block.
        CAudioParamLock lock(param, CAudioParamLock::kTry);
        if (lock.isLocked()) {
            const CAudioParamStorage& values = param->values();
            if (values.hasLayout && values.dataType == CAudioParamLayout::kDouble) {
                const double value = entry->listenerCount > 0 ? 1.0 : 0.0;
                CAudioParamChange change;
                change.group = 0;
                change.elementOffset = 0;
                change.elementCount = 1;
                change.isReplacing = false;
                change.source = this;
                change.setLayout(values.layout());
                change.values = &value;
                change.data = &values.data;
                param->setValue(change, &lock, CAudioParamChangeContext{});
            }
            done = true;
        }
    }
    if (done || entry->enableRetry) return;
    entry->enableRetry = true;
    m_enableRetries.append(entry);
}

void CAudioVizCollector::retryEnables()
{
    if (m_enableRetries.isEmpty()) return;
    CArray<CVizEntry*, 8> pending;
    pending.assign(m_enableRetries);
    m_enableRetries.clear();
    for (CVizEntry* entry : pending) {
        entry->enableRetry = false;
        applyEnable(entry);
    }
}

bool CAudioVizCollector::readChosenSlots(int32_t* slots)
{
    int32_t values[kGroupCount];
    if (!readGroupValues(m_exportSlotParam, values, false)) return false;
    for (int32_t g = 0; g < kGroupCount; ++g) slots[g] = slotOfValue(values[g]);
    return true;
}

void CAudioVizCollector::updateExportSlots()
{
    int32_t chosen[kGroupCount];
    if (!readChosenSlots(chosen)) {
        m_slotParamRetry = true;
        return;
    }
    m_slotParamRetry = false;
    m_retryAcquire = false;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        const int32_t next = chosen[g];
        const int32_t old = m_assignedSlot[g];
        if (next == old && (m_exportSlot[g] || old == -1)) continue;
        if (CAudioVizSlotManager::CSlot* slot = m_exportSlot[g]) {
            --m_exportingGroups;
            for (auto& node : slot->listenerCounts)
                changeEntryListeners(findOrCreateEntry(node.key), -node.value, g);
            m_slotManager->releaseSlot(old, m_instanceNumber);
            m_exportSlot[g] = nullptr;
        }
        m_assignedSlot[g] = next;
        if (next == -1) continue;
        CAudioVizSlotManager::CSlot* slot = m_slotManager->acquireSlot(next, m_instanceNumber);
        if (!slot) {
            m_retryAcquire = true;
            continue;
        }
        m_exportSlot[g] = slot;
        ++m_exportingGroups;
        for (auto& node : slot->listenerCounts) changeEntryListeners(findOrCreateEntry(node.key), node.value, g);
    }
}

void CAudioVizCollector::postVizData(CVizEntry* entry, CAudioVizData* record)
{
    if (!record) return;
    const int32_t g = record->group;
    if (!isHeard(entry, g)) {
        delete record;
        return;
    }
    if (entry->groupListenerCount[g] > 0 && m_exportSlot[g]) {
        // Readers in other instances: the record is shared with them by reference, and copied
        // only when own clients want it too.
        const bool ownToo = entry->listenerCount != entry->slotListenerCount;
        CAudioVizData* exported = ownToo ? CAudioVizData::clone(*record) : record;
        if (exported) {
            exported->sourceSlot = m_assignedSlot[g];
            exported->time = 0.0;
            double now = 0.0;
            {
                CSpinLock::CGuard guard(m_env->lock);
                now = m_env->time;
            }
            m_slotManager->publish(m_exportSlot[g], *entry->name, exported, entry->groupListenerCount[g], now);
        }
        if (!ownToo) return;
    }

    record->sourceSlot = -1;
    record->next = nullptr;
    CAudioVizData* dropped = nullptr;
    {
        CSpinLock::CGuard guard(m_ownQueueLock);
        auto* node = m_ownQueues.findOrInsert(entry);
        if (!node) {
            dropped = record;
        } else {
            COwnQueue& queue = node->value;
            if (queue.count >= kOwnQueueLimit) {
                dropped = queue.first;
                queue.first = dropped->next;
                if (!queue.first) queue.last = nullptr;
                dropped->next = nullptr;
                --queue.count;
                // A stalled interface: every post drops the oldest, whose memory has left the
                // caches by then. The next one is fetched now, ahead of its turn.
                if (const CAudioVizData* next = queue.first) {
                    const char* at = reinterpret_cast<const char*>(next);
                    __builtin_prefetch(at - 1);
                    __builtin_prefetch(at + 63);
                }
            }
            if (queue.last)
                queue.last->next = record;
            else
                queue.first = record;
            queue.last = record;
            ++queue.count;
        }
    }
    delete dropped;
}

// ---- User interface ----------------------------------------------------------------------

CError* CAudioVizCollector::writeVizData(COutputStream& stream, double frameRate)
{
    if (!m_env) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioVizCollector_writeVizData_NotInitialised Collector not initialised.");
    double blockTime = 0.0;
    {
        CSpinLock::CGuard guard(m_env->lock);
        blockTime = m_env->vizTime;
        // A rate the modules cannot divide by is not taken.
        if (std::isfinite(frameRate) && frameRate > 0.0) m_env->requestedVizRate = frameRate;
    }
    COwnQueueMap taken;
    {
        CSpinLock::CGuard guard(m_ownQueueLock);
        taken.swap(m_ownQueues);
    }
    resolvePendingEnableParams();
    if (m_namesDirty.load(std::memory_order_acquire)) buildExportSlotNames(true);

    CError* e = CAudioStreamIO::writeDouble(stream, blockTime);
    for (auto& node : taken) {
        if (e) break;
        e = writeGroup(stream, *node.key->name, node.value);
    }
    bool versionChanged = false;
    if (!e && m_slotManager) e = writeImports(stream, &versionChanged);
    if (!e) e = CAudioStreamIO::writeInt32(stream, 0);
    destroyQueues(taken);
    freeRetired();
    if (e) return QEL_PASS(e, getFullName());
    if (versionChanged) {
        CUpdateInfo update;
        update.sender = this;
        update.key = 0;
        notifyUpdate(&update);
    }
    return nullptr;
}

CError* CAudioVizCollector::writeGroup(COutputStream& stream, const CString& name, const COwnQueue& queue)
{
    CError* e = CAudioStreamIO::writeInt32(stream, queue.count);
    if (!e) e = stream.writeString(name);
    for (const CAudioVizData* record = queue.first; record && !e; record = record->next)
        e = CAudioVizData::writeFramed(stream, *record);
    return e;
}

CError* CAudioVizCollector::writeImports(COutputStream& stream, bool* versionChanged)
{
    CMutexLock lock(m_recordMutex);
    const int32_t version = m_slotManager->version();
    *versionChanged = version != m_versionSeenByUi;
    m_versionSeenByUi = version;

    CSlotCountMap changes;
    {
        CSpinLock::CGuard guard(m_importChangeLock);
        changes.swap(m_pendingImportChanges);
    }
    for (auto& change : changes) {
        auto* node = m_importListeners.findOrInsert(change.key);
        if (!node) continue;
        CArray<CSlotCount, 8>& items = node->value;
        for (const CSlotCount& delta : change.value) {
            if (delta.count == 0) continue;
            int at = 0;
            while (at < items.count() && items[at].slot != delta.slot) ++at;
            if (at < items.count()) {
                items[at].count += delta.count;
                if (items[at].count <= 0) items.removeAt(at);
            } else if (delta.count > 0) {
                items.append({delta.slot, delta.count});
            }
        }
        if (items.isEmpty()) m_importListeners.removeAndFree(node);
    }

    CPtrArray records;
    for (auto& node : m_importListeners) {
        bool failed = false;
        for (const CSlotCount& item : node.value) {
            records.clear();
            CAudioVizSlotManager::CPacket* unlinked = nullptr;
            m_slotManager->collectUnread(item.slot, node.key, m_instanceNumber, records, &unlinked);
            m_slotManager->releasePackets(item.slot, unlinked);
            for (int i = 0; i < records.count() && !failed; ++i) {
                CError* e = CAudioStreamIO::writeInt32(stream, 1);
                if (!e) e = stream.writeString(node.key);
                if (!e) e = CAudioVizData::writeFramed(stream, *static_cast<CAudioVizData*>(records[i]));
                // A failed record ends this name's imports; the reply itself goes on.
                if (e) {
                    CError::release(e);
                    failed = true;
                }
            }
            m_slotManager->releaseRecords(item.slot, records);
        }
    }
    return nullptr;
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& stream)
{
    if (!m_slotManager) {
        if (CError* e = CAudioStreamIO::writeInt32(stream, 0)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (m_namesDirty.load(std::memory_order_acquire)) buildExportSlotNames(true);
    if (CError* e = m_slotManager->writeSlotNames(stream)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CAudioVizCollector::clearQueues()
{
    COwnQueueMap taken;
    {
        CSpinLock::CGuard guard(m_ownQueueLock);
        taken.swap(m_ownQueues);
    }
    if (m_exportingGroups > 0)
        for (CAudioVizSlotManager::CSlot* slot : m_exportSlot)
            if (slot) m_slotManager->clearData(slot);
    destroyQueues(taken);
    freeRetired();
}

void CAudioVizCollector::freeRetired()
{
    CAudioVizData* records = nullptr;
    {
        CSpinLock::CGuard guard(m_ownQueueLock);
        records = m_retired.first;
        m_retired = COwnQueue{nullptr, nullptr, 0};
    }
    destroyChain(records);
}

int32_t CAudioVizCollector::retiredCount()
{
    CSpinLock::CGuard guard(m_ownQueueLock);
    return m_retired.count;
}

void CAudioVizCollector::buildExportSlotNames(bool mayWait)
{
    if (!m_slotManager) return;
    m_namesDirty.store(false, std::memory_order_release);
    int32_t slot[kGroupCount], opt1[kGroupCount], opt2[kGroupCount];
    CString display, groupName;
    bool ok = readGroupValues(m_exportSlotParam, slot, mayWait) && readGroupValues(m_optParam1, opt1, mayWait) &&
              readGroupValues(m_optParam2, opt2, mayWait) && readString(m_instanceNameParam, 0, display, mayWait);
    if (ok && display.isEmpty()) {
        ok = readString(m_trackNameParam, 0, display, mayWait);
        display = CString::replaceChar(display, '`', '\'');
    }
    CAudioVizSlotManager::CNameMap names;
    if (ok) {
        for (int32_t g = 0; g < kGroupCount && ok; ++g) {
            const int32_t chosen = slotOfValue(slot[g]);
            if (chosen == -1) continue;
            ok = readString(m_groupNamesParam, g, groupName, mayWait);
            if (!ok) break;
            CString text = CString::fromInt(chosen + 1);
            text.append(": ");
            text.append(display);
            text.append(" (");
            text.append(groupName);
            text.append(")`opt1=");
            text.append(CString::fromInt(opt1[g]));
            text.append("`opt2=");
            text.append(CString::fromInt(opt2[g]));
            if (auto* node = names.findOrInsert(chosen)) node->value = text;
        }
    }
    // A parameter another thread holds: the next request rebuilds the names.
    if (!ok) {
        m_namesDirty.store(true, std::memory_order_release);
        return;
    }
    m_slotManager->setSlotNames(names, m_instanceNumber);
}

void CAudioVizCollector::CExportSlotParamListener::onUpdate(const CUpdateInfo*)
{
    CAudioVizCollector* collector = owner();
    if (!collector || !collector->m_env) return;
    {
        CSpinLock::CGuard guard(collector->m_env->lock);
        collector->m_slotParamChanged = true;
    }
    collector->buildExportSlotNames(false);
}

void CAudioVizCollector::CNameParamListener::onUpdate(const CUpdateInfo*)
{
    if (CAudioVizCollector* collector = owner()) collector->buildExportSlotNames(false);
}

// ---- Diagnostics and helpers -------------------------------------------------------------

int32_t CAudioVizCollector::ownQueueLength(CVizEntry* entry)
{
    CSpinLock::CGuard guard(m_ownQueueLock);
    auto* node = m_ownQueues.find(entry);
    return node ? node->value.count : 0;
}

void CAudioVizCollector::destroyQueues(COwnQueueMap& queues)
{
    for (auto& node : queues) destroyChain(node.value.first);
    queues.clear();
}

void CAudioVizCollector::destroyChain(CAudioVizData* records)
{
    while (records) {
        CAudioVizData* next = records->next;
        delete records;
        records = next;
    }
}

}  // namespace qel
