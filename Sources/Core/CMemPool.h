// Process-wide allocator of the framework: 255 size classes of 16..4080 bytes on lock-free
// free lists, larger blocks from the system allocator behind a small header. Every thread
// may allocate and free; the descriptors are ready before any static constructor runs.
#pragma once

#include "Core/CMemPoolBucket.h"
#include "Core/QelDefs.h"

namespace qel {

class CMemPool {
public:
    static constexpr unsigned kClassCount = 255;
    static constexpr uint64_t kMaxPooledSize = uint64_t(kClassCount) * 16;  // 4080
    static constexpr uint8_t kLargeTag = 255;

    // A block of at least n bytes, 16-byte aligned; null only when the system is out of
    // memory.
    static void* alloc(uint64_t n)
    {
        uint64_t index = ((n + 15) >> 4) - 1;
        index += (n == 0);
        if (QEL_UNLIKELY(index >= kClassCount)) return allocLarge(n);
        CMemPoolBucket* b = &s_table.items[index];
        void* block = b->freeList.pop();
        return QEL_LIKELY(block != nullptr) ? block : allocSlow(b);
    }

    static void* allocSlow(CMemPoolBucket* bucket);
    static void* allocLarge(uint64_t n);

    // The block's tag byte alone decides where it goes back to.
    static void free(void* block)
    {
        const uint8_t tag = tagOf(block);
        if (QEL_UNLIKELY(tag == kLargeTag)) {
            freeLarge(block);
            return;
        }
        s_table.items[tag].freeList.push(block);
    }

    // Contents are kept up to the smaller size. On failure the old block stays valid and
    // null is returned.
    static void* realloc(void* block, uint64_t n);

    static constexpr void initBucket(CMemPoolBucket* bucket, uint64_t blockSize, uint8_t index)
    {
        bucket->index = index;
        bucket->nextChunkCount = 4;
        const uint64_t size = blockSize < 17 ? 16 : (blockSize & ~uint64_t(15));
        bucket->stride = size + 16;
        bucket->chunkLimit = bucket->stride < 256    ? 384
                             : bucket->stride < 512  ? 256
                             : bucket->stride < 1024 ? 64
                                                     : 48;
    }

    // Frees every chunk of the class. Only for unload: blocks of the class become invalid
    // and its free list is emptied with them.
    static void freeChunks(CMemPoolBucket* bucket);
    // The unload clean-up: freeChunks for classes 254 down to 0.
    static void releaseAll();

    static void* zlibAlloc(void* opaque, unsigned items, unsigned size);
    static void zlibFree(void* opaque, void* block);

    // 0..254 for a pooled block, 255 for a large one.
    static uint8_t tagOf(const void* block) { return static_cast<const uint8_t*>(block)[-1]; }
    static uint64_t capacityOf(const void* block);
    static CMemPoolBucket* bucket(unsigned index) { return &s_table.items[index]; }

private:
    static void freeLarge(void* block);

    struct CBucketTable {
        CMemPoolBucket items[kClassCount];

        constexpr CBucketTable()
        {
            for (unsigned i = 0; i < kClassCount; ++i)
                initBucket(&items[i], uint64_t(i + 1) * 16, uint8_t(i));
        }
    };

    // Constant-initialised, so allocation works before (and while) static constructors run.
    static CBucketTable s_table;
};

}  // namespace qel
