// One undo record: a titled set of before and after snapshots of the parameter groups that
// one user action changed, keyed by parameter name, with folding of a continuous gesture.
// Filled on the thread that makes the changes (under the entries' locks); owned by the
// undo history afterwards and used only under its mutex.
#pragma once

#include "Audio/CAudioParamUndoParam.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamCollector;
class CAudioParamStorage;

class CAudioParamUndoData : public CCheckedObject {
public:
    using ParamMap = CMap<CString, COwnedPtr<CAudioParamUndoParam>>;

    CAudioParamUndoData(const CString& title, bool isMergeable, int32_t mergeId);
    CAudioParamUndoData(const CAudioParamUndoData&) = delete;
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;
    ~CAudioParamUndoData() override = default;

    // The node of a parameter, created empty when missing; null only when out of memory.
    CAudioParamUndoParam* findOrAddParam(const CString& name);
    CAudioParamUndoParam* findParam(const CString& name) const;

    // The state of a group before it changes; only the first call per parameter and group
    // counts. `absent`: the group does not exist before. False when it did not fit in memory:
    // this record could not put the group back.
    bool captureBefore(const CString& name, int32_t group, const CAudioParamStorage& store, bool absent);
    // The state after a change; every call replaces the previous after state.
    void captureAfter(const CString& name, int32_t group, const CAudioParamStorage& store, bool absent);

    // Write the before (undo) or after (redo) states back through the collector's entries,
    // handed to the audio side as one list.
    void undo(CAudioParamCollector* collector);
    void redo(CAudioParamCollector* collector);

    // Folds a newer record of the same gesture into this one; false (nothing changed) when
    // they did not touch the same groups in the same shapes.
    bool merge(const CAudioParamUndoData& newer);

    // One pointer to each node's `touched` map, in name order.
    void collectTouched(CArray<CMap<int64_t, CAudioParamEntry*>*, 8>& out);

    int snapshotCount() const;
    // Deep copy (title, merge data, parameters and snapshots); null when out of memory.
    CAudioParamUndoData* clone() const;

    CString title;
    bool isMergeable;
    int32_t mergeId;
    ParamMap params;

private:
    void apply(CAudioParamCollector* collector, bool after);
};

}  // namespace qel
