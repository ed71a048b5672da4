// Colour-wheel helpers for views that draw items in the theme's colour turned by each item's
// hue: RGB/HSV conversions and a cached colour rebuilt only when its inputs change. Called
// from the user-interface thread's prepare-draw passes; a record belongs to the view that
// draws with it.
#pragma once

#include "Other/CColor.h"

namespace qel {

// Components, hue, saturation and value all lie in 0..1; a hue of 1 is red again, like 0.
void rgbToHsv(double r, double g, double b, double& h, double& s, double& v);
void hsvToRgb(double h, double s, double v, double& r, double& g, double& b);

struct CTintedColor {
    CColor color;                  // what the view draws with
    const CColor* tint = nullptr;  // of the last build, not owned
    int32_t tintCount = -1;        // the tint's change count at the last build, 0 without one
    bool normalise = false;
    // As last passed in; no real triple matches the fresh one, so the first update builds.
    double input[3] = {-1, -1, -1};
};

// Rebuilds `tinted.color` unless the same triple, tint (pointer and change count) and flag
// were given last time. Normalise first divides the triple by its luminance, clamped to 0..1.
// With a tint (white when it has no shades yet), only the triple's hue is kept: the result is
// the tint turned on the wheel by that hue, at the tint's opacity; without one, it is the ramp
// of the triple itself at opacity 1.
void updateTintedColor(CTintedColor& tinted, double r, double g, double b, const CColor* tint, bool normalise);

}  // namespace qel
