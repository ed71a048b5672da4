/*
 * Checks the colour tables behind a colour: 256 shades built either as a plain ramp or as a
 * gradient in lightness, and their form in a stream. The gradient is judged by a second conversion
 * written here in long double, which is itself first held against published values. Shades are
 * compared as separate bytes. The stream tests then write a colour, read it back, and cut the data
 * short to see that a failed read changes nothing.
 */
#include "Other/CColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../Core/StreamTestSupport.h"
#include "Core/CMemoryReader.h"

using namespace qel;
using namespace qeltest;

namespace {

struct Lab {
    long double l, a, b;
};

// sRGB → CIE L*a*b* → sRGB written out with the published constants, in long double, to
// check the colour builder against.
long double toLinear(int v)
{
    // Undoes the sRGB transfer curve, which is a straight line near black and a power above it.
    const long double c = v / 255.0L;
    return c <= 0.04045L ? c / 12.92L : std::pow((c + 0.055L) / 1.055L, 2.4L);
}

Lab referenceLab(int r, int g, int b)
{
    const long double R = toLinear(r), G = toLinear(g), B = toLinear(b);
    // X and Z are divided by the D65 white point, and Y needs no division as its white is 1. White
    // therefore gives f = 1 three times: L 100, a and b 0.
    const long double X = (0.4124L * R + 0.3576L * G + 0.1805L * B) / 0.95047L;
    const long double Y = 0.2126L * R + 0.7152L * G + 0.0722L * B;
    const long double Z = (0.0193L * R + 0.1192L * G + 0.9505L * B) / 1.08883L;
    auto f = [](long double t) { return t > 0.008856L ? std::cbrt(t) : 7.787L * t + 16.0L / 116.0L; };
    return {116.0L * f(Y) - 16.0L, 500.0L * (f(X) - f(Y)), 200.0L * (f(Y) - f(Z))};
}

std::vector<int> referenceRGB(const Lab& lab)
{
    // Runs referenceLab backwards: L alone gives fy, then a and b give the distances of fx and fz
    // from it. The cube is tested against 0.008856 to choose the same branch as the forward step.
    const long double fy = (lab.l + 16.0L) / 116.0L;
    const long double fx = fy + lab.a / 500.0L, fz = fy - lab.b / 200.0L;
    const long double X = 0.95047L * (fx * fx * fx > 0.008856L ? fx * fx * fx : (fx - 16.0L / 116.0L) / 7.787L);
    const long double Y = fy * fy * fy > 0.008856L ? fy * fy * fy : lab.l / 903.3L;
    const long double Z = 1.08883L * (fz * fz * fz > 0.008856L ? fz * fz * fz : (fz - 16.0L / 116.0L) / 7.787L);
    const long double lin[3] = {3.2406L * X - 1.5372L * Y - 0.4986L * Z, -0.9689L * X + 1.8758L * Y + 0.0415L * Z,
                                0.0557L * X - 0.2040L * Y + 1.0570L * Z};
    std::vector<int> out;
    for (long double v : lin) {
        long double c = v <= 0.0031308L ? 12.92L * v : 1.055L * std::pow(v, 1.0L / 2.4L) - 0.055L;
        // A shifted lightness can leave the range a screen can show, for example white at L 110,
        // so each channel is clamped before it is rounded.
        c = c < 0 ? 0 : c > 1 ? 1 : c;
        out.push_back(int(std::floor(c * 255.0L + 0.5L)));
    }
    return out;
}

std::vector<int> shadeBytes(const CColor& c, int i)
{
    // Red is in the lowest byte and the opaque 255 in the highest: 0xFF0080FF gives 255, 128, 0,
    // 255.
    const uint32_t v = c.shadePixel(i);
    return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), int(v >> 24)};
}

TEST(CColorTest, HueToRGBSectors)
{
    struct Case {
        double hue, r, g, b;
    };
    // A full turn is 1, so each sixth is one sector. Hue 0.9 lies 5.4 sectors in: red is full and
    // blue has fallen to 1 - 0.4 = 0.6. The hues -1, 1 and 2 are whole turns and give red again.
    const Case cases[] = {
        {0.0, 1, 0, 0},      {1.0 / 6, 1, 1, 0},  {0.25, 0.5, 1, 0}, {0.5, 0, 1, 1},  {2.0 / 3, 0, 0, 1},
        {0.75, 0.5, 0, 1},   {0.9, 1, 0, 0.6},    {1.0, 1, 0, 0},    {-1.0, 1, 0, 0}, {2.0, 1, 0, 0},
        {1.0 / 12, 1, 0.5, 0},
    };
    for (const Case& c : cases) {
        // Starts outside the valid range, so that an output left unset fails the check.
        double r = -1, g = -1, b = -1;
        CColor::hueToRGB(r, g, b, c.hue);
        EXPECT_NEAR(r, c.r, 1e-12) << c.hue;
        EXPECT_NEAR(g, c.g, 1e-12) << c.hue;
        EXPECT_NEAR(b, c.b, 1e-12) << c.hue;
    }
}

TEST(CColorTest, RampShades)
{
    CColor c;
    EXPECT_EQ(c.shades(), nullptr);
    EXPECT_EQ(c.shadePixel(0), 0xFFFFFFFFu) << "a colour never built draws white";
    // Set beforehand to show that building a ramp puts the opacity back to 1. The count of 1 below
    // also shows that setting the opacity is not counted as a change.
    c.setOpacity(0.25);
    CColor::buildRamp(c, 255, 128, 0);
    EXPECT_EQ(c.opacity(), 1.0);
    EXPECT_EQ(c.changeCount(), 1);
    struct Case {
        int shade, r, g, b;
    };
    // i/255 × component, rounded half away from zero.
    const Case cases[] = {{0, 0, 0, 0}, {1, 1, 1, 0}, {127, 127, 64, 0}, {128, 128, 64, 0}, {255, 255, 128, 0}};
    // For component 128, shade 1 is 0.502 and becomes 1, shade 127 is 63.75 and shade 128 is
    // 64.25, so both become 64.
    for (const Case& k : cases) EXPECT_EQ(shadeBytes(c, k.shade), (std::vector<int>{k.r, k.g, k.b, 255})) << k.shade;
    // An index outside 0 to 255 draws white, like a colour that was never built.
    EXPECT_EQ(c.shadePixel(256), 0xFFFFFFFFu);
    EXPECT_EQ(c.shadePixel(-1), 0xFFFFFFFFu);
    CColor::buildRamp(c, 10, 20, 30);
    EXPECT_EQ(c.changeCount(), 2);
}

// The test's own conversion first meets published L*a*b* values of the primaries, then
// judges every shade the builder makes.
TEST(CColorTest, ReferenceConversionMeetsPublishedValues)
{
    struct Case {
        int r, g, b;
        double l, a, bb;
    };
    const Case cases[] = {{255, 0, 0, 53.2408, 80.0925, 67.2032},
                          {0, 255, 0, 87.7347, -86.1827, 83.1793},
                          {0, 0, 255, 32.2970, 79.1875, -107.8602},
                          {255, 255, 255, 100.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        const Lab lab = referenceLab(c.r, c.g, c.b);
        EXPECT_NEAR(double(lab.l), c.l, 0.01);
        EXPECT_NEAR(double(lab.a), c.a, 0.02);
        EXPECT_NEAR(double(lab.b), c.bb, 0.02);
    }
}

TEST(CColorTest, GradientShadesAgainstReference)
{
    const int colours[][3] = {{255, 128, 0}, {30, 144, 255}, {200, 200, 200}, {0, 0, 0}, {255, 255, 255}, {12, 250, 97}};
    const double gammas[] = {0.5, 0.25, 0.8};
    const double shifts[] = {0.0, 10.0, -20.0};
    for (const auto& rgb : colours) {
        for (double gamma : gammas) {
            for (double shift : shifts) {
                CColor c;
                CColor::buildGradient(c, rgb[0], rgb[1], rgb[2], gamma, 0.75, shift);
                ASSERT_NE(c.shades(), nullptr);
                EXPECT_EQ(c.opacity(), 0.75);
                Lab lab = referenceLab(rgb[0], rgb[1], rgb[2]);
                lab.l += shift;
                // Gamma 0.5 gives exponent 1, a straight line; 0.25 gives 2.25, which darkens the
                // middle shades, and 0.8 gives 0.16, which lifts them.
                const long double exponent = (2.0L - 2.0L * gamma) * (2.0L - 2.0L * gamma);
                for (int i = 0; i < 256; ++i) {
                    // Shades below 8 use the value of shade 8. Only the lightness is scaled; a and
                    // b stay the same for the whole gradient.
                    const long double scale = std::pow((i < 8 ? 8 : i) / 255.0L, exponent);
                    const std::vector<int> want = referenceRGB({lab.l * scale, lab.a, lab.b});
                    // The two conversions may round differently, so each channel may be off by
                    // one.
                    const std::vector<int> got = shadeBytes(c, i);
                    for (int k = 0; k < 3; ++k)
                        EXPECT_LE(std::abs(got[k] - want[k]), 1)
                            << "colour " << rgb[0] << "," << rgb[1] << "," << rgb[2] << " gamma " << gamma << " shift "
                            << shift << " shade " << i << " channel " << k;
                    EXPECT_EQ(got[3], 255);
                }
            }
        }
    }
}

TEST(CColorTest, LinearGradientReproducesTheColour)
{
    const int colours[][3] = {{255, 128, 0}, {30, 144, 255}, {90, 20, 160}, {255, 255, 255}};
    for (const auto& rgb : colours) {
        CColor c;
        // With gamma 0.5 and no shift, shade 255 has scale 1 and must be the colour itself, give
        // or take one step of rounding.
        CColor::buildGradient(c, rgb[0], rgb[1], rgb[2], 0.5, 1.0, 0.0);
        const std::vector<int> full = shadeBytes(c, 255);
        for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(full[k] - rgb[k]), 1) << rgb[0] << "," << rgb[1] << "," << rgb[2];
        for (int i = 0; i <= 8; ++i) EXPECT_EQ(c.shadePixel(i), c.shadePixel(8)) << i;
        EXPECT_NE(c.shadePixel(8), c.shadePixel(255));
        EXPECT_EQ(c.changeCount(), 1);
    }
}

TEST(CColorTest, StreamRoundTripAndLayout)
{
    CColor c;
    CColor::buildGradient(c, 30, 144, 255, 0.4, 0.625, 5.0);
    VectorOutput out;
    ASSERT_EQ(takeMessage(CColor::write(c, out)), "");
    ASSERT_EQ(out.bytes.size(), size_t(CColor::kStreamBytes));
    double opacity = 0;
    std::memcpy(&opacity, out.bytes.data(), 8);
    EXPECT_EQ(opacity, 0.625);
    // After the 8 bytes of opacity come three planes of 256 bytes: red from 8, green from 264 and
    // blue from 520.
    for (int i : {0, 100, 255}) {
        const uint32_t v = c.shadePixel(i);
        EXPECT_EQ(out.bytes[size_t(8 + i)], uint8_t(v)) << "red plane, shade " << i;
        EXPECT_EQ(out.bytes[size_t(264 + i)], uint8_t(v >> 8)) << "green plane, shade " << i;
        EXPECT_EQ(out.bytes[size_t(520 + i)], uint8_t(v >> 16)) << "blue plane, shade " << i;
    }

    CColor back;
    CMemoryReader reader(out.bytes.data(), int32_t(out.bytes.size()));
    ASSERT_EQ(takeMessage(CColor::read(back, reader)), "");
    EXPECT_EQ(back.opacity(), 0.625);
    EXPECT_EQ(back.changeCount(), 0) << "reading is no rebuild";
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back.shadePixel(i), c.shadePixel(i)) << i;

    // A copy owns its table: rebuilding the original leaves it alone.
    CColor copy(back);
    // The copy was taken before this rebuild, so a shared table would show up as a changed shade
    // 200.
    CColor::buildRamp(back, 1, 2, 3);
    EXPECT_EQ(copy.shadePixel(200), c.shadePixel(200));

    // Never built: written as the white it draws.
    VectorOutput blank;
    ASSERT_EQ(takeMessage(CColor::write(CColor(), blank)), "");
    ASSERT_EQ(blank.bytes.size(), size_t(CColor::kStreamBytes));
    for (size_t i = 8; i < blank.bytes.size(); ++i) ASSERT_EQ(blank.bytes[i], 255) << i;
}

TEST(CColorTest, FailedReadLeavesTheColourUnchanged)
{
    CColor source;
    CColor::buildRamp(source, 200, 100, 50);
    // Set after the ramp, which resets the opacity. Source and target differ in both opacity and
    // shades, so a partly applied read would be seen.
    source.setOpacity(0.3);
    VectorOutput out;
    ASSERT_EQ(takeMessage(CColor::write(source, out)), "");

    // The cuts fall before any data, inside the opacity, right after it, inside the green plane
    // and one byte before the end.
    for (size_t cut : {size_t(0), size_t(5), size_t(8), size_t(300), size_t(CColor::kStreamBytes - 1)}) {
        CColor target;
        CColor::buildRamp(target, 10, 20, 30);
        target.setOpacity(0.9);
        const uint32_t before = target.shadePixel(255);
        CMemoryReader reader(out.bytes.data(), int32_t(cut));
        EXPECT_NE(takeMessage(CColor::read(target, reader)), "") << cut;
        EXPECT_EQ(target.opacity(), 0.9) << cut;
        EXPECT_EQ(target.shadePixel(255), before) << cut;

        // A colour without a table must not be left with a half-filled one.
        CColor empty;
        CMemoryReader again(out.bytes.data(), int32_t(cut));
        EXPECT_NE(takeMessage(CColor::read(empty, again)), "") << cut;
        EXPECT_EQ(empty.shades(), nullptr) << cut;
    }
}

}  // namespace
