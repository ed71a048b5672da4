// A drawing region of a view: a rectangle in window pixels as set and as clipped by its
// parent region (region 0, the view's visible part). Every drawing call first reduces its
// region to the part inside the tile being painted. Plain record; `clipToTile` is a pure
// function that render workers call in parallel.
#pragma once

#include "Other/CPixelRect.h"

namespace qel {

struct CViewRegion {
    CViewRegion* parent = nullptr;  // none for region 0
    CPixelRect clipped;             // after clipping against the parent; window pixels
    CPixelRect own;                 // as set; window pixels

    // The region's clipped rectangle moved to the coordinates of a tile whose origin lies at
    // (tileX, tileY) in the window, intersected with `clip` (tile coordinates). False, and
    // `out` left alone, when nothing is left; touching edges leave nothing.
    static bool clipToTile(const CViewRegion& region, int32_t tileX, int32_t tileY, const CPixelRect& clip,
                           CPixelRect* out);
};

}  // namespace qel
