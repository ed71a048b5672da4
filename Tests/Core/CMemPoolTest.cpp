#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/CQelMemAllocator.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// From the sanitizer runtime; g++ 12 ships no header that declares them.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#define QEL_TEST_ASAN 1
#endif

using qel::CMemPool;
using qel::CMemPoolBucket;
using qel::CMemPoolMagazine;
using qel::CMemPoolThreadCache;

namespace {

// Tests of what the pool does with freed blocks (reuse order, magazines, free lists) mean
// nothing when every block is its own system allocation.
#define SKIP_IF_PASSTHROUGH()                                                              \
    if (QEL_POOL_PASSTHROUGH)                                                              \
    GTEST_SKIP() << "pass-through build: blocks go straight back to the system allocator, " \
                    "nothing is pooled or reused"

uint8_t* firstPayload(void* chunk)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(chunk) + 25) & ~uintptr_t(15));
}

void* nextLink(void* block)
{
    void* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
}

// Every block on a class's list, in the order they would be handed out; each batch must be
// non-empty, within the class's limit and hold exactly the count its top carries.
std::vector<void*> drainList(CMemPoolBucket& b)
{
    std::vector<void*> blocks;
    unsigned count = 0;
    while (void* top = CMemPool::popBatch(&b, &count)) {
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, b.cacheLimit);
        unsigned seen = 0;
        for (void* p = top; p; p = CMemPool::nextInChain(p), ++seen) blocks.push_back(p);
        EXPECT_EQ(seen, count);
    }
    return blocks;
}

std::vector<void*> magazineBlocks(const CMemPoolMagazine& m)
{
    std::vector<void*> blocks;
    for (void* p = m.top; p; p = CMemPool::nextInChain(p)) blocks.push_back(p);
    EXPECT_EQ(blocks.size(), m.count);
    return blocks;
}

CMemPoolMagazine emptyMagazine(const CMemPoolBucket& b) { return {nullptr, 0, b.cacheLimit}; }

// What the pool's allocation does for one class, on a descriptor and magazine private to
// the test.
void* allocFrom(CMemPoolBucket& b, CMemPoolMagazine& m)
{
    if (void* block = m.top) {
        m.top = CMemPool::nextInChain(block);
        --m.count;
        return block;
    }
    return CMemPool::allocSlow(&b, &m);
}

void fill(void* block, uint64_t n, uint8_t seed)
{
    auto* p = static_cast<uint8_t*>(block);
    for (uint64_t k = 0; k < n; ++k) p[k] = uint8_t(seed + k * 7);
}

bool holds(const void* block, uint64_t n, uint8_t seed)
{
    auto* p = static_cast<const uint8_t*>(block);
    for (uint64_t k = 0; k < n; ++k)
        if (p[k] != uint8_t(seed + k * 7)) return false;
    return true;
}

// A thread's magazines stay within their limits, and the limits within the thread's budget.
void expectCacheAccounting(const CMemPoolThreadCache& cache)
{
    int64_t committed = 0;
    for (unsigned i = 0; i < CMemPool::kClassCount; ++i) {
        const CMemPoolMagazine& m = cache.magazines[i];
        EXPECT_LE(m.count, m.limit) << "class " << i;
        EXPECT_LE(m.limit, CMemPool::bucket(i)->cacheLimit) << "class " << i;
        EXPECT_EQ(m.count, magazineBlocks(m).size()) << "class " << i;
        committed += int64_t(m.limit) * (int64_t(i) + 1) * 16;
    }
    EXPECT_EQ(committed, cache.committed);
    EXPECT_LE(committed, CMemPoolThreadCache::kByteBudget);
}

}  // namespace

TEST(CMemPool, SizeClassesAndCapacity)
{
    struct Case {
        uint64_t n;
        unsigned tag;
        uint64_t capacity;
    };
    const Case cases[] = {
        {0, 0, 16},      {1, 0, 16},         {16, 0, 16},        {17, 1, 32},
        {32, 1, 32},     {100, 6, 112},      {224, 13, 224},     {240, 14, 240},
        {4079, 254, 4080}, {4080, 254, 4080}, {4081, 255, 4081}, {100000, 255, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        void* block = CMemPool::alloc(c.n);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(CMemPool::tagOf(block), c.tag);
        EXPECT_EQ(CMemPool::capacityOf(block), c.capacity);
        fill(block, c.capacity, 3);
        EXPECT_TRUE(holds(block, c.capacity, 3));
        CMemPool::free(block);
    }
}

TEST(CMemPool, StaticDescriptorsMatchInitBucket)
{
    static_assert(offsetof(CMemPoolBucket, freeList) % 16 == 0);
    for (unsigned i = 0; i < CMemPool::kClassCount; ++i) {
        SCOPED_TRACE(i);
        CMemPoolBucket fresh;
        CMemPool::initBucket(&fresh, uint64_t(i + 1) * 16, uint8_t(i));
        const CMemPoolBucket* b = CMemPool::bucket(i);
        EXPECT_EQ(b->index, fresh.index);
        EXPECT_EQ(b->index, i);
        EXPECT_EQ(b->stride, fresh.stride);
        EXPECT_EQ(b->stride, uint64_t(i + 2) * 16);
        EXPECT_EQ(b->chunkLimit, fresh.chunkLimit);
        EXPECT_EQ(b->cacheLimit, fresh.cacheLimit);
        EXPECT_GE(b->nextChunkCount, 4u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&b->freeList) % 16, 0u);
    }

    // Chunk limit by stride and per-thread limit by block size, at both ends of every band.
    struct Band {
        unsigned cls;
        uint64_t chunkLimit;
        unsigned cacheLimit;
    };
    const Band bands[] = {{0, 384, 64},  {13, 384, 64}, {14, 256, 64}, {29, 256, 64},
                          {30, 64, 64},  {31, 64, 64},  {32, 64, 62},  {61, 64, 33},
                          {62, 48, 32},  {63, 48, 32},  {127, 48, 16}, {254, 48, 8}};
    for (const Band& band : bands) {
        EXPECT_EQ(CMemPool::bucket(band.cls)->chunkLimit, band.chunkLimit) << "class " << band.cls;
        EXPECT_EQ(CMemPool::bucket(band.cls)->cacheLimit, band.cacheLimit) << "class " << band.cls;
    }

    // Block sizes below 17 count as 16; others are aligned down.
    CMemPoolBucket odd;
    CMemPool::initBucket(&odd, 0, 9);
    EXPECT_EQ(odd.stride, 32u);
    CMemPool::initBucket(&odd, 1000, 9);
    EXPECT_EQ(odd.stride, 1008u);
    EXPECT_EQ(odd.chunkLimit, 64u);
    EXPECT_EQ(odd.nextChunkCount, 4u);
    EXPECT_EQ(odd.index, 9u);
}

// Each allocSlow on an uncontended descriptor with an empty list carves a new chunk. The
// blocks after the first must come out highest first, one stride apart, each tagged: from
// the caller's magazine (when it gives one) and then from the list's batches.
TEST(CMemPool, ChunkGrowthAndCarving)
{
    struct Limit {
        unsigned cls;
        std::vector<uint64_t> counts;
    };
    const std::vector<uint64_t> head = {4, 6, 9, 14, 22, 35, 56};
    auto seq = [&](std::vector<uint64_t> tail) {
        std::vector<uint64_t> all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Limit limits[] = {
        {5, seq({91, 147, 238, 386, 386, 386})},    // limit 384
        {20, seq({91, 147, 238, 386, 386})},        // limit 256
        {40, seq({91, 91, 91})},                    // limit 64
        {100, seq({56, 56})},                       // limit 48
        {254, seq({56, 56})},                       // limit 48, 8 blocks per batch
    };
    for (bool withMagazine : {false, true}) {
        for (const Limit& lim : limits) {
            SCOPED_TRACE(testing::Message() << "class " << lim.cls << ", magazine " << withMagazine);
            CMemPoolBucket b;
            CMemPool::initBucket(&b, uint64_t(lim.cls + 1) * 16, uint8_t(lim.cls));
            for (uint64_t expected : lim.counts) {
                void* previousChunk = b.chunks;
                CMemPoolMagazine m = emptyMagazine(b);
                void* block = CMemPool::allocSlow(&b, withMagazine ? &m : nullptr);
                ASSERT_NE(b.chunks, previousChunk);
                EXPECT_EQ(nextLink(b.chunks), previousChunk);

                uint8_t* first = firstPayload(b.chunks);
                EXPECT_EQ(block, first);
                EXPECT_EQ(CMemPool::tagOf(block), lim.cls);
                const uint64_t inMagazine = withMagazine ? std::min<uint64_t>(expected - 1, b.cacheLimit) : 0;
                std::vector<void*> order = magazineBlocks(m);
                EXPECT_EQ(order.size(), inMagazine);
                for (void* p : drainList(b)) order.push_back(p);
                ASSERT_EQ(order.size(), expected - 1);
                uint8_t* want = first + (expected - 1) * b.stride;
                for (size_t k = 0; k < order.size(); ++k, want -= b.stride) {
                    ASSERT_EQ(order[k], want) << "block " << k + 1;
                    EXPECT_EQ(CMemPool::tagOf(order[k]), lim.cls);
                }
                // The last block ends inside the chunk's count * stride + 24 bytes.
                EXPECT_LE(first + expected * b.stride - 16,
                          static_cast<uint8_t*>(b.chunks) + expected * b.stride + 24);
            }
            CMemPool::freeChunks(&b);
            EXPECT_EQ(b.chunks, nullptr);
            EXPECT_EQ(b.freeList.top(), nullptr);
        }
    }
}

TEST(CMemPool, FirstChunkServesFourThenNextHoldsSix)
{
    CMemPoolBucket b;
    CMemPool::initBucket(&b, 48, 2);
    CMemPoolMagazine m = emptyMagazine(b);
    void* got[5];
    for (int k = 0; k < 4; ++k) got[k] = allocFrom(b, m);
    void* firstChunk = b.chunks;
    EXPECT_EQ(nextLink(firstChunk), nullptr);
    EXPECT_EQ(b.freeList.top(), nullptr);
    EXPECT_EQ(m.count, 0u);
    uint8_t* first = firstPayload(firstChunk);
    EXPECT_EQ(got[0], first);
    EXPECT_EQ(got[1], first + 3 * 64);
    EXPECT_EQ(got[2], first + 2 * 64);
    EXPECT_EQ(got[3], first + 1 * 64);

    got[4] = allocFrom(b, m);
    EXPECT_NE(b.chunks, firstChunk);
    EXPECT_EQ(nextLink(b.chunks), firstChunk);
    EXPECT_EQ(got[4], firstPayload(b.chunks));
    EXPECT_EQ(m.count, 5u);
    EXPECT_EQ(b.freeList.top(), nullptr);
    EXPECT_EQ(b.nextChunkCount, 9u);
    CMemPool::freeChunks(&b);
}

// A refill takes one batch off the list: its top goes to the caller, the rest into the
// magazine as far as its limit allows, and whatever does not fit goes back as one batch.
TEST(CMemPool, RefillTakesOneBatch)
{
    CMemPoolBucket b;
    CMemPool::initBucket(&b, 4080, 254);  // 8 blocks per batch
    b.nextChunkCount = 20;
    void* first = CMemPool::allocSlow(&b);
    ASSERT_NE(first, nullptr);
    // The other 19 wait on the list in batches of 8, 8 and 3, the highest on top.
    void* top = b.freeList.top();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(CMemPool::batchCount(top), 8u);
    EXPECT_EQ(top, static_cast<uint8_t*>(first) + 19 * b.stride);

    void* below = qel::CLockFreeStack::next(top);
    CMemPoolMagazine m = emptyMagazine(b);
    EXPECT_EQ(CMemPool::allocSlow(&b, &m), top);
    EXPECT_EQ(m.count, 7u);
    EXPECT_EQ(m.top, CMemPool::nextInChain(top));
    EXPECT_EQ(b.freeList.top(), below);

    void* second = b.freeList.top();
    EXPECT_EQ(CMemPool::batchCount(second), 8u);
    void* rest = CMemPool::nextInChain(second);
    EXPECT_EQ(CMemPool::allocSlow(&b, nullptr), second);
    ASSERT_EQ(b.freeList.top(), rest);
    EXPECT_EQ(CMemPool::batchCount(rest), 7u);

    // A magazine whose limit is below the batch takes what fits; the list keeps the rest.
    CMemPoolMagazine small{nullptr, 0, 3};
    EXPECT_EQ(CMemPool::allocSlow(&b, &small), rest);
    EXPECT_EQ(magazineBlocks(small).size(), 3u);
    void* kept = b.freeList.top();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(CMemPool::batchCount(kept), 3u);
    EXPECT_EQ(drainList(b).size(), 3u + 3u);
    EXPECT_EQ(nextLink(b.chunks), nullptr);  // still the one chunk
    CMemPool::freeChunks(&b);
}

// A full magazine keeps its newest blocks and hands the older ones to the list as one batch.
TEST(CMemPool, SpillKeepsTheNewestBlocks)
{
    CMemPoolBucket b;
    CMemPool::initBucket(&b, 64, 3);
    alignas(16) static uint8_t storage[10][80];
    CMemPoolMagazine m = emptyMagazine(b);
    for (auto& s : storage) {
        void* block = s + 16;
        s[15] = 3;
        std::memcpy(block, &m.top, sizeof(void*));
        m.top = block;
        ++m.count;
    }
    EXPECT_EQ(CMemPool::spill(&b, &m, 10), 0u);
    EXPECT_EQ(CMemPool::spill(&b, &m, 4), 6u);
    EXPECT_EQ(m.count, 4u);
    const std::vector<void*> kept = magazineBlocks(m);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(kept[k], storage[9 - k] + 16);
    const std::vector<void*> spilled = drainList(b);
    ASSERT_EQ(spilled.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(spilled[k], storage[5 - k] + 16);

    EXPECT_EQ(CMemPool::spill(&b, &m, 0), 4u);
    EXPECT_EQ(m.top, nullptr);
    EXPECT_EQ(drainList(b).size(), 4u);
}

// A thread that finds the chunk lock taken keeps polling the list instead of waiting for
// the lock.
TEST(CMemPool, SlowPathTakesFreedBlockWhileLockIsHeld)
{
    CMemPoolBucket b;
    CMemPool::initBucket(&b, 64, 3);
    ASSERT_FALSE(b.lock.test_and_set());

    alignas(16) uint8_t storage[96] = {};
    void* block = storage + 16;
    storage[15] = 3;

    void* got = nullptr;
    CMemPoolMagazine m = emptyMagazine(b);
    std::thread waiter([&] { got = CMemPool::allocSlow(&b, &m); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CMemPool::pushBatch(&b, block, 1);
    waiter.join();

    EXPECT_EQ(got, block);
    EXPECT_EQ(m.count, 0u);
    EXPECT_EQ(b.chunks, nullptr);
    b.lock.clear();
}

TEST(CMemPool, FreedBlocksComeBackLastInFirstOut)
{
    SKIP_IF_PASSTHROUGH();
    auto check = [] {
        const uint64_t sizes[] = {16, 40, 1000, 4080};
        for (uint64_t n : sizes) {
            SCOPED_TRACE(n);
            void* a = CMemPool::alloc(n);
            void* b = CMemPool::alloc(n);
            ASSERT_NE(a, b);
            CMemPool::free(a);
            CMemPool::free(b);
            EXPECT_EQ(CMemPool::alloc(n), b);
            EXPECT_EQ(CMemPool::alloc(n), a);
            CMemPool::free(a);
            CMemPool::free(b);
        }
    };
    check();
    // Also on a thread whose first allocation creates its cache.
    std::thread(check).join();
}

// One thread's magazine of a class: bounded by the class's limit, spilling its older half,
// and handed back to the shared list when the thread exits.
TEST(CMemPool, ThreadMagazineIsBoundedAndReturnedAtExit)
{
    SKIP_IF_PASSTHROUGH();
    constexpr unsigned kClass = 254;
    const unsigned limit = CMemPool::bucket(kClass)->cacheLimit;
    std::vector<void*> blocks;
    std::vector<void*> leftAtExit;
    std::thread worker([&] {
        for (unsigned k = 0; k < 2 * limit + 3; ++k) blocks.push_back(CMemPool::alloc(4080));
        const CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
        ASSERT_NE(cache, nullptr);
        const CMemPoolMagazine& m = cache->magazines[kClass];
        // Start from an empty magazine: the refills left blocks in it.
        CMemPool::flushThreadCache();
        ASSERT_EQ(m.count, 0u);
        for (unsigned k = 0; k < blocks.size(); ++k) {
            CMemPool::free(blocks[k]);
            ASSERT_LE(m.count, limit);
            if (k + 1 == limit + 1) {
                // The spill left the newer half plus the block just freed.
                EXPECT_EQ(m.count, limit / 2 + 1);
                void* top = CMemPool::bucket(kClass)->freeList.top();
                ASSERT_NE(top, nullptr);
                EXPECT_EQ(CMemPool::batchCount(top), limit / 2);
                EXPECT_EQ(top, blocks[limit / 2 - 1]);
            }
        }
        expectCacheAccounting(*cache);
        leftAtExit = magazineBlocks(m);
        EXPECT_EQ(leftAtExit.front(), blocks.back());
    });
    worker.join();
    // The exit put the whole magazine on top of the class's list, newest first.
    void* top = CMemPool::bucket(kClass)->freeList.top();
    ASSERT_NE(top, nullptr);
    std::vector<void*> listed;
    for (void* p = top; p; p = CMemPool::nextInChain(p)) listed.push_back(p);
    EXPECT_EQ(listed, leftAtExit);
    EXPECT_EQ(CMemPool::batchCount(top), leftAtExit.size());
}

// Limits grow on demand, and never past the thread's byte budget: frees spread over many
// classes make the thread give back the other classes' blocks, which stay usable.
TEST(CMemPool, ThreadCacheStaysWithinItsBudget)
{
    SKIP_IF_PASSTHROUGH();
    std::thread worker([] {
        std::vector<void*> blocks;
        // 20 classes of 512..816 bytes, 24 blocks each: about 320 KB.
        for (unsigned cls = 31; cls < 51; ++cls)
            for (int k = 0; k < 24; ++k) blocks.push_back(CMemPool::alloc((cls + 1) * 16));
        const CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
        ASSERT_NE(cache, nullptr);
        expectCacheAccounting(*cache);
        // Limits double from the first one as the magazine keeps running dry: 24 blocks take
        // at least two refills. A class the thread never touched holds no limit.
        EXPECT_GE(cache->magazines[50].limit, 2 * CMemPoolThreadCache::kFirstLimit);
        EXPECT_EQ(cache->magazines[60].limit, 0u);
        for (size_t k = 0; k < blocks.size(); ++k) {
            CMemPool::free(blocks[k]);
            if (k % 16 == 0) expectCacheAccounting(*cache);
        }
        expectCacheAccounting(*cache);
        // Everything comes back intact from wherever it went.
        for (void*& p : blocks) {
            p = CMemPool::alloc(1000);
            fill(p, 1000, 9);
        }
        for (void* p : blocks) {
            EXPECT_TRUE(holds(p, 1000, 9));
            CMemPool::free(p);
        }
        expectCacheAccounting(*cache);
        CMemPool::flushThreadCache();
        for (const CMemPoolMagazine& m : cache->magazines) EXPECT_EQ(m.count, 0u);
        EXPECT_EQ(cache->committed, 0);
    });
    worker.join();
}

TEST(CMemPool, LargeBlockLayout)
{
    const uint64_t sizes[] = {4081, 4096, 5000, 65537, uint64_t(1) << 20};
    for (uint64_t n : sizes) {
        SCOPED_TRACE(n);
        auto* payload = static_cast<uint8_t*>(CMemPool::allocLarge(n));
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % 16, 0u);
        const uint8_t distance = payload[-10];
        ASSERT_LE(distance, 15);
        const uint8_t* raw = payload - 10 - distance;
        EXPECT_GE(payload - raw, 10);
        EXPECT_LE(payload - raw, 25);
        for (unsigned k = 0; k <= distance; ++k) EXPECT_EQ(raw[k], k) << "raw byte " << k;
        for (unsigned k = 0; k < 8; ++k)
            EXPECT_EQ(payload[-9 + int(k)], uint8_t(n >> (8 * k))) << "size byte " << k;
        EXPECT_EQ(payload[-1], 255);
        EXPECT_EQ(CMemPool::capacityOf(payload), n);
        fill(payload, n, 11);
        CMemPool::free(payload);
    }
}

#if defined(QEL_TEST_ASAN)
// The point of the pass-through build: the sanitizer owns every pooled block, knows its exact
// extent and sees it die at free.
TEST(CMemPool, PassThroughBlocksAreSystemAllocations)
{
    ASSERT_TRUE(QEL_POOL_PASSTHROUGH);
    for (uint64_t n : {0, 17, 100, 4080}) {
        SCOPED_TRACE(n);
        auto* block = static_cast<uint8_t*>(CMemPool::alloc(n));
        const uint64_t capacity = CMemPool::capacityOf(block);
        ASSERT_TRUE(__sanitizer_get_ownership(block - 16));
        EXPECT_EQ(__sanitizer_get_allocated_size(block - 16), 16 + capacity);
        EXPECT_FALSE(__asan_address_is_poisoned(block + capacity - 1));
        EXPECT_TRUE(__asan_address_is_poisoned(block + capacity));
        CMemPool::free(block);
        EXPECT_TRUE(__asan_address_is_poisoned(block));
    }
}
#endif

TEST(CMemPool, ImpossibleSizesReturnNull)
{
    const uint64_t sizes[] = {UINT64_MAX, UINT64_MAX - 15, UINT64_MAX - 24, uint64_t(PTRDIFF_MAX)};
    for (uint64_t n : sizes) {
        EXPECT_EQ(CMemPool::alloc(n), nullptr) << n;
        EXPECT_EQ(CMemPool::allocLarge(n), nullptr) << n;
    }
    void* block = CMemPool::alloc(64);
    fill(block, 64, 5);
    EXPECT_EQ(CMemPool::realloc(block, UINT64_MAX), nullptr);
    EXPECT_TRUE(holds(block, 64, 5));
    CMemPool::free(block);
}

TEST(CMemPool, Realloc)
{
    struct Case {
        uint64_t from;  // 0: start from null
        uint64_t to;
        bool same;
        unsigned tag;
        uint64_t capacity;
    };
    const Case cases[] = {
        {32, 32, true, 1, 32},        {17, 32, true, 1, 32},
        {32, 20, false, 1, 32},       {32, 100, false, 6, 112},
        {4080, 16, false, 0, 16},     {32, 5000, false, 255, 5000},
        {5000, 5000, true, 255, 5000}, {5000, 100, false, 6, 112},
        {5000, 6000, false, 255, 6000}, {5000, 4080, false, 254, 4080},
        {0, 100, false, 6, 112},      {0, 0, false, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        void* old = c.from ? CMemPool::alloc(c.from) : nullptr;
        const uint64_t oldCapacity = old ? CMemPool::capacityOf(old) : 0;
        if (old) fill(old, oldCapacity, 29);
        void* fresh = CMemPool::realloc(old, c.to);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh == old, c.same);
        EXPECT_EQ(CMemPool::tagOf(fresh), c.tag);
        EXPECT_EQ(CMemPool::capacityOf(fresh), c.capacity);
        const uint64_t kept = oldCapacity < c.to ? oldCapacity : c.to;
        EXPECT_TRUE(holds(fresh, kept, 29));
        CMemPool::free(fresh);
    }
}

TEST(CMemPool, ReallocReleasesTheOldPooledBlock)
{
    SKIP_IF_PASSTHROUGH();
    void* old = CMemPool::alloc(32);
    void* fresh = CMemPool::realloc(old, 100);
    ASSERT_NE(fresh, old);
    // The old block went back to its class and is the next one handed out.
    EXPECT_EQ(CMemPool::alloc(32), old);
    CMemPool::free(old);
    CMemPool::free(fresh);
}

TEST(CMemPool, ZlibHooks)
{
    void* block = CMemPool::zlibAlloc(nullptr, 3, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CMemPool::tagOf(block), 1);
    CMemPool::zlibFree(nullptr, block);
    if (!QEL_POOL_PASSTHROUGH) {
        EXPECT_EQ(CMemPool::alloc(32), block);
        CMemPool::free(block);
    }

    void* large = CMemPool::zlibAlloc(nullptr, 65536, 2);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(CMemPool::capacityOf(large), 131072u);
    CMemPool::zlibFree(nullptr, large);

    // A product beyond 32 bits must not wrap into a small block.
    EXPECT_EQ(CMemPool::zlibAlloc(nullptr, 65536, 65536), nullptr);
    EXPECT_EQ(CMemPool::zlibAlloc(nullptr, UINT32_MAX, 2), nullptr);

    // A null block is ignored: neither the thread's magazine nor the shared list changes.
    const CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
    const CMemPoolMagazine before = cache ? cache->magazines[0] : CMemPoolMagazine{};
    const CMemPoolBucket* b0 = CMemPool::bucket(0);
    void* top = b0->freeList.top();
    const uint64_t generation = b0->freeList.generation();
    CMemPool::zlibFree(nullptr, nullptr);
    EXPECT_EQ(b0->freeList.top(), top);
    EXPECT_EQ(b0->freeList.generation(), generation);
    if (cache) {
        EXPECT_EQ(cache->magazines[0].top, before.top);
        EXPECT_EQ(cache->magazines[0].count, before.count);
    }
}

TEST(CMemPool, MemAllocatorObjectsLiveInThePool)
{
    struct Buffer : qel::CQelMemAllocator {
        uint8_t bytes[200];
    };
    Buffer* buffer = new Buffer;
    EXPECT_EQ(CMemPool::tagOf(buffer), (sizeof(Buffer) + 15) / 16 - 1);
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    delete buffer;
    if (QEL_POOL_PASSTHROUGH) return;
    // Deleting returned it to its class.
    void* again = CMemPool::alloc(sizeof(Buffer));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again), address);
    CMemPool::free(again);
}

// ---- Real-time reserves ------------------------------------------------------------------------
// Classes of sizes no other test of this program uses: each test starts from a class no
// real-time thread has touched.

// The classes a real-time thread takes from are kept stocked by keepReserves: a burst as large
// as the reserve carves nothing on that thread; one that empties the list doubles the reserve.
TEST(CMemPool, RealtimeThreadsClassesAreKeptStocked)
{
    SKIP_IF_PASSTHROUGH();
    constexpr uint64_t kSize = 3504;
    CMemPoolBucket* b = CMemPool::bucket(218);
    auto onRealtimeThread = [](auto work) {
        std::thread audio([&] {
            CMemPool::markRealtimeThread();
            EXPECT_TRUE(CMemPool::isRealtimeThread());
            work();
        });
        audio.join();
    };
    EXPECT_FALSE(CMemPool::isRealtimeThread());
    onRealtimeThread([] { CMemPool::free(CMemPool::alloc(kSize)); });
    EXPECT_TRUE(b->realtimeUse.load());
    CMemPool::keepReserves();
    const int64_t reserve = CMemPool::reserveOf(b);
    EXPECT_GE(reserve, int64_t(CMemPool::kBaseReserveBytes / b->stride));
    EXPECT_GE(b->freeBlocks.load(), reserve);

    // The classes up to twice its size hold nothing either: a real-time thread takes their
    // blocks before it carves.
    CMemPool::flushThreadCache();
    std::vector<void*> near;
    for (unsigned j = 219; j < CMemPool::kClassCount; ++j)
        for (void* p : drainList(*CMemPool::bucket(j))) near.push_back(p);
    const void* chunks = b->chunks;
    const int64_t listed = b->freeBlocks.load();
    onRealtimeThread([&] {
        std::vector<void*> blocks;
        for (int64_t k = 0; k < listed; ++k) blocks.push_back(CMemPool::alloc(kSize));
        EXPECT_EQ(b->chunks, chunks) << "the burst was served from the reserve";
        blocks.push_back(CMemPool::alloc(kSize));  // one more than the list holds
        for (void* p : blocks) CMemPool::free(p);
    });
    EXPECT_NE(b->chunks, chunks);
    EXPECT_GT(CMemPool::reserveOf(b), reserve) << "a burst that emptied the list raised the reserve";
    for (void* p : near) CMemPool::free(p);

    // The count follows the list exactly once quiet. This thread's cache may still hold a block
    // of this size from an earlier test; the flush below would add it to the list.
    CMemPool::flushThreadCache();
    CMemPool::keepReserves();
    const int64_t counted = b->freeBlocks.load();
    const std::vector<void*> drained = drainList(*b);
    EXPECT_EQ(int64_t(drained.size()), counted);
    EXPECT_EQ(b->freeBlocks.load(), 0);
    for (void* p : drained) CMemPool::free(p);
    CMemPool::flushThreadCache();
    EXPECT_EQ(b->freeBlocks.load(), counted);
}

// Work a real-time thread may drop takes kept blocks only: none left means null (and a larger
// reserve), never a new chunk.
TEST(CMemPool, DroppableWorkOnARealtimeThreadNeverCarves)
{
    SKIP_IF_PASSTHROUGH();
    constexpr uint64_t kSize = 3408;
    CMemPoolBucket* b = CMemPool::bucket(212);
    // Whatever earlier tests left on the class's list is set aside: the list starts empty.
    CMemPool::flushThreadCache();
    const std::vector<void*> aside = drainList(*b);
    const void* chunks = b->chunks;
    const int64_t extra = b->realtimeExtra.load();
    void* first = nullptr;
    std::thread audio([&] {
        CMemPool::markRealtimeThread();
        first = CMemPool::allocKept(kSize);
    });
    audio.join();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(b->chunks, chunks) << "nothing carved";
    EXPECT_TRUE(b->realtimeUse.load());
    EXPECT_GT(b->realtimeExtra.load(), extra) << "the shortage raised the reserve";
    CMemPool::keepReserves();
    std::thread again([&] {
        CMemPool::markRealtimeThread();
        first = CMemPool::allocKept(kSize);
    });
    again.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CMemPool::tagOf(first), 212);
    CMemPool::free(first);
    void* elsewhere = CMemPool::allocKept(kSize);
    EXPECT_NE(elsewhere, nullptr) << "off a real-time thread as alloc";
    CMemPool::free(elsewhere);
    for (void* p : aside) CMemPool::free(p);
}

// A host block's mark lasts the block: inside it (and inside a scope within it) the thread
// takes kept blocks only and hands its large blocks over; after it, the same thread allocates
// as any other, as when the host opens the editor there.
TEST(CMemPool, TheRealtimeMarkOfABlockEndsWithIt)
{
    SKIP_IF_PASSTHROUGH();
    constexpr uint64_t kSize = 3312;
    CMemPoolBucket* b = CMemPool::bucket(206);
    CMemPool::flushThreadCache();
    const std::vector<void*> aside = drainList(*b);
    CMemPool::keepReserves();
    ASSERT_EQ(CMemPool::deferredLargeCount(), 0);
    std::thread host([&] {
        EXPECT_FALSE(CMemPool::isRealtimeThread());
        {
            CMemPool::CRealtimeScope block;
            EXPECT_TRUE(CMemPool::isRealtimeThread());
            {
                CMemPool::CRealtimeScope inner;
                EXPECT_TRUE(CMemPool::isRealtimeThread());
            }
            EXPECT_TRUE(CMemPool::isRealtimeThread()) << "an inner scope keeps the block's mark";
            EXPECT_EQ(CMemPool::allocKept(kSize), nullptr) << "the class's list is empty";
            CMemPool::free(CMemPool::alloc(5000));
            EXPECT_EQ(CMemPool::deferredLargeCount(), 1);
        }
        EXPECT_FALSE(CMemPool::isRealtimeThread());
        void* after = CMemPool::allocKept(kSize);
        EXPECT_NE(after, nullptr) << "a new chunk, as for any thread";
        if (after) CMemPool::free(after);
        CMemPool::free(CMemPool::alloc(5000));
        EXPECT_EQ(CMemPool::deferredLargeCount(), 1) << "straight back to the system";
    });
    host.join();
    EXPECT_TRUE(b->realtimeUse.load()) << "the class the block used stays kept";
    CMemPool::keepReserves();
    EXPECT_EQ(CMemPool::deferredLargeCount(), 0);
    for (void* p : aside) CMemPool::free(p);
}

// A real-time thread whose class holds nothing (nothing made it stocked yet) takes a listed
// block of the nearest class up to twice its size instead of a new chunk; the block goes back
// to its own class. Beyond twice the size, nothing serves and the class is carved.
TEST(CMemPool, ARealtimeThreadTakesANearLargerBlockBeforeCarving)
{
    SKIP_IF_PASSTHROUGH();
    constexpr unsigned kClass = 100;  // 1616 bytes; up to twice that: classes 101 to 201
    CMemPool::flushThreadCache();
    std::vector<void*> aside;
    for (unsigned j = kClass; j <= 201; ++j)
        for (void* p : drainList(*CMemPool::bucket(j))) aside.push_back(p);
    CMemPoolBucket* own = CMemPool::bucket(kClass);
    CMemPoolBucket* larger = CMemPool::bucket(150);  // 2416 bytes
    CMemPool::keepReserveFor(2416);
    const int64_t listed = larger->freeBlocks.load();
    ASSERT_GT(listed, 0);
    const void* chunks = own->chunks;
    void* block = nullptr;
    std::thread audio([&] {
        CMemPool::CRealtimeScope realtime;
        block = CMemPool::alloc(1616);
    });
    audio.join();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CMemPool::tagOf(block), 150);
    EXPECT_EQ(own->chunks, chunks) << "nothing carved";
    EXPECT_TRUE(own->realtimeUse.load()) << "the class is stocked from now on";
    EXPECT_EQ(larger->freeBlocks.load(), listed - 1);
    CMemPool::free(block);
    CMemPool::flushThreadCache();
    EXPECT_EQ(larger->freeBlocks.load(), listed) << "back to the class it came from";

    // Off a real-time thread the class is carved as before.
    for (void* p : drainList(*own)) aside.push_back(p);
    void* carved = CMemPool::alloc(1616);
    EXPECT_EQ(CMemPool::tagOf(carved), kClass);
    CMemPool::free(carved);
    for (void* p : aside) CMemPool::free(p);
}

// A host's new audio thread takes a thread cache made ahead at its first block; the one it
// leaves at its exit waits for the next.
TEST(CMemPool, NewThreadsTakeCachesMadeAhead)
{
    SKIP_IF_PASSTHROUGH();
    CMemPoolThreadCache::keepSpares(2);
    EXPECT_GE(CMemPoolThreadCache::spareCount(), 2);
    const int before = CMemPoolThreadCache::spareCount();
    int during = -1;
    std::thread audio([&] {
        CMemPool::CRealtimeScope realtime;
        CMemPool::free(CMemPool::alloc(48));
        during = CMemPoolThreadCache::spareCount();
    });
    audio.join();
    EXPECT_EQ(during, before - 1);
    EXPECT_EQ(CMemPoolThreadCache::spareCount(), before);
    CMemPool::keepReserves();
    EXPECT_GE(CMemPoolThreadCache::spareCount(), CMemPool::kSpareThreadCaches);
}

// Code that knows its real-time part's sizes has the class stocked ahead of the first use.
TEST(CMemPool, KeepReserveForStocksAClassAhead)
{
    SKIP_IF_PASSTHROUGH();
    CMemPoolBucket* b = CMemPool::bucket(202);
    CMemPool::keepReserveFor(3248);
    EXPECT_TRUE(b->realtimeUse.load());
    EXPECT_GE(b->freeBlocks.load(), CMemPool::reserveOf(b));
    CMemPool::keepReserveFor(100000);  // beyond the classes: nothing to keep
}

// A large block freed on a real-time thread goes back to the system from keepReserves, never
// from that thread, however many wait; past the bound the next large allocation off the
// real-time threads takes them when keepReserves does not come.
TEST(CMemPool, LargeBlocksFreedOnARealtimeThreadWaitForKeepReserves)
{
    CMemPool::keepReserves();
    ASSERT_EQ(CMemPool::deferredLargeCount(), 0);
    std::vector<void*> blocks;
    for (int64_t k = 0; k < CMemPool::kMaxDeferredLarge + 5; ++k) blocks.push_back(CMemPool::alloc(5000));
    std::thread audio([&] {
        CMemPool::markRealtimeThread();
        CMemPool::free(blocks[0]);
        EXPECT_EQ(CMemPool::deferredLargeCount(), 1);
        for (size_t k = 1; k < blocks.size(); ++k) CMemPool::free(blocks[k]);
        EXPECT_EQ(CMemPool::deferredLargeCount(), int64_t(blocks.size()));
        // Its own large allocation (a fault of its caller) does not make it free the others.
        CMemPool::free(CMemPool::alloc(5000));
        EXPECT_EQ(CMemPool::deferredLargeCount(), int64_t(blocks.size()) + 1);
    });
    audio.join();
    CMemPool::free(CMemPool::alloc(5000));
    EXPECT_EQ(CMemPool::deferredLargeCount(), 0);
    // Below the bound they wait for keepReserves.
    void* last = CMemPool::alloc(5000);
    std::thread again([last] {
        CMemPool::markRealtimeThread();
        CMemPool::free(last);
    });
    again.join();
    void* other = CMemPool::alloc(5000);
    EXPECT_EQ(CMemPool::deferredLargeCount(), 1);
    CMemPool::free(other);
    CMemPool::keepReserves();
    EXPECT_EQ(CMemPool::deferredLargeCount(), 0);
}

// The unload clean-up, in a child process, while another thread still holds a magazine:
// afterwards no class may keep a chunk or a list pointing into freed memory, and that
// thread's exit must not run the pool's (deleted) exit hook.
TEST(CMemPoolDeathTest, ReleaseAllFreesEveryChunk)
{
    SKIP_IF_PASSTHROUGH();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto unload = [] {
        std::atomic<int> stage{0};
        std::thread host([&] {
            for (uint64_t n : {16, 1600, 4080}) CMemPool::free(CMemPool::alloc(n));
            stage = 1;
            while (stage.load() != 2) std::this_thread::yield();
        });
        while (stage.load() != 1) std::this_thread::yield();
        for (uint64_t n : {16, 1600, 4080}) CMemPool::free(CMemPool::alloc(n));
        CMemPool::releaseAll();
        stage = 2;
        host.join();
        for (unsigned i = 0; i < CMemPool::kClassCount; ++i) {
            const CMemPoolBucket* b = CMemPool::bucket(i);
            if (b->chunks || b->freeList.top()) std::_Exit(1);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(unload(), testing::ExitedWithCode(0), "");
}
