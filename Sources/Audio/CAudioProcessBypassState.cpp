/*
 * Decides whether a bypass condition holds by reading one or two stored values for an element and
 * testing them against the definition's ranges or compared values.
 */
#include "Audio/CAudioProcessBypassState.h"

#include <cmath>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassStateDef.h"

namespace qel {

double CAudioProcessBypassState::readValue(const CAudioParamStorage* values, int32_t group, int32_t element,
                                           double noLayout)
{
    if (!values || !values->hasLayout) return noLayout;
    const int32_t g = values->isSingleGroup ? 0 : group;
    const int32_t e = values->isSingleElement ? 0 : element;
    if (g >= 0 && g < values->groupCount && e >= 0 && e < values->elementCount(g)) return values->groupData(g)[e];
    const int32_t n = values->groupTemplate.count();
    if (n == 0) return 0.0;
    return e >= 0 && e < n ? values->groupTemplate[e] : values->groupTemplate[0];
}

bool CAudioProcessBypassState::evaluate(int32_t elementIndex) const
{
    // A store without layout reads as 0.0 and is still tested, so a compared value of 0 then
    // holds.
    const double v = readValue(storage, groupIndex, elementIndex, 0.0);
    bool holds;
    if (!andStorage) {
        // With a compared value of 2, a stored 2.05 holds and 2.2 does not.
        holds = def->range.valid ? def->range.contains(v) : std::fabs(v - def->value) <= 0.1;
    } else {
        const double w = readValue(andStorage, groupIndex, elementIndex, 0.0);
        if (def->range.valid && def->andRange.valid)
            holds = def->range.contains(v) && def->andRange.contains(w);
        else
            holds = std::fabs(v - def->value) <= 0.1 && std::fabs(w - def->andValue) <= 0.1;
    }
    // Inversion comes last and flips the combined result, not each condition.
    return def->isInverted ? !holds : holds;
}

}  // namespace qel
