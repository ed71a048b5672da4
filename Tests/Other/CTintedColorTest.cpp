/*
 * Checks the colour that updateTintedColor derives from a red, green, blue triple, an optional
 * tint and a normalise flag, and the two hue conversions beside it. The later tests read the
 * outcome from the color member: its change count tells whether a ramp was rebuilt, and
 * tintedShade unpacks single shades for comparison. The rebuild test keeps one CTintedColor
 * through all its steps, so its rows depend on their order, while the derived-colour test takes a
 * fresh one per row.
 */
#include "Other/CTintedColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qel;

namespace {

// Splits the pixel into bytes, lowest first, which the expectations read as red, green, blue and
// alpha. Shifts bind tighter than the mask, so v >> 8 & 255 is the second byte.
std::vector<int> tintedShade(const CColor& c, int i)
{
    const uint32_t v = c.shadePixel(i);
    return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)};
}

CColor rampTint(int r, int g, int b, double opacity)
{
    CColor c;
    CColor::buildRamp(c, r, g, b);
    c.setOpacity(opacity);
    return c;
}

TEST(CTintedColorTest, RgbToHsv)
{
    struct Case {
        double r, g, b, h, s, v;
    };
    // Hue is a fraction of a full turn. For 0.2, 0.4, 0.8 the spread is 0.6, so saturation is 0.6
    // / 0.8 = 0.75 and hue is (4 + (0.2 - 0.4) / 0.6) / 6 = 11/18. For 1, 0, 0.5 the raw hue is
    // -1/12 and must wrap to 11/12.
    const Case cases[] = {
        {0.5, 0.5, 0.5, 0, 0, 0.5},     {0, 0, 0, 0, 0, 0},           {1, 1, 1, 0, 0, 1},
        {1, 0, 0, 0, 1, 1},             {1, 1, 0, 1.0 / 6, 1, 1},     {0, 1, 0, 1.0 / 3, 1, 1},
        {0, 1, 1, 0.5, 1, 1},           {0, 0, 1, 2.0 / 3, 1, 1},     {1, 0, 1, 5.0 / 6, 1, 1},
        {1, 0.5, 0, 1.0 / 12, 1, 1},    {1, 0, 0.5, 11.0 / 12, 1, 1}, {0.5, 0.25, 0.25, 0, 0.5, 0.5},
        {0.2, 0.4, 0.8, 11.0 / 18, 0.75, 0.8},
    };
    for (const Case& c : cases) {
        // -1 matches no expected value, so an output left unwritten fails.
        double h = -1, s = -1, v = -1;
        rgbToHsv(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-12) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-12) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(v, c.v, 1e-12) << c.r << "," << c.g << "," << c.b;
    }
}

// Both directions against each other, and the fully saturated bright colours against the
// colour class's own hue wheel.
TEST(CTintedColorTest, HsvRoundTrip)
{
    // Hue 1 is left out because it comes back as 0, and the levels stay above 0 because a grey or
    // black has lost its hue.
    const double hues[] = {0, 0.05, 1.0 / 6, 0.3, 0.5, 0.6, 2.0 / 3, 0.8, 5.0 / 6, 0.95};
    const double levels[] = {0.25, 0.6, 1};
    for (double h : hues) {
        for (double s : levels) {
            for (double v : levels) {
                double r, g, b, h2, s2, v2;
                hsvToRgb(h, s, v, r, g, b);
                rgbToHsv(r, g, b, h2, s2, v2);
                EXPECT_NEAR(h2, h, 1e-12) << h << " " << s << " " << v;
                EXPECT_NEAR(s2, s, 1e-12) << h << " " << s << " " << v;
                EXPECT_NEAR(v2, v, 1e-12) << h << " " << s << " " << v;
            }
        }
        double r, g, b, wr, wg, wb;
        hsvToRgb(h, 1, 1, r, g, b);
        CColor::hueToRGB(wr, wg, wb, h);
        EXPECT_NEAR(r, wr, 1e-12) << h;
        EXPECT_NEAR(g, wg, 1e-12) << h;
        EXPECT_NEAR(b, wb, 1e-12) << h;
    }
    double r, g, b;
    hsvToRgb(1, 1, 1, r, g, b);
    EXPECT_EQ((std::vector<double>{r, g, b}), (std::vector<double>{1, 0, 0})) << "hue 1 is red again";
}

TEST(CTintedColorTest, RebuildsOnlyWhenAnInputChanges)
{
    // Both tints come from the same calls, so the step that swaps one for the other must rebuild
    // although their change counts agree.
    CColor tint = rampTint(200, 100, 50, 0.5);
    CColor other = rampTint(200, 100, 50, 0.5);
    struct Step {
        const char* what;
        double r, g, b;
        const CColor* tint;
        bool normalise;
        bool rebuilds;
    };
    // The next double above 0.25, about 5.6e-17 away: a difference this small must not cost a
    // rebuild.
    const double nudged = std::nextafter(0.25, 1.0);
    const Step steps[] = {
        {"first update, no tint, black", 0, 0, 0, nullptr, false, true},
        {"same again", 0, 0, 0, nullptr, false, false},
        {"tint given", 0, 0, 0, &tint, false, true},
        {"same again", 0, 0, 0, &tint, false, false},
        {"red changes", 0.25, 0, 0, &tint, false, true},
        {"red one step off", nudged, 0, 0, &tint, false, false},
        {"green changes", 0.25, 0.5, 0, &tint, false, true},
        {"blue changes", 0.25, 0.5, 1, &tint, false, true},
        {"normalise set", 0.25, 0.5, 1, &tint, true, true},
        {"same again", 0.25, 0.5, 1, &tint, true, false},
        {"another tint of the same count", 0.25, 0.5, 1, &other, true, true},
        {"tint taken away", 0.25, 0.5, 1, nullptr, true, true},
    };
    CTintedColor tinted;
    int32_t count = tinted.color.changeCount();
    for (const Step& s : steps) {
        updateTintedColor(tinted, s.r, s.g, s.b, s.tint, s.normalise);
        EXPECT_EQ(tinted.color.changeCount(), count + (s.rebuilds ? 1 : 0)) << s.what;
        // Taken afresh after each step, so a row is judged against the row before it and one wrong
        // row does not fail the rest.
        count = tinted.color.changeCount();
        EXPECT_NE(tinted.color.shades(), nullptr) << s.what;
    }

    // The theme colour changes in place: its change count, not its address, tells.
    updateTintedColor(tinted, 1, 0, 0, &tint, false);
    EXPECT_EQ(tintedShade(tinted.color, 255), (std::vector<int>{200, 100, 50, 255}));
    count = tinted.color.changeCount();
    CColor::buildRamp(tint, 0, 128, 255);
    updateTintedColor(tinted, 1, 0, 0, &tint, false);
    EXPECT_EQ(tinted.color.changeCount(), count + 1);
    EXPECT_EQ(tintedShade(tinted.color, 255), (std::vector<int>{0, 128, 255, 255}));
}

enum TintKind { kNoTint, kRampTint, kUnbuiltTint };

TEST(CTintedColorTest, DerivedColour)
{
    struct Case {
        const char* what;
        double r, g, b;
        TintKind kind;
        int tr, tg, tb;
        double tintOpacity;
        bool normalise;
        int er, eg, eb;
        double opacity;
    };
    // The tint's hue is turned by the hue of the triple: 50, 100, 200 has hue 11/18, blue adds
    // 2/3, and 23/18 wraps to 5/18, which is 100, 200, 50. Normalising is more than dividing by
    // the largest component: 0.5, 0.2, 0 gives green 159, where 0.2 / 0.5 would give 102. The two
    // hue rows use that gap to tell which triple supplied the hue.
    const Case cases[] = {
        {"plain triple", 1, 0.5, 0.25, kNoTint, 0, 0, 0, 0, false, 255, 128, 64, 1},
        {"halves round away from zero", 0.5, 0.2, 0.998, kNoTint, 0, 0, 0, 0, false, 128, 51, 254, 1},
        {"normalised grey", 0.5, 0.5, 0.5, kNoTint, 0, 0, 0, 0, true, 255, 255, 255, 1},
        {"normalised blue is clamped", 0, 0, 1, kNoTint, 0, 0, 0, 0, true, 0, 0, 255, 1},
        {"normalised orange", 0.5, 0.2, 0, kNoTint, 0, 0, 0, 0, true, 255, 159, 0, 1},
        {"black normalised stays black", 0, 0, 0, kNoTint, 0, 0, 0, 0, true, 0, 0, 0, 1},
        {"red keeps the tint", 1, 0, 0, kRampTint, 200, 100, 50, 0.7, false, 200, 100, 50, 0.7},
        {"dark red keeps the tint", 0.3, 0, 0, kRampTint, 200, 100, 50, 0.7, true, 200, 100, 50, 0.7},
        {"green turns a third", 0, 1, 0, kRampTint, 200, 100, 50, 0.7, false, 50, 200, 100, 0.7},
        {"blue turns past red", 0, 0, 1, kRampTint, 50, 100, 200, 1, false, 100, 200, 50, 1},
        {"hue of the triple as given", 0.5, 0.2, 0, kRampTint, 255, 0, 0, 1, false, 255, 102, 0, 1},
        {"hue of the normalised triple", 0.5, 0.2, 0, kRampTint, 255, 0, 0, 1, true, 255, 159, 0, 1},
        {"black normalised keeps the tint", 0, 0, 0, kRampTint, 0, 255, 255, 0.3, true, 0, 255, 255, 0.3},
        {"unbuilt tint is white", 0, 1, 0, kUnbuiltTint, 0, 0, 0, 0.4, false, 255, 255, 255, 0.4},
    };
    for (const Case& c : cases) {
        CColor tint;
        if (c.kind == kRampTint) CColor::buildRamp(tint, c.tr, c.tg, c.tb);
        tint.setOpacity(c.tintOpacity);
        CTintedColor tinted;
        updateTintedColor(tinted, c.r, c.g, c.b, c.kind == kNoTint ? nullptr : &tint, c.normalise);
        EXPECT_EQ(tintedShade(tinted.color, 255), (std::vector<int>{c.er, c.eg, c.eb, 255})) << c.what;
        EXPECT_EQ(tinted.color.opacity(), c.opacity) << c.what;
        // Shade 0 is opaque black even for a tint of opacity 0.3: the opacity is kept beside the
        // ramp and does not enter its alpha bytes.
        EXPECT_EQ(tintedShade(tinted.color, 0), (std::vector<int>{0, 0, 0, 255})) << c.what;
    }
}

// The result is a linear ramp from black: shade i is i/255 of each component, rounded.
TEST(CTintedColorTest, RampShades)
{
    CTintedColor tinted;
    updateTintedColor(tinted, 1, 0.5, 0.25, nullptr, false);
    struct Case {
        int shade, r, g, b;
    };
    // Shade 127 of 0.5 is 63.5 and must round up to 64; shade 1 of 0.25 is 0.25 and must drop to
    // 0.
    const Case cases[] = {{1, 1, 1, 0}, {100, 100, 50, 25}, {127, 127, 64, 32}, {255, 255, 128, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(tintedShade(tinted.color, c.shade), (std::vector<int>{c.r, c.g, c.b, 255})) << c.shade;
}

}  // namespace
