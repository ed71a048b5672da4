// The number rules the view framework shares: doubles that count as changed, fractions
// clamped into [0, 1], drawn positions snapped, and percentages written as "N%".
// Pure functions; any thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "Core/CString.h"
#include "Core/QelMath.h"

namespace qel {

struct CViewNumbers {
    static constexpr double kEpsilon = 0x1p-52;

    // A change counts only beyond a relative 2^-52 of the two values.
    static bool differs(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * kEpsilon; }
    // Not-a-number counts as 0.
    static double clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
    // A drawn position: to 1/128 pixel first, so that sums of fractions land where they meant to, then whole.
    static double snapPixel(double v) { return roundHalfAway(roundHalfAway(v * 128.0) / 128.0); }
    // Whole pixels, halves away from zero, saturating at +-10^9 (NaN gives 0).
    static int32_t roundToInt(double v)
    {
        const double r = roundHalfAway(v);
        return r > 1e9 ? 1000000000 : (r < -1e9 ? -1000000000 : (r == r ? int32_t(r) : 0));
    }
    static bool isPercent(const CString& s) { return s.length() > 0 && s.charAt(s.length() - 1) == '%'; }
};

}  // namespace qel
