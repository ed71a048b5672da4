/*
 * Converts one component between plain, normalised and display values along a straight line over
 * its range, and reads typed text with optional units. The display conversions go through the
 * virtual normalizedToValue and valueToNormalized, so a subclass that bends those two bends the
 * display side as well. Typed text goes to the subclass's textToValue first; if that refuses it, a
 * known unit is cut off, the number rescaled and textToValue asked again. The unit table and the
 * refusal hint both come from typedUnits, so an override of it changes what is accepted and what
 * is advertised together.
 */
#include "Audio/Converters/CAudioParamConverter.h"

#include <cmath>
#include <cstdio>

#include "Audio/CAudioParamInfo.h"

namespace qel {

namespace {

// Exact powers of ten for the decimals a converter may ask for.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
// Last index of kPow10. formatDecimals clamps to it before indexing, so the table and this limit
// have to change together.
constexpr int32_t kMaxDecimals = 10;

}  // namespace

CError* CAudioParamConverter::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    m_label = getAttrString("label");
    m_isDiscrete = getAttrBool("is-discrete");
    CStringArray declared;
    getAttrString("typed-units").split(';', declared, true, true);
    // Cleared first, so that running this again replaces the names instead of adding to them.
    m_declaredUnits.clear();
    // The limit counts names kept, not pieces read: a blank piece uses up no place, and a fifth
    // name is dropped silently.
    for (int32_t i = 0; i < declared.count() && m_declaredUnits.count() < kMaxDeclaredUnits; ++i) {
        const CString name = CString::trim(declared[i]);
        if (!name.isEmpty()) m_declaredUnits.add(name);
    }
    return nullptr;
}

double CAudioParamConverter::normalizedToValue(const CAudioParamInfo& info, int32_t component, double normalized) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // For a range of -60..12, 0.5 gives -60 + 72 * 0.5 = -24. A range with its minimum above its
    // maximum works too, the difference then being negative.
    return lo + (hi - lo) * normalized;
}

double CAudioParamConverter::valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    return (value - lo) / (hi - lo);
}

double CAudioParamConverter::normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double normalized) const
{
    return normalizedToValue(info, component, normalized);
}

double CAudioParamConverter::displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const
{
    // The display value can be clamped against the plain range because the two are equal here. A
    // converter with another display scale has to override this along with normalizedToDisplay.
    return valueToNormalized(info, component, clampToRange(info, component, display));
}

// ---- Typed text ----------------------------------------------------------------------------

CError* CAudioParamConverter::readTypedText(const CAudioParamInfo& info, int32_t component, const CString& text,
                                            double& value) const
{
    const CString typed = CString::trim(text);
    bool ok = false;
    // The untouched text goes first, so a name or suffix the converter understands by itself wins
    // over the unit table.
    double v = textToValue(info, component, typed, &ok);
    if (!ok) {
        CTypedUnit units[kMaxTypedUnits];
        const int32_t count = typedUnits(units);
        const int32_t best = unitEnding(CString::toLower(typed), units, count);
        if (best >= 0) {
            const CString number = CString::trim(CString::substring(typed, 0, typed.length() - units[best].name.length()));
            bool parsed = false;
            // The product means something only if `parsed` is set, which is checked before x is
            // used.
            const double x = parseNumber(number, &parsed) * units[best].displayUnits;
            if (parsed) {
                // Handed back in display units, to the converter's own reading and clamp.
                char digits[40];
                // "2.5 kHz" with a kHz worth 1000 becomes "2500" here. Fifteen significant digits
                // drop the rounding noise of the multiplication.
                std::snprintf(digits, sizeof digits, "%.15g", x);
                v = textToValue(info, component, CString(digits), &ok);
            }
        }
    }
    // Also reached when the second reading fails. `value` is assigned only below this point, so a
    // refusal leaves the caller's value as it was.
    if (!ok)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioParamConverter_readTypedText_Refused '%1' cannot be read: %2.",
                         typed, typedTextHint(info, component));
    value = v;
    return nullptr;
}

int32_t CAudioParamConverter::typedUnits(CTypedUnit* units) const
{
    // The label goes in first because typedTextHint presents entry 0 as the unit a bare number is
    // read in.
    return addDeclaredUnits(units, m_label.isEmpty() ? 0 : addTypedUnit(units, 0, m_label, 1.0));
}

int32_t CAudioParamConverter::addDeclaredUnits(CTypedUnit* units, int32_t count) const
{
    for (int32_t i = 0; i < m_declaredUnits.count(); ++i) count = addTypedUnit(units, count, m_declaredUnits[i], 1.0);
    return count;
}

int32_t CAudioParamConverter::addTypedUnit(CTypedUnit* units, int32_t count, const CString& name, double displayUnits)
{
    // A full table gives back the same count, so callers can chain additions without checking for
    // room.
    if (count >= kMaxTypedUnits) return count;
    const CString lowered = CString::toLower(name);
    // The first entry of a name keeps its factor: a unit added later in another case, even with a
    // different worth, is ignored.
    for (int32_t i = 0; i < count; ++i)
        if (CString::toLower(units[i].name) == lowered) return count;
    units[count].name = name;
    units[count].displayUnits = displayUnits;
    return count + 1;
}

int32_t CAudioParamConverter::unitEnding(const CString& lowered, const CTypedUnit* units, int32_t count)
{
    // The longest: "ms" before "s", "dB/octave" before "octave".
    int32_t best = -1;
    for (int32_t i = 0; i < count; ++i) {
        const int n = units[i].name.length();
        // Requiring the text to be longer than the unit leaves something for the number, so "ms"
        // alone matches nothing. Of two names of equal length the earlier one stays.
        if (n == 0 || n >= lowered.length() || (best >= 0 && n <= units[best].name.length())) continue;
        if (CString::substring(lowered, lowered.length() - n) == CString::toLower(units[i].name)) best = i;
    }
    return best;
}

CString CAudioParamConverter::typedTextHint(const CAudioParamInfo&, int32_t) const
{
    CTypedUnit units[kMaxTypedUnits];
    const int32_t count = typedUnits(units);
    CString hint("type a number");
    if (count == 0) return hint;
    hint.appendCStr(" in ");
    hint.append(units[0].name);
    hint.appendCStr(", or with ");
    for (int32_t i = 0; i < count; ++i) {
        // With Hz, kHz and k the result reads "type a number in Hz, or with Hz, kHz or k after
        // it".
        if (i > 0) hint.appendCStr(i == count - 1 ? " or " : ", ");
        hint.append(units[i].name);
    }
    hint.appendCStr(" after it");
    return hint;
}

// ---- Helpers -------------------------------------------------------------------------------


int64_t CAudioParamConverter::roundToInt64(double x)
{
    // NaN would fail both limit comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    const double r = roundHalfAway(x);
    // 2^63 is exact in a double; anything at or beyond it has no int64 form.
    if (r >= 9223372036854775808.0) return INT64_MAX;
    // -2^63 itself is INT64_MIN, so including it in this test loses nothing.
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(r);
}

int32_t CAudioParamConverter::roundToInt32(double x)
{
    if (std::isnan(x)) return 0;
    const double r = roundHalfAway(x);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

CString CAudioParamConverter::formatDecimals(double x, int32_t decimals)
{
    if (decimals <= 0) return CString::fromInt(roundToInt64(x));
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    // Scales first and rounds once as an integer: 3.14159 with 2 decimals passes 314 and 2 on. The
    // scaled value has to fit an int64, otherwise it saturates.
    return CString::formatFixed(roundToInt64(x * kPow10[decimals]), decimals);
}

void CAudioParamConverter::getRange(const CAudioParamInfo& info, int32_t component, double* lo, double* hi)
{
    // Both lists are checked because their lengths are independent. Either way both outputs are
    // set, so callers may leave theirs uninitialised.
    if (component >= 0 && component < info.minValues.count() && component < info.maxValues.count()) {
        *lo = info.minValues[component];
        *hi = info.maxValues[component];
    } else {
        *lo = 0.0;
        *hi = 1.0;
    }
}

double CAudioParamConverter::clampToRange(double x, double lo, double hi)
{
    if (lo <= hi) {
        if (x < lo) return lo;
        if (x > hi) return hi;
    } else {
        // Reversed range: with lo = 10 and hi = 0, 12 becomes 10 and -3 becomes 0.
        if (x < hi) return hi;
        if (x > lo) return lo;
    }
    return x;
}

double CAudioParamConverter::clampToRange(const CAudioParamInfo& info, int32_t component, double x)
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    return clampToRange(x, lo, hi);
}

double CAudioParamConverter::parseNumber(const CString& text, bool* ok) { return text.toDouble(ok); }

bool CAudioParamConverter::findSwitch(const CAudioParamInfo& info, const CString& text, double* value, bool* ok)
{
    // Without a match `ok` is left alone, so the caller has to go on to a reading that sets it.
    if (!info.findSwitchValue(text, value)) return false;
    if (ok) *ok = true;
    return true;
}

double CAudioParamConverter::parseNumberOr(const CString& text, double fallback, bool* ok)
{
    bool parsed = false;
    const double number = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? number : fallback;
}

}  // namespace qel
