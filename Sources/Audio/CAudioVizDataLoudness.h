// Visualisation record of the loudness statistics of one channel of a group: the meter
// values (the group's programme loudness and the channel's crest factor), the programme's
// highest momentary and short-term loudness, the same three of the channel alone, and the
// stream time the programme's figures reach. A loudness meter's reading comes as one too, with
// only the meter values set: a display then sums the channels as powers. Threads as
// CAudioVizData.
#pragma once

#include "Audio/CAudioVizDataMeter.h"

namespace qel {

class CAudioVizDataLoudness : public CAudioVizDataMeter {
public:
    static constexpr int32_t kBodyBytes = CAudioVizDataMeter::kBodyBytes + 48;

    CAudioVizDataLoudness() : CAudioVizDataMeter(kTypeLoudness) {}
    ~CAudioVizDataLoudness() override = default;

    CError* write(COutputStream& stream) const override;
    CError* read(CInputStream& stream) override;

    // Amplitudes whose 20·log10 is the loudness in LUFS; 0 while there is none.
    double maxMomentary = 0.0;
    double maxShortTerm = 0.0;
    double channelIntegrated = 0.0;
    double channelMaxMomentary = 0.0;
    double channelMaxShortTerm = 0.0;
    // The programme's figures hold the blocks that ended by this stream time.
    double programmeUntil = 0.0;

protected:
    bool copyFrom(const CAudioVizData& source) override;
};

}  // namespace qel
