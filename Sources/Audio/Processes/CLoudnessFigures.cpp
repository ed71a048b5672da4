#include "Audio/Processes/CLoudnessFigures.h"

#include <algorithm>
#include <cmath>

#include "Audio/Processes/CKWeightingFilter.h"

namespace qel {

namespace {

// The samples of the window of `steps` steps that ends with step `done`; a rate below a few
// hertz has steps of no sample: a window of one then, not a division by 0.
double windowSamples(int64_t done, int32_t steps, double rate)
{
    const double perSecond = CLoudnessFigures::kStepsPerSecond;
    return double(std::max<int64_t>(1, CLoudnessFigures::samplesUntil(done, rate, perSecond) -
                                           CLoudnessFigures::samplesUntil(done - steps, rate, perSecond)));
}

}  // namespace

int64_t CLoudnessFigures::samplesUntil(int64_t count, double rate, double perSecond)
{
    return std::llround(double(count) * rate / perSecond);
}

void CLoudnessFigures::clear()
{
    gate.clear();
    integrated = maxMomentary = maxShortTerm = 0.0;
    momentarySum = shortTermSum = 0.0;
    isIntegratedDue = false;
}

void CLoudnessFigures::addStep(int64_t index, double rate)
{
    const double scale = CKWeightingFilter::kLoudnessScale * CKWeightingFilter::kLoudnessScale;
    const int64_t done = index + 1;
    // The windows' sums run with the steps; they drift, so once round the short-term window
    // they are summed anew.
    const double step = steps[index % kStepRing];
    if (done % kShortTermSteps == 0) {
        momentarySum = shortTermSum = 0.0;
        for (int64_t k = std::max<int64_t>(0, done - kShortTermSteps); k < done; ++k) {
            shortTermSum += steps[k % kStepRing];
            if (k >= done - kMomentarySteps) momentarySum += steps[k % kStepRing];
        }
    } else {
        momentarySum += step - (done > kMomentarySteps ? steps[(done - 1 - kMomentarySteps) % kStepRing] : 0.0);
        shortTermSum += step - (done > kShortTermSteps ? steps[(done - 1 - kShortTermSteps) % kStepRing] : 0.0);
    }
    // Nothing before a window is full: a part-filled one would read low.
    if (done < kMomentarySteps) return;
    const double mp = std::fabs(momentarySum) / windowSamples(done, kMomentarySteps, rate) * scale;
    if (mp > maxMomentary) maxMomentary = mp;
    if (done % kStepsPerHop == 0) {
        gate.add(mp);
        isIntegratedDue = true;
    }
    if (done < kShortTermSteps) return;
    const double sp = std::fabs(shortTermSum) / windowSamples(done, kShortTermSteps, rate) * scale;
    if (sp > maxShortTerm) maxShortTerm = sp;
}

double CLoudnessFigures::takeIntegrated()
{
    if (isIntegratedDue) {
        integrated = gate.integrated();
        isIntegratedDue = false;
    }
    return integrated;
}

}  // namespace qel
