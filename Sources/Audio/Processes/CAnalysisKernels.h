// The analysis modules' vector loops, each in a baseline (SSE2) build, an AVX build and an
// AVX-512F build of eight lanes; the widest the processor and the system run is chosen at load.
// None contracts into fused multiply-adds and each lane does the baseline's operations in its
// order, so all give the same bits. Pure functions: any thread, the audio thread's included.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAnalysisKernels {
public:
    // Lanes of productLanes: enough steps in flight for the adder.
    static constexpr int32_t kProductLanes = 16;
    // The most samples crestWindowChunks takes or leaves together.
    static constexpr int32_t kCrestChunk = 64;
    // The parts a refused chunk is tried in.
    static constexpr int32_t kCrestPart = 8;
    // Pairs of truePeakPairs whose midpoints are bounded together.
    static constexpr int32_t kPairGroup = 8;

    struct CTable {
        // Lane j of `lanes` (kProductLanes of them) sums the products a_i b_i of the samples
        // i = kProductLanes k + j, the lanes multiplied by `decay` before each step; returns the
        // samples taken, the largest multiple of kProductLanes up to n.
        int32_t (*productLanes)(const double* a, const double* b, int32_t n, double decay, double* lanes);
        // Adds x[0..n) to the running largest magnitude and count above full scale. A NaN is
        // passed over, as the comparisons of a scalar loop pass over it.
        void (*scanMagnitudes)(const double* x, int32_t n, double& largest, int32_t& count);
        // The peak scan of a 2x stream given by its two phases, pair j being even[j] then odd[j],
        // with the half-band midpoint after each of its samples: scanMagnitudes over even[j], its
        // midpoint, odd[j] and its midpoint for j < n, `coefficients` c1..c4 of the 8-tap
        // half-band filter. Reads even[-1..n + 10) and odd[-2..n + 10). With `gain` above 0 (at
        // least twice the sum of the coefficients' magnitudes), the samples are scanned first and
        // the midpoints of a group of kPairGroup pairs are passed over where gain times the
        // largest magnitude they read can neither raise the largest nor exceed full scale; with
        // 0 every midpoint is worked out. Returns the groups whose midpoints were worked out.
        int32_t (*truePeakPairs)(const double* even, const double* odd, int32_t n, const double* coefficients,
                                 double gain, double& largest, int32_t& count);
        // Folds a frame's bin magnitudes m[0..n) into a spectrum curve by averaging mode (see
        // CModSpectrumModule: 1 largest, 2 sum, 3 running largest, 4 running deviation about
        // `mean`, any other the running average), a and a2 the running modes' coefficients;
        // with `out`, the new curve times `scale` there too (scale is applied in mode 2 only).
        void (*foldSpectrum)(int32_t mode, double* curve, double* mean, const double* m, int32_t n, double a, double a2,
                             double scale, double* out);
        // A short window of squares, w[0..n) its oldest values, takes the squares of x[0..n) in
        // chunks of `chunk` (up to kCrestChunk; the last one shorter), each adding to the window's
        // sum, the total of the squares and their count, while no sample in the chunk can have
        // |window sum| x count above `limit` x total; returns the samples taken, stopping before
        // the first chunk that might (a NaN or an infinity among its samples always might). A
        // chunk's window sums lie between the sum before it plus the sums of its lanes' (samples
        // 4k + j) largest and smallest partial sums of change. While the sum before a chunk plus
        // all squares coming (less all leaving) keeps within the limit, the lanes are not
        // followed; from the first chunk where it does not, `close` is set and every chunk after
        // it follows its lanes, as do all chunks when `close` comes in set. Neither changes what
        // is taken.
        int32_t (*crestWindowChunks)(const double* x, double* w, int32_t n, int32_t chunk, double limit,
                                     double& windowSum, double& total, double& count, bool& close);
        // productLanes of a with a, of b with b and, when `withCross`, of a with b, in one pass:
        // lanes[0..kProductLanes) the first, the next kProductLanes the second, then the third;
        // each with the bits productLanes gives it. Returns the samples taken.
        int32_t (*pairProductLanes)(const double* a, const double* b, int32_t n, double decay, bool withCross,
                                    double* lanes);
        // Copies x[0..n) to out[0..n) (not overlapping): the modules' rings and strips take each
        // sub-block's samples so, in plain vector moves (the C library's copy starts a string
        // move for a few kilobytes, slower for them).
        void (*copy)(const double* x, double* out, int32_t n);
    };

    // The build in use.
    static const CTable& kernels() { return *s_table; }
    // Lanes of the build in use (1 baseline, 4 AVX, 8 AVX-512F), for loops kept beside their
    // modules that follow the same choice.
    static int32_t lanes();
    static const CTable& baseline();
    // Null where AVX code cannot run.
    static const CTable* avx();
    // Null where AVX-512F code cannot run.
    static const CTable* avx512();

private:
    static const CTable* s_table;
    static const bool s_isChosen;
};

}  // namespace qel
