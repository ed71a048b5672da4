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

    // Key of `touched`: group above, element below, each in full (a whole-parameter change
    // names group 9999, and elements run far beyond 8 bits).
    static int64_t touchKey(int32_t group, int32_t element) { return int64_t(group) << 32 | uint32_t(element); }
    static int32_t groupOfKey(int64_t key) { return int32_t(key >> 32); }
    static int32_t elementOfKey(int64_t key) { return int32_t(uint32_t(key)); }

    CString name;
    CPtrArray snapshots;  // owned CAudioParamUndoSnapshot pointers
    CMap<int64_t, CAudioParamEntry*> touched;
};

}  // namespace qel
