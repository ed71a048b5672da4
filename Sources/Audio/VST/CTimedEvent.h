// One timed host event of a block: a parameter change (kind 1) or another timed event
// (kind 0) at a sample offset of the block. Plain data; the binding fills the wrapper's
// queue with them on the audio thread before each block.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CTimedEvent {
    static constexpr int32_t kTimed = 0;
    static constexpr int32_t kParamChange = 1;

    int32_t offset = 0;     // samples from the start of the host block
    int32_t kind = kParamChange;
    int32_t hostIndex = 0;  // into the host-parameter list
    double value = 0.0;     // normalised, 0 to 1
};

}  // namespace qel
