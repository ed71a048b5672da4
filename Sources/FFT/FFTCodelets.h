// Straight-line transforms of the smallest sizes: the real codelets of orders 0 to 5 and the
// 32-point complex codelet at the heart of order 6. Each reads all of its input before its
// first store, so src may equal dst. Pure functions; any thread.
#pragma once

#include <cstdint>

namespace qel {

// c is the scale factor; the unscaled forms ignore it.
using FFTCodeletFn = void (*)(const double* src, double* dst, double c);

extern const FFTCodeletFn fftRealForwardCodelets[6];
extern const FFTCodeletFn fftRealForwardScaledCodelets[6];
extern const FFTCodeletFn fftRealInverseCodelets[6];
extern const FFTCodeletFn fftRealInverseScaledCodelets[6];

// 32 interleaved complex values, natural order in and out; sign -1 forward, +1 inverse.
void fftComplexCodelet32Forward(const double* src, double* dst, double c);
void fftComplexCodelet32ForwardScaled(const double* src, double* dst, double c);
void fftComplexCodelet32Inverse(const double* src, double* dst, double c);
void fftComplexCodelet32InverseScaled(const double* src, double* dst, double c);

}  // namespace qel
