// The number rules the view framework shares: doubles that count as changed, fractions
// clamped into [0, 1], integers rounded with halves away from zero, drawn positions snapped.
// Pure functions; any thread.
#pragma once

#include <cmath>

namespace qel {

struct CViewNumbers {
    static constexpr double kEpsilon = 0x1p-52;

    // A change counts only beyond a relative 2^-52 of the two values.
    static bool differs(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * kEpsilon; }
    // Not-a-number counts as 0.
    static double clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
    static double roundHalfAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }
    // A drawn position: to 1/128 pixel first, so that sums of fractions land where they meant to, then whole.
    static double snapPixel(double v) { return roundHalfAway(roundHalfAway(v * 128.0) / 128.0); }
};

}  // namespace qel
