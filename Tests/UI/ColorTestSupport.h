// What the colour tests compare with: a gradient built straight from a tone, and equality of
// two colours' whole shade tables and opacity. One thread.
#pragma once

#include <cstring>

#include "Other/CColor.h"

namespace qeltest {

inline qel::CColor toneGradient(int32_t tone, double brightness = 0, double contrast = 0.5, double opacity = 1.0)
{
    qel::CColor c;
    qel::CColor::buildGradient(c, (tone >> 16) & 0xFF, (tone >> 8) & 0xFF, tone & 0xFF, contrast, opacity, brightness);
    return c;
}

inline bool sameColor(const qel::CColor* a, const qel::CColor& b)
{
    return a && a->shades() && b.shades() && a->opacity() == b.opacity() &&
           std::memcmp(a->shades(), b.shades(), qel::CColor::kShadeCount * 4) == 0;
}

}  // namespace qeltest
