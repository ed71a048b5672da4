#include "Audio/Processes/CAnalysisKernels.h"

#include <immintrin.h>

#include <cmath>

#include "FFT/AVX/FFTAVX.h"

// AVX code only in the functions that say so: the rest stays baseline.
#define QEL_KERNEL_AVX __attribute__((target("avx")))

namespace qel {

namespace {

// ---- Scalar ends both builds share ----------------------------------------------------------

// The vector lanes' largest and overs folded together, then x[i..n) one by one.
inline void scanMagnitudesTail(const double* lanes, int32_t laneCount, int32_t overs, const double* x, int32_t i,
                               int32_t n, double& largest, int32_t& count)
{
    double best = lanes[0];
    for (int32_t k = 1; k < laneCount; ++k) best = lanes[k] > best ? lanes[k] : best;
    int32_t total = count + overs;
    for (; i < n; ++i) {
        const double a = std::fabs(x[i]);
        total += a > 1.0;
        best = a > best ? a : best;
    }
    largest = best;
    count = total;
}

inline double halfBandMid(const double* b, const double* c)
{
    return c[0] * (b[0] + b[1]) + c[1] * (b[-1] + b[2]) + c[2] * (b[-2] + b[3]) + c[3] * (b[-3] + b[4]);
}

// mids[j..n), b already at midpoint j.
inline void halfBandMidsTail(double* mids, const double* b, int32_t j, int32_t n, const double* c)
{
    for (; j < n; ++j, ++b) mids[j] = halfBandMid(b, c);
}

// As scanMagnitudesTail, over b[j] and then midpoint j for j in [j, n), b at the run's start.
inline void halfBandPeaksTail(const double* lanes, int32_t laneCount, int32_t overs, const double* b, int32_t j,
                              int32_t n, const double* c, double& largest, int32_t& count)
{
    double best = lanes[0];
    for (int32_t k = 1; k < laneCount; ++k) best = lanes[k] > best ? lanes[k] : best;
    int32_t total = count + overs;
    for (; j < n; ++j) {
        const double a = std::fabs(b[j]), m = std::fabs(halfBandMid(b + j, c));
        total += a > 1.0;
        best = a > best ? a : best;
        total += m > 1.0;
        best = m > best ? m : best;
    }
    largest = best;
    count = total;
}

inline void spectrumProductTail(const double* x, const double* a, const double* b, double* out, int32_t i, int32_t n)
{
    for (; i < n; i += 2) {
        const double re = x[i], im = x[i + 1];
        out[i] = re * a[i] + im * b[i];
        out[i + 1] = im * a[i + 1] + re * b[i + 1];
    }
}

inline void interleavePhasesTail(const double* even, const double* odd, double gain, double* out, int32_t k, int32_t n)
{
    for (; k < n; ++k) {
        out[2 * k] = gain * even[k];
        out[2 * k + 1] = odd[k];
    }
}

// One bin of foldSpectrum: the new curve value, the running mean updated on the way in mode 4.
template <int32_t Mode>
inline double foldBin(double c, double* mean, double m, double a, double a2)
{
    if constexpr (Mode == 1) {
        // std::fmax without its call: a NaN on either side gives the other.
        return m > c || c != c ? m : c;
    } else if constexpr (Mode == 2) {
        return c + m;
    } else if constexpr (Mode == 3) {
        return c < m ? m : c + (m - c) * a;
    } else if constexpr (Mode == 4) {
        *mean += (m - *mean) * a2;
        const double d = m - *mean;
        return std::sqrt(std::fabs(a2 * (d * d - c * c) + c * c));
    } else {
        return c + (m - c) * a;
    }
}

// Bins k..n of foldSpectrum.
template <int32_t Mode>
inline void foldSpectrumTail(double* curve, double* mean, const double* m, int32_t k, int32_t n, double a, double a2,
                             double scale, double* out)
{
    for (; k < n; ++k) {
        const double c = foldBin<Mode>(curve[k], Mode == 4 ? mean + k : nullptr, m[k], a, a2);
        curve[k] = c;
        if (out) out[k] = Mode == 2 ? c * scale : c;
    }
}

// foldSpectrum's switch on the mode, run by `Run<Mode>::fold`.
template <template <int32_t> class Run>
inline void foldSpectrumByMode(int32_t mode, double* curve, double* mean, const double* m, int32_t n, double a,
                               double a2, double scale, double* out)
{
    switch (mode) {
    case 1: return Run<1>::fold(curve, mean, m, n, a, a2, scale, out);
    case 2: return Run<2>::fold(curve, mean, m, n, a, a2, scale, out);
    case 3: return Run<3>::fold(curve, mean, m, n, a, a2, scale, out);
    case 4: return Run<4>::fold(curve, mean, m, n, a, a2, scale, out);
    default: return Run<0>::fold(curve, mean, m, n, a, a2, scale, out);
    }
}

// ---- Baseline (SSE2) -------------------------------------------------------------------------

int32_t productLanesSse2(const double* a, const double* b, int32_t n, double decay, double* lanes)
{
    constexpr int32_t kPairs = CAnalysisKernels::kProductLanes / 2;
    const __m128d d = _mm_set1_pd(decay);
    __m128d l[kPairs];
    for (__m128d& v : l) v = _mm_setzero_pd();
    int32_t i = 0;
    for (; i + CAnalysisKernels::kProductLanes <= n; i += CAnalysisKernels::kProductLanes)
        for (int32_t j = 0; j < kPairs; ++j)
            l[j] = _mm_add_pd(_mm_mul_pd(l[j], d), _mm_mul_pd(_mm_loadu_pd(a + i + 2 * j), _mm_loadu_pd(b + i + 2 * j)));
    for (int32_t j = 0; j < kPairs; ++j) _mm_storeu_pd(lanes + 2 * j, l[j]);
    return i;
}

// The running largest magnitude and count above full scale of a scan, four values a step. MAXPD
// keeps its second operand when either is NaN: the running value.
struct CPeakLanesSse2 {
    __m128d top0, top1;
    __m128i overs;  // a true comparison is all ones, -1 as an integer: subtracting it counts
    static constexpr int32_t kLanes = 4;

    explicit CPeakLanesSse2(double largest) : top0(_mm_set1_pd(largest)), top1(top0), overs(_mm_setzero_si128()) {}
    void add(__m128d v0, __m128d v1)
    {
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d a0 = _mm_and_pd(v0, magnitude), a1 = _mm_and_pd(v1, magnitude);
        top0 = _mm_max_pd(a0, top0);
        top1 = _mm_max_pd(a1, top1);
        overs = _mm_sub_epi64(overs, _mm_castpd_si128(_mm_cmpgt_pd(a0, one)));
        overs = _mm_sub_epi64(overs, _mm_castpd_si128(_mm_cmpgt_pd(a1, one)));
    }
    // The lanes into lanes[0..kLanes); returns the overs.
    int32_t store(double* lanes) const
    {
        alignas(16) int64_t counted[2];
        _mm_storeu_pd(lanes, top0);
        _mm_storeu_pd(lanes + 2, top1);
        _mm_store_si128(reinterpret_cast<__m128i*>(counted), overs);
        return int32_t(counted[0] + counted[1]);
    }
};

void scanMagnitudesSse2(const double* x, int32_t n, double& largest, int32_t& count)
{
    CPeakLanesSse2 peaks(largest);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) peaks.add(_mm_loadu_pd(x + i), _mm_loadu_pd(x + i + 2));
    double lanes[CPeakLanesSse2::kLanes];
    const int32_t overs = peaks.store(lanes);
    scanMagnitudesTail(lanes, CPeakLanesSse2::kLanes, overs, x, i, n, largest, count);
}

// The group loop and the scan of its samples after r[3] are one pass: the loads share their
// cache lines.
void largestOfGroupsSse2(const double* r, int32_t groups, double* largest, int32_t n, double& peak, int32_t& count)
{
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    CPeakLanesSse2 peaks(peak);
    const int32_t whole = n / 8;
    for (int32_t q = 0; q < groups; ++q) {
        const double* g = r + 8 * q;
        __m128d top0 = _mm_and_pd(_mm_loadu_pd(g), magnitude);
        __m128d top1 = _mm_and_pd(_mm_loadu_pd(g + 2), magnitude);
        for (int32_t k = 4; k < 16; k += 4) {
            top0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(g + k), magnitude), top0);
            top1 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(g + k + 2), magnitude), top1);
        }
        const __m128d top = _mm_max_pd(top0, top1);
        largest[q] = _mm_cvtsd_f64(_mm_max_sd(top, _mm_unpackhi_pd(top, top)));
        if (q >= whole) continue;
        peaks.add(_mm_loadu_pd(g + 3), _mm_loadu_pd(g + 5));
        peaks.add(_mm_loadu_pd(g + 7), _mm_loadu_pd(g + 9));
    }
    double lanes[CPeakLanesSse2::kLanes];
    const int32_t overs = peaks.store(lanes);
    scanMagnitudesTail(lanes, CPeakLanesSse2::kLanes, overs, r + 3, 8 * whole, n, peak, count);
}

// Midpoints j and j + 1 after b[j], in halfBandMid's order of operations.
inline __m128d halfBandMidPair(const double* b, const __m128d* c)
{
    return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(c[0], _mm_add_pd(_mm_loadu_pd(b), _mm_loadu_pd(b + 1))),
                                            _mm_mul_pd(c[1], _mm_add_pd(_mm_loadu_pd(b - 1), _mm_loadu_pd(b + 2)))),
                                 _mm_mul_pd(c[2], _mm_add_pd(_mm_loadu_pd(b - 2), _mm_loadu_pd(b + 3)))),
                      _mm_mul_pd(c[3], _mm_add_pd(_mm_loadu_pd(b - 3), _mm_loadu_pd(b + 4))));
}

void halfBandMidsSse2(double* mids, const double* b, int32_t n, const double* coefficients)
{
    __m128d c[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = _mm_set1_pd(coefficients[k]);
    int32_t j = 0;
    for (; j + 2 <= n; j += 2, b += 2) _mm_storeu_pd(mids + j, halfBandMidPair(b, c));
    halfBandMidsTail(mids, b, j, n, coefficients);
}

void halfBandPeaksSse2(const double* b, int32_t n, const double* coefficients, double& largest, int32_t& count)
{
    __m128d c[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = _mm_set1_pd(coefficients[k]);
    CPeakLanesSse2 peaks(largest);
    int32_t j = 0;
    for (; j + 2 <= n; j += 2) peaks.add(_mm_loadu_pd(b + j), halfBandMidPair(b + j, c));
    double lanes[CPeakLanesSse2::kLanes];
    const int32_t overs = peaks.store(lanes);
    halfBandPeaksTail(lanes, CPeakLanesSse2::kLanes, overs, b, j, n, coefficients, largest, count);
}

void spectrumProductSse2(const double* x, const double* a, const double* b, double* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d v = _mm_loadu_pd(x + i);
        const __m128d swapped = _mm_shuffle_pd(v, v, 1);
        _mm_storeu_pd(out + i, _mm_add_pd(_mm_mul_pd(v, _mm_loadu_pd(a + i)), _mm_mul_pd(swapped, _mm_loadu_pd(b + i))));
    }
    spectrumProductTail(x, a, b, out, i, n);
}

void interleavePhasesSse2(const double* even, const double* odd, double gain, double* out, int32_t n)
{
    const __m128d g = _mm_set1_pd(gain);
    int32_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const __m128d e = _mm_mul_pd(g, _mm_loadu_pd(even + k));
        const __m128d o = _mm_loadu_pd(odd + k);
        _mm_storeu_pd(out + 2 * k, _mm_unpacklo_pd(e, o));
        _mm_storeu_pd(out + 2 * k + 2, _mm_unpackhi_pd(e, o));
    }
    interleavePhasesTail(even, odd, gain, out, k, n);
}

// The plain loops of the definition: the compiler vectorises what it can.
template <int32_t Mode>
struct CFoldBaseline {
    static void fold(double* curve, double* mean, const double* m, int32_t n, double a, double a2, double scale,
                     double* out)
    {
        foldSpectrumTail<Mode>(curve, mean, m, 0, n, a, a2, scale, out);
    }
};

void foldSpectrumBaseline(int32_t mode, double* curve, double* mean, const double* m, int32_t n, double a, double a2,
                          double scale, double* out)
{
    foldSpectrumByMode<CFoldBaseline>(mode, curve, mean, m, n, a, a2, scale, out);
}

// ---- AVX -------------------------------------------------------------------------------------

QEL_KERNEL_AVX int32_t productLanesAvx(const double* a, const double* b, int32_t n, double decay, double* lanes)
{
    constexpr int32_t kQuads = CAnalysisKernels::kProductLanes / 4;
    const __m256d d = _mm256_set1_pd(decay);
    __m256d l[kQuads];
    for (__m256d& v : l) v = _mm256_setzero_pd();
    int32_t i = 0;
    for (; i + CAnalysisKernels::kProductLanes <= n; i += CAnalysisKernels::kProductLanes)
        for (int32_t j = 0; j < kQuads; ++j)
            l[j] = _mm256_add_pd(_mm256_mul_pd(l[j], d),
                                 _mm256_mul_pd(_mm256_loadu_pd(a + i + 4 * j), _mm256_loadu_pd(b + i + 4 * j)));
    for (int32_t j = 0; j < kQuads; ++j) _mm256_storeu_pd(lanes + 4 * j, l[j]);
    return i;
}

// As CPeakLanesSse2, eight values a step. Without 256-bit integers the overs count as
// doubles: 1 where a comparison holds.
struct CPeakLanesAvx {
    __m256d top0, top1, overs;
    static constexpr int32_t kLanes = 8;

    QEL_KERNEL_AVX explicit CPeakLanesAvx(double largest)
        : top0(_mm256_set1_pd(largest)), top1(top0), overs(_mm256_setzero_pd())
    {
    }
    QEL_KERNEL_AVX void add(__m256d v0, __m256d v1)
    {
        const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d a0 = _mm256_and_pd(v0, magnitude), a1 = _mm256_and_pd(v1, magnitude);
        top0 = _mm256_max_pd(a0, top0);
        top1 = _mm256_max_pd(a1, top1);
        overs = _mm256_add_pd(overs, _mm256_and_pd(_mm256_cmp_pd(a0, one, _CMP_GT_OQ), one));
        overs = _mm256_add_pd(overs, _mm256_and_pd(_mm256_cmp_pd(a1, one, _CMP_GT_OQ), one));
    }
    QEL_KERNEL_AVX int32_t store(double* lanes) const
    {
        alignas(32) double counted[4];
        _mm256_storeu_pd(lanes, top0);
        _mm256_storeu_pd(lanes + 4, top1);
        _mm256_store_pd(counted, overs);
        return int32_t(counted[0] + counted[1] + counted[2] + counted[3]);
    }
};

QEL_KERNEL_AVX void scanMagnitudesAvx(const double* x, int32_t n, double& largest, int32_t& count)
{
    CPeakLanesAvx peaks(largest);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) peaks.add(_mm256_loadu_pd(x + i), _mm256_loadu_pd(x + i + 4));
    double lanes[CPeakLanesAvx::kLanes];
    const int32_t overs = peaks.store(lanes);
    scanMagnitudesTail(lanes, CPeakLanesAvx::kLanes, overs, x, i, n, largest, count);
}

// Lane by lane as the baseline (r[0..4) first, each later value as MAXPD's first operand), so
// that a NaN gives the same result.
QEL_KERNEL_AVX void largestOfGroupsAvx(const double* r, int32_t groups, double* largest, int32_t n, double& peak,
                                       int32_t& count)
{
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    CPeakLanesAvx peaks(peak);
    const int32_t whole = n / 8;
    for (int32_t q = 0; q < groups; ++q) {
        const double* g = r + 8 * q;
        __m256d top = _mm256_and_pd(_mm256_loadu_pd(g), magnitude);
        for (int32_t k = 4; k < 16; k += 4) top = _mm256_max_pd(_mm256_and_pd(_mm256_loadu_pd(g + k), magnitude), top);
        const __m128d half = _mm_max_pd(_mm256_castpd256_pd128(top), _mm256_extractf128_pd(top, 1));
        largest[q] = _mm_cvtsd_f64(_mm_max_sd(half, _mm_unpackhi_pd(half, half)));
        if (q < whole) peaks.add(_mm256_loadu_pd(g + 3), _mm256_loadu_pd(g + 7));
    }
    double lanes[CPeakLanesAvx::kLanes];
    const int32_t overs = peaks.store(lanes);
    scanMagnitudesTail(lanes, CPeakLanesAvx::kLanes, overs, r + 3, 8 * whole, n, peak, count);
}

QEL_KERNEL_AVX inline __m256d halfBandMidQuad(const double* b, const __m256d* c)
{
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c[0], _mm256_add_pd(_mm256_loadu_pd(b), _mm256_loadu_pd(b + 1))),
                                    _mm256_mul_pd(c[1], _mm256_add_pd(_mm256_loadu_pd(b - 1), _mm256_loadu_pd(b + 2)))),
                      _mm256_mul_pd(c[2], _mm256_add_pd(_mm256_loadu_pd(b - 2), _mm256_loadu_pd(b + 3)))),
        _mm256_mul_pd(c[3], _mm256_add_pd(_mm256_loadu_pd(b - 3), _mm256_loadu_pd(b + 4))));
}

QEL_KERNEL_AVX void halfBandMidsAvx(double* mids, const double* b, int32_t n, const double* coefficients)
{
    __m256d c[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = _mm256_set1_pd(coefficients[k]);
    int32_t j = 0;
    for (; j + 4 <= n; j += 4, b += 4) _mm256_storeu_pd(mids + j, halfBandMidQuad(b, c));
    halfBandMidsTail(mids, b, j, n, coefficients);
}

QEL_KERNEL_AVX void halfBandPeaksAvx(const double* b, int32_t n, const double* coefficients, double& largest,
                                     int32_t& count)
{
    __m256d c[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = _mm256_set1_pd(coefficients[k]);
    CPeakLanesAvx peaks(largest);
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) peaks.add(_mm256_loadu_pd(b + j), halfBandMidQuad(b + j, c));
    double lanes[CPeakLanesAvx::kLanes];
    const int32_t overs = peaks.store(lanes);
    halfBandPeaksTail(lanes, CPeakLanesAvx::kLanes, overs, b, j, n, coefficients, largest, count);
}

QEL_KERNEL_AVX void spectrumProductAvx(const double* x, const double* a, const double* b, double* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        const __m256d swapped = _mm256_permute_pd(v, 5);
        _mm256_storeu_pd(out + i,
                         _mm256_add_pd(_mm256_mul_pd(v, _mm256_loadu_pd(a + i)), _mm256_mul_pd(swapped, _mm256_loadu_pd(b + i))));
    }
    spectrumProductTail(x, a, b, out, i, n);
}

QEL_KERNEL_AVX void interleavePhasesAvx(const double* even, const double* odd, double gain, double* out, int32_t n)
{
    const __m256d g = _mm256_set1_pd(gain);
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d e = _mm256_mul_pd(g, _mm256_loadu_pd(even + k));
        const __m256d o = _mm256_loadu_pd(odd + k);
        // (e0 o0 e2 o2) and (e1 o1 e3 o3): their halves in order.
        const __m256d low = _mm256_unpacklo_pd(e, o), high = _mm256_unpackhi_pd(e, o);
        _mm256_storeu_pd(out + 2 * k, _mm256_permute2f128_pd(low, high, 0x20));
        _mm256_storeu_pd(out + 2 * k + 4, _mm256_permute2f128_pd(low, high, 0x31));
    }
    interleavePhasesTail(even, odd, gain, out, k, n);
}

// `taken` where `mask` is set, else `kept`. Bitwise rather than BLENDVPD, which GCC turns
// back into a branch per lane.
QEL_KERNEL_AVX inline __m256d select(__m256d mask, __m256d taken, __m256d kept)
{
    return _mm256_or_pd(_mm256_and_pd(mask, taken), _mm256_andnot_pd(mask, kept));
}

// Four bins of foldBin in its order of operations; mode fixed per instantiation.
template <int32_t Mode>
QEL_KERNEL_AVX inline __m256d foldQuad(__m256d c, double* mean, __m256d m, __m256d a, __m256d a2)
{
    if constexpr (Mode == 1) {
        const __m256d take = _mm256_or_pd(_mm256_cmp_pd(m, c, _CMP_GT_OQ), _mm256_cmp_pd(c, c, _CMP_UNORD_Q));
        return select(take, m, c);
    } else if constexpr (Mode == 2) {
        return _mm256_add_pd(c, m);
    } else if constexpr (Mode == 3) {
        const __m256d decayed = _mm256_add_pd(c, _mm256_mul_pd(_mm256_sub_pd(m, c), a));
        return select(_mm256_cmp_pd(c, m, _CMP_LT_OQ), m, decayed);
    } else if constexpr (Mode == 4) {
        __m256d mu = _mm256_loadu_pd(mean);
        mu = _mm256_add_pd(mu, _mm256_mul_pd(_mm256_sub_pd(m, mu), a2));
        _mm256_storeu_pd(mean, mu);
        const __m256d d = _mm256_sub_pd(m, mu), cc = _mm256_mul_pd(c, c);
        const __m256d v = _mm256_add_pd(_mm256_mul_pd(a2, _mm256_sub_pd(_mm256_mul_pd(d, d), cc)), cc);
        return _mm256_sqrt_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v));
    } else {
        return _mm256_add_pd(c, _mm256_mul_pd(_mm256_sub_pd(m, c), a));
    }
}

template <int32_t Mode>
struct CFoldAvx {
    QEL_KERNEL_AVX static void fold(double* curve, double* mean, const double* m, int32_t n, double a, double a2,
                                    double scale, double* out)
    {
        const __m256d va = _mm256_set1_pd(a), va2 = _mm256_set1_pd(a2), vs = _mm256_set1_pd(scale);
        int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m256d c =
                foldQuad<Mode>(_mm256_loadu_pd(curve + k), Mode == 4 ? mean + k : nullptr, _mm256_loadu_pd(m + k), va, va2);
            _mm256_storeu_pd(curve + k, c);
            if (out) _mm256_storeu_pd(out + k, Mode == 2 ? _mm256_mul_pd(c, vs) : c);
        }
        foldSpectrumTail<Mode>(curve, mean, m, k, n, a, a2, scale, out);
    }
};

QEL_KERNEL_AVX void foldSpectrumAvx(int32_t mode, double* curve, double* mean, const double* m, int32_t n, double a,
                                    double a2, double scale, double* out)
{
    foldSpectrumByMode<CFoldAvx>(mode, curve, mean, m, n, a, a2, scale, out);
}

constexpr CAnalysisKernels::CTable kBaseline{&productLanesSse2, &scanMagnitudesSse2, &largestOfGroupsSse2, &halfBandMidsSse2,
                                             &halfBandPeaksSse2, &spectrumProductSse2,
                                             &interleavePhasesSse2, &foldSpectrumBaseline};
constexpr CAnalysisKernels::CTable kAvx{&productLanesAvx, &scanMagnitudesAvx, &largestOfGroupsAvx, &halfBandMidsAvx,
                                        &halfBandPeaksAvx, &spectrumProductAvx,
                                        &interleavePhasesAvx, &foldSpectrumAvx};

}  // namespace

// Constant-initialised to the baseline; raised once at load.
const CAnalysisKernels::CTable* CAnalysisKernels::s_table = &kBaseline;
const bool CAnalysisKernels::s_isChosen = [] {
    if (const CTable* t = avx()) s_table = t;
    return true;
}();

const CAnalysisKernels::CTable& CAnalysisKernels::baseline() { return kBaseline; }

const CAnalysisKernels::CTable* CAnalysisKernels::avx() { return fftAVXAvailable() ? &kAvx : nullptr; }

}  // namespace qel
