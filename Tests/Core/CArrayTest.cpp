#include "Core/CArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

using namespace qel;

namespace {

template <typename A>
bool storageInsideObject(const A& a)
{
    auto p = reinterpret_cast<uintptr_t>(a.data());
    auto o = reinterpret_cast<uintptr_t>(&a);
    return p >= o && p < o + sizeof(A);
}

template <typename A>
using ElementOf = std::remove_cvref_t<decltype(std::declval<A&>()[0])>;

template <typename A>
ElementOf<A> element(int i)
{
    using T = ElementOf<A>;
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(uintptr_t(i + 1) * 16);
    else if constexpr (std::is_same_v<T, CPair>)
        return CPair{reinterpret_cast<void*>(uintptr_t(i)), reinterpret_cast<void*>(uintptr_t(~i))};
    else
        return T(i * 3 + 1);
}

// Capacities after each append to a fresh array, and the append that first leaves the
// inline storage (count after which the storage is a pool block).
template <typename A>
void checkGrowth(int inlineK)
{
    const std::vector<int> expected = {1, 2, 4, 4, 7, 7, 7, 12, 12, 12, 12, 12, 20, 20, 20, 20, 20, 20, 20, 20, 33};
    A a;
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_TRUE(a.isInline());
    for (int i = 0; i < int(expected.size()); ++i) {
        a.append(element<A>(i));
        ASSERT_EQ(a.count(), i + 1);
        EXPECT_EQ(a.capacity(), expected[i]) << "after append " << i + 1;
        EXPECT_EQ(a.isInline(), a.capacity() <= inlineK) << "after append " << i + 1;
        EXPECT_EQ(storageInsideObject(a), a.isInline());
        if (!a.isInline()) {
            EXPECT_EQ(CMemPool::capacityOf(a.data()), (uint64_t(a.capacity()) * sizeof(a[0]) + 15) / 16 * 16);
        }
    }
    for (int i = 0; i < a.count(); ++i) EXPECT_TRUE(a[i] == element<A>(i)) << i;
}

}  // namespace

TEST(CArray, GrowthStepsAndInlineLimitPerInstance)
{
    checkGrowth<CPtrArray>(8);
    checkGrowth<CIntArray>(16);
    checkGrowth<CDoubleArray>(8);
    checkGrowth<CPairArray>(4);
}

TEST(CArray, EighthPointerMovesInlineContentsToPoolBlockOfTwelve)
{
    CPtrArray a;
    for (int i = 0; i < 7; ++i) a.append(element<CPtrArray>(i));
    void* const* inlineStorage = a.data();
    ASSERT_TRUE(storageInsideObject(a));
    ASSERT_EQ(a.capacity(), 7);

    a.append(element<CPtrArray>(7));
    EXPECT_NE(a.data(), inlineStorage);
    EXPECT_FALSE(storageInsideObject(a));
    EXPECT_EQ(a.capacity(), 12);
    EXPECT_EQ(CMemPool::capacityOf(a.data()), 96u);
    EXPECT_LT(CMemPool::tagOf(a.data()), 255);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], element<CPtrArray>(i));
}

TEST(CArray, SetCapacityRules)
{
    CIntArray a;
    for (int i = 0; i < 5; ++i) a.append(i);

    // Inline and within K: only the capacity changes.
    a.setCapacity(16);
    EXPECT_EQ(a.capacity(), 16);
    EXPECT_TRUE(a.isInline());
    EXPECT_TRUE(storageInsideObject(a));

    // Inline and above K: a block of exactly n elements with the contents.
    a.setCapacity(17);
    ASSERT_FALSE(a.isInline());
    EXPECT_EQ(CMemPool::capacityOf(a.data()), 80u);  // 68 bytes round up to 80
    EXPECT_EQ(a.count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], i);

    // A pool block is reallocated also when shrinking, and never returns inline.
    a.setCapacity(100);
    EXPECT_EQ(CMemPool::capacityOf(a.data()), 400u);
    a.setCapacity(4);
    EXPECT_FALSE(a.isInline());
    EXPECT_FALSE(storageInsideObject(a));
    EXPECT_EQ(CMemPool::capacityOf(a.data()), 16u);
    EXPECT_EQ(a.capacity(), 4);
    EXPECT_EQ(a.count(), 4);  // the fifth element no longer fits
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], i);

    // reserve only grows.
    a.reserve(2);
    EXPECT_EQ(a.capacity(), 4);
    a.reserve(9);
    EXPECT_EQ(a.capacity(), 9);
}

// A capacity below the count used to leave count > capacity, so the next append skipped
// growth and wrote past the storage.
TEST(CArray, ShrinkingBelowCountThenAppendingStaysInBounds)
{
    CPtrArray a;
    for (int i = 0; i < 7; ++i) a.append(element<CPtrArray>(i));
    a.setCapacity(3);
    EXPECT_EQ(a.count(), 3);
    for (int i = 3; i < 30; ++i) {
        a.append(element<CPtrArray>(i));
        ASSERT_LE(a.count(), a.capacity());
    }
    EXPECT_EQ(a[2], element<CPtrArray>(2));
    EXPECT_EQ(a[3], element<CPtrArray>(3));
    EXPECT_EQ(a[29], element<CPtrArray>(29));
}

// Appending or inserting one of the array's own elements when the pool block moves must
// not read the freed block.
TEST(CArray, AppendingOwnElementAcrossReallocationKeepsValue)
{
    for (int start : {12, 20, 33}) {
        CDoubleArray a;
        for (int i = 0; i < start; ++i) a.append(1000.5 + i);
        ASSERT_EQ(a.count(), a.capacity());
        ASSERT_FALSE(a.isInline());
        a.append(a[0]);
        EXPECT_EQ(a[start], 1000.5) << start;

        CDoubleArray b;
        for (int i = 0; i < start; ++i) b.append(2000.5 + i);
        b.insert(0, b[start - 1]);
        EXPECT_EQ(b[0], 2000.5 + start - 1) << start;
        EXPECT_EQ(b[1], 2000.5) << start;
    }
}

TEST(CArray, InsertRemoveIndexOf)
{
    CIntArray a;
    for (int i = 0; i < 20; ++i) a.append(i * 10);
    a.insert(0, -1);
    a.insert(5, -5);
    a.insert(a.count(), -99);
    ASSERT_EQ(a.count(), 23);
    EXPECT_EQ(a[0], -1);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[5], -5);
    EXPECT_EQ(a[6], 40);
    EXPECT_EQ(a[22], -99);
    EXPECT_EQ(a.indexOf(40), 6);
    EXPECT_EQ(a.indexOf(12345), -1);

    a.removeAt(0);
    a.removeAt(4);
    a.removeAt(a.count() - 1);
    ASSERT_EQ(a.count(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a[i], i * 10);

    // Out-of-range indexes: insert clamps, remove ignores.
    a.insert(-3, 7);
    a.insert(1000, 8);
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a[a.count() - 1], 8);
    const int n = a.count();
    a.removeAt(-1);
    a.removeAt(n);
    EXPECT_EQ(a.count(), n);
}

TEST(CArray, ResizeAssignCopyMove)
{
    CIntArray a;
    a.append(5);
    // Growth to hold n: steps until at least n, new elements zeroed.
    a.resize(13);
    EXPECT_EQ(a.capacity(), 20);
    EXPECT_EQ(a[0], 5);
    for (int i = 1; i < 13; ++i) EXPECT_EQ(a[i], 0);
    a.resize(2);
    EXPECT_EQ(a.count(), 2);
    EXPECT_EQ(a.capacity(), 20);

    CIntArray src;
    for (int i = 0; i < 13; ++i) src.append(i + 100);
    CIntArray dst;
    dst.assign(src);
    EXPECT_EQ(dst.capacity(), 20);
    ASSERT_EQ(dst.count(), 13);
    dst[0] = -1;
    EXPECT_EQ(src[0], 100);
    dst.assign(dst);
    EXPECT_EQ(dst.count(), 13);
    EXPECT_EQ(dst[12], 112);

    CIntArray copy(src);
    ASSERT_EQ(copy.count(), 13);
    EXPECT_NE(copy.data(), src.data());
    for (int i = 0; i < 13; ++i) EXPECT_EQ(copy[i], i + 100);

    const int* block = src.data();
    CIntArray moved(static_cast<CIntArray&&>(src));
    EXPECT_EQ(moved.data(), block);  // the pool block changes owner
    EXPECT_EQ(moved.count(), 13);
    EXPECT_EQ(src.count(), 0);
    EXPECT_TRUE(src.isInline());

    CIntArray small;
    small.append(1);
    small.append(2);
    CIntArray movedSmall(static_cast<CIntArray&&>(small));
    EXPECT_TRUE(storageInsideObject(movedSmall));
    EXPECT_EQ(movedSmall.count(), 2);
    EXPECT_EQ(movedSmall[1], 2);
}

TEST(CArray, AddNewReturnsTheAppendedSlot)
{
    CPairArray a;
    for (int i = 0; i < 6; ++i) {
        CPair* p = a.addNew();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, &a[i]);
        p->first = reinterpret_cast<void*>(uintptr_t(i));
        p->second = nullptr;
    }
    EXPECT_EQ(a.count(), 6);
    EXPECT_EQ(a.capacity(), 7);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i].first, reinterpret_cast<void*>(uintptr_t(i)));

    // A block of slots: one room check, the same growth steps as appending one by one, the
    // elements before it kept when it moves the storage out of the inline room.
    CIntArray b;
    for (int i = 0; i < 10; ++i) b.append(i);
    int32_t* block = b.addNew(9);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, &b[10]);
    EXPECT_EQ(b.count(), 19);
    CIntArray grown;
    grown.grow(19);
    EXPECT_EQ(b.capacity(), grown.capacity());
    for (int i = 0; i < 9; ++i) block[i] = 100 + i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b[i], i);
    EXPECT_EQ(b[18], 108);
    EXPECT_EQ(b.addNew(0), b.end()) << "an empty block is the end";
    EXPECT_EQ(b.count(), 19);
}

namespace {
// A record whose allocation can be made to fail, counting the live ones.
struct OwnedTestRecord {
    static inline int live = 0;
    static inline int allocationsLeft = 1 << 30;
    static void* operator new(std::size_t n) noexcept { return allocationsLeft-- > 0 ? CMemPool::alloc(n) : nullptr; }
    static void operator delete(void* p) { CMemPool::free(p); }
    OwnedTestRecord() { ++live; }
    ~OwnedTestRecord() { --live; }
};
}  // namespace

TEST(CArray, ResizeOwnedMakesAndDeletesRecordsAndStopsWhenMemoryRunsOut)
{
    CPtrArray a;
    ASSERT_TRUE(resizeOwned<OwnedTestRecord>(a, 12));  // past the inline storage
    EXPECT_EQ(a.count(), 12);
    EXPECT_EQ(OwnedTestRecord::live, 12);
    void* kept[3] = {a[0], a[1], a[2]};
    ASSERT_TRUE(resizeOwned<OwnedTestRecord>(a, 3));
    EXPECT_EQ(OwnedTestRecord::live, 3);
    EXPECT_EQ(a[0], kept[0]);
    EXPECT_EQ(a[2], kept[2]);

    OwnedTestRecord::allocationsLeft = 2;
    EXPECT_FALSE(resizeOwned<OwnedTestRecord>(a, 10));
    EXPECT_EQ(a.count(), 5);
    EXPECT_EQ(OwnedTestRecord::live, 5);
    for (void* p : a) EXPECT_NE(p, nullptr);
    OwnedTestRecord::allocationsLeft = 1 << 30;

    ASSERT_TRUE(resizeOwned<OwnedTestRecord>(a, 0));
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(OwnedTestRecord::live, 0);
}
