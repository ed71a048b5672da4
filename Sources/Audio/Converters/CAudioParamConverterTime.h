// Time converter ("audio:cvt-time"): plain values in seconds (or any unit), display values and
// texts in that unit divided by the scale; logarithmic, linear or quadratic mapping.
// Read-only after init; conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

class CAudioParamConverterTime : public CAudioParamConverter {
public:
    CAudioParamConverterTime() = default;
    ~CAudioParamConverterTime() override = default;

    CError* init() override;

    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;
    double normalizedToValue(const CAudioParamInfo& info, int32_t component, double normalized) const override;
    double valueToNormalized(const CAudioParamInfo& info, int32_t component, double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double normalized) const override;
    double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const override;
    // The label's unit, then ms and s by the scale.
    int32_t typedUnits(CTypedUnit* units) const override;

    bool isLog() const { return m_isLog; }
    double scale() const { return m_scale; }
    bool isExact() const { return m_isExact; }
    bool isPrecise() const { return m_isPrecise; }

private:
    bool m_isLog = false;
    double m_scale = 0.0;
    bool m_isExact = false;    // linear instead of quadratic; full decimals in texts
    bool m_isPrecise = false;  // one more decimal in texts
};

}  // namespace qel
