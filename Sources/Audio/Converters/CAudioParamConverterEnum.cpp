/*
 * Translates between state numbers and names, where a name's list position is counted from the
 * range's rounded minimum. Plain parsing tries a whole number before the names; readTypedText
 * turns that order round, since a user may type a name that is itself a number. It compares
 * against what valueToText shows, leaves the rest to the base class, and refuses numbers that
 * would otherwise be clamped to a wrong state. The converter's own list goes before the
 * description's throughout.
 */
#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/CAttrValue.h"

namespace qel {

namespace {

// Position of the lower-cased text among the lower-cased names, -1 when absent.
int findLowered(const CStringArray& names, const CString& lowered)
{
    // With duplicate names the lowest position wins.
    for (int i = 0; i < names.count(); ++i) {
        if (CString::toLower(names[i]) == lowered) return i;
    }
    return -1;
}

// The text of state `index` from a pair of lists in a text mode.
CString stateText(const CStringArray& names, const CStringArray& shortNames, int index, int32_t mode)
{
    // The short list may be shorter than the names; a state without an entry then reads as empty
    // in the host and short modes.
    const CString& shortName = index < shortNames.count() ? shortNames[index] : CString::empty();
    if (mode == CAudioParamConverter::kTextHost) return shortName;
    if (mode == CAudioParamConverter::kTextShort) return CString::substring(shortName, 0, 3);
    return names[index];
}

}  // namespace

void CAudioParamConverterEnum::registerHandlers(CClassInfo* info)
{
    CAudioParamConverterRound::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "is-boolean", CAudioParamConverterEnum, attrIsBoolean);
    QEL_ATTR_HANDLER(info, "state-names", CAudioParamConverterEnum, attrStateNames);
}

CError* CAudioParamConverterEnum::attrIsBoolean(CAttrValue& value)
{
    m_isBoolean = value.getBool();
    return nullptr;
}

CError* CAudioParamConverterEnum::attrStateNames(CAttrValue& value)
{
    // Unlike the description's lists, the pieces are not trimmed.
    value.getString().split(';', m_stateNames, true, true);
    // Rebuilt with exactly one entry per name, because both lists are read with the same index.
    m_stateShortNames.clear();
    CStringArray pieces;
    for (int i = 0; i < m_stateNames.count(); ++i) {
        // A reference, so the full "name|short" piece is replaced in the list by its name part.
        CString& name = m_stateNames[i];
        name.split('|', pieces, true, true);
        // "Low pass|LP" gives the name "Low pass" and the short name "LP"; "Bypassed" alone gives
        // its own first 7 characters, "Bypasse". Pieces after the second are ignored.
        if (pieces.count() >= 2) {
            m_stateShortNames.add(CString::substring(pieces[1], 0, CAudioParamInfo::kShortNameLength));
            name = pieces[0];
        } else {
            m_stateShortNames.add(CString::substring(name, 0, CAudioParamInfo::kShortNameLength));
        }
    }
    return nullptr;
}

bool CAudioParamConverterEnum::matchStateText(const CString& text, const CAudioParamInfo& info, int32_t base,
                                              int32_t* number) const
{
    const CString t = CString::toLower(CString::trim(text));
    // These words give 0 and 1 outright, whatever `base` is, and go before names in the lists.
    if (m_isBoolean) {
        if (t == "false" || t == "0") {
            *number = 0;
            return true;
        }
        if (t == "true" || t == "1") {
            *number = 1;
            return true;
        }
    }
    int found = findLowered(m_stateNames, t);
    // Full names of both lists are tried before any short name, so a short form cannot hide an
    // exact name.
    if (found < 0) found = findLowered(info.stateNames, t);
    if (found < 0) {
        // The text is cut to the length of the stored short names, so a longer text matches on its
        // first 7 characters.
        const CString t7 = CString::substring(t, 0, CAudioParamInfo::kShortNameLength);
        found = findLowered(m_stateShortNames, t7);
        if (found < 0) found = findLowered(info.stateShortNames, t7);
    }
    if (found < 0) return false;
    *number = int32_t(int64_t(base) + found);
    return true;
}

double CAudioParamConverterEnum::parseText(const CAudioParamInfo& info, const CString& text, int32_t base,
                                           bool* ok) const
{
    bool parsed = false;
    int32_t number = text.toInt(base, &parsed);
    // Names are tried only when the text is no whole number. If they fail too, the result is what
    // toInt returned, with `ok` false.
    if (!parsed) parsed = matchStateText(text, info, base, &number);
    if (ok) *ok = parsed;
    return double(number);
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& info, int32_t component, const CString& text,
                                             bool* ok) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // The rounded minimum is the base: in a range starting at 1, the second name in a list gives
    // 2.
    return clampToRange(parseText(info, text, roundToInt32(lo), ok), lo, hi);
}

double CAudioParamConverterEnum::textToValueUnclamped(const CAudioParamInfo& info, int32_t, const CString& text,
                                                      bool* ok) const
{
    // Base 0 makes a name give its bare list position. The range is not consulted, as it may be
    // the very thing being read.
    return parseText(info, text, 0, ok);
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData*,
                                              int32_t mode, double value) const
{
    if (m_stateNames.isEmpty() && info.stateNames.isEmpty()) return formatDecimals(value, 0);
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // Position in the lists; a value below the range has none (never a negative index).
    const int64_t d = int64_t(roundToInt32(value)) - int64_t(roundToInt32(lo));
    if (d >= 0 && d < m_stateNames.count()) return stateText(m_stateNames, m_stateShortNames, int(d), mode);
    // Takes over at the same index where the converter's own list ends: with 2 own names and 4 in
    // the description, index 3 shows the description's fourth.
    if (d >= 0 && d < info.stateNames.count()) return stateText(info.stateNames, info.stateShortNames, int(d), mode);
    return CString(mode == kTextShort ? "Rsv" : "Reserve");
}

int32_t CAudioParamConverterEnum::namedStates(const CAudioParamInfo& info, int32_t component) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    // Both ends count, so 0..3 is 4 states; the sum is 64 bits wide because a full 32-bit range
    // plus one would not fit.
    const int64_t states = int64_t(roundToInt32(hi)) - int64_t(roundToInt32(lo)) + 1;
    const int64_t named = m_stateNames.count() > info.stateNames.count() ? m_stateNames.count() : info.stateNames.count();
    // The smaller of the two counts: 4 states with 6 names give 4. A reversed range can make
    // `states` negative, which counts as none.
    return int32_t(states < named ? (states > 0 ? states : 0) : named);
}

CError* CAudioParamConverterEnum::readTypedText(const CAudioParamInfo& info, int32_t component, const CString& text,
                                                double& value) const
{
    double lo, hi;
    getRange(info, component, &lo, &hi);
    const CString typed = CString::trim(text);
    const CString lowered = CString::toLower(typed);
    CTypedUnit units[kMaxTypedUnits];
    const int32_t unitCount = typedUnits(units);
    const int32_t unit = unitEnding(lowered, units, unitCount);
    // Without a unit the whole text is compacted. "0,5 oct" with the unit "oct" compares as "0.5".
    const CString number = withoutUnit(lowered, unit >= 0 ? units[unit].name.length() : 0);
    // A name as the states show it, or its number with its unit in another form or left out
    // ("1/6 octave", "1/6" for "1/6 oct"; "4096 samples" for "4096"): before a state number,
    // which "2" for "2 oct" or "4096" for the block of 4096 is not.
    const int32_t named = namedStates(info, component);
    for (int32_t i = 0; i < named; ++i) {
        const double state = double(int64_t(roundToInt32(lo)) + i);
        // Goes through the virtual valueToText, so a subclass that shows states differently is
        // matched on its own texts.
        const CString shown = CString::toLower(valueToText(info, component, nullptr, kTextNormal, state));
        // The shown name loses its own unit independently of the typed one, so "4096" finds "4096
        // samples" when samples is a unit. The lowest matching state wins.
        const int32_t shownUnit = unitEnding(shown, units, unitCount);
        if (shown == lowered ||
            (!number.isEmpty() && withoutUnit(shown, shownUnit >= 0 ? units[shownUnit].name.length() : 0) == number)) {
            value = state;
            return nullptr;
        }
    }
    // Where the states have names, a number in a unit that names none, or a state number out of
    // the range, is no state: "4000" typed for a block of 4096 would otherwise clamp to the
    // last state.
    bool isStateNumber = false;
    const int32_t stateNumber = typed.toInt(0, &isStateNumber);
    // A number that clamping changes is out of range: in 0..3, "7" becomes 3 and is refused, while
    // "2" goes on.
    if (named > 0 && (unit >= 0 || (isStateNumber && clampToRange(double(stateNumber), lo, hi) != double(stateNumber))))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioParamConverterEnum_readTypedText_Refused '%1' cannot be read: %2.", typed,
                         typedTextHint(info, component));
    // Still open here are state numbers in the range, short names and the boolean words, which
    // textToValue understands.
    return CAudioParamConverter::readTypedText(info, component, text, value);
}

CString CAudioParamConverterEnum::withoutUnit(const CString& lowered, int32_t unitLength)
{
    const CString number = CString::substring(lowered, 0, lowered.length() - unitLength);
    CString compact;
    for (int32_t i = 0; i < number.length(); ++i) {
        const uint32_t c = number.charAt(i);
        // Blanks go from the middle too, so "1 / 6" equals "1/6".
        if (c == ' ' || c == '\t') continue;
        compact.appendCodePoint(c == ',' ? uint32_t('.') : c);
    }
    return compact;
}

CString CAudioParamConverterEnum::typedTextHint(const CAudioParamInfo& info, int32_t component) const
{
    // More than a line of names helps nobody.
    constexpr int32_t kMostListed = 16;
    const int32_t named = namedStates(info, component);
    // Without names the states show as plain integers, so there is nothing to list.
    if (named == 0) return CString("type a whole number");
    if (named > kMostListed) return CString("type a whole number or a name it shows");
    double lo, hi;
    getRange(info, component, &lo, &hi);
    CString hint("type one of ");
    for (int32_t i = 0; i < named; ++i) {
        if (i > 0) hint.appendCStr(i == named - 1 ? " or " : ", ");
        // Uses the same call as the comparison in readTypedText, so the hint spells the names as
        // they are matched there.
        hint.append(valueToText(info, component, nullptr, kTextNormal, double(int64_t(roundToInt32(lo)) + i)));
    }
    return hint;
}

}  // namespace qel
