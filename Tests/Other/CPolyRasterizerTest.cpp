#include "Other/CPolyRasterizer.h"

#include "Other/CColumnCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "GfxTestSupport.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CCoverageBuffer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"

using namespace qel;
using namespace qeltest;

namespace {


CPolyFill strokeFill(const std::vector<CPolyPoint>& points, double width, const CColor* color, double opacity = 1.0)
{
    CPolyFill f;
    f.points = points.data();
    f.count = int32_t(points.size());
    f.brush = CBrush::getForRadius(width);
    f.color = color;
    f.opacity = opacity;
    f.selectKernel(true, false, false);
    return f;
}

double distanceToPolyline(double x, double y, const std::vector<CPolyPoint>& p)
{
    double best = 1e300;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        const double ax = p[i].x, ay = p[i].y, bx = p[i + 1].x, by = p[i + 1].y;
        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

TEST(CPolyRasterizerTest, KernelChoice)
{
    struct Case {
        int count;
        bool stroke, brush, perColumn, gradient;
        CPolyKernel want;
    };
    const Case cases[] = {
        {1, true, true, true, false, &CPolyRasterizer::noFill},
        {0, false, false, false, false, &CPolyRasterizer::noFill},
        {2, true, true, true, false, &CPolyRasterizer::strokeColumnCurve},
        {2, true, true, false, false, &CPolyRasterizer::strokePolyline},
        {5, true, false, false, false, &CPolyRasterizer::noFill},
        {5, false, true, false, true, &CPolyRasterizer::drawThinPolyline},
        {5, false, false, true, true, &CColumnCurve::fillColumnGradient},
        {5, false, false, true, false, &CColumnCurve::drawColumnCurve},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPolyFill::chooseKernel(c.count, c.stroke, c.brush, c.perColumn, c.gradient), c.want)
            << c.count << c.stroke << c.brush << c.perColumn << c.gradient;
}

TEST(CPolyRasterizerTest, ClipSegmentCohenSutherland)
{
    const CPolyRasterizer::CClipBox box{0, 0, 10, 8};
    struct Case {
        double x0, y0, x1, y1;
        bool rejected;
        double cx0, cy0, cx1, cy1;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {1, 1, 9, 7, false, 1, 1, 9, 7},              // inside: untouched
        {-5, 4, 15, 4, false, 0, 4, 10, 4},           // through left (8) and right (4)
        {5, -4, 5, 12, false, 5, 0, 5, 8},            // through top (2) and bottom (1)
        {-2, -2, 4, 4, false, 0, 0, 4, 4},            // a corner: x edge first, then y
        {-4, 2, 2, -4, true, 0, 0, 0, 0},             // passes outside the corner
        {-3, 1, -1, 7, true, 0, 0, 0, 0},             // both left: a shared bit
        {2, 9, 8, 12, true, 0, 0, 0, 0},              // both below
        {-10, -2, 20, 13, false, 0, 3, 10, 8},        // in at x = 0, out at y = 8
        {12, 6, 2, 2, false, 10, 5.2, 2, 2},          // the first point is moved
        {nan, 1, 3, 3, true, 0, 0, 0, 0},
        {1, 1, INFINITY, 3, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        double x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        ASSERT_EQ(CPolyRasterizer::clipSegment(box, x0, y0, x1, y1), c.rejected) << c.x0 << "," << c.y0;
        if (c.rejected) continue;
        EXPECT_NEAR(x0, c.cx0, 1e-9) << c.x0 << "," << c.y0;
        EXPECT_NEAR(y0, c.cy0, 1e-9) << c.x0 << "," << c.y0;
        EXPECT_NEAR(x1, c.cx1, 1e-9) << c.x0 << "," << c.y0;
        EXPECT_NEAR(y1, c.cy1, 1e-9) << c.x0 << "," << c.y0;
    }
}

std::vector<std::pair<int, int>> walk(int x0, int y0, int x1, int y1, int w = 10, int h = 10)
{
    std::vector<std::pair<int, int>> out;
    CPolyRasterizer::walkSegment(x0, y0, x1, y1, w, h, [&](int x, int y) { out.emplace_back(x, y); });
    return out;
}

TEST(CPolyRasterizerTest, BresenhamAndTheEndPixel)
{
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(walk(2, 3, 6, 3), (P{{2, 3}, {3, 3}, {4, 3}, {5, 3}})) << "stops one short of the end";
    EXPECT_EQ(walk(6, 3, 9, 3), (P{{6, 3}, {7, 3}, {8, 3}, {9, 3}})) << "the last column is written";
    EXPECT_EQ(walk(3, 3, 0, 3), (P{{3, 3}, {2, 3}, {1, 3}, {0, 3}})) << "the first column too";
    EXPECT_EQ(walk(4, 0, 4, 9), (P{{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 9}}));
    EXPECT_EQ(walk(9, 2, 9, 5), (P{{9, 2}, {9, 3}, {9, 4}})) << "y-major: the column does not count";
    EXPECT_EQ(walk(5, 5, 5, 5), (P{{5, 5}})) << "one pixel: only the start";
    EXPECT_EQ(walk(0, 0, 4, 2), (P{{0, 0}, {1, 1}, {2, 1}, {3, 2}})) << "minor step whenever e >= 0";
    EXPECT_EQ(walk(0, 0, 3, 1), (P{{0, 0}, {1, 0}, {2, 1}}));
    EXPECT_EQ(walk(1, 1, 4, 4), (P{{1, 1}, {2, 2}, {3, 3}}));

    // Every segment is 8-connected and reaches its end: written when the end lies on an
    // edge, else the next pixel would be the end.
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        const int x0 = int(rng() % 40), y0 = int(rng() % 30), x1 = int(rng() % 40), y1 = int(rng() % 30);
        const P p = walk(x0, y0, x1, y1, 40, 30);
        ASSERT_EQ(p.front(), std::make_pair(x0, y0));
        const int major = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        const bool xMajor = std::abs(x1 - x0) >= std::abs(y1 - y0);
        const bool edge = major > 0 && (xMajor ? x1 == 0 || x1 == 39 : y1 == 0 || y1 == 29);
        ASSERT_EQ(int(p.size()), major == 0 ? 1 : edge ? major + 1 : major);
        for (size_t k = 1; k < p.size(); ++k)
            ASSERT_LE(std::max(std::abs(p[k].first - p[k - 1].first), std::abs(p[k].second - p[k - 1].second)), 1);
        const auto& lastPixel = p.back();
        if (edge) {
            ASSERT_EQ(lastPixel, std::make_pair(x1, y1));
        } else if (major > 0) {
            ASSERT_LE(std::max(std::abs(x1 - lastPixel.first), std::abs(y1 - lastPixel.second)), 1);
        }
    }
}

TEST(CPolyRasterizerTest, ThinPolylineWritesEachPixelOnce)
{
    CColor white;
    CColor::buildRamp(white, 255, 255, 255);
    white.setOpacity(0.25);  // not applied by this kernel
    const std::vector<CPolyPoint> pts = {{1.5, 2.2}, {19.9, 6.0}, {10.0, 11.7}, {3.0, 11.0}};
    CPolyFill f;
    f.points = pts.data();
    f.count = 4;
    f.color = &white;
    f.opacity = 0.5;  // 16384: the truncating blend gives 127 over black, the rounded one 128
    f.selectKernel(false, false, false);
    CLinearBitmap b;
    blank(b, 20, 14);
    f.run(b, 0, 0, b.bounds());
    writeScene("thin-polyline", b);
    // The middle vertex (19, 6) lies on the last column: both segments write it.
    const uint32_t once = rgbPixel(127, 127, 127), twice = rgbPixel(191, 191, 191);
    int drawn = 0;
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 20; ++x) {
            const uint32_t v = b.pixel(x, y);
            if (v == kBlack) continue;
            ++drawn;
            EXPECT_EQ(v, x == 19 && y == 6 ? twice : once) << x << "," << y;
        }
    }
    EXPECT_EQ(b.pixel(1, 2), once);
    EXPECT_EQ(b.pixel(3, 11), once) << "the last end pixel is written by the closing step";
    // 19 pixels to the last column, 8 more to (10, 11) (stopping short), 7 from there, and
    // the closing end pixel.
    EXPECT_EQ(drawn, 19 + 8 + 7 + 1);

    // At full opacity the colour is stored; a clip (even one larger than the bitmap) bounds it.
    f.opacity = 1.0;
    blank(b, 20, 14);
    f.run(b, 0, 0, {-5, 4, 40, 5});
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 20; ++x)
            if (b.pixel(x, y) != kBlack) {
                EXPECT_TRUE(y >= 4 && y < 9) << x << "," << y;
                EXPECT_EQ(b.pixel(x, y), 0xFFFFFFFFu);
            }
    // Drawn in two tiles with their offsets, a polyline of straight and diagonal segments
    // (which clipping cannot shift) has the pixels it has drawn at once: a segment that ends
    // on a tile's edge writes its end there, for the next segment may lie in the other tile.
    const std::vector<CPolyPoint> path = {{1.5, 2.5}, {9.5, 2.5}, {9.5, 7.5}, {18.5, 7.5}, {12.5, 13.5}, {2.5, 13.5}, {2.5, 9.5}};
    f.points = path.data();
    f.count = int32_t(path.size());
    blank(b, 20, 14);
    f.run(b, 0, 0, b.bounds());
    writeScene("thin-polyline-path", b);
    for (int tx : {0, 10}) {
        CLinearBitmap tile;
        blank(tile, 10, 14);
        f.run(tile, -tx, 0, tile.bounds());
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(tile.pixel(x, y), b.pixel(x + tx, y)) << tx + x << "," << y;
    }
}

TEST(CPolyRasterizerTest, StrokeCoverageRules)
{
    CColor white;
    CColor::buildRamp(white, 255, 255, 255);
    CLinearBitmap b;
    blank(b, 40, 30);

    // Full coverage at full opacity blends with 255 × 128 = 32640: 254 over black, by design.
    const std::vector<CPolyPoint> line = {{5, 15}, {35, 15}};
    CPolyFill f = strokeFill(line, 6.0, &white);
    f.run(b, 0, 0, b.bounds());
    EXPECT_EQ(b.pixel(20, 15), rgbPixel(254, 254, 254));
    EXPECT_EQ(b.pixel(20, 5), kBlack);

    // Colour opacity 0.5: a = 64, full coverage blends with 16320.
    CColor halfWhite = white;
    halfWhite.setOpacity(0.5);
    blank(b, 40, 30);
    f.color = &halfWhite;
    f.run(b, 0, 0, b.bounds());
    EXPECT_EQ(b.pixel(20, 15), rgbPixel(127, 127, 127));

    // A stroke that goes back over itself is no darker than the single segment: coverage
    // combines by maximum. Two strokes are composited one after the other.
    const std::vector<CPolyPoint> back = {{5, 15}, {35, 15}, {5, 15}};
    CLinearBitmap single, doubled, twice;
    blank(single, 40, 30);
    blank(doubled, 40, 30);
    blank(twice, 40, 30);
    CPolyFill g = strokeFill(line, 3.0, &white, 0.5);
    g.run(single, 0, 0, single.bounds());
    CPolyFill h = strokeFill(back, 3.0, &white, 0.5);
    h.run(doubled, 0, 0, doubled.bounds());
    EXPECT_EQ(pixelsOf(doubled), pixelsOf(single));
    g.run(twice, 0, 0, twice.bounds());
    g.run(twice, 0, 0, twice.bounds());
    EXPECT_EQ(single.pixel(20, 15), rgbPixel(127, 127, 127));
    EXPECT_EQ(twice.pixel(20, 15), rgbPixel(191, 191, 191));

    // One point draws nothing and leaves every coverage row empty.
    const std::vector<CPolyPoint> dot = {{10, 10}};
    CCoverageBuffer* cov = b.coverage();
    ASSERT_NE(cov, nullptr);
    CPolyRasterizer::stampPolyline(*cov, dot.data(), 1, *CBrush::getForRadius(3.0), 0, 0);
    for (int r = 0; r < cov->rowCount(); ++r) ASSERT_EQ(cov->rowFirst(r), -1) << r;
}

// Against the geometry: pixels well inside the stroke's band are fully covered, pixels clear
// of it untouched; in between anything goes.
TEST(CPolyRasterizerTest, StrokeFollowsTheGeometry)
{
    CColor white;
    CColor::buildRamp(white, 255, 255, 255);
    std::mt19937 rng(11);
    int scene = 0;
    for (double width : {1.5, 3.0, 6.0, 11.0}) {
        for (int round = 0; round < 3; ++round) {
            std::vector<CPolyPoint> pts;
            for (int i = 0; i < 6; ++i) pts.push_back({8 + (rng() % 8000) / 100.0, 8 + (rng() % 8000) / 100.0});
            CLinearBitmap b;
            blank(b, 96, 96);
            strokeFill(pts, width, &white).run(b, 0, 0, b.bounds());
            writeScene("stroke-geometry-" + std::to_string(scene++), b);
            const double r = width / 2;
            for (int y = 0; y < 96; ++y) {
                for (int x = 0; x < 96; ++x) {
                    const double d = distanceToPolyline(x, y, pts);
                    const uint32_t v = b.pixel(x, y);
                    if (d <= r - 1.0) {
                        ASSERT_EQ(v, rgbPixel(254, 254, 254)) << width << " at " << x << "," << y << " d " << d;
                    }
                    if (d >= r + 0.8) {
                        ASSERT_EQ(v, kBlack) << width << " at " << x << "," << y << " d " << d;
                    }
                }
            }
        }
    }
}

TEST(CPolyRasterizerTest, StrokesStayInsideTheirBuffer)
{
    CColor white;
    CColor::buildRamp(white, 255, 255, 255);
    // Far outside on the left and the right of a 240-pixel tile: stamped only inside the
    // buffer and its margin, drawn across the whole tile.
    CLinearBitmap tile;
    blank(tile, 240, 20);
    const std::vector<CPolyPoint> across = {{-10, 5}, {300, 5}};
    strokeFill(across, 3.0, &white).run(tile, 0, 0, tile.bounds());
    const CCoverageBuffer* cov = tile.coverage();
    for (int r = 0; r < cov->rowCount(); ++r) {
        if (cov->rowFirst(r) < 0) continue;
        EXPECT_GE(cov->rowFirst(r), 0);
        EXPECT_LE(cov->rowEnd(r), cov->columnCount());
    }
    for (int x = 0; x < 240; ++x) ASSERT_EQ(tile.pixel(x, 5), rgbPixel(254, 254, 254)) << x;

    // Bitmaps wider than 2015 pixels: positions past 2048 pixels must not wrap.
    CLinearBitmap wide;
    blank(wide, 2600, 24);
    const std::vector<CPolyPoint> long_ = {{-5, 12}, {2605, 12}};
    strokeFill(long_, 3.0, &white).run(wide, 0, 0, wide.bounds());
    for (int x = 0; x < 2600; ++x) {
        ASSERT_EQ(wide.pixel(x, 12), rgbPixel(254, 254, 254)) << x;
        ASSERT_EQ(wide.pixel(x, 2), kBlack) << x;
    }
    // And down the height.
    CLinearBitmap tall;
    blank(tall, 24, 2600);
    const std::vector<CPolyPoint> down = {{12, -5}, {12, 2605}};
    strokeFill(down, 3.0, &white).run(tall, 0, 0, tall.bounds());
    for (int y = 0; y < 2600; ++y) ASSERT_EQ(tall.pixel(12, y), rgbPixel(254, 254, 254)) << y;

    // Hostile points: huge, infinite and not-a-number coordinates are clipped or skipped.
    CLinearBitmap b;
    blank(b, 50, 40);
    const std::vector<CPolyPoint> wild = {{1e300, -1e300}, {25, 20}, {NAN, 3}, {25, 20}, {-INFINITY, 20}, {25, 30}};
    for (double width : {0.0, 0.01, 1.0, 16.0, 1e9}) strokeFill(wild, width, &white).run(b, 0, 0, {-100, -100, 500, 500});

    // Clips whose edges lie past the int32 range paint what the bitmap's own bounds paint.
    const std::vector<CPolyPoint> line = {{-5, 20}, {55, 20}};
    CLinearBitmap whole;
    blank(whole, 50, 40);
    strokeFill(line, 3.0, &white).run(whole, 0, 0, whole.bounds());
    for (const CPixelRect far : {CPixelRect{-2000000000, -2000000000, 2100000000, 2100000000},
                                 CPixelRect{0, 0, 2147483647, 2147483647}, CPixelRect{1885339647, 0, 488439972, 40}}) {
        CLinearBitmap clipped;
        blank(clipped, 50, 40);
        strokeFill(line, 3.0, &white).run(clipped, 0, 0, far);
        const bool inside = far.x <= 0;
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(clipped.pixel(x, 20), inside ? whole.pixel(x, 20) : kBlack) << far.x << " " << x;
    }
}

// The batched stroke against each segment stamped on its own, byte for byte: curves steep,
// flat, sub-pixel, past the edges and through not-a-number, brushes of 100 % and 200 % scale
// and a few more (one so narrow that its stamps per pixel are capped), over whole buffers and
// tile regions (each run on the reference's leftovers, so a stamp missing or extra on either
// side shows).
TEST(CPolyRasterizerTest, BatchedStrokeStampsLikeEachSegment)
{
    std::mt19937 rng(29);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(rng()) / double(rng.max()); };
    struct Curve {
        const char* name;
        std::vector<CPolyPoint> points;
    };
    std::vector<Curve> curves;
    auto columns = [](double x0, int n, auto&& y) {
        std::vector<CPolyPoint> p;
        for (int i = 0; i < n; ++i) p.push_back({x0 + i, y(i)});
        return p;
    };
    curves.push_back({"flat", columns(-3.25, 110, [](int) { return 30.5; })});
    curves.push_back(
        {"sub-pixel", columns(0.375, 100, [](int i) { return 20.0 + 0.03 * i + 0.2 * std::sin(i * 0.7); })});
    curves.push_back({"steep", columns(-2.0, 100, [](int i) { return i % 2 ? 75.0 : -5.0 + (i % 7); })});
    curves.push_back({"spectrum", columns(-7.5, 130, [](int i) {
                          return 40 + 25 * std::sin(i * 0.09) + 9 * std::sin(i * 0.7) + 3 * std::sin(i * 2.1);
                      })});
    curves.push_back({"past the edges", columns(-20.0, 150, [](int i) { return -30.0 + 1.3 * i; })});
    std::vector<CPolyPoint> noisy = columns(0.5, 100, [&](int) { return uniform(-12, 84); });
    noisy[37].y = NAN;
    noisy[60].y = INFINITY;
    noisy[61].y = -1e300;
    curves.push_back({"noisy with holes", noisy});
    std::vector<CPolyPoint> free;
    for (int i = 0; i < 40; ++i) free.push_back({uniform(-20, 110), uniform(-20, 90)});
    curves.push_back({"free polyline", free});
    // Along the coverage buffer's outer edges and through its corners (bitmap 96 × 72).
    curves.push_back(
        {"on the box", {{-16, -16}, {-15.75, -16}, {95 + 16, -16}, {95 + 16, 71 + 16}, {-16, 71 + 16}, {-16, 10}}});

    const CPixelRect regions[] = {{0, 0, 96, 72}, {0, 0, 48, 36}, {48, 36, 48, 36}, {23, 5, 31, 40}, {90, 60, 6, 12}};
    int checked = 0;
    for (const double width : {1.5, 3.0, 0.4, 0.03, 5.5, 16.0}) {
        const CBrush& brush = *CBrush::getForRadius(width);
        for (const Curve& c : curves) {
            for (const CPixelRect& region : regions) {
                for (const CPolyPoint shift : {CPolyPoint{0, 0}, CPolyPoint{-48, -36}, CPolyPoint{13, -7}}) {
                    const std::string what = std::string(c.name) + " width " + std::to_string(width) + " region " +
                                             std::to_string(region.x) + "," + std::to_string(region.y) + " shift " +
                                             std::to_string(shift.x) + "," + std::to_string(shift.y);
                    CLinearBitmap a, b;
                    blank(a, 96, 72);
                    blank(b, 96, 72);
                    CCoverageBuffer* ca = a.coverage();
                    CCoverageBuffer* cb = b.coverage();
                    ASSERT_TRUE(ca && cb);
                    const int32_t dx = int32_t(shift.x), dy = int32_t(shift.y);
                    const int32_t n = int32_t(c.points.size());
                    // Each buffer first holds another stroke, so that the clearing of the
                    // blocks it touched is part of what is compared.
                    CPolyRasterizer::stampPolyline(*ca, free.data(), int32_t(free.size()), brush, 0, 0);
                    CPolyRasterizer::stampPolylineBySegment(*cb, free.data(), int32_t(free.size()), brush, 0, 0);
                    CPolyRasterizer::stampPolyline(*ca, c.points.data(), n, brush, dx, dy, &region);
                    CPolyRasterizer::stampPolylineBySegment(*cb, c.points.data(), n, brush, dx, dy, &region);
                    bool any = false;
                    for (int r = 0; r < ca->rowCount(); ++r) {
                        ASSERT_EQ(ca->rowFirst(r), cb->rowFirst(r)) << what << " row " << r;
                        ASSERT_EQ(ca->rowEnd(r), cb->rowEnd(r)) << what << " row " << r;
                        for (int x = 0; x < ca->columnCount(); ++x) {
                            ASSERT_EQ(ca->rowData(r)[x], cb->rowData(r)[x]) << what << " at " << x << "," << r;
                            any = any || ca->rowData(r)[x] != 0;
                        }
                    }
                    checked += any;
                }
            }
        }
    }
    // Half the cases and more stamp something: the comparison is not of empty buffers.
    EXPECT_GT(checked, 300);
}

// A curve drawn tile by tile with the tile offsets gives the same pixels as drawn at once,
// and so does a polyline whose long segments cross the tiles' edges.
TEST(CPolyRasterizerTest, StrokesTileLikeTheWhole)
{
    CColor c;
    CColor::buildGradient(c, 40, 220, 255, 0.5, 1.0, 0.0);
    std::vector<CPolyPoint> curve;
    for (int i = 0; i < 150; ++i) curve.push_back({-7.0 + i, 45 + 30 * std::sin(i * 0.09) + 6 * std::sin(i * 0.7)});
    for (double width : {1.5, 4.0}) {
        CPolyFill f;
        f.points = curve.data();
        f.count = int32_t(curve.size());
        f.brush = CBrush::getForRadius(width);
        f.color = &c;
        f.opacity = 0.8;
        f.selectKernel(true, true, false);
        ASSERT_EQ(f.kernel, &CPolyRasterizer::strokeColumnCurve);

        CLinearBitmap whole;
        blank(whole, 128, 96);
        f.run(whole, 0, 0, whole.bounds());
        writeScene("column-stroke-" + std::to_string(int(width * 10)), whole);
        std::string where;
        const int worst = worstTileDifference(f, whole, 48, 32, kBlack, where);
        EXPECT_EQ(worst, 0) << width << " at " << where;
    }
    const std::vector<CPolyPoint> star = {{-30, 10}, {150, 80}, {20, -40}, {60, 130}, {130, -5}, {-20, 60}, {100, 95}};
    for (double width : {1.5, 5.0}) {
        CPolyFill f = strokeFill(star, width, &c, 0.9);
        CLinearBitmap whole;
        blank(whole, 128, 96);
        f.run(whole, 0, 0, whole.bounds());
        writeScene("polyline-stroke-" + std::to_string(int(width * 10)), whole);
        std::string where;
        const int worst = worstTileDifference(f, whole, 48, 32, kBlack, where);
        EXPECT_EQ(worst, 0) << width << " at " << where;
    }
}

// Strokes of every brush size at many angles with joins, over a grid of lines, and thin
// polylines: what only the eye can judge as a whole is kept as an expected image.
TEST(CPolyRasterizerTest, StrokeSceneMatchesExpectedImage)
{
    CLinearBitmap b;
    ASSERT_EQ(takeMessage(b.resize(112, 80, false)), "");
    CColor background, grid, warm, cool, pale;
    CColor::buildRamp(background, 18, 22, 30);
    CColor::buildRamp(grid, 70, 80, 100);
    CColor::buildGradient(warm, 255, 150, 40, 0.5, 1.0, 0.0);
    CColor::buildGradient(cool, 60, 190, 255, 0.5, 0.85, 0.0);
    CColor::buildRamp(pale, 230, 230, 210);
    b.fillRect(b.bounds(), background, 255, 1.0);
    for (int x = 0; x < 112; x += 16) b.drawVLine(x, 0, 79, 70, 80, 100, 16000);
    for (int y = 0; y < 80; y += 16) b.drawHLine(0, 111, y, 70, 80, 100, 16000);

    const double widths[] = {1.0, 1.5, 2.5, 4.0, 7.0, 12.0};
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6 + 0.1;
        const std::vector<CPolyPoint> ray = {{36 + 6 * std::cos(a), 38 + 6 * std::sin(a)},
                                             {36 + 30 * std::cos(a), 38 + 30 * std::sin(a)}};
        strokeFill(ray, widths[i % 6], i % 2 ? &warm : &cool, 0.9).run(b, 0, 0, b.bounds());
    }
    const std::vector<CPolyPoint> zigzag = {{72, 8}, {104, 14}, {76, 24}, {106, 34}, {80, 44}, {101.5, 47.25}};
    strokeFill(zigzag, 3.0, &pale, 0.8).run(b, 0, 0, b.bounds());
    const std::vector<CPolyPoint> wide = {{74, 58}, {86, 72}, {98, 58}, {109, 75}};
    strokeFill(wide, 6.5, &warm, 0.6).run(b, 0, 0, {70, 52, 42, 28});
    CPolyFill thin;
    const std::vector<CPolyPoint> steps = {{2, 78}, {20, 60}, {20, 70}, {60, 70}, {68, 52}, {111, 52}};
    thin.points = steps.data();
    thin.count = int32_t(steps.size());
    thin.color = &pale;
    thin.opacity = 0.7;
    thin.selectKernel(false, false, false);
    thin.run(b, 0, 0, b.bounds());
    expectMatchesImage("stroke-scene", b);
}

}  // namespace
