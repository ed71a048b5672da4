// A mailbox through which one producer delivers block buffers into a port of its consumer:
// the channel layout the producer described, one buffer per channel per block, and the
// delay lines that compensate the channels' latency. Owned by the consumer's port. Audio
// thread of the instance, or wiring before processing starts.
#pragma once

#include "Audio/CAudioChannel.h"
#include "Audio/CAudioChannelRecord.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CError;
struct CAudioProcessDelayLine;

class CAudioProcessLink : public CCheckedObject {
public:
    static constexpr int32_t kMaxChannels = 32;

    CAudioProcessLink(int32_t selector, int32_t* ownerCounter) : groupSelector(selector), ownerChangeCounter(ownerCounter) {}
    // Destroys the delay lines (their ring blocks go back to the pool). Buffers still in
    // the entries are not released: the owner's block release does that.
    ~CAudioProcessLink() override;
    CAudioProcessLink(const CAudioProcessLink&) = delete;
    CAudioProcessLink& operator=(const CAudioProcessLink&) = delete;

    // The entry of a code the producer described, or null.
    CAudioChannel* entryOfCode(int32_t code) const
    {
        return code >= 0 && code <= CAudioChannelRecord::kMaxCode ? codeTable[code] : nullptr;
    }

    int32_t groupSelector;
    int32_t* ownerChangeCounter;
    double rate = 1.0;  // no real layout has this, so the first push always counts as a change
    int32_t channelCount = 0;
    CAudioChannel channels[kMaxChannels];
    CAudioChannel* codeTable[kMaxChannels] = {};
    int32_t blockLength = 0;
    CArray<CAudioProcessDelayLine*, 8> delayLines;
};

// Writes a producer's description into a link when it differs from the link's and raises
// the consumer's change counter; an equal description changes nothing. `stride` is the
// byte distance between records, so that holders may keep more after each record. The link
// cannot hold more than 32 channels or codes outside 0..31: those records are left out and
// an error names them.
CError* updateChannelConfig(CAudioProcessLink* link, const CAudioChannelRecord* records, int32_t count, double rate,
                            int32_t stride = sizeof(CAudioChannelRecord));

}  // namespace qel
