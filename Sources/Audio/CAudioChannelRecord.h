// A producer's description of one output channel: its code (index 0..15 in the low 4 bits,
// group above), the tag it carries through the graph, and its latency in samples. Plain
// data; owned by whoever holds the description.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CAudioChannelRecord {
    static constexpr int32_t kMaxCode = 31;  // a link holds codes 0..31 (groups 0 and 1)

    int32_t code = 0;
    int32_t tag = 0;
    int32_t latency = 0;

    static int32_t indexOf(int32_t code) { return code & 15; }
    static int32_t groupOf(int32_t code) { return code >> 4; }
};

}  // namespace qel
