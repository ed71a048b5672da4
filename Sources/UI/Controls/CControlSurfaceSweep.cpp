/*
 * Places one temporary band per channel group at a pressed point and takes them all away again on
 * release. start fills temporaryPoints, a map from group to point reference, and a non-empty map
 * is what counts as an active sweep. copyMainToGroups reads the main band and writes its values to
 * the other groups, so it has work only between start and finish. start also saves the unit
 * captions, the graph's current curve and, in simple-xy mode, the current layer; finish puts these
 * back from the same fields.
 */
#include "UI/Controls/CControlSurfaceSweep.h"

#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CControlSurfaceBase.h"
#include "UI/Controls/CGraph.h"

namespace qel {

using CS = CControlSurfaceStructs;

void CControlSurfaceSweep::setUp(CControlSurfaceBase* surface)
{
    m_surface = surface;
    temporaryFilterMode = surface->getAttrInt("temp-point-filter-mode");
    if (temporaryFilterMode != -1) {
        // The group list is bound only when a temporary filter mode is set. required is raised
        // after init, so a surface without sweep attributes needs no such list.
        audioGroups.init(surface, CString::empty(), CString::empty(), nullptr, CString("temp-point-audio-groups"));
        audioGroups.required = true;
    }
    const int32_t layer = surface->findLayer(surface->getAttrString("temp-point-layer-name"));
    namedLayer = layer >= 0;
    if (layer >= 0) temporaryLayer = layer;
}

void CControlSurfaceSweep::collectGroups()
{
    groups.clear();
    CValueList* list = audioGroups.resolve();
    // Without a list the groups stay empty, not even the current layer's own group is added, and
    // start then places no band.
    if (!list) return;
    // Items end in ";" and the 1-based group number.
    const CStringArray& items = list->entries();
    for (int32_t i = 0; i < items.count(); ++i) {
        const int32_t at = items[i].findLast(CString(";"));
        if (at < 0) continue;
        // An item ending in ";2" gives group 1, since groups count from 0 here. findLast is used
        // so that a ";" inside the name does no harm, and a group listed twice is taken once.
        const int32_t g = CString::substring(items[i], at + 1).toInt(0) - 1;
        if (!groups.contains(g)) groups.append(g);
    }
    const CS::CLayer* l = m_surface->layer(m_surface->m_currentLayer);
    if (CUIParam* count = l ? l->params[CS::kParamCount] : nullptr)
        if (!groups.contains(count->group())) groups.append(count->group());
}

CError* CControlSurfaceSweep::start(double x, double y)
{
    CControlSurfaceBase* s = m_surface;
    if (!s) return nullptr;
    if (s->m_simpleXY) {
        savedCurrentLayer = s->m_currentLayer;
        // addPoint and collectGroups work from the current layer, so the switch has to come before
        // both.
        s->m_currentLayer = temporaryLayer;
    }
    temporaryPoints.clear();
    mainPoint = CPointRef();
    collectGroups();
    const int32_t layer = s->m_currentLayer;
    const int32_t current = s->getLayerGroup(layer);
    for (int32_t g : groups) {
        if (g == current) continue;
        if (CError* e = s->addPoint(layer, true, g, x, y)) return QEL_PASS(e, s->getFullName());
        // addPoint leaves its result in newPoint, which must be read before the next call. An
        // unset result means that this group got no band and stays out of the map.
        if (s->newPoint().isSet()) temporaryPoints[g] = s->newPoint();
    }
    // The current group's band last, so it alone is selected.
    if (groups.contains(current)) {
        if (CError* e = s->addPoint(layer, true, current, x, y)) return QEL_PASS(e, s->getFullName());
        if (s->newPoint().isSet()) {
            mainPoint = s->newPoint();
            temporaryPoints[current] = mainPoint;
            if (CControlSurfaceSelection* sel = s->selection()) {
                // Clearing first drops the earlier selection, so a following drag moves the
                // temporary band and no point the user had selected.
                sel->clear(true);
                sel->add(mainPoint, true);
            }
        }
    }
    // Without a band the release does not finish the sweep, so nothing would put these back.
    if (!isActive()) {
        if (savedCurrentLayer >= 0) s->m_currentLayer = savedCurrentLayer;
        savedCurrentLayer = -1;
        return nullptr;
    }
    if (CError* e = setUnitTitles(CString("Hz"), CString("dB"), &savedUnitsX, &savedUnitsY)) return QEL_PASS(e, s->getFullName());
    if (CError* e = setGraphSweeping(true)) return QEL_PASS(e, s->getFullName());
    return nullptr;
}

CError* CControlSurfaceSweep::finish()
{
    CControlSurfaceBase* s = m_surface;
    if (!s) return nullptr;
    // The width has to be read before the removals below, while mainPoint still refers to an
    // existing band.
    if (const CS::CLayer* l = s->layer(mainPoint.layer))
        if (CUIParam* bw = l->params[CS::kParamBW]) temporaryBandwidth = bw->getValue(mainPoint.point)[0];
    // Groups whose bands share an index go in one removal.
    CArray<CPointRef, 8> done;
    for (const auto& node : temporaryPoints) {
        const CPointRef ref = node.value;
        if (!s->layer(ref.layer) || done.contains(ref)) continue;
        done.append(ref);
        CIntArray sharing;
        // A reference holds layer and point but no group. If groups 0 and 1 both map to layer 2,
        // point 5, the first pass collects {0, 1} for one removePoint call and done skips the
        // second entry.
        for (const auto& other : temporaryPoints)
            if (other.value == ref) sharing.append(other.key);
        if (CError* e = s->removePoint(ref, true, -1, true, &sharing)) return QEL_PASS(e, s->getFullName());
    }
    temporaryPoints.clear();
    mainPoint = CPointRef();
    if (CError* e = setUnitTitles(savedUnitsX, savedUnitsY, nullptr, nullptr)) return QEL_PASS(e, s->getFullName());
    if (s->m_simpleXY && savedCurrentLayer >= 0) {
        s->m_currentLayer = savedCurrentLayer;
        savedCurrentLayer = -1;
    }
    // mainPoint is already reset here; switching off reads savedCurrentGraph instead, so the order
    // does no harm.
    if (CError* e = setGraphSweeping(false)) return QEL_PASS(e, s->getFullName());
    return nullptr;
}

CError* CControlSurfaceSweep::copyMainToGroups()
{
    CControlSurfaceBase* s = m_surface;
    const CS::CPoint* p = s ? s->getPoint(mainPoint) : nullptr;
    if (!p) return nullptr;
    const CS::CLayer* l = s->layer(mainPoint.layer);
    const int32_t mainGroup = s->getLayerGroup(mainPoint.layer);
    // Starts from the unclamped view position, converts it to the parameter's scale and clamps
    // only then, so the value written stays within 0 to 1.
    const double x = CViewNumbers::clamp01(s->viewToParam(0, mainPoint.layer, p->rawX));
    const double y = CViewNumbers::clamp01(s->viewToParam(1, mainPoint.layer, p->rawY));
    struct Copy {
        int32_t which;
        double c0, c1;
    } const copies[] = {{CS::kParamXY, x, y}, {CS::kParamX, x, 0.0}, {CS::kParamY, y, 0.0},
                        {CS::kParamBW, p->bandwidth, 0.0}, {CS::kParamDyn, p->dynamics, 0.0}};
    for (const auto& node : temporaryPoints) {
        // The main group already holds these values, and a band on another layer would need that
        // layer's parameters, not those of l.
        if (node.key == mainGroup || node.value.layer != mainPoint.layer) continue;
        for (const Copy& c : copies) {
            // A layer may bind x and y together or apart. Each entry whose parameter is not bound
            // is skipped, so one table serves both layouts.
            CUIParam* param = l->params[c.which];
            if (!param) continue;
            CUIParamValue v;
            v[0] = CViewNumbers::clamp01(c.c0);
            v[1] = CViewNumbers::clamp01(c.c1);
            if (CError* e = param->setNormalizedValue(node.value.point, node.key, v)) return QEL_PASS(e, s->getFullName());
        }
    }
    return nullptr;
}

CError* CControlSurfaceSweep::setUnitTitles(const CString& x, const CString& y, CString* savedX, CString* savedY)
{
    const struct {
        const char* attr;
        const CString& title;
        CString* saved;
    } units[] = {{"label-units-x", x, savedX}, {"label-units-y", y, savedY}};
    for (const auto& u : units) {
        CObject* caption = nullptr;
        if (CError* e = m_surface->findObjectByAttr(&caption, CString(u.attr), true)) return QEL_PASS(e, m_surface->getFullName());
        // The old title must be read before the new one is written. finish passes null for both
        // saved pointers, so restoring does not overwrite what start kept.
        if (u.saved) *u.saved = caption->getAttrString("title");
        if (CError* e = caption->setAttr(CString("title"), u.title, true)) return QEL_PASS(e, m_surface->getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceSweep::setGraphSweeping(bool on)
{
    auto* graph = dynamic_cast<CGraph*>(m_surface->m_graph.resolve());
    if (!graph) return nullptr;
    if (CError* e = graph->setAttrInt(CString("is-sum-ignores-current-graph"), on ? 1 : 0)) return QEL_PASS(e, m_surface->getFullName());
    // The swept band's own response is the one to see, over the sum of the others.
    if (on) savedCurrentGraph = graph->getAttrInt("current-graph");
    // The curve shown has the same index as the main band's point. The previous index is read just
    // above, before this write replaces it.
    if (CError* e = graph->setAttrInt(CString("current-graph"), on ? mainPoint.point : savedCurrentGraph))
        return QEL_PASS(e, m_surface->getFullName());
    return nullptr;
}

}  // namespace qel
