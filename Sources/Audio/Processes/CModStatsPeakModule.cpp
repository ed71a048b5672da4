#include "Audio/Processes/CModStatsPeakModule.h"

#include <emmintrin.h>

#include <cmath>

#include "Audio/CAudioVizDataMeter.h"

namespace qel {

void halfBandMids(double* mids, const double* b, int32_t n, const double* coefficients)
{
    const __m128d c1 = _mm_set1_pd(coefficients[0]), c2 = _mm_set1_pd(coefficients[1]);
    const __m128d c3 = _mm_set1_pd(coefficients[2]), c4 = _mm_set1_pd(coefficients[3]);
    int32_t j = 0;
    // Two midpoints at a time, in the scalar tail's order of operations.
    for (; j + 2 <= n; j += 2, b += 2) {
        const __m128d mid =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(c1, _mm_add_pd(_mm_loadu_pd(b), _mm_loadu_pd(b + 1))),
                                             _mm_mul_pd(c2, _mm_add_pd(_mm_loadu_pd(b - 1), _mm_loadu_pd(b + 2)))),
                                  _mm_mul_pd(c3, _mm_add_pd(_mm_loadu_pd(b - 2), _mm_loadu_pd(b + 3)))),
                       _mm_mul_pd(c4, _mm_add_pd(_mm_loadu_pd(b - 3), _mm_loadu_pd(b + 4))));
        _mm_storeu_pd(mids + j, mid);
    }
    for (; j < n; ++j, ++b)
        mids[j] = coefficients[0] * (b[0] + b[1]) + coefficients[1] * (b[-1] + b[2]) +
                  coefficients[2] * (b[-2] + b[3]) + coefficients[3] * (b[-3] + b[4]);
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

// The largest magnitude of r[0..2 kGroup), or NaN (the group is then worked out).
double groupMagnitude(const double* r)
{
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d top0 = _mm_and_pd(_mm_loadu_pd(r), magnitude);
    __m128d top1 = _mm_and_pd(_mm_loadu_pd(r + 2), magnitude);
    for (int32_t k = 4; k < 2 * CModStatsPeakModule::kGroup; k += 4) {
        top0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(r + k), magnitude), top0);
        top1 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(r + k + 2), magnitude), top1);
    }
    const __m128d top = _mm_max_pd(top0, top1);
    return _mm_cvtsd_f64(_mm_max_sd(top, _mm_unpackhi_pd(top, top)));
}

}  // namespace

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
    denseRuns = 0;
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
        scanOversampled(written);
        x += chunk;
        n -= chunk;
    }
}

void CModStatsPeakModule::scanOversampled(int32_t count)
{
    // The 4x stream runs 4 samples of the 2x stream behind it: after sample b[i] (the ring at
    // i + 3) comes its midpoint towards b[i + 1], which reads b[i - 3..i + 4].
    int32_t i = readIndex;
    while (count > 0) {
        const int32_t run = count < kRingSize - i ? count : kRingSize - i;
        const double* b = halfBandRing + 3 + i;
        int32_t taken = 0;
        if (denseRuns > 0) {
            halfBandMids(mids, b, run, coefficients);
            taken = run;
            --denseRuns;
        } else {
            for (int32_t g = 0; g < run; g += kGroup) {
                // Midpoints that can neither raise the peak nor exceed full scale change nothing.
                const double bound = halfBandGain * groupMagnitude(halfBandRing + i + g);
                if (bound <= peak && bound <= 1.0) continue;
                const int32_t n = run - g < kGroup ? run - g : kGroup;
                halfBandMids(mids + taken, b + g, n, coefficients);
                taken += n;
            }
            // Where most groups count (a loud signal), bounding them costs more than it saves:
            // the next runs take every midpoint, then the bounds are tried again.
            if (2 * taken > run) denseRuns = kDenseRuns;
        }
        scanMagnitudes(b, run, peak, overs);
        scanMagnitudes(mids, taken, peak, overs);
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
