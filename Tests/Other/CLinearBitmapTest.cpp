/*
 * Checks the pixel arithmetic and the drawing, copying and sizing operations of a bitmap against
 * expected values worked out pixel by pixel. The row loops come first: each build the processor
 * can run is fed the same random or exhaustive data and compared with the one-pixel formulas. The
 * rectangle, line, copy and blit tests then fill a bitmap with a known colour or pattern, run one
 * operation and examine the whole bitmap, so stray writes show as well as wrong values. Failures
 * of sizing come back as messages, and an empty message means success.
 */
#include "Other/CLinearBitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "GfxTestSupport.h"
#include "Other/CColor.h"
#include "Other/CPixelBlend.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A bitmap of distinct pixels, so that any pixel written where it should not be shows.
void fillPattern(CLinearBitmap& b, uint32_t seed = 1)
{
    // Multiplying by an odd number maps distinct 32-bit values to distinct ones, so no two pixels
    // match as long as a row is at most 131 wide. A different seed changes each pixel, which tells
    // a source picture from its destination.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.row(y)[x] = (uint32_t(x * 7 + y * 131) * 2654435761u) ^ seed;
}

// Every build of the row loops the processor runs.
std::vector<const CPixelRowOps*> rowBuilds()
{
    std::vector<const CPixelRowOps*> builds;
    // Builds that cannot run here are null entries in the table and must be skipped, not called.
    for (const CPixelRowOps* ops : CPixelBlend::rowForms().forms)
        if (ops) builds.push_back(ops);
    return builds;
}

// Right and bottom edges are exclusive, so a rectangle of zero or negative width or height
// contains no pixel.
bool inside(const CPixelRect& r, int x, int y) { return x >= r.x && x < r.right() && y >= r.y && y < r.bottom(); }

TEST(CLinearBitmapTest, BlendArithmeticMatchesReference)
{
    // Every pair of bytes at the factors that matter, one pixel at a time and in rows of every
    // length the vector loop can leave a tail of.
    for (int f : {0, 1, 129, 16384, 16385, 32639, 32640, 32767}) {
        for (int d = 0; d < 256; ++d) {
            for (int s = 0; s < 256; ++s) {
                // One call tests three pairs at once, (d, s), (s, d) and (255 - d, d ^ s), and the
                // differing fourth bytes show whether the destination's is kept.
                const uint32_t dp = rgbPixel(d, s, 255 - d, 255 - s), sp = rgbPixel(s, d, d ^ s, d);
                ASSERT_EQ(CPixelBlend::blend(dp, sp, f), referenceBlendPixel(dp, sp, f)) << d << " " << s << " " << f;
            }
        }
    }
    EXPECT_EQ(CPixelBlend::blend(kBlack, kWhite, 16384), 0xFF808080u) << "127.5 rounds up; the fourth byte stays";

    // Each build of the row loops: the processor's own and the one every processor runs.
    std::vector<const CPixelRowOps*> builds = rowBuilds();
    // The fixed seed repeats the same rows on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (const CPixelRowOps* ops : builds) {
        for (int n = 1; n <= 37; ++n) {
            const size_t count = size_t(n);
            std::vector<uint32_t> row(count), src(count);
            std::vector<uint8_t> cover(count);
            for (int f : {1, 200, 16384, 20000, 32767}) {
                for (auto& v : row) v = rng();
                for (auto& v : src) v = rng();
                // About one byte in six is drawn from 0..3, around the limit where coverage starts
                // to count; plain random bytes would seldom land there.
                for (auto& k : cover) k = uint8_t(rng() % 6 == 0 ? rng() % 4 : rng());
                const uint32_t colour = rng();
                // With a at most 128 the largest factor is 255 × 128 = 32640, which still fits the
                // 15-bit blend.
                const int a = 1 + int(rng() % 128);
                // The three operations work in place, so each gets its own copy and `row` keeps
                // the values from before.
                auto x = row, y = row, z = row;
                ops->blendRow(x.data(), colour, f, n);
                ops->blendRowFrom(y.data(), src.data(), f, n);
                ops->blendCoverageRow(z.data(), cover.data(), colour, a, n);
                for (int i = 0; i < n; ++i) {
                    const uint32_t d = row[size_t(i)];
                    ASSERT_EQ(x[size_t(i)], referenceBlendPixel(d, colour, f)) << n << " " << i;
                    ASSERT_EQ(y[size_t(i)], referenceBlendPixel(d, src[size_t(i)], f)) << n << " " << i;
                    // Coverage 1 and 2 leave the pixel; 3 and up blend with coverage × a.
                    const int k = cover[size_t(i)];
                    ASSERT_EQ(z[size_t(i)], k < 3 ? d : referenceBlendPixel(d, colour, k * a))
                        << n << " " << i << " coverage " << k << " a " << a;
                }
            }
        }
    }
}

TEST(CLinearBitmapTest, ShadeAlphaRowsMatchTheTruncatedBlend)
{
    // d + floor((s − d)·a / 256) per byte, the fourth kept: every destination byte with every
    // shade byte at every alpha, in rows long enough for the vector loop and in every tail.
    uint32_t shades[256];
    // The fourth byte of the shades varies although it must not reach the row: a loop that blends
    // all four bytes fails here.
    for (int i = 0; i < 256; ++i) shades[i] = rgbPixel(i, 255 - i, (i * 37) & 255, (i * 91) & 255);
    std::vector<const CPixelRowOps*> builds = rowBuilds();
    std::vector<uint8_t> pairs(512);
    std::vector<uint32_t> row(256);
    for (const CPixelRowOps* ops : builds) {
        for (int a = 0; a < 256; ++a) {
            // Each pair is a shade index followed by its alpha. One row runs through the 256
            // shades at a single alpha.
            for (int j = 0; j < 256; ++j) {
                pairs[size_t(2 * j)] = uint8_t(j);
                pairs[size_t(2 * j + 1)] = uint8_t(a);
            }
            for (int d = 0; d < 256; ++d) {
                // The row is refilled for each d because the operation overwrites it; the expected
                // value below rebuilds the same pixel from d and j.
                for (int j = 0; j < 256; ++j) row[size_t(j)] = rgbPixel(d, 255 - d, (d + j) & 255, j);
                ops->shadeAlphaRow(row.data(), pairs.data(), shades, 256);
                for (int j = 0; j < 256; ++j) {
                    const uint32_t want = CPixelBlend::blendTruncated(rgbPixel(d, 255 - d, (d + j) & 255, j), shades[j], a, 8);
                    ASSERT_EQ(row[size_t(j)], want) << "d " << d << " shade " << j << " alpha " << a;
                }
            }
        }
        // Every length through two of the widest steps and the narrower steps after them, at
        // every pixel alignment of the row and every byte alignment of the pairs.
        std::mt19937 rng(11);
        for (int n = 1; n <= 40; ++n) {
            for (int at = 0; at < 4; ++at) {
                // Five extra pixels leave up to three before the row and at least two after it,
                // where a store that is too wide becomes visible.
                std::vector<uint32_t> tail(size_t(n) + 5);
                // The pairs end exactly with the row, without padding, so a loop reading beyond
                // its last pair leaves the buffer.
                std::vector<uint8_t> tailPairs(size_t(2 * n + at));
                for (auto& v : tail) v = rng();
                for (auto& v : tailPairs) v = uint8_t(rng());
                const std::vector<uint32_t> before = tail;
                const uint8_t* from = tailPairs.data() + at;
                ops->shadeAlphaRow(tail.data() + at, from, shades, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(tail[size_t(at + i)], CPixelBlend::blendTruncated(before[size_t(at + i)], shades[from[2 * i]],
                                                                                from[2 * i + 1], 8))
                        << n << " " << at << " " << i;
                for (size_t i = 0; i < tail.size(); ++i) {
                    if (i < size_t(at) || i >= size_t(at + n)) {
                        ASSERT_EQ(tail[i], before[i]) << "nothing outside the row: " << n << " " << at;
                    }
                }
            }
        }
    }
}

TEST(CLinearBitmapTest, PremultipliedRowsBlendStoreOrKeepEachPixel)
{
    // The three kinds of pixel a kept tint holds: a blend toward s by 0..255 that keeps the
    // fourth byte (the truncated blend of the shade-and-alpha runs), s stored whole, the pixel
    // left alone. Every length through two of the widest steps and their tails, at every
    // pixel alignment, and nothing written outside the row.
    std::mt19937 rng(23);
    for (const CPixelRowOps* ops : rowBuilds()) {
        for (int n = 0; n <= 40; ++n) {
            for (int at = 0; at < 4; ++at) {
                std::vector<uint32_t> row(size_t(n) + 5), want;
                // Four 16-bit entries per pixel, one for each byte. Outside the row both tables
                // stay zero, a combination that would blacken a neighbouring pixel if the loop
                // went too far.
                std::vector<uint16_t> products(4 * row.size()), factors(products.size());
                for (auto& v : row) v = rng();
                want = row;
                for (int i = at; i < at + n; ++i) {
                    const uint32_t s = rng(), a = rng() % 256, kind = rng() % 3;
                    for (int k = 0; k < 4; ++k) {
                        const uint32_t sk = s >> (8 * k) & 255;
                        uint16_t& p = products[size_t(4 * i + k)];
                        uint16_t& f = factors[size_t(4 * i + k)];
                        // The entries are chosen so that (d × factor + product) >> 8 gives each
                        // kind of pixel. With d 100, s 200 and alpha 64 that is (100 × 192 + 200 ×
                        // 64) >> 8 = 125, the same as 100 + (100 × 64 >> 8). Storing uses s << 8
                        // with factor 0, and 65280 still fits 16 bits. Keeping uses 0 with factor
                        // 256, which is also how the fourth byte survives a blend.
                        p = uint16_t(kind == 0 ? (k == 3 ? 0 : sk * a) : kind == 1 ? sk << 8 : 0);
                        f = uint16_t(kind == 0 ? (k == 3 ? 256 : 256 - a) : kind == 1 ? 0 : 256);
                    }
                    if (kind == 0) want[size_t(i)] = CPixelBlend::blendTruncated(row[size_t(i)], s, int32_t(a), 8);
                    if (kind == 1) want[size_t(i)] = s;
                }
                // Both tables are advanced by four entries per pixel to stay in step with the row
                // pointer.
                ops->premultipliedRow(row.data() + at, products.data() + 4 * at, factors.data() + 4 * at, n);
                // The whole vector is compared, including the pixels on both sides of the row.
                ASSERT_EQ(row, want) << "length " << n << " at " << at;
            }
        }
    }
}

TEST(CLinearBitmapTest, FillRowsWriteTheRowAndNothingElse)
{
    // Every build's fill and the dispatching one (inline below 16 pixels), for every length
    // through a few of the widest stores and every pixel alignment of a 64-byte line.
    std::vector<const CPixelRowOps*> builds = rowBuilds();
    // The null entry stands for the dispatching function, so both ways of filling share the loops
    // below.
    builds.push_back(nullptr);
    constexpr uint32_t kFill = 0x80FF0102u;
    // Aligned to 64 bytes, so the 16 start positions cover each pixel offset within such a line.
    // The furthest row ends at pixel 85 of 128, leaving room to catch an overrun.
    alignas(64) uint32_t row[128];
    for (const CPixelRowOps* ops : builds) {
        for (int n = 0; n <= 70; ++n) {
            for (int at = 0; at < 16; ++at) {
                for (int i = 0; i < 128; ++i) row[i] = uint32_t(i) * 2654435761u;
                if (ops)
                    ops->fillRow(row + at, kFill, n);
                else
                    CPixelBlend::fillRow(row + at, kFill, n);
                for (int i = 0; i < 128; ++i)
                    ASSERT_EQ(row[i], i >= at && i < at + n ? kFill : uint32_t(i) * 2654435761u)
                        << (ops ? "table " : "dispatch ") << n << " " << at << " " << i;
            }
        }
    }
}

TEST(CLinearBitmapTest, ResizeRules)
{
    CLinearBitmap b;
    EXPECT_EQ(b.pixels(), nullptr);
    ASSERT_EQ(takeMessage(b.resize(5, 3, true)), "");
    EXPECT_EQ(b.stride(), 20);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(b.pixel(x, y), 0u);
    b.row(1)[2] = 0x12345678u;
    // The address is compared as well as the contents, because callers may hold on to the pixel
    // pointer across a resize to the same size.
    const uint8_t* before = b.pixels();
    ASSERT_EQ(takeMessage(b.resize(5, 3, true)), "");
    EXPECT_EQ(b.pixels(), before);
    EXPECT_EQ(b.pixel(2, 1), 0x12345678u) << "same size: kept, even when asked to clear";

    // One zero side empties the bitmap completely: the height is 0 as well, not 100.
    ASSERT_EQ(takeMessage(b.resize(0, 100, true)), "");
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(b.height(), 0);
    EXPECT_EQ(b.stride(), 0);
    EXPECT_EQ(b.pixels(), nullptr);
    // A negative side is treated like zero and is not reported as an error.
    ASSERT_EQ(takeMessage(b.resize(-4, 7, false)), "");
    EXPECT_EQ(b.pixels(), nullptr);

    // A size whose pixels cannot exist fails and leaves an empty bitmap that draws nothing.
    CColor red;
    CColor::buildRamp(red, 255, 0, 0);
    // A valid bitmap is made first, so the failing resize has pixels and a size to drop.
    ASSERT_EQ(takeMessage(b.resize(4, 4, false)), "");
    // A row of INT32_MAX pixels would take about 8 GB, and its byte count does not fit the 32-bit
    // stride.
    EXPECT_NE(takeMessage(b.resize(INT32_MAX, 3, false)), "");
    EXPECT_EQ(b.pixels(), nullptr);
    EXPECT_EQ(b.width(), 0);
    // Passes by returning: with no pixels, the clipped rectangle has to be empty before a row is
    // touched.
    b.fillRect({0, 0, 10, 10}, red, 255, 1.0);
}

TEST(CLinearBitmapTest, FillRectBands)
{
    CColor ramp;
    CColor::buildRamp(ramp, 255, 128, 0);
    CColor half = ramp;
    half.setOpacity(0.5);
    CColor blank;  // no shades: white
    struct Case {
        const CColor* color;
        // Index into the colour's table. 256 lies outside it and gives white, as does a colour
        // without a table.
        int shade;
        double opacity;
        int factor;  // -1: unchanged; 32768: stored
        uint32_t source;
    };
    const uint32_t orange = rgbPixel(255, 128, 0);
    // Opacity times the colour's own opacity is scaled to 32768 and rounded. Up to 128 nothing is
    // drawn, 129 to 32639 blends, and from 32640 the colour is stored. For the half colour, 256.9
    // × 0.5 = 128.45 rounds to 128 and falls in the lowest band. Negative values and NaN must end
    // there too.
    const Case cases[] = {
        {&ramp, 255, 128.49 / 32768, -1, 0},       // rounds to 128: nothing
        {&ramp, 255, 128.5 / 32768, 129, orange},  // rounds half away to 129: blends
        {&ramp, 255, 32639.0 / 32768, 32639, orange},
        {&ramp, 255, 32640.0 / 32768, 32768, orange},
        {&ramp, 255, 1.0, 32768, orange},
        {&ramp, 128, 1.0, 32768, rgbPixel(128, 64, 0)},
        {&ramp, 256, 1.0, 32768, kWhite},
        {&blank, 3, 1.0, 32768, kWhite},
        {&half, 255, 1.0, 16384, orange},          // the colour's own opacity counts
        {&half, 255, 256.9 / 32768, -1, 0},        // 128.45 after the colour's opacity
        {&ramp, 255, -0.5, -1, 0},
        {&ramp, 255, std::nan(""), -1, 0},
    };
    for (const Case& c : cases) {
        CLinearBitmap b;
        ASSERT_EQ(takeMessage(b.resize(9, 4, false)), "");
        fillBitmap(b, rgbPixel(10, 200, 90, 255));
        // Leaves a border of one pixel on each side of the 9 by 4 bitmap, so a fill that is one
        // too wide or too high is caught.
        const CPixelRect r{1, 1, 7, 2};
        b.fillRect(r, *c.color, c.shade, c.opacity);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 9; ++x) {
                const uint32_t old = rgbPixel(10, 200, 90, 255);
                uint32_t want = old;
                if (inside(r, x, y) && c.factor == 32768) want = c.source;
                if (inside(r, x, y) && c.factor >= 0 && c.factor < 32768) want = referenceBlendPixel(old, c.source, c.factor);
                ASSERT_EQ(b.pixel(x, y), want) << "opacity " << c.opacity << " shade " << c.shade << " at " << x << "," << y;
            }
        }
    }
}

// Rectangles and lines partly or wholly outside the bitmap draw their inside part only.
TEST(CLinearBitmapTest, EveryOperationClipsToTheBitmap)
{
    CColor green;
    CColor::buildRamp(green, 0, 255, 0);
    // These cross different edges, lie wholly outside, are empty or have a negative width. The
    // last two have edges near or beyond INT32_MAX: adding x and width of {INT32_MAX - 1, 1, 10,
    // 2} as 32-bit numbers would overflow.
    const CPixelRect rects[] = {{-3, -2, 6, 5},  {5, 4, 100, 100}, {-50, 2, 200, 1}, {12, 0, 5, 5},
                                {3, -9, 2, 4},   {2, 2, 0, 3},     {2, 2, -4, 3},    {INT32_MAX - 1, 1, 10, 2},
                                {-10, -10, INT32_MAX, INT32_MAX}};
    for (const CPixelRect& r : rects) {
        // The expected area is the clipped rectangle, so inside() does not have to add the extreme
        // coordinates itself.
        const CPixelRect in = CPixelRect::clipTo(r, 10, 8);
        // `ref` keeps the pattern untouched and supplies the value from before each operation,
        // while `b` is refilled in between.
        CLinearBitmap b, ref;
        ASSERT_EQ(takeMessage(b.resize(10, 8, false)), "");
        ASSERT_EQ(takeMessage(ref.resize(10, 8, false)), "");
        fillPattern(b);
        fillPattern(ref);
        b.fillRect(r, green, 255, 1.0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(b.pixel(x, y), inside(in, x, y) ? rgbPixel(0, 255, 0) : ref.pixel(x, y))
                    << "fill " << r.x << "," << r.y << " at " << x << "," << y;

        fillPattern(b);
        // The last argument is the mask of the blue byte, hence 0x40 in the third byte of the
        // expected mask; the other three bytes are inverted.
        b.xorRect(r, 255, 255, 255, 64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(b.pixel(x, y), inside(in, x, y) ? ref.pixel(x, y) ^ 0xFF40FFFFu : ref.pixel(x, y)) << "xor";

        // Copies and blends between same-sized bitmaps.
        CLinearBitmap src;
        // Equal sizes matter here: copyRectFrom would otherwise resize the destination and
        // blendRectFrom would do nothing.
        ASSERT_EQ(takeMessage(src.resize(10, 8, false)), "");
        fillPattern(src, 0xABCDEF);
        fillPattern(b);
        ASSERT_EQ(takeMessage(b.copyRectFrom(src, r)), "");
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(b.pixel(x, y), inside(in, x, y) ? src.pixel(x, y) : ref.pixel(x, y)) << "copyRectFrom";
        fillPattern(b);
        // An opacity of 0.5 is the factor 16384 in the expected blend.
        b.blendRectFrom(src, r, 0.5);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(b.pixel(x, y),
                          inside(in, x, y) ? referenceBlendPixel(ref.pixel(x, y), src.pixel(x, y), 16384) : ref.pixel(x, y))
                    << "blendRectFrom";
    }

    // Lines: ends inclusive, clipped at both ends; an end before its start draws nothing.
    struct Line {
        int a, b, at;
    };
    // The same numbers serve both directions, and the 10 by 8 size tells them apart: at 8 a
    // horizontal line is below the bitmap, but a vertical one is still in a valid column. {2, 2}
    // is a single pixel and {5, 4} is none. The length of the last line does not fit an int, so
    // the ends must be clipped before they are subtracted.
    const Line lines[] = {{-5, 3, 2}, {4, 40, 2}, {2, 2, 2},  {5, 4, 2},  {-9, -1, 2},
                          {1, 3, -1}, {1, 3, 8},  {1, 3, 10}, {INT32_MIN, INT32_MAX, 3}};
    for (const Line& l : lines) {
        CLinearBitmap b;
        ASSERT_EQ(takeMessage(b.resize(10, 8, false)), "");
        fillBitmap(b, kBlack);
        // The factor 32768 stores the colour outright, so the expected pixel needs no blend.
        b.drawHLine(l.a, l.b, l.at, 255, 0, 0, 32768);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(b.pixel(x, y), y == l.at && x >= l.a && x <= l.b ? 0xFF0000FFu : kBlack)
                    << "h " << l.a << ".." << l.b << " at " << x << "," << y;
        fillBitmap(b, kBlack);
        // The position comes first for a vertical line and last for a horizontal one.
        b.drawVLine(l.at, l.a, l.b, 0, 0, 255, 32768);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(b.pixel(x, y), x == l.at && y >= l.a && y <= l.b ? 0xFFFF0000u : kBlack)
                    << "v " << l.a << ".." << l.b << " at " << x << "," << y;
    }
}

// Lines take the factor directly. 100 would be dropped by fillRect, whose blending starts at 129,
// but here it still lifts black by 1. The upper limit is the same: 32640 stores the colour.
TEST(CLinearBitmapTest, LinesBlendWithoutALowerBand)
{
    CLinearBitmap b;
    ASSERT_EQ(takeMessage(b.resize(6, 6, false)), "");
    fillBitmap(b, kBlack);
    b.drawHLine(0, 5, 0, 255, 255, 255, 100);     // (255·100 + 16384) >> 15 = 1
    b.drawVLine(0, 1, 5, 255, 255, 255, 16384);   // 128
    b.drawHLine(1, 4, 3, 10, 20, 30, 32640);      // stored
    EXPECT_EQ(b.pixel(3, 0), 0xFF010101u);
    EXPECT_EQ(b.pixel(0, 5), 0xFF808080u);
    EXPECT_EQ(b.pixel(4, 3), rgbPixel(10, 20, 30));
    // The line ends at column 4 inclusive, so column 5 must still be black.
    EXPECT_EQ(b.pixel(5, 3), kBlack);
}

TEST(CLinearBitmapTest, XorMarksDebugAreas)
{
    CLinearBitmap b;
    ASSERT_EQ(takeMessage(b.resize(2, 1, false)), "");
    // 10 ^ 255 = 245, 20 ^ 255 = 235, 30 ^ 64 = 94 and 255 ^ 255 = 0. The fourth byte is flipped
    // along with the colours.
    b.row(0)[0] = rgbPixel(10, 20, 30, 255);
    b.xorRect({0, 0, 1, 1}, 255, 255, 255, 64);
    EXPECT_EQ(b.pixel(0, 0), rgbPixel(245, 235, 94, 0)) << "red and green inverted, blue XOR 64";
}

TEST(CLinearBitmapTest, CopiesTakeTheSourceSize)
{
    CLinearBitmap src, dst;
    ASSERT_EQ(takeMessage(src.resize(7, 5, false)), "");
    fillPattern(src, 99);
    // The destination has no pixels yet; the copy itself gives it the size of the source.
    ASSERT_EQ(takeMessage(dst.copyFrom(src)), "");
    ASSERT_EQ(dst.width(), 7);
    ASSERT_EQ(dst.height(), 5);
    EXPECT_EQ(pixelsOf(dst), pixelsOf(src));

    CLinearBitmap part;
    ASSERT_EQ(takeMessage(part.resize(3, 3, false)), "");
    // The 3 by 3 bitmap becomes 7 by 5 although the rectangle would fit into less, because
    // positions are the same in both bitmaps. Only the copied rectangle is compared: the rest has
    // no promised contents after the resize.
    ASSERT_EQ(takeMessage(part.copyRectFrom(src, {2, 1, 3, 2})), "");
    ASSERT_EQ(part.width(), 7);
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x) EXPECT_EQ(part.pixel(x, y), src.pixel(x, y));

    // Different sizes: no blend at all.
    CLinearBitmap other;
    ASSERT_EQ(takeMessage(other.resize(7, 4, false)), "");
    fillPattern(other, 5);
    const auto before = pixelsOf(other);
    // The rectangle fits both bitmaps, yet one missing row is enough to refuse the blend. Unlike
    // the copies, blending does not resize, since it needs the old pixels.
    other.blendRectFrom(src, {0, 0, 7, 4}, 0.5);
    EXPECT_EQ(pixelsOf(other), before);

    // Full opacity is a copy of the rectangle; below the band nothing happens.
    CLinearBitmap same;
    ASSERT_EQ(takeMessage(same.resize(7, 5, false)), "");
    fillPattern(same, 3);
    const auto original = pixelsOf(same);
    // 128.4 rounds to 128, the highest factor that still leaves the pixels alone.
    same.blendRectFrom(src, {0, 0, 7, 5}, 128.4 / 32768);
    EXPECT_EQ(pixelsOf(same), original);
    same.blendRectFrom(src, {1, 1, 4, 3}, 1.0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(same.pixel(x, y), inside({1, 1, 4, 3}, x, y) ? src.pixel(x, y) : original[size_t(y * 7 + x)]);
}

TEST(CLinearBitmapTest, BlitClipsBothBitmaps)
{
    CLinearBitmap src;
    ASSERT_EQ(takeMessage(src.resize(8, 6, false)), "");
    fillPattern(src, 42);
    struct Case {
        CPixelRect rect;
        int px, py;
    };
    // The point is an offset added to source coordinates, not the place of the rectangle's corner.
    // With {2, 1, 4, 4} and -4, columns 2..5 go to -2..1 and only 0 and 1 remain. The last
    // rectangle starts beyond the source's eight columns, so nothing is copied although it would
    // land at column 0.
    const Case cases[] = {
        {{0, 0, 8, 6}, 0, 0},     {{2, 1, 4, 4}, -4, 0},   {{2, 1, 4, 4}, 7, 3},  {{0, 0, 8, 6}, -20, 0},
        {{0, 0, 8, 6}, 0, 30},    {{-3, -2, 8, 6}, 1, 1},  {{5, 4, 20, 20}, -5, -4}, {{9, 0, 3, 3}, -9, 0},
    };
    for (const Case& c : cases) {
        CLinearBitmap dst;
        ASSERT_EQ(takeMessage(dst.resize(10, 7, false)), "");
        fillBitmap(dst, kBlack);
        dst.blitFrom(src, c.px, c.py, c.rect);
        // Source pixel (sx, sy) lands at (sx + px, sy + py) when it lies in the rectangle and
        // in the source, and the destination lies in this bitmap.
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 10; ++x) {
                const int sx = x - c.px, sy = y - c.py;
                // Both limits are needed: {-3, -2, 8, 6} contains positions that do not exist in
                // the source. The destination's edges need no test, as the loops stay within them.
                const bool copied = inside(c.rect, sx, sy) && sx >= 0 && sx < 8 && sy >= 0 && sy < 6;
                ASSERT_EQ(dst.pixel(x, y), copied ? src.pixel(sx, sy) : kBlack)
                    << "rect " << c.rect.x << "," << c.rect.y << " point " << c.px << "," << c.py << " at " << x << "," << y;
            }
        }
    }
}

TEST(CLinearBitmapTest, ScratchKeepsItsEntries)
{
    CLinearBitmap b;
    int32_t* t = b.growScratch(10);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 10; ++i) t[i] = i * 3;
    // Growing may move the table, so the returned pointer replaces the old one. The ten entries
    // must have been carried over, while those beyond them have no defined value.
    t = b.growScratch(500);
    ASSERT_NE(t, nullptr);
    // The capacity may exceed the request, so callers can rely on at least 500 entries but not on
    // an exact number.
    EXPECT_GE(b.scratchCapacity(), 500);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i], i * 3);
    const int capacity = b.scratchCapacity();
    b.growScratch(20);
    EXPECT_EQ(b.scratchCapacity(), capacity) << "never shrinks";
}

}  // namespace
