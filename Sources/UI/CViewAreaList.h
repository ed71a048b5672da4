// An ordered list of view areas waiting for one kind of layout work: a pending list of the
// window's layout context, or the batch a drain has taken from it. An area leaves through
// the slot it was given, leaving a hole, so removal costs no search. UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CViewArea;

class CViewAreaList : public CCheckedObject {
public:
    // The slot of the new entry; -1 when memory ran out.
    int32_t append(CViewArea* area);
    void removeAt(int32_t slot);

    CViewArea* at(int32_t slot) const { return m_items[slot]; }
    int32_t slotCount() const { return m_items.count(); }
    int32_t count() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }

    // First and last occupied slots, -1 when the list is empty.
    int32_t firstSlot();
    int32_t lastSlot();

private:
    CArray<CViewArea*, 8> m_items;
    int32_t m_live = 0;
    int32_t m_head = 0;  // no occupied slot before it
};

}  // namespace qel
