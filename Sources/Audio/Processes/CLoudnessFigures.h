// The loudness figures of a programme or of one channel, kept from its weighted 10-ms step
// sums: the gated integrated loudness, the highest momentary and short-term loudness, and the
// running sums of both windows. Plain data over gate memory its owner gives; audio thread.
#pragma once

#include "Audio/Processes/CLoudnessGate.h"

namespace qel {

struct CLoudnessFigures {
    // 100 steps a second; the momentary loudness is that of the last 40, the short-term that of
    // the last 300, both taken at every step once their window is full; a block for the gates
    // ends every tenth step.
    static constexpr int32_t kStepsPerHop = 10;
    static constexpr double kStepsPerSecond = 100.0;
    static constexpr int32_t kMomentarySteps = 4 * kStepsPerHop;
    static constexpr int32_t kShortTermSteps = 30 * kStepsPerHop;
    // The steps kept: the short-term window and what the other channels summed with may lag.
    static constexpr int32_t kStepRing = 1024;

    // The sample nearest `count` times 1 / `perSecond` seconds after a start.
    static int64_t samplesUntil(int64_t count, double rate, double perSecond);

    // Forgets every step and block (the gate's memory stays attached).
    void clear();
    // Step `index` (its sum, a weighted square sum over the step's samples, in steps[]) into
    // the window sums, the maxima and, ending a block, the gate.
    void addStep(int64_t index, double rate);
    // The integrated loudness, taken anew when a block came since it last was.
    double takeIntegrated();

    CLoudnessGate gate;
    double steps[kStepRing];  // step sums by step number, modulo kStepRing
    // Mean squares scaled to LUFS; 0 while there is none.
    double integrated;
    double maxMomentary;
    double maxShortTerm;
    // The sums of the last kMomentarySteps and kShortTermSteps steps.
    double momentarySum;
    double shortTermSum;
    bool isIntegratedDue;
};

}  // namespace qel
