#include "FFT/AVX/FFTAVXKernels.h"

#if QEL_FFT_AVX_BUILT

namespace qel {

namespace {

using namespace avxk;
using fftlanes::D4;

using fftlanes::dft4;
using fftlanes::firstRadix8;
using fftlanes::loadFrame;
using fftlanes::prefetchPair;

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

// First pass for n <= 1024: radix 8 on the residues E and E + 1 of every iteration, gathered
// through the permutation walk, written to blocks 2k, 2k + 1 and the same blocks n/8 on.
template <bool Inverse, bool Windowed, bool Ring>
QEL_AVX void firstPass8(const FFTFrameSource& src, double* area, int64_t n, const int32_t* perm)
{
    const D4 c = _mm256_set1_pd(sqrtHalfLow);
    const int64_t quarter = n / 4;  // doubles between a_t and a_(t+1)
    int32_t e = 0;
    for (int64_t k = 0;; ++k) {
        const int64_t x = 2 * int64_t(e);
        D4 a[8], y[8];
        for (int t = 0; t < 8; ++t) loadFrame<Windowed, Ring>(src, x + t * quarter, a[t]);
        firstRadix8<Inverse>(a, c, y);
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
        D4 a[8], lo[4], hi[4];
        for (int t = 0; t < 4; ++t) {
            loadFrame<Windowed, Ring>(src, x + t * half, a[t]);
            loadFrame<Windowed, Ring>(src, x + 4 + t * half, a[t + 4]);
        }
        dft4<Inverse>(a[0], a[1], a[2], a[3], lo);
        dft4<Inverse>(a[4], a[5], a[6], a[7], hi);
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

namespace avx {

template <int Radix, bool Inverse>
QEL_AVX_INLINE const double* pass(double* area, int64_t points, int64_t s, const double* tw)
{
    passBlocks<Radix, Inverse, false, true>(area, area, points / (Radix * s), s, tw,
                                            _mm256_set1_pd(sqrtHalfLow));
    return tw + 2 * (Radix - 1) * s;
}

}  // namespace avx

// The variant's steps of the middle orders' plan (fftMidComplexPasses).
template <bool Inverse, bool Windowed, bool SplitBlocks, bool Ring>
struct MidSteps {
    const FFTFrameSource& src;
    double* dst;
    double* area;
    int64_t n;
    const int32_t* perm;
    QEL_AVX void first8() { firstPass8<Inverse, Windowed, Ring>(src, area, n, perm); }
    QEL_AVX void first4(int32_t) { firstPass4<Inverse, Windowed, Ring>(src, area, n, perm); }
    template <int Radix>
    QEL_AVX const double* pass(int64_t first, int64_t points, int64_t s, const double* w)
    {
        return avx::pass<Radix, Inverse>(area + 2 * first, points, s, w);
    }
    template <int Radix>
    QEL_AVX void last(const double* w)
    {
        finalPass<Radix, Inverse, SplitBlocks>(area, dst, n, w);
    }
};

template <bool Inverse, bool Windowed, bool SplitBlocks = false, bool Ring = false>
QEL_AVX void midComplex(const FFTFrameSource& src, double* dst, int64_t n, const double* tw, const int32_t* perm,
                        double* work)
{
    double* area = src.values != dst && (reinterpret_cast<uintptr_t>(dst) & 31) == 0 ? dst : work;
    MidSteps<Inverse, Windowed, SplitBlocks, Ring> steps{src, dst, area, n, perm};
    fftMidComplexPasses(n, tw, steps);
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
