/*
 * Hands the block of each slot back to the pool and nulls the slot; positions and lengths stay
 * unchanged.
 */
#include "Audio/CDSPModDelayBase.h"

#include "Audio/CBlockBufferPool.h"

namespace qel {

CDSPModDelayBase::~CDSPModDelayBase() { releaseBlocks(); }

void CDSPModDelayBase::releaseBlocks()
{
    for (double*& block : slots) {
        CBlockBufferPool::release(block);
        block = nullptr;
    }
}

}  // namespace qel
