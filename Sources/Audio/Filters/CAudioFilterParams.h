// Design values handed to a filter generator: value names mapped to positions in a value
// array. A plain record owned by the caller and read only by the generator, on the caller's
// thread.
#pragma once

#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

struct CAudioFilterValues {
    int32_t count = 0;
    const double* values = nullptr;
};

struct CAudioFilterParams {
    // The value named `name`; false when the name is missing or its position has no value.
    bool find(const char* name, double* out) const
    {
        if (!names || !values) return false;
        const auto* node = names->find(CString(name));
        if (!node || node->value < 0 || node->value >= values->count) return false;
        *out = values->values[node->value];
        return true;
    }

    const CMap<CString, int32_t>* names = nullptr;
    const CAudioFilterValues* values = nullptr;
    // A spline generator's points: "element-count" elements of "element-size" values each
    // (the names give their positions in `values`); none for other generators.
    const CAudioFilterValues* spline = nullptr;
    void* extra = nullptr;  // the caller's; no generator reads it
};

}  // namespace qel
