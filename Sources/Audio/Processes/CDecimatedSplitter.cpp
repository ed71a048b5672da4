#include "Audio/Processes/CDecimatedSplitter.h"

#include "Audio/Processes/CAnalysisKernels.h"

namespace qel {

namespace {

// Four doubles as one value, as in the meter's kernels: each build turns the same lane operations
// into its own instructions.
using V4 = double __attribute__((vector_size(32)));
using V4Unaligned = double __attribute__((vector_size(32), aligned(8)));

// The sum of a block of `factor` samples (a multiple of 16), in one order whatever the build.
inline __attribute__((always_inline)) double blockSum(const double* x, int32_t factor)
{
    const V4Unaligned* at = reinterpret_cast<const V4Unaligned*>(x);
    V4 v = (at[0] + at[1]) + (at[2] + at[3]);
    for (int32_t t = 4; t < factor / 4; t += 4) v += (at[t] + at[t + 1]) + (at[t + 2] + at[t + 3]);
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// The sums of the blocks ending in x[0..n) into sums[0..); returns their count. A block begun
// in an earlier call is summed from its samples kept in `pending`, so no cut changes its sum.
inline __attribute__((always_inline)) int32_t sumBody(CDecimatedSplitter& s, const double* x, int32_t n, double* sums)
{
    const int32_t factor = s.factor;
    int32_t j = s.position, k = 0, i = 0;
    if (j != 0) {
        for (; i < n && j < factor; ++i, ++j) s.pending[j] = x[i];
        if (j == factor) {
            sums[k++] = blockSum(s.pending, factor);
            j = 0;
        }
    }
    for (; j == 0 && n - i >= factor; i += factor) sums[k++] = blockSum(x + i, factor);
    for (; i < n; ++i, ++j) s.pending[j] = x[i];
    s.position = j;
    return k;
}

// The corrections of the blocks ending in x[0..n) into corrections[1..], the last one before
// them in corrections[0]: each block's band sample (its sum weighed with the kTaps - 1 before
// it) through the chains, less its square.
inline __attribute__((always_inline)) void takeBody(CDecimatedSplitter& s, const double* x, int32_t n,
                                                    double* corrections)
{
    double bands[CDecimatedSplitter::kMaxCorrections];
    const double* h = s.taps;
    corrections[0] = s.correction;
    const int32_t count = sumBody(s, x, n, bands);
    double s1 = s.blockSums[0], s2 = s.blockSums[1], s3 = s.blockSums[2], s4 = s.blockSums[3];
    for (int32_t b = 0; b < count; ++b) {
        const double sum = bands[b];
        bands[b] = ((h[0] * sum + h[1] * s1) + (h[2] * s2 + h[3] * s3)) + h[4] * s4;
        s4 = s3;
        s3 = s2;
        s2 = s1;
        s1 = sum;
    }
    s.blockSums[0] = s1;
    s.blockSums[1] = s2;
    s.blockSums[2] = s3;
    s.blockSums[3] = s4;
    double* powers = corrections + 1;
    s.low.power(bands, powers, count, CDecimatedSplitter::kSections);
    for (int32_t b = 0; b < count; ++b) powers[b] -= bands[b] * bands[b];
    s.correction = corrections[count];
}

void takeBaseline(CDecimatedSplitter& s, const double* x, int32_t n, double* corrections)
{
    takeBody(s, x, n, corrections);
}

__attribute__((target("avx"))) void takeAvx(CDecimatedSplitter& s, const double* x, int32_t n, double* corrections)
{
    takeBody(s, x, n, corrections);
}

__attribute__((target("avx512f"))) void takeAvx512(CDecimatedSplitter& s, const double* x, int32_t n,
                                                   double* corrections)
{
    takeBody(s, x, n, corrections);
}

}  // namespace

void CDecimatedSplitter::design(double rate, int32_t newFactor)
{
    factor = newFactor < kMinFactor ? kMinFactor : newFactor > kMaxFactor ? kMaxFactor : newFactor & ~15;
    constexpr double kShape[kTaps] = {-1.0, 4.0, 10.0, 4.0, -1.0};
    for (int32_t t = 0; t < kTaps; ++t) taps[t] = kShape[t] / (16.0 * factor);
    // A quarter of a millisecond, even, and never reaching past the samples taken.
    const int32_t half = int32_t(rate / 8000.0 + 0.5);
    comb = 2 * (half < 1 ? 1 : half > 3 * factor ? 3 * factor : half);
    low.design(rate / factor);
}

void CDecimatedSplitter::clearStates()
{
    low.clearStates();
    position = 0;
    for (double& v : blockSums) v = 0.0;
    correction = 0.0;
    for (double& v : history) v = 0.0;
}

void CDecimatedSplitter::take(const double* x, int32_t n, double* corrections)
{
    if (n > kPiece) n = kPiece;
    const int32_t lanes = CAnalysisKernels::lanes();
    (lanes == 8 ? takeAvx512 : lanes == 4 ? takeAvx : takeBaseline)(*this, x, n, corrections);
}

void CDecimatedSplitter::advance(const double* x, int32_t n)
{
    const int32_t d = trailingDelay();
    if (n >= d) {
        CAnalysisKernels::kernels().copy(x + n - d, history, d);
    } else {
        for (int32_t i = 0; i + n < d; ++i) history[i] = history[i + n];
        for (int32_t i = 0; i < n; ++i) history[d - n + i] = x[i];
    }
}

}  // namespace qel
