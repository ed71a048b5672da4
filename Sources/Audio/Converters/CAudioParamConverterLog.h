// Logarithmic mapping between plain and normalised values, shaped by a power and optionally
// split at a threshold where the plain value 1 sits. Base of the gain and frequency converters;
// read-only after init, so conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

class CAudioParamConverterLog : public CAudioParamConverter {
public:
    CAudioParamConverterLog() = default;
    ~CAudioParamConverterLog() override = default;

    CError* init() override;

    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double normalized) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;

    double scalePower() const { return m_scalePower; }
    double scaleThreshold() const { return m_scaleThreshold; }

private:
    // x^(1/p) and x^p; both leave x alone while p counts as 1.
    double shapeToValue(double x) const;
    double shapeToNormalized(double x) const;
    bool powerIsOne() const;

    double m_scalePower = 1.0;
    double m_scaleThreshold = -1.0;  // 0 or below: no threshold
};

}  // namespace qel
