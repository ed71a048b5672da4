// The gated integrated loudness of a programme of any length in fixed memory: the mean squares
// of its newest kCapacity 400-ms blocks above the absolute gate are kept one by one, so that
// the relative gate decides each of them exactly; older ones go into a histogram of 0.05 dB
// bins (count and exact sum), where only the bin the threshold falls in is shared out. Plain
// data over memory its owner gives; audio thread. integrated() keeps the kept blocks' running
// sums at fixed points and sums again only from the first stretch the changes reach.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CLoudnessGate {
    // Mean squares scaled so that 10·log10 is the loudness in LUFS: -70 LUFS.
    static constexpr double kAbsoluteGate = 1e-7;
    static constexpr double kAbsoluteGateDb = -70.0;
    // -10 LU below the mean of the blocks above the absolute gate.
    static constexpr double kRelativeGate = 0.1;
    // Bins from the absolute gate up to +30 LUFS; louder blocks share the top bin.
    static constexpr int32_t kBinsPerDb = 20;
    static constexpr int32_t kBins = 100 * kBinsPerDb;
    // An hour of 100-ms hops.
    static constexpr int32_t kCapacity = 36000;
    static constexpr int64_t kDoubles = 2 * int64_t(kBins) + kCapacity;

    // Takes kDoubles doubles; clear() before use.
    void attach(double* memory)
    {
        histogram = memory;
        kept = memory + 2 * kBins;
    }
    void clear();
    // One block's mean square (scaled); blocks at or below the absolute gate are left out.
    void add(double power);
    // The mean square of the blocks that pass both gates; 0 when none does.
    double integrated();
    // The same by summing every kept block anew: the bits integrated() must give.
    double integratedRescanned() const;
    int64_t blocks() const { return int64_t(count); }

    double* histogram = nullptr;  // kBins (count, sum) pairs of the blocks no longer kept
    double* kept = nullptr;       // the newest blocks, a ring of kCapacity
    double count = 0.0;
    double sum = 0.0;
    int32_t keptCount = 0;
    int32_t keptNext = 0;
    int32_t lowestBin = kBins;
    int32_t highestBin = -1;

    // The kept blocks' sums in stretches of kStretch, as the relative gate sorted them when they
    // were summed: the (count, sum) of the even and of the odd places up to the stretch's end,
    // and the stretch's largest block below that threshold and smallest one at or above it, so
    // that a threshold strictly above the one and not above the other sorts it alike.
    static constexpr int32_t kStretch = 512;
    static constexpr int32_t kStretches = kCapacity / kStretch;
    struct CStretchSums {
        double n[2];
        double total[2];
        double largestOut;
        double smallestIn;
    };
    CStretchSums stretches[kStretches];
    int32_t validStretches = 0;  // the leading ones that still hold

private:
    static int32_t binOf(double power);
    // The mean square from the kept blocks' count and sum at `threshold` and the histogram's
    // share above it.
    double finish(double threshold, double gated, double gatedSum) const;
};

}  // namespace qel
