// An undo history as a value: the owned list of undo records and the position (the number of
// records currently applied). Live in the undo history object, or parked by a registry for a
// program or the shadow preset. No lock: its owner's mutex guards it.
#pragma once

#include "Audio/CAudioParamUndoData.h"
#include "Core/CArray.h"

namespace qel {

class CAudioParamUndoHistory : public CCheckedObject {
public:
    CAudioParamUndoHistory() = default;
    CAudioParamUndoHistory(const CAudioParamUndoHistory&) = delete;
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;
    // Deletes the records, last first.
    ~CAudioParamUndoHistory() override;

    int count() const { return records.count(); }
    CAudioParamUndoData* record(int index) const
    {
        return index >= 0 && index < records.count() ? static_cast<CAudioParamUndoData*>(records[index]) : nullptr;
    }
    // Deletes the records from the end down to index `keep`.
    void truncate(int keep);
    // Deletes the first record and moves the others forward.
    void dropFirst();
    void append(CAudioParamUndoData* data) { records.append(data); }
    // Deep copy of every record and the position; null when out of memory.
    CAudioParamUndoHistory* clone() const;

    CPtrArray records;  // owned CAudioParamUndoData pointers, oldest first
    int32_t position = 0;
};

}  // namespace qel
