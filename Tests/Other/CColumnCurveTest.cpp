#include "Other/CColumnCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "GfxTestSupport.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolyRasterizer.h"

using namespace qel;
using namespace qeltest;

namespace {


std::vector<CPolyPoint> curveOf(double x0, const std::vector<double>& rows)
{
    std::vector<CPolyPoint> out;
    for (size_t i = 0; i < rows.size(); ++i) out.push_back({x0 + double(i), rows[i]});
    return out;
}

CPolyFill columnFill(const std::vector<CPolyPoint>& points, const CColor* color, double opacity)
{
    CPolyFill f;
    f.points = points.data();
    f.count = int32_t(points.size());
    f.color = color;
    f.opacity = opacity;
    f.selectKernel(false, true, false);
    return f;
}

// The gradient area as a view sets it up: the view's placement, the three gradient values.
CPolyFill areaFill(const std::vector<CPolyPoint>& points, const CColor* color, double opacity, double top, double height,
                   double edge, double peak, double split, bool opacityMode)
{
    CPolyFill f = columnFill(points, color, opacity);
    f.selectKernel(false, true, true);
    f.viewTop = top;
    f.viewHeight = height;
    f.gradientEdge = edge;
    f.gradientPeak = peak;
    f.gradientSplit = split;
    f.opacityGradient = opacityMode;
    return f;
}

// Rows drawn in one column: first and last, or -1, -1.
std::pair<int, int> columnSpan(const CLinearBitmap& b, int x, uint32_t background = kBlack)
{
    int first = -1, last = -1;
    for (int y = 0; y < b.height(); ++y)
        if (b.pixel(x, y) != background) {
            if (first < 0) first = y;
            last = y;
        }
    return {first, last};
}

TEST(CColumnCurveTest, RunsReachHalfWayToTheNeighbours)
{
    CColor white;
    CColor::buildRamp(white, 255, 255, 255);
    using Spans = std::vector<std::pair<int, int>>;
    struct Case {
        std::vector<double> rows;
        Spans spans;
    };
    const Case cases[] = {
        {{5, 5, 5, 5}, {{5, 5}, {5, 5}, {5, 5}, {5, 5}}},  // flat: one pixel per column
        {{10, 20}, {{10, 14}, {15, 20}}},                  // a step down
        {{20, 10}, {{16, 20}, {10, 15}}},                  // and up
        {{0, 3, 3}, {{0, 1}, {2, 3}, {3, 3}}},
        {{4, 5, 7, 4}, {{4, 4}, {5, 5}, {6, 7}, {4, 5}}},
        {{8.4, 8.6, -0.2}, {{8, 8}, {5, 9}, {0, 4}}},  // rows are y + 0.5 truncated
    };
    for (const Case& c : cases) {
        CLinearBitmap b;
        blank(b, 8, 24);
        const auto pts = curveOf(2.7, c.rows);  // columns from floor(2.7) = 2
        columnFill(pts, &white, 1.0).run(b, 0, 0, b.bounds());
        Spans got;
        for (size_t i = 0; i < c.rows.size(); ++i) got.push_back(columnSpan(b, 2 + int(i)));
        EXPECT_EQ(got, c.spans) << c.rows[0] << "," << c.rows[1];
        EXPECT_EQ(columnSpan(b, 1), std::make_pair(-1, -1));
        EXPECT_EQ(columnSpan(b, 2 + int(c.rows.size())), std::make_pair(-1, -1));
    }

    // Below full opacity the run blends (the colour's own opacity is not applied).
    CColor half = white;
    half.setOpacity(0.5);
    CLinearBitmap b;
    blank(b, 8, 24);
    const auto pts = curveOf(0, {3, 3, 3});
    columnFill(pts, &half, 0.25).run(b, 0, 0, b.bounds());
    EXPECT_EQ(b.pixel(1, 3), referenceBlendPixel(kBlack, 0xFFFFFFFFu, 8192));
    columnFill(pts, &half, 1.0).run(b, 0, 0, b.bounds());
    EXPECT_EQ(b.pixel(1, 3), 0xFFFFFFFFu);
}

TEST(CColumnCurveTest, ColourGradientFactors)
{
    CColor ramp;
    CColor::buildRamp(ramp, 100, 200, 40);
    // The spectrum's gradient: 1.35 × the colour at the view's top, 0.85 × at its bottom.
    const auto pts = curveOf(0, std::vector<double>(30, 2.0));
    CLinearBitmap b;
    blank(b, 30, 80);
    areaFill(pts, &ramp, 1.0, 10, 60, 1.35, 0.85, 1.0, false).run(b, 0, 0, b.bounds());
    writeScene("gradient-colour", b);
    for (int x = 1; x < 29; ++x) {
        EXPECT_EQ(columnSpan(b, x), std::make_pair(3, 79)) << "under the curve to the bottom";
        EXPECT_EQ(b.pixel(x, 10), rgbPixel(135, 255, 54)) << x;  // 200 × 1.35 is clamped
        EXPECT_EQ(b.pixel(x, 70), rgbPixel(85, 170, 34)) << x;
        EXPECT_EQ(b.pixel(x, 79), rgbPixel(85, 170, 34)) << "below the split the peak value stays";
        EXPECT_EQ(b.pixel(x, 40), rgbPixel(110, 220, 44)) << "half-way: 1.1";
    }

    // Split 0: the peak value at the view's top and above it, the edge value at its bottom.
    blank(b, 30, 80);
    areaFill(pts, &ramp, 1.0, 10, 60, 0.5, 1.0, 0.0, false).run(b, 0, 0, b.bounds());
    EXPECT_EQ(b.pixel(5, 4), rgbPixel(100, 200, 40));
    EXPECT_EQ(b.pixel(5, 10), rgbPixel(100, 200, 40));
    EXPECT_EQ(b.pixel(5, 70), rgbPixel(50, 100, 20));

    // Below full opacity the area blends toward the row's colour.
    blank(b, 30, 80, kGrey);
    areaFill(pts, &ramp, 0.5, 10, 60, 1.35, 0.85, 1.0, false).run(b, 0, 0, b.bounds());
    EXPECT_EQ(b.pixel(5, 70), referenceBlendPixel(kGrey, rgbPixel(85, 170, 34), 16384));
    EXPECT_EQ(b.pixel(5, 2), kGrey) << "the curve's own run is not part of the area";
}

TEST(CColumnCurveTest, OpacityGradientAndFade)
{
    CColor white;
    CColor::buildRamp(white, 255, 255, 255);
    const auto high = curveOf(0, std::vector<double>(20, 12.0));
    CLinearBitmap b;
    blank(b, 20, 60);
    // Peak 1 at the split row (40), edge 0 at the view's top (0) and bottom (60): the area
    // under the curve reaches down to the split row only.
    CPolyFill f = areaFill(high, &white, 1.0, 0, 60, 0.0, 1.0, 40.0 / 60, true);
    f.run(b, 0, 0, b.bounds());
    EXPECT_EQ(columnSpan(b, 5), std::make_pair(13, 39));
    EXPECT_EQ(b.pixel(5, 39), referenceBlendPixel(kBlack, 0xFFFFFFFFu, int(std::lround(39.0 / 40 * 32768))));
    EXPECT_EQ(b.pixel(5, 20), referenceBlendPixel(kBlack, 0xFFFFFFFFu, 16384));

    // A curve below the split row: the area lies between the split row and the curve.
    const auto low = curveOf(0, std::vector<double>(20, 50.0));
    blank(b, 20, 60);
    f.points = low.data();
    f.run(b, 0, 0, b.bounds());
    EXPECT_EQ(columnSpan(b, 5), std::make_pair(40, 50));

    // Fading the curve's run: one more row, growing from nothing toward the area.
    blank(b, 20, 60);
    CPolyFill faded = areaFill(high, &white, 1.0, 0, 60, 1.0, 1.0, 1.0, false);
    faded.fadeCurveRun = true;
    faded.run(b, 0, 0, b.bounds());
    EXPECT_EQ(b.pixel(5, 11), kBlack) << "factor 0";
    EXPECT_EQ(b.pixel(5, 12), referenceBlendPixel(kBlack, 0xFFFFFFFFu, 32767 / 2));
    EXPECT_EQ(b.pixel(5, 13), 0xFFFFFFFFu);
}

TEST(CColumnCurveTest, AreaBetweenTwoCurves)
{
    CColor white;
    CColor::buildRamp(white, 255, 255, 255);
    const auto upper = curveOf(0, std::vector<double>(16, 10.0));
    const auto lower = curveOf(0, std::vector<double>(16, 30.0));
    for (bool secondBelow : {true, false}) {
        CLinearBitmap b;
        blank(b, 16, 40);
        CPolyFill f = areaFill(secondBelow ? upper : lower, &white, 1.0, 0, 40, 1.0, 1.0, 1.0, false);
        f.twoCurves = true;
        f.secondPoints = secondBelow ? lower.data() : upper.data();
        f.run(b, 0, 0, b.bounds());
        // From below the upper curve's first row to the lower curve's last.
        EXPECT_EQ(columnSpan(b, 7), std::make_pair(11, 30)) << secondBelow;

        // Opacity mode: from the peak value at the first curve's side to the edge value at
        // the second's, in integer steps.
        blank(b, 16, 40);
        f.opacityGradient = true;
        f.gradientEdge = 0.25;
        f.gradientPeak = 0.9;
        f.run(b, 0, 0, b.bounds());
        const int firstSide = secondBelow ? 11 : 30, secondSide = secondBelow ? 30 : 11;
        EXPECT_NEAR(int(b.pixel(7, firstSide) & 255), 255 * 0.9, 2) << secondBelow;
        EXPECT_NEAR(int(b.pixel(7, secondSide) & 255), 255 * 0.25, 2) << secondBelow;
        for (int y = 12; y <= 30; ++y) {
            const int a = int(b.pixel(7, y - 1) & 255), c = int(b.pixel(7, y) & 255);
            EXPECT_TRUE(secondBelow ? c <= a : c >= a) << y;
        }
    }
}

// Tile by tile with the tile offsets, every kernel gives what it draws at once.
TEST(CColumnCurveTest, TilesLikeTheWhole)
{
    CColor c;
    CColor::buildGradient(c, 255, 140, 30, 0.5, 1.0, 0.0);
    std::vector<CPolyPoint> curve, second;
    for (int i = 0; i < 140; ++i) {
        const double y = 48 + 28 * std::sin(i * 0.07) + 9 * std::sin(i * 0.45);
        curve.push_back({-6.0 + i, y});
        second.push_back({-6.0 + i, y + 12 + 8 * std::cos(i * 0.2)});
    }
    struct Mode {
        const char* name;
        bool gradient, opacityMode, fade, two;
        double split;
        int tolerance;
    };
    const Mode modes[] = {
        {"curve", false, false, false, false, 0, 0},
        {"area-colour", true, false, false, false, 1.0, 0},
        {"area-colour-fade", true, false, true, false, 0.6, 0},
        {"area-opacity", true, true, false, false, 0.7, 0},
        {"area-opacity-fade", true, true, true, false, 0.55, 0},
        {"area-two-colour", true, false, false, true, 0.5, 0},
        // Its per-row steps start at the first drawn row, which a tile edge moves.
        {"area-two-opacity", true, true, false, true, 0.5, 2},
    };
    for (const Mode& m : modes) {
        // Brightness factors as the spectrum uses them; opacity factors within 0..1.
        const double edge = m.opacityMode ? 0.15 : 1.35, peak = m.opacityMode ? 1.0 : 0.6;
        CPolyFill f = m.gradient ? areaFill(curve, &c, 0.9, 8, 80, edge, peak, m.split, m.opacityMode)
                                 : columnFill(curve, &c, 0.7);
        f.fadeCurveRun = m.fade;
        f.twoCurves = m.two;
        f.secondPoints = m.two ? second.data() : nullptr;
        CLinearBitmap whole;
        blank(whole, 128, 96, kGrey);
        f.run(whole, 0, 0, whole.bounds());
        writeScene(std::string("column-") + m.name, whole);
        std::string where;
        const int worst = worstTileDifference(f, whole, 36, 40, kGrey, where);
        EXPECT_LE(worst, m.tolerance) << m.name << " at " << where;
    }
}

TEST(CColumnCurveTest, HostileInputDrawsInsideTheClip)
{
    CColor c;
    CColor::buildRamp(c, 200, 10, 10);
    std::vector<CPolyPoint> wild = {{3, 1e300}, {4, -1e300}, {5, NAN}, {6, 20}, {7, INFINITY}, {8, -5}, {9, 1e9}};
    std::vector<CPolyPoint> far = {{-1e300, 5}, {0, 5}};
    CLinearBitmap b;
    blank(b, 24, 30);
    const CPixelRect clip{2, 3, 15, 20};
    for (bool gradient : {false, true}) {
        for (bool opacityMode : {false, true}) {
            for (bool two : {false, true}) {
                CPolyFill f = gradient ? areaFill(wild, &c, 0.8, -1e9, 0.0, 1e300, -3, 0.5, opacityMode)
                                       : columnFill(wild, &c, 0.8);
                f.fadeCurveRun = true;
                f.twoCurves = two;
                f.secondPoints = wild.data();
                f.run(b, 0, 0, {-50, -50, 500, 500});
                f.run(b, 0, 0, clip);
                f.points = far.data();
                f.count = 2;
                f.run(b, 0, 0, clip);
            }
        }
    }
    CLinearBitmap c2;
    blank(c2, 24, 30);
    CPolyFill f = areaFill(wild, &c, 1.0, 0, 30, 1.0, 1.0, 1.0, false);
    f.run(c2, 0, 0, clip);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 24; ++x)
            if (x < clip.x || x >= clip.right() || y < clip.y || y >= clip.bottom()) {
                ASSERT_EQ(c2.pixel(x, y), kBlack) << x << "," << y;
            }
}

// A spectrum display in small: gradient areas in both modes with faded curve runs, brush
// strokes on top, an area between two curves and a one-pixel curve.
TEST(CColumnCurveTest, SpectrumSceneMatchesExpectedImage)
{
    CLinearBitmap b;
    ASSERT_EQ(takeMessage(b.resize(128, 80, false)), "");
    CColor background, main, side, band, line;
    CColor::buildRamp(background, 14, 16, 24);
    CColor::buildGradient(main, 40, 170, 255, 0.5, 1.0, 0.0);
    CColor::buildGradient(side, 255, 120, 60, 0.5, 0.7, 0.0);
    CColor::buildGradient(band, 140, 255, 120, 0.5, 0.5, 0.0);
    CColor::buildRamp(line, 250, 250, 250);
    b.fillRect(b.bounds(), background, 255, 1.0);
    for (int x = 8; x < 128; x += 20) b.drawVLine(x, 0, 79, 60, 66, 80, 12000);
    for (int y = 10; y < 80; y += 14) b.drawHLine(0, 127, y, 60, 66, 80, 12000);

    std::vector<CPolyPoint> spectrum, other, lower, upper, response;
    for (int i = 0; i < 130; ++i) {
        spectrum.push_back({-1.0 + i, 34 + 14 * std::sin(i * 0.11) + 5 * std::sin(i * 0.63) + 0.15 * i});
        other.push_back({-1.0 + i, 52 - 10 * std::cos(i * 0.05) + 3 * std::sin(i * 1.3)});
        lower.push_back({-1.0 + i, 70 + 4 * std::sin(i * 0.2)});
        upper.push_back({-1.0 + i, 62 + 3 * std::cos(i * 0.15)});
        response.push_back({-1.0 + i, 20 - 12 * std::exp(-(i - 80) * (i - 80) / 300.0)});
    }
    CPolyFill area = areaFill(spectrum, &main, 0.9, 0, 80, 1.35, 0.85, 1.0, false);
    area.fadeCurveRun = true;
    area.run(b, 0, 0, b.bounds());
    CPolyFill glow = areaFill(other, &side, 0.8, 0, 80, 0.0, 1.0, 0.75, true);
    glow.fadeCurveRun = true;
    glow.run(b, 0, 0, b.bounds());
    CPolyFill between = areaFill(upper, &band, 1.0, 0, 80, 0.2, 0.9, 0.5, true);
    between.twoCurves = true;
    between.secondPoints = lower.data();
    between.run(b, 0, 0, b.bounds());

    CPolyFill stroke = columnFill(spectrum, &main, 1.0);
    stroke.brush = CBrush::getForRadius(1.5);
    stroke.selectKernel(true, true, false);
    stroke.run(b, 0, 0, b.bounds());
    stroke.points = other.data();
    stroke.color = &side;
    stroke.brush = CBrush::getForRadius(2.25);
    stroke.run(b, 0, 0, b.bounds());
    columnFill(response, &line, 0.85).run(b, 0, 0, b.bounds());
    expectMatchesImage("spectrum-scene", b);
}

}  // namespace
