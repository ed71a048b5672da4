#include "Audio/Processes/CModStatsPeakModule.h"

#include <emmintrin.h>

#include <cmath>

#include "Audio/CAudioVizDataMeter.h"

namespace qel {

void halfBandInterpolate(double* pair, const double* end, const double* coefficients, const double* base,
                         int32_t readIndex)
{
    const __m128d c1 = _mm_set1_pd(coefficients[0]), c2 = _mm_set1_pd(coefficients[1]);
    const __m128d c3 = _mm_set1_pd(coefficients[2]), c4 = _mm_set1_pd(coefficients[3]);
    constexpr int32_t kMask = CModStatsPeakModule::kRingSize - 1;
    int32_t i = readIndex & kMask;
    while (pair < end) {
        // The guard repeats the ring's first samples past its end, so a run up to the end
        // reads without wrapping.
        const int64_t left = (end - pair) / 2;
        const int32_t run = left < CModStatsPeakModule::kRingSize - i ? int32_t(left) : CModStatsPeakModule::kRingSize - i;
        const double* b = base + i;
        int32_t j = 0;
        // Two input samples at a time, in the scalar tail's order of operations.
        for (; j + 2 <= run; j += 2, b += 2, pair += 4) {
            const __m128d x = _mm_loadu_pd(b);
            const __m128d mid =
                _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(c1, _mm_add_pd(x, _mm_loadu_pd(b + 1))),
                                                 _mm_mul_pd(c2, _mm_add_pd(_mm_loadu_pd(b - 1), _mm_loadu_pd(b + 2)))),
                                      _mm_mul_pd(c3, _mm_add_pd(_mm_loadu_pd(b - 2), _mm_loadu_pd(b + 3)))),
                           _mm_mul_pd(c4, _mm_add_pd(_mm_loadu_pd(b - 3), _mm_loadu_pd(b + 4))));
            _mm_storeu_pd(pair, _mm_unpacklo_pd(x, mid));
            _mm_storeu_pd(pair + 2, _mm_unpackhi_pd(x, mid));
        }
        for (; j < run; ++j, ++b, pair += 2) {
            pair[0] = b[0];
            pair[1] = coefficients[0] * (b[0] + b[1]) + coefficients[1] * (b[-1] + b[2]) +
                      coefficients[2] * (b[-2] + b[3]) + coefficients[3] * (b[-3] + b[4]);
        }
        i = (i + run) & kMask;
    }
}

namespace {

// Adds x[0..n) to the running largest magnitude and count above full scale. A NaN is passed
// over, as the comparisons of the scalar tail pass over it: MAXPD keeps its second operand.
void scanMagnitudes(const double* x, int32_t n, double& largest, int32_t& count)
{
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d one = _mm_set1_pd(1.0);
    __m128d top0 = _mm_set1_pd(largest), top1 = top0;
    // A true comparison is all ones, -1 as an integer: subtracting it counts.
    __m128i overs = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128d a0 = _mm_and_pd(_mm_loadu_pd(x + i), magnitude);
        const __m128d a1 = _mm_and_pd(_mm_loadu_pd(x + i + 2), magnitude);
        top0 = _mm_max_pd(a0, top0);
        top1 = _mm_max_pd(a1, top1);
        overs = _mm_sub_epi64(overs, _mm_castpd_si128(_mm_cmpgt_pd(a0, one)));
        overs = _mm_sub_epi64(overs, _mm_castpd_si128(_mm_cmpgt_pd(a1, one)));
    }
    alignas(16) double lanes[4];
    alignas(16) int64_t counted[2];
    _mm_store_pd(lanes, top0);
    _mm_store_pd(lanes + 2, top1);
    _mm_store_si128(reinterpret_cast<__m128i*>(counted), overs);
    double best = lanes[0];
    for (int32_t k = 1; k < 4; ++k) best = lanes[k] > best ? lanes[k] : best;
    int32_t total = count + int32_t(counted[0] + counted[1]);
    for (; i < n; ++i) {
        const double a = std::fabs(x[i]);
        total += a > 1.0;
        best = a > best ? a : best;
    }
    largest = best;
    count = total;
}

}  // namespace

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
    isBroken = false;
}

void CModStatsPeakModule::scanPeaks(const double* x, int32_t n)
{
    if (!truePeak) {
        scanMagnitudes(x, n, peak, overs);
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
        scanMagnitudes(pairs, 2 * written, peak, overs);
        x += chunk;
        n -= chunk;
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
