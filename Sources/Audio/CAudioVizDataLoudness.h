// Visualisation record of the loudness statistics of one channel: the meter values (the
// programme's integrated loudness and the channel's crest factor), the programme's highest
// momentary and short-term loudness, the same three of the channel alone, the stream time the
// programme's figures reach, and whether they hold every analysed channel. A loudness meter's
// reading comes as one too: the meter values are the channel's, and `programmeLevel` the
// programme's loudness now. Threads as CAudioVizData.
#pragma once

#include "Audio/CAudioVizDataMeter.h"

namespace qel {

class CAudioVizDataLoudness : public CAudioVizDataMeter {
public:
    static constexpr int32_t kBodyBytes = CAudioVizDataMeter::kBodyBytes + 64;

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
    // A loudness meter's: every analysed channel's loudness now, summed as BS.1770 sums them.
    double programmeLevel = 0.0;
    // The programme's figures (integrated and highest, or the meter's programmeLevel) hold
    // every channel the instance analyses, each of every group: false while a group measures
    // no loudness (another meter type) or with another window, and they are no programme's.
    bool coversProgramme = false;

protected:
    bool copyFrom(const CAudioVizData& source) override;
};

}  // namespace qel
