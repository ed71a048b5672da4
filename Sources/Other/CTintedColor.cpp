/*
 * Turns a colour triple into a ramp, optionally scaled by its luminance and combined with a tint
 * on the HSV wheel. updateTintedColor compares its arguments with those kept in the record and, on
 * a difference, runs the triple through the scaling, both HSV conversions and the byte ramp. It
 * stores the arguments last and as given, not as altered on the way, so the next call compares
 * like with like.
 */
#include "Other/CTintedColor.h"

#include <cmath>

#include "Core/QelMath.h"
#include "Other/CPixelBlend.h"

namespace qel {

namespace {

int32_t componentByte(double v)
{
    // The ramp clamps to 0..255 anyway; clamping here keeps NaN out of the integer conversion.
    return CPixelBlend::roundClamped(v * 255.0, 0, 255);
}

}  // namespace

void rgbToHsv(double r, double g, double b, double& h, double& s, double& v)
{
    const double value = std::fmax(r, std::fmax(g, b));
    v = value;
    const double d = value - std::fmin(r, std::fmin(g, b));
    // Greys have no hue, and black would divide by zero below: both leave here with hue and
    // saturation 0.
    if (d == 0.0) {
        h = 0;
        s = 0;
        return;
    }
    s = d / value;
    // Pure green (0, 1, 0) gives dr = db = 1/6 + 1/2 = 2/3, so its hue is 1/3 + 2/3 - 2/3 = 1/3.
    const double dr = ((value - r) / 6 + d / 2) / d;
    const double dg = ((value - g) / 6 + d / 2) / d;
    const double db = ((value - b) / 6 + d / 2) / d;
    double hue;
    if (nearlyEqual(r, value))
        hue = db - dg;
    else if (nearlyEqual(g, value))
        hue = 1.0 / 3 + dr - db;
    else
        hue = 2.0 / 3 + dg - dr;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -1/12, which wraps to 11/12.
    if (hue < 0) hue += 1;
    if (hue > 1) hue -= 1;
    h = hue;
}

void hsvToRgb(double h, double s, double v, double& r, double& g, double& b)
{
    const double x = h * 6;
    const double i = std::floor(x);
    const double f = x - i;
    const double p = v * (1 - s);
    const double q = v * (1 - f * s);
    const double t = v * (1 - (1 - f) * s);
    // Sector 6 (hue 1) is red again, like sector 0.
    switch (i > 0 && i < 6 ? int(i) : 0) {
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: r = v, g = t, b = p; break;
    }
}

void updateTintedColor(CTintedColor& tinted, double r, double g, double b, const CColor* tint, bool normalise)
{
    const int32_t tintCount = tint ? tint->changeCount() : 0;
    if (tint == tinted.tint && tintCount == tinted.tintCount && normalise == tinted.normalise &&
        nearlyEqual(r, tinted.input[0]) && nearlyEqual(g, tinted.input[1]) && nearlyEqual(b, tinted.input[2]))
        return;

    double c[3] = {r, g, b};
    if (normalise) {
        // The weights add up to 1, so a grey's luminance is its own level: 0.5 in each component
        // becomes white.
        const double l =
            std::pow(0.299 * std::pow(r, 2.2) + 0.587 * std::pow(g, 2.2) + 0.114 * std::pow(b, 2.2), 1 / 2.2);
        // Black has no luminance to scale by: it stays black.
        if (l > 0) {
            for (double& k : c) {
                k /= l;
                if (k < 0) k = 0;
                if (k > 1) k = 1;
            }
        }
    }

    double opacity = 1.0;
    if (tint) {
        double t[3] = {1, 1, 1};
        if (const uint32_t* shades = tint->shades()) {
            // The last shade stands for the tint's full colour; its lowest byte is taken as red.
            const uint32_t full = shades[CColor::kShadeCount - 1];
            for (int k = 0; k < 3; ++k) t[k] = (full >> (8 * k) & 255) / 255.0;
        }
        double th, ts, tv, ch, cs, cv;
        rgbToHsv(t[0], t[1], t[2], th, ts, tv);
        rgbToHsv(c[0], c[1], c[2], ch, cs, cv);
        // Both hues lie in 0..1, so one subtraction is enough: 0.75 + 0.5 = 1.25 becomes 0.25.
        double h = ch + th;
        if (h > 1) h -= 1;
        hsvToRgb(h, ts, tv, c[0], c[1], c[2]);
        opacity = tint->opacity();
    }

    CColor::buildRamp(tinted.color, componentByte(c[0]), componentByte(c[1]), componentByte(c[2]));
    tinted.color.setOpacity(opacity);

    tinted.tint = tint;
    tinted.tintCount = tintCount;
    tinted.normalise = normalise;
    tinted.input[0] = r;
    tinted.input[1] = g;
    tinted.input[2] = b;
}

}  // namespace qel
