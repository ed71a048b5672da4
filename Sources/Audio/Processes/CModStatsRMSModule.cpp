#include "Audio/Processes/CModStatsRMSModule.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizDataLoudness.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CKWeightingShare.h"
#include "Audio/Processes/CLoudnessProgramme.h"

namespace qel {

namespace {

constexpr double kRmsFloor = 1e-15;
// The kernel's usual chunk and part, the ones it unrolls.
static_assert(CModStatsRMSModule::kChunk == CAnalysisKernels::kCrestChunk);
static_assert(CModStatsRMSModule::kPart == CAnalysisKernels::kCrestPart);

// The sums of a chunk's squares coming into a window, of those leaving it (w) and, with Rises,
// of the window's rises, two registers of each, so that no addition waits for the one before.
// With Square, x holds the samples and their squares go to `squared` on the way, which may be w.
template <bool Square, bool Rises>
inline void sumChunk(const double* x, double* squared, const double* w, int32_t n, double& s, double& leaving,
                     double& rises)
{
    const __m128d zero = _mm_setzero_pd();
    __m128d sum[2] = {zero, zero}, old[2] = {zero, zero}, up[2] = {zero, zero};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int32_t h = 0; h < 2; ++h) {
            __m128d p = _mm_loadu_pd(x + i + 2 * h);
            const __m128d o = _mm_loadu_pd(w + i + 2 * h);
            if constexpr (Square) {
                p = _mm_mul_pd(p, p);
                _mm_storeu_pd(squared + i + 2 * h, p);
            }
            sum[h] = _mm_add_pd(sum[h], p);
            old[h] = _mm_add_pd(old[h], o);
            if constexpr (Rises) up[h] = _mm_add_pd(up[h], _mm_max_pd(_mm_sub_pd(p, o), zero));
        }
    alignas(16) double lanes[6];
    _mm_store_pd(lanes, _mm_add_pd(sum[0], sum[1]));
    _mm_store_pd(lanes + 2, _mm_add_pd(old[0], old[1]));
    _mm_store_pd(lanes + 4, _mm_add_pd(up[0], up[1]));
    s = lanes[0] + lanes[1];
    leaving = lanes[2] + lanes[3];
    rises = lanes[4] + lanes[5];
    for (; i < n; ++i) {
        double p = x[i];
        const double o = w[i];
        if constexpr (Square) {
            p *= p;
            squared[i] = p;
        }
        s += p;
        leaving += o;
        if constexpr (Rises) rises += p - o > 0.0 ? p - o : 0.0;
    }
}

}  // namespace

void CModStatsRMSModule::process()
{
    CLoudnessProgramme* whole = programme();
    if (memory.isPending() && memory.collect(context, neededDoubles)) {
        CModStatsModule::prepare();
        // The builder may finish the channels' memory in different blocks (the programme has
        // the others restart with this one).
        if (useEbu && !whole) restartGroupNextBlock();
    } else if (groupRestartAt >= 0.0 && streamTime() >= groupRestartAt) {
        // Every channel of the group sees the same stream time in a block: they restart together.
        groupRestartAt = -1.0;
        CModStatsModule::prepare();
    }
    if (whole) {
        // Every channel of the programme sums its steps from one start: one that started
        // before the others restarts with them (in this block, or the next for those that ran
        // before them in this one).
        const bool measures = useEbu && hasBuffers && enabled;
        if (measures && whole->restartDue(loudnessEpoch)) CModStatsModule::prepare();
        whole->join(channel, measures, loudnessEpoch, sampleRate, loudnessWeight(), streamTime());
    }
    if (useEbu && fpsFixed && hasBuffers && enabled && fps > 0.0) {
        // A record ends on the sample nearest each 1 / fps since the reset, as the hops do (the
        // even period of the other statistics drifts from them at 11.025 and 22.05 kHz): each
        // then holds the blocks and steps until its own end, and none after it.
        const int64_t next = samplesUntil(recordCount + 1, sampleRate, fps);
        period = int32_t(std::max<int64_t>(1, next - samplesUntil(recordCount, sampleRate, fps)));
        countdown = int32_t(std::max<int64_t>(0, next - int64_t(sampleCount)));
    }
    CModStatsModule::process();
}

void CModStatsRMSModule::restartGroupNextBlock()
{
    // Any time after this block's start and before the next one's.
    const double at = streamTime() + 0.5 * double(blockLength > 0 ? blockLength : 1) / sampleRate;
    groupRestartAt = at;
    auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(hostProcess);
    if (!terminal) return;
    for (CAudioProcessTerminalBase::CSlot* slot : terminal->slots) {
        auto* m = dynamic_cast<CModStatsRMSModule*>(slot ? slot->current : nullptr);
        if (m && m->group == group) m->groupRestartAt = at;
    }
}

void CModStatsRMSModule::registerParams()
{
    for (int32_t i = 0; i < kParamCount; ++i) registerSlot(i, params[i]);
}

void CModStatsRMSModule::update()
{
    if (isConfigChanged || params[kGain].changed) gain = readParam(params[kGain].values, 1.0);
    if (isConfigChanged || params[kLoudnessGain].changed) loudnessGain = readParam(params[kLoudnessGain].values, 1.0);
    static constexpr CRestartParam kShaping[] = {{kPeakRmsTime, 0.05}, {kUseEbu128, 0.0}};
    // "reset" stays a trigger: a press may be back at its old value by the next block.
    const bool reset = params[kReset].changed != 0;
    // New weights restart the group's loudness: every channel of the instance takes the same
    // parameters in the same block, so its channels restart together and keep summing alike.
    const bool weighs = readParam(params[kUseEbu128].values, 0.0) >= 0.5;
    const bool routed = isConfigChanged || params[kChannelNames].changed || params[kInputRouting].changed ||
                        params[kMidSidePairs].changed;
    const bool reweighed = routed && takeChannelWeights() && weighs;
    if (restartDue(params, kShaping, int32_t(std::size(kShaping)), restartValues) || reset || reweighed) {
        enabled = true;
        outputCount = 0;
        CModStatsModule::prepare();
    }
}

bool CModStatsRMSModule::takeChannelWeights()
{
    double now[CLoudnessWeights::kMaxChannels];
    CLoudnessWeights::ofChannels(params[kChannelNames].values, params[kInputRouting].values, now,
                                 CLoudnessWeights::kMaxChannels, params[kMidSidePairs].values);
    bool changed = false;
    for (int32_t c = 0; c < CLoudnessWeights::kMaxChannels; ++c) {
        changed = changed || now[c] != channelWeights[c];
        channelWeights[c] = now[c];
    }
    return changed;
}

int32_t CModStatsRMSModule::analysedChannels() const
{
    // The input router writes each group's count as that group's value.
    const CAudioParamStorage* counts = params[kChannelCounts].values;
    if (!counts || !counts->hasLayout || counts->groupCount < 1) return -1;
    int32_t total = 0;
    for (int32_t g = 0; g < counts->groupCount; ++g)
        if (counts->elementCount(g) > 0) total += CAudioParamConverter::roundToInt32(counts->value(g, 0));
    return total;
}

CLoudnessProgramme* CModStatsRMSModule::programme() const { return context ? context->loudnessProgramme : nullptr; }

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
    // The group's pooled figures, where there is no programme to sum into.
    const bool pools = programme() == nullptr;
    neededDoubles = int64_t(windowLength) + (useEbu ? (pools ? 2 : 1) * CLoudnessGate::kDoubles : 0);
    // Without its memory the module publishes nothing: until it comes (process restarts
    // then) or, when it cannot be had, until a restart that needs less.
    hasBuffers = memory.want(context, neededDoubles);
    if (!hasBuffers) return;
    window = memory.get()->data();
    if (useEbu) {
        own.gate.attach(window + windowLength);
        if (pools) pooled.gate.attach(window + windowLength + CLoudnessGate::kDoubles);
    }

    setupLoudness(rate);
    windowIndex = 0;
    sumSquares = sampleCount = windowSum = 0.0;
    maxCrest = 1.0;
    crestClose = false;
    crestCountdown = crestDelay;
    longTerm = 0.0;
    if (useEbu) {
        weighting.clearStates();
        stepSum = 0.0;
        stepCountdown = int32_t(samplesUntilStep(1));
        recordCount = 0;
        stepCount = groupSteps = 0;
        loudnessEpoch = time;
        own.clear();
        if (pools) pooled.clear();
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
    windowIndex = windowIndex == windowWrap ? 0 : windowIndex + 1;
    if (crestCountdown > 0)
        --crestCountdown;
    else
        updateCrest();
}

bool CModStatsRMSModule::shortWindowChunk(const double* values, int32_t n, bool isSquaring)
{
    double* w = window + windowIndex;
    double s = 0.0, leaving = 0.0, rises = 0.0;
    if (isSquaring)
        sumChunk<true, true>(values, squares, w, n, s, leaving, rises);
    else
        sumChunk<false, true>(values, nullptr, w, n, s, leaving, rises);
    const double change = s - leaving;
    // measure() ends a chunk where the start-up delay ends.
    if (crestCountdown > 0) {
        crestCountdown -= n;
    } else {
        // No sample's crest test (see updateCrest) can pass when the largest window sum in the
        // chunk against the most samples fails it against the smallest total: every partial sum
        // of the window's changes lies between their falls and their rises. A NaN fails it.
        const double high = std::fabs(windowSum + rises), low = std::fabs(windowSum + (change - rises));
        const double largest = high > low || low != low ? high : low;
        const double limit = maxCrest * maxCrest * sumSquares * windowLength;
        if (!(largest * (sampleCount + n) <= limit * (1.0 - 1e-9))) return false;
    }
    std::memcpy(w, isSquaring ? squares : values, sizeof(double) * size_t(n));
    windowSum += change;
    sumSquares += s;
    sampleCount += n;
    windowIndex += n;
    if (windowIndex > windowWrap) windowIndex = 0;
    return true;
}

void CModStatsRMSModule::stepChunk(double* y, int32_t n)
{
    // The squares go back over the weighted samples, which the short window has already taken.
    double s = 0.0, unused = 0.0, none = 0.0;
    sumChunk<true, false>(y, y, y, n, s, unused, none);
    stepSum += s;
}

int32_t CModStatsRMSModule::crestWindowSpan(const double* x, int32_t n)
{
    const CAnalysisKernels::CTable& k = CAnalysisKernels::kernels();
    const double limit = maxCrest * maxCrest * windowLength * (1.0 - 1e-9);
    int32_t taken =
        k.crestWindowChunks(x, window + windowIndex, n, kChunk, limit, windowSum, sumSquares, sampleCount, crestClose);
    int32_t part = 0;
    if (taken < n) {
        // The chunk refused, in parts: in a steady signal the largest crest comes back once a
        // period, and only its part goes sample by sample.
        const int32_t chunk = std::min(kChunk, n - taken);
        bool partClose = true;
        const int32_t parts = k.crestWindowChunks(x + taken, window + windowIndex + taken, chunk, kPart, limit,
                                                  windowSum, sumSquares, sampleCount, partClose);
        taken += parts;
        part = std::min(kPart, chunk - parts);
    }
    windowIndex += taken;
    if (windowIndex > windowWrap) {
        // Once round the window, the chunks' totals are tried first again.
        windowIndex = 0;
        crestClose = false;
    }
    for (int32_t i = taken; i < taken + part; ++i) shortWindowSample(x[i] * x[i]);
    return taken + part;
}

void CModStatsRMSModule::shortWindowSpan(const double* x, int32_t left)
{
    while (left > 0) {
        if (crestCountdown == 0) {
            const int32_t taken = crestWindowSpan(x, std::min(left, windowLength - windowIndex));
            x += taken;
            left -= taken;
            continue;
        }
        int32_t n = std::min({left, kChunk, windowLength - windowIndex});
        if (crestCountdown < n) n = crestCountdown;
        // Where a crest factor in the chunk might win, its parts are tried apart: in a steady
        // signal the largest crest comes back once a period, and only its part goes sample by
        // sample. The squares are taken on the way.
        if (!shortWindowChunk(x, n, true)) {
            for (int32_t at = 0; at < n; at += kPart) {
                const int32_t part = std::min(kPart, n - at);
                if (part == n || !shortWindowChunk(squares + at, part))
                    for (int32_t i = at; i < at + part; ++i) shortWindowSample(squares[i]);
            }
        }
        x += n;
        left -= n;
    }
}

void CModStatsRMSModule::measure()
{
    if (!hasBuffers || inputCount == 0 || runLength <= 0) return;
    const double* x = runInput(0);
    if (!useEbu) {
        shortWindowSpan(x, runLength);
        // Only records read the long-term RMS: taken once per run, as the last sample left it.
        longTerm = std::sqrt(sumSquares / sampleCount);
        return;
    }
    // The weighted samples a stretch at a time, the short window taking them as it takes
    // unweighted ones, then the block.
    int32_t left = runLength;
    while (left > 0) {
        const int32_t n = std::min({left, kStretch, stepCountdown});
        CKWeightingShare::weight(context ? context->kWeightingShare : nullptr, channel, runOffset + (runLength - left),
                                 weighting, x, weighted, n);
        shortWindowSpan(weighted, n);
        stepChunk(weighted, n);
        stepCountdown -= n;
        if (stepCountdown == 0) endOfStep();
        x += n;
        left -= n;
    }
}

int64_t CModStatsRMSModule::samplesUntil(int64_t count, double rate, double perSecond)
{
    return CLoudnessFigures::samplesUntil(count, rate, perSecond);
}

int64_t CModStatsRMSModule::samplesUntilStep(int64_t count) const
{
    // On the sample nearest each 10 ms since the reset: where 10 ms is no whole number of
    // samples (110.25 at 11.025 kHz) the steps' lengths alternate, and no hop or block drifts
    // from the time the records and the programme's end are told in.
    return samplesUntil(count, sampleRate, kStepsPerSecond);
}

void CModStatsRMSModule::endOfStep()
{
    own.steps[stepCount % kStepRing] = stepSum;
    own.addStep(stepCount, sampleRate);
    if (CLoudnessProgramme* whole = programme()) whole->addStep(channel, stepCount, stepSum);
    ++stepCount;
    stepSum = 0.0;
    stepCountdown = int32_t(samplesUntilStep(stepCount + 1) - samplesUntilStep(stepCount));
}

CModStatsRMSModule* CModStatsRMSModule::poolGroup(int32_t& summed)
{
    // The channels of a group are the modules of one terminal process; the ones that restarted
    // with this one (a reset reaches them in the same block) sum step by step.
    CModStatsRMSModule* members[CAudioProcessTerminalBase::kMaxModules];
    int32_t count = 0;
    auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(hostProcess);
    if (terminal) {
        for (CAudioProcessTerminalBase::CSlot* slot : terminal->slots) {
            auto* m = dynamic_cast<CModStatsRMSModule*>(slot ? slot->current : nullptr);
            if (!m || !m->useEbu || !m->hasBuffers || m->loudnessEpoch != loudnessEpoch || m->sampleRate != sampleRate ||
                m->group != group || count == CAudioProcessTerminalBase::kMaxModules)
                continue;
            members[count++] = m;
        }
    }
    bool isMember = false;
    for (int32_t i = 0; i < count; ++i) isMember = isMember || members[i] == this;
    if (!isMember) {
        members[0] = this;
        count = 1;
    }
    summed = count;
    CModStatsRMSModule* leader = members[0];
    int64_t complete = members[0]->stepCount;
    for (int32_t i = 1; i < count; ++i) {
        if (members[i]->channel < leader->channel) leader = members[i];
        complete = std::min(complete, members[i]->stepCount);
    }
    // A member far ahead would have overwritten the steps not yet summed: those are lost.
    int64_t latest = complete;
    for (int32_t i = 0; i < count; ++i) latest = std::max(latest, members[i]->stepCount);
    if (latest - leader->groupSteps > kStepRing - CLoudnessFigures::kShortTermSteps) leader->groupSteps = complete;
    for (int64_t k = leader->groupSteps; k < complete; ++k) {
        double sum = 0.0;
        for (int32_t i = 0; i < count; ++i)
            sum += members[i]->own.steps[k % kStepRing] * members[i]->loudnessWeight();
        leader->pooled.steps[k % kStepRing] = sum;
        leader->pooled.addStep(k, sampleRate);
    }
    leader->groupSteps = std::max(leader->groupSteps, complete);
    return leader;
}

double CModStatsRMSModule::crestFigure() const
{
    return sumSquares > kSilentMeanSquare * sampleCount ? maxCrest : 0.0;
}

CAudioVizData* CModStatsRMSModule::makeVizData()
{
    if (!hasBuffers) return nullptr;
    if (!useEbu) {
        auto* record = new CAudioVizDataMeter();
        if (record) {
            record->value1 = gain * longTerm;
            record->value2 = crestFigure();
        }
        return record;
    }
    ++recordCount;
    // The programme's figures: summed across the groups, or without the instance's programme
    // the group's; either holds the programme where it sums every analysed channel.
    int32_t summed = 0;
    CLoudnessFigures* g = nullptr;
    double until = 0.0;
    if (CLoudnessProgramme* whole = programme()) {
        summed = whole->sum(sampleRate);
        g = &whole->figures();
        until = whole->reach();
    } else {
        CModStatsRMSModule* leader = poolGroup(summed);
        g = &leader->pooled;
        until = leader->loudnessEpoch + double(samplesUntilStep(leader->groupSteps)) / sampleRate;
    }
    // Taken when read, so that a reading holds every block measured until then.
    own.takeIntegrated();
    g->takeIntegrated();
    const int32_t analysed = analysedChannels();
    longTerm = std::sqrt(g->integrated);
    auto* record = new CAudioVizDataLoudness();
    if (record) {
        const double k = gain * loudnessGain;
        record->value1 = k * longTerm;
        record->value2 = crestFigure();
        record->channelIntegrated = k * std::sqrt(own.integrated);
        record->channelMaxMomentary = k * std::sqrt(own.maxMomentary);
        record->channelMaxShortTerm = k * std::sqrt(own.maxShortTerm);
        record->maxMomentary = k * std::sqrt(g->maxMomentary);
        record->maxShortTerm = k * std::sqrt(g->maxShortTerm);
        record->programmeUntil = until;
        record->coversProgramme = summed > 0 && (analysed < 0 || summed == analysed);
    }
    return record;
}

}  // namespace qel
