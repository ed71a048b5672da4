#include "Audio/Processes/CModStatsPeakModule.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Processes/CAnalysisKernels.h"

namespace qel {

CModStatsPeakModule::CModStatsPeakModule()
{
    upsampler.init(84.0, 0.5, 3.0);
    coefficients[0] = 0.610738300692657;
    coefficients[1] = -0.14463982571471834;
    coefficients[2] = 0.041136036923117736;
    coefficients[3] = -0.007474010585691193;
    for (double c : coefficients) halfBandGain += 2.0 * std::fabs(c);
    halfBandGain *= 1.0 + 1e-12;
}

void CModStatsPeakModule::registerParams()
{
    for (int32_t i = 0; i < kParamCount; ++i) registerSlot(i, params[i]);
}

void CModStatsPeakModule::update()
{
    if (isConfigChanged || params[kGain].changed || params[kPeakGain].changed)
        gainProduct = readParam(params[kGain].values, 1.0) * readParam(params[kPeakGain].values, 1.0);
    if (isConfigChanged || params[kReset].changed || params[kTruePeak].changed) {
        truePeak = readParam(params[kTruePeak].values, 1.0) >= 0.5;
        enabled = true;
        outputCount = 0;
        // Only the restart trigger moved: the measured signal is the same stream as before.
        keepHistory = !isConfigChanged && !params[kTruePeak].changed;
        CModStatsModule::prepare();
        keepHistory = false;
    }
}

void CModStatsPeakModule::resetStats()
{
    overs = 0;
    peak = 0.0;
    if (keepHistory && !isBroken) return;
    upsampler.reset();
    scanned = -kLag;
    // What came before the first sample is unknown (the host's first block, a module made
    // while the signal plays, true peak switched on): taken for silence, it would make the
    // signal's start a step the reconstruction rings on, up to a dB above the true peak. Until
    // the filters hold only the signal, the samples alone count: the silence handed out
    // first, then the filter's and the half-band's reach past the first sample.
    startPairs = upsampler.hopPlusDelay / 2 + kLag + upsampler.delay / 2 + kHalfBandPairs;
    denseRuns = 0;
    denseStreak = kDenseRuns;
    isBroken = false;
}

void CModStatsPeakModule::scanPeaks(const double* x, int32_t n)
{
    if (!truePeak) {
        CAnalysisKernels::kernels().scanMagnitudes(x, n, peak, overs);
        return;
    }
    if (!canTruePeak() || isBroken) return;
    while (n > 0) {
        const int32_t taken = upsampler.take(x, n);
        scanPairs(upsampler.handedOut() / 2 - kLag);
        if (upsampler.isBlockFilled()) {
            if (!upsampler.nextBlock()) {
                isBroken = true;
                return;
            }
            scanned -= upsampler.hop / 2;
        }
        x += taken;
        n -= taken;
    }
}

void CModStatsPeakModule::scanPairs(int32_t end)
{
    int32_t n = end - scanned;
    if (n <= 0) return;
    const double* even = upsampler.evenPhase() + scanned;
    const double* odd = upsampler.oddPhase() + scanned;
    scanned = end;
    if (startPairs > 0) {
        // The even phase is the input itself.
        const int32_t samples = std::min(n, startPairs);
        CAnalysisKernels::kernels().scanMagnitudes(even, samples, peak, overs);
        startPairs -= samples;
        even += samples;
        odd += samples;
        n -= samples;
        if (n == 0) return;
    }
    const auto scan = CAnalysisKernels::kernels().truePeakPairs;
    if (denseRuns > 0) {
        scan(even, odd, n, coefficients, 0.0, peak, overs);
        --denseRuns;
        return;
    }
    // Where most groups of a long run count (a loud signal), bounding them costs more than it
    // saves: the next runs take every midpoint, then the bounds are tried again, less often
    // while the signal stays loud. A short run says little: one group of a few pairs may be
    // all of it.
    const int32_t worked = scan(even, odd, n, coefficients, halfBandGain, peak, overs);
    const int32_t groups = (n + CAnalysisKernels::kPairGroup - 1) / CAnalysisKernels::kPairGroup;
    if (n < kDenseRunLength) return;
    if (2 * worked > groups) {
        denseRuns = denseStreak;
        denseStreak = std::min(2 * denseStreak, kMostDenseRuns);
    } else {
        denseStreak = kDenseRuns;
    }
}

void CModStatsPeakModule::measure()
{
    if (inputCount == 0) return;
    scanPeaks(runInput(0), runLength);
}

CAudioVizData* CModStatsPeakModule::makeVizData()
{
    // Without its upsampler the oversampled reading does not exist: nothing rather than a
    // reading that is not what it claims.
    if (truePeak && (!canTruePeak() || isBroken)) return nullptr;
    auto* record = new CAudioVizDataMeter();
    if (record) {
        record->value1 = double(overs);
        record->value2 = gainProduct * peak;
    }
    return record;
}

}  // namespace qel
