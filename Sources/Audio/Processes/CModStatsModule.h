// Base of the measuring modules (level, correlation, peak, RMS): measures in runs of samples
// and posts one visualisation record per publishing period, at a rate fixed by the
// definition's "fps" or following the user interface's. Called by the hosting process only,
// on the audio thread or while the graph is built.
#pragma once

#include "Audio/CAudioModule.h"
#include "Audio/CAudioVizCollector.h"

namespace qel {

class CAudioVizData;

class CModStatsModule : public CAudioModule {
public:
    static constexpr double kFallbackFps = 30.0;
    static constexpr int32_t kMinPeriod = 32;
    // Far beyond any real period (hours at 192 kHz); keeps a tiny rate from overflowing.
    static constexpr int32_t kMaxPeriod = 1 << 30;

    CModStatsModule() = default;
    ~CModStatsModule() override = default;

    // The definition's "fps" (30 when it is not a positive number), or the user interface's
    // rate when empty; the collector entry named like the process.
    void init() override;
    // Nothing before the first full update; then a new period and a restart of the statistics.
    void prepare() override;
    void process() override;

    // Restarts the measurement from the parameters.
    virtual void resetStats() = 0;
    // Consumes runLength samples from runOffset of the current block.
    virtual void measure() = 0;
    // A new record of the module's class with its own values; null to publish nothing.
    virtual CAudioVizData* makeVizData() = 0;

    // A parameter whose value shapes the measurement, with the value read without a store.
    struct CRestartParam {
        int32_t index;
        double builtIn;
    };
    // True on a new configuration, or when a flagged parameter of `list` holds another value
    // than the last restart took (`seen`, by parameter index; refreshed when true). Hosts write
    // unchanged values again (automation repeating itself, a preset applied anew) and every
    // write raises the flag: restarting on those would start a slow statistic over before its
    // period ever ends.
    bool restartDue(const CParamSlot* params, const CRestartParam* list, int32_t count, double* seen) const;

    // Samples per record: even and at least kMinPeriod.
    static int32_t periodFor(double rate, double recordsPerSecond);
    // Smoothing coefficient k of y += (x - y) k for a time of `seconds`; `spread` 1.362 gives
    // the meters' ballistics, 1 the low pass whose -3 dB point is at 1 / seconds.
    static double onePoleCoefficient(double seconds, double rate, double spread);
    // The one-pole average's weights for lanes of kProductLanes samples: lane j's sum weighs
    // (1 - c)^(kLanes - 1 - j), a whole lane step fades by (1 - c)^kLanes. Modules keep them
    // with their coefficient: a run then starts on its samples at once.
    struct CProductLaneWeights {
        static constexpr int32_t kLanes = 16;
        double power[kLanes];
        double step;

        explicit CProductLaneWeights(double c);
        // y after the whole lane steps of `taken` samples whose lane sums are lanes[0..kLanes).
        double fold(double y, const double* lanes, int32_t taken, double c) const;
    };
    // y after the run y += (a_i b_i - y) c, i < n, when only its end is read: the products
    // summed in lanes that decay together (`weights` those of c), so no sample waits for the
    // one before.
    static double onePoleOfProducts(double y, const double* a, const double* b, int32_t n, double c,
                                    const CProductLaneWeights& weights);
    // y += (p_i - y) c over the run i < n for p = a a (ya), b b (yb) and, given yab, a b: each
    // as onePoleOfProducts leaves it, bit for bit, from one pass over the samples.
    static void onePolesOfPair(const double* a, const double* b, int32_t n, double c, const CProductLaneWeights& weights,
                               double& ya, double& yb, double* yab);

    // Samples of input i at the current run.
    const double* runInput(int32_t i) const { return inputBuffer(i) + runOffset; }

    double fps = kFallbackFps;
    bool fpsFixed = false;
    int32_t runLength = 0;
    int32_t runOffset = 0;
    CAudioVizCollector::CVizEntry* vizEntry = nullptr;
    double time = 0.0;
    bool enabled = false;
    int32_t period = 0;
    int32_t countdown = 0;
};

}  // namespace qel
