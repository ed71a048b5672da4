/*
 * Turns the layers of a control surface into a flat list of draw items and paints that list.
 * updateDrawnPoints maps the points of the shown layers to pixels, hit areas and segments;
 * prepareDraw builds m_items from these in paint order, and draw walks the list without going back
 * to the layers. Drawn points, regions and prepared pictures are pools: they grow on demand and
 * are reused through separate used counts, so entries past those counts are stale. redrawChanges
 * builds the list again and compares it with the previous one to mark only the areas that differ.
 */
#include "UI/Controls/CControlSurfaceVisual.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

#include "Core/QelMath.h"
#include "Other/CBrush.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"

namespace qel {

CControlSurfaceVisual::~CControlSurfaceVisual()
{
    for (CPreparedImageLayers* p : m_prepared) delete p;
    // Shrinking to zero releases the tints through their real type; the array itself holds them
    // under a more general one, as the cast in prepareDraw shows.
    resizeOwned<CTintedColor>(m_tints, 0);
}

CError* CControlSurfaceVisual::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CControlSurfaceEvents::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    // The plot rectangle must be current before the points are placed, because updateDrawnPoints
    // computes each pixel position from m_plot.
    updatePlotRect(total);
    if (CError* e = updateDrawnPoints()) return QEL_PASS(e, getFullName());
    if (CError* e = updateHairlines()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceVisual::updateDrawnPoints()
{
    m_drawnCount = 0;
    m_segments.clear();
    // The old count is kept for the comparison at the end, so that the event goes out only when
    // the number of slider bars has changed.
    const int32_t sliders = m_sliderCount;
    m_sliderCount = 0;
    const double scale = windowScale();
    for (int32_t li = 0; li < m_layers.count(); ++li) {
        CLayer* l = m_layers[li];
        // Points are named colours of a swatch: a layer without one, its own or the surface's,
        // is a fault of the definitions, said once per rebuild rather than drawn colourless.
        if (!l->colorSwatch.resolve() && !m_colorSwatch.resolve()) {
            m_drawnStale = false;
            return QEL_ERROR(nullptr, getFullName(), "Unable to locate color swatch");
        }
        if (!l->shown || l->pointsHidden || l->paramsIncomplete) continue;
        sortPoints(li);
        // Reset for each layer, so no segment joins the last point of one layer to the first of
        // the next.
        CDrawnPoint* previous = nullptr;
        for (int32_t k = 0; k < l->order.count(); ++k) {
            // Points are walked in sorted order, not by index, so segments join neighbours on the
            // curve. The reference stored below still carries the point's own index.
            const int32_t i = l->order[k];
            const CPoint* p = l->pointAt(i);
            if (!p) continue;
            if (m_drawnCount == m_drawn.count()) {
                auto* d = new CDrawnPoint;
                if (!d) return nullptr;
                m_drawn.append(d);
            }
            // Records are reused from earlier passes, so every field read later has to be written
            // again here; a field left out would keep the value of another point.
            CDrawnPoint* d = m_drawn[m_drawnCount++];
            d->ref = CPointRef{li, i};
            // The width less one puts x = 1 on the last pixel column, and y is turned over because
            // pixels count downwards. With m_plot {10, 20, 201, 100}, a point at x 0.5, y 0.25
            // lands at 10 + 100 = 110 and 20 + 75 = 95.
            d->x = m_plot[0] + p->x * (m_plot[2] - 1.0);
            d->y = m_plot[1] + (1.0 - (m_glueValid ? p->gluedY : p->y)) * m_plot[3];
            d->windowX = int32_t(roundHalfAway(d->x + areaX()));
            d->windowY = int32_t(roundHalfAway(d->y + areaY()));
            d->isAnchor = p->kind == kKindAnchor;
            d->isOffColor = p->filterMode == 0;
            const double ry = m_glueValid ? p->gluedY : p->rawY;
            // Tests the values before clamping: a point beyond the view is drawn at the edge but
            // counts as out of range. The small margin keeps points exactly on 0 or 1 inside
            // despite rounding.
            d->inRange = p->rawX > -0.00001 && p->rawX < 1.00001 && ry > -0.00001 && ry < 1.00001;
            // The picture's size makes the hit area (a little smaller, an anchor's smaller still;
            // a slider's knob narrower across its bar).
            d->image = m_sliderMode ? (l->vertical ? 100 : 200) : 10 * p->kind;
            double w = kRingSize * scale, h = w;
            if (getImage(d->image, true)) {
                // A 20 x 20 picture gives a 17 x 17 hit area, and 11.9 x 11.9 for an anchor. A
                // vertical slider keeps its full height and 0.65 of its width; a horizontal one
                // the reverse. Without a picture the ring size is used unreduced by these factors.
                getImageSize(d->image, true, &w, &h, true);
                const double across = m_sliderMode ? 0.65 : 0.85, along = m_sliderMode ? 1.0 : 0.85;
                w *= l->vertical || !m_sliderMode ? across : along;
                h *= l->vertical && m_sliderMode ? along : across;
            }
            if (d->isAnchor) {
                w *= 0.7;
                h *= 0.7;
            }
            // The ends of a simple curve are bigger to grab: they hold its range.
            d->isEnd = m_simpleXY && (k == 0 || k == l->order.count() - 1);
            if (d->isEnd) {
                w *= 1.3;
                h *= 1.3;
            }
            d->hit = CViewRect{d->x - 0.5 * w, d->y - 0.5 * h, w, h};
            if (m_sliderMode && l->editable) addSliderBar(*d, l->vertical);
            if (m_drawSegments && previous) {
                CSegment s;
                s.first = previous->ref;
                s.second = d->ref;
                // Segment vertices include the area's origin while d->x and d->y do not, so
                // whoever passes them to addStroke must take it off again.
                s.v[0] = previous->x + areaX();
                s.v[1] = previous->y + areaY();
                s.v[2] = d->x + areaX();
                s.v[3] = d->y + areaY();
                m_segments.append(s);
            }
            previous = d;
        }
    }
    m_drawnStale = false;
    if (CError* e = updatePointNumbers()) return QEL_PASS(e, getFullName());
    if (m_sliderCount != sliders)
        if (CError* e = sendEvent(CString("slider-count-changed"))) return QEL_PASS(e, getFullName());
    // redrawChanges relies on m_changesOnly here: with the flag off, this marks the whole control
    // and comparing items saves nothing.
    if (!m_changesOnly) invalidate();
    return nullptr;
}

void CControlSurfaceVisual::redrawChanges()
{
    // The list drawn last against the list of the state now, item by item; a changed item
    // marks where it was and where it is. Whatever drew the old list is kept as it was: the
    // renderer prepares the list again for its frame, from the same state.
    // The crosshair's lines follow the pointer in regions the readouts place later.
    if (getPreparedFrame() < 0 || isWhollyDirty() || m_crosshairShown) {
        invalidate();
        return;
    }
    // A copy is needed because prepareDraw clears and refills m_items.
    const CArray<CDrawItem, 8> before = m_items;
    prepareDraw();
    const CViewRect& total = getTotalRect();
    const CViewRect& clip = getClipRect();
    auto mark = [&](const CViewRect& r) {
        // Item bounds are in window pixels, while invalidateRect gets them relative to the total
        // rectangle. With total and clip both starting at x = 100, an item from 90 to 120 is cut
        // to 100 to 120 and marked at 0, 20 wide. An item wholly outside the clip marks nothing.
        const double x0 = std::max(r.x, clip.x), y0 = std::max(r.y, clip.y);
        const double x1 = std::min(r.x + r.width, clip.x + clip.width), y1 = std::min(r.y + r.height, clip.y + clip.height);
        if (x1 > x0 && y1 > y0) invalidateRect(CViewRect{x0 - total.x, y0 - total.y, x1 - x0, y1 - y0});
    };
    // Items are paired by position in the list. With different counts the pairs no longer belong
    // together, so all old and new bounds are marked.
    if (before.count() != m_items.count()) {
        for (const CDrawItem& item : before) mark(item.bounds);
        for (const CDrawItem& item : m_items) mark(item.bounds);
        return;
    }
    for (int32_t i = 0; i < m_items.count(); ++i) {
        if (before[i].sameAs(m_items[i])) continue;
        mark(before[i].bounds);
        mark(m_items[i].bounds);
    }
}

void CControlSurfaceVisual::addItem(CDrawItem& item, double left, double top, double right, double bottom)
{
    // Rounds outwards to whole pixels, so partly covered ones are redrawn too: 10.3 to 20.2
    // becomes x 10 with width 11.
    item.bounds = CViewRect{std::floor(left), std::floor(top), std::ceil(right) - std::floor(left), std::ceil(bottom) - std::floor(top)};
    m_items.append(item);
}

CString CControlSurfaceVisual::pointNumberText(const CPointRef& ref)
{
    const CPoint* p = getPoint(ref);
    const int32_t group = getLayerGroup(ref.layer);
    // The empty text returned here is also the signal for updatePointNumbers to hide the label.
    if (!p || group < 0 || group >= m_maxPointNumberGroups || ref.point >= m_maxPointNumber) return CString();
    // One character from the layer's first: with '1', points 0 to 8 read 1 to 9.
    const int32_t code = p->baseChar + ref.point;
    const char text[2] = {char(code < 256 ? code : '?'), 0};
    return CString(text);
}

CError* CControlSurfaceVisual::updatePointNumbers()
{
    if (m_maxPointNumber <= 0) return nullptr;
    // Labels are added but not taken away; those beyond the drawn points get an empty text below
    // and are hidden for later use.
    while (m_pointNumbers.count() < m_drawnCount) {
        CObject* label = nullptr;
        if (CError* e = createChild(&label, getAttrString("point-num-tag"), CString("point-num"), true, nullptr, nullptr))
            return QEL_PASS(e, getFullName());
        // Leaving here also ends the loop: without a label the count would not grow and the loop
        // would not finish.
        if (!label) return nullptr;
        m_pointNumbers.add(label->getFullName());
    }
    const double scale = windowScale();
    for (int32_t i = 0; i < m_pointNumbers.count(); ++i) {
        // Labels are kept by name and looked up on every pass, so one that has gone is skipped
        // instead of being reached through an old pointer.
        CObject* label = findObject(m_pointNumbers[i]);
        if (!label) continue;
        const CString text = i < m_drawnCount ? pointNumberText(m_drawn[i]->ref) : CString();
        if (CError* e = label->setAttrInt(CString("is-hidden"), text.isEmpty() ? 1 : 0)) return QEL_PASS(e, getFullName());
        if (text.isEmpty()) continue;
        if (CError* e = label->setAttr(CString("title"), text, true)) return QEL_PASS(e, getFullName());
        // The label (the template's 14 x 12 units) stands centred above the point.
        CString border("l");
        // Pixels are taken back to unscaled units before the offsets apply. At scale 2, a point
        // 200 pixels right and 100 down gives l93 t30: 7 is half the label's width, and 20 is its
        // height of 12 plus a gap of 8.
        border.append(CString::fromInt(int32_t(roundHalfAway((m_drawn[i]->windowX - areaX()) / scale)) - 7, 1, 10));
        border.append(" t");
        border.append(CString::fromInt(int32_t(roundHalfAway((m_drawn[i]->windowY - areaY()) / scale)) - 20, 1, 10));
        if (CError* e = label->setAttr(CString("outer-border"), border, true)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CColor* CControlSurfaceVisual::colorNamed(const CString& name, bool fallback)
{
    CViewColors* colors = getColors();
    CViewColors* root = colors ? colors->getRootColors() : nullptr;
    CDynamicPalette* palette = root ? root->getPalette() : nullptr;
    if (!palette || name.isEmpty()) return nullptr;
    // Names may come with a leading slash, which is dropped before the palette is searched.
    CString path(name.charAt(0) == '/' ? CString::substring(name, 1, name.length() - 1) : name);
    CColor* c = palette->findColor(path, 0.0);
    // With fallback off, a missing colour comes back as null, which lets the caller try another
    // name, as the hover colours do.
    return c || !fallback ? c : palette->getFallbackColor();
}

CString CControlSurfaceVisual::pointColorName(const CDrawnPoint& d)
{
    if (d.isOffColor) return CString("CSPointOff");
    const CLayer* l = layer(d.ref.layer);
    // The index is used directly, so d must come from a pass of updateDrawnPoints that matches the
    // layer's present points.
    const CPoint* p = l ? l->points[d.ref.point] : nullptr;
    CColorSwatch* swatch = l ? const_cast<CLayer*>(l)->colorSwatch.resolve() : nullptr;
    // The layer's own swatch goes first and the surface's serves layers without one; an empty name
    // from either ends in "CSPoint".
    if (!swatch) swatch = m_colorSwatch.resolve();
    CString name = swatch && p ? swatch->colorName(p->colorIndex) : CString();
    return name.isEmpty() ? CString("CSPoint") : name;
}

int32_t CControlSurfaceVisual::pointRegion(int32_t i)
{
    // Out of memory: no region (-1), which draws nothing.
    while (m_regions.count() <= i)
        if (!m_regions.append(addRegion())) return -1;
    return m_regions[i];
}

void CControlSurfaceVisual::addRect(double x, double y, double size, CColor* color)
{
    const int32_t region = pointRegion(m_regionsUsed++);
    // The size is rounded before the corner, so squares of equal size stay equal wherever they
    // stand. A size of 6.6 at x = 50.4 becomes 7 wide starting at 47.
    const double s = std::round(size);
    const CViewRect r{std::round(x - 0.5 * s), std::round(y - 0.5 * s), s, s};
    setRegionRect(region, r);
    CDrawItem item;
    item.kind = kFill;
    item.region = region;
    item.color = color;
    // The region was set in view pixels, but an item's bounds are in window pixels, hence the
    // added origin.
    addItem(item, r.x + areaX(), r.y + areaY(), r.x + r.width + areaX(), r.y + r.height + areaY());
}

void CControlSurfaceVisual::addImage(int32_t image, int32_t x, int32_t y, CColor* tint, double opacity, int32_t region)
{
    if (m_preparedUsed == m_prepared.count()) {
        auto* p = new (std::nothrow) CPreparedImageLayers;
        if (!p) return;
        if (!m_prepared.append(p)) {
            delete p;
            return;
        }
    }
    CPreparedImageLayers& prepared = *m_prepared[m_preparedUsed];
    prepareImage(prepared, image, true, false, tint, opacity);
    // The slot is counted as used only further down, so a picture that yields no layers leaves its
    // slot to the next call.
    if (prepared.layerCount <= 0) return;
    CDrawItem item;
    item.kind = kImage;
    item.region = region;
    item.x1 = x;
    item.y1 = y;
    // The item keeps an index into m_prepared, not a pointer. The record must therefore stay
    // unchanged until draw has used it.
    item.prepared = m_preparedUsed++;
    item.opacity = opacity;
    item.image = image;
    item.color = tint;
    // Bounds start at the picture's position and grow to take in each layer's offset and size,
    // since layers may reach to any side of it.
    double left = x, top = y, right = x, bottom = y;
    for (int32_t i = 0; i < prepared.layerCount && i < prepared.layers.count(); ++i) {
        const CPreparedImage* record = prepared.layers[i];
        if (!record) continue;
        const CScaledLayerGeometry& g = record->geometry;
        left = std::min(left, double(x) + g.offsetX);
        top = std::min(top, double(y) + g.offsetY);
        right = std::max(right, double(x) + g.offsetX + g.width);
        bottom = std::max(bottom, double(y) + g.offsetY + g.height);
    }
    addItem(item, left, top, right, bottom);
}

void CControlSurfaceVisual::addRectangleEdges(CColor* tint)
{
    const CViewRect region{m_rect[0] + areaX(), m_rect[1] + areaY(), m_rect[2], m_rect[3]};
    for (int32_t i = 0; i < 4; ++i) {
        const bool across = i < 2;
        const int32_t before = m_items.count();
        addImage(across ? kEdgeImageH : kEdgeImageV, m_edgeImages[i][0], m_edgeImages[i][1], tint, 1.0, m_rectRegion);
        // addImage adds nothing when the picture is missing; m_items[before] would then be past
        // the end of the list.
        if (m_items.count() == before) continue;
        // Tiled, a picture reaches along the whole edge, within the rectangle.
        CDrawItem& item = m_items[before];
        item.repeatX = across;
        item.repeatY = !across;
        // addImage measured a single copy of the picture. The bounds are widened to the whole
        // rectangle so that redrawChanges also marks the tiled part.
        item.bounds = CViewRect{std::floor(region.x), std::floor(region.y), std::ceil(region.x + region.width) - std::floor(region.x),
                                std::ceil(region.y + region.height) - std::floor(region.y)};
    }
}

int32_t CControlSurfaceVisual::pointImage(const CDrawnPoint& d, bool marked) const
{
    if (m_sliderMode || d.image >= 10) return d.image;
    // Band hiding takes precedence over the curve ends: image 0 becomes 300 when marked and stays
    // 0 otherwise, and only with hiding off does an end become 400.
    if (m_bandHidingEnabled) return marked ? d.image + 300 : d.image;
    return d.isEnd ? d.image + 400 : d.image;
}

int32_t CControlSurfaceVisual::outlineImage(const CDrawnPoint& d, bool current) const
{
    // Image 0 gets outline 10, or 20 as the current point. An anchor, image 30, gets 40, or 70 as
    // the current point, because 40 is moved up by 30. The last step touches only 10 to 29, so a
    // current curve end becomes 420, or 320 with band hiding, while anchor outlines stay as they
    // are.
    int32_t j = d.image + 10;
    if (current) {
        j = d.image < 10 ? d.image + 20 : d.image + 10;
        if (j >= 40 && j < 50) j += 30;
    }
    // Band hiding and the ends of a simple curve have outlines of their own.
    if (j >= 10 && j < 30 && (m_bandHidingEnabled || d.isEnd)) j += m_bandHidingEnabled ? 300 : 400;
    return j;
}

bool CControlSurfaceVisual::isPointMarked(const CDrawnPoint& d)
{
    CControlSurfaceSelection* sel = selection();
    const bool selected = sel && sel->contains(d.ref);
    if (d.ref == currentPoint()) return true;
    // While a selection rectangle is dragged, the points inside it already look selected before
    // the selection changes. Points of a layer that is not editable do so only if they were
    // selected before; a zoom rectangle marks nothing.
    if (m_rectDrag && !m_zoomRect && isInRectangle(d.x, d.y)) {
        const CLayer* l = layer(d.ref.layer);
        return l && !l->paramsIncomplete && !l->pointsHidden && (l->editable || selected);
    }
    return selected;
}

CColor* CControlSurfaceVisual::tintAt(CTintedColor& cache, double hue)
{
    double r = 0.0, g = 0.0, b = 0.0;
    CColor::hueToRGB(r, g, b, hue);
    updateTintedColor(cache, r, g, b, colorNamed(getAttrString("colorized-bands-color-modifier"), false), true);
    // The result points into the cache, so the cache must live as long as the items that use it.
    // m_tints and m_ghostTint are members for that reason.
    return &cache.color;
}

void CControlSurfaceVisual::addLine(double x1, double y1, double x2, double y2, CColor* color, double opacity)
{
    CDrawItem item;
    item.kind = kLine;
    item.x1 = int32_t(roundHalfAway(x1 + areaX()));
    item.y1 = int32_t(roundHalfAway(y1 + areaY()));
    item.x2 = int32_t(roundHalfAway(x2 + areaX()));
    item.y2 = int32_t(roundHalfAway(y2 + areaY()));
    item.color = color;
    item.opacity = opacity;
    // The far side gets 2 because the end pixel itself takes one; that leaves a margin of one
    // pixel all round.
    addItem(item, std::min(item.x1, item.x2) - 1, std::min(item.y1, item.y2) - 1, std::max(item.x1, item.x2) + 2,
            std::max(item.y1, item.y2) + 2);
}

void CControlSurfaceVisual::addStroke(double x1, double y1, double x2, double y2, double radius, CColor* color)
{
    CDrawItem item;
    item.kind = kStroke;
    // Unlike addLine, the ends keep their fractions, so a curve moves smoothly and not in whole
    // pixels.
    item.vertex[0] = CPolyPoint{x1 + areaX(), y1 + areaY()};
    item.vertex[1] = CPolyPoint{x2 + areaX(), y2 + areaY()};
    item.brush = CBrush::getForRadius(radius);
    item.color = color;
    item.opacity = getEffectiveDrawOpacity();
    // The brush reaches a radius beyond the line, and the extra 2 pixels leave room for soft
    // edges.
    const double m = std::ceil(radius) + 2.0;
    addItem(item, std::min(item.vertex[0].x, item.vertex[1].x) - m, std::min(item.vertex[0].y, item.vertex[1].y) - m,
            std::max(item.vertex[0].x, item.vertex[1].x) + m, std::max(item.vertex[0].y, item.vertex[1].y) + m);
}

bool CControlSurfaceVisual::prepareDraw()
{
    // The selection and the requested point are settled first because the marks and outlines below
    // depend on them. Errors are reported here since the return value only tells whether there is
    // anything to draw.
    if (CError* e = updateSelectionSet()) CError::report(e);
    if (CControlSurfaceSelection* sel = selection()) sel->applyRequestedPoint();
    if (CError* e = updateDbDelta()) CError::report(e);
    if (m_drawnStale)
        if (CError* e = updateDrawnPoints()) CError::report(e);
    // A sweep over a curve is heard, not seen: its band would hide the curve's shape.
    if (m_simpleXY && m_sweep.isActive()) return false;
    m_items.clear();
    // Regions from the previous pass are emptied before reuse, so one that is not needed this time
    // keeps no old rectangle.
    for (int32_t i = 0; i < m_regionsUsed; ++i) clearRegionRect(m_regions[i]);
    m_regionsUsed = 0;
    m_preparedUsed = 0;

    const double scale = windowScale();
    if (m_sliderMode) prepareSliderGrooves();
    // The lines through the pointer, under everything else; the readouts place them.
    if (!m_sliderMode && m_crosshairShown && !isPanning()) {
        CColor* line = colorNamed(CString("CrosshairLine"));
        for (int32_t region : m_crosshairRegion) {
            CDrawItem item;
            item.kind = kFill;
            item.region = region;
            item.color = line;
            // Appended without bounds, since the lines are placed later. This is why redrawChanges
            // gives up comparing items while the crosshair is shown.
            m_items.append(item);
        }
    }
    if (!m_segments.isEmpty()) {
        // Segments of the layers that cannot be edited lie under the others' colour.
        CColor* segment = colorNamed(CString("CSSegment"));
        CString underlayName = getAttrString("segment-underlay-color");
        if (!underlayName.isEmpty() && underlayName.charAt(0) == '/') underlayName = CString::substring(underlayName, 1);
        CColor* underlay = colorNamed(underlayName.isEmpty() ? CString("CSSegmentUnderlay") : underlayName);
        for (int32_t i = 0; i < m_segments.count(); ++i) {
            const CSegment& s = m_segments[i];
            const CLayer* l = layer(s.first.layer);
            // The segment under the pointer is drawn wider, not while a drag reorders the ends.
            const double brush = i == m_hoveredSegment && !m_segmentEndsChanged ? m_brushHovered : m_brushSegment;
            // The vertices already hold the area's origin and addStroke adds it again, so it is
            // taken off here.
            addStroke(s.v[0] - areaX(), s.v[1] - areaY(), s.v[2] - areaX(), s.v[3] - areaY(), brush * scale,
                      l && l->editable ? segment : underlay);
        }
    } else if (m_drawSegments && m_simpleXY && layer(m_currentLayer) && layer(m_currentLayer)->param(kParamXY)) {
        // A curve without segments yet shows its level line across the plot's middle.
        const double y = m_plot[1] + m_plot[3] / 2.0;
        addStroke(m_plot[0], y, m_plot[0] + m_plot[2], y, m_brushHorizon * scale, colorNamed(CString("CSSegment")));
    }
    CColor* ring = colorNamed(CString("CSSelectLine"));
    CColor* shadow = colorNamed(CString("CSSegmentUnderlay"));
    const bool pictures = getImage(0, true) != nullptr;
    // While bands are dragged with band hiding on, only the marked ones are drawn.
    const bool hiding = m_bandHidingEnabled && isPressed() && m_moveStarted && !m_rectDrag;
    const bool colorized = m_colorizedBands && viewWidth() > 0.0;
    for (int32_t i = 0; i < m_drawnCount; ++i) {
        const CDrawnPoint& d = *m_drawn[i];
        const CLayer* l = layer(d.ref.layer);
        // updateDrawnPoints still lists the points of a freeform layer, so they have to be left
        // out here.
        if (l && (l->freeformOn || l->pointsHidden)) continue;
        const bool marked = isPointMarked(d);
        if (hiding && !marked) continue;
        const bool selected = selection() && selection()->contains(d.ref);
        const bool hovered = m_hoveredPoints.contains(d.ref);
        const CString name = pointColorName(d);
        if (pictures) {
            CColor* color = nullptr;
            if (colorized && !d.isOffColor) {
                if (m_tints.count() != m_drawnCount) resizeOwned<CTintedColor>(m_tints, m_drawnCount);
                // If the array could not grow, the colour stays null and the named colour is used
                // below. The hue is the point's share of the view's width: 300 pixels into a view
                // 400 wide gives 0.75.
                if (i < m_tints.count()) color = tintAt(*static_cast<CTintedColor*>(m_tints[i]), (d.windowX - areaX()) / viewWidth());
            }
            if (!color && hovered) {
                CString hover(name);
                hover.append("_Hover");
                // Asked for without fallback, so a palette without the "_Hover" variant leaves the
                // point in its normal colour. A tinted point does not get here and keeps its tint.
                color = colorNamed(hover, false);
            }
            if (!color) color = colorNamed(name);
            double opacity = l && l->paramsIncomplete ? 0.25 : 1.0;
            // A point held at the plot's edge by clamping is drawn at half strength, which tells
            // it from one that really lies there.
            if (!d.inRange && !m_sliderMode) opacity *= 0.5;
            if (m_sliderMode && !selected && !m_shadowHidden)
                addImage(d.image + 5, d.windowX, d.windowY, colorNamed(CString("Shadow")), opacity);
            // A selected knob uses the picture after the normal one, 101 or 201, and has no
            // shadow; the shadow pictures are 105 and 205.
            addImage(m_sliderMode && selected ? d.image + 1 : pointImage(d, marked), d.windowX, d.windowY, color, opacity);
            continue;
        }
        const double size = (d.isAnchor ? 0.6 : 1.0) * kPointSize * scale;
        if (selected || hovered) {
            // Without pictures a point is built from stacked squares, largest first. The second is
            // 2 units smaller than the ring and leaves a border of 1 unit; the next two make a
            // dark edge around the point itself.
            addRect(d.x, d.y, kRingSize * scale, ring);
            addRect(d.x, d.y, kRingSize * scale - 2.0 * scale, shadow);
        }
        addRect(d.x, d.y, size + 2.0 * scale, shadow);
        addRect(d.x, d.y, size, colorNamed(name));
    }
    // The band a press would add on the response curve, faint.
    if (m_snapAddBand && (m_snapAdd[0] != 0.0 || m_snapAdd[1] != 0.0) && (!isPressed() || m_snapAddPending)) {
        // The same mapping as in updateDrawnPoints, so the faint band appears where the added
        // point will stand.
        const double gx = m_snapAdd[0] * (m_plot[2] - 1.0) + m_plot[0], gy = (1.0 - m_snapAdd[1]) * m_plot[3] + m_plot[1];
        CColor* ghost = colorized ? tintAt(m_ghostTint, m_snapAdd[0]) : colorNamed(CString("CSPoint"));
        if (pictures)
            addImage(0, int32_t(roundHalfAway(gx + areaX())), int32_t(roundHalfAway(gy + areaY())), ghost, 0.5);
        else
            addRect(gx, gy, kPointSize * scale, colorNamed(CString("CSPoint")));
    }
    // Outlines of the marked points, the current one stronger; none while bands hide.
    if (pictures && !m_sliderMode && !hiding)
        for (int32_t i = 0; i < m_drawnCount; ++i) {
            // A separate pass after all the points, so no neighbouring point covers an outline.
            const CDrawnPoint& d = *m_drawn[i];
            const CLayer* l = layer(d.ref.layer);
            const bool current = d.ref == currentPoint();
            if ((l && l->freeformOn) || !isPointMarked(d)) continue;
            addImage(outlineImage(d, current), d.windowX, d.windowY, ring, current ? 1.0 : 0.5);
        }
    if (m_rect[2] >= 1.0 && m_rect[3] >= 1.0) {
        CDrawItem fill;
        fill.kind = kFill;
        fill.region = m_rectRegion;
        fill.color = colorNamed(CString("CSSelectBG"));
        addItem(fill, m_rect[0] + areaX(), m_rect[1] + areaY(), m_rect[0] + m_rect[2] + areaX(), m_rect[1] + m_rect[3] + areaY());
        CColor* line = colorNamed(CString("CSSelectLine"));
        if (pictures) {
            addRectangleEdges(line);
        } else {
            // The last column and row belong to the rectangle: from x = 10 with width 5 the right
            // line stands at 14, not 15.
            const double x0 = m_rect[0], y0 = m_rect[1], x1 = m_rect[0] + m_rect[2] - 1.0, y1 = m_rect[1] + m_rect[3] - 1.0;
            addLine(x0, y0, x1, y0, line, 1.0);
            addLine(x0, y1, x1, y1, line, 1.0);
            addLine(x0, y0, x0, y1, line, 1.0);
            addLine(x1, y0, x1, y1, line, 1.0);
        }
    }
    return !m_items.isEmpty();
}

void CControlSurfaceVisual::draw(CRenderJob& job)
{
    for (const CDrawItem& item : m_items) {
        if (item.kind == kImage) {
            // Pictures are drawn before the colour test below, so one without a tint still
            // appears, while other items without a colour are skipped.
            drawPreparedImage(job, *m_prepared[item.prepared], item.x1, item.y1, item.region, item.repeatX, item.repeatY);
            continue;
        }
        if (!item.color) continue;
        if (item.kind == kFill) {
            fillRegion(job, item.region, item.color, 255);
            continue;
        }
        if (item.kind == kStroke) {
            CPolyFill stroke;
            stroke.points = item.vertex;
            stroke.count = 2;
            stroke.color = item.color;
            stroke.opacity = item.opacity;
            stroke.brush = item.brush;
            stroke.selectKernel(true, false, false);
            drawPolyFill(job, stroke);
            continue;
        }
        if (item.x1 == item.x2 || item.y1 == item.y2) {
            drawStraightLine(job, item.x1, item.y1, item.x2, item.y2, item.color, 255, item.opacity);
            continue;
        }
        // A slanted segment: one vertical run per column.
        const int32_t xa = std::min(item.x1, item.x2), xb = std::max(item.x1, item.x2);
        // Lines with equal x ends were drawn above, so the divisor is not zero.
        const double slope = double(item.y2 - item.y1) / double(item.x2 - item.x1);
        for (int32_t x = xa; x <= xb; ++x) {
            // Each column covers the line from half a pixel before to half a pixel after its
            // centre, which leaves no gaps on steep lines. From (0, 0) to (2, 6) the slope is 3,
            // and column 1 runs from 1.5 to 4.5, rounded to 2 and 5.
            const double ya = item.y1 + slope * (x - 0.5 - item.x1), yb = item.y1 + slope * (x + 0.5 - item.x1);
            drawStraightLine(job, x, int32_t(roundHalfAway(std::min(ya, yb))), x, int32_t(roundHalfAway(std::max(ya, yb))),
                             item.color, 255, item.opacity);
        }
    }
}

}  // namespace qel
