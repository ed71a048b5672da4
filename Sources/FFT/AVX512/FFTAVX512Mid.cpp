#include "FFT/AVX512/FFTAVX512Kernels.h"

#if QEL_FFT_AVX_BUILT

namespace qel {

namespace {

using namespace avx512k;

using fftlanes::dft4;
using fftlanes::firstRadix8;
using fftlanes::loadFrame;
using fftlanes::prefetchPair;

// Rows y[0..8) of doubles to their columns, in place: column 2j holds the real parts of the
// eight outputs of butterfly j, column 2j + 1 their imaginary parts.
QEL_AVX512_INLINE void transpose8(__m512d* y)
{
    __m512d t[8], u[8];
    QEL_UNROLLED for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_pd(y[i], y[i + 1]);
        t[i + 1] = _mm512_unpackhi_pd(y[i], y[i + 1]);
    }
    QEL_UNROLLED for (int i = 0; i < 8; i += 4)
        QEL_UNROLLED for (int h = 0; h < 2; ++h) {
            u[i + h] = _mm512_shuffle_f64x2(t[i + h], t[i + h + 2], _MM_SHUFFLE(2, 0, 2, 0));
            u[i + h + 2] = _mm512_shuffle_f64x2(t[i + h], t[i + h + 2], _MM_SHUFFLE(3, 1, 3, 1));
        }
    // u[0]: columns 0, 4 of rows 0-3 as pairs (0, 4, 0, 4); u[1]: columns 1, 5; u[2]: 2, 6; u[3]: 3, 7.
    QEL_UNROLLED for (int h = 0; h < 4; ++h) {
        y[h] = _mm512_shuffle_f64x2(u[h], u[h + 4], _MM_SHUFFLE(2, 0, 2, 0));
        y[h + 4] = _mm512_shuffle_f64x2(u[h], u[h + 4], _MM_SHUFFLE(3, 1, 3, 1));
    }
}

// First pass for n <= 1024: radix 8 on the residues E .. E + 3 of every step (E a multiple of
// four reached through the permutation), each butterfly's eight outputs one split block: E's at
// block k, E + 1's n/16 blocks on, E + 2's n/32 and E + 3's 3n/32.
template <bool Inverse, bool Windowed, bool Ring>
QEL_AVX512 void firstPass8(const FFTFrameSource& frame, double* area, int64_t n, const int32_t* perm)
{
    const FFTFrameSource src = frame;  // out of the stores' reach (see firstPass4Of)
    const D8 c = _mm512_set1_pd(sqrtHalfLow);
    const int64_t quarter = n / 4;  // doubles between a_t and a_(t+1)
    const int64_t blocks = n / 32;
    const int64_t offsets[4] = {0, 2 * blocks, blocks, 3 * blocks};
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t x = 2 * int64_t(perm[4 * k]);
        D8 a[8], y[8];
        QEL_UNROLLED for (int t = 0; t < 8; ++t) loadFrame<Windowed, Ring>(src, x + t * quarter, a[t]);
        firstRadix8<Inverse>(a, c, y);
        transpose8(reinterpret_cast<__m512d*>(y));
        QEL_UNROLLED for (int j = 0; j < 4; ++j) {
            double* block = area + 16 * (k + offsets[j]);
            _mm512_store_pd(block, y[2 * j]);
            _mm512_store_pd(block + 8, y[2 * j + 1]);
        }
    }
}

// Steps of the first pass between asking for a step's source lines and reading them.
constexpr int64_t kFirstPassAhead = 8;

// Block b of four values (four real parts, then four imaginary parts in t) to its place in the
// layout of paired groups of `radix` blocks (see firstPass4).
template <int radixLog2>
QEL_AVX512_INLINE double* pairedPlace(double* area, int64_t b)
{
    const int64_t pairStart = (b >> (radixLog2 + 1)) << radixLog2, r = b & ((int64_t(1) << radixLog2) - 1);
    return area + 16 * (pairStart + r) + 4 * ((b >> radixLog2) & 1);
}
QEL_AVX512_INLINE void putPairedAt(double* p, __m512d t)
{
    _mm256_store_pd(p, _mm512_castpd512_pd256(t));
    _mm256_store_pd(p + 8, _mm512_extractf64x4_pd(t, 1));
}

// The first pass's frame as four quarters, each in one piece: a frame laid out in one piece, or
// one a ring holds whose end falls between quarters (as a hop of a quarter or a half of the
// frame has it). Its lines are read through a pointer per quarter, without the ring's index
// arithmetic and wrap test per load.
struct FrameQuarters {
    const double* values[4];
    const double* window;  // of the whole frame, or null
    int64_t half;          // doubles in a quarter
};

// Frame values x .. x + 7 of quarter t, as loadFrame reads them.
template <bool Windowed>
QEL_AVX512_INLINE void loadQuarter(const FrameQuarters& s, int t, int64_t x, D8& out)
{
    out = *reinterpret_cast<const fftlanes::D8u*>(s.values[t] + x);
    if constexpr (Windowed) out = D8(*reinterpret_cast<const fftlanes::D8u*>(s.window + t * s.half + x)) * out;
}
template <bool Windowed>
QEL_AVX512_INLINE void loadQuarter(const FFTFrameSource& s, int t, int64_t x, D8& out)
{
    loadFrame<Windowed, true>(s, x + t * (s.size / 4), out);
}
// Where the quarters and the window start on cache lines, the eight values a step reads lie in
// one line (the permutation's places are multiples of eight doubles): one request, not two.
template <bool Windowed, bool LineAligned>
QEL_AVX512_INLINE void prefetchQuarter(const FrameQuarters& s, int t, int64_t x)
{
    if constexpr (LineAligned) {
        __builtin_prefetch(s.values[t] + x, 0, 3);
        if constexpr (Windowed) __builtin_prefetch(s.window + t * s.half + x, 0, 3);
    } else {
        prefetchPair(s.values[t] + x);
        if constexpr (Windowed) prefetchPair(s.window + t * s.half + x);
    }
}
template <bool Windowed, bool LineAligned>
QEL_AVX512_INLINE void prefetchQuarter(const FFTFrameSource& s, int t, int64_t x)
{
    const int64_t at = x + t * (s.size / 4);
    prefetchPair(s.values + ((at + s.first) & (s.size - 1)));
    if constexpr (Windowed) prefetchPair(s.window + at);
}

// First pass for n > 1024: radix 4 on the residues 2E .. 2E + 3 of every step, each
// butterfly's four outputs one block of four (as the AVX variant has them: at blocks k, k + n/8,
// k + n/16 and k + 3n/16 of four values), laid out for the pass after it, whose butterflies' R
// inputs lie four values apart: group g is blocks gR .. gR + R - 1, and groups 2h and 2h + 1
// share split blocks of eight, block r of the first in lanes 0 to 3 and of the second in 4 to 7.
// Source: FrameQuarters, or the ring (FFTFrameSource) whose end falls inside a quarter.
template <bool Inverse, bool Windowed, int NextRadix, bool LineAligned, class Source>
QEL_AVX512 void firstPass4Of(const Source& frame, double* area, int64_t n, const int32_t* perm)
{
    // A copy the stores cannot reach: read through the caller's, its pointers would be loaded
    // again after every store of a step.
    const Source src = frame;
    const int64_t steps = n / 16;
    constexpr int radixLog2 = NextRadix == 8 ? 3 : 2;
    const int32_t bits = std::countr_zero(uint64_t(steps));
    for (int64_t j = 0; j < steps; ++j) {
        const int64_t k = fftFirstPassStep(j, bits);
        const int64_t x = 4 * int64_t(perm[4 * k]);
        // The reads jump with the bit reversal, out of the hardware prefetchers' sight.
        if (j + kFirstPassAhead < steps) {
            const int64_t later = 4 * int64_t(perm[4 * fftFirstPassStep(j + kFirstPassAhead, bits)]);
            QEL_UNROLLED for (int t = 0; t < 4; ++t) prefetchQuarter<Windowed, LineAligned>(src, t, later);
        }
        D8 in[4], y[4];
        QEL_UNROLLED for (int t = 0; t < 4; ++t) loadQuarter<Windowed>(src, t, x, in[t]);
        dft4<Inverse>(in[0], in[1], in[2], in[3], y);
        // y[q] holds output q of the four butterflies: to one block of four outputs each.
        const __m512d a = _mm512_unpacklo_pd(y[0], y[1]), b = _mm512_unpackhi_pd(y[0], y[1]);
        const __m512d c = _mm512_unpacklo_pd(y[2], y[3]), d = _mm512_unpackhi_pd(y[2], y[3]);
        const __m512d e = _mm512_shuffle_f64x2(a, c, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512d f = _mm512_shuffle_f64x2(b, d, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512d g = _mm512_shuffle_f64x2(a, c, _MM_SHUFFLE(3, 2, 3, 2));
        const __m512d h = _mm512_shuffle_f64x2(b, d, _MM_SHUFFLE(3, 2, 3, 2));
        // Blocks k + m steps lie 8 m steps doubles after block k (steps is a multiple of 2R).
        double* p = pairedPlace<radixLog2>(area, k);
        putPairedAt(p, _mm512_shuffle_f64x2(e, f, _MM_SHUFFLE(2, 0, 2, 0)));
        putPairedAt(p + 16 * steps, _mm512_shuffle_f64x2(e, f, _MM_SHUFFLE(3, 1, 3, 1)));
        putPairedAt(p + 8 * steps, _mm512_shuffle_f64x2(g, h, _MM_SHUFFLE(2, 0, 2, 0)));
        putPairedAt(p + 24 * steps, _mm512_shuffle_f64x2(g, h, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}

template <bool Inverse, bool Windowed, bool Ring, int NextRadix>
QEL_AVX512 void firstPass4(const FFTFrameSource& src, double* area, int64_t n, const int32_t* perm)
{
    const int64_t half = n / 2;
    FrameQuarters quarters{{}, src.window, half};
    uintptr_t lines = reinterpret_cast<uintptr_t>(src.window);
    for (int t = 0; t < 4; ++t) {
        const int64_t p = Ring ? src.placeOf(t * half, half) : t * half;
        if (p < 0) return firstPass4Of<Inverse, Windowed, NextRadix, false>(src, area, n, perm);
        quarters.values[t] = src.values + p;
        lines |= reinterpret_cast<uintptr_t>(quarters.values[t]);
    }
    if ((lines & 63) == 0)
        firstPass4Of<Inverse, Windowed, NextRadix, true>(quarters, area, n, perm);
    else
        firstPass4Of<Inverse, Windowed, NextRadix, false>(quarters, area, n, perm);
}

// The pass after it on eight lanes, two groups at a time, each lane with the twiddle of its
// place in its group (the same four for both): out to the eight-lane split blocks, each pair of
// groups over the memory it read, all of it read before any of it is written.
template <int Radix, bool Inverse>
QEL_AVX512 void passOfPairedGroups(double* area, int64_t groups, const double* tw)
{
    const D8 c = _mm512_set1_pd(sqrtHalfLow);
    V8 w[Radix];
    QEL_UNROLLED for (int r = 1; r < Radix; ++r) {
        const double* v = tw + 8 * twiddleSlot<Radix>(r);
        w[r] = {_mm512_broadcast_f64x4(_mm256_load_pd(v)), _mm512_broadcast_f64x4(_mm256_load_pd(v + 4))};
    }
    for (int64_t g = 0; g < groups; g += 2) {
        double* base = area + 8 * Radix * g;
        V8 t[Radix];
        QEL_UNROLLED for (int r = 0; r < Radix; ++r) t[r] = load(base + 16 * r);
        QEL_UNROLLED for (int r = 1; r < Radix; ++r) t[r] = mulTw<Inverse>(t[r], w[r]);
        if constexpr (Radix == 4)
            radix4<Inverse>(t[0], t[1], t[2], t[3]);
        else
            radix8<Inverse, false>(t, c);
        // Outputs 2i and 2i + 1 of group g are split block i of the group's values, their lanes
        // 0 to 3; of group g + 1, lanes 4 to 7 (8 Radix doubles on).
        QEL_UNROLLED for (int i = 0; i < Radix / 2; ++i) {
            const V8& lo = t[2 * i];
            const V8& hi = t[2 * i + 1];
            double* p = base + 16 * i;
            _mm512_store_pd(p, _mm512_shuffle_f64x2(lo.re, hi.re, _MM_SHUFFLE(1, 0, 1, 0)));
            _mm512_store_pd(p + 8, _mm512_shuffle_f64x2(lo.im, hi.im, _MM_SHUFFLE(1, 0, 1, 0)));
            _mm512_store_pd(p + 8 * Radix, _mm512_shuffle_f64x2(lo.re, hi.re, _MM_SHUFFLE(3, 2, 3, 2)));
            _mm512_store_pd(p + 8 * Radix + 8, _mm512_shuffle_f64x2(lo.im, hi.im, _MM_SHUFFLE(3, 2, 3, 2)));
        }
    }
}

namespace avx512 {

template <int Radix, bool Inverse>
QEL_AVX512_INLINE const double* pass(double* area, int64_t points, int64_t s, const double* tw)
{
    if (s == 4)
        passOfPairedGroups<Radix, Inverse>(area, points / (Radix * 4), tw);
    else
        passBlocks<Radix, Inverse, PassOut::Blocks>(area, area, points / (Radix * s), s, tw);
    return tw + 2 * (Radix - 1) * s;
}

}  // namespace avx512

template <int Radix, bool Inverse, bool SplitBlocks>
QEL_AVX512 void finalPass(const double* area, double* dst, int64_t n, const double* tw)
{
    if constexpr (SplitBlocks)
        passBlocks<Radix, Inverse, PassOut::BlocksUnaligned>(area, dst, 1, n / Radix, tw);
    else
        passBlocks<Radix, Inverse, PassOut::Interleaved>(area, dst, 1, n / Radix, tw);
}

// The AVX variant's plan (fftMidComplexPasses), pass for pass.
// The variant's steps of the middle orders' plan (fftMidComplexPasses).
template <bool Inverse, bool Windowed, bool SplitBlocks, bool Ring>
struct MidSteps {
    const FFTFrameSource& src;
    double* dst;
    double* area;
    int64_t n;
    const int32_t* perm;
    QEL_AVX512 void first8() { firstPass8<Inverse, Windowed, Ring>(src, area, n, perm); }
    QEL_AVX512 void first4(int32_t nextRadix)
    {
        if (nextRadix == 8)
            firstPass4<Inverse, Windowed, Ring, 8>(src, area, n, perm);
        else
            firstPass4<Inverse, Windowed, Ring, 4>(src, area, n, perm);
    }
    template <int Radix>
    QEL_AVX512 const double* pass(int64_t first, int64_t points, int64_t s, const double* w)
    {
        return avx512::pass<Radix, Inverse>(area + 2 * first, points, s, w);
    }
    template <int Radix>
    QEL_AVX512 void last(const double* w)
    {
        finalPass<Radix, Inverse, SplitBlocks>(area, dst, n, w);
    }
};

template <bool Inverse, bool Windowed, bool SplitBlocks = false, bool Ring = false>
QEL_AVX512 void midComplex(const FFTFrameSource& src, double* dst, int64_t n, const double* tw, const int32_t* perm,
                           double* work)
{
    double* area = src.values != dst && (reinterpret_cast<uintptr_t>(dst) & 63) == 0 ? dst : work;
    MidSteps<Inverse, Windowed, SplitBlocks, Ring> steps{src, dst, area, n, perm};
    fftMidComplexPasses(n, tw, steps);
}

}  // namespace

QEL_AVX512 void fftMidComplexForwardAVX512(const double* src, double* dst, int64_t n, const double* twiddles,
                                           const int32_t* permutation, double* work)
{
    midComplex<false, false>({src, nullptr, 0, 2 * n}, dst, n, twiddles, permutation, work);
}

QEL_AVX512 void fftMidComplexForwardToBlocksAVX512(const double* src, const double* window, double* dst, int64_t n,
                                                   const double* twiddles, const int32_t* permutation, double* work,
                                                   int64_t first)
{
    const FFTFrameSource frame{src, window, first, 2 * n};
    if (first != 0) {
        if (window)
            midComplex<false, true, true, true>(frame, dst, n, twiddles, permutation, work);
        else
            midComplex<false, false, true, true>(frame, dst, n, twiddles, permutation, work);
    } else if (window) {
        midComplex<false, true, true>(frame, dst, n, twiddles, permutation, work);
    } else {
        midComplex<false, false, true>(frame, dst, n, twiddles, permutation, work);
    }
}

QEL_AVX512 void fftMidComplexInverseAVX512(const double* src, double* dst, int64_t n, const double* twiddles,
                                           const int32_t* permutation, double* work)
{
    midComplex<true, false>({src, nullptr, 0, 2 * n}, dst, n, twiddles, permutation, work);
}

}  // namespace qel

#endif
