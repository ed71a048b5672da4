// One change of a parameter's values: a run of elements of one group (9999: the whole
// parameter), its layout, the values and the data table their items live in. Owns nothing;
// valid while the arrays it points to live. Used by one thread at a time.
#pragma once

#include "Audio/CAudioParamLayout.h"

namespace qel {

class CAudioParamChangeBuffer;
class CAudioParamData;
class CError;
class CInputStream;
class COutputStream;

class CAudioParamChange {
public:
    static constexpr int32_t kWholeParameter = 9999;

    // Change record stream: group, offset, count, replacing, layout, values (doubles, or
    // item indices followed by their data table). The source is not streamed.
    CError* save(COutputStream& stream) const;
    // Reads a record into this one and the buffer, naming `source` as the maker. Every field
    // is checked before anything is allocated; on failure neither this record nor the
    // buffer changes.
    CError* load(CAudioParamChangeBuffer& buffer, CInputStream& stream, void* source);

    CAudioParamLayout layout() const { return {elementSize, dataType, isSingleGroup, isSingleElement}; }
    void setLayout(const CAudioParamLayout& l)
    {
        elementSize = l.elementSize;
        dataType = l.dataType;
        isSingleGroup = l.isSingleGroup;
        isSingleElement = l.isSingleElement;
    }

    int32_t group = 0;
    int32_t elementOffset = 0;
    int32_t elementCount = 0;
    bool isReplacing = false;
    void* source = nullptr;  // who makes the change; not owned
    int32_t elementSize = 0;
    int32_t dataType = CAudioParamLayout::kDouble;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    const double* values = nullptr;  // elementCount x elementSize components
    const CAudioParamData* data = nullptr;
};

}  // namespace qel
