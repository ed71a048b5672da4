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
    void clearStates();
    // p[i] = (a[i]^2 + b[i]^2) / 2 of the chains' outputs for x[i], i < n: a tone's mean
    // square, without its ripple. All-pass chains keep every signal's power, so its average
    // is the mean square of any signal. p may be x. With fewer `sections`, the chains' first
    // (lowest) ones alone: 90 degrees apart over a band that ends lower.
    void power(const double* x, double* p, int32_t n, int32_t sections = kSections);

    double coefficient[2][kSections] = {};
    // Per chain: the last input, then each section's last output.
    double state[2][kSections + 1] = {};
};

}  // namespace qel
