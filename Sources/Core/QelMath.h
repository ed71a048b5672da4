// The framework's rounding rule, halves away from zero (2.5 -> 3, -2.5 -> -3), and its test
// of "the same value" for doubles. Any thread.
#pragma once

#include <cmath>

namespace qel {

inline double roundHalfAway(double x) { return x < 0 ? -std::floor(0.5 - x) : std::floor(x + 0.5); }

// Equal up to rounding: apart by at most 2^-52 of |a| + |b|, so a value that went through
// text or storage compares equal to itself.
inline bool nearlyEqual(double a, double b)
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.220446049250313e-16;
}

}  // namespace qel
