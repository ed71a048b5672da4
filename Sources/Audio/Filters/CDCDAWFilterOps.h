// The ops that run one kind of filter section and the size of its state block. Plain data,
// stored in a filter workspace and copied by each running section; any thread may read it.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CDCDAWOpInfo;

struct CDCDAWFilterOps {
    const CDCDAWOpInfo* init = nullptr;
    const CDCDAWOpInfo* update = nullptr;
    const CDCDAWOpInfo* process = nullptr;
    int32_t stateSize = 0;  // bytes
};

}  // namespace qel
