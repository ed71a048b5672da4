#include "Audio/Processes/CKWeightingFilter.h"

#include <cmath>

#include "Audio/Processes/CAnalysisKernels.h"

namespace qel {

void CKWeightingFilter::design(double rate)
{
    // Both stages are the analog filters behind the 48 kHz table of BS.1770, brought to the rate
    // by the bilinear transform warped at each one's own frequency (k = tan(pi f0 / rate)): the
    // table at 48 kHz, and at every other rate what the reference meters measure with.
    // High shelf (Vh s^2 + Vb (w0/Q) s + w0^2) / (s^2 + (w0/Q) s + w0^2): +4.0 dB above 1682 Hz.
    {
        const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double k = std::tan(M_PI * 1681.974450955533 / rate);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.na1 = 2.0 * (1.0 - k * k) / a0;
        shelf.na2 = (k / q - 1.0 - k * k) / a0;
    }
    // High pass s^2 / (s^2 + (w0/Q) s + w0^2) at 38.1 Hz, with the table's numerator 1, -2, 1 at
    // every rate as the reference meters keep it: a pass-band gain of 1 + k/Q + k^2 (0.04 dB at
    // 48 kHz, 0.26 dB at 8 kHz).
    {
        const double q = 0.5003270373238773;
        const double k = std::tan(M_PI * 38.13547087602444 / rate);
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.na1 = 2.0 * (1.0 - k * k) / a0;
        highPass.na2 = (k / q - 1.0 - k * k) / a0;
    }
    designedRate = rate;
    // Each input alone through a block of the filter from rest: the filter is linear.
    for (int32_t i = 0; i < kBlock + 4; ++i) {
        CKWeightingFilter unit = *this;
        unit.clearStates();
        double* states[4] = {&unit.highPass.w1, &unit.highPass.w2, &unit.shelf.w1, &unit.shelf.w2};
        if (i >= kBlock) *states[i - kBlock] = 1.0;
        for (int32_t j = 0; j < kBlock; ++j) toOutput[i][j] = unit.run(i == j ? 1.0 : 0.0);
        for (int32_t k = 0; k < 4; ++k) toState[i][k] = *states[k];
    }
}

namespace {

using V4 = double __attribute__((vector_size(32)));
using V4Unaligned = double __attribute__((vector_size(32), aligned(8)));

// Four weights in place: a reference, not a vector by value (which the baseline convention
// would pass in memory).
inline const V4Unaligned& weight(const double* w) { return *reinterpret_cast<const V4Unaligned*>(w); }

// Plain vector code each build turns into its own instructions, the same operations in every
// lane, so that both give the same bits. The weights stay in memory: operands of the
// multiplications, read as they are needed.
// With `trace`, the states before each block of eight go there, four doubles a block.
inline __attribute__((always_inline)) int32_t runBlockBody(const CKWeightingFilter& f, const double* x, double* y,
                                                           int32_t n, double* state, double* trace = nullptr)
{
    const auto& out = f.toOutput;
    const auto& next = f.toState;
    V4 s = weight(state);
    int32_t i = 0;
    for (; i + CKWeightingFilter::kBlock <= n; i += CKWeightingFilter::kBlock) {
        const double* u = x + i;
        if (trace) *reinterpret_cast<V4Unaligned*>(trace + i / 2) = s;
        const V4 s0 = __builtin_shufflevector(s, s, 0, 0, 0, 0), s1 = __builtin_shufflevector(s, s, 1, 1, 1, 1);
        const V4 s2 = __builtin_shufflevector(s, s, 2, 2, 2, 2), s3 = __builtin_shufflevector(s, s, 3, 3, 3, 3);
        // The inputs' shares first: only the states' wait for the block before.
        const V4 first = {u[0], u[0], u[0], u[0]};
        V4 low = first * weight(out[0]), high = first * weight(out[0] + 4), toNext = first * weight(next[0]);
        for (int32_t k = 1; k < CKWeightingFilter::kBlock; ++k) {
            const V4 v = {u[k], u[k], u[k], u[k]};
            if (k < 4) low += v * weight(out[k]);
            high += v * weight(out[k] + 4);
            toNext += v * weight(next[k]);
        }
        constexpr int32_t kS = CKWeightingFilter::kBlock;
        low += (s0 * weight(out[kS]) + s1 * weight(out[kS + 1])) + (s2 * weight(out[kS + 2]) + s3 * weight(out[kS + 3]));
        high += (s0 * weight(out[kS] + 4) + s1 * weight(out[kS + 1] + 4)) +
                (s2 * weight(out[kS + 2] + 4) + s3 * weight(out[kS + 3] + 4));
        *reinterpret_cast<V4Unaligned*>(y + i) = low;
        *reinterpret_cast<V4Unaligned*>(y + i + 4) = high;
        s = toNext + ((s0 * weight(next[kS]) + s1 * weight(next[kS + 1])) + (s2 * weight(next[kS + 2]) + s3 * weight(next[kS + 3])));
    }
    for (int32_t k = 0; k < 4; ++k) state[k] = s[k];
    return i;
}

__attribute__((target("avx"))) int32_t runBlockAvx(const CKWeightingFilter& f, const double* x, double* y, int32_t n,
                                                   double* state, double* trace)
{
    return trace ? runBlockBody(f, x, y, n, state, trace) : runBlockBody(f, x, y, n, state);
}

// Four lanes still: eight would add the inputs that only the last four outputs take under a
// mask, which costs more than it saves; the AVX-512F build gains by its 32 registers.
__attribute__((target("avx512f"))) int32_t runBlockAvx512(const CKWeightingFilter& f, const double* x, double* y,
                                                          int32_t n, double* state, double* trace)
{
    return trace ? runBlockBody(f, x, y, n, state, trace) : runBlockBody(f, x, y, n, state);
}

int32_t runBlockBaseline(const CKWeightingFilter& f, const double* x, double* y, int32_t n, double* state, double* trace)
{
    return trace ? runBlockBody(f, x, y, n, state, trace) : runBlockBody(f, x, y, n, state);
}

}  // namespace

void CKWeightingFilter::runBlock(const double* x, double* y, int32_t n) { runBlockBy(CAnalysisKernels::lanes(), x, y, n); }

void CKWeightingFilter::runBlockBy(int32_t lanes, const double* x, double* y, int32_t n, double* trace)
{
    double state[4];
    readState(state);
    int32_t i = lanes == 8   ? runBlockAvx512(*this, x, y, n, state, trace)
                : lanes == 4 ? runBlockAvx(*this, x, y, n, state, trace)
                             : runBlockBaseline(*this, x, y, n, state, trace);
    writeState(state);
    for (; i < n; ++i) y[i] = run(x[i]);
}

}  // namespace qel
