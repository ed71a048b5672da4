// The filter code's operations: static entries naming a kernel and how many buffer arguments
// it takes, and `runOp`, which binds a count, a scalar and block-buffer arguments into a
// recycled op context and runs the kernel. Entries are read-only; `runOp` runs on the
// thread that owns the pool set (the instance's audio thread).
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CBlockBufferPoolSet;
class CDCDAWOpContext;

struct CDCDAWOpInfo {
    void (*kernel)(CDCDAWOpContext* context);
    int32_t argCount;     // arguments held and released around the kernel
    int32_t secondCount;  // carried for the table's readers; no operation uses it
    const char* name;
};

class CDCDAWOpTable {
public:
    static constexpr int32_t kOpCount = 3;

    // "DCDAW_fltbiqi": state, coefficients (b0 b1 b2 a1 a2); scalar = sample rate.
    static const CDCDAWOpInfo* biquadInit() { return &s_ops[0]; }
    // "DCDAW_fltbiqu": state, coefficients; a running section glides to them.
    static const CDCDAWOpInfo* biquadUpdate() { return &s_ops[1]; }
    // "DCDAW_fltbiqcommon": output, state, input; count = samples.
    static const CDCDAWOpInfo* biquadProcess() { return &s_ops[2]; }
    static const CDCDAWOpInfo* entries() { return s_ops; }

private:
    static const CDCDAWOpInfo s_ops[kOpCount];
};

// Runs `op` on block buffers (data pointers of CBlockBufferPool buffers, or null): the first
// argCount arguments hold one more reference while the kernel runs. The op context comes
// from the set's free list and goes back there, so after the first run nothing is
// allocated. Without a set (or with an exhausted memory pool) a context on the stack serves.
void runOp(CBlockBufferPoolSet* set, const CDCDAWOpInfo* op, int32_t count, double scalar, double* a0, double* a1,
           double* a2 = nullptr, double* a3 = nullptr, double* a4 = nullptr);

}  // namespace qel
