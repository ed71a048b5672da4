#include "Audio/Processes/CQuadratureSplitter.h"

#include <array>
#include <cmath>
#include <utility>

#include "Audio/Processes/CAnalysisKernels.h"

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

// The chains' first Sections sections.
template <int32_t Sections>
inline __attribute__((always_inline)) void powerBody(CQuadratureSplitter& q, const double* x, double* p, int32_t n)
{
    // Both chains side by side in one pair of lanes.
    using V2 = double __attribute__((vector_size(16)));
    constexpr int32_t count = Sections;
    V2 c[count], s[count + 1];
    for (int32_t k = 0; k < count; ++k) c[k] = V2{q.coefficient[0][k], q.coefficient[1][k]};
    for (int32_t k = 0; k <= count; ++k) s[k] = V2{q.state[0][k], q.state[1][k]};
    for (int32_t i = 0; i < n; ++i) {
        // Section k: y = c (u - y') + u', u its input, ' the sample before.
        V2 u = {x[i], x[i]};
        V2 last = s[0];
        s[0] = u;
#pragma GCC unroll 8
        for (int32_t k = 0; k < count; ++k) {
            const V2 y = c[k] * (u - s[k + 1]) + last;
            last = s[k + 1];
            s[k + 1] = u = y;
        }
        const V2 r = u * u;
        p[i] = 0.5 * (r[0] + r[1]);
    }
    for (int32_t k = 0; k <= count; ++k) {
        q.state[0][k] = s[k][0];
        q.state[1][k] = s[k][1];
    }
}

// Each build with its own registers and instruction forms; none contracts into fused
// multiply-adds, so all give the same bits.
template <int32_t Sections>
void powerBaseline(CQuadratureSplitter& q, const double* x, double* p, int32_t n)
{
    powerBody<Sections>(q, x, p, n);
}

template <int32_t Sections>
__attribute__((target("avx"))) void powerAvx(CQuadratureSplitter& q, const double* x, double* p, int32_t n)
{
    powerBody<Sections>(q, x, p, n);
}

using CPower = void (*)(CQuadratureSplitter&, const double*, double*, int32_t);

template <int32_t... S>
constexpr std::array<CPower, sizeof...(S)> baselines(std::integer_sequence<int32_t, S...>)
{
    return {&powerBaseline<S + 1>...};
}

template <int32_t... S>
constexpr std::array<CPower, sizeof...(S)> avxBuilds(std::integer_sequence<int32_t, S...>)
{
    return {&powerAvx<S + 1>...};
}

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

void CQuadratureSplitter::power(const double* x, double* p, int32_t n, int32_t sections)
{
    // Each count with its own unrolled loop, in the build the analysers use.
    static constexpr auto kBaseline = baselines(std::make_integer_sequence<int32_t, kSections>());
    static constexpr auto kAvx = avxBuilds(std::make_integer_sequence<int32_t, kSections>());
    if (sections < 1 || sections > kSections) sections = kSections;
    (CAnalysisKernels::lanes() > 1 ? kAvx : kBaseline)[size_t(sections - 1)](*this, x, p, n);
}

}  // namespace qel
