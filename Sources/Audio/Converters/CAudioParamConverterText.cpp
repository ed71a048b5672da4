/*
 * Turns an index value into the string the data table holds for it; the opposite direction ignores
 * the text and reports success.
 */
#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/CAudioParamData.h"

namespace qel {

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const
{
    if (ok) *ok = true;
    return 0.0;
}

double CAudioParamConverterText::textToValueUnclamped(const CAudioParamInfo&, int32_t, const CString&, bool* ok) const
{
    if (ok) *ok = true;
    return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData* data, int32_t,
                                              double value) const
{
    if (!data) return CString();
    // Rounding, not truncating, lets 1.9999 still select item 2.
    return data->getString(roundToInt32(value));
}

}  // namespace qel
