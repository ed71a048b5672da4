// Descriptor of one size class of the memory pool: its chunk-creation lock, chunk growth,
// chunk list, lock-free list of free batches and what the real-time reserve needs. The list
// and the counters are used from any thread; the chunk fields change only under the lock;
// stride, limits and index are fixed at set-up.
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
    // Blocks on freeList, kept with every batch pushed and popped (exact once quiet).
    std::atomic<int64_t> freeBlocks{0};
    // A real-time thread has taken blocks of this class from the list: its reserve is kept.
    std::atomic<bool> realtimeUse{false};
    // Blocks kept on the list for real-time threads beyond the basic reserve: raised each
    // time one of them found the list empty, so that it follows their largest burst.
    std::atomic<int64_t> realtimeExtra{0};
};

}  // namespace qel
