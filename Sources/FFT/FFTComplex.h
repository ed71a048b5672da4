// The generic variant's table-driven complex FFT (radix-8/4 decimation in time, pair layout
// between the passes) and the real split and merge around every half-length transform.
// No checks: the transform entries validate first. Re-entrant; any thread.
#pragma once

#include <cstdint>

namespace qel {

// M interleaved complex values from src to dst in natural order; src may equal dst.
void fftComplexForward(const double* src, double* dst, int32_t M, const double* twiddles,
                       const int32_t* bitReverse, uint8_t* work);
void fftComplexInverse(const double* src, double* dst, int32_t M, const double* twiddles,
                       const int32_t* bitReverse, uint8_t* work);

// The same with the transform's spectrum Z left in the pair layout (forward) or taken from
// it (inverse), for the split and merge below that read and write that layout.
void fftComplexForwardToPairs(const double* src, double* dst, int32_t M, const double* twiddles,
                              const int32_t* bitReverse, uint8_t* work);
void fftComplexInverseFromPairs(const double* src, double* dst, int32_t M,
                                const double* twiddles, const int32_t* bitReverse, uint8_t* work);

// Row transform of the large orders: n values already in bit-reversed order, in place,
// result left in the pair layout.
void fftComplexForwardInPlace(double* data, int32_t n, const double* twiddles, uint8_t* work);
void fftComplexInverseInPlace(double* data, int32_t n, const double* twiddles, uint8_t* work);

// The bit reversal of 2^m values (m of 15 to 18, one-level table) folded into the first
// pass of the 2^n rows that follow it: src in natural order to dst, 16-byte aligned, with
// every row through its first pass. The rest of each row then follows in place.
void fftRowsFirstPassForward(const double* src, double* dst, int32_t m, int32_t n,
                             const int32_t* bitReverse);
void fftRowsFirstPassInverse(const double* src, double* dst, int32_t m, int32_t n,
                             const int32_t* bitReverse);
void fftComplexForwardRowRest(double* data, int32_t n, const double* twiddles);
void fftComplexInverseRowRest(double* data, int32_t n, const double* twiddles);

// One radix-R pass over count values in the pair layout: every run of R sub-blocks of
// `sub` values becomes one block; the twiddles of pair k are read at (k/2)(R-1) entries.
// in may equal out. Shared by the complex FFT and the column passes of the large orders.
template <int Radix, bool Inverse>
void fftPairPass(const double* in, double* out, int64_t count, int64_t sub, const double* twiddles);

// Half-length spectrum Z (slots 2 .. N-1) to packed real spectrum, in place. From
// twoLevelOrder on (the order of N), the tables are the two-level ones. Every variant whose
// split and merge have this arithmetic calls these.
void fftRealSplit(double* buf, int32_t M, const double* splitTable, int32_t twoLevelOrder);
// Packed real spectrum (slots 2 .. N-1) to 2 Z; src may equal dst.
void fftRealMerge(const double* src, double* dst, int32_t M, const double* mergeTable, int32_t twoLevelOrder);
// Orders 7 to 17 (the one-level tables), with Z in the pair layout and the DC/Nyquist
// butterfly of slots 0 and 1 included: the whole packed spectrum from Z in place, and from
// the packed spectrum 2 Z (src may equal dst).
void fftRealSplitPairs(double* buf, int32_t M, const double* splitTable);
void fftRealMergePairs(const double* src, double* dst, int32_t M, const double* mergeTable);

}  // namespace qel
