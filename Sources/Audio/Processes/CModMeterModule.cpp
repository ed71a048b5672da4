#include "Audio/Processes/CModMeterModule.h"

#include <cmath>
#include <iterator>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioVizDataLoudness.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/Processes/CModStatsRMSModule.h"
#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CKWeightingShare.h"

namespace qel {

namespace {

constexpr double kMeterFloor = 1e-15;

// The end of one sample: at the end of a step the hold history takes the step's extreme and
// the next step starts.
inline void countStep(CModMeterModule& m, double level, double& stepPeak)
{
    if (--m.stepCountdown != 0) return;
    m.level = level;
    m.holdStep(stepPeak);
    stepPeak = m.stepPeak;
}
// The end of a piece of samples within a hold step whose highest level was `highest`: the step's
// peak and the period's level take it, and at the end of a step the hold history takes the step's
// extreme (the level being `level`) and the next step starts.
inline void endPiece(CModMeterModule& m, double highest, double level, double& stepPeak, double& periodLevel)
{
    if (highest > stepPeak) stepPeak = highest;
    if (highest > periodLevel) periodLevel = highest;
    if (m.stepCountdown != 0) return;
    m.level = level;
    m.holdStep(stepPeak);
    stepPeak = m.stepPeak;
}
// Times below this follow the signal at once.
constexpr double kInstantTime = 0.0001;
// Keeps the plain meter's release-only bound clear of rounding where the levels are subnormal.
constexpr double kChunkSlack = 1e-300;

// Four doubles as one value: plain code that each build turns into its own instructions (two
// SSE2 registers, or one AVX register), with the same operations in every lane.
using V4 = double __attribute__((vector_size(32)));
using V2 = double __attribute__((vector_size(16)));
// For loads of four samples from anywhere.
using V4Unaligned = double __attribute__((vector_size(32), aligned(8)));

// a > b ? a : b in each lane, as the scalar code's comparisons: b where either is NaN. (Taken
// and given by reference: no vector crosses a call in the baseline build's convention.)
inline __attribute__((always_inline)) void larger(const V4& a, const V4& b, V4& out)
{
    // The lane-wise choice, not masks: each build's MAXPD chooses just so.
    out = a > b ? a : b;
}

// The plain meter over the powers x[0..n), n a multiple of 16, in chunks of four groups of four
// samples, a group in each lane. Within a lane, the group's averages from the state before it and the
// releases towards them come as in the four-at-a-time loop of the kernel. The state that joins
// the groups goes across the lanes in one step a chunk: the average at each group's start is
// the chunk's start average decayed plus the decayed sums of the groups before it, and the
// level after the chunk is that of the four groups' level steps composed. A group's step takes
// the level L to max(attack, r L + release share) with r >= 0, and such steps compose into one
// of the same form, so only the composed step waits for the chunk before. The largest average
// of the chunks whose attacks are looked at goes to `largest`. Without Skips every chunk's
// attacks are looked at. Instant (an average of one sample, cRms 1): x holds samples, whose
// squares are the powers and the averages, with the bits the general steps give them; the
// largest square of every chunk goes to `largest`, and a chunk whose squares all stay below the
// lowest its level can release to only releases.
template <bool Skips, bool Instant = false>
inline __attribute__((always_inline)) void plainChunksBody(const CModMeterModule& m, const double* x, int32_t n,
                                                           double& ms1, double& level, double& largest)
{
    const double* wa = m.rmsWeights;
    const double* pa = m.rmsPowers;
    const double* wb = m.releaseWeights;
    const double* pb = m.releasePowers;
    // A group's decays, to the powers of the groups.
    const double q1 = pa[3], q2 = q1 * q1, q3 = q2 * q1;
    const double r1 = pb[3], r2 = r1 * r1, r4 = r2 * r2;
    const V4 groupDecays = {1.0, q1, q2, q3};
    const double reach = m.chunkAverageReach, releaseFloor = m.chunkReleaseFloor, floorOfStart = m.chunkFloorOfStart;
    const double meanDecay = m.chunkMeanDecay, shareOfMean = m.chunkShareOfMean;
    V4 meanWeights[4], shareWeights[4];
    for (int32_t k = 0; k < 4; ++k) {
        meanWeights[k] = *reinterpret_cast<const V4Unaligned*>(m.chunkMeanWeights + 4 * k);
        shareWeights[k] = *reinterpret_cast<const V4Unaligned*>(m.chunkShareWeights + 4 * k);
    }
    V4 top = {0.0, 0.0, 0.0, 0.0};
    double mean = ms1, lev = level;
    for (int32_t i = 0; i + 16 <= n; i += 16) {
        const V4Unaligned* in = reinterpret_cast<const V4Unaligned*>(x + i);
        V4 n0 = in[0], n1 = in[1], n2 = in[2], n3 = in[3];
        V4 chunkTop;
        if constexpr (Instant) {
            n0 *= n0;
            n1 *= n1;
            n2 *= n2;
            n3 *= n3;
            V4 t01, t23;
            larger(n0, n1, t01);
            larger(n2, n3, t23);
            larger(t01, t23, chunkTop);
            larger(chunkTop, top, top);
        }
        // The chunk's share of the level after 16 releases and (with an average) of the average
        // at its end, each one weighted sum of the powers in their order: the same in every
        // chunk, whether the attacks are looked at or not.
        const V4 toShare = (shareWeights[0] * n0 + shareWeights[1] * n1) + (shareWeights[2] * n2 + shareWeights[3] * n3);
        double c3 = 0.0, share = 0.0;
        const double from = mean;
        if constexpr (Instant) {
            // The average is the last power: its weight is 1, the others' 0.
            share = ((toShare[0] + toShare[1]) + (toShare[2] + toShare[3])) + shareOfMean * mean;
            mean = n3[3];
        } else {
            const V4 toMean = (meanWeights[0] * n0 + meanWeights[1] * n1) + (meanWeights[2] * n2 + meanWeights[3] * n3);
            // Both sums' lanes paired in one vector: (0 + 1) and (2 + 3) of each, then the halves.
            const V4 pairs = __builtin_shufflevector(toMean, toShare, 0, 4, 2, 6) +
                             __builtin_shufflevector(toMean, toShare, 1, 5, 3, 7);
            const V2 sums = __builtin_shufflevector(pairs, pairs, 0, 1) + __builtin_shufflevector(pairs, pairs, 2, 3);
            c3 = sums[0];
            share = sums[1] + shareOfMean * mean;
            mean = c3 + meanDecay * mean;
        }
        const double released = r4 * lev + share;
        if constexpr (Skips && Instant) {
            // The level never releases below r^16 of where the chunk starts (releases go towards
            // squares of 0 or more): squares all below that never attack. The floor's margin
            // keeps rounding from deciding.
            const double t01 = chunkTop[0] > chunkTop[1] ? chunkTop[0] : chunkTop[1];
            const double t23 = chunkTop[2] > chunkTop[3] ? chunkTop[2] : chunkTop[3];
            if ((t01 > t23 ? t01 : t23) + kChunkSlack < releaseFloor * lev) {
                lev = released;
                continue;
            }
        }
        // No average in the chunk rises above its start decayed once + cRms * (sum of its
        // powers), c3 bounds that sum, and the level never falls below releaseFloor times where
        // it started plus floorOfStart times the start average (r^16 of the level and the rest
        // of the smallest average, which is at least q^16 times the start): when the first stays
        // below the second the level only releases, and the attacks need not be looked at (the
        // margins in the factors keep rounding from deciding).
        if constexpr (Skips && !Instant)
            if (pa[0] * from + kChunkSlack + c3 * reach < releaseFloor * lev + floorOfStart * from) {
                lev = released;
                continue;
            }
        // Sample k of each group: lanes of the groups side by side.
        const V4 lo01 = __builtin_shufflevector(n0, n1, 0, 4, 1, 5), lo23 = __builtin_shufflevector(n2, n3, 0, 4, 1, 5);
        const V4 hi01 = __builtin_shufflevector(n0, n1, 2, 6, 3, 7), hi23 = __builtin_shufflevector(n2, n3, 2, 6, 3, 7);
        const V4 p0 = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5), p1 = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
        const V4 p2 = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5), p3 = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
        V4 a0 = p0, a1 = p1, a2 = p2, a3 = p3;
        if constexpr (!Instant) {
            // The averages less their share of the state, then the state at each group's start.
            const V4 b0 = wa[0] * p0;
            const V4 b1 = wa[0] * p1 + wa[1] * p0;
            const V4 b2 = (wa[0] * p2 + wa[1] * p1) + wa[2] * p0;
            const V4 b3 = (wa[0] * p3 + wa[1] * p2) + (wa[2] * p1 + wa[3] * p0);
            const double c0 = b3[0], c1 = b3[1] + q1 * c0, c2 = b3[2] + q1 * c1;
            const V4 before = {0.0, c0, c1, c2};
            const V4 s = before + groupDecays * from;
            a0 = b0 + pa[0] * s;
            a1 = b1 + pa[1] * s;
            a2 = b2 + pa[2] * s;
            a3 = b3 + pa[3] * s;
            V4 t01, t23, t;
            larger(a0, a1, t01);
            larger(a2, a3, t23);
            larger(t01, t23, t);
            larger(t, top, top);
        }
        const V4 s3 = wb[0] * a3;
        const V4 s2 = s3 + wb[1] * a2;
        const V4 s1 = s2 + wb[2] * a1;
        const V4 s0 = s1 + wb[3] * a0;
        const double d23 = r1 * s0[2] + s0[3];
        const V4 from2 = pb[0] * a2 + s3, from1 = pb[1] * a1 + s2, from0 = pb[2] * a0 + s1;
        V4 late, early, attacked;
        larger(a3, from2, late);
        larger(from1, from0, early);
        larger(late, early, attacked);
        // Groups 0 and 1, 2 and 3, then the pairs: (attack, share) of each composed step.
        const double u01 = r1 * attacked[0] + s0[1], u23 = r1 * attacked[2] + s0[3];
        const double a01 = attacked[1] > u01 ? attacked[1] : u01, a23 = attacked[3] > u23 ? attacked[3] : u23;
        const double u = r2 * a01 + d23;
        const double attack = a23 > u ? a23 : u;
        lev = attack > released ? attack : released;
    }
    const double t01 = top[0] > top[1] ? top[0] : top[1], t23 = top[2] > top[3] ? top[2] : top[3];
    const double t = t01 > t23 ? t01 : t23;
    if (t > largest) largest = t;
    ms1 = mean;
    level = lev;
}

// Each build of the chunks, with or without an average (all give the same bits). Four lanes
// still in the AVX-512F build: the chunk's work is mostly its scalar steps, which gain only from
// the 32 registers.
template <bool Instant>
__attribute__((target("avx"))) void chunksAvx(const CModMeterModule& m, const double* x, int32_t n, double& ms1,
                                              double& level, double& largest)
{
    plainChunksBody<true, Instant>(m, x, n, ms1, level, largest);
}

template <bool Instant>
__attribute__((target("avx512f"))) void chunksAvx512(const CModMeterModule& m, const double* x, int32_t n, double& ms1,
                                                     double& level, double& largest)
{
    plainChunksBody<true, Instant>(m, x, n, ms1, level, largest);
}

template <bool Instant>
void chunksBaseline(const CModMeterModule& m, const double* x, int32_t n, double& ms1, double& level, double& largest)
{
    plainChunksBody<true, Instant>(m, x, n, ms1, level, largest);
}

template <bool Instant>
void chunksOf(const CModMeterModule& m, const double* x, int32_t n, double& ms1, double& level, double& largest,
              int32_t lanes)
{
    if (lanes == 8)
        chunksAvx512<Instant>(m, x, n, ms1, level, largest);
    else if (lanes == 4)
        chunksAvx<Instant>(m, x, n, ms1, level, largest);
    else
        chunksBaseline<Instant>(m, x, n, ms1, level, largest);
}

// The loudness window's part of n samples: the squares of the weighted y[0..n) into ring[0..n),
// their sum into `entering` and, when they replace values, the replaced ones' sum into
// `leaving`; the largest magnitude of x[0..n) into `largest` (a NaN passed over).
inline __attribute__((always_inline)) void windowPieceBody(const double* x, const double* y, double* ring, int32_t n,
                                                           bool replaces, double& entering, double& leaving,
                                                           double& largest)
{
    const V4 zero = {0.0, 0.0, 0.0, 0.0};
    V4 in = zero, out = zero, top = zero;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V4 v = *reinterpret_cast<const V4Unaligned*>(y + i);
        const V4 q = v * v;
        if (replaces) out += *reinterpret_cast<const V4Unaligned*>(ring + i);
        *reinterpret_cast<V4Unaligned*>(ring + i) = q;
        in += q;
        const V4 a = *reinterpret_cast<const V4Unaligned*>(x + i);
        const V4 magnitude = a < zero ? -a : a;
        larger(magnitude, top, top);
    }
    double e = (in[0] + in[1]) + (in[2] + in[3]), l = (out[0] + out[1]) + (out[2] + out[3]);
    const double t01 = top[0] > top[1] ? top[0] : top[1], t23 = top[2] > top[3] ? top[2] : top[3];
    double t = t01 > t23 ? t01 : t23;
    for (; i < n; ++i) {
        const double q = y[i] * y[i];
        if (replaces) l += ring[i];
        ring[i] = q;
        e += q;
        const double a = std::fabs(x[i]);
        if (a > t) t = a;
    }
    entering = e;
    leaving = l;
    if (t > largest) largest = t;
}

__attribute__((target("avx"))) void windowPieceAvx(const double* x, const double* y, double* ring, int32_t n, bool replaces,
                                                   double& entering, double& leaving, double& largest)
{
    windowPieceBody(x, y, ring, n, replaces, entering, leaving, largest);
}

void windowPieceBaseline(const double* x, const double* y, double* ring, int32_t n, bool replaces, double& entering,
                         double& leaving, double& largest)
{
    windowPieceBody(x, y, ring, n, replaces, entering, leaving, largest);
}

int32_t clampLength(int32_t n)
{
    return n < 1 ? 1 : n > CModMeterModule::kMaxBufferLength ? CModMeterModule::kMaxBufferLength : n;
}

}  // namespace

void CModMeterModule::process()
{
    if (memory.isPending() && memory.collect(context, neededDoubles)) CModStatsModule::prepare();
    CModStatsModule::process();
}

void CModMeterModule::init()
{
    CModStatsModule::init();
    const CAudioProcessDefBase* def = hostProcess ? hostProcess->def : nullptr;
    isDiff = def && def->getAttrBool("is-diff");
    isCompression = def && def->getAttrBool("is-compression");
    isInverted = def && def->getAttrBool("is-inverted");
}

void CModMeterModule::registerParams()
{
    for (int32_t i = 0; i < kParamCount; ++i) registerSlot(i, params[i]);
}

CAudioChannel** CModMeterModule::findCompareInput() const
{
    if (inputCount == 0) return nullptr;
    // Port 1 carries the compared signal.
    if (const auto* terminal = dynamic_cast<const CAudioProcessTerminalBase*>(hostProcess)) {
        CAudioChannel** found = nullptr;
        terminal->findPortBuffers(&found, &inputs[0], 1, 1);
        if (found) return found;
    }
    return inputCount >= 2 ? inputs[1] : inputs[0];
}

void CModMeterModule::update()
{
    static constexpr CRestartParam kRestarting[] = {{kPeakTime, 1.0},  {kRmsTime, 0.15}, {kBiasTime, 1.0},
                                                    {kUseBias, 0.0},   {kRelease, 0.0},  {kRmsTime2, 0.15},
                                                    {kRelease2, 0.0},  {kUseTime2, 0.0}, {kUseEbu128, 0.0},
                                                    {kBallistics, 0.0}};
    if (restartDue(params, kRestarting, int32_t(std::size(kRestarting)), restartValues)) {
        compareInput = findCompareInput();
        enabled = true;
        outputCount = 0;
        CModStatsModule::prepare();
    }
    if (isConfigChanged || params[kGain].changed) gain = param(kGain, 1.0);
    if (isConfigChanged || params[kPeakGain].changed) peakGain = param(kPeakGain, 1.0);
    if (isConfigChanged || params[kChannelNames].changed || params[kInputRouting].changed || params[kMidSidePairs].changed)
        CLoudnessWeights::ofChannels(params[kChannelNames].values, params[kInputRouting].values, channelWeights,
                                     CLoudnessWeights::kMaxChannels, params[kMidSidePairs].values);
}

void CModMeterModule::resetStats()
{
    const double rate = sampleRate;
    step = clampLength(CAudioParamConverter::roundToInt32(kStepSeconds * rate));
    holdSteps = clampLength(CAudioParamConverter::roundToInt32(param(kPeakTime, 1.0) * rate / step));
    const bool useTime2 = param(kUseTime2, 0.0) >= 0.5;
    const double mode = param(kBallistics, 0.0);
    ballistics = mode >= 1.5 ? kVolumeIndicator : mode >= 0.5 ? kQuasiPeak : kAverage;
    rmsTime = param(useTime2 ? kRmsTime2 : kRmsTime, 0.15);
    release = param(useTime2 ? kRelease2 : kRelease, 0.0);
    biasTime = param(kBiasTime, 1.0);
    useBias = param(kUseBias, 0.0) >= 0.5;
    useEbu = param(kUseEbu128, 0.0) >= 0.5;
    // A window of 0 samples (an "rms-time" of 0) would divide by zero: one sample at least.
    windowLength = useEbu ? clampLength(CAudioParamConverter::roundToInt32(rmsTime * rate)) : 0;

    neededDoubles = int64_t(holdSteps) + windowLength;
    if (!memory.want(context, neededDoubles)) {
        // Nothing to measure into yet: silent until the memory comes (process restarts then)
        // or, when it cannot be had, until a restart that needs less.
        kernel = nullptr;
        holdHistory = window = nullptr;
        return;
    }
    holdHistory = memory.get()->data();
    window = useEbu ? holdHistory + holdSteps : nullptr;
    setupKernel(rate);

    ms1 = ms2 = level = bias = heldPeak = stepPeak = periodLevel = initialLevel;
    needle = needleSpeed = peakFollower = 0.0;
    splitter.clearStates();
    lowSplitter.clearStates();
    // Both sides of a difference without bias average from nothing alike, so their ratio is
    // right from the first sample and a silent side stays exactly silent.
    if (isDiff && !useBias) ms1 = ms2 = 0.0;
    for (int32_t i = 0; i < holdSteps; ++i) holdHistory[i] = initialLevel;
    holdExtreme = initialLevel;
    holdValid = holdSteps;
    holdIndex = holdSteps - 1;
    holdWrap = holdSteps - 1;
    stepCountdown = step;
    if (useEbu) {
        weighting.clearStates();
        windowIndex = 0;
        windowFill = windowLength;
        resyncSum = 0.0;
    }
}

void CModMeterModule::setupKernel(double rate)
{
    initialLevel = isDiff || isCompression ? 1.0 : 0.0;
    cRms = rmsTime < kInstantTime ? 1.0 : onePoleCoefficient(rmsTime, rate, 1.362);
    // A quasi-peak meter's integration time is the burst that reads 2 dB down: the time
    // constant of a square-law average (1 - 1/e of the power is -1.99 dB).
    if (ballistics == kQuasiPeak && rmsTime >= kInstantTime) cRms = -std::expm1(-1.0 / (rmsTime * rate));
    cRelease = release < kInstantTime ? 1.0 : onePoleCoefficient(release, rate, 1.362);
    // A bias time of 0 would give cos(infinity): NaN for ever after.
    cBias = biasTime < kInstantTime ? 1.0 : onePoleCoefficient(biasTime, rate, 1.362);
    rmsLaneWeights = CProductLaneWeights(cRms);
    if (isDiff)
        kernel = meterKernelDiff;
    else if (isCompression)
        kernel = meterKernelCompression;
    else if (useEbu)
        kernel = meterKernelLoudness;
    else if (ballistics == kVolumeIndicator)
        kernel = meterKernelVolume;
    else
        kernel = meterKernelPlain;
    if (useEbu) weighting.design(rate);
    useSplitter = kernel == meterKernelPlain && cRms < 1.0;
    // The average steps once a block of the decimated splitter, at the largest power of two
    // (from CDecimatedSplitter::kMinFactor to kMaxFactor) whose product with its coefficient
    // stays within kDecimationReach: a step that short of its time leaves the ripple of tones
    // above the splitter's band within 0.02 dB and moves a burst's reading by at most 1 %. A
    // quasi-peak meter holds every sample's power to its peak, so its chains run at the full
    // rate, and so do averages too short for the smallest block.
    splitterFactor = 1;
    if (useSplitter && ballistics != kQuasiPeak)
        for (int32_t next = 2; next <= CDecimatedSplitter::kMaxFactor && next * cRms <= kDecimationReach; next *= 2)
            splitterFactor = next;
    if (splitterFactor < CDecimatedSplitter::kMinFactor) splitterFactor = 1;
    if (splitterFactor > 1) {
        lowSplitter.design(rate, splitterFactor);
        // The one-pole steps of the average and the release over a block.
        blockRms = -std::expm1(double(splitterFactor) * std::log1p(-cRms));
        blockRelease = cRelease < 1.0 ? -std::expm1(double(splitterFactor) * std::log1p(-cRelease)) : 1.0;
    } else if (useSplitter) {
        splitter.design(rate);
    }
    // 1 dB a second: between the peaks of a 20-Hz tone it falls 0.02 dB.
    peakFollowerFall = std::pow(10.0, -0.1 / rate);
    if (kernel == meterKernelVolume) setupMovement(rate);
    for (int32_t k = 0; k < 4; ++k) {
        rmsPowers[k] = (k ? rmsPowers[k - 1] : 1.0) * (1.0 - cRms);
        releasePowers[k] = (k ? releasePowers[k - 1] : 1.0) * (1.0 - cRelease);
        rmsWeights[k] = k ? rmsWeights[k - 1] * (1.0 - cRms) : cRms;
        releaseWeights[k] = k ? releaseWeights[k - 1] * (1.0 - cRelease) : cRelease;
    }
    // A chunk's bound (see plainChunksBody): its 16 powers weigh at least cRms (1 - cRms)^15
    // in c3. Without an average (cRms 1) the reach is infinite and the bound never holds.
    const double q15 = std::pow(1.0 - cRms, 15.0);
    chunkAverageReach = q15 > 0.0 ? (1.0 + 1e-9) / q15 : HUGE_VAL;
    const double r4 = releasePowers[3], r16 = (r4 * r4) * (r4 * r4);
    chunkReleaseFloor = r16 * (1.0 - 1e-9);
    chunkFloorOfStart = (1.0 - r16) * std::pow(1.0 - cRms, 16.0) * (1.0 - 1e-9);
    // A chunk's sample i weighs cRms q^(15-i) in the average at its end and, through the
    // averages j >= i, cRelease r^(15-j) cRms q^(j-i) in the level after 16 releases; the
    // average before it weighs q^16 and cRelease r^(15-j) q^(j+1) (q = 1 - cRms, r = 1 - cRelease).
    const double q = 1.0 - cRms, r = 1.0 - cRelease;
    double qPower[17], rPower[16];
    qPower[0] = rPower[0] = 1.0;
    for (int32_t k = 1; k <= 16; ++k) qPower[k] = qPower[k - 1] * q;
    for (int32_t k = 1; k < 16; ++k) rPower[k] = rPower[k - 1] * r;
    chunkMeanDecay = qPower[16];
    chunkShareOfMean = 0.0;
    for (int32_t j = 0; j < 16; ++j) chunkShareOfMean += cRelease * rPower[15 - j] * qPower[j + 1];
    for (int32_t i = 0; i < 16; ++i) {
        chunkMeanWeights[i] = cRms * qPower[15 - i];
        double w = 0.0;
        for (int32_t j = i; j < 16; ++j) w += rPower[15 - j] * qPower[j - i];
        chunkShareWeights[i] = cRelease * cRms * w;
    }
}

void CModMeterModule::setupMovement(double rate)
{
    // The damping that overshoots by kVuOvershoot, and the natural frequency at which the step
    // response first reaches 99 % after the RMS time; then the movement's step over one sample
    // with the input held (exact for the second-order system).
    const double l = std::log(kVuOvershoot);
    const double zeta = -l / std::sqrt(M_PI * M_PI + l * l);
    const double d = std::sqrt(1.0 - zeta * zeta);
    double lo = 0.0, hi = M_PI / d;  // the first peak
    for (int32_t i = 0; i < 64; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double s = 1.0 - std::exp(-zeta * mid) * (std::cos(d * mid) + zeta / d * std::sin(d * mid));
        (s < 0.99 ? lo : hi) = mid;
    }
    const double omega = lo / (rmsTime > kInstantTime ? rmsTime : kInstantTime);
    const double sigma = zeta * omega, omegaD = d * omega, h = 1.0 / rate;
    const double e = std::exp(-sigma * h), c = std::cos(omegaD * h), sn = std::sin(omegaD * h);
    phi[0] = e * (c + sigma / omegaD * sn);
    phi[1] = e * sn / omegaD;
    phi[2] = -e * omega * omega / omegaD * sn;
    phi[3] = e * (c - sigma / omegaD * sn);
}

void CModMeterModule::holdStep(double v)
{
    holdHistory[holdIndex] = v;
    holdIndex = holdIndex == 0 ? holdWrap : holdIndex - 1;
    const bool minimum = holdsMinimum();
    if (minimum ? v <= holdExtreme : v >= holdExtreme) {
        holdExtreme = v;
        holdValid = holdSteps - 1;
    } else if (holdValid > 0) {
        --holdValid;
    } else {
        // The extreme left the window: scan from the oldest entry to the newest, the newest
        // of equal values staying longest.
        int32_t index = holdIndex;
        double best = holdHistory[index];
        int32_t bestPosition = 0;
        for (int32_t j = 1; j < holdSteps; ++j) {
            index = index == 0 ? holdWrap : index - 1;
            const double h = holdHistory[index];
            if (minimum ? h <= best : h >= best) {
                best = h;
                bestPosition = j;
            }
        }
        holdExtreme = best;
        holdValid = bestPosition;
    }
    heldPeak = holdExtreme;
    stepPeak = kernel == meterKernelLoudness ? 0.0 : level;
    stepCountdown = step;
}

void CModMeterModule::plainChunksUnskipped(const CModMeterModule& m, const double* x, int32_t n, double& ms1,
                                           double& level, double& largest)
{
    plainChunksBody<false>(m, x, n, ms1, level, largest);
}

void CModMeterModule::plainChunks(const CModMeterModule& m, const double* x, int32_t n, double& ms1, double& level,
                                  double& largest, int32_t lanes)
{
    chunksOf<false>(m, x, n, ms1, level, largest, lanes);
}

void CModMeterModule::instantChunks(const CModMeterModule& m, const double* x, int32_t n, double& ms1, double& level,
                                    double& largest, int32_t lanes)
{
    chunksOf<true>(m, x, n, ms1, level, largest, lanes);
}

void CModMeterModule::decimatedRun(CModMeterModule& m, const double* x, int32_t n)
{
    CDecimatedSplitter& s = m.lowSplitter;
    const int32_t factor = s.factor;
    CDecimatedSplitter::CAverage average{m.blockRms, m.blockRelease, m.ms1, m.level};
    double stepPeak = m.stepPeak, periodLevel = m.periodLevel;
    double levels[CDecimatedSplitter::kOutLength], largest[CDecimatedSplitter::kOutLength];
    // The largest square of the samples from..to.
    const auto scan = [](const double* from, const double* to, double& top) {
        for (; from < to; ++from) {
            const double square = *from * *from;
            if (square > top) top = square;
        }
    };
    // The largest of a[0..count) and top, and of b[0..count) and bottom; a NaN is passed over.
    // Running choices in pairs of lanes, two for each, so that no choice waits on the one before.
    using V2Unaligned = double __attribute__((vector_size(16), aligned(8)));
    const auto largestOf = [](const double* a, const double* b, int32_t count, double& top, double& bottom) {
        V2 a0 = {top, top}, a1 = a0, b0 = {bottom, bottom}, b1 = b0;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const V2 a2 = *reinterpret_cast<const V2Unaligned*>(a + i), a3 = *reinterpret_cast<const V2Unaligned*>(a + i + 2);
            const V2 b2 = *reinterpret_cast<const V2Unaligned*>(b + i), b3 = *reinterpret_cast<const V2Unaligned*>(b + i + 2);
            a0 = a2 > a0 ? a2 : a0;
            a1 = a3 > a1 ? a3 : a1;
            b0 = b2 > b0 ? b2 : b0;
            b1 = b3 > b1 ? b3 : b1;
        }
        a0 = a0 > a1 ? a0 : a1;
        b0 = b0 > b1 ? b0 : b1;
        top = a0[0] > a0[1] ? a0[0] : a0[1];
        bottom = b0[0] > b0[1] ? b0[0] : b0[1];
        for (; i < count; ++i) {
            top = a[i] > top ? a[i] : top;
            bottom = b[i] > bottom ? b[i] : bottom;
        }
    };
    for (int32_t at = 0; at < n; at += CDecimatedSplitter::kPiece) {
        const int32_t count = n - at < CDecimatedSplitter::kPiece ? n - at : CDecimatedSplitter::kPiece;
        const double* xs = x + at;
        // Where the first block to end here ends (one past its last sample) and where the hold
        // step under way started, as indices of xs (below 0: in an earlier call).
        int32_t blockEnd = factor - s.position;
        int32_t stepStart = m.stepCountdown - m.step;
        const double before = average.level;
        const int32_t blocks = s.take(xs, count, levels, largest, &average);
        int32_t i = 0, b = 0;
        while (i < count) {
            // Samples up to the end of the hold step at most. Their largest square: a block's
            // that lies whole in the step, the others' one by one; the levels of the blocks
            // that end among them, the first of which may have begun before the step.
            const int32_t end = count - i < m.stepCountdown ? count : i + m.stepCountdown;
            m.stepCountdown -= end - i;
            int32_t inStep = blockEnd <= end ? (end - blockEnd) / factor + 1 : 0;
            if (inStep > blocks - b) inStep = blocks - b;
            double top = 0.0, highest = -HUGE_VAL;
            if (inStep > 0 && blockEnd - factor < stepStart) {
                scan(xs + i, xs + blockEnd, top);
                largest[b] = 0.0;
            }
            largestOf(largest + b, levels + b, inStep, top, highest);
            scan(xs + (inStep > 0 ? blockEnd + (inStep - 1) * factor : i), xs + end, top);
            b += inStep;
            blockEnd += inStep * factor;
            if (top > stepPeak) stepPeak = top;
            i = stepStart = end;
            endPiece(m, highest, b > 0 ? levels[b - 1] : before, stepPeak, periodLevel);
        }
    }
    m.ms1 = average.mean;
    m.level = average.level;
    m.stepPeak = stepPeak;
    m.periodLevel = periodLevel;
}

// Without an average (the sample-peak meter) the squares are the averages: the level never
// rises above where a step started or the step's largest square, and reaches that square when
// it attacks there, so the highest level is the larger of the two.
void CModMeterModule::instantRun(CModMeterModule& m, const double* x, int32_t n)
{
    const double cRelease = m.cRelease;
    double ms1 = m.ms1, level = m.level, stepPeak = m.stepPeak, periodLevel = m.periodLevel;
    const int32_t lanes = CAnalysisKernels::lanes();
    int32_t i = 0;
    while (i < n) {
        const int32_t end = n - i < m.stepCountdown ? n : i + m.stepCountdown;
        m.stepCountdown -= end - i;
        double largest = 0.0;
        const int32_t chunked = (end - i) & ~15;
        if (chunked > 0) instantChunks(m, x + i, chunked, ms1, level, largest, lanes);
        for (i += chunked; i < end; ++i) {
            const double p = x[i] * x[i];
            if (p > largest) largest = p;
            ms1 = p;
            if (p > level)
                level = p;
            else
                level += (p - level) * cRelease;
        }
        endPiece(m, largest, level, stepPeak, periodLevel);
    }
    m.ms1 = ms1;
    m.level = level;
    m.stepPeak = stepPeak;
    m.periodLevel = periodLevel;
}

void CModMeterModule::meterKernelPlain(CModMeterModule& m, const double* x, const double*, int32_t n)
{
    if (m.splitterFactor > 1) {
        decimatedRun(m, x, n);
        return;
    }
    if (!m.useSplitter) {
        instantRun(m, x, n);
        return;
    }
    const double cRms = m.cRms, cRelease = m.cRelease;
    const double* pa = m.rmsPowers;
    const double* pb = m.releasePowers;
    const double* wa = m.rmsWeights;
    const double* wb = m.releaseWeights;
    double ms1 = m.ms1, level = m.level, stepPeak = m.stepPeak, periodLevel = m.periodLevel;
    // The powers the average takes, a stretch at a time: the splitter's, whose average has no
    // ripple of a tone.
    constexpr int32_t kStretch = 256;
    double powers[kStretch];
    for (int32_t at = 0; at < n; at += kStretch) {
        const int32_t stretch = n - at < kStretch ? n - at : kStretch;
        const double* xs = x + at;
        m.splitter.power(xs, powers, stretch);
        if (m.ballistics == kQuasiPeak) {
            double follower = m.peakFollower;
            const double fall = m.peakFollowerFall;
            for (int32_t i = 0; i < stretch; ++i) {
                const double square = xs[i] * xs[i];
                follower = square > follower * fall ? square : follower * fall;
                if (powers[i] > 0.5 * follower) powers[i] = 0.5 * follower;
            }
            m.peakFollower = follower;
        }
        int32_t i = 0;
        while (i < stretch) {
            // Samples up to the end of the hold step at most.
            const int32_t end = stretch - i < m.stepCountdown ? stretch : i + m.stepCountdown;
            m.stepCountdown -= end - i;
            // The step's peak: the largest square (squaring keeps the magnitudes' order) and
            // the highest level, which is never above where it started (the step's peak starts
            // there) or the highest average since.
            double largest = 0.0, topAverage = 0.0;
            int32_t overs = 0;
            CAnalysisKernels::kernels().scanMagnitudes(xs + i, end - i, largest, overs);
            if (largest * largest > stepPeak) stepPeak = largest * largest;
            if (end - i >= 16) {
                const int32_t chunked = (end - i) & ~15;
                plainChunks(m, powers + i, chunked, ms1, level, topAverage, CAnalysisKernels::lanes());
                i += chunked;
            }
            // Four samples at a time, each average from the state before the four with its
            // weights spelled out, so that no sample waits for the one before. A sample's level
            // is the larger of its average and the release towards it (the release never passes
            // the average), and releases keep their order, so the level after the four is the
            // largest of the release through all four from the level before them and the
            // releases from each average as if the level had attacked there: no branch on the
            // signal.
            for (; i + 4 <= end; i += 4) {
                const double p0 = powers[i], p1 = powers[i + 1], p2 = powers[i + 2], p3 = powers[i + 3];
                const double a0 = wa[0] * p0 + pa[0] * ms1;
                const double a1 = (wa[0] * p1 + wa[1] * p0) + pa[1] * ms1;
                const double a2 = (wa[0] * p2 + wa[1] * p1) + (wa[2] * p0 + pa[2] * ms1);
                const double a3 = (wa[0] * p3 + wa[1] * p2) + (wa[2] * p1 + wa[3] * p0) + pa[3] * ms1;
                // The releases' shares of the later averages, from the last one back.
                const double s3 = wb[0] * a3;
                const double s2 = s3 + wb[1] * a2;
                const double s1 = s2 + wb[2] * a1;
                const double s0 = s1 + wb[3] * a0;
                const double from2 = pb[0] * a2 + s3, from1 = pb[1] * a1 + s2, from0 = pb[2] * a0 + s1;
                const double released = pb[3] * level + s0;
                const double late = a3 > from2 ? a3 : from2, early = from1 > from0 ? from1 : from0;
                const double attacked = late > early ? late : early;
                level = attacked > released ? attacked : released;
                const double t01 = a0 > a1 ? a0 : a1, t23 = a2 > a3 ? a2 : a3;
                const double top = t01 > t23 ? t01 : t23;
                if (top > topAverage) topAverage = top;
                ms1 = a3;
            }
            for (; i < end; ++i) {
                ms1 += (powers[i] - ms1) * cRms;
                if (ms1 > level)
                    level = ms1;
                else
                    level += (ms1 - level) * cRelease;
                if (ms1 > topAverage) topAverage = ms1;
            }
            endPiece(m, topAverage > level ? topAverage : level, level, stepPeak, periodLevel);
        }
    }
    m.ms1 = ms1;
    m.level = level;
    m.stepPeak = stepPeak;
    m.periodLevel = periodLevel;
}

void CModMeterModule::meterKernelVolume(CModMeterModule& m, const double* x, const double*, int32_t n)
{
    const double p0 = m.phi[0], p1 = m.phi[1], p2 = m.phi[2], p3 = m.phi[3];
    double y = m.needle, v = m.needleSpeed, stepPeak = m.stepPeak, periodLevel = m.periodLevel;
    for (int32_t i = 0; i < n; ++i) {
        const double u = std::fabs(x[i]) * kVuSineGain;
        const double d = y - u;
        const double next = u + p0 * d + p1 * v;
        v = p2 * d + p3 * v;
        y = next;
        // A needle swinging back below zero rests there.
        const double level = y > 0.0 ? y * y : 0.0;
        const double p = x[i] * x[i];
        if (p > stepPeak) stepPeak = p;
        if (level > stepPeak) stepPeak = level;
        if (level > periodLevel) periodLevel = level;
        countStep(m, level, stepPeak);
    }
    m.needle = y;
    m.needleSpeed = v;
    m.level = y > 0.0 ? y * y : 0.0;
    m.stepPeak = stepPeak;
    m.periodLevel = periodLevel;
}

void CModMeterModule::meterKernelLoudness(CModMeterModule& m, const double* x, const double*, int32_t n)
{
    double* window = m.window;
    const int32_t length = m.windowLength;
    const auto piece = &CAnalysisKernels::kernels() != &CAnalysisKernels::baseline() ? windowPieceAvx : windowPieceBaseline;
    double sum = m.ms1, stepPeak = m.stepPeak;
    int32_t windowIndex = m.windowIndex, windowFill = m.windowFill;
    double resyncSum = m.resyncSum;
    // The sum is read only at the ends of hold steps and of runs: the weighted samples a
    // stretch at a time, the window's part in pieces that end where a step, the ring or its
    // filling does.
    constexpr int32_t kStretch = 256;
    double weighted[kStretch];
    for (int32_t at = 0; at < n; at += kStretch) {
        const int32_t stretch = n - at < kStretch ? n - at : kStretch;
        CKWeightingShare::weight(m.context ? m.context->kWeightingShare : nullptr, m.channel, m.runOffset + at,
                                 m.weighting, x + at, weighted, stretch);
        for (int32_t i = 0; i < stretch;) {
            int32_t count = stretch - i;
            if (count > m.stepCountdown) count = m.stepCountdown;
            if (count > length - windowIndex) count = length - windowIndex;
            if (windowFill > 0 && count > windowFill) count = windowFill;
            double entering = 0.0, leaving = 0.0;
            piece(x + at + i, weighted + i, window + windowIndex, count, windowFill == 0, entering, leaving, stepPeak);
            if (windowFill > 0) windowFill -= count;
            sum += entering - leaving;
            resyncSum += entering;
            windowIndex += count;
            if (windowIndex == length) {
                // The running sum drifts; each time round the ring it is replaced by an exact
                // total.
                windowIndex = 0;
                sum = resyncSum;
                resyncSum = 0.0;
            }
            i += count;
            m.stepCountdown -= count;
            if (m.stepCountdown == 0) {
                m.level = sum;
                m.holdStep(stepPeak);
                stepPeak = m.stepPeak;
            }
        }
    }
    m.windowIndex = windowIndex;
    m.windowFill = windowFill;
    m.resyncSum = resyncSum;
    m.ms1 = sum;
    m.level = sum;
    m.stepPeak = stepPeak;
}

void CModMeterModule::meterKernelDiff(CModMeterModule& m, const double* x, const double* x2, int32_t n)
{
    const double cRms = m.cRms;
    double ms1 = m.ms1, ms2 = m.ms2;
    if (!m.useBias) {
        // Only the two averages are read. A signal compared with itself (no band listened to, a
        // mono pair) averages alike.
        if (x2 == x && ms2 == ms1) {
            m.ms1 = m.ms2 = onePoleOfProducts(ms1, x, x, n, cRms, m.rmsLaneWeights);
        } else {
            onePolesOfPair(x, x2, n, cRms, m.rmsLaneWeights, m.ms1, m.ms2, nullptr);
        }
        return;
    }
    const double cBias = m.cBias;
    double bias = m.bias, level = m.level, stepPeak = m.stepPeak;
    for (int32_t i = 0; i < n; ++i) {
        ms1 += (x[i] * x[i] - ms1) * cRms;
        ms2 += (x2[i] * x2[i] - ms2) * cRms;
        const double r = (ms1 + kMeterFloor) / (ms2 + kMeterFloor);
        bias += (r - bias) * cBias;
        level = r / bias;
        if (level < stepPeak) stepPeak = level;
        countStep(m, level, stepPeak);
    }
    m.ms1 = ms1;
    m.ms2 = ms2;
    m.bias = bias;
    m.level = level;
    m.stepPeak = stepPeak;
}

void CModMeterModule::meterKernelCompression(CModMeterModule& m, const double* x, const double*, int32_t n)
{
    const double cRms = m.cRms, cRelease = m.cRelease, cBias = m.cBias;
    const bool useBias = m.useBias;
    double ms1 = m.ms1, bias = m.bias, level = m.level, stepPeak = m.stepPeak;
    for (int32_t i = 0; i < n; ++i) {
        const double p = x[i] * x[i];
        double l = p;
        if (useBias) {
            // After silence the reference reaches 0, and 0 / 0 would stick as NaN.
            l = p / (bias + kMeterFloor);
            bias += (p - bias) * cBias;
        }
        if (l < stepPeak) stepPeak = l;
        ms1 += (l - ms1) * cRms;
        if (ms1 < level)
            level = ms1;
        else
            level += (ms1 - level) * cRelease;
        if (level < stepPeak) stepPeak = level;
        countStep(m, level, stepPeak);
    }
    m.ms1 = ms1;
    m.bias = bias;
    m.level = level;
    m.stepPeak = stepPeak;
}

void CModMeterModule::measure()
{
    if (!kernel || inputCount == 0 || runLength <= 0) return;
    const double* x = runInput(0);
    const double* x2 = x;
    if (compareInput && *compareInput && (*compareInput)->buffer) x2 = (*compareInput)->buffer + runOffset;
    kernel(*this, x, x2, runLength);
}

void CModMeterModule::computeLevels(double* value1, double* value2) const
{
    double v1 = 0.0, v2 = 0.0;
    if (isDiff && !useBias) {
        // A silent side is infinitely far below the other, whatever the other's level (a floor
        // would put it wherever the live side's level puts it); two silent sides are alike. A
        // side is silent at the statistics' threshold: the anti-denormal noise that silent
        // inputs carry is no signal to weigh one side against the other with.
        const double a = ms1 > CModStatsRMSModule::kSilentMeanSquare ? ms1 : 0.0;
        const double b = ms2 > CModStatsRMSModule::kSilentMeanSquare ? ms2 : 0.0;
        const double ratio = b > 0.0 ? a / b : a > 0.0 ? HUGE_VAL : 1.0;
        v1 = std::sqrt(ratio) * gain;
        v2 = v1 * peakGain;
    } else if (holdsMinimum()) {
        v1 = std::sqrt(std::fabs(level)) * gain;
        v2 = std::sqrt(std::fmin(stepPeak, heldPeak)) * gain * peakGain;
    } else if (kernel == meterKernelLoudness) {
        v1 = gain * CKWeightingFilter::kLoudnessScale * std::sqrt(std::fabs(level / windowLength));
        // A sample peak: the gain sets the loudness against a target (0 LU at -23 LUFS), which
        // would give the peak a unit that is neither the loudness's nor its own.
        v2 = std::fmax(stepPeak, heldPeak) * peakGain;
    } else {
        v1 = std::sqrt(std::fabs(periodLevel)) * gain;
        v2 = std::sqrt(std::fmax(stepPeak, heldPeak)) * gain * peakGain;
    }
    if (isInverted) {
        v1 = 1.0 / v1;
        v2 = 1.0 / v2;
    }
    *value1 = v1;
    *value2 = v2;
}

double CModMeterModule::programmeLevel(bool& covers) const
{
    // The channels' windows as they stand: those the process runs after this one a block
    // behind, at most a sub-block of 512 samples.
    double sum = loudnessWeight() * std::fabs(level / windowLength);
    covers = true;
    if (const auto* terminal = dynamic_cast<const CAudioProcessTerminalBase*>(hostProcess)) {
        sum = 0.0;
        for (const CAudioProcessTerminalBase::CSlot* slot : terminal->slots) {
            const auto* m = dynamic_cast<const CModMeterModule*>(slot ? slot->current : nullptr);
            if (!m) continue;
            if (m->kernel != meterKernelLoudness || m->windowLength != windowLength || m->sampleRate != sampleRate) {
                covers = false;
                continue;
            }
            sum += m->loudnessWeight() * std::fabs(m->level / m->windowLength);
        }
    }
    return gain * CKWeightingFilter::kLoudnessScale * std::sqrt(sum);
}

CAudioVizData* CModMeterModule::makeVizData()
{
    if (!kernel) return nullptr;
    CAudioVizDataMeter* record = nullptr;
    if (kernel == meterKernelLoudness) {
        // A loudness reading says so, and holds the programme's beside the channel's.
        auto* loudness = new CAudioVizDataLoudness();
        if (loudness) loudness->programmeLevel = programmeLevel(loudness->coversProgramme);
        record = loudness;
    } else {
        record = new CAudioVizDataMeter();
    }
    if (record) computeLevels(&record->value1, &record->value2);
    periodLevel = level;
    return record;
}

}  // namespace qel
