// The owned copy of a change that waits in a change list for the audio thread: every field
// of the record, its values and its items copied, and the fold of later changes of the same
// parameter group into it. Built and folded on the main thread; applied and freed by the
// audio thread after the list has been handed over.
#pragma once

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CAudioParamEntry;

class CAudioParamChangeItem : public CCheckedObject {
public:
    // String and raw items are copied into ownData under new indices 1, 2, 3 ...
    CAudioParamChangeItem(CAudioParamEntry* forEntry, const CAudioParamChange& source);
    CAudioParamChangeItem(const CAudioParamChangeItem&) = delete;
    CAudioParamChangeItem& operator=(const CAudioParamChangeItem&) = delete;
    ~CAudioParamChangeItem() override;

    // Folds a later change of the same group and layout into this item when both touch or
    // overlap; afterwards applying this item alone equals applying the old item and then
    // the change. False: the change needs an item of its own.
    bool merge(const CAudioParamChange& later);

    // Makes `room` large enough for the group the change leaves behind, on the thread that
    // queues the item, when the change has more than one component: the audio side then grows
    // the group without allocating.
    void prepareRoom();
    // After `other` was folded into this item: the larger of the two rooms stays here.
    void adoptRoom(CAudioParamChangeItem& other);

    CAudioParamEntry* entry;  // not owned
    // The entry's change number when the main side made it (0: unnumbered). Lists handed
    // over late can carry older numbers than changes already applied on the audio side.
    uint64_t sequence = 0;
    CAudioParamChange change;  // values point into buffer, data to ownData
    CDoubleArray buffer;
    CAudioParamData ownData;
    // A pool block for the audio side's group (see prepareRoom); after the change was
    // applied, whatever block the group gave up. Owned.
    void* room = nullptr;
    CAudioParamChangeItem* next = nullptr;

private:
    bool holdsItems() const { return change.dataType != CAudioParamLayout::kDouble; }
    // The later change's values as this item will hold them (items copied into ownData).
    bool copyIn(const CAudioParamChange& from, CDoubleArray& out);
    void deleteElements(int32_t from, int32_t to);
    void pointAtBuffer();
};

}  // namespace qel
