#include "UI/Controls/CControlSurfaceEvents.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "Core/CClipboard.h"
#include "Core/CConsole.h"
#include "Core/QelMath.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"

namespace qel {

void CControlSurfaceEvents::registerHandlers(CClassInfo* info)
{
    CControlSurfaceBase::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "colorized-bands-enable", CControlSurfaceEvents, attrColorizedBandsEnable);
    QEL_VIEW_ATTR_HANDLER(info, "is-band-hiding-enabled", CControlSurfaceEvents, attrIsBandHidingEnabled);
    QEL_VIEW_ATTR_HANDLER(info, "is-crosshair-shown", CControlSurfaceEvents, attrIsCrosshairShown);
    QEL_VIEW_ATTR_HANDLER(info, "is-glued-mode", CControlSurfaceEvents, attrIsGluedMode);
    QEL_VIEW_ATTR_HANDLER(info, "is-slider-mode", CControlSurfaceEvents, attrIsSliderMode);
    QEL_VIEW_ATTR_HANDLER(info, "ui-style-shadow-hidden", CControlSurfaceEvents, attrUiStyleShadowHidden);
    QEL_VIEW_EVENT_HANDLER(info, "auto-scroll-timer", CControlSurfaceEvents, onAutoScrollTimer);
    QEL_VIEW_EVENT_HANDLER(info, "csv-load", CControlSurfaceEvents, onCsvLoad);
    QEL_VIEW_EVENT_HANDLER(info, "csv-save", CControlSurfaceEvents, onCsvSave);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-csv-load", CControlSurfaceEvents, onPerformCsvLoad);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "perform-csv-save", CControlSurfaceEvents, onPerformCsvSave);
    QEL_VIEW_EVENT_HANDLER(info, "freq-notify-timer", CControlSurfaceEvents, onFreqNotifyTimer);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "min-max-update", CControlSurfaceEvents, onMinMaxUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "sel-next", CControlSurfaceEvents, onSelNext);
    QEL_VIEW_EVENT_HANDLER(info, "sel-prev", CControlSurfaceEvents, onSelPrev);
    QEL_VIEW_EVENT_HANDLER(info, "unhold-timer", CControlSurfaceEvents, onUnholdTimer);
    QEL_VIEW_EVENT_HANDLER(info, "update-exported-readouts", CControlSurfaceEvents, onUpdateExportedReadouts);
}

CError* CControlSurfaceEvents::initChilds()
{
    if (CError* e = CControlSurfaceBase::initChilds()) return QEL_PASS(e, getFullName());
    listenObject(getFullName(), CString("on-csv-load"), CString("perform-csv-load"));
    listenObject(getFullName(), CString("on-csv-save"), CString("perform-csv-save"));
    if (m_zoomingEnabled) {
        m_zoomLabel.init(this, CString::empty(), CString::empty(), nullptr, CString("zoom-in-label"));
        m_zoomLabel.required = true;
    }
    return nullptr;
}

// ---- Attribute switches and timers --------------------------------------------------------------

CError* CControlSurfaceEvents::attrColorizedBandsEnable(CAttrValue& value)
{
    // Bands of a plain x-y pad take no hues: the switch can only turn them off there.
    if (m_simpleXY) {
        if (!m_colorizedBands) return nullptr;
        m_colorizedBands = false;
    } else {
        const bool on = value.getBool();
        if (on == m_colorizedBands) return nullptr;
        m_colorizedBands = on;
        requestExportedReadouts();
    }
    if (state() < kChildsDone) {
        invalidate();
        return nullptr;
    }
    if (CError* e = sendEvent(CString("colorized-bands-enable-changed"))) return QEL_PASS(e, getFullName());
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsBandHidingEnabled(CAttrValue& value)
{
    if (value.getBool() == m_bandHidingEnabled) return nullptr;
    m_bandHidingEnabled = !m_bandHidingEnabled;
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsCrosshairShown(CAttrValue& value)
{
    if (value.getBool() == m_crosshairShown) return nullptr;
    m_crosshairShown = !m_crosshairShown;
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsGluedMode(CAttrValue& value)
{
    if (value.getBool() == m_glued) return nullptr;
    m_glued = !m_glued;
    if (!m_glued) m_glueValid = false;
    return queueAreaUpdate();
}

CError* CControlSurfaceEvents::attrIsSliderMode(CAttrValue& value)
{
    if (value.getBool() == m_sliderMode) return nullptr;
    m_sliderMode = !m_sliderMode;
    return queueAreaUpdate();
}

CError* CControlSurfaceEvents::attrUiStyleShadowHidden(CAttrValue& value)
{
    m_shadowHidden = value.getBool();
    invalidate();
    return nullptr;
}

// The readouts' colour may be a palette colour that has just changed.
CError* CControlSurfaceEvents::onDynamicPaletteUpdated()
{
    requestExportedReadouts();
    invalidate();
    return nullptr;
}

// ---- Auto-scroll: the scroller views follow the place being worked on ----------------------------

void CControlSurfaceEvents::scrollState(CView* view, bool vertical, double& offset, double& ratio, double& size) const
{
    offset = 0.0;
    ratio = 1.0;
    size = 0.0;
    const CViewArea* area = view ? view->getArea() : nullptr;
    if (!area) return;
    size = vertical ? area->getTotalRect().height : area->getTotalRect().width;
    if (!area->hasValue(CViewArea::kRatioY)) return;
    offset = area->getValue(vertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    ratio = area->getValue(vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
}

CError* CControlSurfaceEvents::updateScrollOffset()
{
    if (state() < kBuilt) return nullptr;
    CView* views[2] = {m_scrollerX.resolve(), m_scrollerY.resolve()};
    for (int32_t axis = 0; axis < 2; ++axis) {
        double ratio = 1.0, size = 0.0;
        scrollState(views[axis], axis == 1, m_autoScrollTarget[axis], ratio, size);
    }
    m_autoScrollPending = true;
    return nullptr;
}

void CControlSurfaceEvents::keepPositionVisible(bool fromCurrent, double x, double y, bool contentOnly)
{
    CView* views[2] = {m_scrollerX.resolve(), m_scrollerY.resolve()};
    const double positions[2] = {x, 1.0 - y};
    for (int32_t axis = 0; axis < 2; ++axis) {
        double o = 0.0, v = 1.0, size = 0.0;
        scrollState(views[axis], axis == 1, o, v, size);
        if (!views[axis] || size < 0.1) continue;
        // Where the plot shows only the view's visible part, a plot position lies within it.
        double spanOffset = 0.0, spanRatio = 1.0;
        plotSpan(views[axis], axis == 1, spanOffset, spanRatio);
        const bool narrowing = spanOffset != 0.0 || spanRatio != 1.0;
        if (contentOnly && narrowing) continue;
        if (!fromCurrent) o = m_autoScrollTarget[axis];
        // 20 pixels of margin, whatever the scale.
        const double p = (spanOffset + positions[axis] * spanRatio) * size;
        if (p > (o + v) * size - 20.0)
            o = (p + 20.0 - v * size) / size;
        else if (p < o * size + 20.0)
            o = (p - 20.0) / size;
        else
            continue;
        o = std::max(0.0, o);
        if (v + o > 1.0) o = 1.0 - v;
        m_autoScrollTarget[axis] = o;
    }
}

CError* CControlSurfaceEvents::stepAutoScroll()
{
    CView* views[2] = {m_scrollerX.resolve(), m_scrollerY.resolve()};
    bool moved = false;
    for (int32_t axis = 0; axis < 2; ++axis) {
        if (!views[axis]) continue;
        double o = 0.0, v = 1.0, size = 0.0;
        scrollState(views[axis], axis == 1, o, v, size);
        // 15 % of the way each paint.
        double n = 0.85 * o + 0.15 * m_autoScrollTarget[axis];
        if (v + n > 1.0) n = 1.0 - v;
        const char* name = axis == 1 ? "offset-y" : "offset-x";
        const double a = views[axis]->getAttrDouble(name);
        if (std::fabs(n - a) <= 2.220446049250313e-16 * (std::fabs(n) + std::fabs(a))) continue;
        if (CError* e = setScroller(views[axis], name, n)) return QEL_PASS(e, getFullName());
        moved = true;
    }
    if (!moved) m_autoScrollPending = false;
    return nullptr;
}

CError* CControlSurfaceEvents::onAutoScrollTimer()
{
    if (m_sliderMode || m_bandwidthDrag.active || m_dynamicsDrag.active || m_freehandStroke) return nullptr;
    if (viewWidth() < 0.1 || viewHeight() < 0.1) return nullptr;
    if (m_rectDrag) {
        double x = 0.0, y = 0.0;
        getCursorPos(&x, &y, false, true);
        if (CError* e = updateScrollOffset()) return QEL_PASS(e, getFullName());
        // A zoom rectangle is drawn in the view's pixels: only views that move the surface along
        // with their content may scroll under it.
        keepPositionVisible(true, x / viewWidth(), 1.0 - y / viewHeight(), true);
        if (CError* e = stepAutoScroll()) return QEL_PASS(e, getFullName());
        if (CError* e = updateZoomRectangle(x, y)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (!m_autoScrollPending) return nullptr;
    bool first = true;
    if (CControlSurfaceSelection* sel = selection())
        for (const CPointRef& r : sel->selected)
            if (const CPoint* p = getPoint(r)) {
                keepPositionVisible(first, p->x, p->y);
                first = false;
            }
    if (const CPoint* p = getPoint(currentPoint())) keepPositionVisible(first, p->x, p->y);
    if (CError* e = stepAutoScroll()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onFreqNotifyTimer()
{
    if (m_freqNotify) {
        m_freqNotify->releaseBridged();
        m_freqNotify = nullptr;
    }
    if (CObject* timer = m_freqNotifyTimer.resolve()) unlistenObject(timer->getFullName(), CString("tick"));
    m_freqNotifyTimer.init(this, CString::empty());
    return nullptr;
}

CError* CControlSurfaceEvents::onMinMaxUpdate(CAttrMap& params)
{
    const CString sender = params.getString("sender");
    auto* range = dynamic_cast<CMinMax*>(findObject(sender));
    if (!range) {
        CString message("Unable to find min/max object: ");
        message.append(sender);
        CConsole::printNamed(message, getFullName());
        return nullptr;
    }
    // A range that moves is the view moving, not the points: it asks for no auto-scroll.
    const bool pending = m_autoScrollPending;
    const double target[2] = {m_autoScrollTarget[0], m_autoScrollTarget[1]};
    for (int32_t i = 0; i < layerCount(); ++i) {
        CLayer* l = layer(i);
        const bool x = l->xRange.resolve() == range, y = l->yRange.resolve() == range;
        CUIParam* reread[3] = {x || y ? l->params[kParamXY] : nullptr, x ? l->params[kParamX] : nullptr,
                               y ? l->params[kParamY] : nullptr};
        for (CUIParam* p : reread)
            if (p)
                if (CError* e = onLayerParamChanged(i, p, 0, 0)) return QEL_PASS(e, getFullName());
    }
    m_autoScrollPending = pending;
    m_autoScrollTarget[0] = target[0];
    m_autoScrollTarget[1] = target[1];
    return updateDrawnPoints();
}

// The filter-type list of the selected bands: a type for each of them, or the remove item
// (two before the first type; one in simple-xy mode) for the first one.
CError* CControlSurfaceEvents::onPopupResult(CAttrMap& params)
{
    if (CError* e = CView::onPopupResult(params)) return QEL_PASS(e, getFullName());
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    const CPointRefArray selected = sel->selected;
    for (const CPointRef& r : selected) {
        CLayer* l = layer(r.layer);
        auto* list = l && getPoint(r) ? dynamic_cast<CValueList*>(findObject(l->filterModeList)) : nullptr;
        if (!list) continue;
        const int32_t k = params.getInt("index") - list->fixedItemCount();
        if (k == (m_simpleXY ? -1 : -2)) {
            if (CError* e = removePoint(r, false, -1, true, nullptr)) return QEL_PASS(e, getFullName());
            return nullptr;
        }
        CUIParam* mode = l->params[kParamFilterMode];
        if (k < 0 || !mode) continue;
        m_undo.addUIParam(mode);
        CUIParamValue v;
        v[0] = k;
        if (CError* e = mode->setValue(r.point, -1, v)) return QEL_PASS(e, getFullName());
        m_undo.submit(CString::empty());
    }
    return nullptr;
}

CError* CControlSurfaceEvents::onSelNext() { return selection() ? selection()->selectNeighbour(1) : nullptr; }

CError* CControlSurfaceEvents::onSelPrev() { return selection() ? selection()->selectNeighbour(-1) : nullptr; }

CError* CControlSurfaceEvents::onUnholdTimer() { return endHold(); }

CError* CControlSurfaceEvents::onUpdateExportedReadouts()
{
    m_readoutsPending = false;
    CError* e = updateReadouts();
    // The crosshair's lines have moved with the pointer.
    if (m_crosshairShown) invalidate();
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

// While a button is held the update timer commits the moves a drag leaves pending.
void CControlSurfaceEvents::listenUpdateTimer(bool on)
{
    CObject* timer = findChild(CString("update-timer"));
    if (!timer) return;
    if (on)
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    else
        unlistenObject(timer->getFullName(), CString("tick"));
}

// ---- Hover ------------------------------------------------------------------------------------------

CError* CControlSurfaceEvents::onMouseEnter()
{
    m_mouseOutside = false;
    requestExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseExit()
{
    clearHover();
    markRefresh();
    m_snapAdd[0] = m_snapAdd[1] = 0.0;
    m_hoveredSegment = -1;
    m_mouseOutside = true;
    requestExportedReadouts();
    refreshSliders();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseMove(CAttrMap& params)
{
    if (CError* e = CView::onMouseMove(params)) return QEL_PASS(e, getFullName());
    const double x = params.getDouble("x"), y = params.getDouble("y");
    const bool ctrl = params.getBool("is-ctrl"), alt = params.getBool("is-alt");
    const double dx = x - m_lastPos[0], dy = y - m_lastPos[1];
    m_lastPos[0] = x;
    m_lastPos[1] = y;
    if (m_panActive) {
        // Dragging the picture right shows what lies to the left.
        double ox = 0.0, rx = 1.0, oy = 0.0, ry = 1.0;
        plotSpan(m_scrollerX.resolve(), false, ox, rx);
        plotSpan(m_scrollerYAlt.resolve(), true, oy, ry);
        if (CError* e = panScrollerViews(-dx * rx / std::max(1.0, m_plot[2]), -dy * ry / std::max(1.0, m_plot[3])))
            return QEL_PASS(e, getFullName());
        return nullptr;
    }
    // Alt+drag or both buttons edit the bandwidth of the bands under the pointer, both buttons
    // with Ctrl their dynamics; letting go of the modifier goes on as a point drag from here.
    const bool left = params.getBool("is-button-l"), right = params.getBool("is-button-r");
    // Shift makes every drag fine; in slider mode so does the right button held in a left drag.
    const bool fine = params.getBool("is-shift") || (m_sliderMode && params.getInt("button") == 'L' && right);
    // Ctrl freezes x, Ctrl+Alt y, of a point drag (but Ctrl is what holds a sweep).
    updateDragLocks(ctrl, alt);
    const bool leftMove = left && params.getInt("button") == 'L', allowed = !m_simpleXY || m_sweep.isActive();
    const bool both = leftMove && right && allowed;
    const bool altDrag = leftMove && !right && alt && !ctrl && allowed;
    const bool ctrlBoth = left && right && ctrl && allowed;
    for (CBandDrag* drag : {&m_bandwidthDrag, &m_dynamicsDrag}) {
        if (!drag->active || (drag == &m_bandwidthDrag ? both || altDrag : ctrlBoth)) continue;
        m_pressPos[0] += x - dx - drag->startX;
        m_pressPos[1] += y - dy - drag->startY;
        stopBandDrag(*drag);
        // The point drag goes on from where the band stood: the band drag's motion is not its.
        m_dragInfo.onHIDInfoUpdate();
    }
    if (!m_sliderMode && ctrlBoth && !m_hoveredPoints.isEmpty()) {
        if (CError* e = dragBand(m_dynamicsDrag, true, x - dx, y - dy, x, fine)) return QEL_PASS(e, getFullName());
    } else if (!m_sliderMode && (both || altDrag) && !m_hoveredPoints.isEmpty()) {
        if (CError* e = dragBand(m_bandwidthDrag, false, x - dx, y - dy, x, fine)) return QEL_PASS(e, getFullName());
    } else if (m_bandwidthDrag.active || m_dynamicsDrag.active) {
        // Nothing else moves while a band drag runs.
    } else if (m_freehandStroke) {
        if (CError* e = drawFreehand(ctrl, x, y)) return QEL_PASS(e, getFullName());
        refreshSliders();
    } else if (m_snapAddPending && std::hypot(x - m_pressPos[0], y - m_pressPos[1]) > 1.0) {
        if (CError* e = snapAdd(x, y, fine)) return QEL_PASS(e, getFullName());
    } else if (m_rectDrag) {
        if (CError* e = updateZoomRectangle(x, y)) return QEL_PASS(e, getFullName());
    } else if (m_pressed) {
        // Sliders lock no axis; with Ctrl the linked layer's point moves along, mirrored across.
        if (CError* e = dragPoints(m_sliderMode && ctrl, fine)) return QEL_PASS(e, getFullName());
        refreshSliders();
    } else {
        updateHover(x, y);
    }
    requestExportedReadouts();
    return nullptr;
}

// ---- Left button ----------------------------------------------------------------------------------

void CControlSurfaceEvents::readPress(CAttrMap& params)
{
    m_pressPos[0] = m_lastPos[0] = params.getDouble("x");
    m_pressPos[1] = m_lastPos[1] = params.getDouble("y");
    m_doubleClickAtPress = params.getBool("is-double-click");
}

CError* CControlSurfaceEvents::onMousePress(CAttrMap& params)
{
    if (CError* e = CView::onMousePress(params)) return QEL_PASS(e, getFullName());
    const bool alt = params.getBool("is-alt"), ctrl = params.getBool("is-ctrl"), shift = params.getBool("is-shift");
    readPress(params);
    const double x = m_pressPos[0], y = m_pressPos[1];
    if (alt && m_zoomingEnabled && m_doubleClickAtPress) {
        m_zoomRect = false;
        return zoomOutFully();
    }
    // A freeform curve is drawn with the left button.
    if (const CLayer* l = layer(m_currentLayer); m_simpleXY && l && l->freeformOn && !ctrl && !shift) {
        if (CError* e = startFreehand(false, x, y)) return QEL_PASS(e, getFullName());
        listenUpdateTimer(true);
        return nullptr;
    }
    // A double-click on a slider puts its point back to the defaults (with Ctrl, the linked
    // layer's too).
    if (m_sliderMode && m_doubleClickAtPress) {
        if (CError* e = resetPointAt(ctrl, x, y)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CControlSurfaceSelection* sel = selection();
    if (m_doubleClickAtPress && sel) {
        if (ctrl) {
            // Every selected band back to its default level, as one step.
            const CPointRefArray selected = sel->selected;
            for (const CPointRef& r : selected) {
                if (m_simpleXY) {
                    if (CError* e = resetEndPointY(r)) return QEL_PASS(e, getFullName());
                    continue;
                }
                CLayer* l = layer(r.layer);
                CUIParam* yParam = l ? l->param(kParamY) : nullptr;
                if (!yParam || !validRef(r)) continue;
                m_undo.addUIParam(yParam);
                if (CError* e = yParam->resetToDefault(r.point, true, false, -1, -1)) return QEL_PASS(e, getFullName());
            }
            m_undo.submit(CString::empty());
            m_releaseSwallowed = true;
            return nullptr;
        }
        const int32_t hit = findDrawnPoint(true, false, false, x, y, 1e10);
        if (hit < 0 && m_dblClickAddsPoint && layerCount() > 0) {
            const CLayer* l = layer(m_currentLayer);
            if (!l || l->pointsHidden) return nullptr;
            int32_t count = 0, maximum = 0;
            if (CError* e = getPointCount(m_currentLayer, &count, &maximum, -1)) return QEL_PASS(e, getFullName());
            if (count >= maximum) return nullptr;
            if (CError* e = addPoint(m_currentLayer, false, -1, x, y)) return QEL_PASS(e, getFullName());
            if (m_newPoint.isSet()) return nullptr;
        } else if (hit >= 0 && m_simpleXY) {
            // From the highest index down, so the earlier removals move no later target.
            CPointRefArray selected = sel->selected;
            std::sort(selected.begin(), selected.end(), [](const CPointRef& a, const CPointRef& b) {
                return int64_t(a.layer) * 10000 + a.point > int64_t(b.layer) * 10000 + b.point;
            });
            for (int32_t i = 0; i < selected.count(); ++i)
                if (CError* e = removePoint(selected[i], false, -1, i == selected.count() - 1, nullptr))
                    return QEL_PASS(e, getFullName());
            return nullptr;
        } else if (hit >= 0) {
            const int32_t mode = getPointFilterMode(drawnPoint(hit)->ref);
            const CPointRefArray selected = sel->selected;
            for (const CPointRef& r : selected)
                if ((getPointFilterMode(r) == 0) == (mode == 0))
                    if (CError* e = toggleBandMode(r, false, false, nullptr)) return QEL_PASS(e, getFullName());
            m_undo.submit(CString("Filter type change"));
            return nullptr;
        }
    }

    if (sel) {
        sel->saveAtPress();
        m_hadSelectionAtPress = !sel->selected.isEmpty();
        m_rectDrag = false;
        if (sel->isSelectedPointAt(x, y)) {
            if (shift) {
                if (CError* e = sel->clickSelect(true, true, true, x, y)) return QEL_PASS(e, getFullName());
            } else if (sel->selected.count() >= 2) {
                if (CError* e = sel->clickSelect(false, true, true, x, y)) return QEL_PASS(e, getFullName());
            } else {
                sel->clear(findDrawnPoint(true, false, false, x, y, 1e10) < 0);
                if (CError* e = sel->clickSelect(false, true, true, x, y)) return QEL_PASS(e, getFullName());
            }
        } else {
            const int32_t n = sel->selected.count();
            const int32_t segment = hitTestSegment(true, x, y);
            if (!shift) {
                sel->savedForSegmentDrag = sel->selected;
                if (segment < 0) sel->clear(findDrawnPoint(true, false, false, x, y, 1e10) < 0);
            }
            if (segment >= 0 && sel->selected.count() == 1) sel->clear(true);
            if (CError* e = sel->clickSelect(shift, true, true, x, y)) return QEL_PASS(e, getFullName());
            if (shift && sel->selected.count() == n) m_rectDrag = true;
        }
    }
    deferParamUpdates();
    m_pressed = true;
    m_shiftAtPress = shift;
    if (!sel || sel->selected.isEmpty()) {
        // A Ctrl press sweeps; beside a response curve a press adds a band there once the
        // pointer moves; elsewhere it draws a zoom rectangle.
        if (ctrl && m_sweepingEnabled && !m_sliderMode && (!m_simpleXY || m_sweep.temporaryFilterMode != -1)) {
            if (CError* e = m_sweep.start(x, y)) return QEL_PASS(e, getFullName());
        } else if (m_snapAddBand && (m_snapAdd[0] != 0.0 || m_snapAdd[1] != 0.0)) {
            m_snapAddPending = true;
        } else {
            m_rectDrag = true;
        }
    }
    m_rect[0] = m_rect[1] = m_rect[2] = m_rect[3] = 0.0;
    m_rectStart[0] = x;
    m_rectStart[1] = y;
    clearRegionRect(m_rectRegion);
    if (m_rectDrag && !m_selectionAreaEnabled && !(alt && m_zoomingEnabled)) {
        m_rectDrag = false;
        return nullptr;
    }
    if (CError* e = startDrag(x, y, x, y)) return QEL_PASS(e, getFullName());
    listenUpdateTimer(true);
    if (m_rectDrag && alt && m_zoomingEnabled) {
        m_zoomRect = true;
        m_zoomStart[0] = plotFractionX(x);
        m_zoomStart[1] = plotFractionY(y);
    }
    requestExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::startDrag(double x, double y, double x0, double y0)
{
    // The tracker starts as if at (x0, y0): its first update carries the whole motion since then.
    CHIDInfo& hid = getHIDInfo();
    double s = getArea() ? getArea()->getBackingScale() : 1.0;
    if (!(s > 0.0)) s = 1.0;
    const double hx = hid.originX, hy = hid.originY;
    hid.originX += (x0 - x) / s;
    hid.originY += (y0 - y) / s;
    const CLayer* current = layer(m_currentLayer);
    CError* started = m_dragInfo.startDrag(this, nullptr, current && current->vertical ? 1 : 0, true, false);
    hid.originX = hx;
    hid.originY = hy;
    if (started) return QEL_PASS(started, getFullName());

    m_moveStarted = false;
    m_segmentEndsChanged = false;
    m_pressedPoint = m_noPoint;
    m_pressedSegment = -1;
    m_segmentGrab = 0.0;
    const int32_t hit = findDrawnPoint(true, false, false, x, y, 1e10);
    if (m_sweep.isActive()) {
        m_pressedPoint = m_sweep.mainPoint;
    } else if (hit >= 0) {
        m_pressedPoint = drawnPoint(hit)->ref;
    } else if (const int32_t segment = hitTestSegment(true, x, y); segment >= 0 && segment < m_segments.count()) {
        m_pressedSegment = segment;
        double px = x, py = y, length = 0.0;
        m_segmentGrab = projectOnSegment(m_segments[segment], x, y, &px, &py, &length);
    }
    // Where the pointer stands from what it grabbed: the release puts the cursor back there.
    m_grabOffset[0] = m_grabOffset[1] = 0.0;
    if (double ax = 0.0, ay = 0.0; !m_sweep.isActive() && getPressedAnchor(&ax, &ay)) {
        m_grabOffset[0] = x0 - ax;
        m_grabOffset[1] = y0 - ay;
    }
    m_dragStart.clear();
    m_scaleAnchor = m_noPoint;
    m_scaleSign = 1.0;
    CControlSurfaceSelection* sel = selection();
    if (!sel) return nullptr;
    for (const CPointRef& r : sel->selected) {
        const CPoint* p = getPoint(r);
        m_dragStart.append(CXY{p ? p->rawX : 0.0, p ? p->rawY : 0.0});
    }
    // Several selected bands dragged up or down scale their distance from the middle: the one
    // farthest from it follows the pointer (against it when the grabbed band lies across the middle).
    if (m_scaleMultiple && !m_simpleXY && sel->selected.count() >= 2) {
        double farthest = 0.0;
        int32_t anchor = -1;
        for (int32_t i = 0; i < sel->selected.count(); ++i)
            if (std::fabs(m_dragStart[i].y - 0.5) > farthest) {
                farthest = std::fabs(m_dragStart[i].y - 0.5);
                anchor = i;
            }
        const bool below = anchor >= 0 && m_dragStart[anchor].y < 0.5;
        if (anchor >= 0) m_scaleAnchor = sel->selected[anchor];
        const CPointRef reference = m_requestedPoint.isSet() ? m_requestedPoint : m_currentPoint;
        bool referenceBelow = false;
        for (int32_t i = 0; i < sel->selected.count(); ++i) {
            if (sel->selected[i] != reference) continue;
            const double ry = m_dragStart[i].y;
            referenceBelow = std::fabs(ry - 0.5) <= std::numeric_limits<double>::epsilon() * (std::fabs(ry) + 0.5) ? below : ry < 0.5;
        }
        m_scaleSign = below == referenceBelow ? 1.0 : -1.0;
    }
    // The dragged bands are the ones the band drags edit.
    m_hoveredPoints = sel->selected;
    m_restoreCursorAtRelease = !m_rectDrag;
    return nullptr;
}

void CControlSurfaceEvents::updateDragLocks(bool ctrl, bool alt)
{
    if (!m_sliderMode && !m_sweep.isActive()) {
        setDragLock(0, ctrl && !alt, false);
        setDragLock(1, ctrl && alt, false);
    }
    if (!m_dragInfo.isActive()) return;
    CControlSurfaceSelection* sel = selection();
    if (m_pressedSegment >= 0) {
        // A grabbed segment moves up and down only, freely with Ctrl.
        setDragLock(0, !ctrl, true);
    } else if (m_simpleXY && m_drawSegments && sel && sel->selected.count() >= 2) {
        // Points of a drawn curve moved together go only sideways, up or down with Ctrl.
        int32_t drawn = 0;
        for (int32_t i = 0; i < drawnPointCount(); ++i) drawn += drawnPoint(i)->ref.layer == sel->selected[0].layer;
        if (drawn >= 3) setDragLock(1, !ctrl, true);
    }
}

CError* CControlSurfaceEvents::dragPoints(bool linked, bool fine)
{
    if (!m_dragInfo.isActive() || m_plot[2] < 1.0 || m_plot[3] < 1.0) return nullptr;
    CControlSurfaceSelection* sel = selection();
    // On a steep response curve a glued point moves slower across, so it keeps to the curve.
    const CPoint* current = m_glueValid ? getPoint(m_currentPoint) : nullptr;
    for (int32_t i = 0; i < m_dragInfo.segmentCount(); ++i) {
        m_dragInfo.segment(i)->scale[0] = current ? current->slopeFactor : 1.0;
        m_dragInfo.segment(i)->scale[1] = 1.0;
    }
    m_dragInfo.update(fine, false);
    const CDragInfo::CSegment* motion = m_dragInfo.segment(0);
    // A dead zone of one pixel keeps a click from moving anything.
    if (m_dragInfo.getDistance() < 1.0) return nullptr;
    if (linked) moveLinkedPoints(m_dragInfo.factor * motion->step[0], m_dragInfo.factor * motion->step[1]);
    if (!sel || sel->selected.isEmpty() || m_dragStart.count() != sel->selected.count()) return nullptr;
    if (!m_moveStarted && (m_pressedPoint.isSet() || m_pressedSegment >= 0)) {
        m_moveStarted = true;
        // Bands that are off come on when they are dragged.
        const CPointRefArray selected = sel->selected;
        for (int32_t i = 0; i < selected.count(); ++i) {
            if (!selected[i].isSet()) continue;
            bool reglue = false;
            if (CError* e = toggleBandMode(selected[i], true, i == selected.count() - 1, &reglue))
                return QEL_PASS(e, getFullName());
            CLayer* l = layer(selected[i].layer);
            CPoint* p = getPoint(selected[i]);
            if (reglue && l && l->param(kParamY) && p) {
                m_undo.addUIParam(l->param(kParamY));
                CUIParamValue half;
                half[0] = 0.5;
                if (CError* e = l->param(kParamY)->setNormalizedValue(selected[i].point, -1, half))
                    return QEL_PASS(e, getFullName());
                p->y = p->rawY = 0.5;
                markPointChanged(selected[i]);
            }
        }
        for (const CPointRef& r : sel->selected)
            if (CLayer* l = layer(r.layer))
                for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn}) m_undo.addUIParam(l->param(which));
    }
    const double s = m_dragInfo.factor;
    const double dx = s * motion->position[0] / std::max(1.0, m_plot[2] - 1.0);
    const double t = s * motion->position[1] / m_plot[3];
    // Scaling about the middle: the anchor moves with the pointer, the others in proportion.
    const bool scaling = m_scaleMultiple && !m_simpleXY && sel->selected.count() >= 2;
    double g = 1.0;
    if (scaling)
        for (int32_t i = 0; i < sel->selected.count(); ++i) {
            const double h = m_dragStart[i].y - 0.5;
            if (sel->selected[i] == m_scaleAnchor && getPoint(m_scaleAnchor) && std::fabs(h) > std::numeric_limits<double>::epsilon() * std::fabs(h))
                g = (h - s * motion->total[1] / m_plot[3] * m_scaleSign) / h;
        }
    for (int32_t i = 0; i < sel->selected.count(); ++i) {
        const CPointRef r = sel->selected[i];
        CPoint* p = getPoint(r);
        CLayer* l = layer(r.layer);
        if (!p || !l || !isUsable(r.layer)) continue;
        const double d = l->minDistance;
        const int32_t k = r.point;
        // The ends of a curve hold its x range; the points between stay inside them.
        if (!p->fixedX && !isCurveEnd(r)) {
            double nx = m_dragStart[i].x + dx;
            if (m_simpleXY && !m_sweep.isActive())
                nx = std::min(std::max(nx, l->pointAt(0)->x + 0.001), l->pointAt(l->pointCount - 1)->x - 0.001);
            // Neighbours keep their distance.
            if (!l->vertical && d > 0.0) {
                if (k > 0) nx = std::max(nx, l->pointAt(k - 1)->x + d);
                if (k + 1 < l->pointCount) nx = std::min(nx, l->pointAt(k + 1)->x - d);
            }
            nx = CViewNumbers::clamp01(nx);
            const double lo = paramToView(0, r.layer, 0.0), hi = paramToView(0, r.layer, 1.0);
            p->rawX = p->x = nx < lo ? lo : std::min(nx, hi);
        }
        if (!p->fixedY) {
            double ny = scaling ? (m_dragStart[i].y - 0.5) * g + 0.5 : m_dragStart[i].y - t;
            if (l->vertical && d > 0.0) {
                if (k > 0) ny = std::max(ny, l->pointAt(k - 1)->y + d);
                if (k + 1 < l->pointCount) ny = std::min(ny, l->pointAt(k + 1)->y - d);
            }
            p->rawY = ny;
            if (!m_glueValid) {
                ny = CViewNumbers::clamp01(ny);
                const double lo = paramToView(1, r.layer, 0.0), hi = paramToView(1, r.layer, 1.0);
                ny = ny < lo ? lo : std::min(ny, hi);
            }
            p->y = ny;
        }
        markPointChanged(r);
    }
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    if (CError* e = updateScrollOffset()) return QEL_PASS(e, getFullName());
    // Only the pictures that moved are drawn again, not the whole surface.
    m_changesOnly = true;
    CError* e = updateDrawnPoints();
    m_changesOnly = false;
    if (e) return QEL_PASS(e, getFullName());
    m_refreshPending = true;
    redrawChanges();
    return nullptr;
}

bool CControlSurfaceEvents::cursorTarget(double* x, double* y)
{
    CGlobalSettings* settings = m_settings.resolve();
    if (!m_restoreCursorAtRelease || !m_moveStarted || (settings && settings->tabletMode) || !m_dragInfo.isCursorHidden())
        return false;
    if (!getPressedAnchor(x, y)) return false;
    *x += m_grabOffset[0];
    *y += m_grabOffset[1];
    return true;
}

void CControlSurfaceEvents::endPointDrag()
{
    m_dragInfo.endDrag();
    m_restoreCursorAtRelease = false;
}

CError* CControlSurfaceEvents::updateZoomRectangle(double x, double y)
{
    // A corner right of or below the start takes the pointer's own pixel in too.
    if (x > m_rectStart[0]) x += 1.0;
    if (y > m_rectStart[1]) y += 1.0;
    const double x0 = std::clamp(std::min(m_rectStart[0], x), 0.0, viewWidth());
    const double y0 = std::clamp(std::min(m_rectStart[1], y), 0.0, viewHeight());
    const double x1 = std::clamp(std::max(m_rectStart[0], x), 0.0, viewWidth());
    const double y1 = std::clamp(std::max(m_rectStart[1], y), 0.0, viewHeight());
    m_rectCorner[0] = x;
    m_rectCorner[1] = y;
    m_rect[0] = x0;
    m_rect[1] = y0;
    m_rect[2] = x1 - x0;
    m_rect[3] = y1 - y0;
    setRegionRect(m_rectRegion, CViewRect{m_rect[0], m_rect[1], m_rect[2], m_rect[3]});
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t align = i % 2 == 0 ? -1 : 1;
        getAlignedImageCoords(i < 2 ? kEdgeImageH : kEdgeImageV, true, align, align, m_rectRegion, &m_edgeImages[i][0],
                              &m_edgeImages[i][1]);
    }
    if (m_zoomRect)
        if (CError* e = showZoomLabel(true)) return QEL_PASS(e, getFullName());
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::showZoomLabel(bool shown)
{
    CView* label = m_zoomLabel.resolve();
    if (!label) return nullptr;
    // A rectangle too small to read it in keeps it hidden.
    shown = shown && std::sqrt(2.0) * m_rect[2] >= 10.0;
    if (CError* e = label->setAttrInt(CString("is-hidden"), shown ? 0 : 1)) return QEL_PASS(e, getFullName());
    if (!shown) return nullptr;
    // Inside the rectangle's top-left corner, in design units.
    const double scale = windowScale();
    CString border("l");
    border.append(CString::fromInt(int32_t(roundHalfAway(m_rect[0] / scale + 4.0)), 1, 10));
    border.append(" t");
    border.append(CString::fromInt(int32_t(roundHalfAway(m_rect[1] / scale + 1.0)), 1, 10));
    if (CError* e = label->setAttr(CString("outer-border"), border, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseRelease(CAttrMap& params)
{
    const double x = params.getDouble("x"), y = params.getDouble("y");
    const bool alt = params.getBool("is-alt");
    m_freehandStroke = false;
    listenUpdateTimer(false);
    if (m_releaseSwallowed) {
        m_releaseSwallowed = false;
        return nullptr;
    }
    double target[2] = {0.0, 0.0};
    const bool restore = cursorTarget(&target[0], &target[1]);
    const bool swept = m_sweep.isActive();
    if (swept)
        if (CError* e = m_sweep.finish()) return QEL_PASS(e, getFullName());
    CControlSurfaceSelection* sel = selection();
    if (!m_shiftAtPress && !m_moveStarted && !m_bandwidthDrag.active && !m_dynamicsDrag.active && sel) {
        const int32_t hit = findDrawnPoint(true, false, false, x, y, 1e10);
        if (hit < 0 || !sel->contains(drawnPoint(hit)->ref)) sel->clear(true);
        // A double-click that added a point to a curve leaves the selection empty.
        if (!m_simpleXY || !m_newPoint.isSet())
            if (CError* e = sel->clickSelect(false, true, false, x, y)) return QEL_PASS(e, getFullName());
        const bool noRect = m_rect[2] < 1e-5 || m_rect[3] < 1e-5;
        if (!alt && !m_doubleClickAtPress && !m_hadSelectionAtPress && noRect && sel->selected.isEmpty() &&
            layerCount() > 0 && !m_snapAddPending)
            if (CUIParam* reset = layer(m_currentLayer)->param(kParamReset)) {
                // The analyser restarts when its trigger changes value: writing the value it
                // already holds would restart nothing.
                CUIParamValue v;
                v[0] = reset->getValue(0)[0] < 0.5 ? 1.0 : 0.0;
                if (CError* e = reset->setValue(0, -1, v)) return QEL_PASS(e, getFullName());
            }
    }
    m_hadSelectionAtPress = false;
    if (m_rectDrag) {
        if (m_zoomRect) {
            if (CError* e = applyZoomRect(plotFractionX(x), plotFractionY(y)))
                return QEL_PASS(e, getFullName());
        } else if (sel) {
            for (int32_t i = 0; i < drawnPointCount(); ++i) {
                const CDrawnPoint* d = drawnPoint(i);
                if (isUsable(d->ref.layer) && isInRectangle(d->x, d->y)) sel->add(d->ref, true);
            }
            if (sel->selected.count() == 1 && !validRef(m_currentPoint))
                if (CError* e = sel->publish(sel->selected[0])) return QEL_PASS(e, getFullName());
        }
    } else if (sel) {
        sel->endSegmentDrag();
    }
    // A slider is selected only while it is dragged.
    if (m_sliderMode && sel) sel->clear(true);
    const int32_t selectedCount = sel ? sel->selected.count() : 0;
    stopBandDrag(m_bandwidthDrag);
    // A fine or held drag leaves the pointer away from what it dragged: it comes back there.
    if (restore) moveCursorInView(target[0], target[1]);
    endPointDrag();
    m_pressed = false;
    m_shiftAtPress = false;
    m_rectDrag = false;
    m_moveStarted = false;
    m_segmentEndsChanged = false;
    m_snapAddPending = false;
    m_snapAdd[0] = m_snapAdd[1] = 0.0;
    m_pressedPoint = m_noPoint;
    m_pressedSegment = -1;
    m_rect[0] = m_rect[1] = m_rect[2] = m_rect[3] = 0.0;
    clearRegionRect(m_rectRegion);
    invalidate();
    if (m_zoomRect) {
        m_zoomRect = false;
        if (CError* e = showZoomLabel(false)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    if (swept)
        m_undo.cancel();
    else
        m_undo.submit(CString(selectedCount < 2 ? "Control point position change" : "Control points group position change"));
    if (CError* e = startUnholdTimer()) return QEL_PASS(e, getFullName());
    requestExportedReadouts();
    refreshSliders();
    if (m_simpleXY)
        for (int32_t i = 0; i < layerCount(); ++i)
            if (CError* e = sortSimpleXy(i, true, -1, nullptr)) return QEL_PASS(e, getFullName());
    m_newPoint = m_noPoint;
    if (swept && sel)
        if (CError* e = sel->restoreAfterSweep()) return QEL_PASS(e, getFullName());
    if (CError* e = CView::onMouseRelease(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseCancel()
{
    if (CError* e = CView::onMouseCancel()) return QEL_PASS(e, getFullName());
    if (!m_pressed) return nullptr;
    // Keeps what was dragged, but no zoom, click or restart follows from a press taken back;
    // the held parameter echoes are delivered as after any release.
    m_rectDrag = m_zoomRect = false;
    m_shiftAtPress = true;
    CAttrMap params;
    params.setDouble("x", m_lastPos[0]);
    params.setDouble("y", m_lastPos[1]);
    return onMouseRelease(params);
}

// ---- Zoom and pan -------------------------------------------------------------------------------------

// Points and rulers put the plot's last column at 1, so the zoom rectangle maps the same way:
// over the whole width, a press a pixel off lands the zoom a pixel times the zoom factor off.
double CControlSurfaceEvents::plotFractionX(double x) const { return (x - m_plot[0]) / std::max(1.0, m_plot[2] - 1.0); }

double CControlSurfaceEvents::plotFractionY(double y) const { return (y - m_plot[1]) / std::max(1.0, m_plot[3] - 1.0); }

CError* CControlSurfaceEvents::setScroller(CView* view, const char* name, double value)
{
    if (!view) return nullptr;
    if (CError* e = view->setAttrDouble(CString(name), value)) return QEL_PASS(e, getFullName());
    // Its scroll bars follow at once, and keep the new zoom in their parameters.
    if (CError* e = view->updateScroller()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CControlSurfaceEvents::plotSpan(CView* view, bool vertical, double& offset, double& ratio) const
{
    offset = 0.0;
    ratio = 1.0;
    if (!view) return;
    for (const CObject* o = owner(); o; o = o->owner())
        if (o == view) return;
    const double r = view->getAttrDouble(vertical ? "ratio-y" : "ratio-x");
    if (r <= 0.0 || r > 1.0) return;
    ratio = r;
    offset = CViewNumbers::clamp01(view->getAttrDouble(vertical ? "offset-y" : "offset-x"));
}

CError* CControlSurfaceEvents::applyZoomRect(double ex, double ey)
{
    const double sx = CViewNumbers::clamp01(m_zoomStart[0]), sy = CViewNumbers::clamp01(m_zoomStart[1]);
    ex = CViewNumbers::clamp01(ex);
    ey = CViewNumbers::clamp01(ey);
    if (std::hypot((ex - sx) * m_plot[2], (ey - sy) * m_plot[3]) < 10.0) return nullptr;
    struct Axis {
        CView* view;
        double s, e;
        bool vertical;
        const char *minRatio, *ratio, *offset;
    } axes[2] = {{m_scrollerX.resolve(), sx, ex, false, "min-ratio-x", "ratio-x", "offset-x"},
                 {m_scrollerYAlt.resolve(), sy, ey, true, "min-ratio-y", "ratio-y", "offset-y"}};
    for (const Axis& a : axes) {
        if (!a.view) continue;
        double o = 0.0, r = 1.0;
        plotSpan(a.view, a.vertical, o, r);
        double x0 = o + r * std::min(a.s, a.e), w = r * std::fabs(a.e - a.s);
        const double minRatio = a.view->getAttrDouble(a.minRatio);
        if (minRatio > w) {
            // Too narrow a rectangle widens about its centre.
            x0 += (w - minRatio) * 0.5;
            w = minRatio;
        }
        if (CError* e = setScroller(a.view, a.ratio, w)) return QEL_PASS(e, getFullName());
        double v = std::max(0.0, x0);
        if (w + v > 1.0) v = 1.0 - w;
        if (CError* e = setScroller(a.view, a.offset, v)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceEvents::zoomOutFully()
{
    CView* x = m_scrollerX.resolve();
    if (CError* e = setScroller(x, "offset-x", 0.0)) return QEL_PASS(e, getFullName());
    if (CError* e = setScroller(x, "ratio-x", 1.0)) return QEL_PASS(e, getFullName());
    CView* y = m_scrollerYAlt.resolve();
    if (CError* e = setScroller(y, "offset-y", 0.0)) return QEL_PASS(e, getFullName());
    if (CError* e = setScroller(y, "ratio-y", 1.0)) return QEL_PASS(e, getFullName());
    m_autoScrollPending = false;
    return nullptr;
}

CError* CControlSurfaceEvents::panScrollerViews(double dx, double dy)
{
    struct Axis {
        CView* view;
        double d;
        const char *ratio, *offset;
    } axes[2] = {{m_scrollerX.resolve(), dx, "ratio-x", "offset-x"}, {m_scrollerYAlt.resolve(), dy, "ratio-y", "offset-y"}};
    for (const Axis& a : axes) {
        if (!a.view) continue;
        double r = a.view->getAttrDouble(a.ratio), o = a.view->getAttrDouble(a.offset);
        if (r <= 0.0 || r > 1.0) {
            r = 1.0;
            o = 0.0;
        }
        double v = std::max(0.0, o + a.d);
        if (r + v > 1.0) v = 1.0 - r;
        if (CError* e = setScroller(a.view, a.offset, v)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// ---- Right button, wheel and extra buttons ------------------------------------------------------------

double CControlSurfaceEvents::frequencyAt(double cx)
{
    CLayer* l = layer(m_currentLayer);
    CMinMax* range = l ? l->xRange.resolve() : nullptr;
    if (!range) return 1.0;
    double u = (cx - m_plot[0]) / (std::max(1.1, m_plot[2]) - 1.0);
    const double a = range->minimum(), b = range->maximum();
    if (range->isLog() && (a <= 0.0 || b <= 0.0)) return a;
    const double p = range->scalePower();
    if (p > 0.0 && std::fabs(p - 1.0) > 2.220446049250313e-16 * (std::fabs(p) + 1.0)) u = std::pow(std::max(0.0, u), 1.0 / p);
    return range->isLog() ? std::exp(std::log(b / a) * u + std::log(a)) : a + (b - a) * u;
}

CError* CControlSurfaceEvents::onMousePressR(CAttrMap& params)
{
    const double x = params.getDouble("x"), y = params.getDouble("y");
    m_lastPos[0] = x;
    m_lastPos[1] = y;
    // On a band whose type can be chosen the right button opens the list of types; elsewhere
    // it copies the frequency when the surface is set to.
    const int32_t hit = findDrawnPoint(true, false, false, x, y, 1e10);
    const CLayer* hitLayer = hit >= 0 ? layer(drawnPoint(hit)->ref.layer) : nullptr;
    const bool typeList = hitLayer && !hitLayer->filterModeList.isEmpty() && !m_sliderMode && !m_simpleXY;
    if (m_copyFreqToClipboard && !typeList) {
        double cx = x, cy = y;
        // The pointer where it is now; without a window, where the event says.
        if (!getCursorPos(&cx, &cy, false, true)) cx = x;
        const double f = frequencyAt(cx);
        CClipboard::setClipboardText(CString::formatFixed(int64_t(roundHalfAway(f * 100.0)), 2));
        CObject* parent = nullptr;
        if (CError* e = findObjectByAttr(&parent, CString("freq-notify-parent"), true)) return QEL_PASS(e, getFullName());
        if (m_freqNotify) CError::report(onFreqNotifyTimer());
        CObject* popup = nullptr;
        if (CError* e = parent->createChild(&popup, getAttrString("freq-notify-tag"), CString("freq-notify"), true, nullptr,
                                            nullptr))
            return QEL_PASS(e, getFullName());
        m_freqNotify = popup;
        if (popup) {
            CString timer = popup->getFullName();
            timer.append(".timer");
            m_freqNotifyTimer.init(this, timer);
            m_freqNotifyTimer.required = true;
            listenObject(timer, CString("tick"), CString("freq-notify-timer"));
        }
        return nullptr;
    }
    if (CError* e = CView::onMousePressR(params)) return QEL_PASS(e, getFullName());
    if (params.getBool("is-alt") && m_zoomingEnabled) {
        m_panActive = true;
        return nullptr;
    }
    deferParamUpdates();
    m_typeListPress = m_copyFreqToClipboard && typeList;
    if (m_freehandAllowed && !m_typeListPress) {
        if (CError* e = startFreehand(params.getBool("is-ctrl"), x, y)) return QEL_PASS(e, getFullName());
    } else {
        if (CError* e = startUnholdTimer()) return QEL_PASS(e, getFullName());
        if (CError* e = openFilterTypePopup(x, y)) return QEL_PASS(e, getFullName());
    }
    listenUpdateTimer(true);
    return queueAreaUpdate();
}

CError* CControlSurfaceEvents::onMouseReleaseR(CAttrMap& params)
{
    if (m_copyFreqToClipboard && !m_typeListPress) return nullptr;
    m_typeListPress = false;
    if (m_panActive) {
        m_panActive = false;
        return nullptr;
    }
    stopBandDrag(m_bandwidthDrag);
    m_freehandStroke = false;
    listenUpdateTimer(false);
    const double x = params.getDouble("x"), y = params.getDouble("y");
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    m_undo.submit(CString("Control point position change"));
    if (CError* e = startUnholdTimer()) return QEL_PASS(e, getFullName());
    CControlSurfaceSelection* sel = selection();
    if (sel && !sel->isSelectedPointAt(x, y) && !m_sliderMode && (!m_freehandAllowed || m_freehandLength < m_freehandDelta)) {
        // A right click beside the points selects them all.
        sel->clear(false);
        if (isUsable(m_currentLayer))
            for (int32_t i = 0; i < drawnPointCount(); ++i)
                if (drawnPoint(i)->ref.layer == m_currentLayer) sel->add(drawnPoint(i)->ref, true);
    }
    if (CError* e = queueAreaUpdate()) return QEL_PASS(e, getFullName());
    return CView::onMouseReleaseR(params);
}

CError* CControlSurfaceEvents::onMouseWheel(CAttrMap& params)
{
    CGlobalSettings* settings = m_settings.resolve();
    const double fine = settings ? settings->fineFactor : 1.0;
    const double wheel = settings ? settings->mouseWheelStep : 0.2;
    const double step = (params.getBool("is-shift") ? fine : 1.0) * params.getDouble("delta") * wheel;
    const bool ctrl = params.getBool("is-ctrl");
    if (m_simpleXY && !m_sweep.isActive()) return wheelCurvePoint(params.getDouble("x"), params.getDouble("y"), step);
    if (!m_pressed) m_undo.submitAndRestart();
    CControlSurfaceSelection* sel = selection();
    CPointRefArray targets;
    if (m_pressed && sel)
        targets = sel->selected;
    else if (m_hoveredPoint.isSet())
        targets.append(m_hoveredPoint);
    bool published = false;
    for (const CPointRef& r : targets) {
        CPoint* p = getPoint(r);
        if (!p || !isUsable(r.layer)) continue;
        CLayer* l = layer(r.layer);
        if (ctrl && l->param(kParamDyn)) {
            p->dynamics = CViewNumbers::clamp01(p->dynamics + step);
            m_undo.addUIParam(l->param(kParamDyn));
        } else {
            p->bandwidth = CViewNumbers::clamp01(p->bandwidth + step);
            m_undo.addUIParam(l->param(kParamBW));
        }
        markPointChanged(r);
        if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
        if (!m_pressed && !published && sel && m_currentPoint != r) {
            published = true;
            sel->clear(false);
            if (CError* e = sel->publish(r)) return QEL_PASS(e, getFullName());
        }
    }
    if (!m_pressed) m_undo.submit(CString::empty());
    if (m_hoveredPoint.isSet()) requestExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::wheelCurvePoint(double x, double y, double step)
{
    // The wheel lifts the curve at the pointer's column; a drag holds the curve.
    if (m_pressed) return nullptr;
    const int32_t hit = findDrawnPoint(true, true, false, x, y, 1e10);
    if (hit < 0) return nullptr;
    const CPointRef r = drawnPoint(hit)->ref;
    const CLayer* l = layer(r.layer);
    CPoint* p = getPoint(r);
    if (!p || !isUsable(r.layer) || l->paramsIncomplete || l->pointsHidden) return nullptr;
    m_undo.submitAndRestart();
    p->rawY = p->y + step;
    p->y = CViewNumbers::clamp01(p->rawY);
    markPointChanged(r);
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    refreshSliders();
    m_undo.submit(CString::empty());
    if (m_hoveredPoint.isSet()) requestExportedReadouts();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseXButtonRelease(CAttrMap& params)
{
    CLayer* l = layer(m_hoveredPoint.layer);
    CUIParam* mode = l ? l->param(kParamFilterMode) : nullptr;
    auto* list = mode ? dynamic_cast<CValueList*>(findObject(l->filterModeList)) : nullptr;
    if (!list || !validRef(m_hoveredPoint)) return nullptr;
    const int32_t m = int32_t(roundHalfAway(mode->getValue(m_hoveredPoint.point)[0]));
    const int32_t last = list->count() - list->fixedItemCount() - 1;
    const int32_t button = params.getInt("xbutton");
    int32_t next = button == 1 ? m + 1 : button == 2 ? m - 1 : m;
    if (next < 0) next = last;
    if (next > last) next = 0;
    m_undo.submitAndRestart();
    m_undo.addUIParam(mode);
    CUIParamValue v;
    v[0] = next;
    CError::report(mode->setValue(m_hoveredPoint.point, -1, v));
    m_undo.submit(CString::empty());
    return nullptr;
}

}  // namespace qel
