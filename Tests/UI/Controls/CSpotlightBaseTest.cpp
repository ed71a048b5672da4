// Spotlights painted over a panel: the weight at the centre (full and a quarter), at the
// radius and beyond the table's end (rounding towards minus infinity), the lengths in points
// and shares of the view, the window and the view's position, the geometry recomputed once
// after a resize, the colour's opacity rebuilding the table, a missing colour, a radius of 0
// and brightness above 1 clamped; the processor builds of the blends paint the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ControlsTestSupport.h"
#include "UI/Controls/CSpotlightBase.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr int kSpotUnder[3] = {40, 200, 120};
constexpr int kSpot[3] = {200, 100, 0};

class CSpotlightPaint : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        paletteColor("Under", kSpotUnder[0], kSpotUnder[1], kSpotUnder[2]);
        paletteColor("Spot", kSpot[0], kSpot[1], kSpot[2]);
    }
    // The spot at the view's centre with radius 40 points and brightness 1, changed by `extra`.
    static Attrs spotAttrs(const Attrs& extra)
    {
        return withAttrs({{"color", "Spot"}, {"center-x", "50%"}, {"center-y", "50%"}, {"offset-x", "0"}, {"offset-y", "0"},
                          {"radius", "40"}, {"brightness", "1.0"}},
                         extra);
    }
    // A 100 × 100 panel at the origin with the spot over it.
    std::string buildSpot(const Attrs& extra)
    {
        return buildWindow({box("viewtest:swatch", "panel", 0, 0, 100, 100, {{"color", "Under"}}),
                            box("ui:spotlight-base", "s", 0, 0, 100, 100, spotAttrs(extra))},
                           100, 100);
    }
    static int channel(CView* main, int x, int y, int i) { return int((pixelAt(main, x, y) >> (8 * i)) & 0xFF); }
};

}  // namespace

TEST_F(CSpotlightPaint, TheWeightFallsFromTheColourAtTheCentreToAFlatTail)
{
    ASSERT_EQ(buildSpot({}), "");
    CView* main = show(100, 100, 1.0, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(channel(main, 50, 50, i), kSpot[i]) << "the colour itself at the centre";
    // At the radius the light is about exp(-2.25) of the centre's.
    const double atRadius = std::exp(-2.25);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(channel(main, 90, 50, i), kSpotUnder[i] + (kSpot[i] - kSpotUnder[i]) * atRadius, 1.0) << i;
    // Beyond 1.76 radii the weight is 56/32768: green falls from 200 to 199, since the shift
    // rounds -100 × 56 / 32768 down; red and blue do not move.
    EXPECT_EQ(channel(main, 0, 0, 0), 40);
    EXPECT_EQ(channel(main, 0, 0, 1), 199);
    EXPECT_EQ(channel(main, 0, 0, 2), 119);
    auto* s = at<CSpotlightBase>("main.s");
    EXPECT_EQ(int(s->getTableWeight(100)), 56);
    EXPECT_EQ(s->getTableWeight(0), 32768.0);
}

TEST_F(CSpotlightPaint, EveryPixelFollowsTheFalloffAcrossTilesAndOddWidths)
{
    // 261 × 151 from (13, 7) in a window of two tile columns; centre 40 % and 30 % in,
    // brightness 0.8; a wide spot, and a narrow one whose far strips of rows are all tail.
    for (double share : {0.65, 0.15}) {
        SCOPED_TRACE(share);
        const Attrs spot = spotAttrs({{"center-x", "40%"}, {"center-y", "30%"},
                                      {"radius", std::to_string(share * 100) + "%"}, {"brightness", "0.8"}});
        ASSERT_EQ(buildWindow({box("viewtest:swatch", "panel", 0, 0, 300, 200, {{"color", "Under"}}),
                               box("ui:spotlight-base", "s", 13, 7, 261, 151, spot)},
                              300, 200),
                  "");
        CView* main = show(300, 200, 1.0, 2);
        const double a = 32768 * 0.8, radius = share * 261, cx = 13 + 0.4 * 261, cy = 7 + 0.3 * 151;
        // The falloff as the rule gives it: a rational exp(-0.07 i), linear between entries.
        auto entry = [&](int i) {
            const double e = 0.07 * i;
            return a * (11.768513091756 - e) /
                   (11.768513091756 + 0.7445819484211781 * i + e * e * (e * e + 5.82967906616499));
        };
        auto weight = [&](double v) {
            if (v >= 100) return int(entry(100));
            const int i = int(v);
            return int(entry(i) + (entry(i + 1) - entry(i)) * (v - i));
        };
        int wrong = 0;
        std::string first;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                const bool inside = x >= 13 && x < 274 && y >= 7 && y < 158;
                const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const double v = d2 * (1.5 / radius) * (1.5 / radius) * 100.0 / 7.0;
                const int w = inside ? weight(v) : 0;
                // A last-bit difference in the distance may move a weight by one unit, but not
                // in the flat tail.
                const int slack = inside && v < 101 ? 1 : 0;
                for (int i = 0; i < 3; ++i) {
                    const int want = kSpotUnder[i] + int(std::floor(w * double(kSpot[i] - kSpotUnder[i]) / 32768.0));
                    if (std::abs(channel(main, x, y, i) - want) > slack && wrong++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(i);
                }
            }
        EXPECT_EQ(wrong, 0) << "first at " << first;
        EXPECT_TRUE(at<CSpotlightBase>("main.s")->hasWeightGrid()) << "drawn from the stored weights";
        main->release();
    }
}

TEST_F(CSpotlightPaint, BrightnessAndTheColoursOpacityScaleTheWeight)
{
    const struct {
        const char* brightness;
        double opacity;
        int centre[3];
    } kCases[] = {
        {"0.25", 1.0, {80, 175, 90}},  // a quarter of the way, rounded down
        {"1.0", 0.5, {120, 150, 60}},
        {"2", 1.0, {255, 0, 0}},       // overshoots 360 and -100: clamped, not wrapped
        {"0", 1.0, {40, 200, 120}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.brightness) + " at opacity " + std::to_string(c.opacity));
        paletteColor("Spot", kSpot[0], kSpot[1], kSpot[2], c.opacity);
        ASSERT_EQ(buildSpot({{"brightness", c.brightness}}), "");
        CView* main = show(100, 100);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(channel(main, 50, 50, i), c.centre[i]) << i;
        main->release();
    }
    // The table follows a change of the colour's opacity at the next paint.
    paletteColor("Spot", kSpot[0], kSpot[1], kSpot[2]);
    ASSERT_EQ(buildSpot({}), "");
    CView* main = show(100, 100);
    EXPECT_EQ(channel(main, 50, 50, 0), 200);
    palette->findColor("Spot")->setOpacity(0.5);
    at("main.s")->invalidate();
    at("main.panel")->invalidate();
    paintFrame(main, 0);
    EXPECT_EQ(channel(main, 50, 50, 0), 120);
}

TEST_F(CSpotlightPaint, LengthsArePointsOrSharesOfTheViewTheWindowOrThePosition)
{
    const struct {
        const char* name;
        Attrs attrs;
        double scale;
        double x, y, radius;
    } kCases[] = {
        {"65% of the larger side", {{"radius", "65%"}}, 1, 200, 100, 260},
        {"points at scale 2", {{"radius", "320"}, {"center-x", "10"}, {"center-y", "5.5"}}, 2, 20, 11, 640},
        // The definitions' global light: 0.25 × the view's position + 30 % and 20 % of the window.
        {"window share",
         {{"use-window-size-center", "true"}, {"center-x", "30%"}, {"center-y", "20%"}, {"offset-x", "-75%"},
          {"offset-y", "-75%"}},
         1, 120 - 75, 60 - 37.5, 80},
        {"not numbers", {{"center-x", "abc"}, {"center-y", "12px"}, {"radius", "50%%"}}, 1, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A 400 × 200 panel at (100, 50) in a 400 × 300 window.
        ASSERT_EQ(buildWindow({box("ui:spotlight-base", "s", 100, 50, 400, 200, spotAttrs(c.attrs))}, 400, 300), "");
        CView* main = show(400, 300, c.scale);
        auto* s = at<CSpotlightBase>("main.s");
        if (std::string(c.name) == "window share") {
            // Only the window's width and height enter, not the view's (400 × 200).
            ASSERT_EQ(set(s, "width", "80"), "");
            ASSERT_EQ(set(s, "height", "40"), "");
            ASSERT_EQ(set(s, "radius", "100%"), "");
            paintFrame(main, 0);
        }
        EXPECT_DOUBLE_EQ(s->getCenterX(), c.x);
        EXPECT_DOUBLE_EQ(s->getCenterY(), c.y);
        EXPECT_DOUBLE_EQ(s->getRadius(), c.radius);
        EXPECT_EQ(s->hasDrawing(), c.radius > 0) << "a radius of 0 draws nothing";
        main->release();
    }
}

TEST_F(CSpotlightPaint, AResizeRecomputesTheGeometryOnceAtTheNextPaint)
{
    ASSERT_EQ(buildSpot({{"radius", "50%"}}), "");
    CView* main = show(100, 100);
    auto* s = at<CSpotlightBase>("main.s");
    EXPECT_EQ(s->getRadius(), 50.0);
    EXPECT_FALSE(s->isGeometryDirty());
    ASSERT_EQ(set(s, "width", "60"), "");
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_TRUE(s->isGeometryDirty());
    EXPECT_EQ(s->getRadius(), 50.0) << "not before the paint";
    paintFrame(main, 0);
    EXPECT_FALSE(s->isGeometryDirty());
    EXPECT_EQ(s->getRadius(), 50.0) << "the larger side is still 100";
    EXPECT_EQ(s->getCenterX(), 30.0);
}

TEST_F(CSpotlightPaint, AColourThePaletteLacksIsLoggedAndDrawnAsTheFallback)
{
    CCaptureConsole console;
    ASSERT_EQ(buildSpot({{"color", "Nope"}}), "");
    CView* main = show(100, 100);
    EXPECT_NE(std::find(console.lines.begin(), console.lines.end(), "Color not found: 'Nope' // ui.palette"),
              console.lines.end());
    EXPECT_EQ(pixelAt(main, 50, 50), rgb(palette->getFallbackColor()));
}

// Every build the processor has lights the same pixels: stripes from black to white under a
// spot whose centre takes the full weight (the steps that leave such pixels to the narrower
// ones), across two tile columns and odd widths; dimmer spots whose weights are mostly faint
// (1 to 128, which the wide builds take without products) and, dimmer still, reach 0.
TEST_F(CSpotlightPaint, EveryBuildOfTheBlendPaintsTheSamePixels)
{
    using Width = CSpotlightBase::CBlendWidth;
    const int kShades[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 128}, {3, 250, 17}, {128, 128, 128}, {90, 200, 40}};
    for (int i = 0; i < 6; ++i)
        paletteColor(("Stripe" + std::to_string(i)).c_str(), kShades[i][0], kShades[i][1], kShades[i][2]);
    for (const char* brightness : {"1.0", "0.02", "0.005"}) {
        SCOPED_TRACE(brightness);
        CLinearBitmap images[3];
        std::vector<Width> built;
        for (Width w : {Width::kNarrow, Width::kWide, Width::kWidest}) {
            if (CSpotlightBase::useBlendWidth(w) != w) continue;
            std::vector<DefNode> views;
            for (int i = 0; i < 6; ++i)
                views.push_back(box("viewtest:swatch", "stripe" + std::to_string(i), 0, 33 * i, 300, 33,
                                    {{"color", "Stripe" + std::to_string(i)}}));
            views.push_back(box("ui:spotlight-base", "s", 13, 7, 261, 187,
                                spotAttrs({{"center-x", "40%"}, {"radius", "45%"}, {"brightness", brightness}})));
            ASSERT_EQ(buildWindow(views, 300, 200), "");
            CView* main = show(300, 200, 1.0, 2);
            EXPECT_TRUE(at<CSpotlightBase>("main.s")->hasWeightGrid());
            compose(main, images[built.size()]);
            built.push_back(w);
            main->release();
        }
        CSpotlightBase::useBlendWidth(Width::kWidest);
        for (size_t k = 1; k < built.size(); ++k) {
            int differing = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x) differing += images[k].pixel(x, y) != images[0].pixel(x, y);
            EXPECT_EQ(differing, 0) << "build " << int(built[k]) << " against the narrow one";
        }
    }
}
