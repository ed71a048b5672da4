#include "Core/CMemPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qel {

constinit CMemPool::CBucketTable CMemPool::s_table;

namespace {

// The first payload of a chunk, and of a large block, lies at the raw address plus 25
// aligned down to 16: at least 9 bytes after the raw start, whatever malloc's alignment.
inline uint8_t* payloadAfter(uint8_t* raw)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 25) & ~uintptr_t(15));
}

// A large block's raw size is n + 25; anything that would not fit a malloc request is
// refused before the sum can wrap.
constexpr uint64_t kMaxLargeSize = uint64_t(PTRDIFF_MAX) - 25;

}  // namespace

void* CMemPool::allocSlow(CMemPoolBucket* bucket)
{
    // While another thread carves a chunk, take whatever reaches the free list meanwhile.
    while (bucket->lock.test_and_set(std::memory_order_acquire)) {
        if (void* block = bucket->freeList.pop()) return block;
        __builtin_ia32_pause();
    }

    const uint64_t count = bucket->nextChunkCount;
    const uint64_t stride = bucket->stride;
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(count * stride + 24));
    if (QEL_UNLIKELY(!chunk)) {
        bucket->lock.clear(std::memory_order_release);
        return nullptr;
    }
    std::memcpy(chunk, &bucket->chunks, sizeof(void*));
    bucket->chunks = chunk;

    uint8_t* first = payloadAfter(chunk);
    uint8_t* tags = first - 1;
    for (uint64_t k = 0; k < count; ++k) tags[k * stride] = bucket->index;

    // Blocks 1..count-1 go on the list as if pushed in ascending address order: the highest
    // on top. Linked here, published with one swap.
    if (count > 1) {
        uint8_t* top = first + (count - 1) * stride;
        for (uint8_t* p = top; p != first + stride; p -= stride) {
            void* below = p - stride;
            std::memcpy(p, &below, sizeof(void*));
        }
        bucket->freeList.pushChain(top, first + stride);
    }

    if (count < bucket->chunkLimit) bucket->nextChunkCount = count + (count * 10) / 16;
    bucket->lock.clear(std::memory_order_release);
    return first;
}

void* CMemPool::allocLarge(uint64_t n)
{
    if (QEL_UNLIKELY(n > kMaxLargeSize)) return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(n + 25));
    if (QEL_UNLIKELY(!raw)) return nullptr;
    // Byte k holds k, so whichever of them ends up at payload - 10 is its own distance
    // from the raw address.
    for (uint8_t k = 0; k < 16; ++k) raw[k] = k;
    uint8_t* payload = payloadAfter(raw);
    const uint8_t size[8] = {uint8_t(n),       uint8_t(n >> 8),  uint8_t(n >> 16),
                             uint8_t(n >> 24), uint8_t(n >> 32), uint8_t(n >> 40),
                             uint8_t(n >> 48), uint8_t(n >> 56)};
    std::memcpy(payload - 9, size, 8);
    payload[-1] = kLargeTag;
    return payload;
}

void CMemPool::freeLarge(void* block)
{
    uint8_t* mark = static_cast<uint8_t*>(block) - 10;
    std::free(mark - *mark);
}

uint64_t CMemPool::capacityOf(const void* block)
{
    const uint8_t tag = tagOf(block);
    if (tag != kLargeTag) return (uint64_t(tag) + 1) * 16;
    const uint8_t* size = static_cast<const uint8_t*>(block) - 9;
    uint64_t n = 0;
    for (int k = 7; k >= 0; --k) n = (n << 8) | size[k];
    return n;
}

void* CMemPool::realloc(void* block, uint64_t n)
{
    if (!block) return alloc(n);
    const uint64_t old = capacityOf(block);
    if (old == n) return block;
    void* fresh = alloc(n);
    if (QEL_UNLIKELY(!fresh)) return nullptr;
    std::memcpy(fresh, block, old < n ? old : n);
    free(block);
    return fresh;
}

void CMemPool::freeChunks(CMemPoolBucket* bucket)
{
    void* chunk = bucket->chunks;
    while (chunk) {
        void* older;
        std::memcpy(&older, chunk, sizeof(void*));
        std::free(chunk);
        chunk = older;
    }
    bucket->chunks = nullptr;
    // Every block on the free list lived in those chunks.
    bucket->freeList.reset();
}

void CMemPool::releaseAll()
{
    for (unsigned i = kClassCount; i-- > 0;) freeChunks(&s_table.items[i]);
}

void* CMemPool::zlibAlloc(void* opaque, unsigned items, unsigned size)
{
    // A product that does not fit 32 bits would wrap to a block smaller than zlib expects;
    // null makes zlib report Z_MEM_ERROR instead.
    const uint64_t wide = uint64_t(items) * size;
    if (QEL_UNLIKELY(wide > UINT32_MAX)) return nullptr;
    return alloc(uint32_t(items * size));
}

void CMemPool::zlibFree(void* opaque, void* block)
{
    if (block) free(block);
}

}  // namespace qel
