// Frequency converter ("audio:cvt-freq"): logarithmic mapping in hertz, texts with a "k"
// suffix from 1 kHz on, and an optional named first switch ("Off"). Read-only after init;
// conversions may run on any thread.
#pragma once

#include "Audio/Converters/CAudioParamConverterLog.h"

namespace qel {

class CAudioParamConverterFreq : public CAudioParamConverterLog {
public:
    CAudioParamConverterFreq() = default;
    ~CAudioParamConverterFreq() override = default;

    double textToValue(const CAudioParamInfo& info, int32_t component, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, int32_t component, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int32_t component, const CAudioParamData* data, int32_t mode,
                        double value) const override;

    // The label's unit (Hz), then kHz and the 'k' its texts carry.
    int32_t typedUnits(CTypedUnit* units) const override;

    static CString freqToText(int32_t mode, double value);

private:
    // A number with an optional trailing 'k'/'K' (times 1000); `fallback` when unreadable.
    static double parseFreq(const CString& text, double fallback, bool* ok);
};

}  // namespace qel
