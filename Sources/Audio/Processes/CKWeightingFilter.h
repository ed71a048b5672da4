// The loudness weighting of the level and RMS meters: a high pass near 38 Hz followed by a
// high shelf of +4 dB above 1.7 kHz, both direct-form-II biquads designed for the sample rate
// (8 kHz and up) from their analog prototypes. Plain data, owned by one module; audio thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CKWeightingFilter {
    // Gain that brings a 1 kHz sine through the filter at 48 kHz back to its own level
    // (-0.6977 dB, where BS.1770 takes -0.691 and so reads that sine 0.0067 dB above it).
    static constexpr double kLoudnessScale = 0.9228152868576337;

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

    // Coefficients for the rate; the states stay as they are. Allocates nothing: may run on the
    // audio thread when the rate changes.
    void design(double rate);
    void clearStates()
    {
        shelf.w1 = shelf.w2 = 0.0;
        highPass.w1 = highPass.w2 = 0.0;
    }
    double run(double x) { return shelf.run(highPass.run(x)); }
    // y[i] = run(x[i]) for i < n, eight samples at a time: the eight outputs and the four
    // states after them are sums over the eight inputs and the four states before them, so that
    // only the states wait for the eight before. Equal to run() within rounding. y may be x.
    void runBlock(const double* x, double* y, int32_t n);
    // The same by the build of `lanes` (1 baseline, 4 AVX, 8 AVX-512F; see CAnalysisKernels),
    // which must run here: all give the same bits. With `trace`, the states (high pass w1, w2,
    // shelf w1, w2) before each whole block of kBlock samples go there, four doubles a block.
    void runBlockBy(int32_t lanes, const double* x, double* y, int32_t n, double* trace = nullptr);
    // The state as the four doubles `trace` holds; set from them.
    void readState(double* s) const
    {
        s[0] = highPass.w1;
        s[1] = highPass.w2;
        s[2] = shelf.w1;
        s[3] = shelf.w2;
    }
    void writeState(const double* s)
    {
        highPass.w1 = s[0];
        highPass.w2 = s[1];
        shelf.w1 = s[2];
        shelf.w2 = s[3];
    }

    CStage shelf;
    CStage highPass;
    // The rate design() took: the coefficients and weights are a function of it alone.
    double designedRate = 0.0;
    // Samples runBlock takes together.
    static constexpr int32_t kBlock = 8;
    // The sums' weights, made by design(): of input i in output j (toOutput[i][j]) and in state
    // k after the block (toState[i][k]), inputs 0..7 the samples and 8..11 the states before
    // them (high pass w1, w2, then shelf w1, w2).
    double toOutput[kBlock + 4][kBlock];
    double toState[kBlock + 4][4];
};

}  // namespace qel
