// Visualisation record of a meter reading: two values whose meaning the producing module
// sets (level and peak, loudness, correlation and balance, ...). Threads as CAudioVizData.
#pragma once

#include "Audio/CAudioVizData.h"

namespace qel {

class CAudioVizDataMeter : public CAudioVizData {
public:
    static constexpr int32_t kBodyBytes = kBaseBodyBytes + 16;

    CAudioVizDataMeter() : CAudioVizData(kTypeMeter) {}
    // For a record class that adds values to the meter's.
    explicit CAudioVizDataMeter(int32_t typeCode) : CAudioVizData(typeCode) {}
    ~CAudioVizDataMeter() override = default;

    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;

    double value1 = 0.0;
    double value2 = 0.0;

protected:
    bool copyFrom(const CAudioVizData& source) override;
};

}  // namespace qel
