#include "UI/Controls/CControlSurfaceSelection.h"

#include <algorithm>
#include <initializer_list>

#include "Core/QelMath.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

void CControlSurfaceSelection::removeFirst(CPointRefArray& list, const CPointRef& ref)
{
    const int32_t i = list.indexOf(ref);
    if (i >= 0) list.removeAt(i);
}

void CControlSurfaceSelection::markRedraw() { m_surface->markRefresh(); }

void CControlSurfaceSelection::add(const CPointRef& ref, bool clicked)
{
    if (!m_surface->validRef(ref)) return;
    const CControlSurfaceStructs::CLayer* l = m_surface->layer(ref.layer);
    if (l->paramsIncomplete || l->pointsHidden || l->freeformOn) return;
    if (!selected.contains(ref)) selected.append(ref);
    if (clicked) {
        if (!this->clicked.contains(ref)) this->clicked.append(ref);
    } else {
        removeFirst(this->clicked, ref);
    }
}

void CControlSurfaceSelection::remove(const CPointRef& ref)
{
    removeFirst(selected, ref);
    removeFirst(clicked, ref);
}

void CControlSurfaceSelection::clear(bool publishNone)
{
    selected.clear();
    clicked.clear();
    if (publishNone) CError::report(publish(CPointRef()));
    markRedraw();
}

void CControlSurfaceSelection::validate()
{
    for (CPointRefArray* list : {&selected, &clicked}) {
        CPointRefArray kept;
        for (const CPointRef& r : *list)
            if (m_surface->validRef(r)) kept.append(r);
        *list = kept;
    }
}

CError* CControlSurfaceSelection::publish(const CPointRef& ref)
{
    const CControlSurfaceStructs::CLayer* oldLayer = m_surface->layer(m_surface->m_currentPoint.layer);
    const CControlSurfaceStructs::CLayer* newLayer = m_surface->layer(ref.layer);
    CUIParam* oldSel = oldLayer ? oldLayer->params[CControlSurfaceStructs::kParamSel] : nullptr;
    CUIParam* newSel = newLayer ? newLayer->params[CControlSurfaceStructs::kParamSel] : nullptr;
    if (oldSel && oldSel->bridge() && (!newSel || newSel->bridge() != oldSel->bridge())) {
        CUIParamValue zero;
        if (CError* e = oldSel->setValue(0, -1, zero)) return QEL_PASS(e, m_surface->getFullName());
    }
    if (newSel) {
        CUIParamValue v;
        v[0] = ref.point + 1;
        if (CError* e = newSel->setValue(0, -1, v)) return QEL_PASS(e, m_surface->getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceSelection::selectOnly(const CPointRef& ref)
{
    selected.clear();
    clicked.clear();
    markRedraw();
    add(ref, false);
    if (CError* e = publish(ref)) return QEL_PASS(e, m_surface->getFullName());
    return nullptr;
}

void CControlSurfaceSelection::requestPoint(const CPointRef& ref) { m_surface->m_requestedPoint = ref; }

void CControlSurfaceSelection::applyRequestedPoint()
{
    const CPointRef requested = m_surface->m_requestedPoint;
    if (requested.layer == -1 || requested.point == -1) return;
    CError::report(setCurrentPoint(requested, false));
    m_surface->requestExportedReadouts();
    CError::report(m_surface->updateCurrentGraphPoint(false));
    m_surface->m_requestedPoint = CPointRef();
}

CError* CControlSurfaceSelection::setCurrentPoint(const CPointRef& ref, bool cancelRequest)
{
    if (cancelRequest) m_surface->m_requestedPoint = CPointRef();
    if (m_surface->m_simpleXY) return nullptr;
    const CPointRef old = m_surface->m_currentPoint;
    if (m_surface->validRef(ref)) {
        m_surface->m_currentPoint = ref;
        if (CError* e = m_surface->setAttrIntChecked("curpos-band-sel", ref.point)) return QEL_PASS(e, m_surface->getFullName());
        add(ref, false);
    } else {
        if (CError* e = m_surface->setAttrIntChecked("curpos-band-sel", -1)) return QEL_PASS(e, m_surface->getFullName());
        m_surface->m_currentPoint = CPointRef();
    }
    if (m_surface->m_currentPoint != old) m_surface->queueAreaUpdate();
    return nullptr;
}

bool CControlSurfaceSelection::containsByParam(CUIParam* param, int32_t element) const
{
    if (selected.isEmpty()) return true;
    for (int32_t i = 0; i < m_surface->layerCount(); ++i) {
        const CControlSurfaceStructs::CLayer* l = m_surface->layer(i);
        if (l->params[CControlSurfaceStructs::kParamXY] != param && l->params[CControlSurfaceStructs::kParamY] != param)
            continue;
        if (selected.contains(CPointRef{i, element})) return true;
    }
    return false;
}

bool CControlSurfaceSelection::isSelectedPointAt(double x, double y) const
{
    for (int32_t i = 0; i < m_surface->drawnPointCount(); ++i) {
        const CControlSurfaceStructs::CDrawnPoint* d = m_surface->drawnPoint(i);
        if (CControlSurfaceStructs::insideRect(d->hit, x, y) && selected.contains(d->ref)) return true;
    }
    return false;
}

CError* CControlSurfaceSelection::clickSelect(bool toggle, bool editableOnly, bool segments, double x, double y)
{
    markRedraw();
    if (m_surface->drawnPointCount() == 0) return nullptr;
    const int32_t hit = m_surface->findDrawnPoint(editableOnly, false, false, x, y, 1e10);
    if (hit >= 0) {
        const CPointRef ref = m_surface->drawnPoint(hit)->ref;
        if (toggle && selected.contains(ref)) {
            if (m_surface->m_currentPoint == ref)
                if (CError* e = publish(CPointRef())) return QEL_PASS(e, m_surface->getFullName());
            remove(ref);
            m_surface->refreshSliders();
            return nullptr;
        }
        if (CError* e = publish(ref)) return QEL_PASS(e, m_surface->getFullName());
        add(ref, true);
    } else if (segments) {
        draggedSegment = m_surface->hitTestSegment(editableOnly, x, y);
        if (draggedSegment >= 0) {
            // A grabbed segment moves up and down only.
            m_surface->setDragLock(0, true, false);
            const CControlSurfaceStructs::CSegment& s = m_surface->segment(draggedSegment);
            add(s.first, false);
            add(s.second, false);
            segmentEnds.clear();
            segmentEnds.append(s.first);
            segmentEnds.append(s.second);
        }
    }
    m_surface->refreshSliders();
    return nullptr;
}

void CControlSurfaceSelection::endSegmentDrag()
{
    if (draggedSegment == -1) return;
    selected = savedForSegmentDrag;
    draggedSegment = -1;
    segmentEnds.clear();
}

void CControlSurfaceSelection::saveAtPress()
{
    m_surface->m_currentPointAtPress = m_surface->m_currentPoint;
    savedAtPress = selected;
}

CError* CControlSurfaceSelection::restoreAfterSweep()
{
    selected = savedAtPress;
    savedAtPress.clear();
    if (CError* e = publish(m_surface->m_currentPointAtPress)) return QEL_PASS(e, m_surface->getFullName());
    return nullptr;
}

CError* CControlSurfaceSelection::selectNeighbour(int32_t step)
{
    if (m_surface->layerCount() == 0) return nullptr;
    const CPointRef current = m_surface->m_currentPoint;
    CPointRef target = current;
    const int32_t n = m_surface->drawnPointCount();
    if (current.point == -1) {
        target = CPointRef{m_surface->m_currentLayer, 0};
    } else if (n > 0) {
        // Left to right by pixel column; points in one column keep the drawn order.
        CMap<int64_t, int32_t> byColumn;
        for (int32_t i = 0; i < n; ++i) {
            int64_t key = int64_t(roundHalfAway(m_surface->drawnPoint(i)->x)) * 1000;
            while (byColumn.find(key)) ++key;
            byColumn[key] = i;
        }
        CIntArray order;
        for (const auto& node : byColumn) order.append(node.value);
        int32_t b = -1;
        for (int32_t k = 0; k < order.count(); ++k)
            if (m_surface->drawnPoint(order[k])->ref == current) b = k;
        const int32_t k = b + step;
        const int32_t at = k < 0 ? order.count() - 1 : k >= order.count() ? 0 : k;
        target = m_surface->drawnPoint(order[at])->ref;
        if (!m_surface->validRef(target)) {
            const CControlSurfaceStructs::CLayer* l = m_surface->layer(m_surface->m_currentLayer);
            target.point = step > 0 ? 0 : (l ? l->pointCount - 1 : 0);
        }
    }
    selected.clear();
    clicked.clear();
    markRedraw();
    add(target, false);
    if (CError* e = publish(target)) return QEL_PASS(e, m_surface->getFullName());
    return nullptr;
}

void CControlSurfaceSelection::carryOver(const CControlSurfaceSelection& previous)
{
    for (int32_t i = 0; i < m_surface->layerCount(); ++i) {
        CUIParam* sel = m_surface->layer(i)->params[CControlSurfaceStructs::kParamSel];
        if (!sel || !sel->bridge() || !sel->isActive() || !sel->bridge()->isSingleGroup()) continue;
        CPointRefArray mine;
        for (const CPointRef& r : selected)
            if (r.layer == i) mine.append(r);
        for (const CPointRef& r : mine) remove(r);
        for (const CPointRef& r : previous.clicked)
            if (r.layer == i) add(r, true);
    }
}

}  // namespace qel
