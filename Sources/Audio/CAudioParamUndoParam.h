// One parameter touched by an undo record: its snapshots in capture order (at most one per
// group) and the elements the user interface touched while the record was pending. Plain
// data of its record; used under the undo history's mutex.
#pragma once

#include "Audio/CAudioParamUndoSnapshot.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamEntry;

class CAudioParamUndoParam : public CCheckedObject {
public:
    CAudioParamUndoParam() = default;
    CAudioParamUndoParam(const CAudioParamUndoParam&) = delete;
    CAudioParamUndoParam& operator=(const CAudioParamUndoParam&) = delete;
    ~CAudioParamUndoParam() override;

    int snapshotCount() const { return snapshots.count(); }
    CAudioParamUndoSnapshot* snapshot(int index) const
    {
        return static_cast<CAudioParamUndoSnapshot*>(snapshots[index]);
    }
    // The snapshot of a group; null when none was captured.
    CAudioParamUndoSnapshot* findSnapshot(int32_t group) const;
    // Deep copy of name and snapshots; `touched` refers to entries and is copied as is.
    void assign(const CAudioParamUndoParam& source);

    // Key of `touched`: group in the low 8 bits, element above.
    static int32_t touchKey(int32_t group, int32_t element) { return group + element * 256; }

    CString name;
    CPtrArray snapshots;  // owned CAudioParamUndoSnapshot pointers
    CMap<int32_t, CAudioParamEntry*> touched;
};

}  // namespace qel
