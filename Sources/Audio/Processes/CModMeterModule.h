// Level meter of one channel: RMS level with attack and release and a held peak, loudness
// over a sliding window, the level ratio against a compared signal, or the level against its
// own slow average (compression), chosen by the definition's "is-diff", "is-compression" and
// the parameters. Hosted by the "audio:modMeter" process; audio thread (see CAudioModule).
#pragma once

#include "Audio/CAudioBuilderSlot.h"
#include "Audio/CAudioModuleBuffer.h"
#include "Audio/Processes/CKWeightingFilter.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CModMeterModule : public CModStatsModule {
public:
    enum : int32_t {
        kPeakTime,
        kRmsTime,
        kGain,
        kBiasTime,
        kUseBias,
        kRelease,
        kPeakGain,
        kRmsTime2,
        kRelease2,
        kUseTime2,
        kUseEbu128,
        kParamCount
    };
    // A step of the hold history lasts this long.
    static constexpr double kStepSeconds = 0.025;
    // Keeps a window or hold history of absurd length from overflowing its byte count.
    static constexpr int32_t kMaxBufferLength = 1 << 26;

    using CKernel = void (*)(CModMeterModule& m, const double* x, const double* x2, int32_t n);

    CModMeterModule() = default;
    ~CModMeterModule() override = default;

    void init() override;
    void update() override;
    void registerParams() override;
    // Takes over memory the builder made for a restart, then measures.
    void process() override;

    void resetStats() override;
    void measure() override;
    CAudioVizData* makeVizData() override;

    void setupKernel(double rate);
    void computeLevels(double* value1, double* value2) const;
    // End of a step of the hold history: v enters it and the held extreme follows.
    void holdStep(double v);

    static void meterKernelPlain(CModMeterModule& m, const double* x, const double* x2, int32_t n);
    // The plain meter's ballistics over x[0..n) (a multiple of 16) from ms1 and level, and the
    // largest square into `largest`, by the build of `lanes` (1 baseline, 4 AVX, 8 AVX-512F; see
    // CAnalysisKernels, which must run here): all give the same bits.
    static void plainChunks(const CModMeterModule& m, const double* x, int32_t n, double& ms1, double& level,
                            double& largest, int32_t lanes);
    // plainChunks' baseline with every chunk's attacks looked at: the bits its release-only
    // chunks must give.
    static void plainChunksUnskipped(const CModMeterModule& m, const double* x, int32_t n, double& ms1, double& level,
                                     double& largest);
    static void meterKernelLoudness(CModMeterModule& m, const double* x, const double* x2, int32_t n);
    static void meterKernelDiff(CModMeterModule& m, const double* x, const double* x2, int32_t n);
    static void meterKernelCompression(CModMeterModule& m, const double* x, const double* x2, int32_t n);

    // Minimum-tracking meters: the difference meter with bias and the compression meter.
    bool holdsMinimum() const { return isCompression || (isDiff && useBias); }

    CParamSlot params[kParamCount];
    double restartValues[kParamCount] = {};
    CAudioChannel** compareInput = nullptr;
    bool isDiff = false;
    bool isCompression = false;
    bool isInverted = false;
    double gain = 1.0;
    double peakGain = 1.0;
    int32_t holdSteps = 1;
    int32_t step = 1;
    double rmsTime = 0.15;
    double release = 0.0;
    double biasTime = 1.0;
    bool useBias = false;
    bool useEbu = false;
    CKernel kernel = nullptr;
    double initialLevel = 0.0;
    double cRms = 1.0;
    double cRelease = 1.0;
    CProductLaneWeights rmsLaneWeights{1.0};  // of cRms
    // The plain meter's ballistics four samples at a time: (1 - c)^(k+1) and c (1 - c)^k of
    // the average's and of the release's one pole, k = 0..3.
    double rmsPowers[4] = {};
    double releasePowers[4] = {};
    double rmsWeights[4] = {};
    double releaseWeights[4] = {};
    // A 16-sample chunk's averages stay below its start decayed once plus chunkAverageReach
    // times its share of the average, and its levels above chunkReleaseFloor times the level it
    // starts from plus chunkFloorOfStart times the average it starts from (all with a margin).
    double chunkAverageReach = 1.0;
    double chunkReleaseFloor = 0.0;
    double chunkFloorOfStart = 0.0;
    // A 16-sample chunk's squares, in order, weigh these in the average at its end and in the
    // level after 16 releases; the average before it, chunkMeanDecay and chunkShareOfMean.
    double chunkMeanWeights[16] = {};
    double chunkShareWeights[16] = {};
    double chunkMeanDecay = 1.0;
    double chunkShareOfMean = 0.0;
    double cBias = 1.0;
    double ms1 = 0.0;
    double ms2 = 0.0;
    double level = 0.0;
    double bias = 0.0;
    double heldPeak = 0.0;
    double stepPeak = 0.0;
    int32_t stepCountdown = 0;
    double holdExtreme = 0.0;
    int32_t holdValid = 0;
    int32_t holdIndex = 0;
    int32_t holdWrap = 0;
    CKWeightingFilter weighting = {};
    // The loudness window: a ring of weighted squares filled from index 0 onwards.
    int32_t windowLength = 0;
    int32_t windowIndex = 0;
    int32_t windowFill = 0;
    double resyncSum = 0.0;
    // The hold history (holdSteps values) and the loudness window (windowLength values) in
    // one block, made off the audio thread while the builder defers.
    CAudioBuilderSlot<CAudioModuleBuffer> memory;
    int64_t neededDoubles = 0;
    double* holdHistory = nullptr;
    double* window = nullptr;

private:
    CAudioChannel** findCompareInput() const;
    double param(int32_t index, double builtIn) const { return readParam(params[index].values, builtIn); }
};

}  // namespace qel
