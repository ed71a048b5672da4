// Carves the memory pool's small classes before a real-time probe counts: growing them is the
// pool's own warm-up, not something the code under test does. Test threads only.
#pragma once

#include <vector>

#include "Core/CMemPool.h"

namespace qeltest {

// Records, packets, queue and map nodes are all below 512 bytes: 1024 blocks of each class.
inline void prewarmPool()
{
    std::vector<void*> blocks;
    blocks.reserve(32 * 1024);
    for (int c = 1; c <= 32; ++c)
        for (int i = 0; i < 1024; ++i) blocks.push_back(qel::CMemPool::alloc(uint64_t(c) * 16));
    for (void* b : blocks) qel::CMemPool::free(b);
}

}  // namespace qeltest
