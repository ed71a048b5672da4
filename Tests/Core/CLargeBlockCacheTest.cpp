// The large-block cache: large blocks come back for the same size (also when given back with
// their request's size), each size keeps a bounded number, small requests stay with the pool's
// classes, filling ahead works, and a real-time thread writing a kept block does not have the
// system map its pages.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <thread>
#include <vector>

#include "Core/CLargeBlockCache.h"
#include "Core/CMemPool.h"

using qel::CLargeBlockCache;
using qel::CMemPool;

namespace {

constexpr uint64_t kSize = 262152;  // 32769 doubles: the bins of a 65536-sample spectrum
constexpr uint64_t kRounded = 262400;

TEST(LargeBlockCache, FreedBlocksReturnForTheSameRoundedSize)
{
    CLargeBlockCache::releaseAll();
    void* small = CLargeBlockCache::alloc(4000);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(CMemPool::tagOf(small), CMemPool::kLargeTag) << "pool classes serve what they can";
    CLargeBlockCache::free(small);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), 0u);

    void* block = CLargeBlockCache::alloc(kSize);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(CMemPool::capacityOf(block), kRounded);
    CLargeBlockCache::free(block);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded);
    EXPECT_EQ(CLargeBlockCache::alloc(kRounded - 100), block) << "the same granule";
    void* other = CLargeBlockCache::alloc(kRounded + 1);
    EXPECT_NE(other, block);
    CLargeBlockCache::free(other);
    CLargeBlockCache::free(block);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded * 2 + CLargeBlockCache::kGranule);
    CLargeBlockCache::releaseAll();
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), 0u);
}

TEST(LargeBlockCache, BlocksGivenBackWithTheirRequestGoWhereTheirHeaderWouldSend)
{
    CLargeBlockCache::releaseAll();
    void* small = CLargeBlockCache::alloc(4000);
    ASSERT_NE(small, nullptr);
    CLargeBlockCache::free(small, 4000);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), 0u) << "a pool class's block goes back to its class";

    std::vector<void*> blocks;
    for (int i = 0; i < CLargeBlockCache::kBlocksPerSize + 2; ++i) blocks.push_back(CLargeBlockCache::alloc(kSize));
    CLargeBlockCache::free(blocks[0], kSize);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded);
    EXPECT_EQ(CLargeBlockCache::alloc(kRounded - 100), blocks[0]) << "filed under its rounded size";
    for (void* b : blocks) CLargeBlockCache::free(b, kSize);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded * CLargeBlockCache::kBlocksPerSize) << "the row's bound holds";
    CLargeBlockCache::releaseAll();
}

TEST(LargeBlockCache, EachSizeKeepsABoundedNumber)
{
    CLargeBlockCache::releaseAll();
    std::vector<void*> blocks;
    for (int i = 0; i < CLargeBlockCache::kBlocksPerSize + 5; ++i) blocks.push_back(CLargeBlockCache::alloc(kSize));
    for (void* b : blocks) CLargeBlockCache::free(b);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded * CLargeBlockCache::kBlocksPerSize);
    // Pool blocks that did not come from the cache are taken too.
    CLargeBlockCache::releaseAll();
    CLargeBlockCache::free(CMemPool::alloc(kRounded));
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded);
    CLargeBlockCache::releaseAll();
}

TEST(LargeBlockCache, ReserveFillsAheadUpToTheBound)
{
    CLargeBlockCache::releaseAll();
    EXPECT_EQ(CLargeBlockCache::reserve(kSize, 8), 8);
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded * 8);
    EXPECT_EQ(CLargeBlockCache::reserve(kSize, 4), 8) << "never shrinks";
    EXPECT_EQ(CLargeBlockCache::reserve(kSize, 1000), CLargeBlockCache::kBlocksPerSize);
    EXPECT_EQ(CLargeBlockCache::reserve(100, 4), 0) << "small sizes are the pool's";
    // Every row taken by another size: nothing can be kept for a new one.
    CLargeBlockCache::releaseAll();
    for (int r = 0; r < CLargeBlockCache::kSizeRows; ++r)
        CLargeBlockCache::reserve(8192 + uint64_t(r) * CLargeBlockCache::kGranule, 1);
    EXPECT_EQ(CLargeBlockCache::reserve(kSize, 2), 0);
    CLargeBlockCache::releaseAll();
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), 0u);
}

// On a real-time thread only kept blocks come out, and topUp brings the size back to its
// reserve; elsewhere a size with none kept still gets a block.
TEST(LargeBlockCache, RealtimeThreadTakesKeptBlocksOnlyAndTopUpRefills)
{
    CLargeBlockCache::releaseAll();
    ASSERT_EQ(CLargeBlockCache::reserve(kSize, 3), 3);
    EXPECT_EQ(CLargeBlockCache::reserve(100, 3), 0) << "a pool size: the pool's reserve stocks its class";
    std::vector<void*> taken;
    std::thread audio([&] {
        CMemPool::markRealtimeThread();
        for (int i = 0; i < 4; ++i) taken.push_back(CLargeBlockCache::allocKept(kSize));
        void* small = CLargeBlockCache::allocKept(100);
        EXPECT_NE(small, nullptr) << "pool sizes come from the pool's kept blocks";
        CLargeBlockCache::free(small);
    });
    audio.join();
    EXPECT_NE(taken[0], nullptr);
    EXPECT_NE(taken[2], nullptr);
    EXPECT_EQ(taken[3], nullptr) << "none kept: no block rather than the system allocator";
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), 0u);
    CLargeBlockCache::topUp();
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded * 3) << "back to the reserve";
    CLargeBlockCache::topUp();
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), kRounded * 3) << "nothing drawn since";

    void* other = CLargeBlockCache::allocKept(kSize * 2);
    EXPECT_NE(other, nullptr) << "off the real-time thread a new block is made";
    CLargeBlockCache::free(other);
    for (void* b : taken)
        if (b) CLargeBlockCache::free(b);
    CLargeBlockCache::releaseAll();
    EXPECT_EQ(CLargeBlockCache::cachedBytes(), 0u);
}

// Blocks made for the cache (reserved, or topped up after a draw) are written where they are
// made: the audio thread filling them takes no page faults (4 MiB blocks come straight from
// the system, untouched, so each of their 1024 pages would fault).
TEST(LargeBlockCache, KeptBlocksAreWrittenWhereTheyAreMade)
{
    constexpr uint64_t kBig = uint64_t(4) << 20;
    CLargeBlockCache::releaseAll();
    ASSERT_EQ(CLargeBlockCache::reserve(kBig, 2), 2);
    auto faultsWhileFilling = [] {
        long faults = -1;
        std::thread audio([&faults] {
            CMemPool::markRealtimeThread();
            void* blocks[2] = {CLargeBlockCache::allocKept(kBig), CLargeBlockCache::allocKept(kBig)};
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            for (void* b : blocks)
                if (b) std::memset(b, 1, kBig);
            getrusage(RUSAGE_THREAD, &after);
            faults = blocks[0] && blocks[1] ? after.ru_minflt - before.ru_minflt : -1;
            for (void* b : blocks) CLargeBlockCache::free(b);
        });
        audio.join();
        return faults;
    };
    const long reserved = faultsWhileFilling();
    EXPECT_GE(reserved, 0);
    EXPECT_LT(reserved, 64) << "reserved blocks";
    // The freed blocks went back to the row; drawn and dropped, the row is topped up anew.
    CLargeBlockCache::releaseAll();
    ASSERT_EQ(CLargeBlockCache::reserve(kBig, 2), 2);
    std::thread drain([] {
        CMemPool::markRealtimeThread();
        void* a = CLargeBlockCache::allocKept(kBig);
        void* b = CLargeBlockCache::allocKept(kBig);
        CMemPool::free(a);
        CMemPool::free(b);
    });
    drain.join();
    CMemPool::keepReserves();
    CLargeBlockCache::topUp();
    const long toppedUp = faultsWhileFilling();
    EXPECT_GE(toppedUp, 0);
    EXPECT_LT(toppedUp, 64) << "blocks of a top-up";
    CLargeBlockCache::releaseAll();
}

}  // namespace
