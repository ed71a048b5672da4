// Long-term statistics of one channel since the last reset: the RMS and the largest crest
// factor, or with "use-ebu128" the gated integrated loudness of every 400-ms block since the
// reset and the crest factor of the weighted signal. Hosted by the "audio:modStatsRMS"
// process; audio thread (see CAudioModule).
#pragma once

#include "Audio/CAudioBuilderSlot.h"
#include "Audio/CAudioModuleBuffer.h"
#include "Audio/Processes/CKWeightingFilter.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CModStatsRMSModule : public CModStatsModule {
public:
    enum : int32_t { kReset, kGain, kPeakRmsTime, kUseEbu128, kParamCount };
    // Absolute gate, -73 dB as a block loudness amplitude.
    static constexpr double kAbsoluteGate = 0.00022387211385683543;
    static constexpr double kAbsoluteGateDb = -73.0;
    // Histogram of the blocks above the absolute gate, so that any length of programme fits
    // in fixed memory: bins of 0.05 dB from the gate up to +27 dB (louder blocks share the
    // top bin), each holding the count and the exact summed power of its blocks. Only the
    // relative gate's decision is binned: the blocks of the bin it falls in count in
    // proportion to the part of the bin above it.
    static constexpr int32_t kBinsPerDb = 20;
    static constexpr int32_t kHistogramBins = 100 * kBinsPerDb;
    // The weighting's scale 10 dB down: the relative gate.
    static constexpr double kRelativeGateScale = 0.29327422783184276;
    static constexpr int32_t kMaxWindowLength = 1 << 26;
    // Samples measured together: their squares are summed at once where no crest factor in
    // them can be a new largest one.
    static constexpr int32_t kChunk = 64;
    static constexpr int32_t kPart = 8;
    // Samples weighted together.
    static constexpr int32_t kStretch = 512;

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

    CParamSlot params[kParamCount];
    double restartValues[kParamCount] = {};
    int32_t windowLength = 1;
    double longTerm = 0.0;
    double maxCrest = 1.0;
    bool useEbu = false;
    double* blockWindow = nullptr;  // blockSize squared values
    int32_t blockSize = 0;
    double* histogram = nullptr;  // kHistogramBins (count, power sum) pairs
    double sumSquares = 0.0;
    double sampleCount = 0.0;
    double windowSum = 0.0;
    int32_t windowWrap = 0;
    int32_t windowIndex = 0;
    double* window = nullptr;  // windowLength squared values, the newest at windowIndex - 1
    CKWeightingFilter weighting = {};
    int32_t hopLength = 0;
    double blockSum = 0.0;
    int32_t blockIndex = 0;
    int32_t blockFill = 0;
    int32_t resyncCount = 0;
    double resyncSum = 0.0;
    int32_t hopCountdown = 0;
    // The squared samples of the chunk being measured.
    double squares[kChunk] = {};
    // The weighted samples of the stretch being measured.
    double weighted[kStretch] = {};
    // The occupied bins, lowest and highest; none while lowestBin > highestBin.
    int32_t lowestBin = kHistogramBins;
    int32_t highestBin = -1;
    double gatedSum = 0.0;
    double gatedCount = 0.0;
    // A block came into the histogram since the integrated value was last taken.
    bool isIntegratedDue = false;
    int32_t crestCountdown = 0;
    // A chunk of the short window came close to the crest limit since the window last wrapped:
    // the chunks follow their lanes at once (see crestWindowChunks).
    bool crestClose = false;
    int32_t crestDelay = 0;
    double gain = 1.0;
    // The window, the block window and the histogram in one block, made off the audio thread
    // while the builder defers.
    CAudioBuilderSlot<CAudioModuleBuffer> memory;
    int64_t neededDoubles = 0;
    bool hasBuffers = false;

private:
    // One squared sample into the sums since the reset and the short window, and the crest
    // factor once the start-up delay has passed.
    void shortWindowSample(double p);
    // The n squared `values` (not crossing the window's wrap) likewise, summed at once; false,
    // with nothing taken, when a crest factor in them might be the largest so far. Squaring,
    // `values` are samples and their squares are left in `squares` either way.
    bool shortWindowChunk(const double* values, int32_t n, bool isSquaring = false);
    // After the start-up delay: samples x[0..n) (not crossing the window's wrap) into the sums
    // and the window, chunks and then parts summed at once where no crest factor in them can
    // win, until a part that might, which goes sample by sample; returns the samples taken, at
    // least one.
    int32_t crestWindowSpan(const double* x, int32_t n);
    // Samples x[0..n) (weighted or not) into the sums, the short window and the crest factor.
    void shortWindowSpan(const double* x, int32_t n);
    // The squares of the n weighted samples y[0..n) into the 400-ms block, none crossing its
    // wrap, its resynchronisation or the end of its hop, nor the end of its filling.
    void blockChunk(const double* y, int32_t n);
    // The crest factor of the current sample, kept when it is the largest.
    void updateCrest();
    void endOfHop();
    // The integrated loudness over the histogram, gated relative to all blocks so far.
    void evaluateIntegrated();
};

}  // namespace qel
