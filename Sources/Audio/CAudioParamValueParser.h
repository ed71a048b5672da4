// What the default-value parser of a value store needs of a parameter description: the
// text-to-value conversion of each component's converter. The description supplies an
// adapter; called on the thread that builds the declaration.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CString;

class CAudioParamValueParser {
public:
    virtual ~CAudioParamValueParser() = default;
    // Plain value of one component, clamped to its range; *ok is cleared when the text does
    // not parse (the converter's fallback value is returned then).
    virtual double parseComponent(int32_t component, const CString& text, bool* ok) const = 0;
};

}  // namespace qel
