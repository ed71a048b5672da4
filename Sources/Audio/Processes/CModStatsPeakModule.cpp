#include "Audio/Processes/CModStatsPeakModule.h"

#include <cmath>

#include "Audio/CAudioVizDataMeter.h"

namespace qel {

void halfBandInterpolate(double* pair, const double* end, const double* coefficients, const double* base,
                         int32_t readIndex)
{
    const double c1 = coefficients[0], c2 = coefficients[1], c3 = coefficients[2], c4 = coefficients[3];
    int32_t i = readIndex & (CModStatsPeakModule::kRingSize - 1);
    for (; pair < end; pair += 2) {
        const double* b = base + i;
        pair[0] = b[0];
        pair[1] = c1 * (b[0] + b[1]) + c2 * (b[-1] + b[2]) + c3 * (b[-2] + b[3]) + c4 * (b[-3] + b[4]);
        i = (i + 1) & (CModStatsPeakModule::kRingSize - 1);
    }
}

CModStatsPeakModule::CModStatsPeakModule()
{
    upsampler.init(84.0, 0.5, 3.0);
    coefficients[0] = 0.610738300692657;
    coefficients[1] = -0.14463982571471834;
    coefficients[2] = 0.041136036923117736;
    coefficients[3] = -0.007474010585691193;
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
        CModStatsModule::prepare();
    }
}

void CModStatsPeakModule::resetStats()
{
    upsampler.reset();
    writeIndex = 0;
    readIndex = kCapacity;
    for (int32_t i = kCapacity; i < kRingSize; ++i) halfBandRing[i] = 0.0;
    overs = 0;
    peak = 0.0;
    isBroken = false;
}

void CModStatsPeakModule::scanPeaks(const double* x, int32_t n)
{
    int32_t count = overs;
    double largest = peak;
    if (!truePeak) {
        for (int32_t i = 0; i < n; ++i) {
            const double a = std::fabs(x[i]);
            if (a > 1.0) ++count;
            if (a > largest) largest = a;
        }
        overs = count;
        peak = largest;
        return;
    }
    if (!canTruePeak() || isBroken) return;
    while (n > 0) {
        int32_t room = kRingSize - writeIndex;
        if (room > kCapacity) room = kCapacity;
        int32_t chunk = n < kMaxChunk ? n : kMaxChunk;
        if (chunk > room / 2) chunk = room / 2;
        const int32_t written = 2 * chunk;
        if (!upsampler.process(x, halfBandRing + writeIndex, chunk)) {
            isBroken = true;
            break;
        }
        // The ring's first samples again past its end, so reads near the end need no wrap.
        for (int32_t i = writeIndex; i < kGuard && i < writeIndex + written; ++i) halfBandRing[kRingSize + i] = halfBandRing[i];
        writeIndex = (writeIndex + written) & (kRingSize - 1);
        halfBandInterpolate(pairs, pairs + 2 * written, coefficients, halfBandRing + 3, readIndex);
        readIndex = (readIndex + written) & (kRingSize - 1);
        for (int32_t i = 0; i < 2 * written; ++i) {
            const double a = std::fabs(pairs[i]);
            count += a > 1.0;
            largest = a > largest ? a : largest;
        }
        x += chunk;
        n -= chunk;
    }
    overs = count;
    peak = largest;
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
