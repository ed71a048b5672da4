// Descriptor of one size class of the memory pool: its chunk-creation lock, chunk growth,
// chunk list and lock-free list of free batches. The list is used from any thread; the chunk
// fields change only under the lock; stride, limits and index are fixed at set-up.
#pragma once

#include <atomic>

#include "Core/CLockFreeStack.h"
#include "Core/QelDefs.h"

namespace qel {

struct CMemPoolBucket {
    std::atomic_flag lock;          // held only while one chunk is allocated and carved
    uint64_t chunkLimit = 0;        // growth stops once a chunk has this many blocks
    uint64_t stride = 0;            // block size plus the 16-byte header
    uint64_t nextChunkCount = 0;    // blocks in the next chunk
    void* chunks = nullptr;         // newest chunk; each chunk's first 8 bytes link the older
    CLockFreeStack freeList;        // free batches of at most cacheLimit blocks each
    uint8_t index = 0;              // written into the tag byte of every block
    uint8_t cacheLimit = 0;         // most blocks a thread keeps of this class
};

}  // namespace qel
