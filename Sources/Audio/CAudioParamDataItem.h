// Base of the items of a parameter data table: a text (type 1) or a byte block (type 2)
// that a string or raw parameter value names by index. An item belongs to one table, and
// so to the thread of that table's owner.
#pragma once

#include "Audio/CAudioParamLayout.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CError;
class CInputStream;
class COutputStream;

class CAudioParamDataItem : public CCheckedObject {
public:
    static constexpr int32_t kTypeString = 1;
    static constexpr int32_t kTypeRaw = 2;

    ~CAudioParamDataItem() override = default;

    // A new item of the same class holding a copy of the content; null when out of memory.
    virtual CAudioParamDataItem* clone() const = 0;
    virtual CError* save(COutputStream& stream) const = 0;
    virtual CError* load(CInputStream& stream) = 0;
    virtual int32_t getType() const = 0;

    // An empty item of a stream type code; null for an unknown code or out of memory.
    static CAudioParamDataItem* create(int32_t type);
    // The item type that holds components of a parameter layout's data type (raw or string).
    static int32_t typeForData(int32_t dataType) { return dataType == CAudioParamLayout::kRaw ? kTypeRaw : kTypeString; }
};

}  // namespace qel
