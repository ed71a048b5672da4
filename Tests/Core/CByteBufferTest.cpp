/*
 * Checks where a byte buffer keeps its bytes and that they survive resizing, copying, moving and
 * calls fed from the buffer itself. Buffers are filled with a run of consecutive values from a
 * seed, and the content check recomputes that run, so a lost or shifted byte shows as a mismatch.
 * Comparing data pointers tells a handed-over block from a copied one.
 */
#include "Core/CByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "Core/CMemPool.h"

using namespace qel;

namespace {

// Values wrap modulo 256: 300 bytes from seed 9 reach 255 at index 246 and go on from 0.
void fill(CByteBuffer& b, int n, uint8_t seed)
{
    b.resize(n);
    for (int i = 0; i < n; ++i) b.data()[i] = uint8_t(seed + i);
}

bool holds(const CByteBuffer& b, int n, uint8_t seed)
{
    if (b.length() != n) return false;
    for (int i = 0; i < n; ++i)
        if (b.data()[i] != uint8_t(seed + i)) return false;
    return true;
}

}  // namespace

TEST(CByteBuffer, InlineUpTo64ThenPoolBlockKeepingTheBytes)
{
    CByteBuffer b;
    EXPECT_TRUE(b.isInline());
    fill(b, 64, 1);
    EXPECT_TRUE(b.isInline());
    b.resize(65);
    ASSERT_FALSE(b.isInline());
    EXPECT_GE(CMemPool::capacityOf(b.data()), 65u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b.data()[i], uint8_t(1 + i));

    // Shrinking never returns to inline and keeps the leading bytes; growing again keeps
    // the bytes up to the shorter length.
    b.resize(10);
    EXPECT_FALSE(b.isInline());
    EXPECT_TRUE(holds(b, 10, 1));
    b.resize(5000);  // a large block
    EXPECT_TRUE(std::memcmp(b.data(), "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10) == 0);
    b.resize(0);
    EXPECT_EQ(b.length(), 0);
}

TEST(CByteBuffer, CopyMoveAndAssign)
{
    CByteBuffer small, big;
    fill(small, 20, 7);
    fill(big, 300, 9);

    CByteBuffer c1(small), c2(big);
    EXPECT_TRUE(holds(c1, 20, 7));
    EXPECT_TRUE(holds(c2, 300, 9));
    EXPECT_NE(c2.data(), big.data());
    c2.data()[0] = 0;
    EXPECT_EQ(big.data()[0], 9);

    // The address is taken before the move, so finding it again in m and later in target shows
    // that the pool block itself changed owner.
    const uint8_t* block = big.data();
    CByteBuffer m(std::move(big));
    EXPECT_EQ(m.data(), block);
    EXPECT_EQ(big.length(), 0);  // NOLINT(bugprone-use-after-move)
    CByteBuffer m2(std::move(small));
    EXPECT_TRUE(holds(m2, 20, 7));
    EXPECT_TRUE(m2.isInline());

    CByteBuffer target;
    fill(target, 1000, 3);
    target = std::move(m);
    EXPECT_EQ(target.data(), block);
    EXPECT_TRUE(holds(target, 300, 9));

    target.assign(m2);
    EXPECT_TRUE(holds(target, 20, 7));
    target = target;  // NOLINT(misc-redundant-expression): self-assignment keeps the bytes
    EXPECT_TRUE(holds(target, 20, 7));
}

TEST(CByteBuffer, BytesFromItsOwnStorage)
{
    CByteBuffer b;
    fill(b, 100, 0);
    b.appendBytes(b.data(), 100);  // grows while the source is its own storage
    ASSERT_EQ(b.length(), 200);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(b.data()[i], uint8_t(i % 100));
    // The source overlaps the destination. Bytes 150 to 199 hold 50 to 99, the run that seed 50
    // describes.
    b.assignBytes(b.data() + 150, 50);
    EXPECT_TRUE(holds(b, 50, 50));
    b.appendBytes("xy", 2);
    EXPECT_EQ(b.length(), 52);
    EXPECT_EQ(b.data()[51], 'y');
}
