#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/CQelMemAllocator.h"

using qel::CMemPool;
using qel::CMemPoolBucket;

namespace {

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

// What CMemPool::alloc does for one class, on a descriptor private to the test.
void* allocFrom(CMemPoolBucket& b)
{
    void* block = b.freeList.pop();
    return block ? block : CMemPool::allocSlow(&b);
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
        EXPECT_GE(b->nextChunkCount, 4u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&b->freeList) % 16, 0u);
    }

    // Limit by stride, at both ends of every band.
    struct Band {
        unsigned cls;
        uint64_t limit;
    };
    const Band bands[] = {{0, 384},  {13, 384}, {14, 256}, {29, 256},
                          {30, 64},  {61, 64},  {62, 48},  {254, 48}};
    for (const Band& band : bands)
        EXPECT_EQ(CMemPool::bucket(band.cls)->chunkLimit, band.limit) << "class " << band.cls;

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

// Each allocSlow on an uncontended descriptor carves a new chunk; the free list then shows
// exactly how many blocks it held and in which order they come out.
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
    };
    for (const Limit& lim : limits) {
        SCOPED_TRACE(lim.cls);
        CMemPoolBucket b;
        CMemPool::initBucket(&b, uint64_t(lim.cls + 1) * 16, uint8_t(lim.cls));
        for (uint64_t expected : lim.counts) {
            void* previousChunk = b.chunks;
            void* block = CMemPool::allocSlow(&b);
            ASSERT_NE(b.chunks, previousChunk);
            EXPECT_EQ(nextLink(b.chunks), previousChunk);

            uint8_t* first = firstPayload(b.chunks);
            EXPECT_EQ(block, first);
            EXPECT_EQ(CMemPool::tagOf(block), lim.cls);
            // The rest come out highest first, one stride apart, each tagged.
            uint64_t count = 1;
            uint8_t* want = first + (expected - 1) * b.stride;
            while (void* p = b.freeList.pop()) {
                ASSERT_EQ(p, want) << "block " << count;
                EXPECT_EQ(CMemPool::tagOf(p), lim.cls);
                want -= b.stride;
                ++count;
            }
            EXPECT_EQ(count, expected);
            // The last block ends inside the chunk's count * stride + 24 bytes.
            EXPECT_LE(first + expected * b.stride - 16,
                      static_cast<uint8_t*>(b.chunks) + expected * b.stride + 24);
        }
        CMemPool::freeChunks(&b);
        EXPECT_EQ(b.chunks, nullptr);
        EXPECT_EQ(b.freeList.top(), nullptr);
    }
}

TEST(CMemPool, FirstChunkServesFourThenNextHoldsSix)
{
    CMemPoolBucket b;
    CMemPool::initBucket(&b, 48, 2);
    void* got[5];
    for (int k = 0; k < 4; ++k) got[k] = allocFrom(b);
    void* firstChunk = b.chunks;
    EXPECT_EQ(nextLink(firstChunk), nullptr);
    EXPECT_EQ(b.freeList.top(), nullptr);
    uint8_t* first = firstPayload(firstChunk);
    EXPECT_EQ(got[0], first);
    EXPECT_EQ(got[1], first + 3 * 64);
    EXPECT_EQ(got[2], first + 2 * 64);
    EXPECT_EQ(got[3], first + 1 * 64);

    got[4] = allocFrom(b);
    EXPECT_NE(b.chunks, firstChunk);
    EXPECT_EQ(nextLink(b.chunks), firstChunk);
    EXPECT_EQ(got[4], firstPayload(b.chunks));
    int left = 0;
    while (b.freeList.pop()) ++left;
    EXPECT_EQ(left, 5);
    EXPECT_EQ(b.nextChunkCount, 9u);
    CMemPool::freeChunks(&b);
}

// A thread that finds the chunk lock taken keeps polling the free list instead of
// waiting for the lock.
TEST(CMemPool, SlowPathTakesFreedBlockWhileLockIsHeld)
{
    CMemPoolBucket b;
    CMemPool::initBucket(&b, 64, 3);
    ASSERT_FALSE(b.lock.test_and_set());

    alignas(16) uint8_t storage[96] = {};
    void* block = storage + 16;
    storage[15] = 3;

    void* got = nullptr;
    std::thread waiter([&] { got = CMemPool::allocSlow(&b); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b.freeList.push(block);
    waiter.join();

    EXPECT_EQ(got, block);
    EXPECT_EQ(b.chunks, nullptr);
    b.lock.clear();
}

TEST(CMemPool, FreedBlocksComeBackLastInFirstOut)
{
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
    EXPECT_EQ(CMemPool::alloc(32), block);
    CMemPool::free(block);

    void* large = CMemPool::zlibAlloc(nullptr, 65536, 2);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(CMemPool::capacityOf(large), 131072u);
    CMemPool::zlibFree(nullptr, large);

    // A product beyond 32 bits must not wrap into a small block.
    EXPECT_EQ(CMemPool::zlibAlloc(nullptr, 65536, 65536), nullptr);
    EXPECT_EQ(CMemPool::zlibAlloc(nullptr, UINT32_MAX, 2), nullptr);

    // A null block is ignored: no free list changes.
    const CMemPoolBucket* b0 = CMemPool::bucket(0);
    void* top = b0->freeList.top();
    const uint64_t generation = b0->freeList.generation();
    CMemPool::zlibFree(nullptr, nullptr);
    EXPECT_EQ(b0->freeList.top(), top);
    EXPECT_EQ(b0->freeList.generation(), generation);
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
    // Deleting returned it to its class.
    void* again = CMemPool::alloc(sizeof(Buffer));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again), address);
    CMemPool::free(again);
}

// The unload clean-up, in a child process: afterwards no class may keep a chunk or a free
// list pointing into freed memory.
TEST(CMemPoolDeathTest, ReleaseAllFreesEveryChunk)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto unload = [] {
        for (uint64_t n : {16, 1600, 4080}) CMemPool::free(CMemPool::alloc(n));
        CMemPool::releaseAll();
        for (unsigned i = 0; i < CMemPool::kClassCount; ++i) {
            const CMemPoolBucket* b = CMemPool::bucket(i);
            if (b->chunks || b->freeList.top()) std::_Exit(1);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(unload(), testing::ExitedWithCode(0), "");
}
