// The values of one element as controls read and write them (four components; readers fill
// the rest with 0), and rows of them for edits of many elements at once. Plain values, used
// by one thread at a time.
#pragma once

#include "Core/CArray.h"

namespace qel {

struct CUIParamValue {
    static constexpr int kComponents = 4;

    double& operator[](int i) { return v[i]; }
    double operator[](int i) const { return v[i]; }

    double v[kComponents] = {0.0, 0.0, 0.0, 0.0};
};

// Two rows inline, pool storage beyond.
using CUIParamValueArray = CArray<CUIParamValue, 2>;

}  // namespace qel
