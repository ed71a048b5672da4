// The delay line that compensates one channel of a link: which channel it was made for and
// the entry whose buffer it delays each block. Owned by the link; listed by the process.
// Audio thread of the instance.
#pragma once

#include "Audio/CDSPModDelay.h"

namespace qel {

struct CAudioChannel;

struct CAudioProcessDelayLine : public CCheckedObject {
    CAudioProcessDelayLine(CBlockBufferPool* pool, double rate, bool firstSampleFill)
        : line(pool, rate, firstSampleFill)
    {
    }

    int32_t channelIndex = -1;
    int32_t channelTag = 0;
    CAudioChannel* entry = nullptr;
    CDSPModDelay line;
};

}  // namespace qel
