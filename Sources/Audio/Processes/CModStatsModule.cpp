#include "Audio/Processes/CModStatsModule.h"

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Processes/CAnalysisKernels.h"

namespace qel {

int32_t CModStatsModule::periodFor(double rate, double recordsPerSecond)
{
    const double samples = rate / recordsPerSecond;
    int32_t p = samples < double(kMaxPeriod) ? CAudioParamConverter::roundToInt32(samples) : kMaxPeriod;
    if (p & 1) ++p;
    return p < kMinPeriod + 1 ? kMinPeriod : p;
}

double CModStatsModule::onePoleCoefficient(double seconds, double rate, double spread)
{
    const double c = std::cos(2.0 * M_PI / (spread * seconds * rate));
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

CModStatsModule::CProductLaneWeights::CProductLaneWeights(double c)
{
    static_assert(kLanes == CAnalysisKernels::kProductLanes);
    power[kLanes - 1] = 1.0;
    for (int32_t j = kLanes - 2; j >= 0; --j) power[j] = power[j + 1] * (1.0 - c);
    step = power[0] * (1.0 - c);
}

double CModStatsModule::CProductLaneWeights::fold(double y, const double* lanes, int32_t taken, double c) const
{
    // step^(taken / kLanes) by squaring: a chain of a few multiplications, not one per step.
    double fade = 1.0, base = step;
    for (int32_t k = taken / kLanes; k > 0; k >>= 1) {
        if (k & 1) fade *= base;
        base *= base;
    }
    // Four sums side by side: the run's end waits on four additions in a row, not sixteen.
    double sums[4] = {};
    for (int32_t j = 0; j < kLanes; j += 4)
        for (int32_t i = 0; i < 4; ++i) sums[i] += lanes[j + i] * power[j + i];
    return y * fade + c * ((sums[0] + sums[1]) + (sums[2] + sums[3]));
}

double CModStatsModule::onePoleOfProducts(double y, const double* a, const double* b, int32_t n, double c,
                                          const CProductLaneWeights& weights)
{
    // y d^n + c sum d^(n-1-i) a_i b_i with d = 1 - c: lane j sums the products of samples
    // kLanes k + j, so the sum is that of lane j times d^(kLanes-1-j).
    double lanes[CProductLaneWeights::kLanes];
    const int32_t taken = CAnalysisKernels::kernels().productLanes(a, b, n, weights.step, lanes);
    y = weights.fold(y, lanes, taken, c);
    for (int32_t i = taken; i < n; ++i) y += (a[i] * b[i] - y) * c;
    return y;
}

void CModStatsModule::onePolesOfPair(const double* a, const double* b, int32_t n, double c,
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

bool CModStatsModule::restartDue(const CParamSlot* params, const CRestartParam* list, int32_t count,
                                 double* seen) const
{
    bool due = isConfigChanged;
    for (int32_t i = 0; i < count && !due; ++i) {
        const CRestartParam& p = list[i];
        due = params[p.index].changed && readParam(params[p.index].values, p.builtIn) != seen[p.index];
    }
    if (due)
        for (int32_t i = 0; i < count; ++i) seen[list[i].index] = readParam(params[list[i].index].values, list[i].builtIn);
    return due;
}

void CModStatsModule::init()
{
    const CString& text = hostProcess && hostProcess->def ? hostProcess->def->getAttrString("fps") : CString::empty();
    if (!text.isEmpty()) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        // A rate of 0 or below would make the period endless.
        fps = ok && v > 0.0 && std::isfinite(v) ? v : kFallbackFps;
        fpsFixed = true;
    } else {
        fps = vizRate();
        fpsFixed = false;
    }
    vizEntry = context && context->vizCollector
                   ? context->vizCollector->getVizEntry(hostProcess->fullName(), CAudioProcessBuilder::isDeferred(context))
                   : nullptr;
    enabled = false;
}

void CModStatsModule::prepare()
{
    if (!enabled) return;
    period = periodFor(sampleRate, fps);
    countdown = period;
    time = streamTime();
    resetStats();
}

void CModStatsModule::process()
{
    runOffset = 0;
    int32_t n = blockLength;
    // Before the first full update there is no period to count down.
    if (n <= 0 || !enabled || period <= 0) return;
    if (!fpsFixed && vizRate() > fps) {
        // A faster rate cuts the period under way short: an editor shown again, after a hidden
        // one asked for the slowest rate, must not wait out a period of a second for its data.
        fps = vizRate();
        period = periodFor(sampleRate, fps);
        if (countdown > period) countdown = period;
    }
    CAudioVizCollector* collector = context ? context->vizCollector : nullptr;
    while (n > 0) {
        if (countdown > n) {
            runLength = n;
            countdown -= n;
            time += n / sampleRate;
            measure();
            return;
        }
        runLength = countdown;
        time += countdown / sampleRate;
        measure();
        if (CAudioVizData* record = makeVizData()) {
            record->channel = channel < 0 ? 0 : channel;
            record->group = group;
            record->position = position;
            record->time = time - 0.5 * period / sampleRate;
            if (collector)
                collector->postVizData(vizEntry, record);
            else
                delete record;
        }
        runOffset += runLength;
        n -= runLength;
        if (!fpsFixed) {
            fps = vizRate();
            period = periodFor(sampleRate, fps);
        }
        countdown = period;
    }
}

}  // namespace qel
