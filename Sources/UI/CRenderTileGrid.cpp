#include "UI/CRenderTileGrid.h"

#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "UI/CView.h"
#include "UI/CViewNumbers.h"
#include "UI/CViewRegion.h"

namespace qel {

namespace {

constexpr int32_t kTileLong = 240;
constexpr int32_t kTileShort = 144;
// The widest and tallest window a grid covers: an 8192-point editor at four times its scale.
constexpr int32_t kMaxExtent = 32768;

// Doubles far outside any window become values no int32 arithmetic below can overflow.
int32_t toIndexInt(double v)
{
    if (!(v > -1e9)) return -1000000000;
    if (!(v < 1e9)) return 1000000000;
    return int32_t(v);
}

int32_t roundUpTo(int32_t v, int32_t step) { return (v + step - 1) / step * step; }

int32_t clampIndex(int32_t v, int32_t count) { return v < 0 ? 0 : (v >= count ? count - 1 : v); }

bool listHolds(const CRenderJob::CViewList& list, const CView* view)
{
    for (const CView* v : list)
        if (v == view) return true;
    return false;
}

// `r` without what `cover` hides of it, as far as the rest is one rectangle: empty when the
// cover holds it, cut when the cover spans it across one side; otherwise unchanged.
CPixelRect uncovered(const CPixelRect& r, const CPixelRect& cover)
{
    const bool acrossX = cover.x <= r.x && cover.right() >= r.right();
    const bool acrossY = cover.y <= r.y && cover.bottom() >= r.bottom();
    const int32_t top = r.y > cover.y ? r.y : cover.y, bottom = r.bottom() < cover.bottom() ? r.bottom() : cover.bottom();
    const int32_t left = r.x > cover.x ? r.x : cover.x, right = r.right() < cover.right() ? r.right() : cover.right();
    if (top >= bottom || left >= right) return r;
    if (acrossX && acrossY) return CPixelRect{r.x, r.y, 0, 0};
    if (acrossX && top == r.y) return CPixelRect{r.x, bottom, r.width, r.bottom() - bottom};
    if (acrossX && bottom == r.bottom()) return CPixelRect{r.x, r.y, r.width, top - r.y};
    if (acrossY && left == r.x) return CPixelRect{right, r.y, r.right() - right, r.height};
    if (acrossY && right == r.right()) return CPixelRect{r.x, r.y, left - r.x, r.height};
    return r;
}

// Leaves out of the draw list what opaque views above hide: a view's clip loses the part
// an opaque cover above it spans, and a view it holds entirely keeps an empty clip (it counts
// as painted). Only static views below the first dynamic one: they and their covers go into
// the backdrop together, so no cover can change while a backdrop without their pixels lives.
void cullHiddenViews(CRenderJob* t, int32_t start)
{
    int32_t end = start;
    while (end < t->drawList.count() && !t->drawList[end]->isDynamic()) ++end;
    constexpr int32_t kMaxCovers = 8;
    CPixelRect covers[kMaxCovers];
    int32_t count = 0;
    for (int32_t i = end - 1; i >= start; --i) {
        CPixelRect& clip = t->clipRects[i];
        for (int32_t c = 0; c < count && !clip.isEmpty(); ++c) clip = uncovered(clip, covers[c]);
        if (clip.isEmpty()) continue;
        CPixelRect cover;
        if (count < kMaxCovers && t->drawList[i]->opaqueOnTile(*t, clip, &cover)) covers[count++] = cover;
    }
}


// Whether two rectangles overlap or touch.
bool partsMeet(const CViewRect& a, const CViewRect& b)
{
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// The tile's pixels (tile coordinates) that a dirty rectangle (window pixels) reaches: its
// outer pixel edges, within the tile.
CPixelRect tilePixelsOf(const CRenderJob* t, const CViewRect& d)
{
    const double l = std::floor(d.x) - t->tileRect.x, top = std::floor(d.y) - t->tileRect.y;
    const double r = std::ceil(d.x + d.width) - t->tileRect.x, b = std::ceil(d.y + d.height) - t->tileRect.y;
    const CPixelRect& local = t->localRect;
    const double cl = l > local.x ? l : local.x, ct = top > local.y ? top : local.y;
    const double cr = r < local.right() ? r : local.right(), cb = b < local.bottom() ? b : local.bottom();
    return cl < cr && ct < cb && !d.isEmpty() ? CPixelRect{int32_t(cl), int32_t(ct), int32_t(cr - cl), int32_t(cb - ct)}
                                              : CPixelRect{int32_t(local.x), int32_t(local.y), 0, 0};
}

// Parts far apart are painted in passes of their own only when that leaves out a quarter of
// their bounds or more: a pass costs every view over it its set-up once more.
constexpr int64_t kPassShareNum = 3;
constexpr int64_t kPassShareDen = 4;

}  // namespace

CRenderTileGrid::~CRenderTileGrid()
{
    destroyTiles(m_tiles);
    m_windowBitmap.release();
}

void CRenderTileGrid::destroyTiles(CArray<CRenderJob*, 8>& tiles)
{
    for (CRenderJob* t : tiles) delete t;
    tiles.clear();
}

// ---- Ranges and marks --------------------------------------------------------------------

CRenderTileGrid::CTileRange CRenderTileGrid::rangeOf(const CViewRect& r) const
{
    CTileRange range;
    if (r.isEmpty() || m_columns <= 0 || m_rows <= 0) return range;
    range.firstColumn = clampIndex(toIndexInt(std::floor(r.x)) / m_tileWidth, m_columns);
    range.lastColumn = clampIndex((toIndexInt(std::ceil(r.x + r.width)) - 1) / m_tileWidth, m_columns);
    range.firstRow = clampIndex(toIndexInt(std::floor(r.y)) / m_tileHeight, m_rows);
    range.lastRow = clampIndex((toIndexInt(std::ceil(r.y + r.height)) - 1) / m_tileHeight, m_rows);
    return range;
}

CRenderTileGrid::CTileRange CRenderTileGrid::getTileRange(const CViewRect& r) const
{
    return rangeOf(r);
}

void CRenderTileGrid::mark(const CRenderJob* tile)
{
    if (auto* node = m_dirtySet.findOrInsert(tile->row << 16 | tile->column)) node->value = true;
}

void CRenderTileGrid::addRect(CViewRect& a, const CViewRect& r)
{
    if (a.isEmpty()) {
        a = r;
    } else if (!r.isEmpty()) {
        const double x1 = a.x < r.x ? a.x : r.x, y1 = a.y < r.y ? a.y : r.y;
        const double x2 = a.x + a.width > r.x + r.width ? a.x + a.width : r.x + r.width;
        const double y2 = a.y + a.height > r.y + r.height ? a.y + a.height : r.y + r.height;
        a = CViewRect{x1, y1, x2 - x1, y2 - y1};
    }
}

void CRenderTileGrid::addTileDirt(CRenderJob* t, const CViewRect& r)
{
    if (r.isEmpty()) return;
    addRect(t->dirtyRect, r);
    // Only what lies over the tile counts for its parts.
    const double tx = t->tileRect.x, ty = t->tileRect.y;
    const double l = r.x > tx ? r.x : tx, top = r.y > ty ? r.y : ty;
    const double right = r.x + r.width < tx + t->localRect.width ? r.x + r.width : tx + t->localRect.width;
    const double bottom = r.y + r.height < ty + t->localRect.height ? r.y + r.height : ty + t->localRect.height;
    if (!(l < right && top < bottom)) return;
    CViewRect part{l, top, right - l, bottom - top};
    auto& parts = t->dirtyParts;
    for (;;) {
        int32_t meeting = -1;
        for (int32_t i = 0; i < parts.count() && meeting < 0; ++i)
            if (partsMeet(parts[i], part)) meeting = i;
        if (meeting < 0 && parts.count() < CRenderJob::kDirtyParts) {
            parts.append(part);
            return;
        }
        if (meeting < 0) {
            // No room: the part joins the one whose bounds grow least.
            double least = 0.0;
            for (int32_t i = 0; i < parts.count(); ++i) {
                CViewRect u = parts[i];
                addRect(u, part);
                const double growth = u.width * u.height - parts[i].width * parts[i].height;
                if (meeting < 0 || growth < least) {
                    meeting = i;
                    least = growth;
                }
            }
        }
        addRect(part, parts[meeting]);
        parts.removeAt(meeting);
    }
}

void CRenderTileGrid::dropFromCache(CRenderJob* tile, CView* view)
{
    if (listHolds(tile->cachedViews, view)) tile->cachedViews.clear();
}

// ---- Set-up ------------------------------------------------------------------------------

void CRenderTileGrid::setup(CView* root, double width, double height, double scale)
{
    m_scale = scale;
    int32_t v = CViewNumbers::roundToInt(100 * scale);
    if (v <= 0) v = 1;
    if (v % 100 == 0)
        v /= 100;
    else if (v % 10 == 0)
        v /= 10;
    int32_t tw = kTileLong, th = kTileShort;
    if (height > width) {
        tw = kTileShort;
        th = kTileLong;
    }
    tw = roundUpTo(tw, v);
    th = roundUpTo(th, v);
    // A size no window can have (an infinity, a NaN, a billion pixels) gets no tiles: it
    // would ask for a bitmap per tile until memory ran out.
    if (!(width >= 0.0 && width <= kMaxExtent)) width = 0.0;
    if (!(height >= 0.0 && height <= kMaxExtent)) height = 0.0;
    const int32_t w = CViewNumbers::roundToInt(width), h = CViewNumbers::roundToInt(height);
    const int32_t columns = (w + tw - 1) / tw, rows = (h + th - 1) / th;
    m_gridStep = v;
    m_bounds = CPixelRect{0, 0, roundUpTo(w, v), roundUpTo(h, v)};
    const int32_t lastWidth = w - (columns - 1) * tw, lastHeight = h - (rows - 1) * th;

    if (tw == m_tileWidth && th == m_tileHeight && columns == m_columns && rows == m_rows) {
        if (m_tiles.isEmpty()) return;
        if (tile(columns - 1, 0)->localRect.width != lastWidth) {
            for (int32_t r = 0; r < rows; ++r) {
                CRenderJob* t = tile(columns - 1, r);
                t->localRect.width = lastWidth;
                t->cachedViews.clear();
                addRect(m_dirtyRect, CViewRect{double(t->tileRect.x), double(t->tileRect.y), double(lastWidth),
                                               double(t->tileRect.height)});
                mark(t);
            }
        }
        if (tile(0, rows - 1)->localRect.height != lastHeight) {
            for (int32_t c = 0; c < columns; ++c) {
                CRenderJob* t = tile(c, rows - 1);
                t->localRect.height = lastHeight;
                t->cachedViews.clear();
                addRect(m_dirtyRect, CViewRect{double(t->tileRect.x), double(t->tileRect.y), double(t->tileRect.width),
                                               double(lastHeight)});
                mark(t);
            }
        }
        if (m_tiles[0]->bitmap.scale() != scale || m_tiles[0]->bitmap.gridStep() != v)
            for (CRenderJob* t : m_tiles) t->bitmap.setPlacement(scale, v, t->tileRect);
        return;
    }

    // Tiles of the old size stay at their places when only the counts change.
    CArray<CRenderJob*, 8> old;
    old.assign(m_tiles);
    const int32_t oldColumns = m_columns, oldRows = m_rows;
    const bool reuse = tw == m_tileWidth && th == m_tileHeight;
    if (!reuse) destroyTiles(old);
    m_tileWidth = tw;
    m_tileHeight = th;
    m_columns = columns;
    m_rows = rows;
    m_tiles.clear();
    m_dirtyRect = CViewRect{0.0, 0.0, width, height};
    m_dirtySet.clear();
    m_tiles.resize(rows * columns);
    if (m_tiles.count() != rows * columns) {
        // Out of memory: a grid without tiles paints nothing until the next set-up.
        destroyTiles(old);
        m_tiles.clear();
        m_columns = m_rows = 0;
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            CRenderJob* t = nullptr;
            if (reuse && c < oldColumns && r < oldRows) {
                t = old[r * oldColumns + c];
                old[r * oldColumns + c] = nullptr;
            }
            if (!t) {
                t = new CRenderJob();
                if (t) {
                    t->bitmap.setSurface(m_surface);
                    if (CError* e = t->bitmap.resize(tw, th, true)) {
                        CError::report(e);
                        t->bitmapRefused = true;
                    }
                }
            }
            m_tiles[r * columns + c] = t;
            if (!t) continue;
            t->column = c;
            t->row = r;
            t->nominalWidth = tw;
            t->nominalHeight = th;
            t->localRect = CPixelRect{0, 0, c == columns - 1 ? lastWidth : tw, r == rows - 1 ? lastHeight : th};
            t->tileRect = CPixelRect{c * tw, r * th, tw, th};
            t->bitmap.setPlacement(scale, v, t->tileRect);
            t->cachedViews.clear();
            t->views.clear();
            if (root) collectTileViews(t, root);
            mark(t);
        }
    }
    destroyTiles(old);
    // A tile that could not be made leaves the grid without tiles rather than with holes.
    for (CRenderJob* t : m_tiles) {
        if (t) continue;
        destroyTiles(m_tiles);
        m_columns = m_rows = 0;
        m_dirtySet.clear();
        return;
    }
}

void CRenderTileGrid::collectTileViews(CRenderJob* tile, CView* view)
{
    CViewArea* area = view->getArea();
    if (area && area->isEffectivelyVisible()) {
        const CTileRange range = rangeOf(area->getClipRect());
        if (range.contains(tile->column, tile->row)) {
            if (auto* node = tile->views.findOrInsert(view->getZIndex())) node->value.append(view);
        }
    }
    for (int i = 0; i < view->childCount(); ++i) {
        auto* child = dynamic_cast<CView*>(view->childAt(i));
        if (child && child->getParentView() == view) collectTileViews(tile, child);
    }
}

// ---- Invalidation and filing -------------------------------------------------------------

void CRenderTileGrid::invalidateRect(const CViewRect& r, CView* view)
{
    if (r.isEmpty()) return;
    addRect(m_dirtyRect, r);
    const CTileRange range = rangeOf(r);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (int32_t row = range.firstRow; row <= range.lastRow; ++row) {
            CRenderJob* t = tile(c, row);
            if (view && !view->isDynamic()) dropFromCache(t, view);
            addTileDirt(t, r);
            mark(t);
        }
    }
}

void CRenderTileGrid::invalidateView(const CViewRect& r, CView* view)
{
    if (r.isEmpty()) return;
    const CTileRange range = rangeOf(r);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (int32_t row = range.firstRow; row <= range.lastRow; ++row) {
            CRenderJob* t = tile(c, row);
            dropFromCache(t, view);
            mark(t);
        }
    }
}

void CRenderTileGrid::moveView(CView* view, const CViewRect& from, const CViewRect& to)
{
    addRect(m_dirtyRect, from);
    addRect(m_dirtyRect, to);
    const CTileRange oldRange = rangeOf(from), newRange = rangeOf(to);
    const int32_t z = view->getZIndex();
    if (!newRange.isEmpty()) {
        for (int32_t c = newRange.firstColumn; c <= newRange.lastColumn; ++c) {
            for (int32_t row = newRange.firstRow; row <= newRange.lastRow; ++row) {
                if (oldRange.contains(c, row)) continue;
                CRenderJob* t = tile(c, row);
                addTileDirt(t, to);
                if (auto* node = t->views.findOrInsert(z))
                    if (!listHolds(node->value, view)) node->value.append(view);
                mark(t);
            }
        }
    }
    for (int32_t c = oldRange.firstColumn; c <= oldRange.lastColumn; ++c) {
        for (int32_t row = oldRange.firstRow; row <= oldRange.lastRow; ++row) {
            CRenderJob* t = tile(c, row);
            addTileDirt(t, from);
            mark(t);
            if (newRange.contains(c, row)) continue;
            auto* node = t->views.find(z);
            if (!node) continue;
            if (!view->isDynamic()) dropFromCache(t, view);
            const int i = node->value.indexOf(view);
            if (i >= 0) node->value.removeAt(i);
        }
    }
}

void CRenderTileGrid::removeView(CView* view, const CViewRect& r)
{
    addRect(m_dirtyRect, r);
    const CTileRange range = rangeOf(r);
    const int32_t z = view->getZIndex();
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (int32_t row = range.firstRow; row <= range.lastRow; ++row) {
            CRenderJob* t = tile(c, row);
            auto* node = t->views.find(z);
            if (!node) continue;
            if (!view->isDynamic()) dropFromCache(t, view);
            addTileDirt(t, r);
            mark(t);
            const int i = node->value.indexOf(view);
            if (i >= 0) node->value.removeAt(i);
        }
    }
}

// ---- Hit test ------------------------------------------------------------------------------

CView* CRenderTileGrid::findViewAt(double x, double y, bool requireHint, bool skipClickThrough) const
{
    const int32_t column = CViewNumbers::roundToInt(x) / m_tileWidth, row = CViewNumbers::roundToInt(y) / m_tileHeight;
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return nullptr;
    const CRenderJob* t = tile(column, row);
    for (auto* node = t->views.last(); node; node = CMap<int32_t, CRenderJob::CViewList>::prev(node)) {
        const CRenderJob::CViewList& list = node->value;
        for (int i = list.count() - 1; i >= 0; --i) {
            CView* v = list[i];
            CViewArea* area = v->getArea();
            if (!area || !area->isEffectivelyVisible() || v->getEffectiveOpacity() == 0.0) continue;
            if (v->isDecorative() && (!requireHint || v->getAttrString("hint").isEmpty())) continue;
            if (skipClickThrough && v->isClickThrough()) continue;
            const CViewRect& r = area->getClipRect();
            if (!(x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)) continue;
            if (!requireHint) return v;
            for (CViewBasePlacement* h = v; h; h = h->getParentView())
                if (!h->getAttrString("hint").isEmpty()) return static_cast<CView*>(h);
        }
    }
    return nullptr;
}

// ---- Frame support -------------------------------------------------------------------------

bool CRenderTileGrid::holdsPixels(CRenderJob* t)
{
    if (t->bitmap.width() == t->nominalWidth && t->bitmap.height() == t->nominalHeight) return true;
    // What a backdrop held was drawn over pixels the tile no longer has.
    t->cachedViews.clear();
    CError* e = t->bitmap.resize(t->nominalWidth, t->nominalHeight, true);
    if (!e) {
        t->bitmapRefused = false;
        return true;
    }
    if (t->bitmapRefused) {
        CError::release(e);
    } else {
        CError::report(e);
        t->bitmapRefused = true;
    }
    return false;
}

int32_t CRenderTileGrid::collectJob(CRenderJob* t, int32_t frame)
{
    // A backdrop whose pixels were refused (it is not the tile's size) restores nothing: the
    // tile is painted from all its views.
    if (t->incomplete ||
        (!t->cachedViews.isEmpty() &&
         (t->cacheBitmap.width() != t->bitmap.width() || t->cacheBitmap.height() != t->bitmap.height())))
        t->cachedViews.clear();
    t->incomplete = false;
    t->clip = t->cachedViews.isEmpty() ? t->localRect : tilePixelsOf(t, t->dirtyRect);
    t->drawList.clear();
    t->clipRects.clear();
    t->passClips.clear();
    t->passEnds.clear();
    // Changes far apart under a tile with a backdrop: a pass for each part, so that what lies
    // between them is neither prepared nor painted.
    if (!t->cachedViews.isEmpty() && t->dirtyParts.count() > 1 && !t->clip.isEmpty()) {
        int64_t area = 0;
        for (const CViewRect& part : t->dirtyParts) {
            const CPixelRect p = tilePixelsOf(t, part);
            if (p.isEmpty()) continue;
            t->passClips.append(p);
            area += int64_t(p.width) * p.height;
        }
        if (t->passClips.count() < 2 || area * kPassShareDen > int64_t(t->clip.width) * t->clip.height * kPassShareNum)
            t->passClips.clear();
    }
    if (t->passClips.isEmpty()) return collectPass(t, t->clip, frame);
    int32_t listed = 0;
    for (const CPixelRect& p : t->passClips) {
        listed += collectPass(t, p, frame);
        if (t->passEnds.append(t->drawList.count())) continue;
        // A pass that cannot be told from the next: one pass over the whole clip.
        t->drawList.clear();
        t->clipRects.clear();
        t->passClips.clear();
        t->passEnds.clear();
        return collectPass(t, t->clip, frame);
    }
    return listed;
}

int32_t CRenderTileGrid::collectPass(CRenderJob* t, const CPixelRect& part, int32_t frame)
{
    const int32_t start = t->drawList.count();
    // The views that meet the part to repaint, in drawing order.
    CArray<CView*, 32> meeting;
    CArray<CPixelRect, 32> clips;
    for (auto& node : t->views) {
        for (CView* v : node.value) {
            CViewArea* area = v->getArea();
            if (!area || !area->isEffectivelyVisible() || v->getEffectiveOpacity() < 0.005) continue;
            CPixelRect clip;
            if (v->getRegionCount() == 0 ||
                !CViewRegion::clipToTile(*v->getRegion(0), t->tileRect.x, t->tileRect.y, part, &clip))
                continue;
            // Each view with its clip (out of memory a view is left out of this frame).
            if (!meeting.append(v)) continue;
            if (!clips.append(clip)) meeting.removeAt(meeting.count() - 1);
        }
    }
    // The static views below the first dynamic one come from the backdrop when it holds
    // every one of them (as painting would skip them): nothing of theirs to prepare or list.
    int32_t first = 0;
    if (!t->cachedViews.isEmpty()) {
        int32_t end = 0;
        while (end < meeting.count() && !meeting[end]->isDynamic()) ++end;
        bool held = true;
        for (int32_t i = 0; i < end && held; ++i) held = listHolds(t->cachedViews, meeting[i]);
        if (held) first = end;
    }
    for (int32_t i = first; i < meeting.count(); ++i) {
        CView* v = meeting[i];
        if (v->getPreparedFrame() < frame) v->prepareForFrame(frame);
        if (!v->hasDrawing()) continue;
        if (!t->drawList.append(v)) continue;
        if (!t->clipRects.append(clips[i])) t->drawList.removeAt(t->drawList.count() - 1);
    }
    cullHiddenViews(t, start);
    // The views the backdrop restores count as listed: the tile is painted (its dirty part
    // restored from the backdrop) even when nothing else is drawn there.
    return t->drawList.count() - start + first;
}

void CRenderTileGrid::captureBackdrop(CRenderJob* t)
{
    // Only the window's part: a tile of the last column or row reaches past it. A backdrop
    // that found no memory is dropped, and the next frame paints the tile from all its views.
    if (CError* e = t->cacheBitmap.copyRectFrom(t->bitmap, t->localRect)) {
        CError::release(e);
        t->cachedViews.clear();
    }
}

void CRenderTileGrid::paintJob(CRenderJob* t)
{
    const bool hasBackdrop = !t->cachedViews.isEmpty();
    t->target = &t->bitmap;
    bool captured = hasBackdrop;
    const int32_t passes = t->passEnds.isEmpty() ? 1 : t->passEnds.count();
    for (int32_t pass = 0, i = 0; pass < passes; ++pass) {
        const CPixelRect& clip = t->passEnds.isEmpty() ? t->clip : t->passClips[pass];
        const int32_t end = t->passEnds.isEmpty() ? t->drawList.count() : t->passEnds[pass];
        // (collectJob kept a backdrop only where it is the tile's size: the copy resizes nothing.)
        if (hasBackdrop && !clip.isEmpty()) {
            if (CError* e = t->bitmap.copyRectFrom(t->cacheBitmap, clip)) CError::release(e);
        }
        bool reusing = hasBackdrop;
        for (; i < end; ++i) {
            CView* v = t->drawList[i];
            if (v->isDynamic()) {
                if (!captured) {
                    captureBackdrop(t);
                    captured = true;
                }
                reusing = false;
            } else {
                if (reusing && listHolds(t->cachedViews, v)) continue;
                if (!captured) t->cachedViews.append(v);
            }
            if (t->clipRects[i].isEmpty()) continue;  // hidden under an opaque view
            t->repaintRect = t->clipRects[i];
            t->target = &t->bitmap;
            v->paint(*t);
        }
    }
    if (!captured && !t->cachedViews.isEmpty()) captureBackdrop(t);
    t->target = &t->bitmap;
    t->dirtyRect = CViewRect();
    t->dirtyParts.clear();
}

int32_t CRenderTileGrid::queueDirtyJobs(int32_t frame)
{
    {
        // Tiles a failed frame left queued are painted by this one if they are marked again.
        CSpinLock::CGuard guard(m_queueLock);
        m_queued.clear();
    }
    m_queuedPixels = 0;
    int32_t entries = 0;
    // Tiles whose pixels were refused stay marked for the next frame.
    CArray<int32_t, 8> unpainted;
    for (auto& node : m_dirtySet) {
        const int32_t row = node.key >> 16, column = node.key & 0xFFFF;
        if (row >= m_rows || column >= m_columns) continue;
        CRenderJob* t = tile(column, row);
        if (!holdsPixels(t)) {
            unpainted.append(node.key);
            continue;
        }
        const uint64_t refused = CMemPool::refusedAllocations();
        const int32_t n = collectJob(t, frame);
        // Views left out for want of memory are painted with the whole tile next frame.
        if (CMemPool::refusedAllocations() != refused) {
            t->incomplete = true;
            unpainted.append(node.key);
        }
        if (n == 0) continue;
        entries += n;
        for (const CPixelRect& r : t->clipRects) m_queuedPixels += int64_t(r.width) * r.height;
        CSpinLock::CGuard guard(m_queueLock);
        m_queued.append(t);
    }
    m_dirtySet.clear();
    for (int32_t key : unpainted)
        if (auto* node = m_dirtySet.findOrInsert(key)) node->value = true;
    return entries;
}

CRenderJob* CRenderTileGrid::queuedJob(int32_t i) const
{
    CSpinLock::CGuard guard(m_queueLock);
    return i >= 0 && i < m_queued.count() ? m_queued[i] : nullptr;
}

CRenderJob* CRenderTileGrid::takeJob(bool* more)
{
    CSpinLock::CGuard guard(m_queueLock);
    if (more) *more = m_queued.count() > 1;
    if (m_queued.isEmpty()) return nullptr;
    CRenderJob* t = m_queued.last();
    m_queued.removeAt(m_queued.count() - 1);
    return t;
}

}  // namespace qel
