/*
 * Turns linear gains into decibel texts and display values and back, while the mapping to
 * normalised positions stays with the logarithmic base. The display methods call that mapping and
 * convert at its edge with toDb and fromDb. init has to succeed before texts are made, because
 * valueToText uses the decimal count read there.
 */
#include "Audio/Converters/CAudioParamConverterGain.h"

#include <cmath>

namespace qel {

CError* CAudioParamConverterGain::init()
{
    if (CError* e = CAudioParamConverterLog::init()) return QEL_PASS(e, getFullName());
    // Accepted counts run from 0 to 10.
    m_decimals = getAttrInt("decimals");
    // Compared without sign, so negative counts fail as well.
    if (uint32_t(m_decimals) > 10u)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' attribute value %1 specified.",
                         getAttrString("decimals"));
    return nullptr;
}

// A gain of 2 has the logarithm 0.693 and so gives about 6.02 dB.
double CAudioParamConverterGain::toDb(double gain) { return std::log(gain) * kDbPerNeper; }

double CAudioParamConverterGain::fromDb(double db) { return std::exp(db / kDbPerNeper); }

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                                             bool* ok) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    bool parsed = false;
    const double db = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    // Unreadable text yields the low end of the range, not a converted number.
    return parsed ? clampToRange(fromDb(db), lo, hi) : lo;
}

double CAudioParamConverterGain::textToValueUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                      bool* ok) const
{
    // The fallback of 0 dB stands for a gain of 1.
    return fromDb(parseNumberOr(text, 0.0, ok));
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t mode,
                                              double value) const
{
    // No gain at or below zero has a decibel value; show minus infinity rather than the
    // saturated integer that the rounding would give.
    if (!(value > 0)) return CString("-inf");
    const double a = toDb(value);
    if (mode == kTextShort) {
        const double magnitude = std::fabs(a);
        // One decimal is kept from about 0.01 dB up to just under 10 dB: -3.01 shows as -3.0,
        // while 9.96 rounds to 100 tenths and shows as 10.
        if (roundToInt64(100.0 * magnitude) > 0 && roundToInt64(10.0 * magnitude) < 100) return formatDecimals(a, 1);
        return formatDecimals(a, 0);
    }
    if (mode == kTextPrecise) return formatDecimals(a, 2);
    return formatDecimals(a, m_decimals);
}

double CAudioParamConverterGain::normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double n) const
{
    return toDb(normalizedToValue(info, component, n));
}

double CAudioParamConverterGain::displayToNormalized(const CAudioParamInfo& info, int32_t component, double db) const
{
    // Clamped as a gain, since the range is held in plain units.
    return valueToNormalized(info, component, clampToRange(info, component, fromDb(db)));
}

}  // namespace qel
