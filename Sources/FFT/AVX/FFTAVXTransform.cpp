#include "FFT/AVX/FFTAVXKernels.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTEntrySupport.h"
#include "FFT/FFTGeneric.h"

#include <cmath>
#include <cstring>

namespace qel {

bool fftAVXAvailable()
{
#if QEL_FFT_AVX_BUILT
    const uint64_t word = fftReadFeatureWordFrom(fftCpuid, fftXgetbv);
    return (word & fftFeatureAVX) && (word & fftFeatureOSSavesAVX);
#else
    return false;
#endif
}

// The orders whose complex half runs as the middle orders do, as fftForwardProductInverseAVX's
// one-pass route.
int32_t fftFilterTableSizeAVX(int32_t order)
{
    return order < 8 || order >= fftTwoLevelFromOrderAVX ? 0 : 8 + (int32_t(8) << (order - 1));
}

// Bin k of the real transform of N points from the half-size spectrum Z of the even and odd
// samples is X[k] = (1 - i W^k) Z[k] / 2 + (1 + i W^k) conj Z[H - k] / 2 (W = e^(-2 pi i / N)),
// and the merge before the inverse is its counterpart; with Y = K X in between, the three
// steps are Z'[k] = A Z[k] + B conj Z[H - k], where A = (1 - sin t) K[k] + (1 + sin t) conj K[H - k]
// and B = i cos t (K[k] - conj K[H - k]), t = 2 pi k / N. Laid out as the pass reads it, for
// products on b interleaved bins (re, im) at a time and on their parts exchanged (im, re), with
// no reordering: bin 0's A and B, then per b bins k .. k + b - 1 (k one past a multiple of b)
// and per their b mirrors H - k .. H - k - b + 1, four vectors each: (A.re, A.re),
// (-A.im, A.im), (B.re, -B.re) and (B.im, B.im) per bin. The AVX pass takes two bins a vector.
void fftMakeFilterTableAVX(const double* kernelRe, const double* kernelIm, int32_t order, double* table)
{
    fftMakeFilterTableFor(2, kernelRe, kernelIm, order, table);
}

void fftMakeFilterTableFor(int32_t binsPerVector, const double* kernelRe, const double* kernelIm, int32_t order,
                           double* table)
{
    const int32_t n = int32_t(1) << order, h = n / 2;
    auto kernel = [&](int32_t j, double& re, double& im) {
        if (j == 0 || j == h) {
            re = kernelRe[j == 0 ? 0 : 1];
            im = 0.0;
        } else {
            re = kernelRe[2 * j];
            im = kernelIm[2 * j + 1];
        }
    };
    auto terms = [&](int32_t k, double* a, double* b) {
        double kr, ki, mr, mi;
        kernel(k, kr, ki);
        kernel(h - k, mr, mi);
        mi = -mi;  // conj K[H - k]
        const double t = 2.0 * M_PI * k / n, sn = std::sin(t), cs = std::cos(t);
        a[0] = (1.0 - sn) * kr + (1.0 + sn) * mr;
        a[1] = (1.0 - sn) * ki + (1.0 + sn) * mi;
        // i cos t (d) = (-cos t d.im, cos t d.re)
        b[0] = -cs * (ki - mi);
        b[1] = cs * (kr - mr);
    };
    std::memset(table, 0, sizeof(double) * size_t(8));
    double a[2], b[2];
    terms(0, a, b);
    table[0] = a[0];
    table[1] = a[1];
    table[2] = b[0];
    table[3] = b[1];
    double* t = table + 8;
    const int32_t bins = binsPerVector, w = 2 * bins;  // doubles in a vector
    auto put = [w](double* v, int32_t l, const double* at, const double* bt) {
        v[2 * l] = v[2 * l + 1] = at[0];
        v[w + 2 * l] = -at[1];
        v[w + 1 + 2 * l] = at[1];
        v[2 * w + 2 * l] = bt[0];
        v[2 * w + 1 + 2 * l] = -bt[0];
        v[3 * w + 2 * l] = v[3 * w + 1 + 2 * l] = bt[1];
    };
    for (int32_t k = 1; k < h / 2; k += bins, t += 8 * w)
        for (int32_t l = 0; l < bins; ++l) {
            terms(k + l, a, b);
            put(t, l, a, b);
            terms(h - k - l, a, b);
            put(t + 4 * w, l, a, b);
        }
}

}  // namespace qel

#if QEL_FFT_AVX_BUILT

namespace qel {

namespace {

using namespace avxk;

// Slots k .. k+3 of interleaved complex data, and the mirror slots H-k .. H-k-3 (lane l holds
// slot H-k-l; p points at slot H-k-3).
QEL_AVX_INLINE V4 mirrorOf(__m256d m0, __m256d m1)
{
    const __m256d u = _mm256_permute2f128_pd(m1, m0, 0x31), v = _mm256_permute2f128_pd(m1, m0, 0x20);
    return {_mm256_unpacklo_pd(u, v), _mm256_unpackhi_pd(u, v)};
}
QEL_AVX_INLINE V4 loadMirror(const double* p) { return mirrorOf(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)); }
// loadInterleaved of two vectors at hand.
QEL_AVX_INLINE V4 interleavedOf(__m256d a, __m256d b)
{
    const __m256d x = _mm256_permute2f128_pd(a, b, 0x20), y = _mm256_permute2f128_pd(a, b, 0x31);
    return {_mm256_unpacklo_pd(x, y), _mm256_unpackhi_pd(x, y)};
}
QEL_AVX_INLINE void storeMirror(double* p, V4 x)
{
    const __m256d lo = _mm256_unpacklo_pd(x.re, x.im), hi = _mm256_unpackhi_pd(x.re, x.im);
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(hi, lo, 0x20));
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(hi, lo, 0x31));
}
// Two table groups [a, a', b, b'] of four bins to the vectors (a..) and (b..).
QEL_AVX_INLINE V4 loadTablePairs(const double* t)
{
    const __m256d t0 = _mm256_loadu_pd(t), t1 = _mm256_loadu_pd(t + 4);
    return {_mm256_permute2f128_pd(t0, t1, 0x20), _mm256_permute2f128_pd(t0, t1, 0x31)};
}

// The bins k .. k+3 of a split and their mirrors H-k .. H-k-3 (lane l holds bin H-k-l).
struct SplitBins {
    V4 front, mirror;
};

// X[k] = (Z[k] + conj Z[H-k]) / 2 - i W^k (Z[k] - conj Z[H-k]) / 2 with A = cos/2 and
// B = 1/2 - sin/2 from the one-level table.
QEL_AVX_INLINE SplitBins splitOneLevel(V4 zk, V4 zm, V4 ab)
{
    const __m256d xr = _mm256_sub_pd(zk.re, zm.re), xi = _mm256_add_pd(zk.im, zm.im);
    const __m256d yr = _mm256_add_pd(_mm256_mul_pd(xi, ab.re), _mm256_mul_pd(xr, ab.im));
    const __m256d yi = _mm256_sub_pd(_mm256_mul_pd(xi, ab.im), _mm256_mul_pd(xr, ab.re));
    return {{_mm256_add_pd(zm.re, yr), _mm256_sub_pd(yi, zm.im)}, {_mm256_sub_pd(zk.re, yr), _mm256_sub_pd(yi, zk.im)}};
}

// The same with the plain twiddle w = (cos, -sin) and every input halved first.
QEL_AVX_INLINE SplitBins splitTwoLevel(V4 zk, V4 zm, V4 w)
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d p = _mm256_mul_pd(half, zk.re), q = _mm256_mul_pd(half, zm.re);
    const __m256d r = _mm256_mul_pd(half, zk.im), s = _mm256_mul_pd(half, zm.im);
    const __m256d xr = _mm256_sub_pd(p, q), sr = _mm256_add_pd(p, q);
    const __m256d xi = _mm256_add_pd(r, s), di = _mm256_sub_pd(r, s);
    const __m256d t1 = _mm256_add_pd(_mm256_mul_pd(xi, w.re), _mm256_mul_pd(xr, w.im));
    const __m256d t2 = _mm256_sub_pd(_mm256_mul_pd(xi, w.im), _mm256_mul_pd(xr, w.re));
    return {{_mm256_add_pd(sr, t1), _mm256_add_pd(t2, di)}, {_mm256_sub_pd(sr, t1), _mm256_sub_pd(t2, di)}};
}

// sqrt(re^2 + im^2) per lane, as the analysers' scalar loops compute it.
QEL_AVX_INLINE __m256d magnitude(V4 x)
{
    return _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x.re, x.re), _mm256_mul_pd(x.im, x.im)));
}

// Where a split's bins go: back in place as packed values, or only their magnitudes. The
// mirror is written after the front, so that bin H/2, which the last step computes twice,
// keeps the mirror's value either way.
struct SplitInPlace {
    double* data;
    int64_t h;
    QEL_AVX_INLINE void operator()(int64_t k, const SplitBins& bins) const
    {
        storeInterleaved(data + 2 * k, bins.front);
        storeMirror(data + 2 * (h - k - 3), bins.mirror);
    }
};
struct SplitToMagnitudes {
    double* magnitudes;
    int64_t h;
    QEL_AVX_INLINE void operator()(int64_t k, const SplitBins& bins) const
    {
        _mm256_storeu_pd(magnitudes + k, magnitude(bins.front));
        const __m256d m = magnitude(bins.mirror);
        _mm256_storeu_pd(magnitudes + (h - k - 3), _mm256_permute_pd(_mm256_permute2f128_pd(m, m, 1), 0x5));
    }
};

// 2 Z[k] = (X[k] + conj X[H-k]) + i e^(i theta) (X[k] - conj X[H-k]), w = (cos, -sin).
QEL_AVX_INLINE void merge(V4 xk, V4 xm, double* front, double* back, V4 w)
{
    const __m256d sr = _mm256_add_pd(xk.re, xm.re), xr = _mm256_sub_pd(xk.re, xm.re);
    const __m256d xi = _mm256_add_pd(xk.im, xm.im), di = _mm256_sub_pd(xk.im, xm.im);
    const __m256d t1 = _mm256_sub_pd(_mm256_mul_pd(xr, w.im), _mm256_mul_pd(xi, w.re));
    const __m256d t2 = _mm256_add_pd(_mm256_mul_pd(xr, w.re), _mm256_mul_pd(xi, w.im));
    storeInterleaved(front, {_mm256_add_pd(sr, t1), _mm256_add_pd(t2, di)});
    storeMirror(back, {_mm256_sub_pd(sr, t1), _mm256_sub_pd(t2, di)});
}

// The twiddles of k = 512 b + j, j = 1 .. 512 step 4: coarse entry b times the fine entries.
QEL_AVX_INLINE V4 twoLevelTwiddle(__m256d cre, __m256d cim, const double* fine)
{
    const V4 f = loadTablePairs(fine);
    return {_mm256_sub_pd(_mm256_mul_pd(cre, f.re), _mm256_mul_pd(cim, f.im)),
            _mm256_add_pd(_mm256_mul_pd(cre, f.im), _mm256_mul_pd(cim, f.re))};
}

// Zero bytes in 64-bit counts: plain stores up to 2 MB or within the largest cache, streaming
// stores past both.
QEL_AVX void zeroBytes(uint8_t* p, int64_t bytes)
{
    const __m256d zero = _mm256_setzero_pd();
    int32_t cache = 0;
    if (bytes > 2097152 && getMaxCacheSize(&cache) == fftStatusOk && cache > 0 && bytes > cache) {
        if (reinterpret_cast<uintptr_t>(p) & 63) {
            _mm256_storeu_pd(reinterpret_cast<double*>(p), zero);
            _mm256_storeu_pd(reinterpret_cast<double*>(p + 32), zero);
            uint8_t* aligned = fftAlignUp(p);
            bytes -= aligned - p;
            p = aligned;
        }
        for (; bytes >= 64; bytes -= 64, p += 64) {
            _mm256_stream_pd(reinterpret_cast<double*>(p), zero);
            _mm256_stream_pd(reinterpret_cast<double*>(p + 32), zero);
        }
        if (bytes & 32) {
            _mm256_stream_pd(reinterpret_cast<double*>(p), zero);
            p += 32;
        }
        if (bytes & 16) {
            _mm_stream_pd(reinterpret_cast<double*>(p), _mm_setzero_pd());
            p += 16;
        }
        if (bytes & 15) std::memset(p, 0, size_t(bytes & 15));
        _mm_sfence();
        return;
    }
    if (bytes >= 256) {
        _mm256_storeu_pd(reinterpret_cast<double*>(p), zero);
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 32) & ~uintptr_t(31));
        bytes -= aligned - p;
        p = aligned;
        if (bytes >= 32768) {
            // From the end down: an unaligned store covers a tail that is not whole blocks.
            uint8_t* end = p + bytes;
            const int64_t tail = bytes & 63;
            if (tail) {
                _mm256_storeu_pd(reinterpret_cast<double*>(end - 64), zero);
                _mm256_storeu_pd(reinterpret_cast<double*>(end - 32), zero);
                end -= tail;
            }
            for (uint8_t* q = end - 64; q >= p; q -= 64) {
                _mm256_store_pd(reinterpret_cast<double*>(q), zero);
                _mm256_store_pd(reinterpret_cast<double*>(q + 32), zero);
            }
            return;
        }
        for (; bytes >= 256; bytes -= 256, p += 256)
            for (int i = 0; i < 256; i += 32) _mm256_store_pd(reinterpret_cast<double*>(p + i), zero);
    }
    for (int64_t piece = 128; piece >= 32; piece /= 2)
        if (bytes & piece) {
            for (int64_t i = 0; i < piece; i += 32) _mm256_storeu_pd(reinterpret_cast<double*>(p + i), zero);
            p += piece;
        }
    if (bytes & 31) std::memset(p, 0, size_t(bytes & 31));
}

QEL_AVX void multiply(double* p, int64_t count, double factor)
{
    int64_t i = 0;
    if (count >= 16 && (reinterpret_cast<uintptr_t>(p) & 7) == 0) {
        const int64_t head = int64_t((32 - (reinterpret_cast<uintptr_t>(p) & 31)) & 31) / 8;
        if (count >= head + 16) {
            for (; i < head; ++i) p[i] *= factor;
            const __m256d f = _mm256_set1_pd(factor);
            const int64_t blocks = head + (count - head) / 16 * 16;
            for (; i < blocks; i += 16)
                for (int v = 0; v < 16; v += 4)
                    _mm256_store_pd(p + i + v, _mm256_mul_pd(_mm256_load_pd(p + i + v), f));
        }
    }
    for (; i < count; ++i) p[i] *= factor;
}

// The inverse takes the spectrum times a kernel where kernelRe is given (see
// fftInverseFromPackedProduct).
template <bool Inverse>
QEL_AVX int32_t transform(const double* src, double* dst, const FFTSpec* spec, uint8_t* work,
                          const double* kernelRe = nullptr, const double* kernelIm = nullptr)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX)) return status;
    const int32_t order = spec->order;
    const bool scaled = (Inverse ? spec->scaleInverse : spec->scaleForward) != 0;
    if (kernelRe && order <= 4)
        return fftInverseFromPackedProductVia(fftInverseFromPackedAVX, src, kernelRe, kernelIm, dst, spec, work);
    if (order <= 4) {
        if (scaled)
            (Inverse ? realCodeletInvScaledAVX : realCodeletFwdScaledAVX)[order](src, dst, spec->scale);
        else
            (Inverse ? realCodeletInvAVX : realCodeletFwdAVX)[order](src, dst);
        return fftStatusOk;
    }
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;
    auto* scratch = reinterpret_cast<double*>(buffer.get());
    const int32_t h = int32_t(1) << (order - 1);

    if (!Inverse) {
        if (order <= 7) {
            if (scaled)
                complexCodeletFwdScaledAVX[order - 1](src, dst, spec->scale);
            else
                complexCodeletFwdAVX[order - 1](src, dst);
        } else if (order <= 18) {
            fftMidComplexForwardAVX(src, dst, h, spec->twiddles, spec->bitReverse, scratch);
            if (scaled) fftScaleAVX(dst, 2 * h, spec->scale);
        } else {
            fftLargeOrderForwardAVX(spec, src, dst, order - 1, buffer.get());
        }
        const double a = dst[0], b = dst[1];
        dst[0] = a + b;
        dst[1] = a - b;
        fftRealSplitForwardAVX(dst, h, spec->splitTable);
        return fftStatusOk;
    }
    if (kernelRe) {
        const double a = src[0] * kernelRe[0] + src[1] * kernelIm[0], b = src[1] * kernelRe[1] + src[0] * kernelIm[1];
        dst[0] = a + b;
        dst[1] = a - b;
        fftRealMergeInverseProductAVX(src, kernelRe, kernelIm, dst, h, spec->mergeTable);
    } else {
        const double a = src[0], b = src[1];
        dst[0] = a + b;
        dst[1] = a - b;
        fftRealMergeInverseAVX(src, dst, h, spec->mergeTable);
    }
    if (order <= 7) {
        if (scaled)
            complexCodeletInvScaledAVX[order - 1](dst, dst, spec->scale);
        else
            complexCodeletInvAVX[order - 1](dst, dst);
    } else if (order <= 18) {
        fftMidComplexInverseAVX(dst, dst, h, spec->twiddles, spec->bitReverse, scratch);
        if (scaled) fftScaleAVX(dst, 2 * h, spec->scale);
    } else {
        fftLargeOrderInverseAVX(spec, dst, dst, order - 1, buffer.get());
    }
    return fftStatusOk;
}

// Slots k .. k+3 (k one past a multiple of four) and H-k-3 .. H-k reversed, of interleaved
// data or of the split-block layout.
struct InterleavedSlots {
    QEL_AVX_INLINE static V4 front(const double* data, int64_t k) { return loadInterleaved(data + 2 * k); }
    QEL_AVX_INLINE static V4 mirror(const double* data, int64_t h, int64_t k) { return loadMirror(data + 2 * (h - k - 3)); }
};
struct BlockSlots {
    // Lanes 1 .. 3 of one block and lane 0 of the next.
    QEL_AVX_INLINE static __m256d shifted(const double* p)
    {
        const __m256d x = _mm256_loadu_pd(p), y = _mm256_loadu_pd(p + 8);
        return _mm256_shuffle_pd(x, _mm256_permute2f128_pd(x, y, 0x21), 0x5);
    }
    QEL_AVX_INLINE static __m256d reversed(const double* p)
    {
        const __m256d x = _mm256_loadu_pd(p);
        return _mm256_permute_pd(_mm256_permute2f128_pd(x, x, 1), 0x5);
    }
    QEL_AVX_INLINE static V4 front(const double* data, int64_t k)
    {
        const double* block = data + 2 * (k - 1);
        return {shifted(block), shifted(block + 4)};
    }
    QEL_AVX_INLINE static V4 mirror(const double* data, int64_t h, int64_t k)
    {
        const double* block = data + 2 * (h - k - 3);
        return {reversed(block), reversed(block + 4)};
    }
};

// The split over slots k0 .. k1 - 1 (four at a time, k0 one past a multiple of four; all of
// 1 .. H/2 by default) and their mirrors.
template <class Slots, class Sink>
QEL_AVX_INLINE void realSplit(const double* data, int32_t H, const double* splitTable, Sink sink, int64_t k0 = 1,
                              int64_t k1 = -1)
{
    const int64_t h = H;
    if (k1 < 0) k1 = h / 2 + 1;
    if (std::countr_zero(uint64_t(h)) + 1 < fftTwoLevelFromOrderAVX) {
        for (int64_t k = k0; k < k1; k += 4)
            sink(k, splitOneLevel(Slots::front(data, k), Slots::mirror(data, h, k), loadTablePairs(splitTable + 2 * (k - 1))));
        return;
    }
    // Slots 512 b + 1 .. 512 b + 512 share coarse twiddle b.
    const double* coarse = splitTable + 1024;
    for (int64_t k = k0; k < k1;) {
        const int64_t b = (k - 1) / 512, end = 512 * (b + 1) + 1 < k1 ? 512 * (b + 1) + 1 : k1;
        const __m256d cre = _mm256_set1_pd(coarse[2 * b]), cim = _mm256_set1_pd(coarse[2 * b + 1]);
        for (; k < end; k += 4)
            sink(k, splitTwoLevel(Slots::front(data, k), Slots::mirror(data, h, k),
                                  twoLevelTwiddle(cre, cim, splitTable + 2 * (k - 512 * b - 1))));
    }
}

// The merge over slots k = 1 .. H/2 (four at a time) and their mirrors, the source's values
// from `bins`: both read before either is written, so the source may be dst.
template <class Bins>
QEL_AVX_INLINE void realMerge(double* dst, int32_t H, const double* mergeTable, Bins bins)
{
    const int64_t h = H;
    if (std::countr_zero(uint64_t(h)) + 1 < fftTwoLevelFromOrderAVX) {
        for (int64_t k = 1; k <= h / 2; k += 4)
            merge(bins.front(k), bins.mirror(k), dst + 2 * k, dst + 2 * (h - k - 3), loadTablePairs(mergeTable + 2 * (k - 1)));
        return;
    }
    const double* coarse = mergeTable + 1024;
    for (int64_t b = 0; b < h / 1024; ++b) {
        const __m256d cre = _mm256_set1_pd(coarse[2 * b]), cim = _mm256_set1_pd(coarse[2 * b + 1]);
        for (int64_t j = 1; j <= 512; j += 4) {
            const int64_t k = 512 * b + j;
            merge(bins.front(k), bins.mirror(k), dst + 2 * k, dst + 2 * (h - k - 3),
                  twoLevelTwiddle(cre, cim, mergeTable + 2 * (j - 1)));
        }
    }
}

struct PackedBins {
    const double* src;
    int64_t h;
    QEL_AVX_INLINE V4 front(int64_t k) const { return loadInterleaved(src + 2 * k); }
    QEL_AVX_INLINE V4 mirror(int64_t k) const { return loadMirror(src + 2 * (h - k - 3)); }
};

// The packed values times the kernel as they are read, in the operations of the product that
// fftInverseFromPackedProduct names.
struct ProductBins {
    const double* src;
    const double* re;
    const double* im;
    int64_t h;
    QEL_AVX_INLINE __m256d at(int64_t i) const
    {
        const __m256d v = _mm256_loadu_pd(src + i);
        return _mm256_add_pd(_mm256_mul_pd(v, _mm256_loadu_pd(re + i)),
                             _mm256_mul_pd(_mm256_permute_pd(v, 5), _mm256_loadu_pd(im + i)));
    }
    QEL_AVX_INLINE V4 front(int64_t k) const { return interleavedOf(at(2 * k), at(2 * k + 4)); }
    QEL_AVX_INLINE V4 mirror(int64_t k) const { return mirrorOf(at(2 * (h - k - 3)), at(2 * (h - k - 3) + 4)); }
};

}  // namespace

QEL_AVX void fftRealSplitForwardAVX(double* data, int32_t H, const double* splitTable)
{
    realSplit<InterleavedSlots>(data, H, splitTable, SplitInPlace{data, H});
}

namespace {

QEL_AVX void splitToMagnitudes(const double* data, int32_t H, const double* splitTable, double* magnitudes,
                               int64_t k0, int64_t k1)
{
    realSplit<BlockSlots>(data, H, splitTable, SplitToMagnitudes{magnitudes, H}, k0, k1);
}

}  // namespace

QEL_AVX void fftRealSplitMagnitudesAVX(const double* data, int32_t H, const double* splitTable, double* magnitudes,
                                       const FFTMagnitudeSink* sink)
{
    if (!sink) return realSplit<BlockSlots>(data, H, splitTable, SplitToMagnitudes{magnitudes, H});
    fftSplitInRanges(H, *sink, [&](int64_t k0, int64_t k1) { splitToMagnitudes(data, H, splitTable, magnitudes, k0, k1); });
}

QEL_AVX void fftRealMergeInverseAVX(const double* src, double* dst, int32_t H, const double* mergeTable)
{
    realMerge(dst, H, mergeTable, PackedBins{src, H});
}

QEL_AVX void fftRealMergeInverseProductAVX(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                           int32_t H, const double* mergeTable)
{
    realMerge(dst, H, mergeTable, ProductBins{src, kernelRe, kernelIm, H});
}

namespace {

// ProductBins' operations on bins held as (re, im) vectors, k the kernels' bins in the same
// lanes ((re, re) and (-im, im) per bin).
QEL_AVX_INLINE V4 productOf(V4 x, V4 re, V4 im)
{
    return {_mm256_add_pd(_mm256_mul_pd(x.re, re.re), _mm256_mul_pd(x.im, im.re)),
            _mm256_add_pd(_mm256_mul_pd(x.im, re.im), _mm256_mul_pd(x.re, im.im))};
}

}  // namespace

QEL_AVX void fftRealSplitProductMergeAVX(double* data, int32_t H, const double* splitTable, const double* kernelRe,
                                         const double* kernelIm, const double* mergeTable)
{
    const int64_t h = H;
    for (int64_t k = 1; k <= h / 2; k += 4) {
        const int64_t m = 2 * (h - k - 3);
        // Bin H/2, the front's last lane and the mirror's, comes out alike on both sides: its
        // split weight cos(pi/2) / 2 is 0 in the table.
        const SplitBins x = splitOneLevel(loadInterleaved(data + 2 * k), loadMirror(data + m), loadTablePairs(splitTable + 2 * (k - 1)));
        const V4 front = productOf(x.front, loadInterleaved(kernelRe + 2 * k), loadInterleaved(kernelIm + 2 * k));
        const V4 mirror = productOf(x.mirror, loadMirror(kernelRe + m), loadMirror(kernelIm + m));
        merge(front, mirror, data + 2 * k, data + m, loadTablePairs(mergeTable + 2 * (k - 1)));
    }
}

QEL_AVX int32_t fftScaleAVX(double* p, int32_t count, double factor)
{
    if (!p) return fftStatusNullPointer;
    if (count < 1) return fftStatusBadSize;
    if (factor == 1.0) return fftStatusOk;
    if (factor == 0.0) return fftZeroFillDoublesAVX(p, count);
    multiply(p, count, factor);
    return fftStatusOk;
}

QEL_AVX int32_t fftZeroFillAVX(void* p, int32_t byteCount)
{
    if (!p) return fftStatusNullPointer;
    if (byteCount < 1) return fftStatusBadSize;
    zeroBytes(static_cast<uint8_t*>(p), byteCount);
    return fftStatusOk;
}

// The byte count of up to 2^31 - 1 doubles needs 64 bits.
QEL_AVX int32_t fftZeroFillDoublesAVX(double* p, int32_t count)
{
    if (!p) return fftStatusNullPointer;
    if (count < 1) return fftStatusBadSize;
    zeroBytes(reinterpret_cast<uint8_t*>(p), int64_t(8) * count);
    return fftStatusOk;
}

QEL_AVX int32_t fftForwardRealToPackedAVX(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    return transform<false>(src, dst, spec, work);
}

namespace {

// The fused routes' common frame once their arguments are checked: the half-size complex
// transform of src into dst, `between(dst, h)` on that spectrum, then back in place.
template <class Between>
QEL_AVX_INLINE int32_t halfSizeRoundTrip(const double* src, double* dst, const FFTSpec* spec, uint8_t* work,
                                         Between between)
{
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;
    auto* scratch = reinterpret_cast<double*>(buffer.get());
    const int32_t h = int32_t(1) << (spec->order - 1);
    fftMidComplexForwardAVX(src, dst, h, spec->twiddles, spec->bitReverse, scratch);
    if (spec->scaleForward) fftScaleAVX(dst, 2 * h, spec->scale);
    between(dst, h);
    fftMidComplexInverseAVX(dst, dst, h, spec->twiddles, spec->bitReverse, scratch);
    if (spec->scaleInverse) fftScaleAVX(dst, 2 * h, spec->scale);
    return fftStatusOk;
}

}  // namespace

QEL_AVX int32_t fftForwardProductInverseAVX(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                            const FFTSpec* spec, uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX)) return status;
    if (!kernelRe || !kernelIm) return fftStatusNullPointer;
    const int32_t order = spec->order;
    if (order < 8 || order >= fftTwoLevelFromOrderAVX)
        return fftForwardProductInverseVia(fftForwardRealToPackedAVX, fftInverseFromPackedAVX, src, kernelRe, kernelIm,
                                           dst, spec, work);
    return halfSizeRoundTrip(src, dst, spec, work, [&](double* data, int32_t h) {
        // Bins 0 and N/2 as the packed transforms take them, one after the other.
        const double a = data[0], b = data[1];
        const double x0 = a + b, xh = a - b;
        const double c = x0 * kernelRe[0] + xh * kernelIm[0], d = xh * kernelRe[1] + x0 * kernelIm[1];
        fftRealSplitProductMergeAVX(data, h, spec->splitTable, kernelRe, kernelIm, spec->mergeTable);
        data[0] = c + d;
        data[1] = c - d;
    });
}

namespace {

QEL_AVX int32_t forwardMagnitudes(const double* src, const double* window, double* scratch, double* magnitudes,
                                  const FFTMagnitudeSink* sink, const FFTSpec* spec, uint8_t* work, int32_t first)
{
    if (const int32_t status = fftCheckTransform(src, scratch, spec, fftVariantTagAVX)) return status;
    const int32_t order = spec->order;
    if (order < 8 || order > 18)
        return sink ? fftForwardMagnitudesToVia(fftForwardRealToPackedAVX, src, window, scratch, magnitudes, *sink, spec,
                                                work, first)
                    : fftForwardMagnitudesVia(fftForwardRealToPackedAVX, src, window, scratch, magnitudes, spec, work);
    if (!magnitudes) return fftStatusNullPointer;
    if (uint32_t(first) >= uint32_t(2) << (order - 1)) return fftStatusBadSize;
    // Slot 0's imaginary part is the fifth double of the first block.
    return fftMagnitudesOfSplitBlocks(
        spec, work, scratch, magnitudes, 4,
        [&](int32_t h, double* area) {
            fftMidComplexForwardToBlocksAVX(src, window, scratch, h, spec->twiddles, spec->bitReverse, area, first);
        },
        [&](int32_t h) { fftRealSplitMagnitudesAVX(scratch, h, spec->splitTable, magnitudes, sink); });
}

}  // namespace

QEL_AVX int32_t fftForwardMagnitudesAVX(const double* src, const double* window, double* scratch, double* magnitudes,
                                        const FFTSpec* spec, uint8_t* work)
{
    return forwardMagnitudes(src, window, scratch, magnitudes, nullptr, spec, work, 0);
}

QEL_AVX int32_t fftForwardMagnitudesToAVX(const double* src, const double* window, double* scratch, double* magnitudes,
                                          const FFTMagnitudeSink& sink, const FFTSpec* spec, uint8_t* work)
{
    return forwardMagnitudes(src, window, scratch, magnitudes, &sink, spec, work, 0);
}

QEL_AVX int32_t fftForwardMagnitudesToFromRingAVX(const double* ring, int32_t first, const double* window,
                                                  double* scratch, double* magnitudes, const FFTMagnitudeSink& sink,
                                                  const FFTSpec* spec, uint8_t* work)
{
    return forwardMagnitudes(ring, window, scratch, magnitudes, &sink, spec, work, first);
}

QEL_AVX int32_t fftInverseFromPackedAVX(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    return transform<true>(src, dst, spec, work);
}

QEL_AVX int32_t fftInverseFromPackedProductAVX(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                               const FFTSpec* spec, uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX)) return status;
    if (!kernelRe || !kernelIm) return fftStatusNullPointer;
    return transform<true>(src, dst, spec, work, kernelRe, kernelIm);
}

namespace {

// The real and imaginary parts of each of two interleaved bins exchanged.
QEL_AVX_INLINE __m256d exchanged(__m256d x) { return _mm256_permute_pd(x, 0x5); }

// a z + b conj(w) on two interleaved bins, zx and wx with their parts exchanged, from the four
// vectors of the table at t: (a.re z.re - a.im z.im) + (b.re w.re + b.im w.im) and (a.re z.im
// + a.im z.re) + (b.im w.re - b.re w.im), the signs the table's.
QEL_AVX_INLINE __m256d twoTerm(const double* t, __m256d z, __m256d zx, __m256d w, __m256d wx)
{
    const __m256d az = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(t), z), _mm256_mul_pd(_mm256_loadu_pd(t + 4), zx));
    const __m256d bw = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(t + 8), w), _mm256_mul_pd(_mm256_loadu_pd(t + 12), wx));
    return _mm256_add_pd(az, bw);
}

}  // namespace

QEL_AVX void fftRealFilterTwoTermAVX(double* data, int32_t H, const double* table)
{
    const int64_t h = H;
    const double zr = data[0], zi = data[1];
    data[0] = (table[0] * zr - table[1] * zi) + (table[2] * zr + table[3] * zi);
    data[1] = (table[0] * zi + table[1] * zr) + (table[3] * zr - table[2] * zi);
    const double* t = table + 8;
    for (int64_t k = 1; k < h / 2; k += 2, t += 32) {
        // The mirrors H - k - 1, H - k in memory, H - k first in the vector: the halves
        // exchanged as they are read and written, which the load and store units do.
        double* m = data + 2 * (h - k - 1);
        const __m256d front = _mm256_loadu_pd(data + 2 * k);
        const __m256d mirror = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(m + 2)), _mm_loadu_pd(m), 1);
        const __m256d frontX = exchanged(front), mirrorX = exchanged(mirror);
        const __m256d f = twoTerm(t, front, frontX, mirror, mirrorX), b = twoTerm(t + 16, mirror, mirrorX, front, frontX);
        // Bin H/2, the front's last and the mirror's, comes out alike on both sides.
        _mm256_storeu_pd(data + 2 * k, f);
        _mm_storeu_pd(m + 2, _mm256_castpd256_pd128(b));
        _mm_storeu_pd(m, _mm256_extractf128_pd(b, 1));
    }
}

QEL_AVX int32_t fftForwardFilterInverseAVX(const double* src, const double* table, double* dst, const FFTSpec* spec,
                                           uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX)) return status;
    if (!table) return fftStatusNullPointer;
    const int32_t order = spec->order;
    if (fftFilterTableSizeAVX(order) == 0) return fftStatusBadOrder;
    return halfSizeRoundTrip(src, dst, spec, work,
                             [table](double* data, int32_t h) { fftRealFilterTwoTermAVX(data, h, table); });
}

}  // namespace qel

#endif
