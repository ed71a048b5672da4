#include "FFT/FFTComplex.h"

#include "FFT/FFTGeneric.h"
#include "FFT/FFTKernels.h"

namespace qel {

using fftk::Cx2;

namespace {

using fftk::F2;

// Position j of a run of R sub-blocks holds the sub-transform of index bitrev(j).
constexpr int reversed4[4] = {0, 2, 1, 3};
constexpr int reversed8[8] = {0, 4, 2, 6, 1, 5, 3, 7};

template <int Radix>
constexpr int reversedPosition(int j)
{
    return Radix == 8 ? reversed8[j] : reversed4[j];
}

template <int Radix>
QEL_FFT_INLINE void dft(Cx2* y)
{
    if constexpr (Radix == 8) fftk::dft8<false>(y);
    else fftk::dft4<false>(y[0], y[1], y[2], y[3]);
}

QEL_FFT_INLINE bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

int32_t log2Of(int64_t n)
{
    int32_t m = 0;
    while ((int64_t(1) << m) < n) ++m;
    return m;
}

// One radix-R pass in the pair layout; the last pass of a transform may interleave.
template <int Radix, bool Inverse, bool Interleave>
void pass(const double* in, double* out, int64_t count, int64_t sub, const double* twiddles)
{
    constexpr int stride = 4 * (Radix - 1);
    const int64_t block = sub * Radix;
    for (int64_t b = 0; b < count; b += block) {
        const double* in0 = in + 2 * b;
        double* out0 = out + 2 * b;
        const double* t = twiddles;
        for (int64_t k = 0; k < sub; k += 2, t += stride) {
            Cx2 y[Radix];
#pragma GCC unroll 8
            for (int j = 0; j < Radix; ++j)
                y[reversedPosition<Radix>(j)] = fftk::loadPairAs<Inverse>(in0 + 2 * (j * sub + k));
#pragma GCC unroll 8
            for (int p = 1; p < Radix; ++p)
                y[p] = fftk::mulTwiddle<false>(y[p], fftk::loadPairA(t + 4 * (p - 1)));
            dft<Radix>(y);
#pragma GCC unroll 8
            for (int q = 0; q < Radix; ++q) {
                if constexpr (Interleave)
                    fftk::storeInterleavedAs<Inverse>(out0 + 2 * (q * sub + k), y[q]);
                else
                    fftk::storePairAs<Inverse>(out0 + 2 * (q * sub + k), y[q]);
            }
        }
    }
}

// Two radix-4 passes in one sweep (sub, then 4 sub): each step keeps the 16 values of both
// in registers. The 16 streams it touches stay clear of the cache's set conflicts only
// while they are close together, so it serves the small transforms.
template <bool Inverse, bool Interleave>
void passPair44(const double* in, double* out, int64_t count, int64_t sub, const double* first,
                const double* second)
{
    for (int64_t b = 0; b < count; b += 16 * sub) {
        const double* in0 = in + 2 * b;
        double* out0 = out + 2 * b;
        for (int64_t k = 0; k < sub; k += 2) {
            Cx2 y[16];
#pragma GCC unroll 4
            for (int g = 0; g < 4; ++g) {
                Cx2* x = y + 4 * g;
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j)
                    x[reversedPosition<4>(j)] = fftk::loadPairAs<Inverse>(in0 + 2 * ((4 * g + j) * sub + k));
                const double* t = first + 6 * k;
#pragma GCC unroll 4
                for (int p = 1; p < 4; ++p)
                    x[p] = fftk::mulTwiddle<false>(x[p], fftk::loadPairA(t + 4 * (p - 1)));
                dft<4>(x);
            }
            // Output q of run g is value k + q sub of sub-block g of the second pass.
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                Cx2 z[4];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) z[reversedPosition<4>(j)] = y[4 * j + q];
                const int64_t k2 = k + q * sub;
                const double* t = second + 6 * k2;
#pragma GCC unroll 4
                for (int p = 1; p < 4; ++p)
                    z[p] = fftk::mulTwiddle<false>(z[p], fftk::loadPairA(t + 4 * (p - 1)));
                dft<4>(z);
#pragma GCC unroll 4
                for (int o = 0; o < 4; ++o) {
                    double* to = out0 + 2 * (k2 + 4 * o * sub);
                    if constexpr (Interleave)
                        fftk::storeInterleavedAs<Inverse>(to, z[o]);
                    else
                        fftk::storePairAs<Inverse>(to, z[o]);
                }
            }
        }
    }
}

constexpr int64_t pairedRadix4Limit = 2048;  // M up to which passPair44 pays

template <bool Inverse, bool Interleave>
void runPass(int radix, const double* in, double* out, int64_t count, int64_t sub,
             const double* twiddles)
{
    if (radix == 8)
        pass<8, Inverse, Interleave>(in, out, count, sub, twiddles);
    else
        pass<4, Inverse, Interleave>(in, out, count, sub, twiddles);
}

// The first pass computes two blocks at once, one per lane, and stores each block in the
// pair layout: lane 0 of outputs q and q+1 form one pair of the first block, lane 1 the
// same pair of the second.
template <int Radix, bool Inverse>
QEL_FFT_INLINE void storeTwoBlocks(double* first, double* second, const Cx2* y)
{
#pragma GCC unroll 4
    for (int q = 0; q < Radix; q += 2) {
        const Cx2 a = y[q], c = y[q + 1];
        fftk::storePairAs<Inverse>(first + 2 * q,
                                   {fftk::lows(a.re, c.re), fftk::lows(a.im, c.im)});
        fftk::storePairAs<Inverse>(second + 2 * q,
                                   {fftk::highs(a.re, c.re), fftk::highs(a.im, c.im)});
    }
}

// First pass of the medium transform: gathers through the bit-reversal table, so there is
// no permutation pass of its own. Block b starts at r = bitrev(b) (radix 4) or
// bitrev(2b) (radix 8) and block b + M/(2R) at r + 1, so one two-value load feeds both
// lanes; r is even, so in a pair-layout source the two values are one pair.
template <int Radix, bool Inverse, bool PairsIn>
void firstPassGather(const double* src, double* out, int64_t M, const int32_t* bitReverse)
{
    const int64_t half = M / (2 * Radix);
    const int64_t step = 2 * (M / Radix);  // doubles between the inputs of one block
    constexpr int entryStride = Radix == 8 ? 2 : 1;
    for (int64_t b = 0; b < half; ++b) {
        const double* z = src + bitReverse[entryStride * b];
        Cx2 y[Radix];
#pragma GCC unroll 8
        for (int q = 0; q < Radix; ++q) {
            if constexpr (PairsIn) {
                const Cx2 v = fftk::loadPair(z + q * step);
                y[q] = Inverse ? Cx2{v.im, v.re} : v;
            } else {
                y[q] = fftk::loadInterleavedAs<Inverse>(z + q * step);
            }
        }
        dft<Radix>(y);
        storeTwoBlocks<Radix, Inverse>(out + 2 * Radix * b, out + 2 * Radix * (b + half), y);
    }
}

// First pass of a row transform: the data is already in bit-reversed order; blocks b and
// b + 1 share the lanes.
template <int Radix, bool Inverse>
void firstPassInOrder(const double* in, double* out, int64_t count)
{
    for (int64_t b = 0; b < count; b += 2 * Radix) {
        const double* z = in + 2 * b;
        Cx2 y[Radix];
#pragma GCC unroll 8
        for (int j = 0; j < Radix; ++j) {
            const F2 lo = fftk::load2(z + 2 * j), hi = fftk::load2(z + 2 * (Radix + j));
            const Cx2 v{fftk::lows(lo, hi), fftk::highs(lo, hi)};
            y[reversedPosition<Radix>(j)] = Inverse ? Cx2{v.im, v.re} : v;
        }
        dft<Radix>(y);
        storeTwoBlocks<Radix, Inverse>(out + 2 * b, out + 2 * (b + Radix), y);
    }
}

// PairsIn: src holds the values in the pair layout; PairsOut: so does the result.
template <bool Inverse, bool PairsIn, bool PairsOut>
void complexTransform(const double* src, double* dst, int32_t M, const double* twiddles,
                      const int32_t* bitReverse, uint8_t* work)
{
    int32_t radices[8];
    const int32_t passes = fftComplexPassPlan(log2Of(M), radices);
    // Out of place into an aligned destination, the destination is the scratch itself.
    double* buf = (src != dst && aligned16(dst)) ? dst : reinterpret_cast<double*>(work);
    if (radices[0] == 8)
        firstPassGather<8, Inverse, PairsIn>(src, buf, M, bitReverse);
    else
        firstPassGather<4, Inverse, PairsIn>(src, buf, M, bitReverse);
    int64_t sub = radices[0];
    const double* t = twiddles;
    const bool pairLast = passes >= 3 && radices[passes - 1] == 4 && radices[passes - 2] == 4 &&
                          M <= pairedRadix4Limit;
    for (int32_t p = 1; p < passes; ++p) {
        const int radix = radices[p];
        if (pairLast && p + 2 == passes) {
            const double* second = t + 6 * sub;
            passPair44<Inverse, !PairsOut>(buf, dst, M, sub, t, second);
            break;
        }
        if (p + 1 < passes)
            runPass<Inverse, false>(radix, buf, buf, M, sub, t);
        else
            runPass<Inverse, !PairsOut>(radix, buf, dst, M, sub, t);
        t += 2 * sub * (radix - 1);
        sub *= radix;
    }
}

template <bool Inverse>
void rowTransform(double* data, int32_t n, const double* twiddles, uint8_t* work, bool firstDone)
{
    int32_t radices[8];
    const int32_t passes = fftComplexPassPlan(log2Of(n), radices);
    double* buf = aligned16(data) ? data : reinterpret_cast<double*>(work);
    if (firstDone)
        buf = data;
    else if (radices[0] == 8)
        firstPassInOrder<8, Inverse>(data, buf, n);
    else
        firstPassInOrder<4, Inverse>(data, buf, n);
    int64_t sub = radices[0];
    const double* t = twiddles;
    for (int32_t p = 1; p < passes; ++p) {
        const int radix = radices[p];
        runPass<Inverse, false>(radix, buf, p + 1 < passes ? buf : data, n, sub, t);
        t += 2 * sub * (radix - 1);
        sub *= radix;
    }
}

int64_t reverseBits(int64_t v, int32_t bits)
{
    int64_t r = 0;
    for (int32_t i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
    return r;
}

// Row r of the bit-reversed array holds the values s = bitrev(r) + rows j, for j in
// bit-reversed order: block b of the row gathers the eight values base + s + q M/8 with
// base = rows bitrev(b), exactly as the first pass of the medium transform does. Rows r
// and r + rows/2 (s and s + 1) share the lanes; the blocks run outermost so that all rows
// read each stretch of the source together.
template <bool Inverse>
void rowsFirstPassGather(const double* src, double* dst, int32_t m, int32_t n,
                         const int32_t* bitReverse)
{
    const int64_t rows = int64_t(1) << n;
    const int64_t rowLength = int64_t(1) << (m - n);
    const int64_t step = 2 * (int64_t(1) << (m - 3));  // doubles between the inputs of a block
    int64_t rowOf[64];
    for (int64_t s = 0; s < rows; s += 2) rowOf[s] = reverseBits(s, n);
    for (int64_t b = 0; b < rowLength / 8; ++b) {
        // Entry i is 2 bitrev(i) over m - 2 bits; b shifted up n + 1 bits reverses over m - n - 3.
        const double* z = src + rows * bitReverse[b << (n + 1)];
        for (int64_t s = 0; s < rows; s += 2) {
            Cx2 y[8];
#pragma GCC unroll 8
            for (int q = 0; q < 8; ++q)
                y[q] = fftk::loadInterleavedAs<Inverse>(z + 2 * s + q * step);
            dft<8>(y);
            double* first = dst + 2 * (rowOf[s] * rowLength + 8 * b);
            storeTwoBlocks<8, Inverse>(first, first + 2 * (rows / 2) * rowLength, y);
        }
    }
}

}  // namespace

template <int Radix, bool Inverse>
void fftPairPass(const double* in, double* out, int64_t count, int64_t sub, const double* twiddles)
{
    pass<Radix, Inverse, false>(in, out, count, sub, twiddles);
}
template void fftPairPass<4, false>(const double*, double*, int64_t, int64_t, const double*);
template void fftPairPass<4, true>(const double*, double*, int64_t, int64_t, const double*);
template void fftPairPass<8, false>(const double*, double*, int64_t, int64_t, const double*);
template void fftPairPass<8, true>(const double*, double*, int64_t, int64_t, const double*);

void fftComplexForward(const double* src, double* dst, int32_t M, const double* twiddles,
                       const int32_t* bitReverse, uint8_t* work)
{
    complexTransform<false, false, false>(src, dst, M, twiddles, bitReverse, work);
}

void fftComplexInverse(const double* src, double* dst, int32_t M, const double* twiddles,
                       const int32_t* bitReverse, uint8_t* work)
{
    complexTransform<true, false, false>(src, dst, M, twiddles, bitReverse, work);
}

void fftComplexForwardToPairs(const double* src, double* dst, int32_t M, const double* twiddles,
                              const int32_t* bitReverse, uint8_t* work)
{
    complexTransform<false, false, true>(src, dst, M, twiddles, bitReverse, work);
}

void fftComplexInverseFromPairs(const double* src, double* dst, int32_t M,
                                const double* twiddles, const int32_t* bitReverse, uint8_t* work)
{
    complexTransform<true, true, false>(src, dst, M, twiddles, bitReverse, work);
}

void fftComplexForwardInPlace(double* data, int32_t n, const double* twiddles, uint8_t* work)
{
    rowTransform<false>(data, n, twiddles, work, false);
}

void fftComplexInverseInPlace(double* data, int32_t n, const double* twiddles, uint8_t* work)
{
    rowTransform<true>(data, n, twiddles, work, false);
}

void fftComplexForwardRowRest(double* data, int32_t n, const double* twiddles)
{
    rowTransform<false>(data, n, twiddles, nullptr, true);
}

void fftComplexInverseRowRest(double* data, int32_t n, const double* twiddles)
{
    rowTransform<true>(data, n, twiddles, nullptr, true);
}

void fftRowsFirstPassForward(const double* src, double* dst, int32_t m, int32_t n,
                             const int32_t* bitReverse)
{
    rowsFirstPassGather<false>(src, dst, m, n, bitReverse);
}

void fftRowsFirstPassInverse(const double* src, double* dst, int32_t m, int32_t n,
                             const int32_t* bitReverse)
{
    rowsFirstPassGather<true>(src, dst, m, n, bitReverse);
}

// ---------------------------------------------------------------------------------------
// Split and merge. Bins k and M - k depend only on each other, so every pair of bins is
// read completely before it is written.

namespace {

// Twiddles of bins k, k+1 (k odd) from the two-level table: coarse entry (k-1)/512 times
// the fine pair (k-1) mod 512, which never straddles two coarse entries.
QEL_FFT_INLINE void twoLevelCosSin(const double* table, int64_t k, F2& c, F2& s)
{
    const int64_t j = (k - 1) >> 9;
    const double* fine = table + 2 * ((k - 1) & 511);
    const F2 fc = fftk::load2a(fine), nfs = fftk::load2a(fine + 2);
    const F2 cc = fftk::splat(table[1024 + 2 * j]), ncs = fftk::splat(table[1024 + 2 * j + 1]);
    c = cc * fc - ncs * nfs;
    s = -(cc * nfs + ncs * fc);
}

// Bins k, k+1 (k odd, as the tables pair them) as lanes, against their mirrors M-k, M-k-1.
struct BinPairs {
    F2 re, im;
};

QEL_FFT_INLINE BinPairs loadBins(const double* x)
{
    const F2 a = fftk::load2(x), b = fftk::load2(x + 2);
    return {fftk::lows(a, b), fftk::highs(a, b)};
}
QEL_FFT_INLINE BinPairs loadMirrors(const double* y)
{
    const F2 a = fftk::load2(y), b = fftk::load2(y - 2);
    return {fftk::lows(a, b), fftk::highs(a, b)};
}
QEL_FFT_INLINE void storeBins(double* x, F2 re, F2 im)
{
    fftk::store2(x, fftk::lows(re, im));
    fftk::store2(x + 2, fftk::highs(re, im));
}
// For k + 1 = M/2 the second mirror is bin k + 1 itself; storing it last makes it win.
QEL_FFT_INLINE void storeMirrors(double* y, F2 re, F2 im)
{
    fftk::store2(y, fftk::lows(re, im));
    fftk::store2(y - 2, fftk::highs(re, im));
}

}  // namespace

void fftRealSplit(double* buf, int32_t M, const double* splitTable, int32_t twoLevelOrder)
{
    if (int64_t(2) * M < (int64_t(1) << twoLevelOrder)) {
        for (int64_t k = 1; k < M / 2; k += 2) {
            const double* e = splitTable + 2 * (k - 1);
            double* x = buf + 2 * k;
            double* y = buf + 2 * (M - k);
            // v, t: Z[k]; o, u: Z[M-k]
            const BinPairs z = loadBins(x), w = loadMirrors(y);
            const F2 a = fftk::load2(e), b = fftk::load2(e + 2);
            const F2 tu = z.im + w.im, vo = z.re - w.re;
            const F2 wr = a * tu + b * vo, g = b * tu - a * vo;
            storeBins(x, w.re + wr, g - w.im);
            storeMirrors(y, z.re - wr, g - z.im);
        }
        return;
    }
    const F2 half = fftk::splat(0.5);
    for (int64_t k = 1; k < M / 2; k += 2) {
        F2 c, s;
        twoLevelCosSin(splitTable, k, c, s);
        double* x = buf + 2 * k;
        double* y = buf + 2 * (M - k);
        const BinPairs z = loadBins(x), w = loadMirrors(y);
        const F2 v = half * z.re, t = half * z.im, o = half * w.re, u = half * w.im;
        const F2 vo = v - o, tu = t + u, sum = v + o, dif = t - u;
        const F2 ct = c * tu - s * vo;
        const F2 im = -(s * tu) - c * vo;
        storeBins(x, sum + ct, dif + im);
        storeMirrors(y, sum - ct, im - dif);
    }
}

// Z in the pair layout, bins k, k+1 (k odd) straddle the pairs P(k-1) and P(k+1), whose
// outer halves belong to the neighbouring steps; the mirrors M-k, M-k-1 form the pair
// P(M-k-1) in reverse. A step stores bins k, k+1 over the halves of P(k-1) and P(k+1), so
// P(k+1) is loaded before and handed on to the next step.
namespace {

QEL_FFT_INLINE void splitStep(double* buf, int64_t M, int64_t k, const double* splitTable,
                              const Cx2& low, const Cx2& high)
{
    const double* e = splitTable + 2 * (k - 1);
    double* x = buf + 2 * k;
    double* y = buf + 2 * (M - k);
    const Cx2 mirror = fftk::loadPair(y - 2);
    // v, t: Z[k]; o, u: Z[M-k]
    const BinPairs z{fftk::across(low.re, high.re), fftk::across(low.im, high.im)};
    const BinPairs w{fftk::swapped(mirror.re), fftk::swapped(mirror.im)};
    const F2 ta = fftk::load2a(e), tb = fftk::load2a(e + 2);
    const F2 tu = z.im + w.im, vo = z.re - w.re;
    const F2 wr = ta * tu + tb * vo, g = tb * tu - ta * vo;
    storeBins(x, w.re + wr, g - w.im);
    storeMirrors(y, z.re - wr, g - z.im);
}

}  // namespace

void fftRealSplitPairs(double* buf, int32_t M, const double* splitTable)
{
    Cx2 low = fftk::loadPair(buf);
    const double a = low.re[0], b = low.im[0];
    buf[0] = a + b;
    buf[1] = a - b;
    // Two steps at a time (M/4 steps, an even count): the pair handed on stays in place.
    for (int64_t k = 1; k < M / 2; k += 4) {
        const Cx2 mid = fftk::loadPair(buf + 2 * (k + 1));
        const Cx2 high = fftk::loadPair(buf + 2 * (k + 3));
        splitStep(buf, M, k, splitTable, low, mid);
        splitStep(buf, M, k + 2, splitTable, mid, high);
        low = high;
    }
}

namespace {

// The mirror image of the split: 2 Z goes out in the pair layout. Bin k completes P(k-1),
// whose other lane, bin k-1, the step before computed.
QEL_FFT_INLINE void mergeStep(const double* src, double* dst, int64_t M, int64_t k,
                              const double* mergeTable, Cx2& low)
{
    const double* e = mergeTable + 2 * (k - 1);
    // o, v: X[k]; t, w: X[M-k]
    const BinPairs x = loadBins(src + 2 * k), y = loadMirrors(src + 2 * (M - k));
    const F2 c = fftk::load2a(e), s = -fftk::load2a(e + 2);
    const F2 sum = x.re + y.re, dif = x.im - y.im;
    const F2 ot = x.re - y.re, vw = x.im + y.im;
    const F2 rot = s * ot + c * vw;
    const F2 im = c * ot - s * vw;
    const Cx2 z{sum - rot, dif + im};
    fftk::storePair(dst + 2 * (k - 1), {fftk::across(low.re, z.re), fftk::across(low.im, z.im)});
    // For k + 1 = M/2 this pair holds bin M/2 from the mirror side, as the last store.
    fftk::storePair(dst + 2 * (M - k - 1), {fftk::swapped(sum + rot), fftk::swapped(im - dif)});
    low = z;
}

}  // namespace

void fftRealMergePairs(const double* src, double* dst, int32_t M, const double* mergeTable)
{
    const double dc = src[0], nyquist = src[1];
    Cx2 low{fftk::make2(0.0, dc + nyquist), fftk::make2(0.0, dc - nyquist)};
    for (int64_t k = 1; k < M / 2; k += 4) {
        mergeStep(src, dst, M, k, mergeTable, low);
        mergeStep(src, dst, M, k + 2, mergeTable, low);
    }
}

void fftRealMerge(const double* src, double* dst, int32_t M, const double* mergeTable, int32_t twoLevelOrder)
{
    if (int64_t(2) * M < (int64_t(1) << twoLevelOrder)) {
        for (int64_t k = 1; k < M / 2; k += 2) {
            const double* e = mergeTable + 2 * (k - 1);
            // o, v: X[k]; t, w: X[M-k]
            const BinPairs x = loadBins(src + 2 * k), y = loadMirrors(src + 2 * (M - k));
            const F2 c = fftk::load2(e), s = -fftk::load2(e + 2);
            const F2 sum = x.re + y.re, dif = x.im - y.im;
            const F2 ot = x.re - y.re, vw = x.im + y.im;
            const F2 rot = s * ot + c * vw;
            const F2 im = c * ot - s * vw;
            storeBins(dst + 2 * k, sum - rot, dif + im);
            storeMirrors(dst + 2 * (M - k), sum + rot, im - dif);
        }
        return;
    }
    for (int64_t k = 1; k < M / 2; k += 2) {
        F2 c, s;
        twoLevelCosSin(mergeTable, k, c, s);
        const BinPairs x = loadBins(src + 2 * k), y = loadMirrors(src + 2 * (M - k));
        const F2 sum = x.re + y.re, dif = x.im - y.im;
        const F2 ot = x.re - y.re, vw = x.im + y.im;
        const F2 rot = s * ot + c * vw;
        const F2 im = c * ot - s * vw;
        storeBins(dst + 2 * k, sum - rot, dif + im);
        storeMirrors(dst + 2 * (M - k), sum + rot, im - dif);
    }
}

}  // namespace qel
