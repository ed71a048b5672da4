// A window's drawing surface divided into tiles of 240 × 144 device pixels (144 × 240 for
// a window taller than wide, rounded up to the scale's pixel step): per tile the views that
// overlap it, its bitmaps and what must be repainted, plus the hit test under a point. Owned
// by the window's root view. Every operation belongs to the UI thread, except `takeJob`,
// which render workers call while a frame is painted.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CSpinLock.h"
#include "Other/CLinearBitmapDC.h"
#include "UI/CRenderJob.h"
#include "UI/CViewRect.h"

namespace qel {

class CBitmapSurface;
class CView;

class CRenderTileGrid : public CCheckedObject {
public:
    // Tiles from `firstColumn` to `lastColumn` and `firstRow` to `lastRow`, both inclusive;
    // empty when a last index is below its first.
    struct CTileRange {
        int32_t firstColumn = 0;
        int32_t lastColumn = -1;
        int32_t firstRow = 0;
        int32_t lastRow = -1;
        bool isEmpty() const { return lastColumn < firstColumn || lastRow < firstRow; }
        bool contains(int32_t column, int32_t row) const
        {
            return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
        }
    };

    CRenderTileGrid() = default;
    ~CRenderTileGrid() override;
    CRenderTileGrid(const CRenderTileGrid&) = delete;
    CRenderTileGrid& operator=(const CRenderTileGrid&) = delete;

    // (Re)builds the tiles for a window of width × height device pixels at a window scale:
    // the same tile size and counts adjust the last column and row in place, otherwise the
    // tiles are made again (those at unchanged places reused when only the counts changed),
    // every view filed again and every tile marked.
    void setup(CView* root, double width, double height, double scale);
    // Adds `r` to the dirty rectangles and marks its tiles; a static view leaves their backdrops.
    void invalidateRect(const CViewRect& r, CView* view);
    // Marks the tiles under `r` and drops `view` from their backdrops; dirty rectangles stay.
    void invalidateView(const CViewRect& r, CView* view);
    // Files a view that layout moved from `from` to `to` into the tiles it now reaches and
    // out of those it left; both places are repainted.
    void moveView(CView* view, const CViewRect& from, const CViewRect& to);
    void removeView(CView* view, const CViewRect& r);
    // Empty for an empty rectangle or a grid without tiles.
    CTileRange getTileRange(const CViewRect& r) const;
    // The view under a point (device pixels): the topmost shown, visible view whose clip
    // rectangle holds it; with `requireHint` the first of its view ancestors with a "hint";
    // with `skipClickThrough` none that lets clicks through.
    CView* findViewAt(double x, double y, bool requireHint, bool skipClickThrough) const;
    // Files `view` and its descendants into one tile's view lists.
    void collectTileViews(CRenderJob* tile, CView* view);

    // ---- Frame support: the window renderer's steps for one tile -------------------------
    // Fills the tile's draw list for paint number `frame`: the shown views whose clip
    // rectangle meets the tile's dirty part and that have something to draw, but the static
    // views below the first dynamic one when the backdrop holds them all (painting restores
    // them from it). A view is prepared once per frame, on this (the UI) thread, colour
    // states included. What opaque views hide is cut from the clips of the static views
    // beneath them (an empty clip: the view is skipped). Returns the number of views listed
    // or restored from the backdrop.
    // Changes far apart under a tile with a backdrop are listed in passes of their own (see
    // `CRenderJob::passEnds`) when that leaves out enough of their bounds.
    static int32_t collectJob(CRenderJob* tile, int32_t frame);
    // Paints the draw list into the tile bitmap, restoring the static views kept in the
    // backdrop instead of drawing them again. Any thread that owns the tile.
    static void paintJob(CRenderJob* tile);
    // Collects every marked tile in row order and queues those with views to paint in
    // place of what was queued before; the marks are cleared. Returns the number of view
    // entries queued.
    int32_t queueDirtyJobs(int32_t frame);
    // The pixels the queued tiles' views cover, each view's clip counted once per tile.
    int64_t queuedPixelTotal() const { return m_queuedPixels; }
    // Takes one queued tile (null when none is left); `more` tells whether others remained.
    CRenderJob* takeJob(bool* more);
    int32_t queuedJobCount() const { return m_queued.count(); }
    // Queued tile i (null past the end); before the tiles are taken.
    CRenderJob* queuedJob(int32_t i) const;

    // ---- State ----------------------------------------------------------------------------
    double scale() const { return m_scale; }
    int32_t tileWidth() const { return m_tileWidth; }
    int32_t tileHeight() const { return m_tileHeight; }
    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }
    // The pixel step that rectangles are aligned to at this scale.
    int32_t gridStep() const { return m_gridStep; }
    const CPixelRect& bounds() const { return m_bounds; }
    int32_t tileCount() const { return m_tiles.count(); }
    CRenderJob* tileAt(int32_t index) const { return m_tiles[index]; }
    CRenderJob* tile(int32_t column, int32_t row) const { return m_tiles[row * m_columns + column]; }
    const CViewRect& dirtyRect() const { return m_dirtyRect; }
    void clearDirtyRect() { m_dirtyRect = CViewRect(); }
    // Keys row << 16 | column of the marked tiles, in row order.
    const CMap<int32_t, bool>& dirtySet() const { return m_dirtySet; }
    void clearDirtySet() { m_dirtySet.clear(); }
    bool isMarked(int32_t column, int32_t row) const { return m_dirtySet.find(row << 16 | column) != nullptr; }
    // The window's bitmap, kept for the renderer.
    CLinearBitmapDC& windowBitmap() { return m_windowBitmap; }
    // Where tile bitmaps made from now on take their pixels (the pool without one).
    void setSurface(CBitmapSurface* surface) { m_surface = surface; }

private:
    CTileRange rangeOf(const CViewRect& r) const;
    void mark(const CRenderJob* tile);
    static void addRect(CViewRect& accumulated, const CViewRect& r);
    // Adds `r` to the tile's dirty rectangle and parts.
    static void addTileDirt(CRenderJob* tile, const CViewRect& r);
    // Lists the views of one part of the tile (tile coordinates) after those listed so far.
    static int32_t collectPass(CRenderJob* tile, const CPixelRect& part, int32_t frame);
    static void dropFromCache(CRenderJob* tile, CView* view);
    // Whether the tile bitmap has its pixels, asking for them again when they were refused.
    static bool holdsPixels(CRenderJob* tile);
    // Keeps the tile's drawing so far as its backdrop, or drops the backdrop when it finds
    // no memory.
    static void captureBackdrop(CRenderJob* tile);
    void destroyTiles(CArray<CRenderJob*, 8>& tiles);

    double m_scale = 1.0;
    int32_t m_tileWidth = 256;
    int32_t m_tileHeight = 128;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    CLinearBitmapDC m_windowBitmap;
    int32_t m_gridStep = 1;
    CPixelRect m_bounds;
    CArray<CRenderJob*, 8> m_tiles;
    mutable CSpinLock m_queueLock;
    CArray<CRenderJob*, 8> m_queued;
    int64_t m_queuedPixels = 0;
    CViewRect m_dirtyRect;
    CMap<int32_t, bool> m_dirtySet;
    CBitmapSurface* m_surface = nullptr;
};

}  // namespace qel
