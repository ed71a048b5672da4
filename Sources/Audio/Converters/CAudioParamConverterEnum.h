// Enumeration converter ("audio:cvt-enum"): whole state numbers shown by name, from the
// converter's own state list or else the description's. Its two attribute handlers rebuild
// the lists on the thread that sets the attributes (tree initialisation); afterwards the
// converter is read-only and conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverterRound.h"
#include "Core/CStringArray.h"

namespace qel {

class CAttrValue;

class CAudioParamConverterEnum : public CAudioParamConverterRound {
public:
    CAudioParamConverterEnum() = default;
    ~CAudioParamConverterEnum() override = default;

    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;
    // A name as the states show it first, its unit (the converter's typed units) written in any
    // of them or left out: "4096" on a list of block sizes is the state of that name, not state
    // number 4096. Where the states have names, a number that names none is refused unless it
    // is a state number in the range.
    CError* readTypedText(const CAudioParamInfo& info, int32_t component, const CString& text,
                          double& value) const override;
    // The names, when there are few enough to list.
    CString typedTextHint(const CAudioParamInfo& info, int32_t component) const override;

    // "is-boolean": texts true/false (and 1/0) name the states 1 and 0.
    virtual CError* attrIsBoolean(CAttrValue& value);
    // "state-names": ';'-separated names, each optionally "name|short".
    virtual CError* attrStateNames(CAttrValue& value);

    // Name matching of the text parsers: the text, trimmed and lower-cased, against the
    // converter's names, the description's names, then (first 7 characters) the short names
    // of both. On a match `number` becomes base + position; otherwise it stays.
    bool matchStateText(const CString& text, const CAudioParamInfo& info, int32_t base, int32_t* number) const;

    bool isBoolean() const { return m_isBoolean; }
    const CStringArray& stateNames() const { return m_stateNames; }
    const CStringArray& stateShortNames() const { return m_stateShortNames; }

    static void registerHandlers(CClassInfo* info);

private:
    double parseText(const CAudioParamInfo& info, const CString& text, int32_t base, bool* ok) const;
    // The lower-cased text less its last `unitLength` characters, without blanks, ',' as '.':
    // how a typed number and a name's number compare.
    static CString withoutUnit(const CString& lowered, int32_t unitLength);
    // How many states from the range's start have a name of their own.
    int32_t namedStates(const CAudioParamInfo& info, int32_t component) const;

    bool m_isBoolean = false;
    CStringArray m_stateNames;
    CStringArray m_stateShortNames;
};

}  // namespace qel
