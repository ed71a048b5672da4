/*
 * Turns a value into a coordinate between a scale's two ends, whichever end has the lower
 * coordinate.
 */
#include "UI/CAxisScale.h"

#include "UI/CRulerScale.h"

namespace qel {

double CAxisScale::map(const CRange& range, double value, bool invert, bool absolute)
{
    double t = CRulerScale::bend(CRulerScale::fraction(value, range.min, range.max, range.isLog), range.power);
    if (invert) t = 1.0 - t;
    const double h = range.pos1 - range.pos0;
    // Measured from the lower coordinate: pos0 = 100, pos1 = 0 and t = 0.25 give h = -100 and
    // along = 25.
    const double along = range.pos0 < range.pos1 ? h * (1.0 - t) : -h * t;
    return absolute ? (h < 0.0 ? h : 0.0) + range.pos0 + along : along;
}

}  // namespace qel
