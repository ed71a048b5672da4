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
    double a[kSections + 1], b[kSections + 1];
    for (int32_t k = 0; k <= kSections; ++k) {
        a[k] = state[0][k];
        b[k] = state[1][k];
    }
    const double* ca = coefficient[0];
    const double* cb = coefficient[1];
    for (int32_t i = 0; i < n; ++i) {
        // Section k: y = c (u - y') + u', u its input, ' the sample before.
        double u = x[i], v = x[i];
        double uLast = a[0], vLast = b[0];
        a[0] = u;
        b[0] = v;
        for (int32_t k = 0; k < kSections; ++k) {
            const double y = ca[k] * (u - a[k + 1]) + uLast;
            const double z = cb[k] * (v - b[k + 1]) + vLast;
            uLast = a[k + 1];
            vLast = b[k + 1];
            a[k + 1] = u = y;
            b[k + 1] = v = z;
        }
        p[i] = 0.5 * (u * u + v * v);
    }
    for (int32_t k = 0; k <= kSections; ++k) {
        state[0][k] = a[k];
        state[1][k] = b[k];
    }
}

}  // namespace qel
