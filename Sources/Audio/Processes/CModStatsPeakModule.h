// Peak statistics of one channel since the last reset: the largest magnitude and the count
// of samples above full scale, with "true-peak" taken from a 4x oversampled copy (FFT
// upsampler by 2, then a half-band interpolator whose midpoints are worked out only where
// they could raise the peak or count as overs). Hosted by the "audio:modStatsPeak"
// process; the upsampler is built in the constructor, where the module is made; the rest
// runs on the audio thread (see CAudioModule).
#pragma once

#include "Audio/Processes/CFFTFirInterpolator.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CModStatsPeakModule : public CModStatsModule {
public:
    enum : int32_t { kReset, kGain, kPeakGain, kTruePeak, kParamCount };
    static constexpr int32_t kRingSize = 1024;
    static constexpr int32_t kTaps = 8;
    static constexpr int32_t kGuard = kTaps - 1;
    static constexpr int32_t kCapacity = kRingSize - kGuard;
    static constexpr int32_t kMaxChunk = 256;
    // Midpoints go by groups, each bounded by halfBandGain times the largest magnitude of the
    // 2 kGroup samples from its first one's farthest neighbour on.
    static constexpr int32_t kGroup = 8;
    static_assert(kGroup == 8, "the bounds' kernel takes groups of 8 and reads 16 samples for each");
    static constexpr int32_t kSlack = 2 * kGroup;
    static constexpr int32_t kDenseRuns = 8;
    static constexpr int32_t kDenseRunLength = 8 * kGroup;

    // Designs the upsampler (plans from the pool): call where modules are made.
    CModStatsPeakModule();
    ~CModStatsPeakModule() override = default;

    void update() override;
    void registerParams() override;

    void resetStats() override;
    void measure() override;
    CAudioVizData* makeVizData() override;

    void scanPeaks(const double* x, int32_t n);
    // Scans the next `count` samples of the 2x stream from readIndex and their midpoints.
    void scanOversampled(int32_t count);
    // Whether the oversampled measurement can run (the upsampler got its plans and memory).
    bool canTruePeak() const { return upsampler.isReady(); }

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
    // The 2x stream, written by the upsampler up to a block ahead of what it has handed out;
    // its first kGuard samples again past the end, and zeros after them that a group's bound
    // may read.
    double halfBandRing[kRingSize + kSlack] = {};
    alignas(16) double coefficients[4] = {};
    // The midpoints worked out in a run of the ring.
    double mids[kRingSize] = {};
    // The largest magnitude each group's bound is taken from, for a run of the ring.
    double groupLargest[kRingSize / kGroup] = {};
    // Runs left that take every midpoint without bounding groups.
    int32_t denseRuns = 0;
    // Twice the sum of the coefficients' magnitudes, with room for rounding.
    double halfBandGain = 0.0;
    int32_t writeIndex = 0;
    int32_t readIndex = kCapacity;
    double gainProduct = 1.0;
};

}  // namespace qel
