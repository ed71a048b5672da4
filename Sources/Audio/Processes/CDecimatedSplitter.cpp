#include "Audio/Processes/CDecimatedSplitter.h"

#include <cmath>

#include "Audio/Processes/CAnalysisKernels.h"

namespace qel {

namespace {

// The poles (Hz) of the analog pair, alternately in one chain and the other: 90 degrees apart from
// 8 to 600 Hz at a block rate of 3 kHz (through the bilinear transform), each frequency's phase
// error within half of what leaves a ripple of 0.01 dB after the 0.1-s average (a minimax design
// weighted so: 1 degree at 7 Hz, 0.2 degrees at 10 to 20 Hz, 12 degrees at 600 Hz).
constexpr double kLowBandPolesHz[2 * CDecimatedSplitter::kSections] = {2.9212631, 10.537909, 25.390241,
                                                                62.434004, 179.90672, 826.17644};

// Four doubles as one value, as in the meter's kernels: each build turns the same lane operations
// into its own instructions.
using V4 = double __attribute__((vector_size(32)));
using V4Unaligned = double __attribute__((vector_size(32), aligned(8)));

// A block's lanes: lane j sums (or holds the largest of) the block's samples 4 k + j. Its sum,
// sum of squares and largest square are then (lane 0 + lane 1) + (lane 2 + lane 3) and the
// largest lane, in that order whatever the build and however many blocks are taken at once.
struct CBlockLanes {
    V4 sum, squares, largest;
};

// The lanes of a block of Factor samples (a multiple of 16), taken sixteen at a time as four
// vectors a, b, c, d: each sixteen's sum (a + c) + (b + d), the same for their squares, and the
// larger of max(a, c) and max(b, d) of the squares; a NaN is passed over by the largest. Wide
// (the AVX-512F build) takes a and b, and c and d, as one vector each, and halves the result:
// the same steps.
template <int32_t Factor, bool Wide>
inline __attribute__((always_inline)) void blockLanes(const double* x, CBlockLanes& l)
{
    V4 s, q, m = {0.0, 0.0, 0.0, 0.0};
#pragma GCC unroll 2
    for (int32_t t = 0; t < Factor; t += 16) {
        V4 ac, bd, qac, qbd, mac, mbd;
        if constexpr (Wide) {
            using V8 = double __attribute__((vector_size(64)));
            using V8Unaligned = double __attribute__((vector_size(64), aligned(8)));
            const V8 ab = *reinterpret_cast<const V8Unaligned*>(x + t), cd = *reinterpret_cast<const V8Unaligned*>(x + t + 8);
            const V8 qab = ab * ab, qcd = cd * cd;
            const V8 sum = ab + cd, squares = qab + qcd, top = qab > qcd ? qab : qcd;
            ac = __builtin_shufflevector(sum, sum, 0, 1, 2, 3);
            bd = __builtin_shufflevector(sum, sum, 4, 5, 6, 7);
            qac = __builtin_shufflevector(squares, squares, 0, 1, 2, 3);
            qbd = __builtin_shufflevector(squares, squares, 4, 5, 6, 7);
            mac = __builtin_shufflevector(top, top, 0, 1, 2, 3);
            mbd = __builtin_shufflevector(top, top, 4, 5, 6, 7);
        } else {
            const V4Unaligned* at = reinterpret_cast<const V4Unaligned*>(x + t);
            const V4 a = at[0], b = at[1], c = at[2], d = at[3];
            const V4 qa = a * a, qb = b * b, qc = c * c, qd = d * d;
            ac = a + c;
            bd = b + d;
            qac = qa + qc;
            qbd = qb + qd;
            mac = qa > qc ? qa : qc;
            mbd = qb > qd ? qb : qd;
        }
        // The sixteens' sums one after the other.
        if (t == 0) {
            s = ac + bd;
            q = qac + qbd;
        } else {
            s += ac + bd;
            q += qac + qbd;
        }
        const V4 top = mac > mbd ? mac : mbd;
        m = top > m ? top : m;
    }
    l.sum = s;
    l.squares = q;
    l.largest = m;
}

// Four blocks' lanes a, b, c, d folded: lane j of the result is block j's (0 + 1) + (2 + 3), or
// its largest lane.
// (Vectors are taken and given by reference: none crosses a call in the baseline build's
// convention.)
inline __attribute__((always_inline)) void foldSums(const V4& a, const V4& b, const V4& c, const V4& d, V4& out)
{
    const V4 ab = __builtin_shufflevector(a, b, 0, 4, 2, 6) + __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const V4 cd = __builtin_shufflevector(c, d, 0, 4, 2, 6) + __builtin_shufflevector(c, d, 1, 5, 3, 7);
    out = __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
}

inline __attribute__((always_inline)) void foldLargest(const V4& a, const V4& b, const V4& c, const V4& d, V4& out)
{
    const V4 ab0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), ab1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const V4 cd0 = __builtin_shufflevector(c, d, 0, 4, 2, 6), cd1 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    const V4 ab = ab0 > ab1 ? ab0 : ab1, cd = cd0 > cd1 ? cd0 : cd1;
    const V4 lo = __builtin_shufflevector(ab, cd, 0, 1, 4, 5), hi = __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
    out = lo > hi ? lo : hi;
}

// The blocks ending in x[0..n): their sums, sums of squares and largest squares from index 0 of
// each; returns their count. A block begun in an earlier call is taken from its samples kept in
// `pending`, so no cut changes it.
template <int32_t Factor, bool Wide>
inline __attribute__((always_inline)) int32_t statsBody(CDecimatedSplitter& s, const double* x, int32_t n,
                                                        double* sums, double* squares, double* largest)
{
    const V4 zero = {0.0, 0.0, 0.0, 0.0};
    // Up to four blocks' lanes folded into sums, squares and largest from index k (lanes past
    // `count` of them fold blocks of 0, written past the count).
    const auto fold = [&](const CBlockLanes* l, int32_t k) {
        V4 folded;
        foldSums(l[0].sum, l[1].sum, l[2].sum, l[3].sum, folded);
        *reinterpret_cast<V4Unaligned*>(sums + k) = folded;
        foldSums(l[0].squares, l[1].squares, l[2].squares, l[3].squares, folded);
        *reinterpret_cast<V4Unaligned*>(squares + k) = folded;
        foldLargest(l[0].largest, l[1].largest, l[2].largest, l[3].largest, folded);
        *reinterpret_cast<V4Unaligned*>(largest + k) = folded;
    };
    CBlockLanes l[4];
    int32_t j = s.position, k = 0, i = 0;
    if (j != 0) {
        for (; i < n && j < Factor; ++i, ++j) s.pending[j] = x[i];
        if (j == Factor) {
            blockLanes<Factor, Wide>(s.pending, l[0]);
            l[1].sum = l[1].squares = l[1].largest = l[2].sum = l[2].squares = l[2].largest = l[3].sum = l[3].squares =
                l[3].largest = zero;
            fold(l, k++);
            j = 0;
        }
    }
    if (j == 0) {
        for (; n - i >= 4 * Factor; i += 4 * Factor, k += 4) {
            blockLanes<Factor, Wide>(x + i, l[0]);
            blockLanes<Factor, Wide>(x + i + Factor, l[1]);
            blockLanes<Factor, Wide>(x + i + 2 * Factor, l[2]);
            blockLanes<Factor, Wide>(x + i + 3 * Factor, l[3]);
            fold(l, k);
        }
        if (n - i >= Factor) {
            int32_t t = 0;
            for (; n - i >= Factor; i += Factor) blockLanes<Factor, Wide>(x + i, l[t++]);
            for (int32_t u = t; u < 4; ++u) l[u].sum = l[u].squares = l[u].largest = zero;
            fold(l, k);
            k += t;
        }
    }
    for (; i < n; ++i, ++j) s.pending[j] = x[i];
    s.position = j;
    return k;
}

template <bool Averages, bool Wide>
inline __attribute__((always_inline)) int32_t takeBody(CDecimatedSplitter& s, const double* x, int32_t n, double* out,
                                                       double* largest, CDecimatedSplitter::CAverage* average)
{
    constexpr int32_t kMax = CDecimatedSplitter::kMaxBlocks, kSums = CDecimatedSplitter::kTaps - 1,
                      kLate = CDecimatedSplitter::kBandLate;
    // Each with the values of the blocks before this call's first: the sums of the last four
    // and the sums of squares of the last two, the oldest first.
    double sums[kSums + kMax + 3], squares[kLate + kMax + 3];
    for (int32_t t = 0; t < kSums; ++t) sums[t] = s.blockSums[kSums - 1 - t];
    for (int32_t t = 0; t < kLate; ++t) squares[t] = s.lateSquares[kLate - 1 - t];
    const int32_t count = s.factor == 32 ? statsBody<32, Wide>(s, x, n, sums + kSums, squares + kLate, largest)
                                         : statsBody<16, Wide>(s, x, n, sums + kSums, squares + kLate, largest);
    // The loops below take four blocks at a time: those past the count take blocks of 0.
    sums[kSums + count] = sums[kSums + count + 1] = sums[kSums + count + 2] = 0.0;
    squares[kLate + count] = squares[kLate + count + 1] = squares[kLate + count + 2] = 0.0;
    // The band's sample of the block kBandLate back, from its sum and the sums around it, and the
    // block's mean square (its length is a power of two: exact) less the band's square, weighed
    // with the two before it (1 2 1) / 4; four blocks at a time, each with its own steps.
    double bands[kMax + 3], rests[kLate + kMax + 3];
    rests[0] = s.lastRests[1];
    rests[1] = s.lastRests[0];
    const double* h = s.taps;
    const V4 h0 = {h[0], h[0], h[0], h[0]}, h1 = {h[1], h[1], h[1], h[1]}, h2 = {h[2], h[2], h[2], h[2]},
             h3 = {h[3], h[3], h[3], h[3]}, h4 = {h[4], h[4], h[4], h[4]};
    const double perSample = 1.0 / s.factor;
    const V4 mean = {perSample, perSample, perSample, perSample};
    using At = const V4Unaligned*;
    for (int32_t b = 0; b < count; b += 4) {
        const V4 band =
            ((h0 * *At(sums + b + 4) + h1 * *At(sums + b + 3)) + (h2 * *At(sums + b + 2) + h3 * *At(sums + b + 1))) +
            h4 * *At(sums + b);
        *reinterpret_cast<V4Unaligned*>(bands + b) = band;
        *reinterpret_cast<V4Unaligned*>(rests + kLate + b) = *At(squares + b) * mean - band * band;
    }
    // Block by block: the band through the chains, weighed as the rest (the chains give twice the
    // power) and, with an average, the mean held to the largest square up to its block (falling
    // since) and the level. Each state waits on its own last value for a product and a sum only;
    // the average takes the power's two parts with its coefficient in their weights.
    CQuadratureSplitter::CLanes<CDecimatedSplitter::kSections> chains(s.low);
    const double fall = s.fall;
    double top = s.largest, e1 = s.lastChained[0], e2 = s.lastChained[1];
    double ms = 0.0, level = 0.0, q = 0.0, kr = 0.0, r = 0.0, chainWeight = 0.125, restWeight = 1.0;
    if constexpr (Averages) {
        ms = average->mean;
        level = average->level;
        q = 1.0 - average->rms;
        kr = average->release;
        r = 1.0 - kr;
        chainWeight = 0.125 * average->rms;
        restWeight = average->rms;
    }
    // The rests weighed, with the average's coefficient. (A loop of its own: its loads would
    // overlap the stores just made.)
    double weighedRests[kMax + 3];
    const V4 restWeights = {0.25 * restWeight, 0.25 * restWeight, 0.25 * restWeight, 0.25 * restWeight};
    for (int32_t b = 0; b < count; b += 4) {
        const V4 r1 = *At(rests + b + 1);
        *reinterpret_cast<V4Unaligned*>(weighedRests + b) =
            ((*At(rests + b + 2) + r1) + (r1 + *At(rests + b))) * restWeights;
    }
    const auto block = [&](int32_t b, double lateLargest) {
        const double e = chains.stepSquares(bands[b]);
        const double part = ((e + e1) + (e1 + e2)) * chainWeight + weighedRests[b];
        e2 = e1;
        e1 = e;
        if constexpr (Averages) {
            const double fallen = top * fall;
            top = lateLargest > fallen ? lateLargest : fallen;
            const double averaged = ms * q + part;
            ms = averaged > top ? top : averaged;
            // The release lies between the level and the mean: the larger of it and the mean is
            // the mean when it rose above the level, else the release (no branch on the signal).
            const double released = level * r + ms * kr;
            level = released > ms ? released : ms;
            out[b] = level;
        } else {
            out[b] = part;
        }
    };
    // The largest squares of the blocks kBandLate back: from before the call, then from it.
    int32_t b = 0;
    for (; b < count && b < kLate; ++b) block(b, s.lateLargest[kLate - 1 - b]);
    for (; b < count; ++b) block(b, largest[b - kLate]);
    chains.storeTo(s.low);
    s.lastChained[0] = e1;
    s.lastChained[1] = e2;
    s.lastRests[0] = rests[kLate + count - 1];
    s.lastRests[1] = rests[kLate + count - 2];
    if constexpr (Averages) s.largest = top;
    if constexpr (Averages) {
        average->mean = ms;
        average->level = level;
    }
    for (int32_t t = 0; t < kSums; ++t) s.blockSums[t] = sums[count + kSums - 1 - t];
    for (int32_t t = 0; t < kLate; ++t) s.lateSquares[t] = squares[count + kLate - 1 - t];
    double newest[kLate];
    for (int32_t t = 0; t < kLate; ++t) newest[t] = t < count ? largest[count - 1 - t] : s.lateLargest[t - count];
    for (int32_t t = 0; t < kLate; ++t) s.lateLargest[t] = newest[t];
    return count;
}

int32_t takeBaseline(CDecimatedSplitter& s, const double* x, int32_t n, double* out, double* largest,
                     CDecimatedSplitter::CAverage* average)
{
    return average ? takeBody<true, false>(s, x, n, out, largest, average)
                   : takeBody<false, false>(s, x, n, out, largest, average);
}

__attribute__((target("avx"))) int32_t takeAvx(CDecimatedSplitter& s, const double* x, int32_t n, double* out,
                                               double* largest, CDecimatedSplitter::CAverage* average)
{
    return average ? takeBody<true, false>(s, x, n, out, largest, average)
                   : takeBody<false, false>(s, x, n, out, largest, average);
}

__attribute__((target("avx512f"))) int32_t takeAvx512(CDecimatedSplitter& s, const double* x, int32_t n, double* out,
                                                      double* largest, CDecimatedSplitter::CAverage* average)
{
    return average ? takeBody<true, true>(s, x, n, out, largest, average)
                   : takeBody<false, true>(s, x, n, out, largest, average);
}

}  // namespace

void CDecimatedSplitter::design(double rate, int32_t newFactor)
{
    factor = newFactor < kMinFactor ? kMinFactor : newFactor > kMaxFactor ? kMaxFactor : newFactor & ~15;
    constexpr double kShape[kTaps] = {-1.0, 4.0, 10.0, 4.0, -1.0};
    for (int32_t t = 0; t < kTaps; ++t) taps[t] = kShape[t] / (16.0 * factor);
    fall = std::pow(10.0, -0.1 * factor / rate);
    low.design(rate / factor, kLowBandPolesHz, 2 * kSections);
}

void CDecimatedSplitter::clearStates()
{
    low.clearStates();
    position = 0;
    for (double& v : blockSums) v = 0.0;
    for (double& v : lateSquares) v = 0.0;
    for (double& v : lateLargest) v = 0.0;
    for (double& v : lastChained) v = 0.0;
    for (double& v : lastRests) v = 0.0;
    largest = 0.0;
}

int32_t CDecimatedSplitter::take(const double* x, int32_t n, double* out, double* largest, CAverage* average,
                                 int32_t lanes)
{
    if (n > kPiece) n = kPiece;
    if (lanes == 0) lanes = CAnalysisKernels::lanes();
    return (lanes == 8 ? takeAvx512 : lanes == 4 ? takeAvx : takeBaseline)(*this, x, n, out, largest, average);
}

}  // namespace qel
