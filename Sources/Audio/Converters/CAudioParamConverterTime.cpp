/*
 * Maps normalised positions to plain values along one of three curves and shows those values
 * divided by a scale. init has to succeed first, because the display and text conversions divide
 * by the scale it checks. Typed and displayed numbers are multiplied by the scale before any
 * clamping, since the range is held in plain units. The logarithmic flag takes precedence; without
 * it, the exact flag picks the linear curve over the quadratic one.
 */
#include "Audio/Converters/CAudioParamConverterTime.h"

#include <cmath>

namespace qel {

CError* CAudioParamConverterTime::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_isLog = getAttrBool("is-log");
    m_scale = getAttrDouble("scale");
    m_isExact = getAttrBool("is-exact");
    m_isPrecise = getAttrBool("is-precise");
    // Written as a negation so that a scale that is not a number fails too.
    if (!(m_scale > 0))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.",
                         formatDecimals(m_scale, 4));
    return nullptr;
}

double CAudioParamConverterTime::normalizedToValue(const CAudioParamInfo& info, int32_t component, double n) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // Needs both limits above zero.
    if (m_isLog) return std::exp(std::log(lo) + std::log(hi / lo) * n);
    if (m_isExact) return lo + (hi - lo) * n;
    // The square gives finer steps near the low end: in a range of 0 to 10, n 0.5 gives 2.5.
    return lo + (hi - lo) * n * n;
}

double CAudioParamConverterTime::valueToNormalized(const CAudioParamInfo& info, int32_t component, double v) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    if (m_isLog) return std::log(v / lo) / std::log(hi / lo);
    const double r = (v - lo) / (hi - lo);
    // Undoes the square, so 2.5 of 0 to 10 returns to 0.5. The absolute value keeps the root real
    // when v lies below lo.
    return m_isExact ? r : std::sqrt(std::fabs(r));
}

double CAudioParamConverterTime::normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double n) const
{
    return normalizedToValue(info, component, n) / m_scale;
}

double CAudioParamConverterTime::displayToNormalized(const CAudioParamInfo& info, int32_t component,
                                                     double display) const
{
    return valueToNormalized(info, component, clampToRange(info, component, display * m_scale));
}

double CAudioParamConverterTime::textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                                             bool* ok) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // The fallback is divided by the scale so that the multiplication brings it back to lo.
    return clampToRange(parseNumberOr(text, lo / m_scale, ok) * m_scale, lo, hi);
}

double CAudioParamConverterTime::textToValueUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                      bool* ok) const
{
    return parseNumberOr(text, 0.0, ok) * m_scale;
}

int32_t CAudioParamConverterTime::typedUnits(CTypedUnit* units) const
{
    int32_t count = label().isEmpty() ? 0 : addTypedUnit(units, 0, label(), 1.0);
    // Factors are counted in display units: with a scale of 0.001, ms gets 1 and s gets 1000.
    for (const char* name : {"ms", "s"})
        count = addTypedUnit(units, count, CString(name), (name[0] == 'm' ? 0.001 : 1.0) / m_scale);
    return addDeclaredUnits(units, count);
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t mode,
                                              double v) const
{
    const double x = v / m_scale;
    // The size classes below use the rounded magnitude, so 9.6 already counts as 10.
    const int64_t e = roundToInt64(std::fabs(x));
    const int32_t q = m_isPrecise ? 1 : 0;
    if (mode == kTextShort) {
        // Magnitudes that round to no tenths show as a bare 0.
        if (roundToInt64(10.0 * std::fabs(x)) == 0) return formatDecimals(x, 0);
        if (e <= 9) return formatDecimals(x, 1);
        if (e <= 999) return formatDecimals(x, 0);
        // The thousandfold unit, marked with '*' (seconds when the display unit is ms).
        const double y = v * 0.001 / m_scale;
        // With a scale of 0.001, a value of 2.5 has x 2500 and shows as 2.5*, while 12 has x 12000
        // and shows as 12*.
        CString text = formatDecimals(y, e < 10000 ? 1 : 0);
        text.appendChar('*');
        return text;
    }
    // Decimals shrink as the number grows: 2, 1, then 0 for three digits or more, and one more
    // each when precise. Exact texts stay at the full count.
    if (m_isExact || e <= 9) return formatDecimals(x, q + 2);
    if (e <= 99) return formatDecimals(x, q + 1);
    return formatDecimals(x, q == 1 ? 1 : 0);
}

}  // namespace qel
