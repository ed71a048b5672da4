// Real converter ("audio:cvt-real"): plain numbers, linear, shown with a configured number of
// decimals. Read-only after init; conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

class CAudioParamConverterReal : public CAudioParamConverter {
public:
    CAudioParamConverterReal() = default;
    ~CAudioParamConverterReal() override = default;

    CError* init() override;

    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;

    int32_t decimals() const { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

}  // namespace qel
