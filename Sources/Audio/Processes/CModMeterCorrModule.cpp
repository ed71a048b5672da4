#include "Audio/Processes/CModMeterCorrModule.h"

#include <cmath>

#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Processes/CAnalysisKernels.h"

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

void CModMeterCorrModule::onePolesOfPair(const double* a, const double* b, int32_t n, double c, double& ya,
                                         double& yb, double* yab)
{
    onePolesOfPair(a, b, n, c, CProductLaneWeights(c), ya, yb, yab);
}

void CModMeterCorrModule::onePolesOfPair(const double* a, const double* b, int32_t n, double c,
                                         const CProductLaneWeights& weights, double& ya, double& yb, double* yab)
{
    double lanes[3 * CProductLaneWeights::kLanes];
    const int32_t taken = CAnalysisKernels::kernels().pairProductLanes(a, b, n, weights.step, yab != nullptr, lanes);
    double* const ys[3] = {&ya, &yb, yab};
    for (int32_t s = 0; s < 3 && ys[s]; ++s) {
        double y = weights.fold(*ys[s], lanes + s * CProductLaneWeights::kLanes, taken, c);
        const double* p = s == 1 ? b : a;
        const double* q = s == 0 ? a : b;
        for (int32_t i = taken; i < n; ++i) y += (p[i] * q[i] - y) * c;
        *ys[s] = y;
    }
}

void CModMeterCorrModule::update()
{
    secondInput = inputCount == 1 ? inputs[0] : inputCount > 1 ? inputs[1] : nullptr;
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
    // The reading is that of the run's last sample.
    correlation = e12 / std::sqrt(e11 * e22 + 1e-30);
}

CAudioVizData* CModMeterCorrModule::makeVizData()
{
    auto* record = new CAudioVizDataMeter();
    if (record) record->value1 = record->value2 = correlation;
    return record;
}

}  // namespace qel
