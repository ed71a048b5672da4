// Correlation meter: the normalised correlation of the first two channels of its port from
// exponentially weighted averages; a port of one channel publishes nothing, since a channel
// correlates with itself whatever it carries. Hosted by the "audio:modMeterCorr" process;
// audio thread (see CAudioModule).
#pragma once

#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CModMeterCorrModule : public CModStatsModule {
public:
    enum : int32_t { kAvgTime, kParamCount };

    CModMeterCorrModule() = default;
    ~CModMeterCorrModule() override = default;

    void update() override;
    void registerParams() override;

    void resetStats() override;
    void measure() override;
    CAudioVizData* makeVizData() override;

    // cutoff and k from "avg-time".
    void setupCoefficient();

    CParamSlot params[kParamCount];
    CAudioChannel** secondInput = nullptr;  // null without a second channel
    double cutoff = 0.0;
    double correlation = 0.0;
    double k = 0.0;
    CProductLaneWeights laneWeights{1.0};  // of k
    double e11 = 0.0;
    double e22 = 0.0;
    double e12 = 0.0;
};

}  // namespace qel
