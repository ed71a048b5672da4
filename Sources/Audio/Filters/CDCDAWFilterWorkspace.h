// A pool set's record of the filter kinds its designers have handed out: the ops of each kind
// by kind id. Made on first use under the set's filter key and destroyed with the set. Used
// only by the thread that owns the set, so it takes no lock.
#pragma once

#include "Audio/CDCDAWContextWorkspace.h"
#include "Audio/Filters/CDCDAWFilterOps.h"
#include "Core/CMap.h"

namespace qel {

class CBlockBufferPoolSet;

class CDCDAWFilterWorkspace : public CDCDAWContextWorkspace {
public:
    static constexpr int32_t kBiquadKind = 11;

    explicit CDCDAWFilterWorkspace(CBlockBufferPoolSet* owner) : context(owner) {}
    ~CDCDAWFilterWorkspace() override = default;

    // The set's workspace, made and stored on its first request; null when out of memory.
    static CDCDAWFilterWorkspace* getFilterWorkspace(CBlockBufferPoolSet* set);
    // The ops record of the biquad kind, made on its first request; null when out of memory.
    const CDCDAWFilterOps* biquadOps();

    CMap<int32_t, CDCDAWFilterOps> opsByKind;
    CBlockBufferPoolSet* context;
};

}  // namespace qel
