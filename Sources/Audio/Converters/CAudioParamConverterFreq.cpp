/*
 * Reads and writes frequencies with a "k" suffix for thousands, letting named switch values of the
 * description go before numbers in both directions. A trailing "k" is handled by parseFreq itself,
 * whereas "kHz" is left to the base class's typed-text path through typedUnits.
 */
#include "Audio/Converters/CAudioParamConverterFreq.h"

#include "Audio/CAudioParamInfo.h"

namespace qel {

double CAudioParamConverterFreq::parseFreq(const CString& text, double fallback, bool* ok)
{
    bool parsed = false;
    double number;
    const int n = text.length();
    if (n > 0 && (text.charAt(n - 1) == 'k' || text.charAt(n - 1) == 'K')) {
        // "2.5k" gives 2500.
        number = parseNumber(CString::substring(text, 0, n - 1), &parsed) * 1000.0;
    } else {
        number = parseNumber(text, &parsed);
    }
    if (ok) *ok = parsed;
    return parsed ? number : fallback;
}

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                                             bool* ok) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    double value;
    // `ok` is set by findSwitch on a match and by parseFreq otherwise.
    if (!findSwitch(info, text, &value, ok)) {
        value = parseFreq(text, lo, ok);
    }
    return clampToRange(value, lo, hi);
}

double CAudioParamConverterFreq::textToValueUnclamped(const CAudioParamInfo& info, int32_t component,
                                                      const CString& text, bool* ok) const
{
    double value;
    // A switch value is clamped even here; a plain number is not.
    if (findSwitch(info, text, &value, ok)) return clampToRange(info, component, value);
    return parseFreq(text, 0.0, ok);
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, int32_t, const CAudioParamData*,
                                              int32_t mode, double value) const
{
    CString name;
    if (info.findSwitchName(value, &name)) return name;
    return freqToText(mode, value);
}

int32_t CAudioParamConverterFreq::typedUnits(CTypedUnit* units) const
{
    int32_t count = label().isEmpty() ? 0 : addTypedUnit(units, 0, label(), 1.0);
    // Added after the label, so a label of "kHz" keeps its worth of 1 display unit.
    for (const char* name : {"kHz", "k"}) count = addTypedUnit(units, count, CString(name), 1000.0);
    return addDeclaredUnits(units, count);
}

CString CAudioParamConverterFreq::freqToText(int32_t mode, double v)
{
    if (mode == kTextPrecise) return formatDecimals(v, 2);
    // The choice of format uses rounded tenths: 99.96 gives t = 1000 and prints as "100", not
    // "100.0".
    const int64_t t = roundToInt64(10.0 * v);
    if (mode == kTextShort) {
        if (t <= 99) return formatDecimals(v, 1);
        if (t <= 9999) return formatDecimals(v, 0);
        // 1234 gives "1.2k" and 12345 gives "12k".
        CString text = t <= 99999 ? formatDecimals(v * 0.001, 1) : formatDecimals(v * 0.001, 0);
        text.appendChar('k');
        return text;
    }
    if (t <= 999) return formatDecimals(v, 1);
    if (roundToInt64(v) <= 999) return formatDecimals(v, 0);
    // 999.7 rounds to 1000 and so reads "1.00k"; 12345 reads "12.3k".
    CString text = roundToInt64(0.1 * v) <= 999 ? formatDecimals(v * 0.001, 2) : formatDecimals(v * 0.001, 1);
    text.appendChar('k');
    return text;
}

}  // namespace qel
