#include "UI/CAxisScale.h"

#include <cmath>

#include "UI/CViewNumbers.h"

namespace qel {

double CAxisScale::map(const CRange& range, double value, bool invert, bool absolute)
{
    constexpr double eps = CViewNumbers::kEpsilon;
    double t = 0.0;
    if (range.isLog) {
        if (range.min > 0.0 && range.max > 0.0) t = std::log(value / range.min) / std::log(range.max / range.min);
    } else {
        const double width = range.max - range.min;
        if (std::fabs(width) > eps * std::fabs(width)) t = (value - range.min) / width;
    }
    if (range.power > 0.0 && std::fabs(range.power - 1.0) > eps * std::fabs(range.power) + eps)
        t = t >= 0.0 ? std::pow(t, range.power) : 0.0;
    if (invert) t = 1.0 - t;
    const double h = range.pos1 - range.pos0;
    const double along = range.pos0 < range.pos1 ? h * (1.0 - t) : -h * t;
    return absolute ? (h < 0.0 ? h : 0.0) + range.pos0 + along : along;
}

}  // namespace qel
