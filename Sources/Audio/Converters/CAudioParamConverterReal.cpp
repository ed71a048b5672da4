/*
 * Shows and reads plain numbers without any scaling, using a decimal count that init reads and
 * checks. Short texts ignore that count and choose their decimals by magnitude.
 */
#include "Audio/Converters/CAudioParamConverterReal.h"

#include <cmath>

namespace qel {

CError* CAudioParamConverterReal::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_decimals = getAttrInt("decimals");
    // Compared without sign, so negative counts fail as well.
    if (uint32_t(m_decimals) > 10u)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttrString("decimals"));
    return nullptr;
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                                             bool* ok) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // Unreadable text falls back to the low end of the range.
    return clampToRange(parseNumberOr(text, lo, ok), lo, hi);
}

double CAudioParamConverterReal::textToValueUnclamped(const CAudioParamInfo&, int32_t, const CString& text,
                                                      bool* ok) const
{
    // The fallback here is 0, even when the range does not contain it.
    return parseNumberOr(text, 0.0, ok);
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t mode,
                                              double value) const
{
    // The test uses the rounded tenths, so 9.94 shows as 9.9 but 9.96 already counts as 100 tenths
    // and shows as 10, not 10.0.
    if (mode == kTextShort) return formatDecimals(value, roundToInt64(10.0 * std::fabs(value)) < 100 ? 1 : 0);
    return formatDecimals(value, m_decimals);
}

}  // namespace qel
