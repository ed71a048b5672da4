// CView's painting: regions, the paint of one view into one tile (translucency, the
// cross-fade of a morphing look, the debug marking), and the drawing and preparing calls
// that controls use. Painting runs on render workers and only reads the view; preparing
// runs on the UI thread before they start.
#include <cmath>
#include <new>

#include "Core/CMemPool.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageTextureProvider.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"
#include "Other/CPolyFill.h"
#include "Other/CPreparedImage.h"
#include "Other/CTintedTexture.h"
#include "UI/CDynamicPalette.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CRenderJob.h"
#include "UI/CView.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/CViewRegion.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

using CN = CViewNumbers;

// What a missing colour draws: white at full opacity.
const CColor& white()
{
    static const CColor color;
    return color;
}

// An edge to whole pixels: first to the nearest 1/128 pixel, then to the nearest pixel.
int32_t edgeToPixel(double v)
{
    // Snapping to 1/128 first lifts sums that fall just short of a half: 10.498 becomes 1344/128 =
    // 10.5 and then 11, where rounding once would give 10.
    const double r = roundHalfAway(roundHalfAway(v * 128.0) / 128.0);
    return r > 1e9 ? 1000000000 : (r < -1e9 ? -1000000000 : int32_t(r));
}

CPixelRect toPixels(const CViewRect& r)
{
    // Rounds the edges and takes the size from them, so rectangles that share an edge meet without
    // gap or overlap. With x 0.4 and width 1.2 the edges are 0 and 2, giving width 2 although 1.2
    // alone would round to 1.
    const int32_t l = edgeToPixel(r.x), t = edgeToPixel(r.y);
    const int32_t rr = edgeToPixel(r.x + r.width), b = edgeToPixel(r.y + r.height);
    return CPixelRect{l, t, rr - l, b - t};
}

int64_t floorDiv(int64_t a, int64_t b)
{
    // Division in C++ cuts toward zero, so an inexact negative quotient comes out one too high:
    // -10 / 64 gives 0 and is corrected to -1. drawPreparedImage needs this for tiles left of or
    // above the image's origin. b must not be 0.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The place of layer 0 at the drawing scale, as whole pixels.
void layerSize(const CImageLayer& layer, double scale, double* w, double* h)
{
    *w = std::trunc(layer.inverseScale * scale * (layer.width + layer.extraWidth));
    *h = std::trunc(layer.inverseScale * scale * (layer.height + layer.extraHeight));
}

}  // namespace

// ---- Regions ---------------------------------------------------------------------------------

int32_t CView::addRegion()
{
    void* block = CMemPool::alloc(sizeof(CViewRegion));
    if (!block) return -1;
    auto* region = new (block) CViewRegion();
    if (!m_regions.isEmpty()) region->parent = m_regions[0];
    m_regions.append(region);
    if (m_regions.isEmpty() || m_regions.last() != region) {
        CMemPool::free(block);
        return -1;
    }
    return m_regions.count() - 1;
}

void CView::clipRegion(CViewRegion* region) const
{
    // Reads the parent's clipped rectangle, so region 0 has to be brought up to date before the
    // others.
    const CPixelRect& own = region->own;
    if (!region->parent) {
        region->clipped = own;
        return;
    }
    const CPixelRect& p = region->parent->clipped;
    // Far edges are summed in 64 bits so that x + width cannot wrap. Own 10 to 60 within a parent
    // of 20 to 50 gives start 20 and width 30.
    const int64_t l = own.x > p.x ? own.x : p.x, t = own.y > p.y ? own.y : p.y;
    const int64_t r = int64_t(own.x) + own.width < int64_t(p.x) + p.width ? int64_t(own.x) + own.width
                                                                           : int64_t(p.x) + p.width;
    const int64_t b = int64_t(own.y) + own.height < int64_t(p.y) + p.height ? int64_t(own.y) + own.height
                                                                             : int64_t(p.y) + p.height;
    // An empty result keeps the region's own corner with zero extent, which clipToTile reports as
    // nothing to draw.
    if (l >= r || t >= b || own.isEmpty() || p.isEmpty())
        region->clipped = CPixelRect{own.x, own.y, 0, 0};
    else
        region->clipped = CPixelRect{int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t)};
}

void CView::updateRegionsFromRects(const CViewRect& total, const CViewRect& clip)
{
    if (m_regions.count() < 2) return;
    m_regions[0]->own = m_regions[0]->clipped = toPixels(clip);
    m_regions[1]->own = toPixels(total);
    // Regions from 2 on are only clipped again here: their own rectangles keep the view offset
    // that setRegionRect added when it was last called.
    for (int i = 1; i < m_regions.count(); ++i) clipRegion(m_regions[i]);
}

void CView::setRegionRect(int32_t index, const CViewRect& rect)
{
    if (index < 2 || index >= m_regions.count()) return;
    const CPixelRect r = toPixels(rect);
    CViewRegion* region = m_regions[index];
    // The rectangle is relative to the view. Both origins are rounded separately, so the region's
    // offset and size do not vary with the view's fractional position: 0.6 in a view at 10.6 gives
    // 1 + 11 = 12, while the sum 11.2 would give 11.
    region->own = CPixelRect{r.x + edgeToPixel(m_totalRect.x), r.y + edgeToPixel(m_totalRect.y), r.width, r.height};
    clipRegion(region);
}

void CView::clearRegionRect(int32_t index)
{
    if (index < 2 || index >= m_regions.count()) return;
    m_regions[index]->own = m_regions[index]->clipped = CPixelRect{};
}

bool CView::regionOnTile(const CRenderJob& job, int32_t index, bool viaClip, CPixelRect* out) const
{
    // Region 1 takes the job's repaint rectangle as it stands; with viaClip its clipped rectangle
    // is used, cut to the repaint rectangle.
    if (index == 1 && !viaClip) {
        *out = job.repaintRect;
        return !out->isEmpty();
    }
    if (index < 0 || index >= m_regions.count()) return false;
    // The result is in tile coordinates: a region starting at 300 with width 100, in a tile at 256
    // with a repaint span of 0 to 100, gives start 44 and width 56.
    return CViewRegion::clipToTile(*m_regions[index], job.tileRect.x, job.tileRect.y, job.repaintRect, out);
}

// ---- Colours while painting --------------------------------------------------------------------

void CView::prepareColorStates()
{
    if (!m_colors) return;
    if (!m_sharesColors) {
        // Both looks of a cross-fade are listed here, on the UI thread: the workers that
        // paint the view's tiles then only look states up and never add one.
        const CViewStateData* d = getStateData();
        m_colors->selectState(d ? d->current.colorState : CString::empty());
        if (d && d->visualMorphRunning) m_colors->addState(d->target.colorState);
    }
    m_colors->resolve();
}

void CView::prepareForFrame(int32_t frame)
{
    // The view carries no frame number while its prepared data is being rebuilt; the number is set
    // after the last step.
    setPreparedFrame(-1);
    // Has to come before prepareDraw, because prepareImage, prepareImageLayer and fillsOpaquely
    // choose colours by this flag.
    m_disabledInTree = isDisabledInTree();
    prepareColorStates();
    // Unless a region is named again for this frame, opaqueOnTile answers false; a value kept from
    // the last frame could claim cover that the view no longer gives.
    m_opaqueRegion = -1;
    m_hasDrawing = prepareDraw();
    setPreparedFrame(frame);
}

int32_t CView::paintState(const CString& colorState) const
{
    // With -1, getColor and getSlotColor fall back to the current state of the colour set, which
    // is what a view with shared colours paints with.
    if (!m_colors || m_sharesColors) return -1;
    return m_colors->findState(colorState);
}

CColor* CView::getColor(const CRenderJob& job, int32_t index) const
{
    if (!m_colors) return nullptr;
    // The state chosen for the pass wins over the current one, so the two passes of a cross-fade
    // can take different colours from the same set.
    const int32_t state = job.colorState >= 0 ? job.colorState : m_colors->getCurrentState();
    if (CColor* c = m_colors->getColorAt(index, state)) return c;
    CDynamicPalette* palette = m_colors->getPalette();
    return palette ? palette->getFallbackColor() : nullptr;
}

CColor* CView::getSlotColor(const CRenderJob& job, int32_t slot) const
{
    if (!m_colors) return nullptr;
    const int32_t state = job.colorState >= 0 ? job.colorState : m_colors->getCurrentState();
    if (CColor* c = m_colors->getSlotColorAt(slot, state)) return c;
    CDynamicPalette* palette = m_colors->getPalette();
    return palette ? palette->getFallbackColor() : nullptr;
}

// ---- Paint -----------------------------------------------------------------------------------

void CView::drawPass(CRenderJob& job, CLinearBitmap& base, CLinearBitmap& scratch, const CString& colorState,
                     double weight)
{
    // A pass below 1 % would change nothing that shows.
    if (!(weight > 0.01)) return;
    // The scratch starts as a copy of what lies beneath, so draw can blend with it, and pixels
    // that draw leaves alone are later blended with themselves.
    if (CError* e = scratch.copyRectFrom(base, job.repaintRect)) {
        CError::release(e);
        return;
    }
    job.target = &scratch;
    job.colorState = paintState(colorState);
    draw(job);
    base.blendRectFrom(scratch, job.repaintRect, weight);
}

void CView::paint(CRenderJob& job)
{
    CViewArea* area = getArea();
    if (!area || !job.target) return;
    const CViewRect& clip = area->getClipRect();
    if (!(clip.width > 0.1) || !(clip.height > 0.1)) return;
    const double opacity = getEffectiveOpacity();
    if (!(opacity >= 0.005)) return;

    CLinearBitmap* tile = job.target;
    const bool translucent = opacity < 0.99;
    if (translucent) {
        if (CError* e = job.translucency.copyRectFrom(*tile, job.repaintRect)) {
            CError::release(e);
            return;
        }
        // The view is drawn into a copy of the tile and blended back once at the end, so its
        // overlapping parts fade as one picture.
        job.target = &job.translucency;
    }
    const CViewStateData* d = getStateData();
    if (d && d->visualMorphRunning) {
        // drawPass points job.target at a scratch bitmap, so the real destination is kept here and
        // put back after both passes.
        CLinearBitmap* base = job.target;
        const double t = d->blend;
        // With a blend of 0.25 the current look goes on with weight 0.75, then the target look
        // over that result with 0.25. At 0.995 the first weight is 0.005 and drawPass skips it.
        drawPass(job, *base, job.morphSource, d->current.colorState, 1.0 - t);
        drawPass(job, *base, job.morphTarget, d->target.colorState, t);
        job.target = base;
    } else {
        job.colorState = paintState(d ? d->current.colorState : CString::empty());
        draw(job);
    }
    job.target = tile;
    job.colorState = -1;

    if (m_debugArea) {
        CPixelRect r;
        if (regionOnTile(job, 1, true, &r)) tile->xorRect(r, 255, 255, 255, 64);
    }
    if (translucent) tile->blendRectFrom(job.translucency, job.repaintRect, opacity);
}

bool CView::opaqueOnTile(const CRenderJob& tile, const CPixelRect& repaint, CPixelRect* out) const
{
    if (m_opaqueRegion < 1 || m_opaqueRegion >= m_regions.count() || repaint.isEmpty()) return false;
    // What paint draws through a scratch bitmap, or not at all, covers nothing.
    const CViewArea* area = getArea();
    // These limits and the 0.99 below mirror paint. If they drift apart, a view that paints
    // nothing or is blended could be reported as covering what lies beneath it.
    if (!area || !(area->getClipRect().width > 0.1) || !(area->getClipRect().height > 0.1)) return false;
    if (getEffectiveOpacity() < 0.99 || m_debugArea) return false;
    const CViewStateData* d = getStateData();
    if (d && d->visualMorphRunning) return false;
    if (m_opaqueRegion == 1) {
        *out = repaint;
        return true;
    }
    return CViewRegion::clipToTile(*m_regions[m_opaqueRegion], tile.tileRect.x, tile.tileRect.y, repaint, out);
}

bool CView::fillsOpaquely(const CColor* color) const
{
    // Picks the colour the way fillRegion does, so the answer fits what is drawn: a disabled
    // colour replaces the given one, and no colour means white.
    if (m_disabledInTree && m_colors) {
        m_colors->resolve();
        if (CColor* disabled = m_colors->getDisabledColor()) color = disabled;
    }
    const double opacity = getEffectiveDrawOpacity() * (color ? *color : white()).opacity();
    return CPixelBlend::opacityFactor(opacity) >= CPixelBlend::kSolidFactor;
}

// ---- Drawing calls ---------------------------------------------------------------------------

void CView::fillRegion(CRenderJob& job, int32_t index, const CColor* color, int32_t shade)
{
    CPixelRect r;
    if (!regionOnTile(job, index, false, &r)) return;
    if (m_disabledInTree && m_colors) {
        m_colors->resolve();
        if (CColor* disabled = m_colors->getDisabledColor()) color = disabled;
    }
    job.target->fillRect(r, color ? *color : white(), shade, getEffectiveDrawOpacity());
}

void CView::highlightRegion(CRenderJob& job, int32_t index)
{
    CPixelRect r;
    if (regionOnTile(job, index, true, &r)) job.target->xorRect(r, 255, 255, 255, 64);
}

void CView::drawPreparedImage(CRenderJob& job, const CPreparedImageLayers& prepared, int32_t x, int32_t y,
                              int32_t index, bool repeatAcross, bool repeatDown)
{
    if (prepared.layerCount <= 0) return;
    CPixelRect clip;
    if (!regionOnTile(job, index, false, &clip)) return;
    const int32_t layers = prepared.layerCount < prepared.layers.count() ? prepared.layerCount : prepared.layers.count();
    const int64_t tx = job.tileRect.x, ty = job.tileRect.y;
    // Without repetition each range is one step long, so the loops below draw a single copy at x,
    // y.
    int64_t x0 = x, y0 = y, x1 = int64_t(x) + 1, y1 = int64_t(y) + 1, stepX = 1, stepY = 1;
    if (repeatAcross || repeatDown) {
        // A zero size would make the step 0: floorDiv would divide by it and the loop would not
        // advance.
        if ((repeatAcross && prepared.width == 0) || (repeatDown && prepared.height == 0)) return;
        if (repeatAcross) {
            stepX = prepared.width < 0 ? -int64_t(prepared.width) : prepared.width;
            // Starts at the last column at or left of the tile's left edge. With x 10, width 64
            // and a tile at 256, floorDiv(246, 64) is 3 and x0 is 202, so the copy from 202 to 266
            // covers the edge.
            x0 = x + floorDiv(tx - x, stepX) * stepX;
            // At least one column, then every W while it starts left of the tile's right edge.
            x1 = tx + job.localRect.width > x0 + 1 ? tx + job.localRect.width : x0 + 1;
        }
        if (repeatDown) {
            stepY = prepared.height < 0 ? -int64_t(prepared.height) : prepared.height;
            y0 = y + floorDiv(ty - y, stepY) * stepY;
            y1 = ty + job.localRect.height > y0 + 1 ? ty + job.localRect.height : y0 + 1;
        }
    }
    // Within each copy the layers go from 0 upwards, so later ones lie on top. A null record,
    // which prepareImageLayer stores when it gets none, is skipped.
    for (int64_t py = y0; py < y1; py += stepY)
        for (int64_t px = x0; px < x1; px += stepX)
            for (int32_t i = 0; i < layers; ++i)
                if (const CPreparedImage* record = prepared.layers[i])
                    job.target->drawImage(*record, int32_t(px - tx), int32_t(py - ty), clip);
}

void CView::drawKeptTexture(CRenderJob& job, const CTintedTexture& texture, int32_t x, int32_t y, int32_t index)
{
    CPixelRect clip;
    if (!regionOnTile(job, index, false, &clip)) return;
    texture.drawTiled(*job.target, int64_t(x) - job.tileRect.x, int64_t(y) - job.tileRect.y, clip);
}

void CView::drawPolyFill(CRenderJob& job, const CPolyFill& fill)
{
    fill.run(*job.target, -job.tileRect.x, -job.tileRect.y, job.repaintRect);
}

void CView::drawStraightLine(CRenderJob& job, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CColor* color,
                             int32_t shade, double opacity)
{
    const CColor& c = color ? *color : white();
    // Opacity becomes a fixed-point factor where 32768 is full: 0.5 with an opaque colour gives
    // 16384. A factor of 128 or less, under 0.4 percent, draws nothing.
    double op = roundHalfAway(opacity * 32768.0 * c.opacity());
    if (!(op > 128)) return;
    if (op > 32768) op = 32768;
    const uint32_t v = c.shadePixel(shade);
    const uint8_t red = uint8_t(v), green = uint8_t(v >> 8), blue = uint8_t(v >> 16);
    const CPixelRect& rep = job.repaintRect;
    const int64_t tx = job.tileRect.x, ty = job.tileRect.y;
    // Equal x means a vertical line; everything else is drawn horizontally at y1, and y2 is then
    // ignored.
    if (x1 == x2) {
        const int64_t cx = x1 - tx;
        if (cx < rep.x || cx >= rep.right()) return;
        // The ends may come in either order and both belong to the line, so the far end is cut to
        // bottom() - 1: 250 to 300 in a repaint area ending at 256 becomes 250 to 255.
        int64_t a = (y1 < y2 ? y1 : y2) - ty, b = (y1 < y2 ? y2 : y1) - ty;
        if (b < rep.y || a >= rep.bottom()) return;
        if (a < rep.y) a = rep.y;
        if (b > rep.bottom() - 1) b = rep.bottom() - 1;
        job.target->drawVLine(int32_t(cx), int32_t(a), int32_t(b), red, green, blue, int32_t(op));
        return;
    }
    const int64_t cy = y1 - ty;
    if (cy < rep.y || cy >= rep.bottom()) return;
    int64_t a = (x1 < x2 ? x1 : x2) - tx, b = (x1 < x2 ? x2 : x1) - tx;
    if (b < rep.x || a >= rep.right()) return;
    if (a < rep.x) a = rep.x;
    if (b > rep.right() - 1) b = rep.right() - 1;
    job.target->drawHLine(int32_t(a), int32_t(b), int32_t(cy), red, green, blue, int32_t(op));
}

// ---- Preparing calls -------------------------------------------------------------------------

const CString& CView::imageSetRange() const
{
    const CViewStateData* d = getStateData();
    if (d && !d->current.imageSetRange.isEmpty()) return d->current.imageSetRange;
    return getAttrString("image-set-range");
}

CImage* CView::getImage(int32_t number, bool useRange) const
{
    if (!m_imageSet) return nullptr;
    int64_t n = number;
    if (useRange) n += m_imageSet->getRangeIndex(imageSetRange());
    if (n < 0 || n >= m_imageSet->imageCount()) return nullptr;
    CImage* image = m_imageSet->image(int32_t(n));
    // An image without layers counts as missing, so callers that get an image may read layer 0
    // without checking.
    return image && image->layerCount() > 0 ? image : nullptr;
}

void CView::prepareImage(CPreparedImageLayers& out, int32_t number, bool useRange, bool ignoreColorOpacity,
                         const CColor* tint, double opacity)
{
    // Cleared first, so that each early return below leaves a result that drawPreparedImage skips.
    out.layerCount = 0;
    CImage* image = getImage(number, useRange);
    if (!image) return;
    const int32_t n = image->layerCount();
    out.layers.resize(n);
    if (out.layers.count() != n) return;
    out.layerCount = n;
    CColor* disabled = nullptr;
    if (m_disabledInTree && m_colors) {
        m_colors->resolve();
        disabled = m_colors->getDisabledColor();
    }
    for (int32_t i = 0; i < n; ++i) {
        CImageLayer* layer = image->layer(i);
        // The tint is for layer 0 only. In a disabled tree prepareImageLayer still replaces it
        // with the disabled colour when there is one.
        const CColor* color = tint && i == 0 ? tint
                              : disabled    ? disabled
                              : m_colors    ? m_colors->getSlotColor(layer->colorSlot())
                                            : nullptr;
        prepareImageLayer(&out.layers[i], layer, color, false, ignoreColorOpacity, opacity);
    }
    double w = 0.0, h = 0.0;
    // Layer 0 gives the size of the whole image, cut to whole pixels: 33 pixels at inverse scale
    // 0.5 and drawing scale 1.25 make 20.625, so 20. drawPreparedImage uses this size as its
    // repeat step.
    layerSize(*image->layer(0), totalScale(), &w, &h);
    out.width = int32_t(w);
    out.height = int32_t(h);
}

void CView::prepareImageLayer(CPreparedImage** slot, CImageLayer* layer, const CColor* color,
                              bool useDisabledTextColor, bool ignoreColorOpacity, double opacity)
{
    CPreparedImage* record = m_windowSharedData ? m_windowSharedData->takePreparedImage() : nullptr;
    *slot = record;
    if (!record || !layer) return;
    if (m_disabledInTree && m_colors) {
        m_colors->resolve();
        if (CColor* d = useDisabledTextColor ? m_colors->getDisabledTextColor() : m_colors->getDisabledColor()) color = d;
    }
    const CColor& c = color ? *color : white();
    // The draw opacity goes into the record here and drawPreparedImage passes none, so a changed
    // opacity shows only after preparing again.
    opacity *= getEffectiveDrawOpacity();
    const double scale = totalScale();
    // A layer with an existing texture page is handed to the window's shared data; otherwise the
    // record is prepared right here. The shared data cannot be null at this point, as the record
    // came from it.
    if (layer->texturePage >= 0 && layer->owner() && layer->owner()->getTexturePage(layer->texturePage))
        m_windowSharedData->queueImagePrepare(*record, *layer, c, ignoreColorOpacity, opacity, scale);
    else
        CLinearBitmap::prepareImage(*record, *layer, c, ignoreColorOpacity, opacity, scale);
}

void CView::getAlignedImageCoords(int32_t number, bool useRange, int32_t alignH, int32_t alignV, int32_t index,
                                  int32_t* x, int32_t* y)
{
    if (index == 0) logNamed("getAlignedImageCoords CLIP 0");
    CImage* image = getImage(number, useRange);
    // On failure x and y are left as they were, so the caller has to set them beforehand.
    if (!image || index < 0 || index >= m_regions.count()) return;
    double w = 0.0, h = 0.0;
    layerSize(*image->layer(0), totalScale(), &w, &h);
    // Aligns to the rectangle as set, not the clipped one, so the image stays in place when part
    // of the region is hidden.
    const CPixelRect& r = m_regions[index]->own;
    double px = r.x, py = r.y;
    // Negative aligns left or top, 0 centres, positive aligns right or bottom. Centring 21 pixels
    // in a region at 100 with width 50 adds 14.5 rounded to 15, giving 115.
    if (alignH > 0) px += r.width - w;
    if (alignH == 0) px += roundHalfAway((r.width - w) / 2.0);
    if (alignV > 0) py += r.height - h;
    if (alignV == 0) py += roundHalfAway((r.height - h) / 2.0);
    *x = int32_t(px);
    *y = int32_t(py);
}

void CView::getImageSize(int32_t number, bool useRange, double* width, double* height, bool scaled)
{
    *width = *height = 0.0;
    CImage* image = getImage(number, useRange);
    if (!image) return;
    layerSize(*image->layer(0), scaled ? totalScale() : 1.0, width, height);
}

void CView::getImageTint(int32_t number, bool useRange, CColor** color, int32_t* shade)
{
    *color = nullptr;
    *shade = 0;
    CImage* image = getImage(number, useRange);
    if (!image || !m_colors) return;
    const CImageLayer* layer = image->layer(0);
    // What prepareImage draws layer 0 with when no tint is given: the layer's colour slot,
    // or the disabled colour in a disabled tree.
    CColor* disabled = nullptr;
    if (m_disabledInTree) {
        m_colors->resolve();
        disabled = m_colors->getDisabledColor();
    }
    *color = disabled ? disabled : m_colors->getSlotColor(layer->colorSlot());
    *shade = layer->shade;
}

void CView::setupPolyFill(CPolyFill& fill, bool onePixel, bool perColumn, bool gradientArea, bool opacityGradient,
                          double edge, double peak, double split)
{
    if (fill.count < 2) {
        fill.selectKernel(!onePixel, perColumn, gradientArea);
        return;
    }
    // Multiplies into the fill itself, so running this twice on the same fill would apply the draw
    // opacity twice.
    fill.opacity *= getEffectiveDrawOpacity();
    if (onePixel && perColumn && gradientArea) {
        fill.viewHeight = m_totalRect.height;
        fill.viewTop = m_totalRect.y;
        fill.gradientEdge = edge;
        fill.gradientPeak = peak;
        fill.gradientSplit = split;
        fill.opacityGradient = opacityGradient;
    }
    fill.selectKernel(!onePixel, perColumn, gradientArea);
}

}  // namespace qel
