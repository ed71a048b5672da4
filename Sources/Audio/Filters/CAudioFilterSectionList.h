// Where a generator's design appends its sections. Owned by the caller, who destroys the
// sections (destroyFilterStates) before the list; one thread at a time.
#pragma once

#include "Audio/Filters/CAudioFilterSection.h"
#include "Core/CArray.h"

namespace qel {

struct CAudioFilterSectionList {
    CAudioFilterSectionList() = default;
    ~CAudioFilterSectionList() { clear(); }
    CAudioFilterSectionList(const CAudioFilterSectionList&) = delete;
    CAudioFilterSectionList& operator=(const CAudioFilterSectionList&) = delete;

    int32_t count() const { return items.count(); }
    CAudioFilterSection* operator[](int32_t i) const { return items[i]; }
    // Destroys every section; the array keeps its storage for the next design.
    void clear()
    {
        head = 0;
        destroyFilterStates(items.data(), items.count(), 0);
        items.clear();
    }

    int32_t head = 0;  // the caller's; generators leave it alone
    CArray<CAudioFilterSection*, 8> items;
};

}  // namespace qel
