#include "Audio/CBlockBufferPool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Core/CLargeBlockCache.h"
#include "Core/CMemPool.h"

namespace qel {

namespace {

using P = CBlockBufferPool;

double* makeBuffer(CBlockBufferPool* pool, int32_t listIndex, int32_t capacity)
{
    const uint64_t bytes = uint64_t(capacity) + P::kHeaderBytes;
    // Above the memory pool's classes a block comes from the system allocator, which a
    // real-time thread never asks: a large block kept ahead, or none. Within them the pool's
    // real-time reserves serve it.
    const bool keptOnly = bytes > CMemPool::kMaxPooledSize && CMemPool::isRealtimeThread();
    void* raw = keptOnly ? CLargeBlockCache::allocKept(bytes) : CMemPool::alloc(bytes);
    if (!raw) {
        if (keptOnly) pool->refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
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
    if (listIndex == pool->reserveList.load(std::memory_order_relaxed))
        pool->reserveMade.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<double*>(data);
}

// A buffer for the reserve, made off the audio thread: its pages are written here, so that
// the audio thread's first writes do not have the system map them.
double* makeReserved(CBlockBufferPool* pool, int32_t listIndex)
{
    const int32_t capacity = (listIndex + 1) * P::kClassStep;
    double* data = makeBuffer(pool, listIndex, capacity);
    if (data) std::memset(data, 0, size_t(capacity));
    return data;
}

double* pop(double** head)
{
    double* data = *head;
    *head = *reinterpret_cast<double**>(data);
    return data;
}

void push(CBlockBufferPool* pool, double* data)
{
    double*& head = pool->heads[P::listIndex(data)];
    *reinterpret_cast<double**>(data) = head;
    head = data;
}

// What topUp made, onto the lists of its classes.
void fileHandOver(CBlockBufferPool* pool)
{
    double* chain = pool->handOver.exchange(nullptr, std::memory_order_acquire);
    while (chain) {
        double* next = *reinterpret_cast<double**>(chain);
        push(pool, chain);
        chain = next;
    }
}

double* take(CBlockBufferPool* pool, int32_t size)
{
    // A request of 0 (an empty block) would otherwise index list -1.
    if (size < 1) size = 1;
    if (size <= P::kMaxClassSize) {
        const int32_t k = (size - 1) >> 9;
        if (pool->heads[k]) return pop(&pool->heads[k]);
        // A larger buffer up to the reserve's class serves before a new one: the reserve is
        // kept in the class of the longest block, and every shorter one may take from it.
        fileHandOver(pool);
        const int32_t reserve = pool->reserveList.load(std::memory_order_relaxed);
        for (int32_t j = k; j <= reserve; ++j)
            if (pool->heads[j]) return pop(&pool->heads[j]);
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
    pool->peak.store(0, std::memory_order_relaxed);
    pool->reserveList.store(-1, std::memory_order_relaxed);
    pool->reserveMade.store(0, std::memory_order_relaxed);
    pool->handOver.store(nullptr, std::memory_order_relaxed);
    pool->refused.store(0, std::memory_order_relaxed);
    return pool;
}

void CBlockBufferPool::destroy(CBlockBufferPool* pool)
{
    if (!pool) return;
    fileHandOver(pool);
    for (double*& head : pool->heads) {
        while (head) CMemPool::free(header(pop(&head))->raw);
    }
    pool->~CBlockBufferPool();
    CMemPool::free(pool);
}

double* CBlockBufferPool::acquireSlow(CBlockBufferPool* pool, int32_t size)
{
    double* data = take(pool, size);
    if (data) notePeak(pool);
    return data;
}

bool CBlockBufferPool::reserve(CBlockBufferPool* pool, int32_t size, int32_t count)
{
    fileHandOver(pool);
    const int32_t k = (std::clamp(size, 1, kMaxClassSize) - 1) >> 9;
    // A larger class reserved before stays the reserve: its buffers serve this size too.
    if (k > pool->reserveList.load(std::memory_order_relaxed)) {
        pool->reserveList.store(k, std::memory_order_relaxed);
        pool->reserveMade.store(pool->freeCount(k), std::memory_order_relaxed);
    }
    const int32_t list = pool->reserveList.load(std::memory_order_relaxed);
    while (pool->reserveMade.load(std::memory_order_relaxed) < count) {
        double* data = makeReserved(pool, list);
        if (!data) return false;
        push(pool, data);
    }
    return true;
}

int32_t CBlockBufferPool::topUp(CBlockBufferPool* pool)
{
    const int32_t list = pool->reserveList.load(std::memory_order_relaxed);
    if (list < 0) return 0;
    double* first = nullptr;
    double* last = nullptr;
    int32_t made = 0;
    while (pool->reserveMade.load(std::memory_order_relaxed) < reserveTarget(pool)) {
        double* data = makeReserved(pool, list);
        if (!data) break;
        *reinterpret_cast<double**>(data) = first;
        first = data;
        if (!last) last = data;
        ++made;
    }
    if (!first) return 0;
    double* head = pool->handOver.load(std::memory_order_relaxed);
    do {
        *reinterpret_cast<double**>(last) = head;
    } while (!pool->handOver.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
    return made;
}

int32_t CBlockBufferPool::freeCount(int32_t list) const
{
    int32_t n = 0;
    for (double* p = heads[list]; p; p = *reinterpret_cast<double**>(p)) ++n;
    return n;
}

}  // namespace qel
