// Gradient overlays painted over a panel across two tile rows: the multiplying mode's factor
// rows through three stops with the draw opacity, clamping at 255 and at 0, multipliers of 1,
// a draw opacity of 0 up the ancestor chain, and the RGB mode's opaque rows.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlsTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Under the gradient: 100, 150, 250 (a channel near the top, to see the clamp).
constexpr int kUnder[3] = {100, 150, 250};

// The stops at row position g, in the rule's own terms so that the factor's truncation sees
// the same bits.
double stops(double top, double center, double bottom, double g)
{
    const double h = 2.0 * g;
    return g < 0.5 ? top * (1.0 - h) + center * h : center * (2.0 - h) + bottom * (h - 1.0);
}

class CGradientPaint : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        paletteColor("Under", kUnder[0], kUnder[1], kUnder[2]);
    }
    // A panel of "Under" over rows 100..199 (the tile rows meet at 144), 41 columns wide, and
    // the gradient over it, inside a container of `outer` draw opacity.
    std::string buildScene(Attrs gradient, const char* outer = "1")
    {
        return buildWindow({box("viewtest:swatch", "panel", 0, 100, 41, 100, {{"color", "Under"}}),
                            box("ui:view", "holder", 0, 100, 41, 100, {{"draw-opacity", outer}},
                                {box("ui:gradient-base", "g", 0, 0, 41, 100, gradient)})},
                           41, 240);
    }
    // Channel i of the pixel in column x (20 unless given) of window row y.
    static int channel(CView* main, int y, int i, int x = 20) { return int((pixelAt(main, x, y) >> (8 * i)) & 0xFF); }
};

}  // namespace

TEST_F(CGradientPaint, TheMultiplyingModeScalesEachRowByItsFactor)
{
    const struct {
        const char* name;
        double top, center, bottom, opacity;
    } kCases[] = {
        {"control surface", 1.1, 1.0, 0.7, 1.0},
        {"panel overlay", 1.0, 1.2, 1.0, 0.66},
        {"neutral", 1.0, 1.0, 1.0, 1.0},
        {"negative", -1.0, 1.0, 3.0, 1.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(buildScene({{"mult-top", std::to_string(c.top)}, {"mult-center", std::to_string(c.center)},
                              {"mult-bottom", std::to_string(c.bottom)}, {"draw-opacity", std::to_string(c.opacity)}}),
                  "");
        CView* main = show(41, 240, 1.0, 1);
        int wrong = 0;
        for (int y = 100; y < 200; ++y) {
            const double m = stops(c.top, c.center, c.bottom, (y - 100) / 100.0);
            const double f = std::trunc((m - 1.0) * c.opacity * 65536.0 + 65536.0);
            for (int i = 0; i < 3; ++i) {
                const double v = std::floor(kUnder[i] * f / 65536.0);
                for (int x = 0; x < 41; ++x) wrong += channel(main, y, i, x) != int(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
        EXPECT_EQ(wrong, 0) << "one continuous gradient over both tiles";
        EXPECT_EQ(channel(main, 99, 0), 0) << "nothing above the view";
        main->release();
    }
}

TEST_F(CGradientPaint, FactorsAtTheStopsClampAndNeverWrap)
{
    ASSERT_EQ(buildScene({{"mult-top", "1.1"}, {"mult-center", "1.2"}, {"mult-bottom", "-1"}}), "");
    CView* main = show(41, 240);
    EXPECT_EQ(channel(main, 100, 0), 109) << "1.1 at the top row: 100 × 72089 / 65536, rounded down";
    EXPECT_EQ(channel(main, 150, 0), 119) << "the centre stop at g = 0.5: 100 × 78643 / 65536";
    EXPECT_EQ(channel(main, 150, 2), 255) << "250 × 1.2 stops at 255";
    EXPECT_EQ(channel(main, 199, 2), 0) << "a negative factor gives 0, not a wrapped byte";
}

TEST_F(CGradientPaint, ADrawOpacityOfZeroAnywhereUpTheChainLeavesThePixels)
{
    for (const char* mode : {"false", "true"}) {
        SCOPED_TRACE(std::string("rgb mode ") + mode);
        ASSERT_EQ(buildScene({{"mult-top", "2"}, {"mult-center", "2"}, {"mult-bottom", "2"}, {"is-rgb-mode", mode},
                              {"color-top", "16711680"}},
                             "0"),
                  "");
        CView* main = show(41, 240);
        for (int y : {100, 150, 199})
            for (int i = 0; i < 3; ++i) EXPECT_EQ(channel(main, y, i), kUnder[i]) << y;
        main->release();
    }
}

TEST_F(CGradientPaint, TheRGBModePaintsOpaqueRowsThroughTheThreeColours)
{
    ASSERT_EQ(buildScene({{"is-rgb-mode", "true"}, {"color-top", "16711680"}, {"color-bottom", "255"},
                          {"draw-opacity", "0.3"}}),
              "");
    CView* main = show(41, 240);
    const struct {
        int y;
        int rgb[3];
    } kRows[] = {
        {100, {255, 0, 0}},  // pure red, whatever the draw opacity
        {125, {128, 0, 0}},  // 127.5 rounded away from zero
        {150, {0, 0, 0}},    // the centre stop, black
        {175, {0, 0, 128}},
        {199, {0, 0, 250}},  // 255 × 0.98 = 249.9
    };
    for (const auto& r : kRows)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(channel(main, r.y, i), r.rgb[i]) << r.y << " channel " << i;
}
