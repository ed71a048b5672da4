#include <gtest/gtest.h>

#include <cstdint>

#include "Audio/CBlockBufferPool.h"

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

}  // namespace
