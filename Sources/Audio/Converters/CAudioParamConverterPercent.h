// Percent converter ("audio:cvt-percent"): plain fractions shown and typed as percent, with an
// optional named first switch. No state beyond the base's; conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

class CAudioParamConverterPercent : public CAudioParamConverter {
public:
    CAudioParamConverterPercent() = default;
    ~CAudioParamConverterPercent() override = default;

    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double normalized) const override;
    double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const override;
};

}  // namespace qel
