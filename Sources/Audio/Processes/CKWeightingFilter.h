// The loudness weighting of the level and RMS meters: a high pass near 38 Hz followed by a
// high shelf of +4 dB above 1.5 kHz, both direct-form-II biquads designed for the sample
// rate. Plain data, owned by one module; audio thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CKWeightingFilter {
    // Gain that brings a 1 kHz sine through the filter at 48 kHz back to its own level.
    static constexpr double kLoudnessScale = 0.927414538975768;

    // One biquad: b0, b1, b2, -a1, -a2 and the two states.
    struct CStage {
        double b0, b1, b2, na1, na2;
        double w1, w2;
        double run(double u)
        {
            // The newest state enters last: a sample waits on one multiplication and one
            // addition of the one before.
            const double w = (u + na2 * w2) + na1 * w1;
            const double y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            return y;
        }
    };

    // Coefficients for the rate; the states stay as they are.
    void design(double rate);
    void clearStates()
    {
        shelf.w1 = shelf.w2 = 0.0;
        highPass.w1 = highPass.w2 = 0.0;
    }
    double run(double x) { return shelf.run(highPass.run(x)); }

    CStage shelf;
    CStage highPass;
};

}  // namespace qel
