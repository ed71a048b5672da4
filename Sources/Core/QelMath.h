// The framework's rounding rule, halves away from zero (2.5 -> 3, -2.5 -> -3), its test of
// "the same value" for doubles, and a floor that inner loops can inline. Any thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace qel {

// std::floor without the library call the baseline instruction set needs for it: below 2^52
// in magnitude through the integer conversion (which truncates towards zero), the rest
// (whole numbers, infinities, not-a-number) by std::floor. The same value, but +0.0 for -0.0.
inline double floorInline(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0)) return std::floor(x);
    const double t = double(int64_t(x));
    return t > x ? t - 1.0 : t;
}

inline double roundHalfAway(double x) { return x < 0 ? -std::floor(0.5 - x) : std::floor(x + 0.5); }

// Equal up to rounding: apart by at most 2^-52 of |a| + |b|, so a value that went through
// text or storage compares equal to itself.
inline bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.220446049250313e-16;
}

}  // namespace qel
