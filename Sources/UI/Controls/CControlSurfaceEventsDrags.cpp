// CControlSurfaceEvents's band drags: the horizontal motion of the pointer changes the
// bandwidth (or the dynamics) of every selected band by the same amount from where each began;
// the band a press beside a response curve adds and drags; the linked layer's points that
// follow a slider dragged with Ctrl; and the freehand stroke that sets the points it crosses.
#include <algorithm>
#include <cmath>

#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

CError* CControlSurfaceEvents::dragBand(CBandDrag& drag, bool dynamics, double fromX, double fromY, double x, bool fine)
{
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    if (!drag.active) {
        drag = CBandDrag{};
        drag.active = true;
        drag.lastX = drag.startX = fromX;
        drag.startY = fromY;
        for (const CPointRef& r : sel->selected)
            if (const CPoint* p = getPoint(r)) drag.start.append(dynamics ? p->dynamics : p->bandwidth);
    }
    const CGlobalSettings* settings = m_settings.resolve();
    const double factor = fine && settings && settings->fineFactor > 0.0 ? settings->fineFactor : 1.0;
    drag.delta += (x - drag.lastX) * factor / std::max(1.0, m_plot[2]);
    drag.lastX = x;
    // A band pushed past an end stops the motion that way where it reached the end.
    for (double start : drag.start) {
        if (start + drag.delta > 1.0001) drag.upper = std::min(drag.upper, 1.0 - start);
        if (start + drag.delta < -1e-4) drag.lower = std::max(drag.lower, -start);
    }
    drag.delta = std::clamp(drag.delta, drag.lower, std::max(drag.lower, drag.upper));
    int32_t k = 0;
    for (const CPointRef& r : sel->selected) {
        CPoint* p = getPoint(r);
        if (!p || k >= drag.start.count()) continue;
        (dynamics ? p->dynamics : p->bandwidth) = CViewNumbers::clamp01(drag.start[k++] + drag.delta);
        markPointChanged(r);
    }
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    requestExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::snapAdd(double x, double y, bool fine)
{
    m_snapAddPending = false;
    endPointDrag();
    const CLayer* l = layer(m_currentLayer);
    if (!l || l->pointsHidden) return nullptr;
    m_pressedPoint = m_noPoint;
    m_pressedSegment = -1;
    // The band comes at the target's frequency at the middle level (on the curve in simple-xy
    // mode) and follows the pointer from the press on.
    const double ax = m_snapAdd[0] * viewWidth(), ay = (m_simpleXY ? 1.0 - m_snapAdd[1] : 0.5) * viewHeight();
    if (CError* e = addPoint(m_currentLayer, false, -1, ax, ay)) return QEL_PASS(e, getFullName());
    m_snapAdd[0] = m_snapAdd[1] = 0.0;
    CControlSurfaceSelection* sel = selection();
    if (!sel || !m_newPoint.isSet()) return nullptr;
    sel->clear(true);
    sel->add(m_newPoint, true);
    m_hoveredPoints.clear();
    m_hoveredPoints.append(m_newPoint);
    m_hoveredPoint = m_newPoint;
    if (CError* e = startDrag(x, y, m_pressPos[0], m_pressPos[1])) return QEL_PASS(e, getFullName());
    m_pressedPoint = m_newPoint;
    if (CError* e = dragPoints(false, fine)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CControlSurfaceEvents::moveLinkedPoints(double dx, double dy)
{
    CControlSurfaceSelection* sel = selection();
    if (!sel) return;
    for (const CPointRef& r : sel->selected) {
        const CPoint* p = getPoint(r);
        const CLayer* l = layer(r.layer);
        const int32_t linked = l && p ? findLayer(l->linkedLayer) : -1;
        if (linked < 0) continue;
        CPendingMove* move = nullptr;
        for (CPendingMove& m : m_pendingMoves)
            if (m.layer == linked && m.point == r.point) move = &m;
        if (!move) {
            m_pendingMoves.append(CPendingMove{0.0, 0.0, false, false, linked, r.point});
            move = &m_pendingMoves[m_pendingMoves.count() - 1];
        }
        move->moveX = move->moveX || !p->fixedX;
        move->moveY = move->moveY || !p->fixedY;
        move->dx -= dx / std::max(1.0, m_plot[2]);
        move->dy -= dy / std::max(1.0, m_plot[3]);
    }
}

CError* CControlSurfaceEvents::startFreehand(bool reset, double x, double y)
{
    m_freehandLength = 0.0;
    m_freehandLast[0] = x;
    m_freehandLast[1] = y;
    clearHover();
    markRefresh();
    m_hoveredSlider = m_noPoint;
    m_freehandStroke = true;
    if (CError* e = drawFreehand(reset, x, y)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::drawFreehand(bool reset, double x, double y)
{
    const double px = m_freehandLast[0], py = m_freehandLast[1];
    m_freehandLength += std::hypot(x - px, y - py);
    m_freehandLast[0] = x;
    m_freehandLast[1] = y;
    // A stroke begins only past a few pixels, so a plain right click stays a click.
    if (!m_sliderMode && m_freehandLength < m_freehandDelta) return nullptr;
    CIntArray candidates;
    for (int32_t i = 0; i < m_drawnCount; ++i) {
        const CLayer* l = layer(m_drawn[i]->ref.layer);
        if (l && l->editable && !l->paramsIncomplete && getPoint(m_drawn[i]->ref)) candidates.append(i);
    }
    for (int32_t j : candidates) {
        const CDrawnPoint& d = *m_drawn[j];
        const CLayer* l = layer(d.ref.layer);
        // Points side by side (a vertical layer) take their height from the stroke, points one
        // above the other their place across.
        const bool vertical = l->vertical;
        auto along = [&](const CDrawnPoint& p) { return vertical ? p.x : p.y; };
        const double c = along(d);
        double above = 1e10, below = 1e10;
        for (int32_t k : candidates) {
            const double o = along(*m_drawn[k]);
            if (o > c) above = std::min(above, o - c);
            if (o < c) below = std::min(below, c - o);
        }
        const double u = vertical ? px : py, v = vertical ? x : y;
        double w = -1.0;
        if (c - below * 0.5 < v && v < c + above * 0.5)
            w = 1.0;
        else if ((u < c && c < v) || (v < c && c < u))
            w = std::fabs((c - u) / (v - u));
        if (w <= 0.0) continue;
        double value = vertical ? 1.0 - (w * (y - py) + py - m_plot[1]) / std::max(0.001, m_plot[3])
                                : (w * (x - px) + px - m_plot[0]) / std::max(0.001, m_plot[2]);
        bool reglue = false;
        if (CError* e = toggleBandMode(d.ref, true, true, &reglue)) return QEL_PASS(e, getFullName());
        // With Ctrl the stroke puts the points back to their default level.
        if (CUIParam* yParam = l->param(kParamY); reset && yParam) value = yParam->getDefaultNormalized(d.ref.point, 0);
        CPoint* p = getPoint(d.ref);
        (vertical ? p->rawY : p->rawX) = value;
        (vertical ? p->y : p->x) = CViewNumbers::clamp01(value);
        markPointChanged(d.ref);
    }
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    if (CError* e = updateDrawnPoints()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CControlSurfaceEvents::stopBandDrag(CBandDrag& drag)
{
    if (!drag.active) return;
    drag.active = false;
    drag.start.clear();
}

}  // namespace qel
