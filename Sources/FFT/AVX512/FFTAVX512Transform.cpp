#include "FFT/AVX512/FFTAVX512Kernels.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTEntrySupport.h"

#include <cmath>

namespace qel {

bool fftAVX512Available()
{
#if QEL_FFT_AVX_BUILT
    return (fftReadFeatureWordFrom(fftCpuid, fftXgetbv) & fftFeatureAVX512F) != 0 && fftAVXAvailable();
#else
    return false;
#endif
}

int32_t fftGetSizeAVX512(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes, int32_t* initBytes,
                         int32_t* workBytes)
{
    return fftGetSizeAVXWith(true, order, flag, hint, specBytes, initBytes, workBytes);
}

int32_t fftInitAVX512(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                      uint8_t* initBuffer)
{
    return fftInitAVXWith(fftVariantTagAVX512, spec, order, flag, hint, specMemory, initBuffer);
}

void fftMakeFilterTableAVX512(const double* kernelRe, const double* kernelIm, int32_t order, double* table)
{
    fftMakeFilterTableFor(4, kernelRe, kernelIm, order, table);
}

}  // namespace qel

#if QEL_FFT_AVX_BUILT

namespace qel {

namespace {

using namespace avx512k;

// The orders whose complex half this variant runs on eight lanes; the rest, and the routes it
// does not widen, run as the AVX variant runs them on the same tables.
constexpr int32_t kWideFirst = 8, kWideLast = 18;

// A spec of this variant as the AVX variant's entries take it.
struct AVXView {
    FFTSpec header;
    explicit AVXView(const FFTSpec* spec) : header(*spec) { header.variant = fftVariantTagAVX; }
    const FFTSpec* get() const { return &header; }
};

const double* wideTwiddles(const FFTSpec* spec) { return static_cast<const double*>(spec->reservedPointers[0]); }

// --- the split into magnitudes, eight bins a step ---

// The bins k .. k+7 of a split and their mirrors H-k .. H-k-7 (lane l holds bin H-k-l).
struct SplitBins {
    V8 front, mirror;
};

// The AVX variant's split (fftRealSplitMagnitudesAVX) lane for lane: A = cos/2 and
// B = 1/2 - sin/2 from the one-level table.
QEL_AVX512_INLINE SplitBins splitOneLevel(const V8& zk, const V8& zm, const V8& ab)
{
    const D8 xr = zk.re - zm.re, xi = zk.im + zm.im;
    const D8 yr = xi * ab.re + xr * ab.im;
    const D8 yi = xi * ab.im - xr * ab.re;
    return {{zm.re + yr, yi - zm.im}, {zk.re - yr, yi - zk.im}};
}

// The same with the plain twiddle w = (cos, -sin) and every input halved first.
QEL_AVX512_INLINE SplitBins splitTwoLevel(const V8& zk, const V8& zm, const V8& w)
{
    const D8 half = _mm512_set1_pd(0.5);
    const D8 p = half * zk.re, q = half * zm.re;
    const D8 r = half * zk.im, s = half * zm.im;
    const D8 xr = p - q, sr = p + q;
    const D8 xi = r + s, di = r - s;
    const D8 t1 = xi * w.re + xr * w.im;
    const D8 t2 = xi * w.im - xr * w.re;
    return {{sr + t1, t2 + di}, {sr - t1, t2 - di}};
}

QEL_AVX512_INLINE D8 magnitude(const V8& x) { return _mm512_sqrt_pd(x.re * x.re + x.im * x.im); }

QEL_AVX512_INLINE D8 reversed(const D8& x) { return _mm512_permutexvar_pd(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), x); }

// Four table groups [a, a', b, b'] of eight bins to the vectors (a..) and (b..).
QEL_AVX512_INLINE V8 loadTable(const double* t)
{
    const __m512d t0 = _mm512_loadu_pd(t), t1 = _mm512_loadu_pd(t + 8);
    return {_mm512_shuffle_f64x2(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)), _mm512_shuffle_f64x2(t0, t1, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Slots k .. k+7 (k one past a multiple of eight) of eight-lane split blocks: lanes 1 .. 7 of
// one block and lane 0 of the next; and H-k-7 .. H-k, one whole block, reversed.
QEL_AVX512_INLINE V8 frontSlots(const double* data, int64_t k)
{
    const double* block = data + 2 * (k - 1);
    const __m512i re0 = _mm512_castpd_si512(_mm512_loadu_pd(block)), re1 = _mm512_castpd_si512(_mm512_loadu_pd(block + 16));
    const __m512i im0 = _mm512_castpd_si512(_mm512_loadu_pd(block + 8)), im1 = _mm512_castpd_si512(_mm512_loadu_pd(block + 24));
    return {_mm512_castsi512_pd(_mm512_alignr_epi64(re1, re0, 1)), _mm512_castsi512_pd(_mm512_alignr_epi64(im1, im0, 1))};
}
QEL_AVX512_INLINE V8 mirrorSlots(const double* data, int64_t h, int64_t k)
{
    const V8 block = loadu(data + 2 * (h - k - 7));
    return {reversed(block.re), reversed(block.im)};
}

QEL_AVX512_INLINE void toMagnitudes(double* magnitudes, int64_t h, int64_t k, const SplitBins& bins)
{
    _mm512_storeu_pd(magnitudes + k, magnitude(bins.front));
    _mm512_storeu_pd(magnitudes + (h - k - 7), reversed(magnitude(bins.mirror)));
}

// The split over slots k0 .. k1 - 1 (eight at a time, k0 one past a multiple of eight) and their
// mirrors, into magnitudes; the mirror after the front, as the AVX variant stores them.
QEL_AVX512 void splitToMagnitudes(const double* data, int32_t H, const double* splitTable, double* magnitudes,
                                  int64_t k0, int64_t k1)
{
    const int64_t h = H;
    if (std::countr_zero(uint64_t(h)) + 1 < fftTwoLevelFromOrderAVX) {
        for (int64_t k = k0; k < k1; k += 8)
            toMagnitudes(magnitudes, h, k,
                         splitOneLevel(frontSlots(data, k), mirrorSlots(data, h, k), loadTable(splitTable + 2 * (k - 1))));
        return;
    }
    // Slots 512 b + 1 .. 512 b + 512 share coarse twiddle b.
    const double* coarse = splitTable + 1024;
    for (int64_t k = k0; k < k1;) {
        const int64_t b = (k - 1) / 512, end = 512 * (b + 1) + 1 < k1 ? 512 * (b + 1) + 1 : k1;
        const D8 cre = _mm512_set1_pd(coarse[2 * b]), cim = _mm512_set1_pd(coarse[2 * b + 1]);
        for (; k < end; k += 8) {
            const V8 f = loadTable(splitTable + 2 * (k - 512 * b - 1));
            const V8 w = {cre * f.re - cim * f.im, cre * f.im + cim * f.re};
            toMagnitudes(magnitudes, h, k, splitTwoLevel(frontSlots(data, k), mirrorSlots(data, h, k), w));
        }
    }
}

// --- the two-term filter, four bins a step ---

// The real and imaginary parts of each of four interleaved bins exchanged.
QEL_AVX512_INLINE __m512d exchanged(__m512d x) { return _mm512_permute_pd(x, 0x55); }
// Four interleaved bins in the opposite order.
QEL_AVX512_INLINE __m512d binsReversed(__m512d x) { return _mm512_shuffle_f64x2(x, x, _MM_SHUFFLE(0, 1, 2, 3)); }

// fftRealFilterTwoTermAVX's a z + b conj(w) lane for lane, from the four vectors at t.
QEL_AVX512_INLINE __m512d twoTerm(const double* t, __m512d z, __m512d zx, __m512d w, __m512d wx)
{
    const __m512d az = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(t), z), _mm512_mul_pd(_mm512_loadu_pd(t + 8), zx));
    const __m512d bw = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(t + 16), w), _mm512_mul_pd(_mm512_loadu_pd(t + 24), wx));
    return _mm512_add_pd(az, bw);
}

// The fused routes' frame (as the AVX variant's): the half-size complex transform of src into
// dst, `between(dst, h)` on that spectrum, then back in place.
template <class Between>
QEL_AVX512_INLINE int32_t halfSizeRoundTrip(const double* src, double* dst, const FFTSpec* spec, uint8_t* work,
                                            Between between)
{
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;
    auto* scratch = reinterpret_cast<double*>(buffer.get());
    const int32_t h = int32_t(1) << (spec->order - 1);
    fftMidComplexForwardAVX512(src, dst, h, wideTwiddles(spec), spec->bitReverse, scratch);
    if (spec->scaleForward) fftScaleAVX(dst, 2 * h, spec->scale);
    between(dst, h);
    fftMidComplexInverseAVX512(dst, dst, h, wideTwiddles(spec), spec->bitReverse, scratch);
    if (spec->scaleInverse) fftScaleAVX(dst, 2 * h, spec->scale);
    return fftStatusOk;
}

QEL_AVX512 int32_t forwardMagnitudes(const double* src, const double* window, double* scratch, double* magnitudes,
                                     const FFTMagnitudeSink* sink, const FFTSpec* spec, uint8_t* work, int32_t first)
{
    if (const int32_t status = fftCheckTransform(src, scratch, spec, fftVariantTagAVX512)) return status;
    const int32_t order = spec->order;
    if (order < kWideFirst || order > kWideLast) {
        const AVXView avx(spec);
        return sink ? fftForwardMagnitudesToFromRingAVX(src, first, window, scratch, magnitudes, *sink, avx.get(), work)
                    : fftForwardMagnitudesAVX(src, window, scratch, magnitudes, avx.get(), work);
    }
    if (!magnitudes) return fftStatusNullPointer;
    if (uint32_t(first) >= uint32_t(2) << (order - 1)) return fftStatusBadSize;
    // Slot 0's imaginary part is the ninth double of the first block.
    return fftMagnitudesOfSplitBlocks(
        spec, work, scratch, magnitudes, 8,
        [&](int32_t h, double* area) {
            fftMidComplexForwardToBlocksAVX512(src, window, scratch, h, wideTwiddles(spec), spec->bitReverse, area, first);
        },
        [&](int32_t h) { fftRealSplitMagnitudesAVX512(scratch, h, spec->splitTable, magnitudes, sink); });
}

}  // namespace

QEL_AVX512 void fftRealSplitMagnitudesAVX512(const double* data, int32_t H, const double* splitTable,
                                             double* magnitudes, const FFTMagnitudeSink* sink)
{
    if (!sink) return splitToMagnitudes(data, H, splitTable, magnitudes, 1, H / 2 + 1);
    fftSplitInRanges(H, *sink, [&](int64_t k0, int64_t k1) { splitToMagnitudes(data, H, splitTable, magnitudes, k0, k1); });
}

QEL_AVX512 void fftRealFilterTwoTermAVX512(double* data, int32_t H, const double* table)
{
    const int64_t h = H;
    const double zr = data[0], zi = data[1];
    data[0] = (table[0] * zr - table[1] * zi) + (table[2] * zr + table[3] * zi);
    data[1] = (table[0] * zi + table[1] * zr) + (table[3] * zr - table[2] * zi);
    const double* t = table + 8;
    for (int64_t k = 1; k < h / 2; k += 4, t += 64) {
        double* m = data + 2 * (h - k - 3);
        const __m512d front = _mm512_loadu_pd(data + 2 * k), mirror = binsReversed(_mm512_loadu_pd(m));
        const __m512d frontX = exchanged(front), mirrorX = exchanged(mirror);
        const __m512d f = twoTerm(t, front, frontX, mirror, mirrorX), b = twoTerm(t + 32, mirror, mirrorX, front, frontX);
        // Bin H/2, the front's last and the mirror's, comes out alike on both sides.
        _mm512_storeu_pd(data + 2 * k, f);
        _mm512_storeu_pd(m, binsReversed(b));
    }
}

QEL_AVX512 int32_t fftForwardRealToPackedAVX512(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX512)) return status;
    const int32_t order = spec->order;
    if (order < kWideFirst || order > kWideLast) return fftForwardRealToPackedAVX(src, dst, AVXView(spec).get(), work);
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;
    const int32_t h = int32_t(1) << (order - 1);
    fftMidComplexForwardAVX512(src, dst, h, wideTwiddles(spec), spec->bitReverse, reinterpret_cast<double*>(buffer.get()));
    if (spec->scaleForward) fftScaleAVX(dst, 2 * h, spec->scale);
    const double a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    fftRealSplitForwardAVX(dst, h, spec->splitTable);
    return fftStatusOk;
}

QEL_AVX512 int32_t fftInverseFromPackedAVX512(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX512)) return status;
    const int32_t order = spec->order;
    if (order < kWideFirst || order > kWideLast) return fftInverseFromPackedAVX(src, dst, AVXView(spec).get(), work);
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;
    const int32_t h = int32_t(1) << (order - 1);
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
    fftRealMergeInverseAVX(src, dst, h, spec->mergeTable);
    fftMidComplexInverseAVX512(dst, dst, h, wideTwiddles(spec), spec->bitReverse, reinterpret_cast<double*>(buffer.get()));
    if (spec->scaleInverse) fftScaleAVX(dst, 2 * h, spec->scale);
    return fftStatusOk;
}

QEL_AVX512 int32_t fftInverseFromPackedProductAVX512(const double* src, const double* kernelRe, const double* kernelIm,
                                                     double* dst, const FFTSpec* spec, uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX512)) return status;
    return fftInverseFromPackedProductAVX(src, kernelRe, kernelIm, dst, AVXView(spec).get(), work);
}

QEL_AVX512 int32_t fftForwardProductInverseAVX512(const double* src, const double* kernelRe, const double* kernelIm,
                                                  double* dst, const FFTSpec* spec, uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX512)) return status;
    return fftForwardProductInverseAVX(src, kernelRe, kernelIm, dst, AVXView(spec).get(), work);
}

QEL_AVX512 int32_t fftForwardMagnitudesAVX512(const double* src, const double* window, double* scratch,
                                              double* magnitudes, const FFTSpec* spec, uint8_t* work)
{
    return forwardMagnitudes(src, window, scratch, magnitudes, nullptr, spec, work, 0);
}

QEL_AVX512 int32_t fftForwardMagnitudesToAVX512(const double* src, const double* window, double* scratch,
                                                double* magnitudes, const FFTMagnitudeSink& sink, const FFTSpec* spec,
                                                uint8_t* work)
{
    return forwardMagnitudes(src, window, scratch, magnitudes, &sink, spec, work, 0);
}

QEL_AVX512 int32_t fftForwardMagnitudesToFromRingAVX512(const double* ring, int32_t first, const double* window,
                                                        double* scratch, double* magnitudes, const FFTMagnitudeSink& sink,
                                                        const FFTSpec* spec, uint8_t* work)
{
    return forwardMagnitudes(ring, window, scratch, magnitudes, &sink, spec, work, first);
}

QEL_AVX512 int32_t fftForwardFilterInverseAVX512(const double* src, const double* table, double* dst,
                                                 const FFTSpec* spec, uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagAVX512)) return status;
    if (!table) return fftStatusNullPointer;
    if (fftFilterTableSizeAVX(spec->order) == 0) return fftStatusBadOrder;
    return halfSizeRoundTrip(src, dst, spec, work,
                             [table](double* data, int32_t h) { fftRealFilterTwoTermAVX512(data, h, table); });
}

}  // namespace qel

#endif
