#include "Audio/CBlockBufferPool.h"

#include <cstring>
#include <new>

#include "Core/CMemPool.h"

namespace qel {

namespace {

using P = CBlockBufferPool;

double* makeBuffer(CBlockBufferPool* pool, int32_t listIndex, int32_t capacity)
{
    void* raw = CMemPool::alloc(uint64_t(capacity) + P::kHeaderBytes);
    if (!raw) return nullptr;
    // 16 bytes past the first 16-byte boundary at least 32 bytes into the block: always
    // aligned, and exactly 48 bytes in with the memory pool's aligned blocks.
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t data = ((start + 32 + 15) & ~uintptr_t(15)) + 16;
    auto* header = reinterpret_cast<P::CHeader*>(data - sizeof(P::CHeader));
    header->raw = raw;
    header->pool = pool;
    header->listIndex = listIndex;
    header->capacity = capacity;
    header->refCount = 1;
    return reinterpret_cast<double*>(data);
}

double* pop(double** head)
{
    double* data = *head;
    *head = *reinterpret_cast<double**>(data);
    return data;
}

double* take(CBlockBufferPool* pool, int32_t size)
{
    // A request of 0 (an empty block) would otherwise index list -1.
    if (size < 1) size = 1;
    if (size <= P::kMaxClassSize) {
        const int32_t k = (size - 1) >> 9;
        if (pool->heads[k]) return pop(&pool->heads[k]);
        return makeBuffer(pool, k, ((size - 1) & ~(P::kClassStep - 1)) + P::kClassStep);
    }
    // Only the head of the large list is looked at; one that is too small is dropped.
    if (double* head = pool->heads[P::kLargeList]) {
        pop(&pool->heads[P::kLargeList]);
        if (P::capacity(head) >= size) return head;
        CMemPool::free(P::header(head)->raw);
    }
    return makeBuffer(pool, P::kLargeList, size);
}

}  // namespace

CBlockBufferPool* CBlockBufferPool::create()
{
    void* block = CMemPool::alloc(sizeof(CBlockBufferPool));
    if (!block) return nullptr;
    auto* pool = new (block) CBlockBufferPool;
    std::memset(pool->heads, 0, sizeof pool->heads);
    pool->outstanding = 0;
    return pool;
}

void CBlockBufferPool::destroy(CBlockBufferPool* pool)
{
    if (!pool) return;
    for (double*& head : pool->heads) {
        while (head) CMemPool::free(header(pop(&head))->raw);
    }
    CMemPool::free(pool);
}

double* CBlockBufferPool::acquireSlow(CBlockBufferPool* pool, int32_t size)
{
    double* data = take(pool, size);
    if (data) ++pool->outstanding;
    return data;
}

int32_t CBlockBufferPool::freeCount(int32_t list) const
{
    int32_t n = 0;
    for (double* p = heads[list]; p; p = *reinterpret_cast<double**>(p)) ++n;
    return n;
}

}  // namespace qel
