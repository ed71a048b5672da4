// The framework's rounding rule: halves away from zero (2.5 -> 3, -2.5 -> -3). Any thread.
#pragma once

#include <cmath>

namespace qel {

inline double roundHalfAway(double x) { return x < 0 ? -std::floor(0.5 - x) : std::floor(x + 0.5); }

}  // namespace qel
