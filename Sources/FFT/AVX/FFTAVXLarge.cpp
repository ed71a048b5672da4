// The large orders of the AVX variant: a tiled bit-reversal permutation, rows transformed in
// cache by the sub-transform kernel (or by one more level), and the rows combined column
// block by column block in the work buffer.
#include "FFT/AVX/FFTAVXKernels.h"

#if QEL_FFT_AVX_BUILT

#include <cstring>

namespace qel {

namespace {

using namespace avxk;

constexpr int64_t tileBytes = 16384;

// rows x n complex values, row r at source + r stride, to the contiguous buffer; bytes as they
// are, so the split-block layout survives.
QEL_AVX void gatherRows(const double* source, double* buffer, int64_t stride, int64_t rows, int64_t n)
{
    for (int64_t r = 0; r < rows; ++r) {
        const double* from = source + 2 * r * stride;
        double* to = buffer + 2 * r * n;
        for (int64_t i = 0; i < 2 * n; i += 16)
            for (int v = 0; v < 16; v += 4) _mm256_store_pd(to + i + v, _mm256_loadu_pd(from + i + v));
    }
}

// The reverse copy; toInterleaved turns every split block into four interleaved values.
QEL_AVX void scatterRows(double* destination, const double* buffer, int64_t stride, int64_t rows, int64_t n,
                         bool toInterleaved)
{
    for (int64_t r = 0; r < rows; ++r) {
        const double* from = buffer + 2 * r * n;
        double* to = destination + 2 * r * stride;
        for (int64_t i = 0; i < 2 * n; i += 8) {
            if (toInterleaved) {
                storeInterleaved(to + i, load(from + i));
            } else {
                _mm256_storeu_pd(to + i, _mm256_load_pd(from + i));
                _mm256_storeu_pd(to + i + 4, _mm256_load_pd(from + i + 4));
            }
        }
    }
}

// The 1024 values of a 32 x 32 tile into 10-bit bit-reversed order, driven by the swap list.
QEL_AVX void tileBitReverse(double* buffer, const int32_t* list)
{
    constexpr int64_t h = 512;
    auto at = [buffer](int64_t i) { return buffer + 2 * i; };
    int64_t i = 0;
    for (; list[i] > 0; i += 2) {
        const int64_t p = list[i] / 2, q = list[i + 1] / 2;
        const __m128d op = _mm_load_pd(at(p)), op1 = _mm_load_pd(at(p + 1));
        const __m128d oq = _mm_load_pd(at(q)), oq1 = _mm_load_pd(at(q + 1));
        const __m128d ohp = _mm_load_pd(at(h + p)), ohp1 = _mm_load_pd(at(h + p + 1));
        const __m128d ohq = _mm_load_pd(at(h + q)), ohq1 = _mm_load_pd(at(h + q + 1));
        _mm_store_pd(at(p), oq);
        _mm_store_pd(at(p + 1), ohq);
        _mm_store_pd(at(q), op);
        _mm_store_pd(at(q + 1), ohp);
        _mm_store_pd(at(h + p), oq1);
        _mm_store_pd(at(h + p + 1), ohq1);
        _mm_store_pd(at(h + q), op1);
        _mm_store_pd(at(h + q + 1), ohp1);
    }
    // The 0 that ends the pairs stands for value 0; then the self-reversed entries.
    do {
        const int64_t p = list[i] / 2;
        const __m128d a = _mm_load_pd(at(p + 1)), b = _mm_load_pd(at(h + p));
        _mm_store_pd(at(p + 1), b);
        _mm_store_pd(at(h + p), a);
        ++i;
    } while (list[i] != 0);
}

// destination[p] = source[rev_n(p)], through 32 x 32 tiles of the 32-row view.
QEL_AVX void bitReverse(const FFTSpec* spec, const double* src, double* dst, int32_t n, uint8_t* work)
{
    const int64_t values = int64_t(1) << n;
    const int64_t stride = values / 32;
    const int64_t tiles = values / 1024;
    const int32_t* starts = spec->bitReverse;
    const int32_t* swaps = starts + tiles;
    auto* buffer0 = reinterpret_cast<double*>(work);
    auto* buffer1 = reinterpret_cast<double*>(work + tileBytes);
    if (src != dst && n <= 22) {
        for (int64_t b = 0; b < tiles; ++b) {
            gatherRows(src + 2 * int64_t(starts[b]), buffer0, stride, 32, 32);
            tileBitReverse(buffer0, swaps);
            scatterRows(dst + 2 * 32 * b, buffer0, stride, 32, 32, false);
        }
        return;
    }
    if (src != dst) {
        // Whole copy first, in 128 MiB pieces, then the same permutation in place.
        constexpr int64_t piece = int64_t(1) << 27;
        const auto* from = reinterpret_cast<const uint8_t*>(src);
        auto* to = reinterpret_cast<uint8_t*>(dst);
        for (int64_t done = 0; done < 16 * values; done += piece) std::memcpy(to + done, from + done, size_t(piece));
    }
    for (int64_t b = 0; b < tiles; ++b) {
        const int64_t partner = starts[b];
        if (partner < 32 * b) continue;  // exchanged when the smaller of the pair came up
        gatherRows(dst + 2 * 32 * b, buffer0, stride, 32, 32);
        tileBitReverse(buffer0, swaps);
        if (partner > 32 * b) {
            gatherRows(dst + 2 * partner, buffer1, stride, 32, 32);
            tileBitReverse(buffer1, swaps);
            scatterRows(dst + 2 * partner, buffer0, stride, 32, 32, false);
            scatterRows(dst + 2 * 32 * b, buffer1, stride, 32, 32, false);
        } else {
            scatterRows(dst + 2 * 32 * b, buffer0, stride, 32, 32, false);
        }
    }
}

// First stage of the sub-transform kernel: radix 4 over every four consecutive values, two
// groups per step, read interleaved from data and written as split blocks to q.
template <bool Inverse>
QEL_AVX_INLINE void firstStage(const double* data, double* q)
{
    const __m256d sign = Inverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    for (int64_t i = 0; i < 1024; i += 8) {
        const double* x = data + 2 * i;
        _mm_prefetch(reinterpret_cast<const char*>(x) + 512, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(x) + 576, _MM_HINT_T0);
        const __m256d va = _mm256_loadu_pd(x), vb = _mm256_loadu_pd(x + 4);
        const __m256d vc = _mm256_loadu_pd(x + 8), vd = _mm256_loadu_pd(x + 12);
        const __m256d u0 = _mm256_permute2f128_pd(va, vc, 0x20), u1 = _mm256_permute2f128_pd(va, vc, 0x31);
        const __m256d u2 = _mm256_permute2f128_pd(vb, vd, 0x20), u3 = _mm256_permute2f128_pd(vb, vd, 0x31);
        const __m256d s01 = _mm256_add_pd(u0, u1), d01 = _mm256_sub_pd(u0, u1);
        const __m256d s23 = _mm256_add_pd(u2, u3);
        const __m256d r23 = _mm256_xor_pd(_mm256_permute_pd(_mm256_sub_pd(u2, u3), 0x5), sign);
        const __m256d y0 = _mm256_add_pd(s01, s23), y2 = _mm256_sub_pd(s01, s23);
        const __m256d y1 = _mm256_add_pd(d01, r23), y3 = _mm256_sub_pd(d01, r23);
        const __m256d lo01 = _mm256_unpacklo_pd(y0, y1), hi01 = _mm256_unpackhi_pd(y0, y1);
        const __m256d lo23 = _mm256_unpacklo_pd(y2, y3), hi23 = _mm256_unpackhi_pd(y2, y3);
        double* out = q + 2 * i;
        _mm256_store_pd(out, _mm256_permute2f128_pd(lo01, lo23, 0x20));
        _mm256_store_pd(out + 4, _mm256_permute2f128_pd(hi01, hi23, 0x20));
        _mm256_store_pd(out + 8, _mm256_permute2f128_pd(lo01, lo23, 0x31));
        _mm256_store_pd(out + 12, _mm256_permute2f128_pd(hi01, hi23, 0x31));
    }
}

template <int Radix, bool Inverse>
QEL_AVX_INLINE const double* kernelPass(double* area, int64_t points, int64_t c, const double* tw)
{
    passBlocks<Radix, Inverse, true, true>(area, area, points / (Radix * c), c, tw, _mm256_set1_pd(sqrtHalfLow));
    return tw + 2 * (Radix - 1) * c;
}

template <bool Inverse>
QEL_AVX void subTransform(double* data, int64_t L, const double* tw, double* work)
{
    const bool aligned = (reinterpret_cast<uintptr_t>(data) & 31) == 0;
    double* q = aligned ? data : work;
    const bool even = std::countr_zero(uint64_t(L)) % 2 == 0;
    const double* end = tw;
    for (int64_t block = 0; block < L; block += 1024) {
        double* area = q + 2 * block;
        firstStage<Inverse>(data + 2 * block, area);
        const double* w = tw;
        for (int64_t c = 4, d = 256; d >= 4;) {
            const int radix = even ? 4 : (c == 4 || d >= 8) ? 8 : 4;
            w = radix == 4 ? kernelPass<4, Inverse>(area, 1024, c, w) : kernelPass<8, Inverse>(area, 1024, c, w);
            c *= radix;
            d /= radix;
        }
        end = w;
    }
    int64_t c = 1024;
    for (int64_t d = L / c; d != 4;) {
        const int radix = (even || d == 16) ? 4 : 8;
        end = radix == 4 ? kernelPass<4, Inverse>(q, L, c, end) : kernelPass<8, Inverse>(q, L, c, end);
        c *= radix;
        d /= radix;
    }
    const __m256d k = _mm256_set1_pd(sqrtHalfLow);
    if (aligned)
        passBlocks<4, Inverse, true, true>(q, data, 1, c, end, k);
    else
        passBlocks<4, Inverse, true, false>(q, data, 1, c, end, k);
}

// Radix-4 last pass of a level: two radix-2 steps with twiddles b (number 1) and a (number
// 2) of the first half; the second half derives -i a and c (1 - i) b from the same records.
template <bool Inverse, bool SecondHalf>
QEL_AVX_INLINE void lastPassHalf(double* buffer, int64_t g, const double* tw)
{
    const __m256d c = _mm256_set1_pd(sqrtHalf);
    const int64_t first = SecondHalf ? g / 2 : 0;
    for (int64_t j = 0; j < g / 2; j += 4) {
        V4 b = loadu(tw + 4 * j), a = loadu(tw + 4 * j + 8);
        if (SecondHalf) {
            a = {a.im, neg(a.re)};
            b = {_mm256_mul_pd(c, _mm256_add_pd(b.re, b.im)), _mm256_mul_pd(c, _mm256_sub_pd(b.im, b.re))};
        }
        double* p = buffer + 2 * (first + j);
        const V4 x0 = loadu(p), x1 = loadu(p + 2 * g), x2 = loadu(p + 4 * g), x3 = loadu(p + 6 * g);
        const V4 ax1 = mulTw<Inverse>(x1, a), ax3 = mulTw<Inverse>(x3, a);
        const V4 lo = x0 + ax1, lo2 = x0 - ax1;
        const V4 hi = mulTw<Inverse>(x2 + ax3, b), hi2 = mulTw<Inverse>(x2 - ax3, b);
        storeu(p, lo + hi);
        storeu(p + 4 * g, lo - hi);
        storeu(p + 2 * g, rotSub<Inverse>(lo2, hi2));
        storeu(p + 6 * g, rotAdd<Inverse>(lo2, hi2));
    }
}

template <bool Inverse>
QEL_AVX void combineRadix4(double* buffer, int64_t g, int64_t f, const double* tw)
{
    if (f > 1) {
        passBlocks<4, Inverse, true, false>(buffer, buffer, f, g, tw, _mm256_set1_pd(sqrtHalf));
        return;
    }
    lastPassHalf<Inverse, false>(buffer, g, tw);
    lastPassHalf<Inverse, true>(buffer, g, tw);
}

template <bool Inverse>
QEL_AVX void combineRadix8(double* buffer, int64_t g, int64_t f, const double* tw)
{
    passBlocks<8, Inverse, true, false>(buffer, buffer, f, g, tw, _mm256_set1_pd(sqrtHalf));
}

template <bool Inverse>
QEL_AVX const double* combine(double* data, int32_t m, int64_t L, const double* tw, double* work,
                              bool toInterleaved)
{
    const int64_t rows = int64_t(1) << m;
    for (int64_t c0 = 0; c0 < L; c0 += 32) {
        gatherRows(data + 2 * c0, work, L, rows, 32);
        int64_t f = rows, g = 32;
        for (int32_t done = 0; done < m;) {
            const int32_t left = m - done;
            if (left == 2 || left == 4 || left == 6) {
                f /= 4;
                combineRadix4<Inverse>(work, g, f, tw);
                tw += f == 1 ? 2 * g : 6 * g;
                g *= 4;
                done += 2;
            } else {
                f /= 8;
                combineRadix8<Inverse>(work, g, f, tw);
                tw += 14 * g;
                g *= 8;
                done += 3;
            }
        }
        scatterRows(data + 2 * c0, work, L, rows, 32, toInterleaved);
    }
    return tw;
}

template <bool Inverse>
QEL_AVX void level(const FFTSpec* spec, double* data, int32_t n, int32_t depth, uint8_t* work)
{
    const int32_t m = largeOrderRowsLog2(n), s = n - m;
    const int64_t L = int64_t(1) << s;
    const bool scaled = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    for (int64_t i = 0; i < (int64_t(1) << m); ++i) {
        double* row = data + 2 * i * L;
        if (s <= 17) {
            subTransform<Inverse>(row, L, spec->twiddles, reinterpret_cast<double*>(work));
            if (scaled) fftScaleAVX(row, int32_t(2 * L), spec->scale);
        } else {
            level<Inverse>(spec, row, s, depth + 1, work);
        }
    }
    // No order recurses more than once: levels 0 and 1.
    combine<Inverse>(data, m, L, spec->levelTables[depth == 0 ? 0 : 1], reinterpret_cast<double*>(work),
                     depth == 0);
}

}  // namespace

QEL_AVX void fftLargeOrderForwardAVX(const FFTSpec* spec, const double* src, double* dst, int32_t n, uint8_t* work)
{
    bitReverse(spec, src, dst, n, work);
    level<false>(spec, dst, n, 0, work);
}

QEL_AVX void fftLargeOrderInverseAVX(const FFTSpec* spec, const double* src, double* dst, int32_t n, uint8_t* work)
{
    bitReverse(spec, src, dst, n, work);
    level<true>(spec, dst, n, 0, work);
}

QEL_AVX void fftSubTransformForwardAVX(double* data, int64_t L, const double* twiddles, double* work)
{
    subTransform<false>(data, L, twiddles, work);
}

QEL_AVX void fftSubTransformInverseAVX(double* data, int64_t L, const double* twiddles, double* work)
{
    subTransform<true>(data, L, twiddles, work);
}

QEL_AVX const double* fftLargeCombineForwardAVX(double* data, int32_t rowsLog2, int64_t rowLength,
                                                const double* twiddles, double* work, bool toInterleaved)
{
    return combine<false>(data, rowsLog2, rowLength, twiddles, work, toInterleaved);
}

QEL_AVX const double* fftLargeCombineInverseAVX(double* data, int32_t rowsLog2, int64_t rowLength,
                                                const double* twiddles, double* work, bool toInterleaved)
{
    return combine<true>(data, rowsLog2, rowLength, twiddles, work, toInterleaved);
}

QEL_AVX void fftCombineRadix4ForwardAVX(double* buffer, int64_t g, int64_t f, const double* twiddles)
{
    combineRadix4<false>(buffer, g, f, twiddles);
}

QEL_AVX void fftCombineRadix4InverseAVX(double* buffer, int64_t g, int64_t f, const double* twiddles)
{
    combineRadix4<true>(buffer, g, f, twiddles);
}

QEL_AVX void fftCombineRadix8ForwardAVX(double* buffer, int64_t g, int64_t f, const double* twiddles)
{
    combineRadix8<false>(buffer, g, f, twiddles);
}

QEL_AVX void fftCombineRadix8InverseAVX(double* buffer, int64_t g, int64_t f, const double* twiddles)
{
    combineRadix8<true>(buffer, g, f, twiddles);
}

}  // namespace qel

#endif
