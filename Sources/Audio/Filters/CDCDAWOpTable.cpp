/*
 * Defines the biquad entries and the one path that runs them: take a context, reference the
 * arguments, call the kernel, release, clear, then recycle the context.
 */
#include "Audio/Filters/CDCDAWOpTable.h"

#include "Audio/CBlockBufferPool.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/CDCDAWOpContext.h"
#include "Audio/Filters/CDCDAWBiquad.h"

namespace qel {

// Order matters: the header's accessors index this table by fixed position.
const CDCDAWOpInfo CDCDAWOpTable::s_ops[kOpCount] = {
    {CDCDAWBiquad::init, 2, 1, "DCDAW_fltbiqi"},
    {CDCDAWBiquad::update, 2, 1, "DCDAW_fltbiqu"},
    {CDCDAWBiquad::process, 3, 3, "DCDAW_fltbiqcommon"},
};

void runOp(CBlockBufferPoolSet* set, const CDCDAWOpInfo* op, int32_t count, double scalar, double* a0, double* a1,
           double* a2, double* a3, double* a4)
{
    if (!op) return;
    CDCDAWOpContext onStack;
    CDCDAWOpContext* c = set ? set->popOpContext() : nullptr;
    if (!c && set) c = new CDCDAWOpContext;
    // Taken before the stack fallback, so a stack context is never pushed onto the set's list.
    const bool kept = c != nullptr;
    if (!c) c = &onStack;

    double* args[CDCDAWOpContext::kMaxArgs] = {a0, a1, a2, a3, a4};
    const int32_t held = op->argCount < CDCDAWOpContext::kMaxArgs ? op->argCount : CDCDAWOpContext::kMaxArgs;
    c->op = op;
    c->count = count;
    c->scalar = scalar;
    for (int32_t i = 0; i < CDCDAWOpContext::kMaxArgs; ++i) {
        // With argCount 2, a2 to a4 still reach the kernel but gain no reference.
        if (i < held) CBlockBufferPool::addRef(args[i]);
        c->buffers[i] = args[i];
        c->data[i] = args[i];
    }
    op->kernel(c);
    // Releases whatever the entries hold after the kernel, not the original args.
    for (int32_t i = 0; i < held; ++i) CBlockBufferPool::release(c->buffers[i]);
    for (int32_t i = 0; i < CDCDAWOpContext::kMaxArgs; ++i) c->buffers[i] = c->data[i] = nullptr;
    if (kept) set->pushOpContext(c);
}

}  // namespace qel
