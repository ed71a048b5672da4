// Working record of one filter-kernel run, kept on the pool set's free list between runs.
// Its contents belong to the filter code; the set only chains and frees the records.
// Audio thread of the instance (or the thread that owns the set).
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CDCDAWOpContext : public CCheckedObject {
public:
    CDCDAWOpContext* nextFree = nullptr;
};

}  // namespace qel
