#include "UI/Controls/CControlSurfaceVisual.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Core/QelMath.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"

namespace qel {

CError* CControlSurfaceVisual::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CControlSurfaceEvents::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    m_plot[0] = 0.0;
    m_plot[1] = 0.0;
    m_plot[2] = std::max(0.001, total.width);
    m_plot[3] = std::max(0.001, total.height);
    if (CError* e = updateDrawnPoints()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceVisual::updateDrawnPoints()
{
    m_drawnCount = 0;
    m_segments.clear();
    const double half = 0.5 * kRingSize * windowScale();
    for (int32_t li = 0; li < m_layers.count(); ++li) {
        CLayer* l = m_layers[li];
        if (!l->shown || l->pointsHidden || l->paramsIncomplete) continue;
        sortPoints(li);
        CDrawnPoint* previous = nullptr;
        for (int32_t k = 0; k < l->order.count(); ++k) {
            const int32_t i = l->order[k];
            const CPoint* p = l->pointAt(i);
            if (!p) continue;
            if (m_drawnCount == m_drawn.count()) {
                auto* d = new CDrawnPoint;
                if (!d) return nullptr;
                m_drawn.append(d);
            }
            CDrawnPoint* d = m_drawn[m_drawnCount++];
            d->ref = CPointRef{li, i};
            d->x = m_plot[0] + p->x * (m_plot[2] - 1.0);
            d->y = m_plot[1] + (1.0 - (m_glueValid ? p->gluedY : p->y)) * m_plot[3];
            d->windowX = int32_t(roundHalfAway(d->x + areaX()));
            d->windowY = int32_t(roundHalfAway(d->y + areaY()));
            d->isAnchor = p->kind == kKindAnchor;
            d->isOffColor = p->filterMode == 0;
            d->inRange = p->rawX >= 0.0 && p->rawX <= 1.0 && p->rawY >= 0.0 && p->rawY <= 1.0;
            d->hit = CViewRect{d->x - half, d->y - half, 2.0 * half, 2.0 * half};
            if (m_drawSegments && previous) {
                CSegment s;
                s.first = previous->ref;
                s.second = d->ref;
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
    invalidate();
    return nullptr;
}

CColor* CControlSurfaceVisual::colorNamed(const CString& name)
{
    CViewColors* colors = getColors();
    CViewColors* root = colors ? colors->getRootColors() : nullptr;
    CDynamicPalette* palette = root ? root->getPalette() : nullptr;
    if (!palette || name.isEmpty()) return nullptr;
    CString path(name.charAt(0) == '/' ? CString::substring(name, 1, name.length() - 1) : name);
    CColor* c = palette->findColor(path, 0.0);
    return c ? c : palette->getFallbackColor();
}

CString CControlSurfaceVisual::pointColorName(const CDrawnPoint& d)
{
    if (d.isOffColor) return CString("CSPointOff");
    const CLayer* l = layer(d.ref.layer);
    const CPoint* p = l ? l->points[d.ref.point] : nullptr;
    CColorSwatch* swatch = l ? const_cast<CLayer*>(l)->colorSwatch.resolve() : nullptr;
    if (!swatch) swatch = m_colorSwatch.resolve();
    CString name = swatch && p ? swatch->colorName(p->colorIndex) : CString();
    return name.isEmpty() ? CString("CSPoint") : name;
}

int32_t CControlSurfaceVisual::pointRegion(int32_t i)
{
    while (m_regions.count() <= i) m_regions.append(addRegion());
    return m_regions[i];
}

void CControlSurfaceVisual::addRect(double x, double y, double size, CColor* color)
{
    const int32_t region = pointRegion(m_regionsUsed++);
    const double s = std::round(size);
    setRegionRect(region, CViewRect{std::round(x - 0.5 * s), std::round(y - 0.5 * s), s, s});
    CDrawItem item;
    item.region = region;
    item.color = color;
    m_items.append(item);
}

void CControlSurfaceVisual::addLine(double x1, double y1, double x2, double y2, CColor* color, double opacity)
{
    CDrawItem item;
    item.isLine = true;
    item.x1 = int32_t(roundHalfAway(x1 + areaX()));
    item.y1 = int32_t(roundHalfAway(y1 + areaY()));
    item.x2 = int32_t(roundHalfAway(x2 + areaX()));
    item.y2 = int32_t(roundHalfAway(y2 + areaY()));
    item.color = color;
    item.opacity = opacity;
    m_items.append(item);
}

bool CControlSurfaceVisual::prepareDraw()
{
    if (CError* e = updateSelectionSet()) CError::report(e);
    if (CControlSurfaceSelection* sel = selection()) sel->applyRequestedPoint();
    if (m_drawnStale)
        if (CError* e = updateDrawnPoints()) CError::report(e);
    m_items.clear();
    for (int32_t i = 0; i < m_regionsUsed; ++i) clearRegionRect(m_regions[i]);
    m_regionsUsed = 0;

    const double scale = windowScale();
    if (!m_segments.isEmpty()) {
        CColor* segment = colorNamed(CString("CSSegment"));
        for (const CSegment& s : m_segments)
            addLine(s.v[0] - areaX(), s.v[1] - areaY(), s.v[2] - areaX(), s.v[3] - areaY(), segment, 1.0);
    }
    CColor* ring = colorNamed(CString("CSSelectLine"));
    CColor* shadow = colorNamed(CString("CSSegmentUnderlay"));
    for (int32_t i = 0; i < m_drawnCount; ++i) {
        const CDrawnPoint& d = *m_drawn[i];
        const bool selected = selection() && selection()->contains(d.ref);
        const bool hovered = m_hoveredPoints.contains(d.ref);
        const double size = (d.isAnchor ? 0.6 : 1.0) * kPointSize * scale;
        if (selected || hovered) {
            addRect(d.x, d.y, kRingSize * scale, ring);
            addRect(d.x, d.y, kRingSize * scale - 2.0 * scale, shadow);
        }
        addRect(d.x, d.y, size + 2.0 * scale, shadow);
        addRect(d.x, d.y, size, colorNamed(pointColorName(d)));
    }
    if (m_rect[2] >= 1.0 && m_rect[3] >= 1.0) {
        CDrawItem fill;
        fill.region = m_rectRegion;
        fill.color = colorNamed(CString("CSSelectBG"));
        m_items.append(fill);
        CColor* line = colorNamed(CString("CSSelectLine"));
        const double x0 = m_rect[0], y0 = m_rect[1], x1 = m_rect[0] + m_rect[2] - 1.0, y1 = m_rect[1] + m_rect[3] - 1.0;
        addLine(x0, y0, x1, y0, line, 1.0);
        addLine(x0, y1, x1, y1, line, 1.0);
        addLine(x0, y0, x0, y1, line, 1.0);
        addLine(x1, y0, x1, y1, line, 1.0);
    }
    return !m_items.isEmpty();
}

void CControlSurfaceVisual::draw(CRenderJob& job)
{
    for (const CDrawItem& item : m_items) {
        if (!item.color) continue;
        if (!item.isLine) {
            fillRegion(job, item.region, item.color, 255);
            continue;
        }
        if (item.x1 == item.x2 || item.y1 == item.y2) {
            drawStraightLine(job, item.x1, item.y1, item.x2, item.y2, item.color, 255, item.opacity);
            continue;
        }
        // A slanted segment: one vertical run per column.
        const int32_t xa = std::min(item.x1, item.x2), xb = std::max(item.x1, item.x2);
        const double slope = double(item.y2 - item.y1) / double(item.x2 - item.x1);
        for (int32_t x = xa; x <= xb; ++x) {
            const double ya = item.y1 + slope * (x - 0.5 - item.x1), yb = item.y1 + slope * (x + 0.5 - item.x1);
            drawStraightLine(job, x, int32_t(roundHalfAway(std::min(ya, yb))), x, int32_t(roundHalfAway(std::max(ya, yb))),
                             item.color, 255, item.opacity);
        }
    }
}

}  // namespace qel
