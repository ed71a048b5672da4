// The generic variant of the real FFT: size query, spec initialisation, the forward and
// inverse transforms and the library's scaling and zero-fill helpers. Portable code only.
// Stateless: any thread; a finished spec may be shared by concurrent transforms.
#pragma once

#include "FFT/FFTTables.h"

namespace qel {

struct FFTMagnitudeSink;

int32_t fftGetSizeGeneric(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                          int32_t* initBytes, int32_t* workBytes);
int32_t fftInitGeneric(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint,
                       uint8_t* specMemory, uint8_t* initBuffer);
int32_t fftForwardRealToPackedGeneric(const double* src, double* dst, const FFTSpec* spec,
                                      uint8_t* work);
int32_t fftInverseFromPackedGeneric(const double* src, double* dst, const FFTSpec* spec,
                                    uint8_t* work);

// fftForwardMagnitudes through a variant's packed forward transform: the window applied into
// scratch first, the magnitudes taken from the packed bins after.
int32_t fftForwardMagnitudesVia(FFTTransformFn forward, const double* src, const double* window, double* scratch,
                                double* magnitudes, const FFTSpec* spec, uint8_t* work);

// fftForwardMagnitudesTo through a variant's packed forward: the whole frame to the sink once made.
// With `first` (fftForwardMagnitudesToFromRing), the frame src[first ..] then src[.. first) is
// laid out in scratch first, windowed on the way.
int32_t fftForwardMagnitudesToVia(FFTTransformFn forward, const double* src, const double* window, double* scratch,
                                  double* magnitudes, const FFTMagnitudeSink& sink, const FFTSpec* spec,
                                  uint8_t* work, int32_t first = 0);

// fftInverseFromPackedProduct through a variant's packed inverse: the product into dst first.
int32_t fftInverseFromPackedProductVia(FFTTransformFn inverse, const double* src, const double* kernelRe,
                                       const double* kernelIm, double* dst, const FFTSpec* spec, uint8_t* work);
// fftForwardProductInverse through a variant's packed transforms: the forward into dst, then
// the product and the inverse there.
int32_t fftForwardProductInverseVia(FFTTransformFn forward, FFTTransformFn inverse, const double* src,
                                    const double* kernelRe, const double* kernelIm, double* dst, const FFTSpec* spec,
                                    uint8_t* work);

int32_t fftScaleInPlace(double* v, int32_t n, double c);
int32_t fftZeroDoubles(double* v, int32_t n);
int32_t fftZeroBytes(uint8_t* p, int32_t n);

// The generic split and merge read the two-level tables from this order on.
constexpr int32_t fftGenericTwoLevelOrder = 18;

// Blocking of the large orders by complex order m (0 .. 30).
int32_t levelSplitOrder(int32_t m);
int32_t columnGroupOrder(int32_t m);

// Radices of the complex FFT of 2^m points (first pass first); returns the pass count.
int32_t fftComplexPassPlan(int32_t m, int32_t radices[8]);
// Radices of the column passes that consume n row bits; returns the pass count.
int32_t fftColumnPassPlan(int32_t n, int32_t radices[8]);

}  // namespace qel
