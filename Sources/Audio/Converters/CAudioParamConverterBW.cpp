/*
 * Spreads the range over the square of the normalised position and takes the square root on the
 * way back, while texts are read and written as plain values. The inherited display conversions
 * call these two overrides and so follow the same curve.
 */
#include "Audio/Converters/CAudioParamConverterBW.h"

#include <cmath>

namespace qel {

double CAudioParamConverterBW::textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                                           bool* ok) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // Unreadable text gives the range's minimum.
    return clampToRange(parseNumberOr(text, lo, ok), lo, hi);
}

double CAudioParamConverterBW::textToValueUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                    bool* ok) const
{
    return parseNumberOr(text, kUnclampedFallback, ok);
}

CString CAudioParamConverterBW::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t mode,
                                            double value) const
{
    return formatDecimals(value, mode == kTextPrecise ? 3 : 2);
}

double CAudioParamConverterBW::normalizedToValue(const CAudioParamInfo& info, int32_t component, double n) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // Half the travel covers a quarter of the range: over 0..4, n = 0.5 gives 1.
    return lo + (hi - lo) * n * n;
}

double CAudioParamConverterBW::valueToNormalized(const CAudioParamInfo& info, int32_t component, double v) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // The absolute value keeps the root real when v lies outside the range on the minimum's side.
    return std::sqrt(std::fabs((v - lo) / (hi - lo)));
}

}  // namespace qel
