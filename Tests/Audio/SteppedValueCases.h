// Numbers no stepped parameter (whole steps over 0..13, as the output meter's type) may keep:
// a negative zero, denormals and values between steps, each with the step it must hold. Every
// way a value enters (the host, a state, a preset, an editor) checks against the same table.
#pragma once

#include <cmath>
#include <limits>

namespace qeltest {

struct CSteppedValueCase {
    double sent;
    double kept;
};

inline constexpr double kSteppedMax = 13.0;

inline constexpr CSteppedValueCase kSteppedValueCases[] = {
    {-0.0, 0.0},
    {std::numeric_limits<double>::denorm_min(), 0.0},
    {-std::numeric_limits<double>::denorm_min(), 0.0},
    {1e-310, 0.0},
    {0.49999999999999994, 0.0},
    {0.5, 1.0},  // halves away from zero, as the converter rounds
    {2.5, 3.0},
    {12.7, 13.0},
};

// The value as a stepped parameter must hold it: the step, and never a negative zero.
inline bool isKeptAs(double got, double kept) { return got == kept && !std::signbit(got); }

}  // namespace qeltest
