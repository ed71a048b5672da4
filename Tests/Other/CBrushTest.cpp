#include "Other/CBrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace qel;

namespace {

std::vector<int> block(const CBrush& b, int px, int py)
{
    std::vector<int> out;
    const uint8_t* k = b.phaseBlock(px, py);
    for (int i = 0; i < b.size(); ++i)
        for (int j = 0; j < b.size(); ++j) out.push_back(k[i * b.kernelStride() + j]);
    return out;
}

TEST(CBrushTest, KnownKernels)
{
    CBrush one;
    one.build(4, 1.0);
    EXPECT_EQ(one.size(), 2);
    EXPECT_EQ(one.centreOffset(), 0.0);
    EXPECT_EQ(one.kernelLength(), 2 * 2 * 16 * 16);
    EXPECT_EQ(block(one, 0, 0), (std::vector<int>{201, 0, 0, 0}));
    EXPECT_EQ(block(one, 8, 8), (std::vector<int>{50, 50, 50, 50}));

    CBrush three;
    three.build(4, 3.0);
    EXPECT_EQ(three.size(), 4);
    EXPECT_EQ(three.centreOffset(), 1.0);
    EXPECT_EQ(block(three, 0, 0),
              (std::vector<int>{139, 248, 139, 0, 248, 255, 248, 0, 139, 248, 139, 0, 0, 0, 0, 0}));

    for (double w : {15.0, 20.0, 1e9}) {
        CBrush wide;
        wide.build(4, w);
        EXPECT_EQ(wide.size(), 16) << w;
        EXPECT_EQ(wide.centreOffset(), 7.0) << w;
        EXPECT_EQ(wide.kernelLength(), 65536) << w;
    }

    // Degenerate widths build an empty brush instead of failing.
    for (double w : {0.0, -3.0, std::nan("")}) {
        CBrush none;
        none.build(4, w);
        EXPECT_EQ(none.size(), 1) << w;
        for (int i = 0; i < none.kernelLength(); ++i) ASSERT_EQ(none.kernel()[i], 0) << w;
    }
}

// Properties any disc kernel has, whatever its width: the coverage of a block sums to the
// disc's area, and phase (p, q) is the transpose of phase (q, p) up to the sampling (rows
// are sampled on 40 lines, columns measured exactly).
TEST(CBrushTest, DiscGeometry)
{
    for (double w : {1.5, 2.3, 4.0, 7.25, 12.0}) {
        CBrush b;
        b.build(4, w);
        const double r = w / 2;
        for (int p = 0; p < 16; p += 5) {
            for (int q = 0; q < 16; q += 3) {
                const std::vector<int> a = block(b, p, q), t = block(b, q, p);
                double sum = 0;
                for (int v : a) sum += v;
                EXPECT_NEAR(sum / 255.0, M_PI * r * r, 0.02 * M_PI * r * r + 0.05) << w << " phase " << p << "," << q;
                const int n = b.size();
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j)
                        ASSERT_LE(std::abs(a[size_t(i * n + j)] - t[size_t(j * n + i)]), 2)
                            << w << " phase " << p << "," << q << " at " << i << "," << j;
            }
        }
    }
}

TEST(CBrushTest, CacheSharesAndBoundsItsBrushes)
{
    const CBrush* a = CBrush::getForRadius(1.5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(CBrush::getForRadius(1.5), a);
    EXPECT_EQ(a->width(), 1.5);
    EXPECT_EQ(a->subpixelBits(), 4);
    EXPECT_NE(CBrush::getForRadius(1.5 + 1.0 / 32), a);
    // Widths closer than the cache's step share one brush, and every width from 15 on draws
    // like 15.
    EXPECT_EQ(CBrush::getForRadius(1.5000001), a);
    EXPECT_EQ(CBrush::getForRadius(20.0), CBrush::getForRadius(15.0));
    EXPECT_EQ(CBrush::getForRadius(20.0)->size(), 16);

    std::vector<uint8_t> before(a->kernel(), a->kernel() + a->kernelLength());
    // A window dragged from scale 0.5 to 4: 2000 widths of 1.5 × scale add at most the
    // brushes of the 1/32-pixel steps between 0.75 and 6.
    const int held = CBrush::cacheCount();
    for (int i = 0; i < 2000; ++i) ASSERT_NE(CBrush::getForRadius(1.5 * (0.5 + i * 0.00175)), nullptr);
    EXPECT_LE(CBrush::cacheCount() - held, int((6.0 - 0.75) * CBrush::kWidthSteps) + 1);
    EXPECT_LE(CBrush::cacheCount(), int(CBrush::kMaxDistinctWidth) * CBrush::kWidthSteps + 1);
    EXPECT_EQ(CBrush::getForRadius(1.5), a) << "brushes handed out stay where they are";
    EXPECT_EQ(std::memcmp(before.data(), a->kernel(), before.size()), 0);
}

}  // namespace
