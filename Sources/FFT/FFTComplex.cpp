#include "FFT/FFTComplex.h"

#include "FFT/FFTGeneric.h"
#include "FFT/FFTKernels.h"

namespace qel {

using fftk::Cx;
using fftk::Cx2;

namespace {

// Position j of a run of R sub-blocks holds the sub-transform of index bitrev(j).
constexpr int reversed4[4] = {0, 2, 1, 3};
constexpr int reversed8[8] = {0, 4, 2, 6, 1, 5, 3, 7};

template <int Radix>
constexpr int reversedPosition(int j)
{
    return Radix == 8 ? reversed8[j] : reversed4[j];
}

template <int Radix, bool Inverse>
QEL_FFT_INLINE void dft(Cx2* y)
{
    if constexpr (Radix == 8) fftk::dft8<Inverse>(y);
    else fftk::dft4<Inverse>(y[0], y[1], y[2], y[3]);
}

template <int Radix, bool Inverse>
QEL_FFT_INLINE void dft(Cx* y)
{
    if constexpr (Radix == 8) fftk::dft8<Inverse>(y);
    else fftk::dft4<Inverse>(y[0], y[1], y[2], y[3]);
}

QEL_FFT_INLINE bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

int32_t log2Of(int64_t n)
{
    int32_t m = 0;
    while ((int64_t(1) << m) < n) ++m;
    return m;
}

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
                y[p] = fftk::mulTwiddle<false>(y[p], fftk::loadPair(t + 4 * (p - 1)));
            dft<Radix, false>(y);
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

template <bool Inverse, bool Interleave>
void runPass(int radix, const double* in, double* out, int64_t count, int64_t sub,
             const double* twiddles)
{
    if (radix == 8)
        pass<8, Inverse, Interleave>(in, out, count, sub, twiddles);
    else
        pass<4, Inverse, Interleave>(in, out, count, sub, twiddles);
}

QEL_FFT_INLINE void storeBlockAsPairs(double* out, const Cx* y, int count)
{
#pragma GCC unroll 4
    for (int q = 0; q < count; q += 2) {
        out[2 * q] = y[q].r;
        out[2 * q + 1] = y[q + 1].r;
        out[2 * q + 2] = y[q].i;
        out[2 * q + 3] = y[q + 1].i;
    }
}

// First pass of the medium transform: gathers through the bit-reversal table, so there is
// no permutation pass of its own. Radix 8 runs two blocks side by side as the two lanes.
template <int Radix, bool Inverse>
void firstPassGather(const double* src, double* out, int64_t M, const int32_t* bitReverse)
{
    const int64_t quarter = M / 4;
    const int64_t blocks = M / Radix;
    if constexpr (Radix == 8) {
        constexpr int offsetOf[8] = {0, 0, 1, 1, 2, 2, 3, 3};  // in quarters of M
        constexpr int entryOf[8] = {0, 1, 0, 1, 0, 1, 0, 1};
        for (int64_t b = 0; b < blocks; b += 2) {
            const double* z[4] = {src + bitReverse[2 * b], src + bitReverse[2 * b + 1],
                                  src + bitReverse[2 * b + 2], src + bitReverse[2 * b + 3]};
            Cx2 y[8];
#pragma GCC unroll 8
            for (int q = 0; q < 8; ++q) {
                const int64_t at = 2 * quarter * offsetOf[q];
                const double* lo = z[entryOf[q]] + at;
                const double* hi = z[2 + entryOf[q]] + at;
                y[q] = Inverse ? Cx2{lo[1], hi[1], lo[0], hi[0]} : Cx2{lo[0], hi[0], lo[1], hi[1]};
            }
            fftk::dft8<false>(y);
            double* o0 = out + 16 * b;
            double* o1 = o0 + 16;
#pragma GCC unroll 4
            for (int q = 0; q < 8; q += 2) {
                const Cx2 a = y[q], c = y[q + 1];
                const Cx2 lo = Inverse ? Cx2{a.i0, c.i0, a.r0, c.r0} : Cx2{a.r0, c.r0, a.i0, c.i0};
                const Cx2 hi = Inverse ? Cx2{a.i1, c.i1, a.r1, c.r1} : Cx2{a.r1, c.r1, a.i1, c.i1};
                fftk::storePair(o0 + 2 * q, lo);
                fftk::storePair(o1 + 2 * q, hi);
            }
        }
    } else {
        for (int64_t b = 0; b < blocks; ++b) {
            Cx y[4];
            const double* z = src + bitReverse[b];
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) y[q] = {z[2 * q * quarter], z[2 * q * quarter + 1]};
            dft<4, Inverse>(y);
            storeBlockAsPairs(out + 8 * b, y, 4);
        }
    }
}

// First pass of a row transform: the data is already in bit-reversed order.
template <int Radix, bool Inverse>
void firstPassInOrder(const double* in, double* out, int64_t count)
{
    for (int64_t b = 0; b < count; b += Radix) {
        Cx y[Radix];
#pragma GCC unroll 8
        for (int j = 0; j < Radix; ++j)
            y[reversedPosition<Radix>(j)] = {in[2 * (b + j)], in[2 * (b + j) + 1]};
        dft<Radix, Inverse>(y);
        storeBlockAsPairs(out + 2 * b, y, Radix);
    }
}

void pairsToInterleaved(double* data, int64_t count)
{
    for (int64_t k = 0; k < count; k += 2) {
        double* p = data + 2 * k;
        const double r1 = p[1];
        p[1] = p[2];
        p[2] = r1;
    }
}

template <bool Inverse>
void complexTransform(const double* src, double* dst, int32_t M, const double* twiddles,
                      const int32_t* bitReverse, uint8_t* work)
{
    int32_t radices[8];
    const int32_t passes = fftComplexPassPlan(log2Of(M), radices);
    // Out of place into an aligned destination, the destination is the scratch itself.
    double* buf = (src != dst && aligned16(dst)) ? dst : reinterpret_cast<double*>(work);
    if (radices[0] == 8)
        firstPassGather<8, Inverse>(src, buf, M, bitReverse);
    else
        firstPassGather<4, Inverse>(src, buf, M, bitReverse);
    int64_t sub = radices[0];
    const double* t = twiddles;
    for (int32_t p = 1; p < passes; ++p) {
        const int radix = radices[p];
        if (p + 1 < passes)
            runPass<Inverse, false>(radix, buf, buf, M, sub, t);
        else if (radix == 8)
            runPass<Inverse, false>(radix, buf, dst, M, sub, t);
        else
            runPass<Inverse, true>(radix, buf, dst, M, sub, t);
        t += 2 * sub * (radix - 1);
        sub *= radix;
    }
    // A radix-8 pass that also interleaves defeats the compiler's pairing of the lanes:
    // those end in the pair layout and are interleaved in a quick sweep of their own.
    if (radices[passes - 1] == 8) pairsToInterleaved(dst, M);
}

template <bool Inverse>
void rowTransform(double* data, int32_t n, const double* twiddles, uint8_t* work)
{
    int32_t radices[8];
    const int32_t passes = fftComplexPassPlan(log2Of(n), radices);
    double* buf = aligned16(data) ? data : reinterpret_cast<double*>(work);
    if (radices[0] == 8)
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
    complexTransform<false>(src, dst, M, twiddles, bitReverse, work);
}

void fftComplexInverse(const double* src, double* dst, int32_t M, const double* twiddles,
                       const int32_t* bitReverse, uint8_t* work)
{
    complexTransform<true>(src, dst, M, twiddles, bitReverse, work);
}

void fftComplexForwardInPlace(double* data, int32_t n, const double* twiddles, uint8_t* work)
{
    rowTransform<false>(data, n, twiddles, work);
}

void fftComplexInverseInPlace(double* data, int32_t n, const double* twiddles, uint8_t* work)
{
    rowTransform<true>(data, n, twiddles, work);
}

// ---------------------------------------------------------------------------------------
// Split and merge. Bins k and M - k depend only on each other, so every pair of bins is
// read completely before it is written.

namespace {

constexpr int32_t twoLevelFrom = 131072;  // M of order 18: twiddles assembled from two tables

// Twiddle of bin k (1 .. M/2) from the two-level table: coarse (k-1)/512 times fine.
struct TwoLevel {
    const double* fine;
    const double* coarse;

    void cosSin(int64_t k, double& c, double& s) const
    {
        const int64_t j = (k - 1) >> 9;
        const int64_t f = k - 512 * j - 1;  // 0 .. 511
        const double* e = fine + 4 * (f >> 1) + (f & 1);
        const double fc = e[0], nfs = e[2];
        const double cc = coarse[2 * j], ncs = coarse[2 * j + 1];
        c = cc * fc - ncs * nfs;
        s = -(cc * nfs + ncs * fc);
    }
};

// Bins k, k+1 as lanes against their mirrors M-k, M-k-1.
QEL_FFT_INLINE Cx2 loadMirror(const double* p) { return {p[0], p[-2], p[1], p[-1]}; }
QEL_FFT_INLINE void storeMirror(double* p, Cx2 v)
{
    p[0] = v.r0;
    p[1] = v.i0;
    p[-2] = v.r1;
    p[-1] = v.i1;
}

}  // namespace

void fftRealSplit(double* buf, int32_t M, const double* splitTable)
{
    if (M < twoLevelFrom) {
        // k = M/2 is its own mirror and comes last, so its mirror-side store wins.
        for (int64_t k = 1; k <= M / 2; k += 2) {
            const double* e = splitTable + 2 * (k - 1);
            double* x = buf + 2 * k;
            double* y = buf + 2 * (M - k);
            const Cx2 z = fftk::loadInterleaved(x), w = loadMirror(y);
            const double a0 = e[0], a1 = e[1], b0 = e[2], b1 = e[3];
            // v, t: Z[k]; o, u: Z[M-k]
            const double tu0 = z.i0 + w.i0, tu1 = z.i1 + w.i1;
            const double vo0 = z.r0 - w.r0, vo1 = z.r1 - w.r1;
            const double w0 = a0 * tu0 + b0 * vo0, w1 = a1 * tu1 + b1 * vo1;
            const double g0 = b0 * tu0 - a0 * vo0, g1 = b1 * tu1 - a1 * vo1;
            fftk::storeInterleaved(x, {w.r0 + w0, w.r1 + w1, g0 - w.i0, g1 - w.i1});
            storeMirror(y, {z.r0 - w0, z.r1 - w1, g0 - z.i0, g1 - z.i1});
        }
        return;
    }
    const TwoLevel tw{splitTable, splitTable + 1024};
    for (int64_t k = 1; k <= M / 2; ++k) {
        double c, s;
        tw.cosSin(k, c, s);
        double* x = buf + 2 * k;
        double* y = buf + 2 * (M - k);
        const double v = 0.5 * x[0], t = 0.5 * x[1], o = 0.5 * y[0], u = 0.5 * y[1];
        const double vo = v - o, tu = t + u, sum = v + o, dif = t - u;
        const double ct = c * tu - s * vo;
        const double im = -(s * tu) - c * vo;
        x[0] = sum + ct;
        x[1] = dif + im;
        y[0] = sum - ct;
        y[1] = im - dif;
    }
}

void fftRealMerge(const double* src, double* dst, int32_t M, const double* mergeTable)
{
    auto mergeBin = [src, dst, M](int64_t k, double c, double s) {
        const double* x = src + 2 * k;
        const double* y = src + 2 * (M - k);
        const double o = x[0], v = x[1], t = y[0], w = y[1];
        const double sum = o + t, dif = v - w, ot = o - t, vw = v + w;
        const double rot = s * ot + c * vw;
        const double im = c * ot - s * vw;
        double* zx = dst + 2 * k;
        double* zy = dst + 2 * (M - k);
        zx[0] = sum - rot;
        zx[1] = dif + im;
        zy[0] = sum + rot;
        zy[1] = im - dif;
    };
    if (M < twoLevelFrom) {
        for (int64_t k = 1; k <= M / 2; k += 2) {
            const double* e = mergeTable + 2 * (k - 1);
            const double c0 = e[0], c1 = e[1], s0 = -e[2], s1 = -e[3];
            mergeBin(k, c0, s0);
            mergeBin(k + 1, c1, s1);
        }
        return;
    }
    const TwoLevel tw{mergeTable, mergeTable + 1024};
    for (int64_t k = 1; k <= M / 2; ++k) {
        double c, s;
        tw.cosSin(k, c, s);
        mergeBin(k, c, s);
    }
}

}  // namespace qel
