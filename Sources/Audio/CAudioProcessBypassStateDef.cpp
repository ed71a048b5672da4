/*
 * Turns the attributes of a bypass state into compared values or stepped ranges, and tests numbers
 * against such a range. parseRange stores bounds as whole step counts and contains converts its
 * input the same way, so the comparison is between integers. init reports an error for an empty
 * parameter name or a malformed range.
 */
#include "Audio/CAudioProcessBypassStateDef.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"

namespace qel {

bool CAudioProcessStateRange::contains(double x) const
{
    // With "[0.2;0.5)" and the default step 0.01 the bounds are 20 and 50: 0.35 becomes 35 and is
    // inside, while 0.5 becomes 50 and is excluded.
    const int32_t c = CAudioParamConverter::roundToInt32(x / step);
    const bool lowHolds = lowOpen || (lowInclusive ? low <= c : low < c);
    const bool highHolds = highOpen || (highInclusive ? c <= high : c < high);
    return lowHolds && highHolds;
}

bool CAudioProcessBypassStateDef::parseRange(const CString& text, CAudioProcessStateRange& out)
{
    // Reset first and assigned again only at the end, so every failure leaves out invalid.
    out = CAudioProcessStateRange{};
    const int n = text.length();
    // The shortest range has five characters, such as "[1;2]".
    if (n < 5) return false;
    const uint32_t first = text.charAt(0);
    const uint32_t last = text.charAt(n - 1);
    if ((first != '[' && first != '(') || (last != ']' && last != ')')) return false;
    CStringArray pieces;
    CString::substring(text, 1, n - 2).split(';', pieces, true, true);
    if (pieces.count() < 2 || pieces.count() > 3) return false;
    CAudioProcessStateRange r;
    r.lowInclusive = first == '[';
    r.highInclusive = last == ']';
    // The step must be known before the bounds are read, because bound divides by it.
    if (pieces.count() == 3) {
        bool ok = false;
        r.step = CAudioParamConverter::parseNumber(CString::trim(pieces[2]), &ok);
        if (!ok || !(r.step > 0)) return false;
    }
    auto bound = [&r](const CString& raw, bool& open, int32_t& at) {
        const CString piece = CString::trim(raw);
        // An open side leaves its number at 0, which contains then ignores.
        if (piece == "*") {
            open = true;
            return true;
        }
        bool ok = false;
        const double x = CAudioParamConverter::parseNumber(piece, &ok);
        if (!ok) return false;
        at = CAudioParamConverter::roundToInt32(x / r.step);
        return true;
    };
    if (!bound(pieces[0], r.lowOpen, r.low) || !bound(pieces[1], r.highOpen, r.high)) return false;
    // Equal bounds pass: "[3;3;1]" holds just step 3, and "(3;3;1)" holds nothing.
    if (!r.lowOpen && !r.highOpen && r.low > r.high) return false;
    r.valid = true;
    out = r;
    return true;
}

CError* CAudioProcessBypassStateDef::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    id = getAttrInt("id");
    m_param = &getAttrString("param");
    if (m_param->isEmpty())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");
    // A compared value, or a range when its attribute is given.
    auto condition = [this](const char* valueName, const char* rangeName, double& v, CAudioProcessStateRange& r) {
        const CString& text = getAttrString(rangeName);
        // Without range text the range stays invalid, which is what makes evaluate compare against
        // the value instead.
        if (text.isEmpty()) {
            v = getAttrDouble(valueName);
            return true;
        }
        return parseRange(text, r);
    };
    if (!condition("value", "range", value, range))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value '%1' "
                         "specified.",
                         getAttrString("range"));
    // Checked whether or not a second parameter is named, so a malformed and-range fails init
    // either way.
    if (!condition("and-value", "and-range", andValue, andRange))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute value "
                         "'%1' specified.",
                         getAttrString("and-range"));
    // Unlike the first parameter, this one may be empty without an error.
    m_andParam = &getAttrString("and-param");
    isInverted = getAttrBool("is-inverted");
    return nullptr;
}

}  // namespace qel
