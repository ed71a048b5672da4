// Second-order section kernels: set-up, coefficient update and block processing of a state
// record that glides from one set of coefficients to the next over 25 ms, plus four process
// kernels with fixed numerator shapes. Run through runOp on the thread that owns the state
// (the instance's audio thread); no allocation.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CDCDAWOpContext;

// Coefficient sets are {b0, b1, b2, c1, c2} with c = -a (the denominator stored negated).
struct CDCDAWBiquadState {
    static constexpr int32_t kCoefficients = 5;
    static constexpr int32_t kStateSize = 224;  // bytes of the state block the users take
    static constexpr double kGlideSeconds = 0.025;

    double current[kCoefficients];
    double w1, w2;  // main history (direct form II)
    double v1, v2;  // history of the outgoing filter during a glide
    double target[kCoefficients];
    double osc;            // 0.5 cos(n pi / N) at sample n of the glide
    double oscPrevious;    // its value one sample earlier
    double oscMultiplier;  // 2 cos(pi / N)
    int32_t remaining;     // samples left in the glide; 0 when none
    double pendingCoefficients[kCoefficients];
    bool pending;  // coefficients that arrived during a glide wait for its end
    int32_t glideLength;
};
static_assert(sizeof(CDCDAWBiquadState) <= CDCDAWBiquadState::kStateSize, "the state must fit its block");

class CDCDAWBiquad {
public:
    // data 0: state, data 1: b0 b1 b2 a1 a2; scalar: sample rate. Zero history, no glide.
    static void init(CDCDAWOpContext* c);
    // data 0: state, data 1: new b0 b1 b2 a1 a2. Starts a glide, or queues the coefficients
    // for the end of the running one (a later update replaces queued ones).
    static void update(CDCDAWOpContext* c);
    // data 0: output, data 1: state, data 2: input; count samples. y = b0 w + b1 w1 + b2 w2.
    static void process(CDCDAWOpContext* c);

    // The same recursion with a fixed numerator; only b0 (and b1 for the symmetric shape)
    // of the coefficient sets is read, as gain.
    static void processLowPass(CDCDAWOpContext* c);   // (1, 2, 1)
    static void processHighPass(CDCDAWOpContext* c);  // (1, -2, 1)
    static void processBandPass(CDCDAWOpContext* c);  // (1, 0, -1)
    static void processSymmetric(CDCDAWOpContext* c);  // (b0, b1, b0)

    // round(0.025 x rate), at least one sample.
    static int32_t glideLengthFor(double sampleRate);
};

}  // namespace qel
