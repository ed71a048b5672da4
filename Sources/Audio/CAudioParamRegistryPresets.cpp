// How presets and banks enter and leave a registry: activation and acquisition, the bank,
// the default and the shadow (A/B) preset, the enumerated selection and the routing test.
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"

namespace qel {

// Reads and checks the preset completely before touching a value, then applies it, names it and,
// on failure, rolls back with the same undo record that would otherwise become the user's undo
// step.
CError* CAudioParamRegistry::activatePreset(CInputStream& stream, bool withPersistent, int32_t group)
{
    // The group comes with an interface's command: one no storage can hold would change no
    // value, yet rename the program and leave an undo step.
    if (group < -1 || group >= CAudioParamStorage::kMaxGroupCount)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamRegistry_activatePreset_BadGroup Group %1 does not exist.",
                         CString::fromInt(group));
    // A preset is applied whole or not at all: whatever part of it met no memory (and coped
    // in its own way) makes the whole activation fail and roll back.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    m_rollbackIncomplete = false;
    CAudioPreset preset;
    if (CError* e = preset.load(stream)) return QEL_PASS(e, getFullName());
    if (CError* e = CAudioStreamIO::checkEnd(stream)) return QEL_PASS(e, getFullName());
    if (!isCompatible(preset))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.");

    CString title = presetNaming;
    if (group == -1) {
        title.appendCStr(" activate");
    } else {
        title.appendCStr(" activate (");
        title.append(groupLabel(group));
        title.appendChar(')');
    }
    // Made even without a history: a failed application is rolled back with it. Without one
    // nothing is applied, since a failure could not be undone.
    CAudioParamUndoData* record = new CAudioParamUndoData(title, false, -1);
    if (!record)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamRegistry_activatePreset_NoMemory Out of memory activating a preset.");
    CError* error = nullptr;
    {
        // One hold spans the application, the naming and the roll-back, so no other holder of the
        // mutex meets a half-applied preset.
        CHold hold(this);
        const CAudioParamChangeContext context{record, nullptr, false};
        error = applyValues(preset.values, false, withPersistent, context, group, -1, false);
        // Naming needs a real group: -1, meaning all groups, is filed under group 0, while group 3
        // stays 3.
        if (!error) setCurrentPresetName(preset.name, false, true, true, this, record, group == -1 ? 0 : group);
        // applyValues can return null although memory was refused on the way, so the counter
        // decides. If it stood at 5 on entry and is 6 now, the activation counts as failed.
        if (!error && CMemPool::refusedAllocations() != refusedBefore)
            error = QEL_ERROR(nullptr, getFullName(),
                              "@qelstr_CAudioParamRegistry_activatePreset_NoMemory Out of memory activating a preset.");
        if (error) {
            // A second reading separates refusals during the roll-back from those that caused it;
            // only the former set the flag.
            const uint64_t refusedBeforeRollback = CMemPool::refusedAllocations();
            record->undo(collector);
            m_rollbackIncomplete = CMemPool::refusedAllocations() != refusedBeforeRollback;
        }
    }
    // The record ends up either in the history or deleted here. A failed one must not reach the
    // history, as its changes have already been taken back.
    if (!error && undo)
        undo->addUndoData(record);
    else
        delete record;
    return error;
}

// Overwrites session programs from the front and leaves the surplus on either side alone. With 4
// programs read into a session bank of 8, n is 4 and programs 4 to 7 keep their content; with 10
// read, the last two are neither checked nor copied.
CError* CAudioParamRegistry::activateBank(CInputStream& stream, bool withPersistent)
{
    CAudioPresetBank bank;
    if (CError* e = bank.load(stream)) return QEL_PASS(e, getFullName());
    if (CError* e = CAudioStreamIO::checkEnd(stream)) return QEL_PASS(e, getFullName());
    // A registry without a session bank has nowhere to put the programs and is refused, though
    // only after the stream has been read.
    if (!sessionBank)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamRegistry_activateBank_NonMasterRegistry Activating a bank in a non-master registry is an error.");

    CHold hold(this);
    const int n = bank.count() < sessionBank->count() ? bank.count() : sessionBank->count();
    // All programs are checked before the first is copied, so an incompatible one leaves the
    // session bank untouched.
    for (int i = 0; i < n; ++i)
        if (!isCompatible(*bank.preset(i)))
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.");
    for (int i = 0; i < n; ++i) {
        CAudioPreset* program = sessionBank->preset(i);
        program->name = bank.preset(i)->name;
        // The local bank is destroyed on return, so each session program gets its own clone of the
        // values.
        program->values = CAudioPreset::cloneValues(bank.preset(i)->values);
        if (i >= programHistories.count()) continue;
        // A stored history describes steps on the values just replaced, so it goes with them; the
        // slot is cleared because the array owns its histories.
        delete programHistories[i];
        programHistories[i] = nullptr;
    }
    // The live values change only if the bank reached the current program. With currentProgram 5
    // and a bank of 4, only the notification is sent.
    if (currentProgram < bank.count()) {
        if (undo) undo->clearHistory();
        applyPreset(*sessionBank->preset(currentProgram), nullptr, withPersistent, -1);
    } else {
        notifyRegistry(this);
    }
    return nullptr;
}

// Writes one preset from one of three sources: the live values when the banks are missing or this
// is no master, the factory bank, or the session bank.
CError* CAudioParamRegistry::acquirePreset(bool fromFactory, int32_t index, int32_t group, COutputStream& stream)
{
    if (!isMaster || !sessionBank || !factoryBank) {
        // Without banks there is nothing to index, so fromFactory and index are ignored here.
        CHold hold(this);
        CAudioPreset preset;
        captureValues(preset, group);
        if (CError* e = preset.save(stream)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (fromFactory) {
        const CAudioPreset* preset = factoryBank->preset(index);
        if (!preset)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.",
                             CString::fromInt(index));
        if (CError* e = preset->save(stream)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CHold hold(this);
    if (index == -1) index = currentProgram;
    CAudioPreset* program = sessionBank->preset(index);
    if (!program)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.",
                         CString::fromInt(index));
    // The stored copy of the current program can lag behind the live parameters, so it is
    // refreshed before saving. Only the values are swapped in, the program keeps its name; other
    // programs are saved as stored.
    if (index == currentProgram) {
        CAudioPreset captured;
        captureValues(captured, -1);
        program->values.swap(captured.values);
    }
    if (CError* e = program->save(stream)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CAudioParamRegistry::acquireBank(bool fromFactory, COutputStream& stream)
{
    if (!isMaster || !sessionBank || !factoryBank)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamRegistry_acquireBank_NonMasterRegistry Acquiring bank in a non-master registry is an error.");
    if (fromFactory) {
        if (CError* e = factoryBank->save(stream)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CHold hold(this);
    // Brings the current program up to date before the bank is written. It takes the mutex again
    // on this thread, so that mutex has to stay recursive.
    captureCurrentProgram();
    if (CError* e = sessionBank->save(stream)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Copies the live values into the session bank: into the current program for each member taking
// part, and into all programs for persistent ones.
void CAudioParamRegistry::captureCurrentProgram()
{
    if (!sessionBank) return;
    CHold hold(this);
    CAudioPreset* current = sessionBank->preset(currentProgram);
    if (!current) return;
    // Emptied first, so that values of members that no longer take part do not survive in the
    // program.
    current->clearValues();
    CMutexLock lock(paramMutex);
    // Merged under paramMutex and before the loop, so that newly bound members are captured too
    // and the map is not changed while it is walked.
    mergePendingParams();
    for (auto& node : params) {
        CAudioParamEntry* entry = node.value;
        CAudioParamLock entryLock(entry, nullptr);
        if (!takesPart(entry, true, isGlobalParamStorable)) continue;
        CByteBuffer block;
        entry->saveValueBlock(block, &entryLock, -1);
        current->setValue(node.key, block);
        if (!entry->info()->isPersistent) continue;
        // Persistent values are shared by all programs. With program 2 of 8 current, the block is
        // also written to 0, 1 and 3 to 7, so a later program switch finds the same value
        // everywhere.
        for (int i = 0; i < sessionBank->count(); ++i)
            if (i != currentProgram) sessionBank->preset(i)->setValue(node.key, block);
    }
}

CError* CAudioParamRegistry::setDefaultPreset(CInputStream& stream)
{
    if (!isMaster)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamRegistry_setDefaultPreset_NonMasterRegistry Setting the default preset of a non-master registry is an error.");
    CAudioPreset preset;
    if (CError* e = preset.load(stream)) return QEL_PASS(e, getFullName());
    CHold hold(this);
    // The first flag directs the values to the members' reset values instead of the current ones;
    // the empty context means that no undo step is recorded.
    if (CError* e = applyValues(preset.values, true, false, CAudioParamChangeContext{}, -1, -1, false))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

// Resets the storable members, the preset name and the routing as one undo step and one list of
// changes.
void CAudioParamRegistry::activateDefaultPreset()
{
    if (!isMaster) return;
    // The whole run holds `mutex` (taken first, as everywhere): the preset-name reset below
    // reaches the name listener, which renames the session program under `mutex`.
    CHold hold(this);
    // Without a history the record stays null and the reset runs without an undo step.
    CAudioParamUndoData* record = undo ? new CAudioParamUndoData("Master reset", false, -1) : nullptr;
    CMutexLock lock(paramMutex);
    mergePendingParams();
    CAudioParamChangeList list;
    const CAudioParamChangeContext context{record, &list, false};
    for (auto& node : params) {
        CAudioParamEntry* entry = node.value;
        CAudioParamLock entryLock(entry, nullptr);
        const CAudioParamInfo* info = entry->info();
        if (!info || !info->isStorable) continue;
        entry->resetValue(-1, -1, &entryLock, context, false);
    }
    // The loop's entry locks are released by now, hence the null lock.
    if (presetNameParam) presetNameParam->resetValue(-1, -1, nullptr, context, false);
    // Has to come before the hand-over, since the routing changes join the same list and record.
    if (routingProvider) routingProvider->updateRouting(record, &list);
    collector->handOverChanges(list);
    if (undo) undo->addUndoData(record);
}

// Stores the live values and a copy of the undo history as the other side of the A/B comparison.
void CAudioParamRegistry::updateShadowPreset()
{
    CHold hold(this);
    if (!shadowPreset) shadowPreset = new CAudioPreset();
    if (!shadowPreset) return;
    captureValues(*shadowPreset, -1);
    if (undo) undo->copyHistory(&shadowHistory);
}

// Swaps the live values with the shadow preset. On the first call the shadow is taken from the
// live values, so both sides start out equal.
void CAudioParamRegistry::exchangeShadowPreset()
{
    CHold hold(this);
    if (!shadowPreset) {
        shadowPreset = new CAudioPreset();
        if (!shadowPreset) return;
        captureValues(*shadowPreset, -1);
        if (undo) undo->copyHistory(&shadowHistory);
    }
    // Captured before the shadow is applied, which would overwrite these values. If memory is
    // refused here, nothing has been exchanged yet.
    CAudioPreset* current = new CAudioPreset();
    if (!current) return;
    captureValues(*current, -1);
    // Applied without persistent members, which therefore keep their values on both sides, and
    // without an undo record.
    applyPreset(*shadowPreset, nullptr, false, -1);
    if (undo) undo->swapHistory(&shadowHistory, &shadowHistory);
    delete shadowPreset;
    shadowPreset = current;
}

// Maps the selector's value to a user-bank preset: one per element when isElementEnum is set,
// otherwise one for the whole group. An index that finds no preset loads the defaults instead.
void CAudioParamRegistry::selectEnumeratedPreset(const CAudioParamChange& change,
                                                 const CAudioParamChangeContext& context)
{
    if (!userBank) return;
    // The selector's own change is its caller's undo step; the selection joins its list.
    const CAudioParamChangeContext selection{nullptr, context.list, context.applyDirect};
    // Only the first value of each element selects. With elementSize 3, element i = 2 reads
    // values[6]; a size of 0 counts as 1.
    const int32_t stride = change.elementSize > 0 ? change.elementSize : 1;
    if (isElementEnum) {
        // A replacing change from offset 0 with no elements leaves the selector empty, so the
        // whole group returns to its defaults.
        if (change.isReplacing && change.elementOffset == 0 && change.elementCount == 0) {
            loadDefaultValues(selection, change.group, -1, false);
            return;
        }
        for (int32_t i = 0; i < change.elementCount; ++i) {
            const int32_t index = change.values ? CAudioParamData::roundIndex(change.values[i * stride]) : -1;
            const int32_t element = change.elementOffset + i;
            // Only the last element passes the replacing flag on. For offset 2 and count 3,
            // elements 2 and 3 are applied without it and element 4 with the change's own flag.
            const bool replacing = i == change.elementCount - 1 ? change.isReplacing : false;
            if (const CAudioPreset* preset = userBank->preset(index)) {
                if (CError* e = applyValues(preset->values, false, false, selection, change.group, element, replacing))
                    CError::report(e);
            } else {
                loadDefaultValues(selection, change.group, element, replacing);
            }
        }
        return;
    }
    // Here only element 0 selects, so a change that starts later does not concern the selection.
    if (change.elementOffset > 0) return;
    const int32_t index =
        change.elementCount > 0 && change.values ? CAudioParamData::roundIndex(change.values[0]) : -1;
    if (const CAudioPreset* preset = userBank->preset(index)) {
        if (CError* e = applyValues(preset->values, false, false, selection, change.group, -1, false))
            CError::report(e);
    } else {
        loadDefaultValues(selection, change.group, -1, false);
    }
}

// Loads the default value into each member taking part, persistent ones excluded, for the given
// group and element.
void CAudioParamRegistry::loadDefaultValues(const CAudioParamChangeContext& context, int32_t group, int32_t element,
                                            bool isReplacing)
{
    // The batch encloses the locked section: it is opened before paramMutex is taken and closed
    // after its release.
    collector->beginBatch();
    pthread_mutex_lock(&paramMutex);
    mergePendingParams();
    CAudioParamChangeContext work = context;
    CAudioParamChangeList ownList;
    // The changes go to the caller's list if there is one, and the caller then hands it over. With
    // applyDirect no list is made; with neither, a local list collects them and is handed over
    // below.
    const bool useOwnList = !work.list && !work.applyDirect;
    if (useOwnList) work.list = &ownList;
    for (auto& node : params) {
        CAudioParamEntry* entry = node.value;
        CAudioParamLock lock(entry, nullptr);
        if (!ensureInfo(entry, &lock, work)) continue;
        if (takesPart(entry, false, isGlobalParamStorable))
            entry->loadDefaultValue(group, element, isReplacing, &lock, work);
    }
    if (useOwnList) collector->handOverChanges(ownList);
    // Bindings can be offered during the loop, as acceptParam does not take paramMutex. They join
    // the map now, but were not given defaults in this run.
    mergePendingParams();
    pthread_mutex_unlock(&paramMutex);
    collector->endUpdate(1);
}

// Tells whether the routing these values ask for is permitted; a missing value counts as not using
// the feature.
bool CAudioParamRegistry::testRoutingParams(const CAudioPreset::ValueMap& values, bool midSideAllowed,
                                            bool sideChainAllowed)
{
    const CByteBuffer* pairs = values.find("ms-pairs") ? &values.find("ms-pairs")->value : nullptr;
    const bool usesMidSide = pairs && CAudioPreset::testRoutingValue(*pairs, 0);
    const auto* sideChain = values.find("sidechain");
    const auto* sideChainMute = values.find("sidechain-mute");
    const bool usesSideChain = (sideChain && CAudioPreset::testRoutingValue(sideChain->value, 1)) ||
                               (sideChainMute && CAudioPreset::testRoutingValue(sideChainMute->value, 2));
    // Each feature passes if it is unused or allowed. Mid-side in use with midSideAllowed false
    // gives false, whatever the side chain says.
    return (!usesMidSide || midSideAllowed) && (!usesSideChain || sideChainAllowed);
}

}  // namespace qel
