// Text converter ("audio:cvt-text"): string parameters, whose value is the index of a string
// item in the parameter's data table. Callers store typed texts in the table themselves.
// No state beyond the base's; conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

class CAudioParamConverterText : public CAudioParamConverter {
public:
    CAudioParamConverterText() = default;
    ~CAudioParamConverterText() override = default;

    // Always 0 with success.
    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    // The string item of index R(value); empty when there is none.
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;
};

}  // namespace qel
