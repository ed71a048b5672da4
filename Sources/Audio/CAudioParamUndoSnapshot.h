// The before and after state of one group of one parameter inside an undo record: the layout
// at the first capture, both element runs and the string and raw items they name. Plain data
// of its record; used under the undo history's mutex (or by the thread filling the record).
#pragma once

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamLayout.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CAudioParamChange;
class CAudioParamStorage;

class CAudioParamUndoSnapshot : public CCheckedObject {
public:
    CAudioParamUndoSnapshot() = default;
    CAudioParamUndoSnapshot(const CAudioParamUndoSnapshot&) = delete;
    CAudioParamUndoSnapshot& operator=(const CAudioParamUndoSnapshot&) = delete;
    ~CAudioParamUndoSnapshot() override = default;

    CAudioParamLayout layout() const { return {elementSize, dataType, isSingleGroup, isSingleElement}; }
    bool holdsItems() const { return dataType != CAudioParamLayout::kDouble; }

    // Takes the layout of the store and its group's elements as the before state (none when
    // `absent`, the store has no layout, or the group is missing or empty); false when they
    // did not fit in memory (the snapshot then holds no elements).
    bool captureBefore(int32_t forGroup, const CAudioParamStorage& store, bool absent);
    // Replaces the after state; a store of another layout leaves it as it was.
    void captureAfter(const CAudioParamStorage& store, bool absent);
    // Takes the newer snapshot's after state (items copied under new indices).
    void takeAfterState(const CAudioParamUndoSnapshot& newer);
    // Deep copy of every field and item.
    void assign(const CAudioParamUndoSnapshot& source);
    // A replacing change of the whole group back to the before (undo) or after (redo) state.
    void describe(bool after, void* source, CAudioParamChange& out) const;

    int32_t group = 0;
    int32_t elementSize = 0;
    int32_t dataType = CAudioParamLayout::kDouble;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    int32_t beforeCount = 0;
    int32_t afterCount = 0;
    CDoubleArray beforeValues;
    CDoubleArray afterValues;
    CAudioParamData data;  // items named by both value lists

private:
    // Elements of the group that a capture takes, per the rules above.
    static int32_t capturedCount(int32_t forGroup, const CAudioParamStorage& store, bool absent);
    bool copyRun(const CAudioParamStorage& store, int32_t count, CDoubleArray& out);
    void dropItems(const CDoubleArray& values);
};

}  // namespace qel
