// One tile of a window's render tile grid, which is also the render job that paints it: where
// the tile lies, its bitmap and the scratch bitmaps of translucent and cross-fading views, the
// views filed under it by z-index, and what of it must be repainted. The grid builds and files
// it on the UI thread; during a frame one render worker owns it alone.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Other/CLinearBitmap.h"
#include "Other/CLinearBitmapDC.h"
#include "Other/CPixelRect.h"
#include "UI/CViewRect.h"

namespace qel {

class CView;

struct CRenderJob : public CCheckedObject {
    using CViewList = CArray<CView*, 8>;

    int32_t nominalWidth = 0;
    int32_t nominalHeight = 0;
    int32_t column = 0;
    int32_t row = 0;
    // {0, 0, width, height}: the tile width, except in the last column, which ends with the
    // window; likewise the last row's height.
    CPixelRect localRect;
    // Where the nominal tile lies in the window (window pixels).
    CPixelRect tileRect;
    // The part of the tile the view being painted must repaint (tile coordinates).
    CPixelRect repaintRect;
    CLinearBitmapDC bitmap;
    // The tile's pixels were refused (out of memory) and that was reported; the grid asks
    // again each frame the tile is marked, and says so again only after they were had.
    bool bitmapRefused = false;
    // The last frame found no memory for all the tile's views: the next repaints all of it.
    bool incomplete = false;
    // Where drawing goes now: the tile bitmap, or a scratch bitmap of the view being painted.
    CLinearBitmap* target = nullptr;
    CLinearBitmap translucency;
    CLinearBitmap morphSource;
    CLinearBitmap morphTarget;
    // The colour state the view being painted draws in (index into its colour table); -1 for
    // the table's current one.
    int32_t colorState = -1;

    // Views overlapping the tile, by z-index, each list in filing order.
    CMap<int32_t, CViewList> views;
    // The backdrop: the drawing of the static views below the first dynamic view of the
    // tile (within `localRect`), and those views; an empty list repaints the tile from all
    // its views.
    CLinearBitmap cacheBitmap;
    CViewList cachedViews;
    // What was invalidated under the tile since it was last painted (window pixels), and the
    // same as up to kDirtyParts rectangles, so that changes far apart in one tile (a curve and
    // a meter) repaint what lies between them only when they meet.
    static constexpr int32_t kDirtyParts = 4;
    CViewRect dirtyRect;
    CArray<CViewRect, kDirtyParts> dirtyParts;

    // The frame's draw list: the views to paint, each with its clip rectangle (tile
    // coordinates) at the same index, and the clip of the whole job. The list is painted in
    // passes, each over its own part of the clip and ending at its index in `passEnds`
    // (none: one pass over the clip).
    CViewList drawList;
    CArray<CPixelRect, 8> clipRects;
    CPixelRect clip;
    CArray<CPixelRect, kDirtyParts> passClips;
    CArray<int32_t, kDirtyParts> passEnds;
    // Where the parts this frame paints stand in the window's list of pixels not yet shown.
    int32_t unshownFirst = 0;
    int32_t unshownEnd = 0;
    CRenderJob* next = nullptr;
};

}  // namespace qel
