// Cache-blocked complex FFT of the large orders (2^15 to 2^27 points): one bit-reversal
// permutation, row transforms that fit in cache, column passes on tiles copied into the work
// buffer. No checks: the transform entries validate first. Re-entrant; any thread.
#pragma once

#include "FFT/FFTTypes.h"

namespace qel {

// 2^m complex values from src to dst (natural order, interleaved), scaled when the spec
// asks for it; src may equal dst.
void fftLargeForward(const FFTSpec* spec, const double* src, double* dst, int32_t m, uint8_t* work);
void fftLargeInverse(const FFTSpec* spec, const double* src, double* dst, int32_t m, uint8_t* work);

// 2^a values in bit-reversed order, in place; the result is left in the pair layout.
void fftLargeForwardLevel(const FFTSpec* spec, double* data, int32_t a, int32_t depth, uint8_t* work);
void fftLargeInverseLevel(const FFTSpec* spec, double* data, int32_t a, int32_t depth, uint8_t* work);

// Column passes over a tile: t groups of R sub-blocks of u values each.
void fftColumnRadix4Forward(double* tile, int32_t u, int32_t t, const double* table);
void fftColumnRadix4Inverse(double* tile, int32_t u, int32_t t, const double* table);
void fftColumnRadix8Forward(double* tile, int32_t u, int32_t t, const double* table);
void fftColumnRadix8Inverse(double* tile, int32_t u, int32_t t, const double* table);

void fftGatherTile(const double* base, double* work, int32_t stride, int32_t rows, int32_t cols);
void fftScatterTile(double* base, const double* work, int32_t stride, int32_t rows, int32_t cols,
                    int32_t toInterleaved);

void fftBitReverseCopy(const double* src, double* dst, int32_t M, const int32_t* bitReverse);
void fftBitReverseInPlace(double* data, int32_t M, const int32_t* bitReverse);
void fftBitReverseTile(double* tile, int32_t count, const int32_t* pairList);

int32_t fftCopy(const uint8_t* src, uint8_t* dst, int32_t bytes);

}  // namespace qel
