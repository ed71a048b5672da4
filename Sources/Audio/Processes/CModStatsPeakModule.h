// Peak statistics of one channel since the last reset: the largest magnitude and the count
// of samples above full scale, with "true-peak" taken from a 4x oversampled copy (FFT
// upsampler by 2, then a half-band interpolator whose midpoints are worked out only where
// they could raise the peak or count as overs), scanned straight from the upsampler's phases.
// Hosted by the "audio:modStatsPeak" process; the upsampler is built in the constructor,
// where the module is made; the rest runs on the audio thread (see CAudioModule).
#pragma once

#include "Audio/Processes/CFFTFirInterpolator.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CModStatsPeakModule : public CModStatsModule {
public:
    enum : int32_t { kReset, kGain, kPeakGain, kTruePeak, kParamCount };
    // The 4x stream runs this many pairs of the 2x stream behind it: a midpoint reads two
    // pairs ahead.
    static constexpr int32_t kLag = 2;
    // After a run of at least kDenseRunLength pairs where most groups' midpoints counted, the
    // next kDenseRuns runs take every midpoint without bounding them. On a loud signal a run
    // that tries the bounds again costs more than a dense one, so it comes seldom: 32 runs of
    // at most a block of the upsampler each, about a tenth of a second of audio. Each such try
    // that finds the signal still loud doubles the runs until the next, up to kMostDenseRuns
    // (about a second); one that finds it quiet goes back to kDenseRuns.
    static constexpr int32_t kDenseRuns = 32;
    static constexpr int32_t kMostDenseRuns = 256;
    static constexpr int32_t kDenseRunLength = 32;
    // Pairs of the 2x stream on each side of a sample whose half-band midpoints read it.
    static constexpr int32_t kHalfBandPairs = 2;

    // Designs the upsampler (plans from the pool): call where modules are made.
    CModStatsPeakModule();
    ~CModStatsPeakModule() override = default;

    void update() override;
    void registerParams() override;

    void resetStats() override;
    void measure() override;
    CAudioVizData* makeVizData() override;

    void scanPeaks(const double* x, int32_t n);
    // Scans the pairs of the upsampler's block from `scanned` up to `end` and their midpoints.
    void scanPairs(int32_t end);
    // Whether the oversampled measurement can run (the upsampler got its plans and memory).
    bool canTruePeak() const { return upsampler.isReady() && upsampler.hasPairs(); }

    CParamSlot params[kParamCount];
    int32_t overs = 0;
    double peak = 0.0;
    bool truePeak = true;
    // A failed transform stops the oversampled measurement until the next reset.
    bool isBroken = false;
    // Set while the user's restart of the statistics is applied: the signal goes on, so the
    // interpolators keep their history (cleared, they would ring on it as on a step).
    bool keepHistory = false;
    CFFTFirInterpolator upsampler;
    alignas(16) double coefficients[4] = {};
    // The next pair of the upsampler's block to scan.
    int32_t scanned = -kLag;
    // Pairs still to scan as their samples alone: after a start from a cleared history, those
    // the history reaches (see resetStats).
    int32_t startPairs = 0;
    // Runs left that take every midpoint without bounding groups, and how many the next loud
    // try of the bounds grants.
    int32_t denseRuns = 0;
    int32_t denseStreak = kDenseRuns;
    // Twice the sum of the coefficients' magnitudes, with room for rounding.
    double halfBandGain = 0.0;
    double gainProduct = 1.0;
};

}  // namespace qel
