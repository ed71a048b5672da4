// What travels with every value change down to `CAudioParamEntry::setValue`: the undo record
// that collects it, a private change list that batches its audio-side copies, and whether
// the audio-side copy is applied at once. Plain value on the caller's stack; any thread.
#pragma once

namespace qel {

class CAudioParamChangeList;
class CAudioParamUndoData;

struct CAudioParamChangeContext {
    CAudioParamUndoData* undo = nullptr;   // records before/after state; null: not undoable
    CAudioParamChangeList* list = nullptr;  // collects audio-side copies privately; null: queue them
    bool applyDirect = false;               // without a list: write the audio-side values now

    // The context that derived writes (filters, description set-up) run with: never recorded
    // for undo, carried to the audio side the same way as the triggering change.
    CAudioParamChangeContext derived() const { return {nullptr, list, applyDirect}; }
};

}  // namespace qel
