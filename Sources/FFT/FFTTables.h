// Table builders that every FFT variant shares: the quarter-wave sine table and the lookups
// into it, bit-reversal tables, twiddle vectors of any lane count, the split and merge
// tables and the spec header. Used by the variants' inits; any thread, caller's memory only.
#pragma once

#include "FFT/FFTTypes.h"

namespace qel {

// Reads cos and sin of 2 pi i / N out of a quarter-wave table of 2^t + 1 entries (t >= the
// order of N); only negation is applied, so every value is a table entry or its negative.
// sin(2 pi j / 1024), j = 0 .. 256: every twiddle of orders up to 10 comes from here.
extern const double fftQuarterSineTable[257];

class FFTSineLookup {
public:
    FFTSineLookup(const double* table, int32_t tableOrder, int32_t order);

    void cosSin(uint64_t i, double& c, double& s) const;

    // `lanes` cosines, then the `lanes` negated sines, of the angles first + l * stride.
    double* vector(double* out, int32_t lanes, uint64_t first, uint64_t stride) const;

private:
    const double* s;
    int32_t shift;
    uint64_t quarter;
    uint64_t mask;
};

// The table a spec of `order` reads its twiddles from: the built-in order-10 table up to
// order 10, else one built into the init buffer (null when that buffer is missing).
FFTSineLookup fftSineLookupFor(int32_t order, uint8_t* initBuffer, bool* missingBuffer);

uint32_t fftReverseBits(uint32_t v, int32_t bits);

// 2^bits entries 2 rev(i) over `bits` bits, then a terminating 0; returns the end.
uint8_t* fftBuildBitReverseTable(int32_t* table, int32_t bits);
// 2^bits entries blockValues rev(i) over `bits` bits (the partner of every tile), then the
// swap list of the reversal of listBits bits: pairs (4i, 4 rev(i)) ascending, a 0, the
// self-reversed 4i from entry 2^listBits - 1 down, a 0 in entry 2^listBits. Returns the end.
uint8_t* fftBuildBlockPermutation(int32_t* table, int32_t bits, int32_t blockValues, int32_t listBits);

// The twiddles of one pass of radix R whose butterflies are `span` apart, `lanes` butterflies
// per step: for each step, for p = 1 .. R-1, the vector of e^(-2 pi i p j / (R span)).
// `unit` is N / (R span), the angle step in units of 2 pi / N.
double* fftBuildPassTwiddles(double* out, const FFTSineLookup& sine, int32_t lanes, int32_t radix,
                             uint64_t span, uint64_t unit);

// Radices of the passes that combine 2^bits rows (4 when 2, 4 or 6 bits are left, else 8);
// returns the pass count.
int32_t fftRowCombinePlan(int32_t bits, int32_t radices[8]);

// The twiddles of the row-combining passes of a level of 2^rowsLog2 rows of rowLength values,
// in the order they are read: by column block of blockColumns, by pass, by row offset t, by
// `lanes` columns, by power p. The last pass (radix 4) keeps t below half and p = 1, 2.
// `unit` is N / (2^rowsLog2 rowLength). Returns the end.
double* fftBuildLevelTwiddles(double* out, const FFTSineLookup& sine, int32_t lanes,
                              int32_t rowsLog2, uint64_t rowLength, uint64_t blockColumns,
                              uint64_t unit);

// Split and merge tables: orders up to the two-level cut-off one entry per bin, in pairs
// [0.5 cos, 0.5 cos, 0.5 - 0.5 sin, 0.5 - 0.5 sin] (split) or [cos, cos, -sin, -sin]
// (merge); from the cut-off 512 fine entries as merge pairs, then N/2048 coarse
// (cos, -sin) of 2 pi 512 c / N. Return the end.
uint8_t* fftBuildSplitTable(double* out, int32_t order, const FFTSineLookup& sine);
uint8_t* fftBuildMergeTable(double* out, int32_t order, const FFTSineLookup& sine);
uint8_t* fftBuildTwoLevelTable(double* out, int32_t order, const FFTSineLookup& sine);

// Clears the header at the first 64-byte boundary of specMemory and stores order, hint and
// the scaling of `flag`; the identifier stays 0 until the whole spec is built, so that a
// refused or failed init never leaves a spec that looks ready. Returns 0 or -16.
int32_t fftBeginSpec(uint8_t* specMemory, int32_t order, int32_t flag, int32_t hint,
                     int32_t variant, FFTSpec** spec);

inline uint8_t* fftAlignUp(uint8_t* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + fftAlignment - 1) &
                                      ~uintptr_t(fftAlignment - 1));
}

}  // namespace qel
