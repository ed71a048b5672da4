// Two all-pass chains whose outputs stay 90 degrees apart from 10 Hz to 20 kHz (at 44.1 kHz
// and above; to 0.45 of the rate below): the sum of their squares is a tone's amplitude
// squared at every sample, so a meter that averages it reads a low tone without its ripple.
// Plain data, owned by one module; audio thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CQuadratureSplitter {
    static constexpr int32_t kSections = 8;  // per chain

    // Coefficients for the rate; the states stay as they are.
    void design(double rate);
    // The same from `count` poles of an analog pair (Hz, alternately in one chain and the other,
    // up to 2 kSections): a pair 90 degrees apart over a band of its own.
    void design(double rate, const double* polesHz, int32_t count);
    void clearStates();
    // p[i] = (a[i]^2 + b[i]^2) / 2 of the chains' outputs for x[i], i < n: a tone's mean
    // square, without its ripple. All-pass chains keep every signal's power, so its average
    // is the mean square of any signal. p may be x. With fewer `sections`, the chains' first
    // (lowest) ones alone: 90 degrees apart over a band that ends lower. `lanes` names the build
    // (CAnalysisKernels::lanes(), 0 for the one in use): all give the same bits.
    void power(const double* x, double* p, int32_t n, int32_t sections = kSections, int32_t lanes = 0);

    double coefficient[2][kSections] = {};
    // Per chain: the last input, then each section's last output.
    double state[2][kSections + 1] = {};

    // The chains' first Sections sections side by side in pairs of lanes, kept out of memory
    // over a run of samples: taken from a splitter, stepped, given back.
    template <int32_t Sections>
    struct CLanes {
        using V2 = double __attribute__((vector_size(16)));
        V2 c[Sections], s[Sections + 1];

        inline __attribute__((always_inline)) explicit CLanes(const CQuadratureSplitter& q)
        {
            for (int32_t k = 0; k < Sections; ++k) c[k] = V2{q.coefficient[0][k], q.coefficient[1][k]};
            for (int32_t k = 0; k <= Sections; ++k) s[k] = V2{q.state[0][k], q.state[1][k]};
        }
        inline __attribute__((always_inline)) void storeTo(CQuadratureSplitter& q) const
        {
            for (int32_t k = 0; k <= Sections; ++k) {
                q.state[0][k] = s[k][0];
                q.state[1][k] = s[k][1];
            }
        }
        // x through the sections: a^2 + b^2 of the chains' outputs, twice the power. Section
        // k: y = c (u - y') + u', u its input, ' the sample before.
        inline __attribute__((always_inline)) double stepSquares(double x)
        {
            V2 u = {x, x};
            V2 last = s[0];
            s[0] = u;
#pragma GCC unroll 8
            for (int32_t k = 0; k < Sections; ++k) {
                const V2 y = c[k] * u + (last - c[k] * s[k + 1]);
                last = s[k + 1];
                s[k + 1] = u = y;
            }
            const V2 r = u * u;
            return r[0] + r[1];
        }
        // (a^2 + b^2) / 2: the power.
        inline __attribute__((always_inline)) double step(double x) { return 0.5 * stepSquares(x); }
    };
};

}  // namespace qel
