#include "Audio/Processes/CAnalysisKernels.h"

#include "FFT/FFTIntrinsics.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "FFT/AVX512/FFTAVX512.h"

// AVX and AVX-512F code only in the functions that say so: the rest stays baseline.
#define QEL_KERNEL_AVX __attribute__((target("avx")))
#define QEL_KERNEL_AVX512 __attribute__((target("avx512f")))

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

// ---- Peak scans and product lanes: one body, instantiated by each build -------------------

using V4i = int64_t __attribute__((vector_size(32)));
using V8 = double __attribute__((vector_size(64)));
using V8i = int64_t __attribute__((vector_size(64)));
using V8Unaligned = double __attribute__((vector_size(64), aligned(8)));

// W doubles as one value: four (two SSE2 registers or one AVX register) or eight (one AVX-512F
// register), the same operations in every lane whatever the width.
template <int W>
struct CLanes;
template <>
struct CLanes<4> {
    using V = V4;
    using I = V4i;
    using Unaligned = V4Unaligned;
};
template <>
struct CLanes<8> {
    using V = V8;
    using I = V8i;
    using Unaligned = V8Unaligned;
};
template <int W>
using Vec = typename CLanes<W>::V;
template <int W>
using IVec = typename CLanes<W>::I;

// W doubles at any address: copy them into a Vec (Vec<W>(at<W>(p))) before binding a Vec
// reference, which may assume its alignment.
template <int W = 4>
inline __attribute__((always_inline)) const typename CLanes<W>::Unaligned& at(const double* p)
{
    return *reinterpret_cast<const typename CLanes<W>::Unaligned*>(p);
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
// Eight lanes, only in the AVX-512F build: a comparison's lanes are all ones or all zeros, so
// testing each lane for any set bit gives its sign.
template <bool Avx>
inline __attribute__((always_inline)) int32_t laneSigns(const V8& m)
{
#if !defined(__clang__)
    int32_t bits;
    asm("vptestmq %1, %1, %%k1\n\tkmovw %%k1, %0" : "=r"(bits) : "v"(m) : "k1");
    return bits;
#else
    return laneSigns<Avx>(V4(__builtin_shufflevector(m, m, 0, 1, 2, 3))) |
           laneSigns<Avx>(V4(__builtin_shufflevector(m, m, 4, 5, 6, 7))) << 4;
#endif
}

// Bit k of the result is set where lane k of a is above lane k of b (false with a NaN), as
// laneSigns(a > b) gives it.
template <bool Avx>
inline __attribute__((always_inline)) int32_t lanesAbove(const V4& a, const V4& b)
{
    return laneSigns<Avx>(V4(a > b));
}
// Eight lanes: the comparison straight into a mask register, not widened to a vector and
// tested again.
template <bool Avx>
inline __attribute__((always_inline)) int32_t lanesAbove(const V8& a, const V8& b)
{
#if !defined(__clang__)
    int32_t bits;
    asm("vcmppd $0x1e, %2, %1, %%k1\n\tkmovw %%k1, %0" : "=r"(bits) : "v"(a), "v"(b) : "k1");
    return bits;
#else
    return laneSigns<Avx>(V8(a > b));
#endif
}

// The running largest magnitude and count above full scale of a scan, up to four vectors a
// step. The step's magnitudes are folded into one lane-wise largest that alone meets the
// running one, and the overs are counted only when that largest passes full scale, which is
// rare once the level is set; where they are not rare, checking costs a mispredicted branch
// a time, so after an over the next kCountingSteps steps count every magnitude unchecked. The
// choice is MAXPD's, keeping its second operand where either is NaN: the fold starts from 0 and
// the running value is the second operand, so a NaN is passed over and never hides a
// magnitude beside it. Unchecked counts add up as doubles, 1 where a comparison holds: the AVX
// build has no 256-bit integers; eight lanes count the comparisons' mask bits instead. The
// largest and the count are the same at any width.
template <bool Avx, int W = 4>
struct CPeakLanes {
    using V = Vec<W>;
    using I = IVec<W>;
    static constexpr int32_t kLanes = W;
    static constexpr int32_t kCountingSteps = 16;
    V top;
    V counted = {};
    int32_t overs = 0;
    int32_t counting = 0;

    inline __attribute__((always_inline)) explicit CPeakLanes(double largest) : top(V{} + largest) {}
    template <class... Vs>
    inline __attribute__((always_inline)) void add(const Vs&... vs)
    {
        const I bits = I{} + 0x7FFFFFFFFFFFFFFF;
        const V one = V{} + 1.0;
        V step = {};
        ((step = V(I(vs) & bits) > step ? V(I(vs) & bits) : step), ...);
        top = step > top ? step : top;
        if (counting > 0) {
            --counting;
            if constexpr (W == 8) {
                // The comparisons' masks counted on the integer side, off the vector ports.
                overs += (std::popcount(uint32_t(lanesAbove<Avx>(V(I(vs) & bits), one))) + ...);
                return;
            }
            // One addition into the running count a step: the chain that the adder's latency sets.
            counted += (V((V(I(vs) & bits) > one) & I(one)) + ...);
            return;
        }
        if (lanesAbove<Avx>(step, one) != 0) [[unlikely]] {
            ((overs += std::popcount(uint32_t(lanesAbove<Avx>(V(I(vs) & bits), one)))), ...);
            counting = kCountingSteps;
        }
    }
    // The lanes into lanes[0..kLanes); returns the overs.
    inline __attribute__((always_inline)) int32_t store(double* lanes) const
    {
        double total = 0.0;
        for (int32_t k = 0; k < W; ++k) {
            lanes[k] = top[k];
            total += counted[k];
        }
        return overs + int32_t(total);
    }
};

template <bool Avx, int W = 4>
inline __attribute__((always_inline)) void scanMagnitudesBody(const double* x, int32_t n, double& largest,
                                                              int32_t& count)
{
    using V = Vec<W>;
    CPeakLanes<Avx, W> peaks(largest);
    int32_t i = 0;
    for (; i + 4 * W <= n; i += 4 * W)
        peaks.add(V(at<W>(x + i)), V(at<W>(x + i + W)), V(at<W>(x + i + 2 * W)), V(at<W>(x + i + 3 * W)));
    for (; i + W <= n; i += W) peaks.add(V(at<W>(x + i)));
    double lanes[W];
    const int32_t overs = peaks.store(lanes);
    // Eight lanes leave up to seven samples: four of them go as one vector of four.
    scanMagnitudesTail(lanes, W, overs, x, i, W == 8 ? i : n, largest, count);
    if constexpr (W == 8) scanMagnitudesBody<Avx, 4>(x + i, n - i, largest, count);
}

// Midpoints A and B of pairs j .. j + W - 1 in pairMidA's and pairMidB's order, e and o at pair j.
template <int W>
inline __attribute__((always_inline)) void pairMids(const double* e, const double* o, const Vec<W>* c, Vec<W>& midA,
                                                    Vec<W>& midB)
{
    using V = Vec<W>;
    const V em1 = at<W>(e - 1), e0 = at<W>(e), e1 = at<W>(e + 1), e2 = at<W>(e + 2);
    const V om2 = at<W>(o - 2), om1 = at<W>(o - 1), o0 = at<W>(o), o1 = at<W>(o + 1), o2 = at<W>(o + 2);
    midA = ((c[0] * (e0 + o0) + c[1] * (om1 + e1)) + c[2] * (em1 + o1)) + c[3] * (om2 + e2);
    midB = ((c[0] * (o0 + e1) + c[1] * (e0 + o1)) + c[2] * (om1 + e2)) + c[3] * (em1 + o2);
}

// Lanes whose largest is the largest magnitude of even[g - 1 .. g + 11) and odd[g - 2 ..
// g + 10), NaN passed over (eight lanes read some of them twice, which changes no largest).
template <int W>
inline __attribute__((always_inline)) void pairGroupBound(const double* e, const double* o, Vec<W>& top)
{
    using V = Vec<W>;
    const IVec<W> bits = IVec<W>{} + 0x7FFFFFFFFFFFFFFF;
    V top0 = {}, top1 = {};
    for (int32_t k = 0; k + W <= 12; k += 4) {
        const V a = V(IVec<W>(at<W>(e - 1 + k)) & bits), b = V(IVec<W>(at<W>(o - 2 + k)) & bits);
        top0 = a > top0 ? a : top0;
        top1 = b > top1 ? b : top1;
    }
    top = top0 > top1 ? top0 : top1;
}

// What a magnitude must pass to change the scan: the running largest, or full scale above it.
template <int W>
inline __attribute__((always_inline)) void peakThreshold(double largest, Vec<W>& threshold)
{
    threshold = Vec<W>{} + (largest < 1.0 ? largest : 1.0);
}

template <bool Avx, int W = 4>
inline __attribute__((always_inline)) int32_t truePeakPairsBody(const double* e, const double* o, int32_t n,
                                                                const double* coefficients, double gain,
                                                                double& largest, int32_t& count)
{
    using V = Vec<W>;
    V c[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = V{} + coefficients[k];
    double lanes[W];
    if (gain <= 0.0) {
        CPeakLanes<Avx, W> peaks(largest);
        int32_t j = 0;
        for (; j + W <= n; j += W) {
            V midA, midB;
            pairMids<W>(e + j, o + j, c, midA, midB);
            peaks.add(V(at<W>(e + j)), V(at<W>(o + j)), midA, midB);
        }
        const int32_t overs = peaks.store(lanes);
        truePeakPairsTail(lanes, W, overs, e, o, j, n, coefficients, true, largest, count);
        return (n + CAnalysisKernels::kPairGroup - 1) / CAnalysisKernels::kPairGroup;
    }
    // A group adds only what can reach the running largest or full scale: its samples, which
    // are at most its bound, and its midpoints, at most gain times it; what cannot is not read.
    // The running largest only grows, so a group passed over early stays right. The bound's
    // lanes meet the threshold unreduced: some lane passes it exactly where their largest does,
    // and gain times it where gain times their largest does (the product rounds monotonically).
    int32_t worked = 0;
    const V gains = V{} + gain;
    V limit;
    peakThreshold<W>(largest, limit);
    for (int32_t g = 0; g < n; g += CAnalysisKernels::kPairGroup) {
        V bound;
        pairGroupBound<W>(e + g, o + g, bound);
        const bool samples = lanesAbove<Avx>(bound, limit) != 0;
        const bool midpoints = lanesAbove<Avx>(V(gains * bound), limit) != 0;
        if (!samples && !midpoints) continue;
        const int32_t end = n - g < CAnalysisKernels::kPairGroup ? n : g + CAnalysisKernels::kPairGroup;
        if (samples) {
            scanMagnitudesBody<Avx, W>(e + g, end - g, largest, count);
            scanMagnitudesBody<Avx, W>(o + g, end - g, largest, count);
            peakThreshold<W>(largest, limit);
        }
        if (!midpoints) continue;
        ++worked;
        CPeakLanes<Avx, W> peaks(largest);
        int32_t j = g;
        for (; j + W <= end; j += W) {
            V midA, midB;
            pairMids<W>(e + j, o + j, c, midA, midB);
            peaks.add(midA, midB);
        }
        const int32_t overs = peaks.store(lanes);
        truePeakPairsTail(lanes, W, overs, e, o, j, end, coefficients, false, largest, count);
        peakThreshold<W>(largest, limit);
    }
    return worked;
}

// productLanes, W lanes to a vector: lane j keeps l = l * decay + a b over the samples
// kProductLanes k + j.
template <int W = 4>
inline __attribute__((always_inline)) int32_t productLanesBody(const double* a, const double* b, int32_t n,
                                                               double decay, double* lanes)
{
    using V = Vec<W>;
    constexpr int32_t kVectors = CAnalysisKernels::kProductLanes / W;
    const V d = V{} + decay;
    V l[kVectors];
    for (V& v : l) v = V{};
    int32_t i = 0;
    for (; i + CAnalysisKernels::kProductLanes <= n; i += CAnalysisKernels::kProductLanes)
        for (int32_t j = 0; j < kVectors; ++j) l[j] = l[j] * d + V(at<W>(a + i + W * j)) * V(at<W>(b + i + W * j));
    for (int32_t j = 0; j < kVectors; ++j) *reinterpret_cast<typename CLanes<W>::Unaligned*>(lanes + W * j) = l[j];
    return i;
}

// pairProductLanes, W lanes to a vector of each sum: each lane as productLanes works it.
template <bool WithCross, int W = 4>
inline __attribute__((always_inline)) int32_t pairProductLanesBody(const double* a, const double* b, int32_t n,
                                                                   double decay, double* lanes)
{
    using V = Vec<W>;
    using U = typename CLanes<W>::Unaligned;
    constexpr int32_t kVectors = CAnalysisKernels::kProductLanes / W;
    const V d = V{} + decay;
    V aa[kVectors], bb[kVectors], ab[kVectors];
    for (int32_t j = 0; j < kVectors; ++j) aa[j] = bb[j] = ab[j] = V{};
    int32_t i = 0;
    for (; i + CAnalysisKernels::kProductLanes <= n; i += CAnalysisKernels::kProductLanes)
        for (int32_t j = 0; j < kVectors; ++j) {
            const V x = at<W>(a + i + W * j), y = at<W>(b + i + W * j);
            aa[j] = aa[j] * d + x * x;
            bb[j] = bb[j] * d + y * y;
            if constexpr (WithCross) ab[j] = ab[j] * d + x * y;
        }
    for (int32_t j = 0; j < kVectors; ++j) {
        *reinterpret_cast<U*>(lanes + W * j) = aa[j];
        *reinterpret_cast<U*>(lanes + CAnalysisKernels::kProductLanes + W * j) = bb[j];
        if constexpr (WithCross) *reinterpret_cast<U*>(lanes + 2 * CAnalysisKernels::kProductLanes + W * j) = ab[j];
    }
    return i;
}

// foldBin of W bins for the modes without a square root (0 to 3), in its order of operations.
// Choices by masks, not a branch per bin: with noise the branch is a coin toss.
template <int32_t Mode, int W>
inline __attribute__((always_inline)) void foldLanes(const Vec<W>& c, const Vec<W>& m, const Vec<W>& a, Vec<W>& out)
{
    using V = Vec<W>;
    using I = IVec<W>;
    // Bitwise masks, not blends, which GCC turns back into a branch per lane.
    if constexpr (Mode == 1) {
        const I take = I(m > c) | I(c != c);
        out = V((take & I(m)) | (~take & I(c)));
    } else if constexpr (Mode == 2) {
        out = c + m;
    } else if constexpr (Mode == 3) {
        const I take = I(c < m);
        out = V((take & I(m)) | (~take & I(c + (m - c) * a)));
    } else {
        out = c + (m - c) * a;
    }
}

template <int32_t Mode, int W>
inline __attribute__((always_inline)) int32_t foldSpectrumLanes(double* curve, const double* m, int32_t n, double a,
                                                                double scale, double* out)
{
    using V = Vec<W>;
    using U = typename CLanes<W>::Unaligned;
    const V va = V{} + a, vs = V{} + scale;
    int32_t k = 0;
    for (; k + W <= n; k += W) {
        V c;
        foldLanes<Mode, W>(V(at<W>(curve + k)), V(at<W>(m + k)), va, c);
        *reinterpret_cast<U*>(curve + k) = c;
        if (out) *reinterpret_cast<U*>(out + k) = Mode == 2 ? c * vs : c;
    }
    return k;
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

// "RT Sigma" (mode 4) of four bins in foldBin's order of operations: the one mode with a
// square root, which the shared bodies cannot take without a target.
QEL_KERNEL_AVX inline __m256d sigmaQuad(__m256d c, double* mean, __m256d m, __m256d a2)
{
    __m256d mu = _mm256_loadu_pd(mean);
    mu = _mm256_add_pd(mu, _mm256_mul_pd(_mm256_sub_pd(m, mu), a2));
    _mm256_storeu_pd(mean, mu);
    const __m256d d = _mm256_sub_pd(m, mu), cc = _mm256_mul_pd(c, c);
    const __m256d v = _mm256_add_pd(_mm256_mul_pd(a2, _mm256_sub_pd(_mm256_mul_pd(d, d), cc)), cc);
    return _mm256_sqrt_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), v));
}

template <int32_t Mode>
struct CFoldAvx {
    QEL_KERNEL_AVX static void fold(double* curve, double* mean, const double* m, int32_t n, double a, double a2,
                                    double scale, double* out)
    {
        int32_t k = 0;
        if constexpr (Mode == 4) {
            const __m256d va2 = _mm256_set1_pd(a2);
            for (; k + 4 <= n; k += 4) {
                const __m256d c = sigmaQuad(_mm256_loadu_pd(curve + k), mean + k, _mm256_loadu_pd(m + k), va2);
                _mm256_storeu_pd(curve + k, c);
                if (out) _mm256_storeu_pd(out + k, c);
            }
        } else {
            k = foldSpectrumLanes<Mode, 4>(curve, m, n, a, scale, out);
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

// ---- AVX-512F: eight lanes where the lanes are independent -----------------------------------

QEL_KERNEL_AVX512 int32_t productLanesAvx512(const double* a, const double* b, int32_t n, double decay, double* lanes)
{
    return productLanesBody<8>(a, b, n, decay, lanes);
}

QEL_KERNEL_AVX512 void scanMagnitudesAvx512(const double* x, int32_t n, double& largest, int32_t& count)
{
    scanMagnitudesBody<true, 8>(x, n, largest, count);
}

// The magnitudes of one step of the dense scan (e0, o0, midA, midB of eight pairs) into the
// running largest and count, as CPeakLanes::add with the same counting rule. Written out because
// GCC builds the shared body's first comparison with zero as a compare and a masked move, and
// counts the masks one register at a time.
struct CDensePeaksAvx512 {
    static constexpr int32_t kCountingSteps = CPeakLanes<true, 8>::kCountingSteps;
    __m512d top;
    int32_t overs = 0;
    int32_t counting = 0;

    QEL_KERNEL_AVX512 explicit CDensePeaksAvx512(double largest) : top(_mm512_set1_pd(largest)) {}
    QEL_KERNEL_AVX512 inline __attribute__((always_inline)) void add(__m512d a, __m512d b, __m512d c, __m512d d)
    {
        const __m512i bits = _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF);
        const __m512d one = _mm512_set1_pd(1.0);
        a = _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(a), bits));
        b = _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(b), bits));
        c = _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(c), bits));
        d = _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(d), bits));
        // MAXPD keeps its second operand where either is NaN: the chain from 0 passes NaN over.
        __m512d step = _mm512_max_pd(a, _mm512_setzero_pd());
        step = _mm512_max_pd(b, step);
        step = _mm512_max_pd(c, step);
        step = _mm512_max_pd(d, step);
        top = _mm512_max_pd(step, top);
        if (counting == 0) {
            if (_mm512_cmp_pd_mask(step, one, _CMP_GT_OQ) == 0) [[likely]]
                return;
            counting = kCountingSteps + 1;
        }
        --counting;
        const uint32_t above = uint32_t(_mm512_cmp_pd_mask(a, one, _CMP_GT_OQ)) |
                               uint32_t(_mm512_cmp_pd_mask(b, one, _CMP_GT_OQ)) << 8 |
                               uint32_t(_mm512_cmp_pd_mask(c, one, _CMP_GT_OQ)) << 16 |
                               uint32_t(_mm512_cmp_pd_mask(d, one, _CMP_GT_OQ)) << 24;
        overs += std::popcount(above);
    }
};

// Lanes Lanes.. of lo then hi: the vector `Lanes` doubles on from lo.
template <int Lanes>
QEL_KERNEL_AVX512 inline __attribute__((always_inline)) __m512d shiftedAvx512(__m512d lo, __m512d hi)
{
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(hi), _mm512_castpd_si512(lo), Lanes));
}

// pairMids on eight lanes from two vectors of each phase: eLo, eHi are e[-1..7) and e[7..15),
// oLo, oHi o[-2..6) and o[6..14). The shifted vectors are taken by lane alignment, which leaves
// its sources in place (shuffles of two tables overwrite one and cost a copy each); also gives
// e0 and o0, the pairs' samples.
QEL_KERNEL_AVX512 inline __attribute__((always_inline)) void pairMidsAligned(__m512d eLo, __m512d eHi, __m512d oLo,
                                                                             __m512d oHi, const __m512d* c,
                                                                             __m512d& e0, __m512d& o0, __m512d& midA,
                                                                             __m512d& midB)
{
    const __m512d em1 = eLo, om2 = oLo;
    e0 = shiftedAvx512<1>(eLo, eHi);
    const __m512d e1 = shiftedAvx512<2>(eLo, eHi), e2 = shiftedAvx512<3>(eLo, eHi);
    const __m512d om1 = shiftedAvx512<1>(oLo, oHi);
    o0 = shiftedAvx512<2>(oLo, oHi);
    const __m512d o1 = shiftedAvx512<3>(oLo, oHi), o2 = shiftedAvx512<4>(oLo, oHi);
    midA = _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c[0], _mm512_add_pd(e0, o0)),
                                                     _mm512_mul_pd(c[1], _mm512_add_pd(om1, e1))),
                                       _mm512_mul_pd(c[2], _mm512_add_pd(em1, o1))),
                         _mm512_mul_pd(c[3], _mm512_add_pd(om2, e2)));
    midB = _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c[0], _mm512_add_pd(o0, e1)),
                                                     _mm512_mul_pd(c[1], _mm512_add_pd(e0, o1))),
                                       _mm512_mul_pd(c[2], _mm512_add_pd(om1, e2))),
                         _mm512_mul_pd(c[3], _mm512_add_pd(em1, o2)));
}

// truePeakPairsBody's dense scan on eight lanes: each vector loaded once, its neighbours taken
// out of it and the next; the same sums in the same lanes as the four-lane and baseline builds.
QEL_KERNEL_AVX512 int32_t truePeakPairsDenseAvx512(const double* e, const double* o, int32_t n,
                                                   const double* coefficients, double& largest, int32_t& count)
{
    if (n < 8) return truePeakPairsBody<true, 4>(e, o, n, coefficients, 0.0, largest, count);
    __m512d c[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = _mm512_set1_pd(coefficients[k]);
    CDensePeaksAvx512 peaks(largest);
    __m512d eLo = _mm512_loadu_pd(e - 1), oLo = _mm512_loadu_pd(o - 2);
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m512d eHi = _mm512_loadu_pd(e + j + 7), oHi = _mm512_loadu_pd(o + j + 6);
        __m512d e0, o0, midA, midB;
        pairMidsAligned(eLo, eHi, oLo, oHi, c, e0, o0, midA, midB);
        peaks.add(e0, o0, midA, midB);
        eLo = eHi;
        oLo = oHi;
    }
    if (j < n) {
        // The last pairs as the last eight, those already scanned set to 0.
        const int32_t last = n - 8;
        __m512d e0, o0, midA, midB;
        pairMidsAligned(_mm512_loadu_pd(e + last - 1), _mm512_loadu_pd(e + last + 7), _mm512_loadu_pd(o + last - 2),
                        _mm512_loadu_pd(o + last + 6), c, e0, o0, midA, midB);
        const __mmask8 fresh = __mmask8(0xFF << (j - last));
        peaks.add(_mm512_maskz_mov_pd(fresh, e0), _mm512_maskz_mov_pd(fresh, o0), _mm512_maskz_mov_pd(fresh, midA),
                  _mm512_maskz_mov_pd(fresh, midB));
    }
    largest = _mm512_reduce_max_pd(peaks.top);
    count += peaks.overs;
    return (n + CAnalysisKernels::kPairGroup - 1) / CAnalysisKernels::kPairGroup;
}

// Dense runs on eight lanes; the bounded groups (eight pairs each) on four, where two vectors a
// group read fewer split cache lines and meet the threshold with cheaper tests.
QEL_KERNEL_AVX512 int32_t truePeakPairsAvx512(const double* e, const double* o, int32_t n, const double* coefficients,
                                              double gain, double& largest, int32_t& count)
{
    return gain <= 0.0 ? truePeakPairsDenseAvx512(e, o, n, coefficients, largest, count)
                       : truePeakPairsBody<true, 4>(e, o, n, coefficients, gain, largest, count);
}

// The modes that choose per bin (1, 3): at eight lanes GCC builds the shared body's integer
// masks one lane at a time, so here the comparisons go to mask registers and a blend.
template <int32_t Mode>
QEL_KERNEL_AVX512 inline int32_t foldChoosing(double* curve, const double* m, int32_t n, double a, double* out)
{
    const __m512d va = _mm512_set1_pd(a);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m512d c = _mm512_loadu_pd(curve + k), v = _mm512_loadu_pd(m + k);
        __m512d next;
        if constexpr (Mode == 1) {
            const __mmask8 take = _mm512_cmp_pd_mask(v, c, _CMP_GT_OQ) | _mm512_cmp_pd_mask(c, c, _CMP_UNORD_Q);
            next = _mm512_mask_blend_pd(take, c, v);
        } else {
            const __m512d decayed = _mm512_add_pd(c, _mm512_mul_pd(_mm512_sub_pd(v, c), va));
            next = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(c, v, _CMP_LT_OQ), decayed, v);
        }
        _mm512_storeu_pd(curve + k, next);
        if (out) _mm512_storeu_pd(out + k, next);
    }
    return k;
}

template <int32_t Mode>
struct CFoldAvx512 {
    QEL_KERNEL_AVX512 static void fold(double* curve, double* mean, const double* m, int32_t n, double a, double a2,
                                       double scale, double* out)
    {
        if constexpr (Mode == 4) {
            CFoldAvx<4>::fold(curve, mean, m, n, a, a2, scale, out);
        } else if constexpr (Mode == 1 || Mode == 3) {
            foldSpectrumTail<Mode>(curve, mean, m, foldChoosing<Mode>(curve, m, n, a, out), n, a, a2, scale, out);
        } else {
            foldSpectrumTail<Mode>(curve, mean, m, foldSpectrumLanes<Mode, 8>(curve, m, n, a, scale, out), n, a, a2,
                                   scale, out);
        }
    }
};

QEL_KERNEL_AVX512 void foldSpectrumAvx512(int32_t mode, double* curve, double* mean, const double* m, int32_t n,
                                          double a, double a2, double scale, double* out)
{
    foldSpectrumByMode<CFoldAvx512>(mode, curve, mean, m, n, a, a2, scale, out);
}

QEL_KERNEL_AVX512 int32_t pairProductLanesAvx512(const double* a, const double* b, int32_t n, double decay,
                                                 bool withCross, double* lanes)
{
    return withCross ? pairProductLanesBody<true, 8>(a, b, n, decay, lanes)
                     : pairProductLanesBody<false, 8>(a, b, n, decay, lanes);
}

void copyBaseline(const double* x, double* out, int32_t n)
{
    if (n > 0) std::memcpy(out, x, sizeof(double) * size_t(n));
}

// Four vectors loaded, then stored: the loads run ahead of the stores.
QEL_KERNEL_AVX void copyAvx(const double* x, double* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256d v[4];
        for (int32_t k = 0; k < 4; ++k) v[k] = _mm256_loadu_pd(x + i + 4 * k);
        for (int32_t k = 0; k < 4; ++k) _mm256_storeu_pd(out + i + 4 * k, v[k]);
    }
    for (; i < n; ++i) out[i] = x[i];
}

QEL_KERNEL_AVX512 void copyAvx512(const double* x, double* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        // The samples' lines a kilobyte ahead: a sub-block's first reader often finds them far
        // off, and the processor's own prefetch stops at each page.
        __m512d v[4];
        for (int32_t k = 0; k < 4; ++k) {
            _mm_prefetch(reinterpret_cast<const char*>(x + i + 128 + 8 * k), _MM_HINT_T0);
            v[k] = _mm512_loadu_pd(x + i + 8 * k);
        }
        for (int32_t k = 0; k < 4; ++k) _mm512_storeu_pd(out + i + 8 * k, v[k]);
    }
    // The rest in masked moves, eight at a time.
    for (; i < n; i += 8) {
        const __mmask8 lanes = n - i >= 8 ? __mmask8(0xFF) : __mmask8((1u << (n - i)) - 1);
        _mm512_mask_storeu_pd(out + i, lanes, _mm512_maskz_loadu_pd(lanes, x + i));
    }
}

constexpr CAnalysisKernels::CTable kBaseline{&productLanesSse2, &scanMagnitudesSse2, &truePeakPairsSse2,
                                             &foldSpectrumBaseline, &crestWindowChunksSse2,
                                             &pairProductLanesBaseline, &copyBaseline};
constexpr CAnalysisKernels::CTable kAvx{&productLanesAvx, &scanMagnitudesAvx, &truePeakPairsAvx, &foldSpectrumAvx,
                                        &crestWindowChunksAvx, &pairProductLanesAvx, &copyAvx};
// The crest window's lanes are sums taken one sample after another in each of four lanes, and
// wider vectors would take them in another order: it keeps the AVX build's (the same body built
// for AVX-512F, with its 32 registers, measured no faster: the sums' chain sets its pace).
constexpr CAnalysisKernels::CTable kAvx512{&productLanesAvx512, &scanMagnitudesAvx512, &truePeakPairsAvx512,
                                           &foldSpectrumAvx512, &crestWindowChunksAvx, &pairProductLanesAvx512,
                                           &copyAvx512};

}  // namespace

// Constant-initialised to the baseline; raised once at load.
const CAnalysisKernels::CTable* CAnalysisKernels::s_table = &kBaseline;
const bool CAnalysisKernels::s_isChosen = [] {
    if (const CTable* wide = avx512())
        s_table = wide;
    else if (const CTable* t = avx())
        s_table = t;
    return true;
}();

const CAnalysisKernels::CTable& CAnalysisKernels::baseline() { return kBaseline; }

int32_t CAnalysisKernels::lanes() { return s_table == &kAvx512 ? 8 : s_table == &kAvx ? 4 : 1; }

const CAnalysisKernels::CTable* CAnalysisKernels::avx() { return fftAVXAvailable() ? &kAvx : nullptr; }

const CAnalysisKernels::CTable* CAnalysisKernels::avx512() { return fftAVX512Available() ? &kAvx512 : nullptr; }

}  // namespace qel
