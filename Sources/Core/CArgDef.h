// One declared command-line argument of CArguments: a required (positional) argument or an
// option, its value type and help text, and what checking found for it. Owned by its
// CArguments and used on that object's thread.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qel {

class CArgDef : public CCheckedObject {
public:
    // Value types; any other number is treated as text.
    enum Type : int32_t {
        kText = 0,
        kFileName = 1,
        kFileNameOrEmpty = 2,
        kFolderName = 3,
        kCIdentifier = 4,
        kBool = 5,
        kInt = 6,
        kDouble = 7,
    };

    union Value {
        bool b;
        int32_t i;
        double d;
        uint64_t raw;
    };

    explicit CArgDef(bool option) : m_option(option), position(option ? -1 : 0) {}

    bool isOption() const { return m_option; }
    bool boolValue() const { return value.b; }
    int32_t intValue() const { return value.i; }
    double doubleValue() const { return value.d; }

private:
    bool m_option;

public:
    // Required arguments: the index of its value in the arguments list.
    int32_t index = 0;
    // Required arguments: the name shown in the usage line. Options: the option's own name
    // (a key of the option-names table), refused after "--". Points at a map key.
    const CString* primaryName = nullptr;
    int32_t type = kText;
    CString helpText;
    // Options: the declared default, then the text given with the option.
    CString valueText;
    // Options: the key under which the option was given (its primary name until then).
    const CString* nameUsed = nullptr;
    // Command-line position where it was found; options start at -1 (not given).
    int32_t position;
    Value value{};
};

}  // namespace qel
