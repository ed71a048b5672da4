// Working record of one combination of several source buffers into one: up to three
// pending sources, folded into an accumulator of its own when a fourth arrives, so that a
// combination never holds more than two buffers it made. One combination at a time, on the
// audio thread of the instance.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CBlockBufferPool;

struct CAudioInputCombiner {
    CBlockBufferPool* pool = nullptr;
    int32_t blockLength = 0;
    bool isSquared = false;  // second and third sources are squared before they are added
    double* accumulator = nullptr;
    double* second = nullptr;
    double* third = nullptr;
    int32_t pendingCount = 0;  // 0..3, the accumulator included
    bool isAccumulatorOwned = false;
};

}  // namespace qel
