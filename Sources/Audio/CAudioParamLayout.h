// Shape of a parameter value as change records and value stores carry it: components per
// element, data type and the two single flags. A record applies only to a store of the same
// layout. Plain value; any thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CAudioParamLayout {
    enum DataType : int32_t { kDouble = 0, kString = 1, kRaw = 2 };

    int32_t elementSize = 0;
    int32_t dataType = kDouble;
    bool isSingleGroup = false;
    bool isSingleElement = false;

    bool operator==(const CAudioParamLayout& o) const
    {
        return elementSize == o.elementSize && dataType == o.dataType && isSingleGroup == o.isSingleGroup &&
               isSingleElement == o.isSingleElement;
    }
    bool operator!=(const CAudioParamLayout& o) const { return !(*this == o); }
    // String and raw components are data-table indices, not values.
    bool holdsItems() const { return dataType != kDouble; }
};

}  // namespace qel
