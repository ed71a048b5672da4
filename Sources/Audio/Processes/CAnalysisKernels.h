// The analysis modules' vector loops, each in a baseline (SSE2) build and an AVX build; the
// AVX one is chosen at load where the processor and the system run AVX. Neither contracts
// into fused multiply-adds and each lane does the baseline's operations in its order, so both
// give the same bits. Pure functions: any thread, the audio thread's included.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAnalysisKernels {
public:
    // Lanes of productLanes: enough steps in flight for the adder.
    static constexpr int32_t kProductLanes = 16;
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
    };

    // The build in use.
    static const CTable& kernels() { return *s_table; }
    static const CTable& baseline();
    // Null where AVX code cannot run.
    static const CTable* avx();

private:
    static const CTable* s_table;
    static const bool s_isChosen;
};

}  // namespace qel
