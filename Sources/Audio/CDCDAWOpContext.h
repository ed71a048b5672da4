// Working record of one kernel run: the op, its count and scalar, and the argument buffers
// as bound (each holding one reference while the kernel runs) and as the kernel reads them.
// Kept on the pool set's free list between runs. Audio thread of the instance (or the
// thread that owns the set).
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

struct CDCDAWOpInfo;

class CDCDAWOpContext : public CCheckedObject {
public:
    static constexpr int32_t kMaxArgs = 5;

    const CDCDAWOpInfo* op = nullptr;
    int32_t count = 0;
    double scalar = 0.0;
    double* buffers[kMaxArgs] = {};
    double* data[kMaxArgs] = {};
    CDCDAWOpContext* nextFree = nullptr;
};

}  // namespace qel
