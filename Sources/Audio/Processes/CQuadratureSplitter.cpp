#include "Audio/Processes/CQuadratureSplitter.h"

#include <cmath>

namespace qel {

namespace {

// The poles (Hz) of an analog pair of first-order all-pass chains, alternately in one and the
// other, whose phase difference is 90 degrees within 0.14 degrees from 10 Hz to 100 kHz (a
// minimax design); the bilinear transform keeps that band's phases, squeezed below the Nyquist
// frequency: 100 kHz lands on 20 kHz at a rate of 44.1 kHz. A phase error e leaves a ripple of
// sin(e), 0.24 % of the power (0.01 dB), at twice the tone's frequency.
constexpr double kPolesHz[2 * CQuadratureSplitter::kSections] = {
    3.37230188,   11.6509554,   25.2295908,   50.2850917,   98.2151414,   190.823029,
    370.236484,   718.075584,   1392.61106,   2700.97639,   5240.45765,   10181.7295,
    19886.6099,   39635.9976,   85829.8713,   296533.358};

}  // namespace

void CQuadratureSplitter::design(double rate)
{
    for (int32_t k = 0; k < 2 * kSections; ++k) {
        const double w = 2.0 * M_PI * kPolesHz[k];
        coefficient[k % 2][k / 2] = (w - 2.0 * rate) / (w + 2.0 * rate);
    }
}

void CQuadratureSplitter::clearStates()
{
    for (auto& chain : state)
        for (double& s : chain) s = 0.0;
}

void CQuadratureSplitter::power(const double* x, double* p, int32_t n)
{
    // Both chains side by side in one pair of lanes.
    using V2 = double __attribute__((vector_size(16)));
    V2 c[kSections], s[kSections + 1];
    for (int32_t k = 0; k < kSections; ++k) c[k] = V2{coefficient[0][k], coefficient[1][k]};
    for (int32_t k = 0; k <= kSections; ++k) s[k] = V2{state[0][k], state[1][k]};
    for (int32_t i = 0; i < n; ++i) {
        // Section k: y = c (u - y') + u', u its input, ' the sample before.
        V2 u = {x[i], x[i]};
        V2 last = s[0];
        s[0] = u;
        for (int32_t k = 0; k < kSections; ++k) {
            const V2 y = c[k] * (u - s[k + 1]) + last;
            last = s[k + 1];
            s[k + 1] = u = y;
        }
        const V2 q = u * u;
        p[i] = 0.5 * (q[0] + q[1]);
    }
    for (int32_t k = 0; k <= kSections; ++k) {
        state[0][k] = s[k][0];
        state[1][k] = s[k][1];
    }
}

}  // namespace qel
