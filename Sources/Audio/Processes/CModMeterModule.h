// Level meter of one channel: RMS, PPM or VU level with a held peak, loudness over a sliding
// window (with the programme's: every channel of the process summed as BS.1770 sums them), the
// level ratio against a compared signal, or the level against its own slow average
// (compression), chosen by the definition's "is-diff", "is-compression" and the parameters.
// Hosted by the "audio:modMeter" process; audio thread (see CAudioModule).
#pragma once

#include "Audio/CAudioBuilderSlot.h"
#include "Audio/CAudioModuleBuffer.h"
#include "Audio/Processes/CDecimatedSplitter.h"
#include "Audio/Processes/CKWeightingFilter.h"
#include "Audio/Processes/CLoudnessWeights.h"
#include "Audio/Processes/CModStatsModule.h"
#include "Audio/Processes/CQuadratureSplitter.h"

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
        kBallistics,
        // The instance's input names, routing and mid/side pairs (all their elements): each
        // channel's weight in the programme's loudness.
        kChannelNames,
        kInputRouting,
        kMidSidePairs,
        kParamCount
    };
    // Values of "ballistics": the plain meter's average (99 % of the power in the RMS time)
    // with its release; a quasi-peak programme meter (a burst as long as the RMS time reads
    // 2 dB down, the release its return time for 20 dB); a volume indicator (a second-order
    // movement on the full-wave average, 99 % of the reading in the RMS time).
    enum : int32_t { kAverage, kQuasiPeak, kVolumeIndicator };
    // The VU's overshoot, and its rectified average's gain that makes a sine read its RMS.
    static constexpr double kVuOvershoot = 0.0125;
    static constexpr double kVuSineGain = 1.1107207345395915;  // pi / (2 sqrt 2)
    // The plain meter's average steps once a block of the decimated splitter, on the block's
    // power, at the largest power of two (up to CDecimatedSplitter::kMaxFactor) whose product
    // with the average's coefficient stays within this, when that factor reaches
    // CDecimatedSplitter::kMinFactor (an RMS time of about 80 ms at 44.1 and 48 kHz, 40 ms at
    // 96 kHz).
    static constexpr double kDecimationReach = 0.02;
    // A step of the hold history lasts this long.
    static constexpr double kStepSeconds = 0.025;
    // Keeps a window or hold history of absurd length from overflowing its byte count.
    static constexpr int32_t kMaxBufferLength = 1 << 26;

    using CKernel = void (*)(CModMeterModule& m, const double* x, const double* x2, int32_t n);

    CModMeterModule()
    {
        for (double& w : channelWeights) w = 1.0;
    }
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
    // The loudness of every channel of the hosting process now, each weighed by its speaker
    // (mid and side as the left and right they are coded from), as an amplitude with this
    // meter's gain; `covers` false where a channel measures no loudness or another window.
    double programmeLevel(bool& covers) const;
    double loudnessWeight() const
    {
        return channel >= 0 && channel < CLoudnessWeights::kMaxChannels ? channelWeights[channel] : 1.0;
    }
    // The VU's movement for the rate, from rmsTime.
    void setupMovement(double rate);
    void computeLevels(double* value1, double* value2) const;
    // End of a step of the hold history: v enters it and the held extreme follows.
    void holdStep(double v);

    static void meterKernelPlain(CModMeterModule& m, const double* x, const double* x2, int32_t n);
    // The plain meter's ballistics over the powers p[0..n) (a multiple of 16) from ms1 and
    // level, by the build of `lanes` (1 baseline, 4 AVX, 8 AVX-512F; see CAnalysisKernels, which
    // must run here): all give the same bits. `largest` takes the largest average of the chunks
    // whose attacks it looks at: the level's highest is never above it or where it started.
    static void plainChunks(const CModMeterModule& m, const double* p, int32_t n, double& ms1, double& level,
                            double& largest, int32_t lanes);
    // plainChunks' baseline with every chunk's attacks looked at: the bits its release-only
    // chunks must give.
    static void plainChunksUnskipped(const CModMeterModule& m, const double* p, int32_t n, double& ms1, double& level,
                                     double& largest);
    // plainChunks without an average (cRms 1) over the samples x[0..n) (a multiple of 16), whose
    // squares are the powers: the bits plainChunksUnskipped gives on the squares; `largest`
    // takes the largest square.
    static void instantChunks(const CModMeterModule& m, const double* x, int32_t n, double& ms1, double& level,
                              double& largest, int32_t lanes);
    // The plain meter over x[0..n): with the decimated splitter, its average and release stepping
    // once a block; without an average, the sample-peak meter's squares.
    static void decimatedRun(CModMeterModule& m, const double* x, int32_t n);
    static void instantRun(CModMeterModule& m, const double* x, int32_t n);
    static void meterKernelVolume(CModMeterModule& m, const double* x, const double* x2, int32_t n);
    static void meterKernelLoudness(CModMeterModule& m, const double* x, const double* x2, int32_t n);
    static void meterKernelDiff(CModMeterModule& m, const double* x, const double* x2, int32_t n);
    static void meterKernelCompression(CModMeterModule& m, const double* x, const double* x2, int32_t n);

    // Minimum-tracking meters: the difference meter with bias and the compression meter.
    bool holdsMinimum() const { return isCompression || (isDiff && useBias); }

    CParamSlot params[kParamCount];
    double restartValues[kParamCount] = {};
    // What each channel of the instance counts in the programme's loudness, as the routing
    // last gave it.
    double channelWeights[CLoudnessWeights::kMaxChannels];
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
    int32_t ballistics = kAverage;
    // The plain meter averages the splitter's power (squares where the average is instant): at
    // the full rate, or (splitterFactor above 1) a block's of the decimated splitter
    // `lowSplitter`, which come CDecimatedSplitter::kLateBlocks blocks late and may be negative.
    bool useSplitter = false;
    int32_t splitterFactor = 1;
    // The average's and the release's one-pole steps over a block of splitterFactor samples.
    double blockRms = 1.0;
    double blockRelease = 1.0;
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
    // The highest level since the last record (plain meter and VU): what the record shows, so
    // that a burst between two records reads as the ballistics took it.
    double periodLevel = 0.0;
    double heldPeak = 0.0;
    double stepPeak = 0.0;
    int32_t stepCountdown = 0;
    double holdExtreme = 0.0;
    int32_t holdValid = 0;
    int32_t holdIndex = 0;
    int32_t holdWrap = 0;
    CKWeightingFilter weighting = {};
    CQuadratureSplitter splitter = {};
    CDecimatedSplitter lowSplitter = {};
    // A quasi-peak meter's power never exceeds half the recent largest square (a tone's power
    // is half its peak's square): that square, falling by peakFollowerFall a sample. Keeps
    // the splitter's ringing when a low tone starts, and a square wave's edges, from reading
    // above the peak.
    double peakFollower = 0.0;
    double peakFollowerFall = 1.0;
    // The VU's movement: the reading y and its speed v one sample on, from the input u,
    // y' = u + phi[0] (y - u) + phi[1] v, v' = phi[2] (y - u) + phi[3] v.
    double phi[4] = {};
    double needle = 0.0;
    double needleSpeed = 0.0;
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
