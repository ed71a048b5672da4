#include "FFT/FFTCodelets.h"
#include "FFT/FFTComplex.h"
#include "FFT/FFTEntrySupport.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFT/FFTLarge.h"

#include <cmath>
#include <cstring>

namespace qel {


int32_t fftForwardRealToPackedGeneric(const double* src, double* dst, const FFTSpec* spec,
                                      uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagGeneric)) return status;
    const int32_t order = spec->order;
    const bool scaled = spec->scaleForward == 1;
    if (order <= 5) {
        (scaled ? fftRealForwardScaledCodelets : fftRealForwardCodelets)[order](src, dst, spec->scale);
        return fftStatusOk;
    }
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;

    const int32_t M = 1 << (order - 1);
    if (order == 6) {
        if (scaled)
            fftComplexCodelet32ForwardScaled(src, dst, spec->scale);
        else
            fftComplexCodelet32Forward(src, dst, spec->scale);
    } else if (order <= 15) {
        // Z stays in the pair layout the passes use; the split reads it from there.
        fftComplexForwardToPairs(src, dst, M, spec->twiddles, spec->bitReverse, buffer.get());
        if (scaled) fftScaleInPlace(dst, 2 * M, spec->scale);
        fftRealSplitPairs(dst, M, spec->splitTable);
        return fftStatusOk;
    } else {
        fftLargeForward(spec, src, dst, order - 1, buffer.get());
    }
    const double a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    fftRealSplit(dst, M, spec->splitTable, fftGenericTwoLevelOrder);
    return fftStatusOk;
}

int32_t fftInverseFromPackedGeneric(const double* src, double* dst, const FFTSpec* spec,
                                    uint8_t* work)
{
    if (const int32_t status = fftCheckTransform(src, dst, spec, fftVariantTagGeneric)) return status;
    const int32_t order = spec->order;
    const bool scaled = spec->scaleInverse == 1;
    if (order <= 5) {
        (scaled ? fftRealInverseScaledCodelets : fftRealInverseCodelets)[order](src, dst, spec->scale);
        return fftStatusOk;
    }
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;

    const int32_t M = 1 << (order - 1);
    if (order >= 7 && order <= 15) {
        fftRealMergePairs(src, dst, M, spec->mergeTable);
        fftComplexInverseFromPairs(dst, dst, M, spec->twiddles, spec->bitReverse, buffer.get());
        if (scaled) fftScaleInPlace(dst, 2 * M, spec->scale);
        return fftStatusOk;
    }
    const double dc = src[0], nyquist = src[1];
    dst[0] = dc + nyquist;
    dst[1] = dc - nyquist;
    fftRealMerge(src, dst, M, spec->mergeTable, fftGenericTwoLevelOrder);
    if (order == 6) {
        if (scaled)
            fftComplexCodelet32InverseScaled(dst, dst, spec->scale);
        else
            fftComplexCodelet32Inverse(dst, dst, spec->scale);
    } else if (order <= 15) {
        fftComplexInverse(dst, dst, M, spec->twiddles, spec->bitReverse, buffer.get());
        if (scaled) fftScaleInPlace(dst, 2 * M, spec->scale);
    } else {
        fftLargeInverse(spec, dst, dst, order - 1, buffer.get());
    }
    return fftStatusOk;
}

int32_t fftForwardMagnitudesVia(FFTTransformFn forward, const double* src, const double* window, double* scratch,
                                double* magnitudes, const FFTSpec* spec, uint8_t* work)
{
    if (!spec) return fftStatusNullPointer;
    if (!src || !scratch || !magnitudes) return fftStatusNullPointer;
    const int64_t n = int64_t(1) << spec->order;
    if (window) {
        for (int64_t i = 0; i < n; ++i) scratch[i] = window[i] * src[i];
        src = scratch;
    }
    if (const int32_t status = forward(src, scratch, spec, work)) return status;
    magnitudes[0] = std::fabs(scratch[0]);
    if (n < 2) return fftStatusOk;
    const int64_t half = n / 2;
    magnitudes[half] = std::fabs(scratch[1]);
    for (int64_t k = 1; k < half; ++k)
        magnitudes[k] = std::sqrt(scratch[2 * k] * scratch[2 * k] + scratch[2 * k + 1] * scratch[2 * k + 1]);
    return fftStatusOk;
}

int32_t fftForwardMagnitudesToVia(FFTTransformFn forward, const double* src, const double* window, double* scratch,
                                  double* magnitudes, const FFTMagnitudeSink& sink, const FFTSpec* spec,
                                  uint8_t* work, int32_t first)
{
    if (first != 0) {
        if (!spec) return fftStatusNullPointer;
        if (!src || !scratch || !magnitudes) return fftStatusNullPointer;
        const int64_t n = int64_t(1) << spec->order;
        if (first < 0 || first >= n) return fftStatusBadSize;
        for (int64_t i = 0; i < n; ++i) {
            const double x = src[(first + i) & (n - 1)];
            scratch[i] = window ? window[i] * x : x;
        }
        src = scratch;
        window = nullptr;
    }
    const int32_t status = fftForwardMagnitudesVia(forward, src, window, scratch, magnitudes, spec, work);
    if (status == fftStatusOk) sink.take(sink.context, 0, (int32_t(1) << spec->order) / 2 + 1);
    return status;
}

int32_t fftInverseFromPackedProductVia(FFTTransformFn inverse, const double* src, const double* kernelRe,
                                       const double* kernelIm, double* dst, const FFTSpec* spec, uint8_t* work)
{
    if (!spec) return fftStatusNullPointer;
    if (!src || !kernelRe || !kernelIm || !dst) return fftStatusNullPointer;
    const int64_t n = int64_t(1) << spec->order;
    if (n < 2) {
        dst[0] = src[0] * kernelRe[0];
    } else {
        for (int64_t i = 0; i < n; i += 2) {
            const double re = src[i], im = src[i + 1];
            dst[i] = re * kernelRe[i] + im * kernelIm[i];
            dst[i + 1] = im * kernelRe[i + 1] + re * kernelIm[i + 1];
        }
    }
    return inverse(dst, dst, spec, work);
}

int32_t fftForwardProductInverseVia(FFTTransformFn forward, FFTTransformFn inverse, const double* src,
                                    const double* kernelRe, const double* kernelIm, double* dst, const FFTSpec* spec,
                                    uint8_t* work)
{
    if (!kernelRe || !kernelIm) return fftStatusNullPointer;
    if (const int32_t status = forward(src, dst, spec, work)) return status;
    return fftInverseFromPackedProductVia(inverse, dst, kernelRe, kernelIm, dst, spec, work);
}

int32_t fftScaleInPlace(double* v, int32_t n, double c)
{
    if (!v) return fftStatusNullPointer;
    if (n < 1) return fftStatusBadSize;
    if (c == 1.0) return fftStatusOk;
    if (c == 0.0) return fftZeroDoubles(v, n);  // also -0: NaNs become zeros as well
    for (int32_t i = 0; i < n; ++i) v[i] *= c;
    return fftStatusOk;
}

int32_t fftZeroDoubles(double* v, int32_t n)
{
    if (!v) return fftStatusNullPointer;
    if (n < 1) return fftStatusBadSize;
    std::memset(v, 0, std::size_t(n) * sizeof(double));
    return fftStatusOk;
}

int32_t fftZeroBytes(uint8_t* p, int32_t n)
{
    if (!p) return fftStatusNullPointer;
    if (n < 1) return fftStatusBadSize;
    std::memset(p, 0, std::size_t(n));
    return fftStatusOk;
}

}  // namespace qel
