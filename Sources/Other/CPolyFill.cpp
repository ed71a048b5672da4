/*
 * Turns a drawing's traits into one kernel pointer, so run() needs no further choice, and supplies
 * the fallback colour.
 */
#include "Other/CPolyFill.h"

#include "Other/CColor.h"
#include "Other/CColumnCurve.h"
#include "Other/CPolyRasterizer.h"

namespace qel {

const CColor& CPolyFill::drawColor() const
{
    // Static, so the returned reference stays valid; C++ initialises it once even when render
    // workers race here.
    static const CColor white;
    return color ? *color : white;
}

CPolyKernel CPolyFill::chooseKernel(int32_t count, bool brushStroke, bool hasBrush, bool perColumn, bool gradientArea)
{
    if (count < 2) return &CPolyRasterizer::noFill;
    if (brushStroke) {
        // A stroke without its brush draws nothing instead of falling back to a thin line.
        if (!hasBrush) return &CPolyRasterizer::noFill;
        return perColumn ? &CPolyRasterizer::strokeColumnCurve : &CPolyRasterizer::strokePolyline;
    }
    if (!perColumn) return &CPolyRasterizer::drawThinPolyline;
    return gradientArea ? &CColumnCurve::fillColumnGradient : &CColumnCurve::drawColumnCurve;
}

}  // namespace qel
