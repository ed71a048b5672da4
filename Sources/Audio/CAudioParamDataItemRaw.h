// A byte-block item of a parameter data table (type 2): the value of a raw parameter
// element. Belongs to one table, and so to the thread of that table's owner.
#pragma once

#include "Audio/CAudioParamDataItem.h"
#include "Core/CByteBuffer.h"

namespace qel {

class CAudioParamDataItemRaw : public CAudioParamDataItem {
public:
    CAudioParamDataItem* clone() const override;
    CError* save(COutputStream& stream) const override;
    CError* load(CInputStream& stream) override;
    int32_t getType() const override { return kTypeRaw; }

    CByteBuffer bytes;
};

}  // namespace qel
