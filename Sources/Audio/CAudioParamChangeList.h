// A list of queued change copies (first and last item) that carries a batch of changes to
// the audio thread, with folding of new changes into earlier items. Owns its items. Filled
// on one thread, then handed over whole under the collector's locks.
#pragma once

#include "Audio/CAudioParamChangeItem.h"

namespace qel {

class CAudioParamChangeList {
public:
    CAudioParamChangeList() = default;
    CAudioParamChangeList(const CAudioParamChangeList&) = delete;
    CAudioParamChangeList& operator=(const CAudioParamChangeList&) = delete;
    ~CAudioParamChangeList() { clear(); }

    CAudioParamChangeItem* first() const { return m_first; }
    CAudioParamChangeItem* last() const { return m_last; }
    bool isEmpty() const { return m_first == nullptr; }

    // Links an item at the end; the list owns it from then on.
    void append(CAudioParamChangeItem* item);
    // A new copy of the change at the end; null when out of memory.
    CAudioParamChangeItem* appendChange(CAudioParamEntry* entry, const CAudioParamChange& change);
    // Folds the change into the last item of the same entry and group, unless a
    // whole-parameter item of that entry follows it. Whole-parameter changes never fold.
    // A change never folds into an item with a higher change number (it would undo it).
    // `from`: the item the change is a copy of, whose room the fold may take over.
    bool mergeChange(CAudioParamEntry* entry, const CAudioParamChange& change, uint64_t sequence = 0,
                     CAudioParamChangeItem* from = nullptr);
    // The room of every item made ahead for the audio side (CAudioParamChangeItem::prepareRoom).
    void prepareRooms();
    // Moves the source's items to the end of this list, folding each where it can.
    void mergeList(CAudioParamChangeList& source);
    // Moves the source's items to the end of this list as they are.
    void appendList(CAudioParamChangeList& source);
    // Frees every item.
    void clear();

private:
    CAudioParamChangeItem* m_first = nullptr;
    CAudioParamChangeItem* m_last = nullptr;
};

}  // namespace qel
