// The body of one build of the SSSE3 and SSE4.1 variants: two-lane butterflies on the
// split-pair layout, the mid-size complex FFT, the sub-transform kernel, the large-order driver
// and the transform entries. Included once by each build's source after it names its
// instruction set in QEL_SSE_TARGET; everything has internal linkage, so the builds share no
// compiled function and no inline function of other files is compiled for them. Any thread.
#pragma once

#ifndef QEL_SSE_TARGET
#error "define QEL_SSE_TARGET (the build's instruction set) before including this body"
#endif

#include "FFT/SSE/FFTSSE.h"

#if QEL_FFT_SSE_BUILT

#include "FFT/FFTCodelets.h"
#include "FFT/FFTComplex.h"
#include "FFT/FFTEntrySupport.h"
#include "FFT/FFTGeneric.h"
#include "FFT/FFTLarge.h"

#include <bit>
#include <cstdint>
#include <emmintrin.h>

#define QEL_SSE __attribute__((target(QEL_SSE_TARGET)))
#define QEL_SSE_INLINE inline __attribute__((always_inline, target(QEL_SSE_TARGET)))

namespace qel {
namespace {

using V = __m128d;

// The rotations of the mid-size passes and of the sub-transform kernel use sqrt(1/2) one unit
// in the last place low, the value these transforms were tuned with.
constexpr double sqrtHalfLow = std::bit_cast<double>(uint64_t(0x3FE6A09E667F3BCC));

QEL_SSE_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
QEL_SSE_INLINE V sub(V a, V b) { return _mm_sub_pd(a, b); }
QEL_SSE_INLINE V mul(V a, V b) { return _mm_mul_pd(a, b); }

// Two neighbouring complex values, split: both real parts, then both imaginary parts.
struct P2 {
    V re, im;
};

QEL_SSE_INLINE P2 operator+(P2 a, P2 b) { return {add(a.re, b.re), add(a.im, b.im)}; }
QEL_SSE_INLINE P2 operator-(P2 a, P2 b) { return {sub(a.re, b.re), sub(a.im, b.im)}; }
// a - i b and a + i b, without multiplications.
QEL_SSE_INLINE P2 minusI(P2 a, P2 b) { return {add(a.re, b.im), sub(a.im, b.re)}; }
QEL_SSE_INLINE P2 plusI(P2 a, P2 b) { return {sub(a.re, b.im), add(a.im, b.re)}; }
// a + R(b) and a - R(b), R being the rotation by -i (forward) or +i (inverse).
template <bool Inverse>
QEL_SSE_INLINE P2 addR(P2 a, P2 b)
{
    return Inverse ? plusI(a, b) : minusI(a, b);
}
template <bool Inverse>
QEL_SSE_INLINE P2 subR(P2 a, P2 b)
{
    return Inverse ? minusI(a, b) : plusI(a, b);
}

QEL_SSE_INLINE P2 load(const double* p) { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
QEL_SSE_INLINE void store(double* p, P2 v)
{
    _mm_store_pd(p, v.re);
    _mm_store_pd(p + 2, v.im);
}
QEL_SSE_INLINE void storeUnaligned(double* p, P2 v)
{
    _mm_storeu_pd(p, v.re);
    _mm_storeu_pd(p + 2, v.im);
}
QEL_SSE_INLINE void storeInterleaved(double* p, P2 v)
{
    _mm_storeu_pd(p, _mm_unpacklo_pd(v.re, v.im));
    _mm_storeu_pd(p + 2, _mm_unpackhi_pd(v.re, v.im));
}
// Value a of one group and value b of the next, each interleaved, as one pair.
QEL_SSE_INLINE P2 loadAcross(const double* a, const double* b)
{
    const V x = _mm_loadu_pd(a), y = _mm_loadu_pd(b);
    return {_mm_unpacklo_pd(x, y), _mm_unpackhi_pd(x, y)};
}

QEL_SSE_INLINE bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// v times a stored twiddle (w_r, w_i) = (cos, -sin), or times its conjugate for the inverse.
template <bool Inverse>
QEL_SSE_INLINE P2 mulTwiddle(P2 v, const double* w)
{
    const V wr = _mm_load_pd(w), wi = _mm_load_pd(w + 2);
    if (Inverse) return {add(mul(v.re, wr), mul(v.im, wi)), sub(mul(v.im, wr), mul(v.re, wi))};
    return {sub(mul(v.re, wr), mul(v.im, wi)), add(mul(v.im, wr), mul(v.re, wi))};
}

// Radix-4 DFT of v[0..3] in natural order, in place.
template <bool Inverse>
QEL_SSE_INLINE void radix4(P2* v)
{
    const P2 a = v[0] + v[2], b = v[0] - v[2], c = v[1] + v[3], d = v[1] - v[3];
    v[0] = a + c;
    v[2] = a - c;
    v[1] = addR<Inverse>(b, d);
    v[3] = subR<Inverse>(b, d);
}

// Radix-8 DFT of v[0..7] in natural order, in place. The eighth-turn rotations sum first and
// then multiply in the first pass (FirstPass), multiply first in the combine passes.
template <bool Inverse, bool FirstPass>
QEL_SSE_INLINE void radix8(P2* v)
{
    const P2 A0 = v[0] + v[4], A1 = v[0] - v[4], A2 = v[2] + v[6], d26 = v[2] - v[6];
    const P2 B0 = v[1] + v[5], B1 = v[1] - v[5], B2 = v[3] + v[7], d37 = v[3] - v[7];
    const P2 C0 = A0 + A2, C2 = A0 - A2, C1 = addR<Inverse>(A1, d26), C3 = subR<Inverse>(A1, d26);
    const P2 D0 = B0 + B2, D2 = B0 - B2, D1 = addR<Inverse>(B1, d37), D3 = subR<Inverse>(B1, d37);
    const V s = _mm_set1_pd(sqrtHalfLow), ms = _mm_set1_pd(-sqrtHalfLow);
    P2 E1, E3;
    if (FirstPass) {
        if (!Inverse) {
            E1 = {mul(add(D1.re, D1.im), s), mul(sub(D1.im, D1.re), s)};
            E3 = {mul(sub(D3.re, D3.im), ms), mul(add(D3.im, D3.re), ms)};
        } else {
            E1 = {mul(sub(D1.re, D1.im), s), mul(add(D1.im, D1.re), s)};
            E3 = {mul(add(D3.re, D3.im), ms), mul(sub(D3.im, D3.re), ms)};
        }
    } else {
        const V s1 = mul(D1.re, s), s2 = mul(D1.im, s), s3 = mul(D3.re, ms), s4 = mul(D3.im, ms);
        if (!Inverse) {
            E1 = {add(s1, s2), sub(s2, s1)};
            E3 = {sub(s3, s4), add(s4, s3)};
        } else {
            E1 = {sub(s1, s2), add(s2, s1)};
            E3 = {add(s3, s4), sub(s4, s3)};
        }
    }
    v[0] = C0 + D0;
    v[4] = C0 - D0;
    v[2] = addR<Inverse>(C2, D2);
    v[6] = subR<Inverse>(C2, D2);
    v[1] = C1 + E1;
    v[5] = C1 - E1;
    v[3] = C3 + E3;
    v[7] = C3 - E3;
}

template <int Radix, bool Inverse, bool FirstPass>
QEL_SSE_INLINE void butterfly(P2* v)
{
    if constexpr (Radix == 4)
        radix4<Inverse>(v);
    else
        radix8<Inverse, FirstPass>(v);
}

template <int Radix>
constexpr int reversed(int j)
{
    constexpr int r4[4] = {0, 2, 1, 3};
    constexpr int r8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return Radix == 4 ? r4[j] : r8[j];
}

// Two groups of the first pass as the lanes of one butterfly: input i of the groups lies at
// x0 + i step and x1 + i step doubles and enters as value rev(i) when Reversed; the Radix outputs
// of each group go to out0 and out1 as split pairs.
template <int Radix, bool Inverse, bool Reversed>
QEL_SSE_INLINE void firstPassPair(const double* x0, const double* x1, int64_t step, double* out0, double* out1)
{
    P2 v[Radix];
#pragma GCC unroll 8
    for (int i = 0; i < Radix; ++i) {
        const int64_t at = (Reversed ? reversed<Radix>(i) : i) * step;
        v[i] = loadAcross(x0 + at, x1 + at);
    }
    butterfly<Radix, Inverse, true>(v);
#pragma GCC unroll 4
    for (int q = 0; q < Radix; q += 2) {
        store(out0 + 2 * q, {_mm_unpacklo_pd(v[q].re, v[q + 1].re), _mm_unpacklo_pd(v[q].im, v[q + 1].im)});
        store(out1 + 2 * q, {_mm_unpackhi_pd(v[q].re, v[q + 1].re), _mm_unpackhi_pd(v[q].im, v[q + 1].im)});
    }
}

// The permuting first pass of the mid-size FFT: group g gathers z[rev(g) + i n/Radix] and writes
// positions g Radix ..; G = n / Radix groups. Groups g, g + G/2, g + G/4 and g + 3G/4 start at
// four consecutive values, so one permutation entry serves all four and every line of the
// source that a step touches is used whole.
template <int Radix, bool Inverse>
QEL_SSE_INLINE void firstPassPermuted(const double* src, double* area, int64_t n, const int32_t* perm)
{
    const int64_t groups = n / Radix, step = 2 * groups;
    constexpr int64_t ahead = 4;
    for (int64_t g = 0; g < groups / 4; ++g) {
        const double* x = src + perm[g * (Radix / 4)];
        // The bases jump with the bit reversal, out of the hardware prefetchers' sight; the
        // table names the lines of a later step.
        if (g + ahead < groups / 4) {
            const double* later = src + perm[(g + ahead) * (Radix / 4)];
#pragma GCC unroll 8
            for (int i = 0; i < Radix; ++i) _mm_prefetch(reinterpret_cast<const char*>(later + i * step), _MM_HINT_T0);
        }
        for (int64_t h = 0; h < 2; ++h) {
            const int64_t group = g + h * (groups / 4);
            firstPassPair<Radix, Inverse, false>(x + 4 * h, x + 4 * h + 2, step, area + 2 * Radix * group,
                                                 area + 2 * Radix * (group + groups / 2));
        }
    }
}

// The first pass of the sub-transform kernel: group g is the eight values from 8 g on, in
// bit-reversed order; two neighbouring groups per step.
template <bool Inverse>
QEL_SSE_INLINE void firstPassRows(const double* data, double* area, int64_t S)
{
    for (int64_t g = 0; g < S / 8; g += 2)
        firstPassPair<8, Inverse, true>(data + 16 * g, data + 16 * g + 16, 2, area + 16 * g, area + 16 * g + 16);
}

enum class Output { Pairs, PairsUnaligned, Interleaved };

// One combine pass of radix R from sub-transforms of length L to length R L over n values:
// in the split-pair layout from `in` (16-byte aligned) to `out` (may be `in`). Each step reads
// all of its values before it writes.
template <int Radix, bool Inverse, Output Out = Output::Pairs>
QEL_SSE_INLINE void combine(const double* in, double* out, int64_t n, int64_t L, const double* tw)
{
    for (int64_t h = 0; h < n; h += Radix * L) {
        const double* from = in + 2 * h;
        double* to = out + 2 * h;
        const double* w = tw;
        for (int64_t k = 0; k < L; k += 2, w += 4 * (Radix - 1)) {
            P2 v[Radix];
#pragma GCC unroll 8
            for (int j = 0; j < Radix; ++j) v[j] = load(from + 2 * (reversed<Radix>(j) * L + k));
#pragma GCC unroll 8
            for (int j = 1; j < Radix; ++j) v[j] = mulTwiddle<Inverse>(v[j], w + 4 * (j - 1));
            butterfly<Radix, Inverse, false>(v);
#pragma GCC unroll 8
            for (int q = 0; q < Radix; ++q) {
                double* p = to + 2 * (q * L + k);
                if constexpr (Out == Output::Pairs)
                    store(p, v[q]);
                else if constexpr (Out == Output::PairsUnaligned)
                    storeUnaligned(p, v[q]);
                else
                    storeInterleaved(p, v[q]);
            }
        }
    }
}

// The passes after the first, in `area`, up to the last one; returns the last pass's twiddles
// and leaves its sub-transform length in L.
template <bool Inverse>
QEL_SSE_INLINE const double* middlePasses(double* area, int64_t n, const int32_t* radices, int32_t passes,
                                          int64_t& L, const double* tw)
{
    L = radices[0];
    for (int32_t p = 1; p + 1 < passes; ++p) {
        if (radices[p] == 4) {
            combine<4, Inverse>(area, area, n, L, tw);
            tw += 2 * 3 * L;
            L *= 4;
        } else {
            combine<8, Inverse>(area, area, n, L, tw);
            tw += 2 * 7 * L;
            L *= 8;
        }
    }
    return tw;
}

// Complex DFT of n interleaved values: a permuting first pass, the passes in the destination
// when it is 16-byte aligned and apart from the source (else in the work buffer), a last
// radix-8 pass that writes interleaved values in natural order.
template <bool Inverse>
QEL_SSE void midComplex(const double* src, double* dst, int64_t n, const double* tw, const int32_t* perm,
                        double* work)
{
    double* area = src != dst && aligned16(dst) ? dst : work;
    int32_t radices[8];
    const int32_t passes = fftMidPassPlanSSE(std::countr_zero(uint64_t(n)), radices);
    if (radices[0] == 8)
        firstPassPermuted<8, Inverse>(src, area, n, perm);
    else
        firstPassPermuted<4, Inverse>(src, area, n, perm);
    int64_t L = 0;
    tw = middlePasses<Inverse>(area, n, radices, passes, L, tw);
    combine<8, Inverse, Output::Interleaved>(area, dst, n, L, tw);
}

// Row of S bit-reversed interleaved values to its DFT in the split-pair layout, in place; the
// passes run in the work buffer when the row is not 16-byte aligned.
template <bool Inverse>
QEL_SSE void subTransform(double* data, int64_t S, const double* tw, double* work)
{
    const bool aligned = aligned16(data);
    double* area = aligned ? data : work;
    int32_t radices[8];
    const int32_t passes = fftMidPassPlanSSE(std::countr_zero(uint64_t(S)), radices);
    firstPassRows<Inverse>(data, area, S);
    int64_t L = 0;
    tw = middlePasses<Inverse>(area, S, radices, passes, L, tw);
    if (aligned)
        combine<8, Inverse, Output::Pairs>(area, data, S, L, tw);
    else
        combine<8, Inverse, Output::PairsUnaligned>(area, data, S, L, tw);
}

// destination[rev_n(j)] = source[j]: groups of four for n = 17, else 32 x 32 tiles of the
// 32-row view, exchanged in pairs through the two tile buffers at the start of work.
void bitReverse(const FFTSSEBuild& build, const FFTSpec* spec, const double* src, double* dst, int32_t n,
                uint8_t* work)
{
    const int64_t values = int64_t(1) << n;
    if (n == 17) {
        if (src == dst)
            fftBitReverseInPlace(dst, int32_t(values), spec->bitReverse);
        else
            fftBitReverseCopy(src, dst, int32_t(values), spec->bitReverse);
        return;
    }
    const auto stride = int32_t(values / 32);
    const int64_t tiles = values / 1024;
    const int32_t* starts = spec->bitReverse;
    const int32_t* swaps = starts + tiles;
    auto* first = reinterpret_cast<double*>(work);
    auto* second = reinterpret_cast<double*>(work + 16384);
    if (src != dst && n < build.copyFromLog2) {
        for (int64_t k = 0; k < tiles; ++k) {
            fftGatherTile(src + 2 * int64_t(starts[k]), first, stride, 32, 32);
            fftBitReverseTile(first, 1024, swaps);
            fftScatterTile(dst + 64 * k, first, stride, 32, 32, 0);
        }
        return;
    }
    if (src != dst) {
        const auto* from = reinterpret_cast<const uint8_t*>(src);
        auto* to = reinterpret_cast<uint8_t*>(dst);
        for (int64_t done = 0; done < 16 * values; done += build.copyChunkBytes)
            fftCopy(from + done, to + done, build.copyChunkBytes);
    }
    for (int64_t k = 0; k < tiles; ++k) {
        const int64_t partner = starts[k], column = 32 * k;
        if (partner < column) continue;  // exchanged when the smaller of the pair came up
        fftGatherTile(dst + 2 * column, first, stride, 32, 32);
        fftBitReverseTile(first, 1024, swaps);
        if (partner > column) {
            fftGatherTile(dst + 2 * partner, second, stride, 32, 32);
            fftBitReverseTile(second, 1024, swaps);
            fftScatterTile(dst + 2 * partner, first, stride, 32, 32, 0);
            fftScatterTile(dst + 2 * column, second, stride, 32, 32, 0);
        } else {
            fftScatterTile(dst + 2 * column, first, stride, 32, 32, 0);
        }
    }
}

// A level of 2^n bit-reversed values in place: every row to its DFT (the sub-transform kernel,
// or one more level), then the rows combined column block by column block in the work buffer.
// The top level leaves interleaved values, a deeper one the split-pair layout.
template <bool Inverse>
QEL_SSE void level(const FFTSSEBuild& build, const FFTSpec* spec, double* data, int32_t n, int32_t depth,
                   uint8_t* work)
{
    const int32_t rowsLog2 = build.rows(n), d = n - rowsLog2;
    const int64_t S = int64_t(1) << d, rows = int64_t(1) << rowsLog2;
    const bool scaled = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    for (int64_t i = 0; i < rows; ++i) {
        double* row = data + 2 * i * S;
        if (d > 16) {
            level<Inverse>(build, spec, row, d, depth + 1, work);
        } else {
            subTransform<Inverse>(row, S, spec->twiddles, reinterpret_cast<double*>(work));
            if (scaled) fftScaleInPlace(row, int32_t(2 * S), spec->scale);
        }
    }
    const int64_t R = int64_t(1) << (build.block(n) - rowsLog2);
    // No order recurses more than once: levels 0 and 1.
    const double* cursor = spec->levelTables[depth > 0 ? 1 : 0];
    auto* block = reinterpret_cast<double*>(work);
    for (int64_t column = 0; column < S; column += R) {
        fftGatherTile(data + 2 * column, block, int32_t(S), int32_t(rows), int32_t(R));
        int64_t groups = rows, w = R;
        for (int32_t done = 0; done < rowsLog2;) {
            const int32_t left = rowsLog2 - done;
            if (left == 2 || left == 4 || left == 6) {
                groups /= 4;
                (Inverse ? fftColumnRadix4Inverse : fftColumnRadix4Forward)(block, int32_t(w), int32_t(groups), cursor);
                cursor += 2 * (groups == 1 ? w : 3 * w);
                w *= 4;
                done += 2;
            } else {
                groups /= 8;
                (Inverse ? fftColumnRadix8Inverse : fftColumnRadix8Forward)(block, int32_t(w), int32_t(groups), cursor);
                cursor += 2 * 7 * w;
                w *= 8;
                done += 3;
            }
        }
        fftScatterTile(data + 2 * column, block, int32_t(S), int32_t(rows), int32_t(R), depth == 0 ? 1 : 0);
    }
}

template <bool Inverse>
QEL_SSE void largeOrder(const FFTSSEBuild& build, const FFTSpec* spec, const double* src, double* dst, int32_t n,
                        uint8_t* work)
{
    bitReverse(build, spec, src, dst, n, work);
    level<Inverse>(build, spec, dst, n, 0, work);
}

template <bool Inverse>
QEL_SSE int32_t transform(const FFTSSEBuild& build, const double* src, double* dst, const FFTSpec* spec,
                          uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, build.tag)) return status;
    const int32_t order = spec->order;
    const bool scaled = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    if (order <= 5) {
        if (Inverse)
            (scaled ? fftRealInverseScaledCodelets : fftRealInverseCodelets)[order](src, dst, spec->scale);
        else
            (scaled ? fftRealForwardScaledCodelets : fftRealForwardCodelets)[order](src, dst, spec->scale);
        return fftStatusOk;
    }
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;
    auto* scratch = reinterpret_cast<double*>(buffer.get());
    const int32_t n = int32_t(1) << (order - 1);

    if (!Inverse) {
        if (order == 6) {
            (scaled ? fftComplexCodelet32ForwardScaled : fftComplexCodelet32Forward)(src, dst, spec->scale);
        } else if (order <= 17) {
            midComplex<false>(src, dst, n, spec->twiddles, spec->bitReverse, scratch);
            if (scaled) fftScaleInPlace(dst, 2 * n, spec->scale);
        } else {
            largeOrder<false>(build, spec, src, dst, order - 1, buffer.get());
        }
        const double a = dst[0], b = dst[1];
        dst[0] = a + b;
        dst[1] = a - b;
        fftRealSplit(dst, n, spec->splitTable, build.twoLevelOrder);
        return fftStatusOk;
    }
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
    fftRealMerge(src, dst, n, spec->mergeTable, build.twoLevelOrder);
    if (order == 6) {
        (scaled ? fftComplexCodelet32InverseScaled : fftComplexCodelet32Inverse)(dst, dst, spec->scale);
    } else if (order <= 17) {
        midComplex<true>(dst, dst, n, spec->twiddles, spec->bitReverse, scratch);
        if (scaled) fftScaleInPlace(dst, 2 * n, spec->scale);
    } else {
        largeOrder<true>(build, spec, dst, dst, order - 1, buffer.get());
    }
    return fftStatusOk;
}

}  // namespace
}  // namespace qel

// The entries and the kernel table of the build named by Suffix (SSSE3 or SSE41).
#define QEL_SSE_DEFINE_BUILD(Suffix)                                                                           \
    namespace qel {                                                                                            \
    int32_t fftGetSize##Suffix(int32_t order, int32_t flag, int32_t /*hint*/, int32_t* specBytes,              \
                               int32_t* initBytes, int32_t* workBytes)                                         \
    {                                                                                                          \
        return fftGetSizeSSE(fft##Suffix##Build, order, flag, specBytes, initBytes, workBytes);                \
    }                                                                                                          \
    int32_t fftInit##Suffix(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,    \
                            uint8_t* initBuffer)                                                               \
    {                                                                                                          \
        return fftInitSSE(fft##Suffix##Build, spec, order, flag, hint, specMemory, initBuffer);                \
    }                                                                                                          \
    QEL_SSE int32_t fftForwardRealToPacked##Suffix(const double* src, double* dst, const FFTSpec* spec,        \
                                                   uint8_t* work)                                              \
    {                                                                                                          \
        return transform<false>(fft##Suffix##Build, src, dst, spec, work);                                     \
    }                                                                                                          \
    QEL_SSE int32_t fftInverseFromPacked##Suffix(const double* src, double* dst, const FFTSpec* spec,          \
                                                 uint8_t* work)                                                \
    {                                                                                                          \
        return transform<true>(fft##Suffix##Build, src, dst, spec, work);                                      \
    }                                                                                                          \
    const FFTSSEKernels fft##Suffix##Kernels = {                                                               \
        &fft##Suffix##Build,       fftGetSize##Suffix,  fftInit##Suffix,     fftForwardRealToPacked##Suffix,   \
        fftInverseFromPacked##Suffix, midComplex<false>, midComplex<true>,   subTransform<false>,              \
        subTransform<true>,        largeOrder<false>,   largeOrder<true>,                                      \
    };                                                                                                         \
    }

#endif
