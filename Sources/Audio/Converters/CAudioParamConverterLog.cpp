/*
 * Maps a normalised position to a plain value by interpolating logarithms, and back by the inverse
 * formulas. init reads a power and a threshold; the threshold picks either a single curve from the
 * low to the high limit or two pieces that meet at the plain value 1. The power bends the single
 * curve or the lower piece, never the upper one. Both directions take logarithms of the limits, so
 * the range has to be positive.
 */
#include "Audio/Converters/CAudioParamConverterLog.h"

#include <cfloat>
#include <cmath>

namespace qel {

CError* CAudioParamConverterLog::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());

    const CString& powerText = getAttrString("scale-power");
    bool ok = false;
    const double power = parseNumber(powerText, &ok);
    // Text that does not parse leaves the power at 1, so it passes the check below.
    m_scalePower = ok ? power : 1.0;
    if (m_scalePower <= 0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamConverterLog_init_InvalidScalePower Invalid 'scale-power' attribute value %1 specified.",
                         powerText);

    const CString& thresholdText = getAttrString("scale-threshold");
    const double threshold = parseNumber(thresholdText, &ok);
    m_scaleThreshold = ok ? threshold : -1.0;
    if (m_scaleThreshold > 1.0)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid 'scale-threshold' attribute value %1 specified.",
                         thresholdText);
    return nullptr;
}

bool CAudioParamConverterLog::powerIsOne() const
{
    return std::fabs(m_scalePower - 1.0) <= (std::fabs(m_scalePower) + 1.0) * DBL_EPSILON;
}

double CAudioParamConverterLog::shapeToValue(double x) const
{
    return powerIsOne() ? x : std::pow(x, 1.0 / m_scalePower);
}

double CAudioParamConverterLog::shapeToNormalized(double x) const
{
    return powerIsOne() ? x : std::pow(x, m_scalePower);
}

double CAudioParamConverterLog::normalizedToValue(const CAudioParamInfo& info, int32_t component, double n) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    const double t = m_scaleThreshold;
    // With limits 20 and 20000, power 1 and n 0.5 this gives about 632, the geometric middle.
    if (t <= 0) return std::exp(std::log(lo) + std::log(hi / lo) * shapeToValue(n));
    // The upper piece runs from 1 at t to hi at 1: with t 0.5, hi 4 and n 0.75 the value is 2.
    if (n >= t) return std::exp(std::log(hi) * (n - t) / (1.0 - t));
    return std::exp(std::log(lo) + std::log(1.0 / lo) * shapeToValue(n / t));
}

double CAudioParamConverterLog::valueToNormalized(const CAudioParamInfo& info, int32_t component, double v) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    const double t = m_scaleThreshold;
    if (t <= 0) return shapeToNormalized(std::log(v / lo) / std::log(hi / lo));
    // Inverse of the upper piece: 2 with hi 4 and t 0.5 returns to 0.75.
    if (v >= 1.0) return t + (1.0 - t) * std::log(v) / std::log(hi);
    return t * shapeToNormalized(std::log(v / lo) / std::log(1.0 / lo));
}

}  // namespace qel
