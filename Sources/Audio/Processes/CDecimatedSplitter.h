// A block's power without the ripple a tone leaves in its squares, for the level meter's averages
// slow enough to step once a block of 16 or 32 samples, and that average held to the signal's
// peak. Plain data, owned by one module; audio thread.
#pragma once

#include "Audio/Processes/CQuadratureSplitter.h"

namespace qel {

// Each block gives the mean of its squares, corrected by the band below about a sixth of the block
// rate (the blocks' sums weighed (-1 4 10 4 -1) / 16 over five blocks), which goes through a pair
// of all-pass chains 90 degrees apart at the block rate: the band's power there less its square.
// The band's tones leave no ripple; those above it, the block's power weighed with its
// neighbours' (1 2 1) / 4 (zero at the multiples of half the block rate) and the average take
// down. Every signal keeps its mean square. The average take() may run never rises above the
// largest square up to its block, falling 1 dB a second (the chains ring after an abrupt low tone
// or DC).
struct CDecimatedSplitter {
    // Blocks of 16 samples or more (a multiple of 16: whole vectors).
    static constexpr int32_t kMinFactor = 16;
    static constexpr int32_t kMaxFactor = 32;
    // Sections per chain at the block rate (see kPolesHz in the source).
    static constexpr int32_t kSections = 3;
    static constexpr int32_t kTaps = 5;
    // The band's sample of a block weighs the sums of the two after it: its power is known when
    // the second ends. A block's power is given weighed with its neighbours', when the one after
    // it is known.
    static constexpr int32_t kBandLate = 2;
    static constexpr int32_t kLateBlocks = kBandLate + 1;
    // The most samples take() accepts, and the blocks that may end in them.
    static constexpr int32_t kPiece = 512;
    static constexpr int32_t kMaxBlocks = kPiece / kMinFactor + 1;
    // What take() may write to its outputs: four blocks at a time.
    static constexpr int32_t kOutLength = kMaxBlocks + 3;

    // `factor` a multiple of 16 from kMinFactor to kMaxFactor. Coefficients for the rate; the
    // states stay as they are.
    void design(double rate, int32_t factor);
    void clearStates();
    // A one-pole average of the blocks' powers with a release, as a level meter's: `rms` and
    // `release` its coefficients over a block (1: none), `mean` and `level` its state. A block
    // takes the mean to mean (1 - rms) + power rms, no higher than `largest`; the level follows
    // the mean up at once and releases towards it, to level (1 - release) + mean release.
    struct CAverage {
        double rms = 1.0;
        double release = 1.0;
        double mean = 0.0;
        double level = 0.0;
    };

    // Takes x[0..n), n up to kPiece, and gives, for each block that ends in it, in order, the
    // power of the block kLateBlocks before it weighed with its neighbours' (after clearStates,
    // blocks of silence lie before the stream), or with `average` the level after that power,
    // and the largest square of the block itself; returns their count. The first ends with
    // x[factor - position - 1], `position` being its value before the call, and the others every
    // `factor` samples after it. Each output has room for kOutLength values. The bits depend
    // neither on how a stream is cut into calls nor on the build `lanes` names
    // (CAnalysisKernels::lanes(), 0 for the one in use).
    int32_t take(const double* x, int32_t n, double* out, double* largest, CAverage* average = nullptr,
                 int32_t lanes = 0);

    // The chains at the block rate.
    CQuadratureSplitter low;
    int32_t factor = kMinFactor;
    // The weights of the block sums in the band's sample, the newest first.
    double taps[kTaps] = {};
    // What the largest square falls by a block.
    double fall = 1.0;
    // Samples of the block under way, kept until it ends.
    int32_t position = 0;
    double pending[kMaxFactor] = {};
    // The sums of the last kTaps - 1 whole blocks, the newest first.
    double blockSums[kTaps - 1] = {};
    // The sums of the squares and the largest squares of the last kBandLate whole blocks, the
    // newest first.
    double lateSquares[kBandLate] = {};
    double lateLargest[kBandLate] = {};
    // The two parts of the powers of the last two blocks, the newer first: the chains' a^2 + b^2
    // and the mean square less the band's square.
    double lastChained[2] = {};
    double lastRests[2] = {};
    // What the average may reach: the largest square up to the block kBandLate before the last
    // whole one, falling 1 dB a second.
    double largest = 0.0;
};

}  // namespace qel
