// Peak statistics of one channel since the last reset: the largest magnitude and the count
// of samples above full scale, with "true-peak" taken from a 4x oversampled copy (FFT
// upsampler by 2, then a half-band interpolator). Hosted by the "audio:modStatsPeak"
// process; the upsampler is built in the constructor, where the module is made; the rest
// runs on the audio thread (see CAudioModule).
#pragma once

#include "Audio/Processes/CFFTFirInterpolator.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

// Pairs j = (b[i], the value half-way to b[i + 1]) for i = readIndex + j (mod 1024), with
// b = `base`, the ring start plus 3; `coefficients` c1..c4 of the 8-tap half-band filter.
void halfBandInterpolate(double* pair, const double* end, const double* coefficients, const double* base,
                         int32_t readIndex);

class CModStatsPeakModule : public CModStatsModule {
public:
    enum : int32_t { kReset, kGain, kPeakGain, kTruePeak, kParamCount };
    static constexpr int32_t kRingSize = 1024;
    static constexpr int32_t kTaps = 8;
    static constexpr int32_t kGuard = kTaps - 1;
    static constexpr int32_t kCapacity = kRingSize - kGuard;
    static constexpr int32_t kMaxChunk = 256;

    // Designs the upsampler (plans from the pool): call where modules are made.
    CModStatsPeakModule();
    ~CModStatsPeakModule() override = default;

    void update() override;
    void registerParams() override;

    void resetStats() override;
    void measure() override;
    CAudioVizData* makeVizData() override;

    void scanPeaks(const double* x, int32_t n);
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
    double pairs[kRingSize] = {};
    CFFTFirInterpolator upsampler;
    double halfBandRing[kRingSize + kGuard] = {};
    alignas(16) double coefficients[4] = {};
    int32_t writeIndex = 0;
    int32_t readIndex = kCapacity;
    double gainProduct = 1.0;
};

}  // namespace qel
