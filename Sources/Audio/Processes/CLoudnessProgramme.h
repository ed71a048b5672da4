// The loudness of an instance's whole programme: the loudness statistics of every channel
// group leave each analysed channel's weighted 10-ms step sums here, and whichever of them
// publishes sums the steps every channel has completed, weighed by its speaker (mid and side
// as the left and right they are coded from), into one programme's figures, gated as one.
// The channels' statistics share a start: one that restarts alone has them all restart at the
// next block. Owned by the instance, reached through its context; audio thread only.
#pragma once

#include "Audio/Processes/CLoudnessFigures.h"
#include "Audio/Processes/CLoudnessWeights.h"

namespace qel {

class CLoudnessProgramme {
public:
    static constexpr int32_t kChannels = CLoudnessWeights::kMaxChannels;
    static constexpr int32_t kStepRing = CLoudnessFigures::kStepRing;

    // What one internal channel's statistics last left: whether they measure loudness, since
    // when (stream time), at which rate, weighed how, and their step sums.
    struct CMember {
        bool measures;
        double start;
        double rate;
        double weight;
        int64_t steps;  // completed since the start
        double sums[kStepRing];
    };

    CLoudnessProgramme();

    // Statistics that measure loudness from `start` (a stream time) on at `rate`, weighing
    // `weight`, or (`measures` false) that do not, on internal channel `channel`; every block
    // (`now` its stream time), before they measure. Statistics that started after the
    // programme's figures did give them their start: the others restart (see restartDue), in
    // this block or the next. A stream time before the figures' start (a stream started anew)
    // gives them the next start there is.
    void join(int32_t channel, bool measures, double start, double rate, double weight, double now);
    // Step `index` of channel `channel`, summed over its samples; steps come in order.
    void addStep(int32_t channel, int64_t index, double sum);
    // Statistics that started at `start` are older than the programme's figures: they restart
    // now, so that every channel's steps lie alike.
    bool restartDue(double start) const;

    // Sums the steps every channel of the programme's start and rate has completed; the
    // channels summed.
    int32_t sum(double rate);
    // The programme's figures, as summed; the stream time they reach.
    CLoudnessFigures& figures() { return m_figures; }
    double reach() const;

private:
    CMember m_members[kChannels];
    CLoudnessFigures m_figures;
    double m_gateMemory[CLoudnessGate::kDoubles];
    double m_start = -1.0;
    double m_rate = 0.0;
    int64_t m_summed = 0;  // the steps summed into the figures
};

}  // namespace qel
