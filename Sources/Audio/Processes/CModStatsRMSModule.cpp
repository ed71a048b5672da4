#include "Audio/Processes/CModStatsRMSModule.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

namespace {

constexpr double kRmsFloor = 1e-15;

}  // namespace

void CModStatsRMSModule::process()
{
    if (memory.isPending() && memory.collect(context, neededDoubles)) CModStatsModule::prepare();
    CModStatsModule::process();
}

void CModStatsRMSModule::registerParams()
{
    for (int32_t i = 0; i < kParamCount; ++i) registerSlot(i, params[i]);
}

void CModStatsRMSModule::update()
{
    if (isConfigChanged || params[kGain].changed) gain = readParam(params[kGain].values, 1.0);
    static constexpr CRestartParam kShaping[] = {{kPeakRmsTime, 0.05}, {kUseEbu128, 0.0}};
    // "reset" stays a trigger: a press may be back at its old value by the next block.
    const bool reset = params[kReset].changed != 0;
    if (restartDue(params, kShaping, int32_t(std::size(kShaping)), restartValues) || reset) {
        enabled = true;
        outputCount = 0;
        CModStatsModule::prepare();
    }
}

void CModStatsRMSModule::resetStats()
{
    const double rate = sampleRate;
    useEbu = readParam(params[kUseEbu128].values, 0.0) >= 0.5;
    if (useEbu) {
        blockSize = CAudioParamConverter::roundToInt32(0.4 * rate);
        if (blockSize < 4) blockSize = 4;
        if (blockSize > kMaxWindowLength) blockSize = kMaxWindowLength;
    }
    // A short window of 0 samples would divide by zero and wrap its index: one at least.
    windowLength = CAudioParamConverter::roundToInt32(readParam(params[kPeakRmsTime].values, 0.05) * rate);
    if (windowLength < 1) windowLength = 1;
    if (windowLength > kMaxWindowLength) windowLength = kMaxWindowLength;
    neededDoubles = int64_t(windowLength) + (useEbu ? int64_t(blockSize) + 2 * kHistogramBins : 0);
    // Without its memory the module publishes nothing: until it comes (process restarts
    // then) or, when it cannot be had, until a restart that needs less.
    hasBuffers = memory.want(context, neededDoubles);
    if (!hasBuffers) return;
    window = memory.get()->data();
    blockWindow = useEbu ? window + windowLength : nullptr;
    histogram = useEbu ? blockWindow + blockSize : nullptr;

    setupLoudness(rate);
    windowIndex = 0;
    sumSquares = sampleCount = windowSum = 0.0;
    maxCrest = 1.0;
    crestCountdown = crestDelay;
    longTerm = 0.0;
    if (useEbu) {
        weighting.clearStates();
        blockSum = 0.0;
        blockIndex = 0;
        blockFill = resyncCount = blockSize;
        resyncSum = 0.0;
        hopCountdown = hopLength;
        for (int32_t i = 0; i < 2 * kHistogramBins; ++i) histogram[i] = 0.0;
        lowestBin = kHistogramBins;
        highestBin = -1;
        gatedSum = gatedCount = 0.0;
        isIntegratedDue = false;
    }
    for (int32_t i = 0; i < windowLength; ++i) window[i] = 0.0;
}

void CModStatsRMSModule::setupLoudness(double rate)
{
    windowWrap = windowLength - 1;
    crestDelay = CAudioParamConverter::roundToInt32(rate / 8.0);
    if (useEbu) {
        weighting.design(rate);
        hopLength = blockSize / 4;
    }
}

void CModStatsRMSModule::updateCrest()
{
    // A larger crest needs windowSum / Wp > maxCrest^2 x sumSquares / sampleCount (both
    // roots are at least as far apart as the epsilons allow, and maxCrest >= 1): the cheap
    // test passes every such sample, so the exact ratio is taken only where it may win.
    const double limit = maxCrest * maxCrest * sumSquares * windowLength;
    if (std::fabs(windowSum) * sampleCount <= limit * (1.0 - 1e-9)) return;
    const double crest = (std::sqrt(std::fabs(windowSum / windowLength)) + kRmsFloor) /
                         (std::sqrt(sumSquares / sampleCount) + kRmsFloor);
    if (crest > maxCrest) maxCrest = crest;
}

void CModStatsRMSModule::shortWindowSample(double p)
{
    sumSquares += p;
    sampleCount += 1.0;
    windowSum += p - window[windowIndex];
    window[windowIndex] = p;
    windowIndex = windowIndex == 0 ? windowWrap : windowIndex - 1;
    if (crestCountdown > 0)
        --crestCountdown;
    else
        updateCrest();
}

void CModStatsRMSModule::measure()
{
    if (!hasBuffers || inputCount == 0 || runLength <= 0) return;
    const double* x = runInput(0);
    if (useEbu) {
        for (int32_t i = 0; i < runLength; ++i) loudnessSample(x[i]);
        return;
    }
    for (int32_t i = 0; i < runLength; ++i) shortWindowSample(x[i] * x[i]);
    // Only records read the long-term RMS: taken once per run, as the last sample left it.
    longTerm = std::sqrt(sumSquares / sampleCount);
}

void CModStatsRMSModule::loudnessSample(double x)
{
    const double z = weighting.run(x);
    const double q = z * z;
    shortWindowSample(q);

    blockSum += q;
    if (blockFill > 0)
        --blockFill;
    else
        blockSum -= blockWindow[blockIndex];
    blockWindow[blockIndex] = q;
    blockIndex = blockIndex == 0 ? blockSize - 1 : blockIndex - 1;
    // The running block sum drifts; every block length it is replaced by an exact total.
    resyncSum += q;
    if (--resyncCount == 0) {
        blockSum = resyncSum;
        resyncCount = blockSize;
        resyncSum = 0.0;
    }
    if (--hopCountdown == 0) endOfHop();
}

void CModStatsRMSModule::endOfHop()
{
    hopCountdown = hopLength;
    // A block that began before the reset would count the time before it as silence: blocks
    // count once the window has been filled since the reset.
    if (blockFill > 0) return;
    const double v = std::fabs(blockSum);
    const double lb = std::sqrt(v / blockSize) * CKWeightingFilter::kLoudnessScale;
    if (!(lb > kAbsoluteGate)) return;
    gatedSum += v;
    gatedCount += 1.0;
    const double position = (20.0 * std::log10(lb) - kAbsoluteGateDb) * kBinsPerDb;
    const int32_t bin = position < double(kHistogramBins - 1) ? int32_t(position) : kHistogramBins - 1;
    histogram[2 * bin] += 1.0;
    histogram[2 * bin + 1] += v;
    if (bin < lowestBin) lowestBin = bin;
    if (bin > highestBin) highestBin = bin;
    isIntegratedDue = true;
}

void CModStatsRMSModule::evaluateIntegrated()
{
    isIntegratedDue = false;
    if (gatedCount <= 1.0) return;
    const double threshold = std::sqrt(gatedSum / (gatedCount * blockSize)) * kRelativeGateScale;
    const double position = (20.0 * std::log10(threshold) - kAbsoluteGateDb) * kBinsPerDb;
    double count = 0.0;
    double sum = 0.0;
    int32_t first = lowestBin;
    if (position >= double(lowestBin)) {
        // The bin the threshold falls in counts with the part of it above the threshold; the
        // top bin, which holds every louder block too, counts whole.
        const int32_t at = position < double(highestBin) ? int32_t(position) : highestBin;
        const double above = at == kHistogramBins - 1 ? 1.0 : std::min(1.0, double(at + 1) - position);
        if (above > 0.0) {
            count = histogram[2 * at] * above;
            sum = histogram[2 * at + 1] * above;
        }
        first = at + 1;
    }
    for (int32_t i = first; i <= highestBin; ++i) {
        count += histogram[2 * i];
        sum += histogram[2 * i + 1];
    }
    if (count > 0.0) longTerm = std::sqrt(sum / (count * blockSize)) * CKWeightingFilter::kLoudnessScale;
}

CAudioVizData* CModStatsRMSModule::makeVizData()
{
    if (!hasBuffers) return nullptr;
    // Taken when read, so that a reading holds every block measured until then.
    if (isIntegratedDue) evaluateIntegrated();
    auto* record = new CAudioVizDataMeter();
    if (record) {
        record->value1 = gain * longTerm;
        record->value2 = maxCrest;
    }
    return record;
}

}  // namespace qel
