// An input port of a process: the links producers deliver into, the pass-through entries
// that forward the port straight into other processes, and the channel slots and pointers
// that describe what the port receives this block. Owned by its process. Audio thread of
// the instance, or wiring before processing starts.
#pragma once

#include "Audio/CAudioChannel.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CAudioProcessBase;
class CAudioProcessLink;

class CAudioProcessPort : public CCheckedObject {
public:
    static constexpr int32_t kMaxChannels = 16;

    struct CPassThrough {
        CAudioProcessBase* target;
        int32_t targetPortId;
        CAudioProcessLink* link;  // lives in the target's port
        bool operator==(const CPassThrough& o) const
        {
            return target == o.target && targetPortId == o.targetPortId && link == o.link;
        }
    };

    explicit CAudioProcessPort(int32_t portId) : id(portId) {}
    // Destroys the links (and their delay lines); pass-through links belong to the targets.
    ~CAudioProcessPort() override;
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;

    int32_t findLink(const CAudioProcessLink* link) const;

    int32_t id;
    CArray<CAudioProcessLink*, 8> links;
    CArray<CPassThrough, 2> passThroughs;
    // Per channel, in slot order: the feeding link's entry, or the slot when several feed it.
    CAudioChannel* channelPointers[kMaxChannels] = {};
    CAudioChannel slots[kMaxChannels];
    int32_t channelCount = 0;
    int32_t changedCounter = 0;
};

}  // namespace qel
