/*
 * Maps positions linearly onto the range and rounds to whole plain values.
 */
#include "Audio/Converters/CAudioParamConverterRound.h"

namespace qel {

double CAudioParamConverterRound::normalizedToValue(const CAudioParamInfo& info, int32_t component, double n) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // In a range of 0 to 4, n 0.3 gives 1.2 and so 1, whose own position is 0.25.
    return roundHalfAway(lo + (hi - lo) * n);
}

double CAudioParamConverterRound::valueToNormalized(const CAudioParamInfo& info, int32_t component, double v) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    return (v - lo) / (hi - lo);
}

}  // namespace qel
