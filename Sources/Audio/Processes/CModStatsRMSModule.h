// Long-term statistics of one channel since the last reset: the RMS and the largest crest
// factor, or with "use-ebu128" the crest factor of the weighted signal and the loudness of the
// channel's group as BS.1770 sums it (the channels' mean squares weighed by their speakers and
// summed per block, the sums gated): integrated, highest momentary and short-term, with the
// channel's own figures beside them. Hosted by the "audio:modStatsRMS" process; audio thread
// (see CAudioModule).
#pragma once

#include "Audio/CAudioBuilderSlot.h"
#include "Audio/CAudioModuleBuffer.h"
#include "Audio/Processes/CKWeightingFilter.h"
#include "Audio/Processes/CLoudnessGate.h"
#include "Audio/Processes/CLoudnessWeights.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CModStatsRMSModule : public CModStatsModule {
public:
    // "loudness-gain" scales the loudness figures alone (a loudness type's target at 0 LU);
    // "gain" scales every figure. "channel-names" and "input-routing" (the instance's input
    // names and routing, all their elements) give each channel its speaker, which weighs it in
    // the group's loudness.
    enum : int32_t {
        kReset,
        kGain,
        kPeakRmsTime,
        kUseEbu128,
        kLoudnessGain,
        kChannelNames,
        kInputRouting,
        kParamCount
    };
    // A channel whose mean square since the reset is at most this (-220 dBFS) carries no signal
    // and has no crest factor: the anti-denormal noise every silent input carries (about -253
    // dBFS) would read as one.
    static constexpr double kSilentMeanSquare = 1e-22;
    // The weighted squares are summed in steps of a tenth of a hop (10 ms): the momentary
    // loudness is that of the last 40 steps, the short-term loudness that of the last 300,
    // both taken at every step once their window is full; a block for the gates ends every
    // tenth step.
    static constexpr int32_t kStepsPerHop = 10;
    static constexpr double kStepsPerSecond = 100.0;
    static constexpr int32_t kMomentarySteps = 4 * kStepsPerHop;
    static constexpr int32_t kShortTermSteps = 30 * kStepsPerHop;
    // The steps kept: the short-term window and what the group's other channels may lag.
    static constexpr int32_t kStepRing = 1024;
    static constexpr int32_t kMaxWindowLength = 1 << 26;
    // Samples measured together: their squares are summed at once where no crest factor in
    // them can be a new largest one.
    static constexpr int32_t kChunk = 64;
    static constexpr int32_t kPart = 8;
    // Samples weighted together.
    static constexpr int32_t kStretch = 512;

    CModStatsRMSModule()
    {
        for (double& w : channelWeights) w = 1.0;
    }
    ~CModStatsRMSModule() override = default;

    void update() override;
    void registerParams() override;
    // Takes over memory the builder made for a restart, then measures.
    void process() override;

    void resetStats() override;
    void measure() override;
    CAudioVizData* makeVizData() override;

    // Window wrap, crest delay and, with loudness, the weighting and the hop its steps divide.
    void setupLoudness(double rate);
    // The sample nearest `count` times 1 / `perSecond` seconds after a reset, where the loudness
    // steps (100 a second) and, at a fixed rate, the loudness records end.
    static int64_t samplesUntil(int64_t count, double rate, double perSecond);
    // This channel's weight in its group's loudness.
    double loudnessWeight() const
    {
        return channel >= 0 && channel < CLoudnessWeights::kMaxChannels ? channelWeights[channel] : 1.0;
    }

    CParamSlot params[kParamCount];
    double restartValues[kParamCount] = {};
    // What each channel of the instance counts in its group's loudness, by its speaker, as the
    // routing last gave it; with loudness on, a change restarts the statistics.
    double channelWeights[CLoudnessWeights::kMaxChannels];
    int32_t windowLength = 1;
    double longTerm = 0.0;
    double maxCrest = 1.0;
    bool useEbu = false;
    int32_t blockSize = 0;
    double sumSquares = 0.0;
    double sampleCount = 0.0;
    double windowSum = 0.0;
    int32_t windowWrap = 0;
    int32_t windowIndex = 0;
    double* window = nullptr;  // windowLength squared values, the newest at windowIndex - 1
    CKWeightingFilter weighting = {};
    // B4 / 4: the whole samples of a hop. The steps keep to the time itself (see
    // samplesUntilStep), which this falls short of where 100 ms is no whole number of samples.
    int32_t hopLength = 0;
    // The squared samples of the chunk being measured.
    double squares[kChunk] = {};
    // The weighted samples of the stretch being measured.
    double weighted[kStretch] = {};
    // Loudness figures (mean squares scaled to LUFS; 0 while there is none) of one channel,
    // or of the group when this module pools it.
    struct CFigures {
        CLoudnessGate gate;
        double steps[kStepRing];  // step sums by step number, modulo kStepRing
        double integrated;
        double maxMomentary;
        double maxShortTerm;
        // The sums of the last kMomentarySteps and kShortTermSteps steps.
        double momentarySum;
        double shortTermSum;
        bool isIntegratedDue;  // a block came since the integrated value was taken
    };
    // The step being summed and the samples left of it; the steps completed since the reset.
    double stepSum = 0.0;
    int32_t stepCountdown = 0;
    int64_t stepCount = 0;
    // The loudness records published since the reset.
    int64_t recordCount = 0;
    // The stream time of the reset: the group's channels that restarted with this one share
    // its steps.
    double loudnessEpoch = 0.0;
    // The stream time from which the group restarts as one (below 0: none asked for).
    double groupRestartAt = -1.0;
    CFigures own = {};
    // Used by the group's first channel: the sums of its channels.
    CFigures pooled = {};
    int64_t groupSteps = 0;  // the steps summed into `pooled`
    int32_t crestCountdown = 0;
    // A chunk of the short window came close to the crest limit since the window last wrapped:
    // the chunks follow their lanes at once (see crestWindowChunks).
    bool crestClose = false;
    int32_t crestDelay = 0;
    double gain = 1.0;
    double loudnessGain = 1.0;
    // The window and both gates' memory in one block, made off the audio
    // thread while the builder defers.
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
    // The squares of the n weighted samples y[0..n), none crossing the end of the step, into
    // the step's sum; y is left holding them.
    void stepChunk(double* y, int32_t n);
    // The crest factor of the current sample, kept when it is the largest.
    void updateCrest();
    // The largest crest factor, or 0 for a channel without signal.
    double crestFigure() const;
    void endOfStep();
    // Samples from the reset to the end of step `count`.
    int64_t samplesUntilStep(int64_t count) const;
    // The samples of the window of `steps` steps that ends with step `done`.
    double windowSamples(int64_t done, int32_t steps) const;
    // Step `index` (its sum in figures.steps) into the maxima and, ending a block, the gate.
    void stepFigures(CFigures& figures, int64_t index) const;
    // The weights the routing gives now into channelWeights; true when they changed.
    bool takeChannelWeights();
    // The module that pools the group for this one: the lowest channel of the modules of the
    // same host that restarted with it (itself when alone); sums the steps all of them
    // completed into its pooled figures.
    CModStatsRMSModule* poolGroup();
    // Every channel of this one's group restarts at the next block: one whose memory came a
    // block later than the others' restarted alone and would never be summed with them.
    void restartGroupNextBlock();
};

}  // namespace qel
