/*
 * Shows plain fractions as percentages and reads them back, with a factor of 100 between the two.
 * Typed text is tried as a switch name first and parsed as a number only when no name matches. The
 * mapping to normalised positions is inherited; the display methods only scale around it.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/CAudioParamInfo.h"

namespace qel {

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                                                bool* ok) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    double value;
    if (!findSwitch(info, text, &value, ok)) {
        // The fallback is in percent because the result is scaled afterwards: a low end of 0.25
        // goes in as 25 and comes out as 0.25.
        value = parseNumberOr(text, lo * 100.0, ok) * 0.01;
    }
    return clampToRange(value, lo, hi);
}

double CAudioParamConverterPercent::textToValueUnclamped(const CAudioParamInfo& info, int32_t component,
                                                         const CString& text, bool* ok) const
{
    double value;
    // Only a switch value is clamped here; a typed 150 gives 1.5 whatever the range.
    if (findSwitch(info, text, &value, ok)) return clampToRange(info, component, value);
    return parseNumberOr(text, 0.0, ok) * 0.01;
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, int32_t, const CAudioParamData*,
                                                 int32_t mode, double value) const
{
    CString name;
    // A switch name wins over the number in every text mode.
    if (info.findSwitchName(value, &name)) return name;
    return formatDecimals(100.0 * value, mode == kTextShort ? 0 : 1);
}

double CAudioParamConverterPercent::normalizedToDisplay(const CAudioParamInfo& info, int32_t component,
                                                        double n) const
{
    return 100.0 * normalizedToValue(info, component, n);
}

double CAudioParamConverterPercent::displayToNormalized(const CAudioParamInfo& info, int32_t component,
                                                        double percent) const
{
    return valueToNormalized(info, component, clampToRange(info, component, percent * 0.01));
}

}  // namespace qel
