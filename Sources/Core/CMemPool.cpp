#include "Core/CMemPool.h"

#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <cstring>

namespace qel {

constinit CMemPool::CBucketTable CMemPool::s_table;
constinit std::atomic<bool> CMemPool::s_failKept{false};
constinit std::atomic<uint64_t> CMemPool::s_failEvery{0};
constinit std::atomic<uint64_t> CMemPool::s_edgeCount{0};

namespace {

// The first payload of a chunk, and of a large block, lies at the raw address plus 25
// aligned down to 16: at least 10 bytes after the raw start, whatever malloc's alignment.
inline uint8_t* payloadAfter(uint8_t* raw)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 25) & ~uintptr_t(15));
}

// A large block's raw size is n + 25; anything that would not fit a malloc request is
// refused before the sum can wrap.
constexpr uint64_t kMaxLargeSize = uint64_t(PTRDIFF_MAX) - 25;

inline void setChain(void* block, void* next) { *static_cast<void**>(block) = next; }

// A batch just taken off the list: its top for the caller, then as much as the (empty)
// magazine takes; what is left goes back as one batch.
void* takeBatch(CMemPoolBucket* bucket, CMemPoolMagazine* magazine, void* top, unsigned count)
{
    void* rest = CMemPool::nextInChain(top);
    unsigned left = count - 1;
    if (magazine && rest) {
        const unsigned take = left < magazine->limit ? left : magazine->limit;
        void* last = rest;
        for (unsigned k = 1; k < take; ++k) last = CMemPool::nextInChain(last);
        magazine->top = rest;
        magazine->count = take;
        left -= take;
        rest = CMemPool::nextInChain(last);
        if (left) setChain(last, nullptr);
    }
    if (left) CMemPool::pushBatch(bucket, rest, left);
    return top;
}

// Links `count` blocks that lie one stride apart, from `high` downwards, into one chain.
void chainDown(uint8_t* high, uint64_t count, uint64_t stride)
{
    for (uint64_t k = 1; k < count; ++k, high -= stride) setChain(high, high - stride);
    setChain(high, nullptr);
}

}  // namespace

void* CMemPool::allocSlow(CMemPoolBucket* bucket, CMemPoolMagazine* magazine)
{
    if (magazine && magazine->limit == 0) magazine = nullptr;
    const bool realtime = isRealtimeThread();
    bool triedLarger = false;
    // While another thread carves a chunk, take whatever reaches the list meanwhile.
    for (;;) {
        unsigned count;
        if (void* top = popBatch(bucket, &count)) return takeBatch(bucket, magazine, top, count);
        if (realtime && !triedLarger) {
            triedLarger = true;
            if (void* block = takeLarger(bucket)) {
                noteShortage(bucket);
                return block;
            }
        }
        if (!bucket->lock.test_and_set(std::memory_order_acquire)) break;
        __builtin_ia32_pause();
    }
    // A real-time thread found the reserve spent, and nothing kept near its size: it is
    // carved here this once, and kept larger from now on.
    if (realtime) noteShortage(bucket);
    return carveChunk(bucket, magazine, false);
}

void* CMemPool::takeLarger(const CMemPoolBucket* bucket)
{
    // The block keeps its own class's tag, so it goes back there when freed.
    const uint64_t most = 2 * (uint64_t(bucket->index) + 1) * 16;
    for (unsigned j = unsigned(bucket->index) + 1; j < kClassCount && (uint64_t(j) + 1) * 16 <= most; ++j) {
        CMemPoolBucket* larger = &s_table.items[j];
        unsigned count;
        if (void* top = popBatch(larger, &count)) return takeBatch(larger, nullptr, top, count);
    }
    return nullptr;
}

void CMemPool::keepNearReserves()
{
    for (uint64_t size = 16; size < kMaxPooledSize; size *= 2) keepReserveFor(size);
    keepReserveFor(kMaxPooledSize);
}

void CMemPool::noteShortage(CMemPoolBucket* bucket)
{
    // The whole reserve doubles.
    const int64_t most = int64_t(kMaxReserveBytes / bucket->stride);
    const int64_t extra = bucket->realtimeExtra.load(std::memory_order_relaxed);
    const int64_t raised = extra + reserveOf(bucket);
    bucket->realtimeExtra.store(raised < most ? raised : most, std::memory_order_relaxed);
}

void* CMemPool::takeListed(CMemPoolBucket* bucket, CMemPoolMagazine* magazine)
{
    if (magazine && magazine->limit == 0) magazine = nullptr;
    unsigned count;
    if (void* top = popBatch(bucket, &count)) return takeBatch(bucket, magazine, top, count);
    noteShortage(bucket);
    return nullptr;
}

void* CMemPool::allocKept(uint64_t n)
{
    if (QEL_UNLIKELY(keptAllocationsFail())) return nullptr;
    if (!isRealtimeThread()) return alloc(n);
    uint64_t index = ((n + 15) >> 4) - 1;
    index += (n == 0);
    if (index >= kClassCount) return nullptr;
#if QEL_POOL_PASSTHROUGH
    return allocDirect(unsigned(index));
#else
    // A real-time thread has its cache: it was made when the thread was marked.
    CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
    CMemPoolMagazine& m = cache->magazines[index];
    if (void* block = m.top) {
        m.top = *static_cast<void**>(block);
        --m.count;
        return block;
    }
    return cache->refillKept(unsigned(index));
#endif
}

// Called with the class's lock held; releases it.
void* CMemPool::carveChunk(CMemPoolBucket* bucket, CMemPoolMagazine* magazine, bool keepAll)
{
    const uint64_t count = bucket->nextChunkCount;
    const uint64_t stride = bucket->stride;
    uint8_t* chunk = static_cast<uint8_t*>(std::malloc(count * stride + 24));
    if (QEL_UNLIKELY(!chunk)) {
        bucket->lock.clear(std::memory_order_release);
        if (!keepAll) noteRefused();
        return nullptr;
    }
    std::memcpy(chunk, &bucket->chunks, sizeof(void*));
    bucket->chunks = chunk;

    uint8_t* first = payloadAfter(chunk);
    uint8_t* tags = first - 1;
    for (uint64_t k = 0; k < count; ++k) tags[k * stride] = bucket->index;

    // Blocks 1..count-1 (0..count-1 when all are kept) come out highest first, as if pushed
    // one by one in ascending order: the highest into the caller's magazine, the others in
    // batches on the list, the batch of the higher blocks on top, all published with one swap.
    uint64_t rest = keepAll ? count : count - 1;
    uint8_t* high = first + (count - 1) * stride;
    if (magazine && rest) {
        const uint64_t take = rest < magazine->limit ? rest : magazine->limit;
        chainDown(high, take, stride);
        magazine->top = high;
        magazine->count = uint32_t(take);
        rest -= take;
        high -= take * stride;
    }
    void* firstTop = nullptr;
    void* lastTop = nullptr;
    const uint64_t listed = rest;
    while (rest) {
        const uint64_t n = rest < bucket->cacheLimit ? rest : bucket->cacheLimit;
        chainDown(high, n, stride);
        high[-2] = uint8_t(n);
        if (lastTop)
            CLockFreeStack::setNext(lastTop, high);
        else
            firstTop = high;
        lastTop = high;
        rest -= n;
        high -= n * stride;
    }
    if (firstTop) {
        bucket->freeBlocks.fetch_add(int64_t(listed), std::memory_order_relaxed);
        bucket->freeList.pushChain(firstTop, lastTop);
    }

    if (count < bucket->chunkLimit) bucket->nextChunkCount = count + (count * 10) / 16;
    bucket->lock.clear(std::memory_order_release);
    return keepAll ? nullptr : first;
}

unsigned CMemPool::spill(CMemPoolBucket* bucket, CMemPoolMagazine* magazine, unsigned keep)
{
    const unsigned count = magazine->count;
    if (count <= keep) return 0;
    if (keep == 0) {
        pushBatch(bucket, magazine->top, count);
        magazine->top = nullptr;
        magazine->count = 0;
        return count;
    }
    void* last = magazine->top;
    for (unsigned k = 1; k < keep; ++k) last = nextInChain(last);
    void* older = nextInChain(last);
    setChain(last, nullptr);
    pushBatch(bucket, older, count - keep);
    magazine->count = keep;
    return count - keep;
}

void CMemPool::failEveryNthAllocation(uint64_t n)
{
    s_edgeCount.store(0, std::memory_order_relaxed);
    s_failEvery.store(n, std::memory_order_relaxed);
    flushThreadCache();
}

bool CMemPool::edgeGives()
{
    const uint64_t every = s_failEvery.load(std::memory_order_relaxed);
    // The real-time threads' blocks are their own concern (reserves, kept blocks).
    if (every == 0 || isRealtimeThread()) return true;
    const bool ok = (s_edgeCount.fetch_add(1, std::memory_order_relaxed) + 1) % every != 0;
    if (!ok) noteRefused();
    return ok;
}

namespace {

// Counted in the thread's cache (the library keeps no thread-local storage on this path); a
// thread without one, as while it exits, counts here.
std::atomic<uint64_t> s_refusedWithoutCache{0};

}  // namespace

void CMemPool::noteRefused()
{
    if (CMemPoolThreadCache* cache = CMemPoolThreadCache::forSlowPath())
        ++cache->refused;
    else
        s_refusedWithoutCache.fetch_add(1, std::memory_order_relaxed);
}

uint64_t CMemPool::refusedAllocations()
{
    CMemPoolThreadCache* cache = CMemPoolThreadCache::forSlowPath();
    return cache ? cache->refused : s_refusedWithoutCache.load(std::memory_order_relaxed);
}

void* CMemPool::standInRoom(void (*destroy)(void*))
{
    CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
    if (!cache) cache = CMemPoolThreadCache::forSlowPath();
    // Exited threads share one (the stand-in cache's): they run no framework code that fails.
    return (cache ? cache : CMemPoolThreadCache::exitedCache())->takeStandIn(destroy);
}

void* CMemPool::allocMiss(unsigned index)
{
    // Counted allocations bypass the magazine, or the next ones would come from it uncounted.
    if (edgeCounting() && !isRealtimeThread())
        return edgeGives() ? allocSlow(&s_table.items[index], nullptr) : nullptr;
    if (CMemPoolThreadCache* cache = CMemPoolThreadCache::forSlowPath())
        return cache->refill(index);
    return allocSlow(&s_table.items[index], nullptr);
}

void CMemPool::freeMiss(void* block)
{
    const unsigned tag = tagOf(block);
    CMemPoolThreadCache* cache = edgeCounting() ? nullptr : CMemPoolThreadCache::forSlowPath();
    if (cache) {
        cache->release(block, tag);
        return;
    }
    setChain(block, nullptr);
    pushBatch(&s_table.items[tag], block, 1);
}

void CMemPool::flushThreadCache()
{
    CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
    if (cache) cache->flush();
}

// ---- Real-time threads ---------------------------------------------------------------------

namespace {

// Large blocks freed by real-time threads, waiting for keepReserves; linked through their
// second 8 bytes like every list node of the pool.
CLockFreeStack s_deferredLarge;
std::atomic<int64_t> s_deferredLargeCount{0};

}  // namespace

void CMemPool::markRealtimeThread()
{
    CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
    if (QEL_LIKELY(cache && cache->realtime)) return;
    cache = CMemPoolThreadCache::forSlowPath();
    if (cache) cache->realtime = cache->wasRealtime = true;
}

bool CMemPool::isRealtimeThread()
{
    const CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
    return cache && cache->realtime;
}

bool CMemPool::hasBeenRealtime()
{
    const CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
    return cache && cache->wasRealtime;
}

int64_t CMemPool::deferredLargeCount() { return s_deferredLargeCount.load(std::memory_order_relaxed); }

namespace {

// Bounded: a count that lags behind a busy list must not keep the caller going.
constexpr int kMaxChunksPerCall = 8;

}  // namespace

void CMemPool::stock(CMemPoolBucket* bucket)
{
    for (int chunk = 0; chunk < kMaxChunksPerCall; ++chunk) {
        if (bucket->freeBlocks.load(std::memory_order_relaxed) >= reserveOf(bucket)) break;
        // A thread carving right now adds to the list as well.
        if (bucket->lock.test_and_set(std::memory_order_acquire)) break;
        carveChunk(bucket, nullptr, true);
    }
}

void CMemPool::keepReserveFor(uint64_t n)
{
    uint64_t index = ((n + 15) >> 4) - 1;
    index += (n == 0);
    if (index >= kClassCount) return;
    CMemPoolBucket* bucket = &s_table.items[index];
    bucket->realtimeUse.store(true, std::memory_order_relaxed);
    if (!QEL_POOL_PASSTHROUGH) stock(bucket);
}

void CMemPool::keepReserves()
{
    // Pass-through blocks never come from the lists: nothing to keep there.
    for (unsigned i = 0; i < kClassCount && !QEL_POOL_PASSTHROUGH; ++i) {
        CMemPoolBucket* bucket = &s_table.items[i];
        if (bucket->realtimeUse.load(std::memory_order_relaxed)) stock(bucket);
    }
    freeDeferredLarge();
    CMemPoolThreadCache::keepSpares(kSpareThreadCaches);
}

void CMemPool::freeDeferredLarge()
{
    // Taken all at once: another thread popping them one by one could follow the link of a
    // block this one has just given back to the system, which may unmap it.
    for (void* block = s_deferredLarge.takeAll(); block;) {
        void* below = CLockFreeStack::next(block);
        s_deferredLargeCount.fetch_sub(1, std::memory_order_relaxed);
        uint8_t* mark = static_cast<uint8_t*>(block) - 10;
        std::free(mark - *mark);
        block = below;
    }
}

void* CMemPool::allocLarge(uint64_t n)
{
    if (QEL_UNLIKELY(n > kMaxLargeSize)) {
        noteRefused();
        return nullptr;
    }
    if (edgeCounting() && !edgeGives()) return nullptr;
    // Whoever keeps making large blocks takes back the handed-over ones when keepReserves is
    // starved (a busy main thread, a host that skips idle ticks), so they never pile up.
    if (QEL_UNLIKELY(s_deferredLargeCount.load(std::memory_order_relaxed) >= kMaxDeferredLarge) &&
        !isRealtimeThread())
        freeDeferredLarge();
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(n + 25));
    if (QEL_UNLIKELY(!raw)) {
        noteRefused();
        return nullptr;
    }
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
    // The system allocator may wait on its own locks: a real-time thread always leaves the
    // block to keepReserves, or to the next large allocation when keepReserves falls behind.
    if (isRealtimeThread()) {
        s_deferredLargeCount.fetch_add(1, std::memory_order_relaxed);
        s_deferredLarge.push(block);
        return;
    }
    uint8_t* mark = static_cast<uint8_t*>(block) - 10;
    std::free(mark - *mark);
}

// Pass-through blocks: the 16-byte header and the class's full block size, so that writes
// within the capacity are fine and the first byte beyond it is an overflow.
void* CMemPool::allocDirect(unsigned index)
{
    if (edgeCounting() && !edgeGives()) return nullptr;
    auto* raw = static_cast<uint8_t*>(std::aligned_alloc(16, 16 + (uint64_t(index) + 1) * 16));
    if (QEL_UNLIKELY(!raw)) {
        noteRefused();
        return nullptr;
    }
    raw[15] = uint8_t(index);
    return raw + 16;
}

void CMemPool::freeDirect(void* block)
{
    std::free(static_cast<uint8_t*>(block) - 16);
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
    bucket->freeBlocks.store(0, std::memory_order_relaxed);
    bucket->realtimeUse.store(false, std::memory_order_relaxed);
    bucket->realtimeExtra.store(0, std::memory_order_relaxed);
}

void CMemPool::releaseAll()
{
    CMemPoolThreadCache::releaseAll();
    freeDeferredLarge();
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
