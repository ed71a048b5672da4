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

    struct CTable {
        // Lane j of `lanes` (kProductLanes of them) sums the products a_i b_i of the samples
        // i = kProductLanes k + j, the lanes multiplied by `decay` before each step; returns the
        // samples taken, the largest multiple of kProductLanes up to n.
        int32_t (*productLanes)(const double* a, const double* b, int32_t n, double decay, double* lanes);
        // Adds x[0..n) to the running largest magnitude and count above full scale. A NaN is
        // passed over, as the comparisons of a scalar loop pass over it.
        void (*scanMagnitudes)(const double* x, int32_t n, double& largest, int32_t& count);
        // largest[q] = the largest magnitude of r[8q..8q + 16) but for NaN ones, or NaN, for
        // q < groups: a run's bounds in one call; with scanMagnitudes over r[3..n + 3), n no
        // more than 8 groups.
        void (*largestOfGroups)(const double* r, int32_t groups, double* largest, int32_t n, double& peak,
                                int32_t& count);
        // The half-band midpoints after b[0..n), b[j] and b[j + 1] apart, into `mids`; reads
        // b[-3..n + 4); `coefficients` c1..c4 of the 8-tap half-band filter.
        void (*halfBandMids)(double* mids, const double* b, int32_t n, const double* coefficients);
        // scanMagnitudes over b[0..n) and the half-band midpoints after them together, in one
        // pass that stores no midpoint; reads b[-3..n + 4).
        void (*halfBandPeaks)(const double* b, int32_t n, const double* coefficients, double& largest, int32_t& count);
        // out[i] = x[i] a[i] + x[i ^ 1] b[i], i < n (even): a packed spectrum times a kernel
        // stored as (re, re) in `a` and (-im, im) in `b` per bin. out may be x.
        void (*spectrumProduct)(const double* x, const double* a, const double* b, double* out, int32_t n);
        // out[2k] = gain even[k], out[2k + 1] = odd[k], k < n: two phases into one stream.
        void (*interleavePhases)(const double* even, const double* odd, double gain, double* out, int32_t n);
        // Folds a frame's bin magnitudes m[0..n) into a spectrum curve by averaging mode (see
        // CModSpectrumModule: 1 largest, 2 sum, 3 running largest, 4 running deviation about
        // `mean`, any other the running average), a and a2 the running modes' coefficients;
        // with `out`, the new curve times `scale` there too (scale is applied in mode 2 only).
        void (*foldSpectrum)(int32_t mode, double* curve, double* mean, const double* m, int32_t n, double a, double a2,
                             double scale, double* out);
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
