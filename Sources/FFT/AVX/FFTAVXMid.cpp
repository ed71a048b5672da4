#include "FFT/AVX/FFTAVXKernels.h"

#if QEL_FFT_AVX_BUILT

namespace qel {

namespace {

using namespace avxk;

// Two interleaved complex values in one vector.
QEL_AVX_INLINE __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
QEL_AVX_INLINE __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
// -i x (forward) or +i x (inverse): exchange the parts, then negate one of them.
template <bool Inverse>
QEL_AVX_INLINE __m256d rot(__m256d x)
{
    const __m256d swapped = _mm256_permute_pd(x, 0x5);
    const __m256d sign = Inverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    return _mm256_xor_pd(swapped, sign);
}

// Four vectors y0..y3, each two interleaved values [a, b] of one output q, to the split blocks
// of a (a0..a3) and of b.
QEL_AVX_INLINE void storeTransposed(double* blockA, double* blockB, __m256d y0, __m256d y1, __m256d y2,
                                    __m256d y3)
{
    const __m256d lo01 = _mm256_unpacklo_pd(y0, y1), hi01 = _mm256_unpackhi_pd(y0, y1);
    const __m256d lo23 = _mm256_unpacklo_pd(y2, y3), hi23 = _mm256_unpackhi_pd(y2, y3);
    _mm256_store_pd(blockA, _mm256_permute2f128_pd(lo01, lo23, 0x20));
    _mm256_store_pd(blockA + 4, _mm256_permute2f128_pd(hi01, hi23, 0x20));
    _mm256_store_pd(blockB, _mm256_permute2f128_pd(lo01, lo23, 0x31));
    _mm256_store_pd(blockB + 4, _mm256_permute2f128_pd(hi01, hi23, 0x31));
}

template <bool Inverse>
QEL_AVX_INLINE void dft4(__m256d a0, __m256d a1, __m256d a2, __m256d a3, __m256d* y)
{
    const __m256d s02 = add(a0, a2), d02 = sub(a0, a2), s13 = add(a1, a3);
    const __m256d r13 = rot<Inverse>(sub(a1, a3));
    y[0] = add(s02, s13);
    y[2] = sub(s02, s13);
    y[1] = add(d02, r13);
    y[3] = sub(d02, r13);
}

// Four doubles of the frame (read across the ring's end where Ring), times the window's four at
// the same place when there is one: the same bits as a source windowed beforehand.
template <bool Windowed, bool Ring>
QEL_AVX_INLINE __m256d loadSource(const FFTFrameSource& s, int64_t at)
{
    __m256d x;
    if constexpr (Ring) {
        const int64_t p = s.placeOf(at, 4);
        if (p >= 0) [[likely]] {
            x = _mm256_loadu_pd(s.values + p);
        } else {
            double v[4];
            s.gather(at, 4, v);
            x = _mm256_loadu_pd(v);
        }
    } else {
        x = _mm256_loadu_pd(s.values + at);
    }
    if constexpr (Windowed) return _mm256_mul_pd(_mm256_loadu_pd(s.window + at), x);
    return x;
}

// First pass for n <= 1024: radix 8 on the residues E and E + 1 of every iteration, gathered
// through the permutation walk, written to blocks 2k, 2k + 1 and the same blocks n/8 on.
template <bool Inverse, bool Windowed, bool Ring>
QEL_AVX void firstPass8(const FFTFrameSource& src, double* area, int64_t n, const int32_t* perm)
{
    const __m256d c = _mm256_set1_pd(sqrtHalfLow);
    const int64_t quarter = n / 4;  // doubles between a_t and a_(t+1)
    int32_t e = 0;
    for (int64_t k = 0;; ++k) {
        const int64_t x = 2 * int64_t(e);
        __m256d a[8];
        for (int t = 0; t < 8; ++t) a[t] = loadSource<Windowed, Ring>(src, x + t * quarter);
        __m256d ev[4], od[4];
        for (int t = 0; t < 4; ++t) {
            ev[t] = add(a[t], a[t + 4]);
            od[t] = sub(a[t], a[t + 4]);
        }
        __m256d y[8], even[4];
        dft4<Inverse>(ev[0], ev[1], ev[2], ev[3], even);
        y[0] = even[0];
        y[2] = even[1];
        y[4] = even[2];
        y[6] = even[3];
        const __m256d c1 = _mm256_mul_pd(c, od[1]), c3 = _mm256_mul_pd(c, od[3]);
        const __m256d delta = sub(c1, c3), sigma = add(c1, c3);
        const __m256d p = add(od[0], delta), q = sub(od[0], delta);
        const __m256d u = rot<Inverse>(add(od[2], sigma)), v = rot<Inverse>(sub(od[2], sigma));
        y[1] = add(p, u);
        y[7] = sub(p, u);
        y[3] = sub(q, v);
        y[5] = add(q, v);
        double* block = area + 16 * k;
        double* mirror = block + 2 * (n / 2);
        storeTransposed(block, mirror, y[0], y[1], y[2], y[3]);
        storeTransposed(block + 8, mirror + 8, y[4], y[5], y[6], y[7]);
        e = perm[4 * (k + 1)];
        if (e == 0) break;
    }
}

// Steps of the first pass between asking for a step's source lines and reading them.
constexpr int64_t kFirstPassAhead = 8;

// Both cache lines that eight doubles from p may touch.
QEL_AVX_INLINE void prefetchPair(const double* p)
{
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + 7), _MM_HINT_T0);
}

// First pass for n > 1024: radix 4 on the residues 2E .. 2E + 3 of every iteration, written
// to blocks k, k + n/8, k + n/16 and k + 3n/16.
template <bool Inverse, bool Windowed, bool Ring>
QEL_AVX void firstPass4(const FFTFrameSource& src, double* area, int64_t n, const int32_t* perm)
{
    const int64_t half = n / 2;  // doubles between a_t and a_(t+1)
    const int64_t sixteenth = 8 * (n / 16);  // doubles in n/16 blocks
    const int64_t steps = n / 16;
    int32_t e = 0;
    for (int64_t k = 0;; ++k) {
        const int64_t x = 4 * int64_t(e);
        // The reads jump with the bit reversal, out of the hardware prefetchers' sight, and the
        // analysers' frames are no longer in the nearest caches: the table names the lines of
        // a later step.
        if (k + kFirstPassAhead < steps) {
            const int64_t later = 4 * int64_t(perm[4 * (k + kFirstPassAhead)]);
            for (int t = 0; t < 4; ++t) {
                prefetchPair(src.values + (Ring ? (later + t * half + src.first) & (src.size - 1) : later + t * half));
                if constexpr (Windowed) prefetchPair(src.window + later + t * half);
            }
        }
        __m256d lo[4], hi[4];
        dft4<Inverse>(loadSource<Windowed, Ring>(src, x), loadSource<Windowed, Ring>(src, x + half),
                      loadSource<Windowed, Ring>(src, x + 2 * half), loadSource<Windowed, Ring>(src, x + 3 * half), lo);
        dft4<Inverse>(loadSource<Windowed, Ring>(src, x + 4), loadSource<Windowed, Ring>(src, x + 4 + half),
                      loadSource<Windowed, Ring>(src, x + 4 + 2 * half), loadSource<Windowed, Ring>(src, x + 4 + 3 * half),
                      hi);
        double* block = area + 8 * k;
        storeTransposed(block, block + 2 * sixteenth, lo[0], lo[1], lo[2], lo[3]);
        storeTransposed(block + sixteenth, block + 3 * sixteenth, hi[0], hi[1], hi[2], hi[3]);
        e = perm[4 * (k + 1)];
        if (e == 0) break;
    }
}

// The last pass: one group over the whole area, results in natural order, interleaved or
// (SplitBlocks) in the split-block layout. Each step reads all its inputs first, so the area
// may be the destination.
template <int Radix, bool Inverse, bool SplitBlocks>
QEL_AVX void finalPass(const double* area, double* dst, int64_t n, const double* tw)
{
    const __m256d c = _mm256_set1_pd(sqrtHalfLow);
    const int64_t s = n / Radix;
    const double* w = tw;
    for (int64_t j = 0; j < s; j += 4, w += 8 * (Radix - 1)) {
        V4 t[Radix];
        for (int r = 0; r < Radix; ++r) t[r] = load(area + 2 * (j + r * s));
        for (int r = 1; r < Radix; ++r) t[r] = mulTw<Inverse>(t[r], load(w + 8 * twiddleSlot<Radix>(r)));
        if constexpr (Radix == 4)
            radix4<Inverse>(t[0], t[1], t[2], t[3]);
        else
            radix8<Inverse, false>(t, c);
        for (int r = 0; r < Radix; ++r) {
            if constexpr (SplitBlocks)
                storeu(dst + 2 * (j + r * s), t[r]);
            else
                storeInterleaved(dst + 2 * (j + r * s), t[r]);
        }
    }
}

template <int Radix, bool Inverse>
QEL_AVX_INLINE const double* pass(double* area, int64_t points, int64_t s, const double* tw)
{
    passBlocks<Radix, Inverse, false, true>(area, area, points / (Radix * s), s, tw,
                                            _mm256_set1_pd(sqrtHalfLow));
    return tw + 2 * (Radix - 1) * s;
}

template <bool Inverse, bool Windowed, bool SplitBlocks = false, bool Ring = false>
QEL_AVX void midComplex(const FFTFrameSource& src, double* dst, int64_t n, const double* tw, const int32_t* perm,
                        double* work)
{
    double* area = src.values != dst && (reinterpret_cast<uintptr_t>(dst) & 31) == 0 ? dst : work;
    int64_t s;
    if (n <= 1024) {
        firstPass8<Inverse, Windowed, Ring>(src, area, n, perm);
        s = 8;
    } else {
        firstPass4<Inverse, Windowed, Ring>(src, area, n, perm);
        s = 4;
        // Every 16 KB block runs the same passes on the same twiddles before the next block.
        int32_t radices[8];
        const int32_t passes = fftMidBlockPasses(n, radices);
        const double* end = tw;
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

int32_t fftMidBlockPasses(int64_t n, int32_t radices[8])
{
    const int m = std::countr_zero(uint64_t(n));
    int32_t passes = 0;
    for (int64_t bs = 4;;) {
        const int64_t k = 1024 / bs;
        int32_t radix;
        if (k < 4) break;
        if (m % 2 == 0) radix = 4;
        else if (bs == 4) radix = 8;
        else if (n == 2048) radix = 4;
        else if (k >= 8) radix = 8;
        else if (n == 8192) break;
        else radix = 4;
        radices[passes++] = radix;
        bs *= radix;
    }
    return passes;
}

int32_t fftMidWholePassRadix(int64_t n, int64_t k)
{
    if (k == 4 || k == 8) return int32_t(k);
    const int m = std::countr_zero(uint64_t(n));
    return (n <= 1024 ? k == 16 : (m % 2 == 0 || k == 16)) ? 4 : 8;
}

QEL_AVX void fftMidComplexForwardAVX(const double* src, double* dst, int64_t n, const double* twiddles,
                                     const int32_t* permutation, double* work)
{
    midComplex<false, false>({src, nullptr, 0, 2 * n}, dst, n, twiddles, permutation, work);
}

QEL_AVX void fftMidComplexForwardToBlocksAVX(const double* src, const double* window, double* dst, int64_t n,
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

QEL_AVX void fftMidComplexInverseAVX(const double* src, double* dst, int64_t n, const double* twiddles,
                                     const int32_t* permutation, double* work)
{
    midComplex<true, false>({src, nullptr, 0, 2 * n}, dst, n, twiddles, permutation, work);
}

}  // namespace qel

#endif
