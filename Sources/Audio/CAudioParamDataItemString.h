// A text item of a parameter data table (type 1): the value of a string parameter element.
// Belongs to one table, and so to the thread of that table's owner.
#pragma once

#include "Audio/CAudioParamDataItem.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamDataItemString : public CAudioParamDataItem {
public:
    CAudioParamDataItem* clone() const override;
    CError* save(COutputStream& stream) const override;
    // A text of exactly one blank reads back empty: writers that cannot send an empty
    // text send one blank instead.
    CError* load(CInputStream& stream) override;
    int32_t getType() const override { return kTypeString; }

    CString text;
};

}  // namespace qel
