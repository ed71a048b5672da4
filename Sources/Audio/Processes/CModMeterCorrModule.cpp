#include "Audio/Processes/CModMeterCorrModule.h"

#include <cmath>

#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Processes/CModStatsRMSModule.h"

namespace qel {

void CModMeterCorrModule::registerParams()
{
    registerSlot(kAvgTime, params[kAvgTime]);
}

void CModMeterCorrModule::setupCoefficient()
{
    const double seconds = readParam(params[kAvgTime].values, 0.15);
    cutoff = 1.0 / seconds;
    // A time of 0 would give cos(infinity): the averages follow the signal at once instead.
    k = seconds > 0.0 ? onePoleCoefficient(seconds, sampleRate, 1.0) : 1.0;
    laneWeights = CProductLaneWeights(k);
}

void CModMeterCorrModule::update()
{
    secondInput = inputCount > 1 ? inputs[1] : nullptr;
    if (isConfigChanged) {
        enabled = true;
        outputCount = 0;
        CModStatsModule::prepare();
        return;
    }
    if (params[kAvgTime].changed) setupCoefficient();
}

void CModMeterCorrModule::resetStats()
{
    setupCoefficient();
    correlation = 0.0;
    e11 = e22 = e12 = 0.0;
}

void CModMeterCorrModule::measure()
{
    if (inputCount == 0 || !secondInput) return;
    const double* a = runInput(0);
    const double* b = (*secondInput)->buffer + runOffset;
    onePolesOfPair(a, b, runLength, k, laneWeights, e11, e22, &e12);
    // The reading is that of the run's last sample. A side at the statistics' silence
    // threshold is silent: the anti-denormal noise silent inputs carry would otherwise be
    // correlated with the live side, and read anywhere about 0.
    const bool silent = e11 <= CModStatsRMSModule::kSilentMeanSquare || e22 <= CModStatsRMSModule::kSilentMeanSquare;
    correlation = silent ? 0.0 : e12 / std::sqrt(e11 * e22 + 1e-30);
}

CAudioVizData* CModMeterCorrModule::makeVizData()
{
    if (!secondInput) return nullptr;
    auto* record = new CAudioVizDataMeter();
    if (record) record->value1 = record->value2 = correlation;
    return record;
}

}  // namespace qel
