// Long-term statistics of one channel since the last reset: the RMS and the largest crest
// factor, or with "use-ebu128" the gated integrated loudness of 400-ms blocks and the crest
// factor of the weighted signal. Hosted by the "audio:modStatsRMS" process; audio thread
// (see CAudioModule).
#pragma once

#include "Audio/CAudioBuilderSlot.h"
#include "Audio/CAudioModuleBuffer.h"
#include "Audio/Processes/CKWeightingFilter.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CModStatsRMSModule : public CModStatsModule {
public:
    enum : int32_t { kReset, kGain, kPeakRmsTime, kUseEbu128, kParamCount };
    static constexpr int32_t kHistorySize = 3000;  // blocks: 300 s of 100-ms hops
    static constexpr int32_t kEvalHops = 5;
    // Absolute gate, -73 dB as a block loudness amplitude.
    static constexpr double kAbsoluteGate = 0.00022387211385683543;
    // The weighting's scale 10 dB down: the relative gate.
    static constexpr double kRelativeGateScale = 0.29327422783184276;
    static constexpr int32_t kMaxWindowLength = 1 << 26;

    CModStatsRMSModule() = default;
    ~CModStatsRMSModule() override = default;

    void update() override;
    void registerParams() override;
    // Takes over memory the builder made for a restart, then measures.
    void process() override;

    void resetStats() override;
    void measure() override;
    CAudioVizData* makeVizData() override;

    // Window wrap, crest delay and, with loudness, the weighting and the block hop.
    void setupLoudness(double rate);
    void loudnessSample(double x);

    CParamSlot params[kParamCount];
    double restartValues[kParamCount] = {};
    int32_t windowLength = 1;
    double longTerm = 0.0;
    double maxCrest = 1.0;
    bool useEbu = false;
    double* blockWindow = nullptr;  // blockSize squared values
    int32_t blockSize = 0;
    double* blockHistory = nullptr;  // historySize (loudness, sum) pairs
    int32_t historySize = kHistorySize;
    double sumSquares = 0.0;
    double sampleCount = 0.0;
    double windowSum = 0.0;
    int32_t windowWrap = 0;
    int32_t windowIndex = 0;
    double* window = nullptr;  // windowLength squared values
    CKWeightingFilter weighting = {};
    int32_t hopLength = 0;
    int32_t historyDoubles = 2 * kHistorySize;
    double blockSum = 0.0;
    int32_t blockIndex = 0;
    int32_t blockFill = 0;
    int32_t resyncCount = 0;
    double resyncSum = 0.0;
    int32_t hopCountdown = 0;
    int32_t historyFree = 0;
    int32_t historyWrite = 0;
    double gatedSum = 0.0;
    double gatedCount = 0.0;
    int32_t evalCountdown = 0;
    int32_t crestCountdown = 0;
    int32_t crestDelay = 0;
    double gain = 1.0;
    // The three arrays above in one block, made off the audio thread while the builder defers.
    CAudioBuilderSlot<CAudioModuleBuffer> memory;
    int64_t neededDoubles = 0;
    bool hasBuffers = false;

private:
    // One squared sample into the sums since the reset and the short window, and the crest
    // factor once the start-up delay has passed.
    void shortWindowSample(double p);
    // The crest factor of the current sample, kept when it is the largest.
    void updateCrest();
    void endOfHop();
};

}  // namespace qel
