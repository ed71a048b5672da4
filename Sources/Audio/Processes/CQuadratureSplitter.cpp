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
    CQuadratureSplitter::CLanes<Sections> l(q);
    using V2 = typename CQuadratureSplitter::CLanes<Sections>::V2;
    // Two samples a turn, section by section, as step() takes them: the second's inputs are the
    // first's, so no state is copied.
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        V2 ua = {x[i], x[i]}, ub = {x[i + 1], x[i + 1]}, before = l.s[0];
        l.s[0] = ub;
#pragma GCC unroll 8
        for (int32_t k = 0; k < Sections; ++k) {
            const V2 old = l.s[k + 1];
            const V2 ya = l.c[k] * (ua - old) + before;
            const V2 yb = l.c[k] * (ub - ya) + ua;
            l.s[k + 1] = yb;
            before = old;
            ua = ya;
            ub = yb;
        }
        const V2 ra = ua * ua, rb = ub * ub;
        p[i] = 0.5 * (ra[0] + ra[1]);
        p[i + 1] = 0.5 * (rb[0] + rb[1]);
    }
    if (i < n) p[i] = l.step(x[i]);
    l.storeTo(q);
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
    design(rate, kPolesHz, 2 * kSections);
}

void CQuadratureSplitter::design(double rate, const double* polesHz, int32_t count)
{
    if (count > 2 * kSections) count = 2 * kSections;
    for (int32_t k = 0; k < count; ++k) {
        const double w = 2.0 * M_PI * polesHz[k];
        coefficient[k % 2][k / 2] = (w - 2.0 * rate) / (w + 2.0 * rate);
    }
}

void CQuadratureSplitter::clearStates()
{
    for (auto& chain : state)
        for (double& s : chain) s = 0.0;
}

void CQuadratureSplitter::power(const double* x, double* p, int32_t n, int32_t sections, int32_t lanes)
{
    // Each count with its own unrolled loop, in the build the analysers use.
    static constexpr auto kBaseline = baselines(std::make_integer_sequence<int32_t, kSections>());
    static constexpr auto kAvx = avxBuilds(std::make_integer_sequence<int32_t, kSections>());
    if (sections < 1 || sections > kSections) sections = kSections;
    if (lanes == 0) lanes = CAnalysisKernels::lanes();
    (lanes > 1 ? kAvx : kBaseline)[size_t(sections - 1)](*this, x, p, n);
}

}  // namespace qel
