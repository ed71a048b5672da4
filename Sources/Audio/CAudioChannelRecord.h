// A producer's description of one output channel: its code (index 0..15 in the low 4 bits,
// group above), the tag it carries through the graph, its latency in samples and its origin.
// Plain data; owned by whoever holds the description.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CAudioChannelRecord {
    static constexpr int32_t kMaxCode = 31;  // a link holds codes 0..31 (groups 0 and 1)

    int32_t code = 0;
    int32_t tag = 0;
    int32_t latency = 0;
    // What the channel carries, as a fingerprint of how it was made from the host's inputs:
    // processes that pass a channel on keep it, those that make a channel from others (a
    // route, a mid/side pair) derive a new one. A consumer whose channel's origin changes
    // sees a new layout even where index, tag and latency stay, so that what measures it
    // starts again.
    uint32_t origin = 0;

    static int32_t indexOf(int32_t code) { return code & 15; }
    static int32_t groupOf(int32_t code) { return code >> 4; }
    // The origin of a channel made from sources: fold each source's index and origin in,
    // starting from a value that names the making (0 stays for the host's own inputs).
    static uint32_t foldOrigin(uint32_t origin, uint32_t value)
    {
        origin ^= value + 0x9E3779B9u + (origin << 6) + (origin >> 2);
        return origin == 0 ? 1u : origin;
    }
    // One source of a made channel: where it sits and what it carries.
    static uint32_t foldSource(uint32_t origin, int32_t sourceIndex, uint32_t sourceOrigin)
    {
        return foldOrigin(foldOrigin(origin, uint32_t(sourceIndex)), sourceOrigin);
    }
};

}  // namespace qel
