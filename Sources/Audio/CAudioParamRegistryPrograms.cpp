// The program operations of the master registry: start-up program, count, current program,
// names, switching, renaming and factory preset activation.
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Core/CError.h"

namespace qel {

// Both passes use the values of the first session preset and run under one hold. A failed pass is
// only reported, so the second pass and the name reset still run.
void CAudioParamRegistry::applyStartupProgram()
{
    if (!isMaster || !sessionBank) return;
    CHold hold(this);
    const CAudioPreset* first = sessionBank->preset(0);
    if (!first) return;
    const CAudioParamChangeContext zero{};
    if (CError* e = applyValues(first->values, false, true, zero, -1, -1, false)) CError::report(e);
    // What a reset restores from now on.
    if (CError* e = applyValues(first->values, true, false, zero, -1, -1, false)) CError::report(e);
    if (!defaultPresetApplied) collector->getParam(kInstanceNameParam)->resetValue(0, 0, nullptr, zero, false);
}

int32_t CAudioParamRegistry::getProgramCount() const
{
    if (!isMaster || !factoryBank) return 0;
    // An empty factory bank still counts as one program: 0 presets give 1, while 12 give 12.
    return factoryBank->count() > 0 ? factoryBank->count() : 1;
}

int32_t CAudioParamRegistry::getCurrentProgram()
{
    // -1 is no valid index, so a registry that is not the master can be told from one at program
    // 0.
    if (!isMaster) return -1;
    CHold hold(this);
    return currentProgram;
}

CString CAudioParamRegistry::getPresetName(int32_t index)
{
    if (!isMaster || !sessionBank) return CString();
    CHold hold(this);
    const CAudioPreset* preset = sessionBank->preset(index);
    // An index without a preset gives an empty name.
    return preset ? preset->name : CString();
}

void CAudioParamRegistry::getPresetNames(bool fromFactory, CStringArray& names, int32_t& current)
{
    // Both outputs are reset first, so each early return leaves an empty list and -1. The factory
    // list keeps -1 too, because currentProgram counts in the session bank.
    names.clear();
    current = -1;
    if (!isMaster || !sessionBank || !factoryBank) return;
    if (fromFactory) {
        // The factory bank does not change after init.
        for (int i = 0; i < factoryBank->count(); ++i) names.add(factoryBank->preset(i)->name);
        return;
    }
    CHold hold(this);
    for (int i = 0; i < sessionBank->count(); ++i) names.add(sessionBank->preset(i)->name);
    current = currentProgram;
}

void CAudioParamRegistry::setCurrentProgram(int32_t index, void* source)
{
    if (!isMaster || !sessionBank) return;
    CHold hold(this);
    // Choosing the current program again changes nothing and notifies nobody.
    if (index < 0 || index == currentProgram || index >= sessionBank->count()) return;

    // The live values go back into the preset being left before the next one overwrites them;
    // without this, edits would be lost on switching.
    if (CAudioPreset* leaving = sessionBank->preset(currentProgram)) {
        CAudioPreset captured;
        captureValues(captured, -1);
        leaving->values.swap(captured.values);
    }
    // This needs the old currentProgram, so it comes before the assignment below. Either index may
    // lie beyond the histories, and then no swap takes place.
    if (undo && currentProgram < programHistories.count() && index < programHistories.count())
        undo->swapHistory(&programHistories[currentProgram], &programHistories[index]);

    const CAudioPreset* next = sessionBank->preset(index);
    CString prefix, visible;
    splitPresetName(next->name, prefix, visible);
    currentProgram = index;
    const CAudioPreset::ValueMap values = CAudioPreset::cloneValues(next->values);
    const CAudioParamChangeContext zero{};
    if (CError* e = applyValues(values, false, false, zero, -1, -1, false)) CError::report(e);
    // Only the visible part of the name is shown; the prefix split off above is dropped.
    if (presetNameParam) presetNameParam->setString(0, 0, visible, source, nullptr, zero);
    notifyRegistry(source);
}

void CAudioParamRegistry::renamePreset(int32_t index, const CString& visibleName, void* source)
{
    if (!isMaster || !sessionBank) return;
    CHold hold(this);
    // With id "abc" and visible name "Pad" the stored name is "abc:Pad".
    CString fullName = CString::concat(id, ":");
    fullName.append(visibleName);
    if (index == currentProgram) {
        setCurrentPresetName(fullName, true, true, true, source, nullptr, 0);
    } else if (CAudioPreset* preset = sessionBank->preset(index)) {
        preset->name = fullName;
        notifyRegistry(source);
    }
}

void CAudioParamRegistry::activateFactoryPreset(int32_t index)
{
    if (!isMaster || !factoryBank) return;
    CHold hold(this);
    const CAudioPreset* preset = factoryBank->preset(index);
    if (!preset) return;
    // Without undo there is no record, and the preset is applied all the same.
    CAudioParamUndoData* record = undo ? new CAudioParamUndoData("ROM preset activate", false, -1) : nullptr;
    applyPreset(*preset, record, false, -1);
    if (undo) undo->addUndoData(record);
}

}  // namespace qel
