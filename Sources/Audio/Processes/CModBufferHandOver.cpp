#include "Audio/Processes/CModBufferHandOver.h"

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CBlockBufferPool.h"

namespace qel {

namespace {

void handOver(CAudioProcessBase* p, int32_t code, double* buffer, bool owned)
{
    for (int32_t l = 0; l < p->outputLinkCount; ++l) {
        CAudioProcessLink* link = p->outputLinks[l];
        link->blockLength = p->blockLength;
        CAudioChannel* entry = buffer ? link->entryOfCode(code) : nullptr;
        if (!entry) continue;
        if (owned)
            owned = false;
        else
            CBlockBufferPool::addRef(buffer);
        // A buffer the consumer left there would otherwise keep its reference for good.
        CBlockBufferPool::release(entry->buffer);
        entry->buffer = buffer;
    }
    if (owned) CBlockBufferPool::release(buffer);
}

}  // namespace

void CModBufferHandOver::share(CAudioProcessBase* process, int32_t code, double* buffer)
{
    handOver(process, code, buffer, false);
}

void CModBufferHandOver::pass(CAudioProcessBase* process, int32_t code, double* buffer)
{
    handOver(process, code, buffer, true);
}

}  // namespace qel
