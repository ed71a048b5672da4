#include "FFT/AVX512/FFTAVX512Kernels.h"

#if QEL_FFT_AVX_BUILT

namespace qel {

namespace {

using namespace avx512k;

// Four interleaved complex values in one vector.
QEL_AVX512_INLINE __m512d add(__m512d a, __m512d b) { return _mm512_add_pd(a, b); }
QEL_AVX512_INLINE __m512d sub(__m512d a, __m512d b) { return _mm512_sub_pd(a, b); }
// -i x (forward) or +i x (inverse): exchange the parts, then negate one of them.
template <bool Inverse>
QEL_AVX512_INLINE __m512d rot(__m512d x)
{
    const __m512d swapped = _mm512_permute_pd(x, 0x55);
    const __m512d sign = Inverse ? _mm512_setr_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0)
                                 : _mm512_setr_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0);
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(swapped), _mm512_castpd_si512(sign)));
}

template <bool Inverse>
QEL_AVX512_INLINE void dft4(__m512d a0, __m512d a1, __m512d a2, __m512d a3, __m512d* y)
{
    const __m512d s02 = add(a0, a2), d02 = sub(a0, a2), s13 = add(a1, a3);
    const __m512d r13 = rot<Inverse>(sub(a1, a3));
    y[0] = add(s02, s13);
    y[2] = sub(s02, s13);
    y[1] = add(d02, r13);
    y[3] = sub(d02, r13);
}

// Eight doubles of the frame (read across the ring's end where Ring), times the window's eight
// at the same place when there is one: the same bits as a source windowed beforehand.
template <bool Windowed, bool Ring>
QEL_AVX512_INLINE __m512d loadSource(const FFTFrameSource& s, int64_t at)
{
    __m512d x;
    if constexpr (Ring) {
        const int64_t p = s.placeOf(at, 8);
        if (p >= 0) [[likely]] {
            x = _mm512_loadu_pd(s.values + p);
        } else {
            double v[8];
            s.gather(at, 8, v);
            x = _mm512_loadu_pd(v);
        }
    } else {
        x = _mm512_loadu_pd(s.values + at);
    }
    if constexpr (Windowed) return _mm512_mul_pd(_mm512_loadu_pd(s.window + at), x);
    return x;
}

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
QEL_AVX512 void firstPass8(const FFTFrameSource& src, double* area, int64_t n, const int32_t* perm)
{
    const __m512d c = _mm512_set1_pd(sqrtHalfLow);
    const int64_t quarter = n / 4;  // doubles between a_t and a_(t+1)
    const int64_t blocks = n / 32;
    const int64_t offsets[4] = {0, 2 * blocks, blocks, 3 * blocks};
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t x = 2 * int64_t(perm[4 * k]);
        __m512d a[8];
        QEL_UNROLLED for (int t = 0; t < 8; ++t) a[t] = loadSource<Windowed, Ring>(src, x + t * quarter);
        __m512d ev[4], od[4];
        QEL_UNROLLED for (int t = 0; t < 4; ++t) {
            ev[t] = add(a[t], a[t + 4]);
            od[t] = sub(a[t], a[t + 4]);
        }
        __m512d y[8], even[4];
        dft4<Inverse>(ev[0], ev[1], ev[2], ev[3], even);
        y[0] = even[0];
        y[2] = even[1];
        y[4] = even[2];
        y[6] = even[3];
        const __m512d c1 = _mm512_mul_pd(c, od[1]), c3 = _mm512_mul_pd(c, od[3]);
        const __m512d delta = sub(c1, c3), sigma = add(c1, c3);
        const __m512d p = add(od[0], delta), q = sub(od[0], delta);
        const __m512d u = rot<Inverse>(add(od[2], sigma)), v = rot<Inverse>(sub(od[2], sigma));
        y[1] = add(p, u);
        y[7] = sub(p, u);
        y[3] = sub(q, v);
        y[5] = add(q, v);
        transpose8(y);
        QEL_UNROLLED for (int j = 0; j < 4; ++j) {
            double* block = area + 16 * (k + offsets[j]);
            _mm512_store_pd(block, y[2 * j]);
            _mm512_store_pd(block + 8, y[2 * j + 1]);
        }
    }
}

// Steps of the first pass between asking for a step's source lines and reading them.
constexpr int64_t kFirstPassAhead = 8;

// Both cache lines that eight doubles from p may touch.
QEL_AVX512_INLINE void prefetchPair(const double* p)
{
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + 7), _MM_HINT_T0);
}

// Block b of four values (four real parts, then four imaginary parts in t) to its place in the
// layout of paired groups of `radix` blocks (see firstPass4).
template <int radixLog2>
QEL_AVX512_INLINE void putPaired(double* area, int64_t b, __m512d t)
{
    const int64_t pairStart = (b >> (radixLog2 + 1)) << radixLog2, r = b & ((int64_t(1) << radixLog2) - 1);
    double* p = area + 16 * (pairStart + r) + 4 * ((b >> radixLog2) & 1);
    _mm256_store_pd(p, _mm512_castpd512_pd256(t));
    _mm256_store_pd(p + 8, _mm512_extractf64x4_pd(t, 1));
}

// First pass for n > 1024: radix 4 on the residues 2E .. 2E + 3 of every step, each
// butterfly's four outputs one block of four (as the AVX variant has them: at blocks k, k + n/8,
// k + n/16 and k + 3n/16 of four values), laid out for the pass after it, whose butterflies' R
// inputs lie four values apart: group g is blocks gR .. gR + R - 1, and groups 2h and 2h + 1
// share split blocks of eight, block r of the first in lanes 0 to 3 and of the second in 4 to 7.
template <bool Inverse, bool Windowed, bool Ring, int NextRadix>
QEL_AVX512 void firstPass4(const FFTFrameSource& src, double* area, int64_t n, const int32_t* perm)
{
    const int64_t half = n / 2;  // doubles between a_t and a_(t+1)
    const int64_t steps = n / 16;
    constexpr int radixLog2 = NextRadix == 8 ? 3 : 2;
    for (int64_t k = 0; k < steps; ++k) {
        const int64_t x = 4 * int64_t(perm[4 * k]);
        // The reads jump with the bit reversal, out of the hardware prefetchers' sight.
        if (k + kFirstPassAhead < steps) {
            const int64_t later = 4 * int64_t(perm[4 * (k + kFirstPassAhead)]);
            QEL_UNROLLED for (int t = 0; t < 4; ++t) {
                prefetchPair(src.values + (Ring ? (later + t * half + src.first) & (src.size - 1) : later + t * half));
                if constexpr (Windowed) prefetchPair(src.window + later + t * half);
            }
        }
        __m512d y[4];
        dft4<Inverse>(loadSource<Windowed, Ring>(src, x), loadSource<Windowed, Ring>(src, x + half),
                      loadSource<Windowed, Ring>(src, x + 2 * half), loadSource<Windowed, Ring>(src, x + 3 * half), y);
        // y[q] holds output q of the four butterflies: to one block of four outputs each.
        const __m512d a = _mm512_unpacklo_pd(y[0], y[1]), b = _mm512_unpackhi_pd(y[0], y[1]);
        const __m512d c = _mm512_unpacklo_pd(y[2], y[3]), d = _mm512_unpackhi_pd(y[2], y[3]);
        const __m512d e = _mm512_shuffle_f64x2(a, c, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512d f = _mm512_shuffle_f64x2(b, d, _MM_SHUFFLE(1, 0, 1, 0));
        const __m512d g = _mm512_shuffle_f64x2(a, c, _MM_SHUFFLE(3, 2, 3, 2));
        const __m512d h = _mm512_shuffle_f64x2(b, d, _MM_SHUFFLE(3, 2, 3, 2));
        putPaired<radixLog2>(area, k, _mm512_shuffle_f64x2(e, f, _MM_SHUFFLE(2, 0, 2, 0)));
        putPaired<radixLog2>(area, k + 2 * steps, _mm512_shuffle_f64x2(e, f, _MM_SHUFFLE(3, 1, 3, 1)));
        putPaired<radixLog2>(area, k + steps, _mm512_shuffle_f64x2(g, h, _MM_SHUFFLE(2, 0, 2, 0)));
        putPaired<radixLog2>(area, k + 3 * steps, _mm512_shuffle_f64x2(g, h, _MM_SHUFFLE(3, 1, 3, 1)));
    }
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

template <int Radix, bool Inverse>
QEL_AVX512_INLINE const double* pass(double* area, int64_t points, int64_t s, const double* tw)
{
    if (s == 4)
        passOfPairedGroups<Radix, Inverse>(area, points / (Radix * 4), tw);
    else
        passBlocks<Radix, Inverse, PassOut::Blocks>(area, area, points / (Radix * s), s, tw);
    return tw + 2 * (Radix - 1) * s;
}

template <int Radix, bool Inverse, bool SplitBlocks>
QEL_AVX512 void finalPass(const double* area, double* dst, int64_t n, const double* tw)
{
    if constexpr (SplitBlocks)
        passBlocks<Radix, Inverse, PassOut::BlocksUnaligned>(area, dst, 1, n / Radix, tw);
    else
        passBlocks<Radix, Inverse, PassOut::Interleaved>(area, dst, 1, n / Radix, tw);
}

// The AVX variant's plan (fftMidBlockPasses, fftMidWholePassRadix), pass for pass.
template <bool Inverse, bool Windowed, bool SplitBlocks = false, bool Ring = false>
QEL_AVX512 void midComplex(const FFTFrameSource& src, double* dst, int64_t n, const double* tw, const int32_t* perm,
                           double* work)
{
    double* area = src.values != dst && (reinterpret_cast<uintptr_t>(dst) & 63) == 0 ? dst : work;
    int64_t s;
    if (n <= 1024) {
        firstPass8<Inverse, Windowed, Ring>(src, area, n, perm);
        s = 8;
    } else {
        // Every 16 KB block runs the same passes on the same twiddles before the next block.
        int32_t radices[8];
        const int32_t passes = fftMidBlockPasses(n, radices);
        if (radices[0] == 8)
            firstPass4<Inverse, Windowed, Ring, 8>(src, area, n, perm);
        else
            firstPass4<Inverse, Windowed, Ring, 4>(src, area, n, perm);
        const double* end = tw;
        s = 4;
        for (int64_t block = 0; block < n; block += 1024) {
            const double* w = tw;
            int64_t bs = 4;
            for (int p = 0; p < passes; ++p) {
                w = radices[p] == 4 ? pass<4, Inverse>(area + 2 * block, 1024, bs, w)
                                    : pass<8, Inverse>(area + 2 * block, 1024, bs, w);
                bs *= radices[p];
            }
            end = w;
            s = bs;
        }
        tw = end;
    }
    for (;;) {
        const int64_t k = n / s;
        if (k == 4) return finalPass<4, Inverse, SplitBlocks>(area, dst, n, tw);
        if (k == 8) return finalPass<8, Inverse, SplitBlocks>(area, dst, n, tw);
        if (fftMidWholePassRadix(n, k) == 4) {
            tw = pass<4, Inverse>(area, n, s, tw);
            s *= 4;
        } else {
            tw = pass<8, Inverse>(area, n, s, tw);
            s *= 8;
        }
    }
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
