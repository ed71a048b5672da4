// The record in which a view prepares one curve, polyline or gradient area for painting:
// points, colour, brush, gradient parameters and the kernel chosen for it once. Filled on
// the user-interface thread, then only read by the render workers that run it per tile.
#pragma once

#include "Other/CPixelRect.h"

namespace qel {

class CBrush;
class CColor;
class CLinearBitmap;
struct CPolyFill;

struct CPolyPoint {
    double x;
    double y;
};

// Every kernel draws `fill` into `bitmap`: (dx, dy) is added to the points (the negated
// tile origin), and nothing is drawn outside `clip` (bitmap coordinates).
using CPolyKernel = void (*)(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                             const CPixelRect& clip);

struct CPolyFill {
    CPolyKernel kernel = nullptr;
    const CPolyPoint* points = nullptr;        // window pixels
    const CPolyPoint* secondPoints = nullptr;  // as many as points: the lower or upper curve
    int32_t count = 0;
    const CColor* color = nullptr;             // null draws white
    double opacity = 1.0;                      // already times the view's drawing opacity
    // Gradient areas: the view's placement, and the factor at its top and bottom edges
    // (edge), at the split row (peak) and the split row's place as a fraction of its height.
    double viewHeight = 0;
    double viewTop = 0;
    double gradientEdge = 1.0;
    double gradientPeak = 1.0;
    double gradientSplit = 0;
    bool opacityGradient = false;  // the factor scales opacity, else brightness
    const CBrush* brush = nullptr;
    int32_t shade = 255;
    bool fadeCurveRun = false;     // the curve's own run fades into the area
    bool twoCurves = false;        // the area lies between points and secondPoints

    // The kernel for a drawing: a brush stroke (else one pixel wide), one point per pixel
    // column (else a general polyline), a gradient area under the curve (column curves only).
    static CPolyKernel chooseKernel(int32_t count, bool brushStroke, bool hasBrush, bool perColumn, bool gradientArea);
    void selectKernel(bool brushStroke, bool perColumn, bool gradientArea)
    {
        kernel = chooseKernel(count, brushStroke, brush != nullptr, perColumn, gradientArea);
    }
    void run(CLinearBitmap& bitmap, int32_t dx, int32_t dy, const CPixelRect& clip) const
    {
        if (kernel) kernel(bitmap, *this, dx, dy, clip);
    }
    // The colour the kernels draw in: white when the fill names none.
    const CColor& drawColor() const;
};

}  // namespace qel
