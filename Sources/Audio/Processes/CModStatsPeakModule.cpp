#include "Audio/Processes/CModStatsPeakModule.h"

#include <cmath>

#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Processes/CAnalysisKernels.h"

namespace qel {

CModStatsPeakModule::CModStatsPeakModule()
{
    // The upsampler writes its blocks into the ring that is scanned: no copy between them.
    if (upsampler.init(84.0, 0.5, 3.0)) upsampler.setOutputRing(halfBandRing, kRingSize);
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
    writeIndex = 0;
    readIndex = kCapacity;
    for (int32_t i = kCapacity; i < kRingSize; ++i) halfBandRing[i] = 0.0;
    denseRuns = 0;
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
        int32_t room = kRingSize - writeIndex;
        if (room > kCapacity) room = kCapacity;
        int32_t chunk = n < kMaxChunk ? n : kMaxChunk;
        if (chunk > room / 2) chunk = room / 2;
        const int32_t written = 2 * chunk;
        if (!upsampler.process(x, chunk)) {
            isBroken = true;
            break;
        }
        // The ring's first samples again past its end, so reads near the end need no wrap.
        for (int32_t i = writeIndex; i < kGuard && i < writeIndex + written; ++i) halfBandRing[kRingSize + i] = halfBandRing[i];
        writeIndex = (writeIndex + written) & (kRingSize - 1);
        scanOversampled(written);
        x += chunk;
        n -= chunk;
    }
}

void CModStatsPeakModule::scanOversampled(int32_t count)
{
    // The 4x stream runs 4 samples of the 2x stream behind it: after sample b[i] (the ring at
    // i + 3) comes its midpoint towards b[i + 1], which reads b[i - 3..i + 4].
    const CAnalysisKernels::CTable& k = CAnalysisKernels::kernels();
    int32_t i = readIndex;
    while (count > 0) {
        const int32_t run = count < kRingSize - i ? count : kRingSize - i;
        const double* b = halfBandRing + 3 + i;
        if (denseRuns > 0) {
            k.halfBandPeaks(b, run, coefficients, peak, overs);
            --denseRuns;
        } else {
            int32_t taken = 0;
            const int32_t groups = (run + kGroup - 1) / kGroup;
            // The run's samples count first: a peak they raise bounds away more midpoints.
            k.largestOfGroups(halfBandRing + i, groups, groupLargest, run, peak, overs);
            for (int32_t q = 0; q < groups; ++q) {
                // Midpoints that can neither raise the peak nor exceed full scale change nothing.
                const double bound = halfBandGain * groupLargest[q];
                if (bound <= peak && bound <= 1.0) continue;
                const int32_t g = q * kGroup;
                const int32_t n = run - g < kGroup ? run - g : kGroup;
                k.halfBandMids(mids + taken, b + g, n, coefficients);
                taken += n;
            }
            // Where most groups of a long run count (a loud signal), bounding them costs more
            // than it saves: the next runs take every midpoint, then the bounds are tried again.
            // A short run says little: one group of a few samples may be all of it.
            if (run >= kDenseRunLength && 2 * taken > run) denseRuns = kDenseRuns;
            k.scanMagnitudes(mids, taken, peak, overs);
        }
        i = (i + run) & (kRingSize - 1);
        count -= run;
    }
    readIndex = i;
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
