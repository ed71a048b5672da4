#include "Audio/Processes/CLoudnessGate.h"

#include <cmath>

namespace qel {

int32_t CLoudnessGate::binOf(double power)
{
    const double position = (10.0 * std::log10(power) - kAbsoluteGateDb) * kBinsPerDb;
    if (!(position > 0.0)) return 0;
    return position < double(kBins - 1) ? int32_t(position) : kBins - 1;
}

void CLoudnessGate::clear()
{
    for (int32_t i = 0; i < 2 * kBins; ++i) histogram[i] = 0.0;
    count = sum = 0.0;
    keptCount = keptNext = 0;
    validStretches = 0;
    lowestBin = kBins;
    highestBin = -1;
}

void CLoudnessGate::add(double power)
{
    if (!(power > kAbsoluteGate) || !std::isfinite(power)) return;
    count += 1.0;
    sum += power;
    // The sums from the stretch of the block's place onwards no longer hold.
    if (keptNext / kStretch < validStretches) validStretches = keptNext / kStretch;
    if (keptCount == kCapacity) {
        const double old = kept[keptNext];
        const int32_t bin = binOf(old);
        histogram[2 * bin] += 1.0;
        histogram[2 * bin + 1] += old;
        if (bin < lowestBin) lowestBin = bin;
        if (bin > highestBin) highestBin = bin;
    } else {
        ++keptCount;
    }
    kept[keptNext] = power;
    keptNext = keptNext + 1 == kCapacity ? 0 : keptNext + 1;
}

double CLoudnessGate::integratedRescanned() const
{
    if (count <= 0.0) return 0.0;
    const double threshold = sum / count * kRelativeGate;
    // Two sums side by side, so that no addition waits on the one before.
    double n[2] = {}, total[2] = {};
    int32_t i = 0;
    for (; i + 2 <= keptCount; i += 2)
        for (int32_t j = 0; j < 2; ++j) {
            const bool in = kept[i + j] >= threshold;
            n[j] += in ? 1.0 : 0.0;
            total[j] += in ? kept[i + j] : 0.0;
        }
    if (i < keptCount && kept[i] >= threshold) {
        n[0] += 1.0;
        total[0] += kept[i];
    }
    return finish(threshold, n[0] + n[1], total[0] + total[1]);
}

double CLoudnessGate::integrated()
{
    if (count <= 0.0) return 0.0;
    const double threshold = sum / count * kRelativeGate;
    // A stretch whose blocks the new threshold sorts as the old one did keeps its sums, and so
    // do the ones before it; a NaN threshold keeps none.
    int32_t valid = 0;
    while (valid < validStretches && threshold > stretches[valid].largestOut &&
           threshold <= stretches[valid].smallestIn)
        ++valid;
    // The rest as the rescan sums it: a block left out adds 0 there, which changes no sum.
    double n[2] = {}, total[2] = {};
    if (valid > 0)
        for (int32_t j = 0; j < 2; ++j) {
            n[j] = stretches[valid - 1].n[j];
            total[j] = stretches[valid - 1].total[j];
        }
    for (int32_t from = valid * kStretch; from < keptCount; from += kStretch) {
        const int32_t to = keptCount - from < kStretch ? keptCount : from + kStretch;
        // Without branches: blocks near the threshold pass and fail at random.
        double out[2] = {-HUGE_VAL, -HUGE_VAL}, in[2] = {HUGE_VAL, HUGE_VAL};
        const auto take = [&](int32_t j, double v) {
            const bool pass = v >= threshold;
            n[j] += pass ? 1.0 : 0.0;
            total[j] += pass ? v : 0.0;
            in[j] = pass && v < in[j] ? v : in[j];
            out[j] = !pass && v > out[j] ? v : out[j];
        };
        int32_t i = from;
        for (; i + 2 <= to; i += 2) {
            take(0, kept[i]);
            take(1, kept[i + 1]);
        }
        if (i < to) take(0, kept[i]);
        if (to - from < kStretch) break;
        CStretchSums& s = stretches[from / kStretch];
        for (int32_t j = 0; j < 2; ++j) {
            s.n[j] = n[j];
            s.total[j] = total[j];
        }
        s.largestOut = out[0] > out[1] ? out[0] : out[1];
        s.smallestIn = in[0] < in[1] ? in[0] : in[1];
        valid = from / kStretch + 1;
    }
    validStretches = valid;
    return finish(threshold, n[0] + n[1], total[0] + total[1]);
}

double CLoudnessGate::finish(double threshold, double gated, double gatedSum) const
{
    if (highestBin >= 0) {
        // Blocks older than an hour: the bins above the threshold's count whole, its own in
        // proportion to the part of it above the threshold.
        const double position = (10.0 * std::log10(threshold) - kAbsoluteGateDb) * kBinsPerDb;
        const int32_t at = position > 0.0 ? binOf(threshold) : -1;
        for (int32_t b = at + 1 > lowestBin ? at + 1 : lowestBin; b <= highestBin; ++b) {
            gated += histogram[2 * b];
            gatedSum += histogram[2 * b + 1];
        }
        if (at >= 0) {
            const double above = at == kBins - 1 ? 1.0 : std::fmin(1.0, std::fmax(0.0, double(at + 1) - position));
            gated += histogram[2 * at] * above;
            gatedSum += histogram[2 * at + 1] * above;
        }
    }
    return gated > 0.0 ? gatedSum / gated : 0.0;
}

}  // namespace qel
