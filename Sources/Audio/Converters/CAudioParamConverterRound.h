// Linear mapping whose plain values are whole steps: the base of the enumeration converter.
// No state of its own; conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

class CAudioParamConverterRound : public CAudioParamConverter {
public:
    CAudioParamConverterRound() = default;
    ~CAudioParamConverterRound() override = default;

    // R(lo + (hi - lo) * n): halves away from zero.
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double normalized) const override;
    // Linear, not rounded.
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
};

}  // namespace qel
