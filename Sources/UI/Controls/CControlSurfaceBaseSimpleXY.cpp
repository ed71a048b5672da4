// Simple-xy mode: a layer's points are the elements of one two-component parameter, kept in
// ascending x order, whose first and last points hold the curve's x range. UI thread only.
#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Core/QelMath.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

// The first and the last index count as ends, so a single point is both. A layer that the sweep
// reports as its own has no ends.
bool CControlSurfaceBase::isCurveEnd(const CPointRef& ref) const
{
    const CLayer* l = layer(ref.layer);
    if (!m_simpleXY || !l || m_sweep.isOwnLayer(ref.layer)) return false;
    return ref.point == 0 || ref.point == l->pointCount - 1;
}

// Fills the layer's points from the parameter's default values, taking the first group that has
// elements. Returns false, with the layer untouched, when the parameter is inactive, has no
// bridge, has fewer than two components or has no such group.
bool CControlSurfaceBase::readDefaultPoints(int32_t layerIndex)
{
    CLayer* l = layer(layerIndex);
    CUIParam* xy = l ? l->params[kParamXY] : nullptr;
    CParamBridge* bridge = xy && xy->isActive() ? xy->bridge() : nullptr;
    const CAudioParamInfo* info = bridge ? bridge->info() : nullptr;
    if (!info || info->elementSize < 2) return false;
    const CAudioParamStorage& defaults = info->defaultValues;
    for (int32_t g = 0; g < defaults.groupCount; ++g) {
        const int32_t n = defaults.elementCount(g);
        const double* values = defaults.groupData(g);
        if (n == 0 || !values) continue;
        m_pointsFromDefaults = true;
        l->pointCount = n;
        for (int32_t i = 0; i < n; ++i) {
            CPoint* p = l->pointAt(i);
            if (!p) return true;
            // Elements lie one after another with elementSize values each, the first two being x
            // and y: with a size of 3, element 2 starts at value 6.
            const double* pair = values + int64_t(i) * info->elementSize;
            // The raw value may lie outside the view; x and y are its clamped copies.
            p->rawX = paramToView(0, layerIndex, bridge->toNormalized(0, pair[0]));
            p->x = CViewNumbers::clamp01(p->rawX);
            p->rawY = paramToView(1, layerIndex, bridge->toNormalized(1, pair[1]));
            p->y = CViewNumbers::clamp01(p->rawY);
        }
        sortPoints(layerIndex);
        queueAreaUpdate();
        return true;
    }
    return false;
}

// Adds a point by letting sortSimpleXy merge it into the ascending rows, so that one write stores
// it in its place. The parameter is put on the undo list before that write. The layer must exist.
CError* CControlSurfaceBase::addCurvePoint(int32_t layerIndex, int32_t group, double xn, double yn)
{
    int32_t n = 0, maximum = 0;
    if (CError* e = getPointCount(layerIndex, &n, &maximum, group)) return QEL_PASS(e, getFullName());
    CLayer* l = layer(layerIndex);
    if (CUIParam* xy = l->params[kParamXY]) m_undo.addUIParam(xy);
    const CXY added{viewToParam(0, layerIndex, xn), viewToParam(1, layerIndex, yn)};
    if (CError* e = sortSimpleXy(layerIndex, true, group, &added)) return QEL_PASS(e, getFullName());
    refreshLayer(layerIndex);
    // The new point is the one nearest where it went in, the first of equals.
    const double ax = CViewNumbers::clamp01(paramToView(0, layerIndex, added.x));
    const double ay = CViewNumbers::clamp01(paramToView(1, layerIndex, added.y));
    // The sort does not hand back the new index, hence this search over the refreshed points.
    int32_t nearest = -1;
    double best = 0.0;
    for (int32_t i = 0; i < l->pointCount; ++i) {
        const CPoint* p = l->pointAt(i);
        if (!p) break;
        const double d = std::hypot(p->x - ax, p->y - ay);
        if (nearest < 0 || d < best) {
            nearest = i;
            best = d;
        }
    }
    if (CError* e = updateDrawnPoints()) return QEL_PASS(e, getFullName());
    if (nearest >= 0) m_newPoint = CPointRef{layerIndex, nearest};
    return nullptr;
}

// Puts the y of the named point back to the parameter's default for that index and leaves x alone.
// It does not test that the point is an end; a surface outside simple-xy mode is left unchanged.
CError* CControlSurfaceBase::resetEndPointY(const CPointRef& ref)
{
    CLayer* l = layer(ref.layer);
    CUIParam* xy = l ? l->params[kParamXY] : nullptr;
    CPoint* p = getPoint(ref);
    if (!m_simpleXY || !xy || !p) return nullptr;
    p->rawY = p->y = CViewNumbers::clamp01(paramToView(1, ref.layer, xy->getDefaultNormalized(ref.point, 1)));
    markPointChanged(ref);
    if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    if (m_selection) m_selection->clear(false);
    clearHover();
    markRefresh();
    invalidate();
    return queueAreaUpdate();
}

// Rebuilds the rows in ascending x, with newPoint merged in when given, and renumbers the
// references held elsewhere in the surface. With write false it does nothing.
CError* CControlSurfaceBase::sortSimpleXy(int32_t layerIndex, bool write, int32_t group, const CXY* newPoint)
{
    CLayer* l = layer(layerIndex);
    CUIParam* xy = l ? l->params[kParamXY] : nullptr;
    if (!m_simpleXY || !xy || !write) return nullptr;
    int32_t n = 0, maximum = 0;
    if (CError* e = getPointCount(layerIndex, &n, &maximum, group)) return QEL_PASS(e, getFullName());
    struct CEntry {
        double x;
        double y;
        int32_t old;
    };
    CMap<int64_t, CEntry> sorted;
    // Equal x keep their order: the later takes the next free key.
    auto enter = [&](double x, double y, int32_t old) {
        // Keys count x in steps of 1/10000: 0.5 gives 5000. A second point at 0.50003 finds 5000
        // taken and gets 5001, so points within one step keep their index order.
        int64_t key = int64_t(roundHalfAway(x * 10000.0));
        while (sorted.find(key)) ++key;
        sorted[key] = CEntry{x, y, old};
    };
    for (int32_t i = 0; i < n; ++i) {
        // Once a move has started the coordinates come from the points being dragged, otherwise
        // from the parameter.
        const CPoint* p = m_moveStarted ? l->pointAt(i) : nullptr;
        if (p) {
            enter(viewToParam(0, layerIndex, p->rawX), viewToParam(1, layerIndex, p->rawY), i);
        } else {
            const CUIParamValue v = xy->getNormalizedValue(i, group);
            enter(v[0], v[1], i);
        }
    }
    // -1 marks a point without an old index. No new index equals it, so a new point sets changed
    // even when it goes in last.
    if (newPoint) enter(newPoint->x, newPoint->y, -1);

    CUIParamValueArray rows;
    CIntArray moved;  // old index -> new index
    // Old x values of 0.2, 0.8 and 0.5 make moved 0, 2, 1.
    moved.resize(n);
    bool changed = false;
    int32_t j = 0;
    for (const auto& node : sorted) {
        const CEntry& entry = node.value;
        CUIParamValue row;
        row[0] = entry.x;
        row[1] = entry.y;
        rows.append(row);
        // The points can be overwritten in place because their old coordinates are already in the
        // map. A new point makes the rows one longer, so then the slot past pointCount is asked
        // for as well.
        if (CPoint* p = j < l->pointCount || newPoint ? l->pointAt(j) : nullptr) {
            p->rawX = paramToView(0, layerIndex, entry.x);
            p->x = CViewNumbers::clamp01(p->rawX);
            p->rawY = paramToView(1, layerIndex, entry.y);
            p->y = CViewNumbers::clamp01(p->rawY);
        }
        if (entry.old >= 0) moved[entry.old] = j;
        if (entry.old != j) changed = true;
        ++j;
    }
    // With the order unchanged, neither the parameter nor the references are written.
    if (!changed) return nullptr;

    // References follow their points to the new places, each moved once.
    auto follow = [&](CPointRef& r) {
        // The bound is the old count n, as moved has no entry beyond it.
        if (r.layer == layerIndex && r.point >= 0 && r.point < n) r.point = moved[r.point];
    };
    auto followAll = [&](CPointRefArray& list) {
        for (CPointRef& r : list) follow(r);
    };
    follow(m_pressedPoint);
    follow(m_hoveredPoint);
    followAll(m_hoveredPoints);
    if (m_selection) {
        followAll(m_selection->selected);
        if (m_selection->segmentEnds.count() == 2) {
            followAll(m_selection->segmentEnds);
            // The selection's ends are renumbered by now while the pressed segment still holds its
            // earlier pair; a difference between the two is recorded in the flag.
            if (m_pressedSegment >= 0 && m_pressedSegment < m_segments.count()) {
                const CSegment& s = m_segments[m_pressedSegment];
                if (!(s.first == m_selection->segmentEnds[0] && s.second == m_selection->segmentEnds[1]))
                    m_segmentEndsChanged = true;
            }
        }
    }
    if (CError* e = xy->setNormalizedRows(0, rows.count(), rows, true, group)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
