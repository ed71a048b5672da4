// Long-term statistics of one channel since the last reset: the RMS and the largest crest
// factor, or with "use-ebu128" the crest factor of the weighted signal and the programme's
// loudness as BS.1770 sums it (every analysed channel's mean squares weighed by its speaker,
// mid and side as the left and right they are coded from, summed per block across the channel
// groups, the sums gated): integrated, highest momentary and short-term, with the channel's
// own figures beside them. Hosted by the "audio:modStatsRMS" process; audio thread (see
// CAudioModule).
#pragma once

#include "Audio/CAudioBuilderSlot.h"
#include "Audio/CAudioModuleBuffer.h"
#include "Audio/Processes/CKWeightingFilter.h"
#include "Audio/Processes/CLoudnessFigures.h"
#include "Audio/Processes/CLoudnessWeights.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qel {

class CLoudnessProgramme;

class CModStatsRMSModule : public CModStatsModule {
public:
    // "loudness-gain" scales the loudness figures alone (a loudness type's target at 0 LU);
    // "gain" scales every figure. "channel-names", "input-routing" and "ms-pairs" (the
    // instance's input names, routing and mid/side pairs, all their elements) give each channel
    // its speaker, which weighs it in the programme's loudness; "channel-counts" (the analysed
    // channels of each group) says how many channels the programme has.
    enum : int32_t {
        kReset,
        kGain,
        kPeakRmsTime,
        kUseEbu128,
        kLoudnessGain,
        kChannelNames,
        kInputRouting,
        kMidSidePairs,
        kChannelCounts,
        kParamCount
    };
    // A channel whose mean square since the reset is at most this (-220 dBFS) carries no signal
    // and has no crest factor: the anti-denormal noise every silent input carries (about -253
    // dBFS) would read as one.
    static constexpr double kSilentMeanSquare = 1e-22;
    // The weighted squares are summed in steps of a tenth of a hop (10 ms): see
    // CLoudnessFigures.
    static constexpr int32_t kStepsPerHop = CLoudnessFigures::kStepsPerHop;
    static constexpr double kStepsPerSecond = CLoudnessFigures::kStepsPerSecond;
    static constexpr int32_t kStepRing = CLoudnessFigures::kStepRing;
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
    // This channel's weight in the programme's loudness.
    double loudnessWeight() const
    {
        return channel >= 0 && channel < CLoudnessWeights::kMaxChannels ? channelWeights[channel] : 1.0;
    }

    CParamSlot params[kParamCount];
    double restartValues[kParamCount] = {};
    // What each channel of the instance counts in the programme's loudness, by its speaker and
    // its mid/side pair, as the routing last gave it; with loudness on, a change restarts the
    // statistics.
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
    // Loudness figures (mean squares scaled to LUFS; 0 while there is none) of this channel.
    CLoudnessFigures own = {};
    // Without the instance's programme (see CLoudnessProgramme), used by the group's first
    // channel: the sums of the group's channels, the steps summed into them.
    CLoudnessFigures pooled = {};
    int64_t groupSteps = 0;
    int32_t crestCountdown = 0;
    // A chunk of the short window came close to the crest limit since the window last wrapped:
    // the chunks follow their lanes at once (see crestWindowChunks).
    bool crestClose = false;
    int32_t crestDelay = 0;
    double gain = 1.0;
    double loudnessGain = 1.0;
    // The window and the gates' memory in one block, made off the audio thread while the
    // builder defers.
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
    // The weights the routing gives now into channelWeights; true when they changed.
    bool takeChannelWeights();
    // The analysed channels of every group, as the input router counts them; -1 when the
    // counts are not given.
    int32_t analysedChannels() const;
    // The instance's programme, null when there is none.
    CLoudnessProgramme* programme() const;
    // Without the instance's programme, the module that pools the group for this one: the
    // lowest channel of the modules of the same host that restarted with it (itself when
    // alone); sums the steps all of them completed into its pooled figures; `summed` takes
    // how many they are.
    CModStatsRMSModule* poolGroup(int32_t& summed);
    // Every channel of this one's group restarts at the next block: one whose memory came a
    // block later than the others' restarted alone and would never be summed with them.
    void restartGroupNextBlock();
};

}  // namespace qel
