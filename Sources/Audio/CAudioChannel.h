// One channel a process receives: a channel slot of an input port or a channel entry of a
// link. A port's channel pointer may point at either, so both share this record and its
// consumers read the index and the current block's buffer the same way. Audio thread of
// the instance (and wiring before processing starts).
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CAudioChannel {
    int32_t index = -1;  // 0..15; -1 marks a free port slot
    int32_t tag = 0;
    int32_t latency = 0;
    uint32_t origin = 0;     // see CAudioChannelRecord::origin
    int32_t group = 0;       // link entries: code >> 4
    int32_t inputCount = 0;  // port slots: link entries that feed the channel
    CAudioChannel* nextJunction = nullptr;  // port slots fed by several entries
    double* buffer = nullptr;  // this block's samples; one reference held here
};

}  // namespace qel
