// A tone's power without its ripple, for averages slow enough that only tones below about 1.5 kHz
// leave them one: the band below a sixth of a rate `factor` times lower, a sample per block of
// `factor`, goes through the quadrature splitter's lowest sections there, giving each block a
// correction (the band's splitter power less its square); a sample's power is the mean of the
// squares `comb` samples apart around it (a quarter of a millisecond: it takes out the ripple
// at 2 kHz, that of a 1 kHz tone, and halves it from 1.5 to 2.5 kHz) plus its block's correction.
// Every signal keeps its mean square. Plain data, owned by one module; audio thread.
#pragma once

#include "Audio/Processes/CQuadratureSplitter.h"

namespace qel {

struct CDecimatedSplitter {
    // Blocks of 16 samples or more, so that a block holds whole chunks of the meter's kernel.
    static constexpr int32_t kMinFactor = 16;
    static constexpr int32_t kMaxFactor = 32;
    // The lower rate's chains take the splitter's lowest sections: the band they cover there
    // needs no more (the phase error they leave grows with the tone, to 12 degrees at 700 Hz at
    // 3 kHz, where an average of 0.1 s takes 99.5 % of the ripple down anyway).
    static constexpr int32_t kSections = 5;
    // The band's sample weighs five block sums (-1 4 10 4 -1) / 16: after the box of a block
    // sum, nothing is left at the multiples of half the lower rate, where a tone's square would
    // fold onto the band's, and a sixth of the lower rate still passes at 90 %.
    static constexpr int32_t kTaps = 5;
    // The most samples take() accepts, and the corrections it gives for them at most.
    static constexpr int32_t kPiece = 512;
    static constexpr int32_t kMaxCorrections = kPiece / kMinFactor + 2;
    // The samples the power comes late by, most (three blocks, and half the comb's span).
    static constexpr int32_t kMaxDelay = 3 * kMaxFactor + 3 * kMaxFactor;

    // `factor` a multiple of 16 from kMinFactor to kMaxFactor. Coefficients for the rate; the
    // states stay as they are.
    void design(double rate, int32_t factor);
    void clearStates();
    // The power at a sample is known three blocks after it: its block's band sample is weighed
    // from the two blocks after it, and the block after those must end. Its squares lie half
    // the comb before and after it.
    int32_t delay() const { return 3 * factor; }
    int32_t leadingDelay() const { return 3 * factor - comb / 2; }
    int32_t trailingDelay() const { return 3 * factor + comb / 2; }
    // Takes x[0..n), n up to kPiece, and gives the corrections of the samples delay() before
    // them: the one paired with x[i] takes corrections[(phase + i) / factor], `phase` being
    // `position` before the call. Its power is the mean of the squares of the samples
    // leadingDelay() and trailingDelay() before x[i] (history's for those before x, zeros after
    // clearStates) plus that correction: negative where the band's square exceeds its power by
    // more than the squares, so only averages of it are powers. advance(x, n) then. The bits do
    // not depend on how a stream is cut into calls, nor on the processor's build.
    void take(const double* x, int32_t n, double* corrections);
    // Keeps the last trailingDelay() samples of the stream that x[0..n) continues.
    void advance(const double* x, int32_t n);

    // The chains at the lower rate (their first kSections sections).
    CQuadratureSplitter low;
    int32_t factor = kMinFactor;
    // Samples between the two squares of a power: even, a quarter of a millisecond.
    int32_t comb = 2;
    // The weights of the block sums in the band's sample, the newest first.
    double taps[kTaps] = {};
    // Samples of the block under way, kept until it ends.
    int32_t position = 0;
    double pending[kMaxFactor] = {};
    // The sums of the last kTaps - 1 whole blocks, the newest first.
    double blockSums[kTaps - 1] = {};
    // The correction of the last whole block: the one of the samples delay() before the block
    // under way.
    double correction = 0.0;
    // The last trailingDelay() samples, the oldest first.
    double history[kMaxDelay] = {};
};

}  // namespace qel
