/*
 * Turns the watched parameter value into the integer that selects links, storing it only when it
 * differs.
 */
#include "Audio/CAudioProcessLinkState.h"

#include "Audio/CAudioProcessBypassState.h"
#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

bool CAudioProcessLinkState::refresh()
{
    const double v = CAudioProcessBypassState::readValue(storage, groupIndex, 0, double(kNoValue));
    const int32_t r = CAudioParamConverter::roundToInt32(v);
    // Comparing after rounding keeps a move from 1.1 to 1.4 from counting as a change.
    if (r == value) return false;
    value = r;
    return true;
}

}  // namespace qel
