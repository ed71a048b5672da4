// Bandwidth converter ("audio:cvt-bw"): a quadratic mapping that gives narrow bandwidths most
// of the travel; texts are plain numbers with 2 decimals (3 in the precise mode).
// No state beyond the base's; conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

class CAudioParamConverterBW : public CAudioParamConverter {
public:
    CAudioParamConverterBW() = default;
    ~CAudioParamConverterBW() override = default;

    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double normalized) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

    // What an unreadable range text gives: a small bandwidth, never zero.
    static constexpr double kUnclampedFallback = 0.001;
};

}  // namespace qel
