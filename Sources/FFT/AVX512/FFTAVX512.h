// The AVX-512F variant of the real FFT (dispatch slot 5): the AVX variant's transforms with the
// passes, the split into magnitudes and the two-term filter on eight-double vectors. Each lane
// does the AVX variant's operations in its order (no fused multiply-adds), so both give the
// same bits. Call the transforms only where fftAVX512Available() holds. Stateless: any thread.
#pragma once

#include "FFT/AVX/FFTAVX.h"

namespace qel {

// True when this build carries the variant and the processor and the system run AVX-512F code.
bool fftAVX512Available();

// A spec of this variant is the AVX variant's spec of the order with, for the middle orders
// (8 to 18), one table more: the passes' twiddles laid out for eight lanes where the inputs of
// a butterfly lie eight values or more apart (in `reservedPointers[0]`).
int32_t fftGetSizeAVX512(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes, int32_t* initBytes,
                         int32_t* workBytes);
int32_t fftInitAVX512(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                      uint8_t* initBuffer);

// The entries of the AVX variant, for specs of this variant.
int32_t fftForwardRealToPackedAVX512(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);
int32_t fftInverseFromPackedAVX512(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);
int32_t fftInverseFromPackedProductAVX512(const double* src, const double* kernelRe, const double* kernelIm,
                                          double* dst, const FFTSpec* spec, uint8_t* work);
int32_t fftForwardProductInverseAVX512(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                       const FFTSpec* spec, uint8_t* work);
int32_t fftForwardMagnitudesAVX512(const double* src, const double* window, double* scratch, double* magnitudes,
                                   const FFTSpec* spec, uint8_t* work);
int32_t fftForwardMagnitudesToAVX512(const double* src, const double* window, double* scratch, double* magnitudes,
                                     const FFTMagnitudeSink& sink, const FFTSpec* spec, uint8_t* work);
int32_t fftForwardMagnitudesToFromRingAVX512(const double* ring, int32_t first, const double* window, double* scratch,
                                             double* magnitudes, const FFTMagnitudeSink& sink, const FFTSpec* spec,
                                             uint8_t* work);
// fftForwardFilterInverse's table (the AVX variant's orders and size, its vectors of four bins
// instead of two) and entry.
void fftMakeFilterTableAVX512(const double* kernelRe, const double* kernelIm, int32_t order, double* table);
int32_t fftForwardFilterInverseAVX512(const double* src, const double* table, double* dst, const FFTSpec* spec,
                                      uint8_t* work);

// --- steps, exposed for the kernel checks ---
// The complex FFT of the middle orders, n = 128 .. 131072 interleaved values, with the twiddles
// of the eight-lane table; the forward one of window[i] src[i] (src when window is null) into
// eight-lane split blocks (eight real parts, then the eight imaginary parts) where ToBlocks, of the
// frame src[first ..] then src[.. first).
void fftMidComplexForwardAVX512(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* permutation, double* work);
void fftMidComplexForwardToBlocksAVX512(const double* src, const double* window, double* dst, int64_t n,
                                        const double* twiddles, const int32_t* permutation, double* work,
                                        int64_t first = 0);
void fftMidComplexInverseAVX512(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* permutation, double* work);
// fftRealSplitMagnitudesAVX from the eight-lane split blocks.
void fftRealSplitMagnitudesAVX512(const double* data, int32_t H, const double* splitTable, double* magnitudes,
                                  const FFTMagnitudeSink* sink = nullptr);
// fftRealFilterTwoTermAVX from this variant's table.
void fftRealFilterTwoTermAVX512(double* data, int32_t H, const double* table);

}  // namespace qel
