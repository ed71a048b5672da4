#include "Audio/Processes/CAnalysisKernels.h"

#include <immintrin.h>

#include <bit>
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

// The half-band midpoints after the even sample of pair j (A) and after its odd one (B), e and
// o at pair j: the filter's taps on the 2x stream in the order of its sums.
inline double pairMidA(const double* e, const double* o, const double* c)
{
    return c[0] * (e[0] + o[0]) + c[1] * (o[-1] + e[1]) + c[2] * (e[-1] + o[1]) + c[3] * (o[-2] + e[2]);
}
inline double pairMidB(const double* e, const double* o, const double* c)
{
    return c[0] * (o[0] + e[1]) + c[1] * (e[0] + o[1]) + c[2] * (o[-1] + e[2]) + c[3] * (e[-1] + o[2]);
}

// As scanMagnitudesTail, over pairs j .. n: their samples too unless only the midpoints count.
inline void truePeakPairsTail(const double* lanes, int32_t laneCount, int32_t overs, const double* e, const double* o,
                              int32_t j, int32_t n, const double* c, bool withSamples, double& largest, int32_t& count)
{
    double best = lanes[0];
    for (int32_t k = 1; k < laneCount; ++k) best = lanes[k] > best ? lanes[k] : best;
    int32_t total = count + overs;
    auto take = [&](double v) {
        const double a = std::fabs(v);
        total += a > 1.0;
        best = a > best ? a : best;
    };
    for (; j < n; ++j) {
        if (withSamples) {
            take(e[j]);
            take(o[j]);
        }
        take(pairMidA(e + j, o + j, c));
        take(pairMidB(e + j, o + j, c));
    }
    largest = best;
    count = total;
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

// Four doubles as one value, the same operations in every lane of either build (two SSE2
// registers or one AVX register).
using V4 = double __attribute__((vector_size(32)));
using V4Unaligned = double __attribute__((vector_size(32), aligned(8)));

inline double laneSum(const double* l) { return (l[0] + l[2]) + (l[1] + l[3]); }

// A chunk's squares (`squares`) and change of the window (`change`) from the samples xs[0..m)
// and the old squares ws[0..m), lane by lane (samples 4k + j); with Bounds, also the sums of
// the lanes' largest (`high`) and smallest (`low`) partial sums of change. The same sums with
// or without the bounds.
template <bool Bounds>
inline __attribute__((always_inline)) void crestChunkSums(const double* xs, const double* ws, int32_t m,
                                                          double& squares, double& change, double& high, double& low)
{
    V4 sum = {0.0, 0.0, 0.0, 0.0}, run = sum, top = sum, bottom = sum;
    int32_t i = 0;
    for (; i + 4 <= m; i += 4) {
        const V4 v = *reinterpret_cast<const V4Unaligned*>(xs + i);
        const V4 p = v * v;
        sum += p;
        run += p - *reinterpret_cast<const V4Unaligned*>(ws + i);
        if constexpr (Bounds) {
            top = run > top ? run : top;
            bottom = run < bottom ? run : bottom;
        }
    }
    double s[4], r[4], h[4], l[4];
    for (int32_t j = 0; j < 4; ++j) {
        s[j] = sum[j];
        r[j] = run[j];
        h[j] = top[j];
        l[j] = bottom[j];
    }
    for (; i < m; ++i) {
        const double p = xs[i] * xs[i];
        const int32_t j = i & 3;
        s[j] += p;
        r[j] += p - ws[i];
        if constexpr (Bounds) {
            h[j] = r[j] > h[j] ? r[j] : h[j];
            l[j] = r[j] < l[j] ? r[j] : l[j];
        }
    }
    squares = laneSum(s);
    change = laneSum(r);
    if constexpr (Bounds) {
        high = laneSum(h);
        low = laneSum(l);
    }
}

// Each chunk in two passes: its sums (and, from the first chunk they do not settle on, its
// bounds) from the samples and the old squares, then, when it is taken, its squares over the
// old ones.
inline __attribute__((always_inline)) int32_t crestWindowChunksBody(const double* x, double* w, int32_t n, int32_t chunk,
                                                                    double limit, double& windowSum, double& total,
                                                                    double& count, bool& close)
{
    int32_t taken = 0;
    double squares = 0.0, change = 0.0, high = 0.0, low = 0.0;
    while (taken < n) {
        const int32_t m = n - taken < chunk ? n - taken : chunk;
        const double* xs = x + taken;
        double* ws = w + taken;
        if (!close) {
            // Squares only add and old squares only leave, so every window sum in the chunk lies
            // between the sum before it less all that leaves and plus all that comes: while that
            // keeps within the limit, the lanes' partial sums need not be followed. A NaN or an
            // infinity among the samples or the old squares fails it.
            crestChunkSums<false>(xs, ws, m, squares, change, high, low);
            const double most = std::fabs(windowSum + squares), least = std::fabs(windowSum + (change - squares));
            const double reach = most > least ? most : least;
            close = !(reach * (count + m) <= limit * total && change == change);
        }
        if (close) {
            crestChunkSums<true>(xs, ws, m, squares, change, high, low);
            const double hi = std::fabs(windowSum + high), lo = std::fabs(windowSum + low);
            const double largest = hi > lo ? hi : lo;
            // A NaN among the changes leaves the bounds alone but not their total.
            if (!(largest * (count + m) <= limit * total) || change != change) break;
        }
        for (int32_t i = 0; i < m; ++i) ws[i] = xs[i] * xs[i];
        windowSum += change;
        total += squares;
        count += m;
        taken += m;
    }
    return taken;
}

// The usual chunk and part as constants: their loops unrolled.
inline __attribute__((always_inline)) int32_t crestWindowChunksByChunk(const double* x, double* w, int32_t n,
                                                                       int32_t chunk, double limit, double& windowSum,
                                                                       double& total, double& count, bool& close)
{
    if (chunk == CAnalysisKernels::kCrestChunk)
        return crestWindowChunksBody(x, w, n, CAnalysisKernels::kCrestChunk, limit, windowSum, total, count, close);
    if (chunk == CAnalysisKernels::kCrestPart)
        return crestWindowChunksBody(x, w, n, CAnalysisKernels::kCrestPart, limit, windowSum, total, count, close);
    return crestWindowChunksBody(x, w, n, chunk, limit, windowSum, total, count, close);
}

// ---- Peak scans: one body, instantiated by each build ------------------------------------

using V4i = int64_t __attribute__((vector_size(32)));

// Four doubles at any address: copy them into a V4 (V4(at(p))) before binding a V4 reference,
// which may assume its alignment.
inline __attribute__((always_inline)) const V4Unaligned& at(const double* p)
{
    return *reinterpret_cast<const V4Unaligned*>(p);
}

// Bit k of the result is the sign bit of lane k of m: lanes a comparison set.
template <bool Avx>
inline __attribute__((always_inline)) int32_t laneSigns(const V4& m)
{
    int32_t bits;
#if !defined(__clang__)
    // The shared bodies carry no target, so the AVX build's single instruction is spelt out;
    // clang checks a 256-bit operand against the body's own target and refuses it, so a clang
    // build takes the two halves in either build.
    if constexpr (Avx) {
        asm("vmovmskpd %1, %0" : "=r"(bits) : "x"(m));
        return bits;
    }
#endif
    const __m128d lo = {m[0], m[1]}, hi = {m[2], m[3]};
    bits = _mm_movemask_pd(lo) | _mm_movemask_pd(hi) << 2;
    return bits;
}

// The running largest magnitude and count above full scale of a scan, up to four vectors a
// step. The step's magnitudes are folded into one lane-wise largest that alone meets the
// running one, and the overs are counted only when that largest passes full scale, which is
// rare once the level is set; where they are not rare, checking costs a mispredicted branch
// a time, so after an over the next kCountingSteps steps count every magnitude unchecked. The
// choice is MAXPD's, keeping its second operand where either is NaN: the fold starts from 0 and
// the running value is the second operand, so a NaN is passed over and never hides a
// magnitude beside it. Unchecked counts add up as doubles, 1 where a comparison holds: the AVX
// build has no 256-bit integers.
template <bool Avx>
struct CPeakLanes {
    static constexpr int32_t kLanes = 4;
    static constexpr int32_t kCountingSteps = 16;
    V4 top;
    V4 counted = {};
    int32_t overs = 0;
    int32_t counting = 0;

    inline __attribute__((always_inline)) explicit CPeakLanes(double largest) : top(V4{} + largest) {}
    template <class... Vs>
    inline __attribute__((always_inline)) void add(const Vs&... vs)
    {
        const V4i bits = V4i{} + 0x7FFFFFFFFFFFFFFF;
        const V4 one = {1.0, 1.0, 1.0, 1.0};
        V4 step = {};
        ((step = V4(V4i(vs) & bits) > step ? V4(V4i(vs) & bits) : step), ...);
        top = step > top ? step : top;
        if (counting > 0) {
            --counting;
            // One addition into the running count a step: the chain that the adder's latency sets.
            counted += (V4((V4(V4i(vs) & bits) > one) & V4i(one)) + ...);
            return;
        }
        if (laneSigns<Avx>(V4(step > one)) != 0) [[unlikely]] {
            ((overs += std::popcount(uint32_t(laneSigns<Avx>(V4(V4(V4i(vs) & bits) > one))))), ...);
            counting = kCountingSteps;
        }
    }
    // The lanes into lanes[0..kLanes); returns the overs.
    inline __attribute__((always_inline)) int32_t store(double* lanes) const
    {
        for (int32_t k = 0; k < 4; ++k) lanes[k] = top[k];
        return overs + int32_t((counted[0] + counted[1]) + (counted[2] + counted[3]));
    }
};

template <bool Avx>
inline __attribute__((always_inline)) void scanMagnitudesBody(const double* x, int32_t n, double& largest,
                                                              int32_t& count)
{
    CPeakLanes<Avx> peaks(largest);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) peaks.add(V4(at(x + i)), V4(at(x + i + 4)), V4(at(x + i + 8)), V4(at(x + i + 12)));
    for (; i + 4 <= n; i += 4) peaks.add(V4(at(x + i)));
    double lanes[CPeakLanes<Avx>::kLanes];
    const int32_t overs = peaks.store(lanes);
    scanMagnitudesTail(lanes, CPeakLanes<Avx>::kLanes, overs, x, i, n, largest, count);
}

// Midpoints A and B of pairs j .. j + 3 in pairMidA's and pairMidB's order, e and o at pair j.
inline __attribute__((always_inline)) void pairMids(const double* e, const double* o, const V4* c, V4& midA, V4& midB)
{
    const V4 em1 = at(e - 1), e0 = at(e), e1 = at(e + 1), e2 = at(e + 2);
    const V4 om2 = at(o - 2), om1 = at(o - 1), o0 = at(o), o1 = at(o + 1), o2 = at(o + 2);
    midA = ((c[0] * (e0 + o0) + c[1] * (om1 + e1)) + c[2] * (em1 + o1)) + c[3] * (om2 + e2);
    midB = ((c[0] * (o0 + e1) + c[1] * (e0 + o1)) + c[2] * (om1 + e2)) + c[3] * (em1 + o2);
}

// Lanes whose largest is the largest magnitude of even[g - 1 .. g + 11) and odd[g - 2 ..
// g + 10), NaN passed over.
inline __attribute__((always_inline)) void pairGroupBound(const double* e, const double* o, V4& top)
{
    const V4i bits = V4i{} + 0x7FFFFFFFFFFFFFFF;
    V4 top0 = {}, top1 = {};
    for (int32_t k = 0; k < 12; k += 4) {
        const V4 a = V4(V4i(at(e - 1 + k)) & bits), b = V4(V4i(at(o - 2 + k)) & bits);
        top0 = a > top0 ? a : top0;
        top1 = b > top1 ? b : top1;
    }
    top = top0 > top1 ? top0 : top1;
}

// What a magnitude must pass to change the scan: the running largest, or full scale above it.
inline __attribute__((always_inline)) void peakThreshold(double largest, V4& threshold)
{
    threshold = V4{} + (largest < 1.0 ? largest : 1.0);
}

template <bool Avx>
inline __attribute__((always_inline)) int32_t truePeakPairsBody(const double* e, const double* o, int32_t n,
                                                                const double* coefficients, double gain,
                                                                double& largest, int32_t& count)
{
    V4 c[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = V4{coefficients[k], coefficients[k], coefficients[k], coefficients[k]};
    double lanes[CPeakLanes<Avx>::kLanes];
    if (gain <= 0.0) {
        CPeakLanes<Avx> peaks(largest);
        int32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            V4 midA, midB;
            pairMids(e + j, o + j, c, midA, midB);
            peaks.add(V4(at(e + j)), V4(at(o + j)), midA, midB);
        }
        const int32_t overs = peaks.store(lanes);
        truePeakPairsTail(lanes, CPeakLanes<Avx>::kLanes, overs, e, o, j, n, coefficients, true, largest, count);
        return (n + CAnalysisKernels::kPairGroup - 1) / CAnalysisKernels::kPairGroup;
    }
    // A group adds only what can reach the running largest or full scale: its samples, which
    // are at most its bound, and its midpoints, at most gain times it; what cannot is not read.
    // The running largest only grows, so a group passed over early stays right. The bound's
    // lanes meet the threshold unreduced: some lane passes it exactly where their largest does,
    // and gain times it where gain times their largest does (the product rounds monotonically).
    int32_t worked = 0;
    const V4 gains = V4{} + gain;
    V4 threshold;
    peakThreshold(largest, threshold);
    for (int32_t g = 0; g < n; g += CAnalysisKernels::kPairGroup) {
        V4 bound;
        pairGroupBound(e + g, o + g, bound);
        const bool samples = laneSigns<Avx>(V4(bound > threshold)) != 0;
        const bool midpoints = laneSigns<Avx>(V4(gains * bound > threshold)) != 0;
        if (!samples && !midpoints) continue;
        const int32_t end = n - g < CAnalysisKernels::kPairGroup ? n : g + CAnalysisKernels::kPairGroup;
        if (samples) {
            scanMagnitudesBody<Avx>(e + g, end - g, largest, count);
            scanMagnitudesBody<Avx>(o + g, end - g, largest, count);
            peakThreshold(largest, threshold);
        }
        if (!midpoints) continue;
        ++worked;
        CPeakLanes<Avx> peaks(largest);
        int32_t j = g;
        for (; j + 4 <= end; j += 4) {
            V4 midA, midB;
            pairMids(e + j, o + j, c, midA, midB);
            peaks.add(midA, midB);
        }
        const int32_t overs = peaks.store(lanes);
        truePeakPairsTail(lanes, CPeakLanes<Avx>::kLanes, overs, e, o, j, end, coefficients, false, largest, count);
        peakThreshold(largest, threshold);
    }
    return worked;
}

// productLanes, four lanes to a vector: lane j keeps l = l * decay + a b over the samples
// kProductLanes k + j.
inline __attribute__((always_inline)) int32_t productLanesBody(const double* a, const double* b, int32_t n,
                                                               double decay, double* lanes)
{
    constexpr int32_t kQuads = CAnalysisKernels::kProductLanes / 4;
    const V4 d = {decay, decay, decay, decay};
    V4 l[kQuads];
    for (V4& v : l) v = V4{0.0, 0.0, 0.0, 0.0};
    int32_t i = 0;
    for (; i + CAnalysisKernels::kProductLanes <= n; i += CAnalysisKernels::kProductLanes)
        for (int32_t j = 0; j < kQuads; ++j) l[j] = l[j] * d + V4(at(a + i + 4 * j)) * V4(at(b + i + 4 * j));
    for (int32_t j = 0; j < kQuads; ++j) *reinterpret_cast<V4Unaligned*>(lanes + 4 * j) = l[j];
    return i;
}

// pairProductLanes, four lanes to a vector of each sum: each lane as productLanes works it.
template <bool WithCross>
inline __attribute__((always_inline)) int32_t pairProductLanesBody(const double* a, const double* b, int32_t n,
                                                                   double decay, double* lanes)
{
    constexpr int32_t kQuads = CAnalysisKernels::kProductLanes / 4;
    const V4 d = {decay, decay, decay, decay};
    V4 aa[kQuads], bb[kQuads], ab[kQuads];
    for (int32_t j = 0; j < kQuads; ++j) aa[j] = bb[j] = ab[j] = V4{0.0, 0.0, 0.0, 0.0};
    int32_t i = 0;
    for (; i + CAnalysisKernels::kProductLanes <= n; i += CAnalysisKernels::kProductLanes)
        for (int32_t j = 0; j < kQuads; ++j) {
            const V4 x = at(a + i + 4 * j), y = at(b + i + 4 * j);
            aa[j] = aa[j] * d + x * x;
            bb[j] = bb[j] * d + y * y;
            if constexpr (WithCross) ab[j] = ab[j] * d + x * y;
        }
    for (int32_t j = 0; j < kQuads; ++j) {
        *reinterpret_cast<V4Unaligned*>(lanes + 4 * j) = aa[j];
        *reinterpret_cast<V4Unaligned*>(lanes + CAnalysisKernels::kProductLanes + 4 * j) = bb[j];
        if constexpr (WithCross) *reinterpret_cast<V4Unaligned*>(lanes + 2 * CAnalysisKernels::kProductLanes + 4 * j) = ab[j];
    }
    return i;
}

// ---- Baseline (SSE2) -------------------------------------------------------------------------

int32_t productLanesSse2(const double* a, const double* b, int32_t n, double decay, double* lanes)
{
    return productLanesBody(a, b, n, decay, lanes);
}

void scanMagnitudesSse2(const double* x, int32_t n, double& largest, int32_t& count)
{
    scanMagnitudesBody<false>(x, n, largest, count);
}

int32_t truePeakPairsSse2(const double* e, const double* o, int32_t n, const double* coefficients, double gain,
                          double& largest, int32_t& count)
{
    return truePeakPairsBody<false>(e, o, n, coefficients, gain, largest, count);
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

int32_t crestWindowChunksSse2(const double* x, double* w, int32_t n, int32_t chunk, double limit, double& windowSum,
                              double& total, double& count, bool& close)
{
    return crestWindowChunksByChunk(x, w, n, chunk, limit, windowSum, total, count, close);
}

// ---- AVX -------------------------------------------------------------------------------------

QEL_KERNEL_AVX int32_t productLanesAvx(const double* a, const double* b, int32_t n, double decay, double* lanes)
{
    return productLanesBody(a, b, n, decay, lanes);
}

QEL_KERNEL_AVX void scanMagnitudesAvx(const double* x, int32_t n, double& largest, int32_t& count)
{
    scanMagnitudesBody<true>(x, n, largest, count);
}

QEL_KERNEL_AVX int32_t truePeakPairsAvx(const double* e, const double* o, int32_t n, const double* coefficients,
                                        double gain, double& largest, int32_t& count)
{
    return truePeakPairsBody<true>(e, o, n, coefficients, gain, largest, count);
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

QEL_KERNEL_AVX int32_t crestWindowChunksAvx(const double* x, double* w, int32_t n, int32_t chunk, double limit,
                                            double& windowSum, double& total, double& count, bool& close)
{
    return crestWindowChunksByChunk(x, w, n, chunk, limit, windowSum, total, count, close);
}

int32_t pairProductLanesBaseline(const double* a, const double* b, int32_t n, double decay, bool withCross,
                                 double* lanes)
{
    return withCross ? pairProductLanesBody<true>(a, b, n, decay, lanes)
                     : pairProductLanesBody<false>(a, b, n, decay, lanes);
}

QEL_KERNEL_AVX int32_t pairProductLanesAvx(const double* a, const double* b, int32_t n, double decay, bool withCross,
                                           double* lanes)
{
    return withCross ? pairProductLanesBody<true>(a, b, n, decay, lanes)
                     : pairProductLanesBody<false>(a, b, n, decay, lanes);
}

constexpr CAnalysisKernels::CTable kBaseline{&productLanesSse2, &scanMagnitudesSse2, &truePeakPairsSse2,
                                             &foldSpectrumBaseline, &crestWindowChunksSse2,
                                             &pairProductLanesBaseline};
constexpr CAnalysisKernels::CTable kAvx{&productLanesAvx, &scanMagnitudesAvx, &truePeakPairsAvx, &foldSpectrumAvx,
                                        &crestWindowChunksAvx, &pairProductLanesAvx};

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
