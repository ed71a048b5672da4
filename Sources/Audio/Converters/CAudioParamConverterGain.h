// Gain converter ("audio:cvt-gain"): linear gains mapped logarithmically, shown and typed in
// decibels. Read-only after init; conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverterLog.h"

namespace qel {

class CAudioParamConverterGain : public CAudioParamConverterLog {
public:
    // Decibels per neper: one unit in the last place above 20 / ln 10 in double precision.
    static constexpr double kDbPerNeper = 8.685889638065037;

    CAudioParamConverterGain() = default;
    ~CAudioParamConverterGain() override = default;

    CError* init() override;

    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int32_t component, double normalized) const override;
    double displayToNormalized(const CAudioParamInfo& info, int32_t component, double display) const override;

    static double toDb(double gain);
    static double fromDb(double db);

    int32_t decimals() const { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

}  // namespace qel
