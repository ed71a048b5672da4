#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "Audio/CBlockBufferPool.h"
#include "Core/CMemPool.h"

using qel::CBlockBufferPool;

namespace {

struct PoolFixture : public ::testing::Test {
    void SetUp() override { pool = CBlockBufferPool::create(); }
    void TearDown() override { CBlockBufferPool::destroy(pool); }
    CBlockBufferPool* pool = nullptr;
};

TEST_F(PoolFixture, SizeClassesHeaderAndAlignment)
{
    struct Row {
        int32_t size;
        int32_t list;
        int32_t capacity;
    } rows[] = {
        {8, 0, 512},         {512, 0, 512},     {513, 1, 1024},  {4096, 7, 4096}, {65536, 127, 65536},
        {65537, 128, 65537}, {100000, 128, 100000},
        // An empty request must not index list -1.
        {0, 0, 512},         {-7, 0, 512},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        double* data = CBlockBufferPool::acquire(pool, r.size);
        ASSERT_NE(data, nullptr);
        const CBlockBufferPool::CHeader* h = CBlockBufferPool::header(data);
        EXPECT_EQ(h->listIndex, r.list);
        EXPECT_EQ(h->capacity, r.capacity);
        EXPECT_EQ(h->refCount, 1);
        EXPECT_EQ(h->pool, pool);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<char*>(data) - static_cast<char*>(h->raw), 48);
        // The whole capacity is writable (the sanitizer tree checks the bounds).
        for (int32_t i = 0; i < r.capacity / 8; ++i) data[i] = i;
        EXPECT_EQ(pool->outstanding, 1);
        CBlockBufferPool::release(data);
        EXPECT_EQ(pool->outstanding, 0);
    }
}

TEST_F(PoolFixture, ReuseIsLastInFirstOutAndNotCleared)
{
    double* a = CBlockBufferPool::acquire(pool, 800);
    double* b = CBlockBufferPool::acquire(pool, 1024);  // same class as a
    ASSERT_NE(a, b);
    b[1] = 42.0;
    CBlockBufferPool::release(a);
    CBlockBufferPool::release(b);
    EXPECT_EQ(pool->freeCount(1), 2);
    EXPECT_EQ(CBlockBufferPool::acquire(pool, 520), b);
    EXPECT_EQ(*reinterpret_cast<double**>(b), a);  // the stale link stays
    EXPECT_EQ(b[1], 42.0);
    EXPECT_EQ(CBlockBufferPool::acquire(pool, 1000), a);
    EXPECT_EQ(pool->freeCount(1), 0);
    // Another class does not take from list 1.
    double* c = CBlockBufferPool::acquire(pool, 100);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    for (double* p : {a, b, c}) CBlockBufferPool::release(p);
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(PoolFixture, ExtraHolderKeepsTheBufferUntilItsRelease)
{
    double* a = CBlockBufferPool::acquire(pool, 64);
    CBlockBufferPool::addRef(a);
    EXPECT_EQ(CBlockBufferPool::refCount(a), 2);
    CBlockBufferPool::release(a);
    EXPECT_EQ(pool->freeCount(0), 0);
    EXPECT_EQ(CBlockBufferPool::refCount(a), 1);
    CBlockBufferPool::release(a);
    EXPECT_EQ(pool->freeCount(0), 1);
    EXPECT_EQ(CBlockBufferPool::refCount(a), 1);  // a free buffer keeps its count
    // Null is a holder's empty place, not a buffer.
    CBlockBufferPool::release(nullptr);
    CBlockBufferPool::addRef(nullptr);
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(PoolFixture, LargeListServesItsHeadOrDropsIt)
{
    double* big = CBlockBufferPool::acquire(pool, 100000);
    CBlockBufferPool::release(big);
    double* again = CBlockBufferPool::acquire(pool, 70000);
    EXPECT_EQ(again, big);
    EXPECT_EQ(CBlockBufferPool::capacity(again), 100000);
    CBlockBufferPool::release(again);
    double* larger = CBlockBufferPool::acquire(pool, 200000);
    EXPECT_EQ(CBlockBufferPool::capacity(larger), 200000);
    EXPECT_EQ(pool->freeCount(CBlockBufferPool::kLargeList), 0);  // the small one was dropped
    larger[200000 / 8 - 1] = 1.0;
    CBlockBufferPool::release(larger);
    EXPECT_EQ(pool->freeCount(CBlockBufferPool::kLargeList), 1);
}

// Activation reserves buffers in the class of the longest block; every shorter request whose
// own class is empty takes one, and gives it back to the reserve's class. Nothing above that
// class draws on it.
TEST_F(PoolFixture, AReserveServesEveryShorterBlock)
{
    CBlockBufferPool::release(CBlockBufferPool::acquire(pool, 8));  // one buffer of list 0
    ASSERT_TRUE(CBlockBufferPool::reserve(pool, 4096, 6));
    EXPECT_EQ(pool->freeCount(7), 6);
    EXPECT_EQ(pool->freeCount(0), 1);

    double* own = CBlockBufferPool::acquire(pool, 8);
    EXPECT_EQ(CBlockBufferPool::listIndex(own), 0) << "a class's own buffer first";
    double* shorter = CBlockBufferPool::acquire(pool, 100);
    EXPECT_EQ(CBlockBufferPool::listIndex(shorter), 7);
    double* middle = CBlockBufferPool::acquire(pool, 1500);
    EXPECT_EQ(CBlockBufferPool::listIndex(middle), 7);
    double* longer = CBlockBufferPool::acquire(pool, 8192);
    EXPECT_EQ(CBlockBufferPool::listIndex(longer), 15) << "above the reserve: a buffer of its own";
    EXPECT_EQ(pool->freeCount(7), 4);
    for (double* p : {own, shorter, middle, longer}) CBlockBufferPool::release(p);
    EXPECT_EQ(pool->freeCount(7), 6);
    EXPECT_EQ(pool->freeCount(0), 1);
    EXPECT_EQ(pool->outstanding, 0);

    // A shorter longest block later keeps the larger reserve, which serves it too.
    ASSERT_TRUE(CBlockBufferPool::reserve(pool, 512, 10));
    EXPECT_EQ(pool->freeCount(7), 10);
    EXPECT_EQ(pool->freeCount(0), 1);
}

// The reserve keeps twice the most buffers held at once: another thread makes what it lacks
// and hands it over; the audio thread files it at its next miss instead of making buffers.
TEST_F(PoolFixture, TopUpHandsOverWhatTheLoadCallsFor)
{
    ASSERT_TRUE(CBlockBufferPool::reserve(pool, 1024, 0));
    EXPECT_EQ(CBlockBufferPool::topUp(pool), CBlockBufferPool::kMinReserve);
    std::vector<double*> held;
    for (int i = 0; i < 20; ++i) held.push_back(CBlockBufferPool::acquire(pool, 1024));
    EXPECT_EQ(pool->peak.load(), 20);
    EXPECT_EQ(pool->reserveMade.load(), 20) << "16 handed over, 4 made on the spot";
    for (double* p : held) CBlockBufferPool::release(p);
    held.clear();

    EXPECT_EQ(CBlockBufferPool::topUp(pool), 20);
    EXPECT_EQ(pool->freeCount(1), 20) << "not filed before a miss";
    for (int i = 0; i < 40; ++i) held.push_back(CBlockBufferPool::acquire(pool, 1024));
    EXPECT_EQ(pool->reserveMade.load(), 40) << "the hand-over served, nothing new was made";
    EXPECT_EQ(CBlockBufferPool::topUp(pool), 40);
    for (double* p : held) CBlockBufferPool::release(p);
    EXPECT_EQ(pool->outstanding, 0);
}

// A real-time thread never reaches the system allocator for a buffer: one above the memory
// pool's classes that nothing kept can serve is refused and counted, and the holder goes
// without; one of the pool's classes comes from its real-time reserve. Other threads make
// either.
TEST_F(PoolFixture, ARealtimeThreadIsRefusedWhatOnlyTheSystemWouldMake)
{
    // A size no kept large block of the memory pool happens to fit.
    constexpr int32_t kLarge = 40000;
    double* got[3] = {};
    std::thread audio([&] {
        qel::CMemPool::CRealtimeScope realtime;
        got[0] = CBlockBufferPool::acquire(pool, kLarge);
        got[1] = CBlockBufferPool::acquire(pool, 512);
    });
    audio.join();
    EXPECT_EQ(got[0], nullptr);
    EXPECT_NE(got[1], nullptr);
    EXPECT_EQ(pool->refused.load(), 1);
    CBlockBufferPool::release(got[1]);
    EXPECT_EQ(pool->outstanding, 0);

    got[2] = CBlockBufferPool::acquire(pool, kLarge);
    ASSERT_NE(got[2], nullptr);
    CBlockBufferPool::release(got[2]);
    std::thread again([&] {
        qel::CMemPool::CRealtimeScope realtime;
        got[0] = CBlockBufferPool::acquire(pool, kLarge);
    });
    again.join();
    EXPECT_EQ(got[0], got[2]) << "a buffer made before serves the real-time thread";
    CBlockBufferPool::release(got[0]);
    EXPECT_EQ(pool->refused.load(), 1);
}

}  // namespace
