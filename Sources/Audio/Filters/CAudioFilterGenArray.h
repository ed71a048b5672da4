// Maps small integer indices to filter generators ("audio:fltgen-array"), so that one integer
// parameter selects the kind of filter. Its table is built from its item children when the
// tree is built and never changes afterwards, so any thread may look up.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace qel {

class CAudioFilterGen;
class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject {
public:
    CAudioFilterGenArray() = default;
    ~CAudioFilterGenArray() override = default;

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }
    CError* initChilds() override;

    // The generator of the item claiming index n; null for n outside the table or a gap.
    CAudioFilterGen* getGen(int32_t n) const;
    int32_t entryCount() const { return table.count(); }

    CArray<CAudioFilterGenArrayItem*, 8> table;  // not owned: the items are children
};

}  // namespace qel
