/*
 * Holds the layers of a graph editor with their points, selection sets and hover state, and
 * carries values both ways between parameters and points. A parameter change enters through
 * onLayerParamChanged, which adjusts the point count, reads values through paramToView and sorts
 * the layer. Edits go the other way: pending moves and changed marks are gathered first, then
 * commitEdits converts them with viewToParam where needed and writes them under undo. addPoint and
 * removePoint write their parameters directly and call refreshLayer to read the result back. init
 * must have bound the targets and chosen a selection set before the rest is used.
 */
#include "UI/Controls/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/QelMath.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CValueList.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// The colour slots the surface draws with (see prepareDraw).
const char* const kFixedSlots[] = {"/CSSelectBG", "/CSSelectLine", "/CSSegment"};

}  // namespace

// Grows the array with copies of the template until the index exists, and never shrinks it. The
// array can therefore hold more points than pointCount, which is the number that counts. Gives
// null for a negative index or when memory runs out.
CControlSurfaceStructs::CPoint* CControlSurfaceStructs::CLayer::pointAt(int32_t index)
{
    if (index < 0) return nullptr;
    while (points.count() <= index) {
        auto* p = new (std::nothrow) CPoint(pointTemplate);
        if (!p) return nullptr;
        if (!points.append(p)) {
            // The array did not take the point, so it is still owned here and would leak.
            delete p;
            return nullptr;
        }
    }
    return points[index];
}

CControlSurfaceBase::CControlSurfaceBase() = default;

// The undo step is closed while the rest of the object still exists. The selection sets belong to
// m_selections; m_selection merely points at one of them and is set to null once they are deleted.
CControlSurfaceBase::~CControlSurfaceBase()
{
    m_undo.close();
    for (auto& node : m_selections) delete node.value;
    m_selections.clear();
    m_selection = nullptr;
    for (CDrawnPoint* d : m_drawn) delete d;
    for (CLayer* l : m_layers) delete l;
}

void CControlSurfaceBase::registerHandlers(CClassInfo* info) { CView::registerHandlers(info); }

// Gives 1 without an area or with a scale that is not positive, so that dividing by it is
// possible.
double CControlSurfaceBase::windowScale() const
{
    const double s = getArea() ? getArea()->getTotalScale() : 1.0;
    return s > 0.0 ? s : 1.0;
}

// ---- Set-up ---------------------------------------------------------------------------------

CError* CControlSurfaceBase::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    // Creates the set for the starting key, so m_selection is there before the first layer or
    // parameter arrives.
    if (CError* e = updateSelectionSet()) return QEL_PASS(e, getFullName());

    m_settings.init(this, CString("ui.global-settings"));
    m_settings.required = true;
    m_graph.init(this, CString::empty(), CString::empty(), nullptr, CString("graph"));
    m_client.init(this, CString::empty(), CString::empty(), nullptr, CString("interface-client"));
    m_colorSwatch.init(this, CString::empty(), CString::empty(), nullptr, CString("color-swatch"));
    m_colorSwatch.required = true;
    m_palette.init(this, CString("ui.palette"));
    m_palette.listenEvent(CString("dynamic-palette-updated"), CString("dynamic-palette-updated"));
    // The undo helper gets its client only if that client can already be found at this point.
    if (CAudioInterfaceClient* client = m_client.resolve()) m_undo.init(client);

    CStringArray rulers;
    getAttrString("ruler").split(' ', rulers, true, true);
    // The attribute lists ruler names separated by spaces; each is turned into a full name before
    // it is stored.
    for (int32_t i = 0; i < rulers.count(); ++i) m_rulers.add(resolveFullName(rulers[i]));

    // These attributes are copied into members once, and the editing code below works from the
    // members.
    m_brushHorizon = getAttrDouble("brush-size-horizon-segment");
    m_brushHovered = getAttrDouble("brush-size-hovered-segment");
    m_brushSegment = getAttrDouble("brush-size-segment");
    m_copyFreqToClipboard = getAttrBool("copy-freq-to-clipboard");
    m_freehandDelta = getAttrDouble("freehand-right-button-delta");
    m_dblClickAddsPoint = getAttrBool("is-dblclick-add-point");
    m_drawSegments = getAttrBool("is-draw-segments");
    m_freehandAllowed = getAttrBool("is-freehand-mode-allowed");
    m_scaleMultiple = getAttrBool("is-scale-multiple-points");
    m_selectionAreaEnabled = getAttrBool("is-selection-area-enabled");
    m_simpleXYIgnoreMinMax = getAttrBool("is-simple-xy-ignore-minmax");
    m_simpleXY = getAttrBool("is-simple-xy-param-mode");
    m_snapAddBand = getAttrBool("is-snap-add-band");
    m_snapAddBandToCurrent = getAttrBool("is-snap-add-band-to-current");
    m_sweepingEnabled = getAttrBool("is-sweeping-enabled");
    m_zoomingEnabled = getAttrBool("is-zooming-enabled");
    m_maxDistSegment = getAttrDouble("max-dist-to-segment");
    m_maxPointNumber = getAttrInt("max-point-number-shown");
    m_maxPointNumberGroups = getAttrInt("max-point-number-shown-groups");
    m_minDistSegmentVertex = getAttrDouble("min-dist-to-segment-vertex");
    // The simple XY mode switches freehand drawing on whatever the attribute says.
    if (m_simpleXY) m_freehandAllowed = true;
    m_refreshPending = true;

    // The readout views follow these through the definitions' bindings.
    if (CError* e = setAttr(CString("curpos-active-color"), CString("Default"), true)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttr(CString("curpos-alignment"), CString("bottom"), true)) return QEL_PASS(e, getFullName());
    // Minus one stands for no band; the hide flags that follow all start set, so the readouts stay
    // out of sight until there is something to show.
    if (CError* e = setAttrInt(CString("curpos-band-sel"), -1)) return QEL_PASS(e, getFullName());
    for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values", "curpos-hide-td-values",
                             "curpos-y-hidden", "curpos-bw-hidden", "curpos-dyn-hidden"})
        if (CError* e = setAttrInt(CString(name), 1)) return QEL_PASS(e, getFullName());

    // The plot has no real size yet. A small width and height that are not zero keep the divisions
    // in addPoint defined.
    m_plot[2] = m_plot[3] = 0.001;
    m_rectRegion = addRegion();
    m_crosshairRegion[0] = addRegion();
    m_crosshairRegion[1] = addRegion();
    m_crosshairShown = false;

    // A view that shares its colours must leave the slots alone, since changing them would change
    // the colours of the view it shares with. Slots 0 to 2 take the fixed paths, while 3 and 6
    // come from attributes.
    if (CViewColors* colors = getColors(); colors && !sharesColors()) {
        for (int32_t i = 0; i < 3; ++i) colors->setSlotPath(i, CString(kFixedSlots[i]));
        colors->setSlotPath(3, getAttrString("segment-underlay-color"));
        colors->setSlotPath(4, CString("/CrosshairLine"));
        colors->setSlotPath(5, CString("/GraphCurrentLines"));
        colors->setSlotPath(6, getAttrString("colorized-bands-color-modifier"));
    }

    // Triples of from, to and type; an incomplete last triple is ignored.
    m_bandTypes.clear();
    CStringArray pieces;
    getAttrString("add-band-auto-types").split(',', pieces, true, true);
    // "100,200,3" becomes type 3 for values from 100 to 200. The order of the triples is kept and
    // matters, because autoBandType takes the first one that fits.
    for (int32_t i = 0; i + 2 < pieces.count(); i += 3) {
        auto number = [&](int32_t k) { return CString::trim(pieces[k]).toInt(0); };
        m_bandTypes.append(CBandType{number(i + 2), number(i), number(i + 1)});
    }

    // Like the graph and the interface client above, these four are not marked as required.
    m_scrollerX.init(this, CString::empty(), CString::empty(), nullptr, CString("scroller-base-view-x"));
    m_scrollerY.init(this, CString::empty(), CString::empty(), nullptr, CString("scroller-base-view-y"));
    m_scrollerYAlt.init(this, CString::empty(), CString::empty(), nullptr, CString("scroller-base-view-y-alt"));
    m_spectrumContainer.init(this, CString::empty(), CString::empty(), nullptr, CString("spectrum-container"));
    return nullptr;
}

CError* CControlSurfaceBase::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    // The sweep is set up before the events below are sent, so whoever reacts to them finds the
    // surface complete.
    m_sweep.setUp(this);
    listenWindowRender(CString("auto-scroll-timer"));
    requestExportedReadouts();
    if (CError* e = sendEvent(CString("control-surface-ready"))) return QEL_PASS(e, getFullName());
    if (CError* e = sendEvent(CString("colorized-bands-enable-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CControlSurfaceBase::uninit()
{
    // The open step lives on the audio side; it goes before the interface client does.
    m_undo.close();
    CView::uninit();
}

// Nothing happens at this level. onLayerParamChanged calls this after reading points, and addPoint
// calls updateDrawnPoints, empty here too, after adding one.
CError* CControlSurfaceBase::updateScrollOffset() { return nullptr; }

CError* CControlSurfaceBase::updateDrawnPoints() { return nullptr; }

// ---- Helpers ------------------------------------------------------------------------------

void CControlSurfaceBase::markRefresh()
{
    m_refreshPending = true;
    invalidate();
}

// Hovered points are kept as plain indices. When points are added, removed or replaced, an old
// index could name another point, so the hover is dropped.
void CControlSurfaceBase::clearHover()
{
    m_hoveredPoints.clear();
    m_hoveredPoint = m_noPoint;
}

CError* CControlSurfaceBase::queueAreaUpdate()
{
    if (CViewArea* area = getArea()) area->forceUpdate();
    return nullptr;
}

// Compares with pointCount and not with the size of the array, which can hold spare points left
// over from a larger count.
bool CControlSurfaceBase::validRef(const CPointRef& ref) const
{
    const CLayer* l = layer(ref.layer);
    return l && ref.point >= 0 && ref.point < l->pointCount;
}

// A layer can be edited by the mouse only if it is editable, has all its parameters active and
// does not hide its points. The hit tests use this as their filter.
bool CControlSurfaceBase::isUsable(int32_t layerIndex) const
{
    const CLayer* l = layer(layerIndex);
    return l && l->editable && !l->paramsIncomplete && !l->pointsHidden;
}

// The combined XY parameter is chosen in simple mode only. Otherwise it is the X parameter, which
// may be null.
CUIParam* CControlSurfaceBase::positionParam(const CLayer* l) const
{
    if (!l) return nullptr;
    return m_simpleXY && l->params[kParamXY] ? l->params[kParamXY] : l->params[kParamX];
}

CError* CControlSurfaceBase::setAttrIntChecked(const char* name, int32_t value)
{
    if (CError* e = setAttrInt(CString(name), value)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// The parameter counts points from 1, with 0 for none, as onLayerParamChanged reads it: point
// index 4 is written as 5. A layer without the parameter is passed over quietly.
CError* CControlSurfaceBase::writeSelectionParam(int32_t layerIndex, int32_t value)
{
    CLayer* l = layer(layerIndex);
    CUIParam* sel = l ? l->params[kParamSel] : nullptr;
    if (!sel) return nullptr;
    CUIParamValue v;
    v[0] = value;
    if (CError* e = sel->setValue(0, -1, v)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CControlSurfaceBase::setDragLock(int32_t axis, bool on, bool toZero)
{
    bool& lock = axis == 0 ? m_dragInfo.lockX : m_dragInfo.lockY;
    // A call that changes nothing must leave early, or it would replace the held values with those
    // of a drag that has moved on.
    if (lock == on) return;
    lock = on;
    for (int32_t i = 0; i < m_dragInfo.segmentCount(); ++i) {
        // Every dragged segment keeps its present position and sum on this axis, or zero if asked,
        // at the moment the lock changes in either direction.
        CDragInfo::CSegment* s = m_dragInfo.segment(i);
        s->heldPosition[axis] = toZero ? 0.0 : s->position[axis];
        s->heldSum[axis] = toZero ? 0.0 : s->sum[axis];
    }
}

// ---- Layers and points ------------------------------------------------------------------------

int32_t CControlSurfaceBase::addLayer(const CString& name)
{
    auto* l = new CLayer;
    if (!l) return -1;
    l->name = name;
    m_layers.append(l);
    return m_layers.count() - 1;
}

// Returns the first layer with the name, so of two equal names the later one cannot be found this
// way. Minus one means none.
int32_t CControlSurfaceBase::findLayer(const CString& name) const
{
    for (int32_t i = 0; i < m_layers.count(); ++i)
        if (m_layers[i]->name == name) return i;
    return -1;
}

// Checks the reference first; without this, pointAt would create points for an index past the
// count.
CControlSurfaceStructs::CPoint* CControlSurfaceBase::getPoint(const CPointRef& ref)
{
    if (!validRef(ref)) return nullptr;
    return m_layers[ref.layer]->pointAt(ref.point);
}

CError* CControlSurfaceBase::getPointCount(int32_t layerIndex, int32_t* count, int32_t* maximum, int32_t group)
{
    *count = *maximum = 0;
    // An unknown layer reports zero points and no error, because both results were cleared above.
    CLayer* l = layer(layerIndex);
    if (!l) return nullptr;
    if (CUIParam* c = l->params[kParamCount]) {
        *count = int32_t(std::floor(c->getValue(0, group)[0]));
        *maximum = int32_t(std::floor(c->getMaxValue(0)));
        return nullptr;
    }
    // Only the simple curve may do without a count parameter. There the number of elements in the
    // first of XY, X and Y that exists is the count, with 999 as its maximum.
    if (!m_simpleXY)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CControlSurfaceBase_getPointCount_NoUIParamCount UIParamCount not defined.");
    for (int32_t which : {kParamXY, kParamX, kParamY})
        if (CUIParam* p = l->params[which]) {
            *count = p->getElementCount(group);
            break;
        }
    *maximum = 999;
    return nullptr;
}

// Minus one means the layer has no filter mode at all, which differs from 0, the mode of a band
// that is switched off.
int32_t CControlSurfaceBase::getPointFilterMode(const CPointRef& ref)
{
    CLayer* l = layer(ref.layer);
    CUIParam* mode = l ? l->params[kParamFilterMode] : nullptr;
    if (!mode) return -1;
    return int32_t(roundHalfAway(mode->getValue(ref.point)[0]));
}

// Takes the group from the first position parameter that exists, looking at X, then Y, then XY.
int32_t CControlSurfaceBase::getLayerGroup(int32_t layerIndex)
{
    CLayer* l = layer(layerIndex);
    if (!l) return -1;
    for (int32_t which : {kParamX, kParamY, kParamXY})
        if (CUIParam* p = l->params[which]) return p->group();
    return -1;
}

// Finds the range, the parameter and the component for one axis. A combined XY parameter holds x
// in component 0 and y in component 1, while a separate one uses component 0. On false,
// paramToView and viewToParam hand their input back unchanged.
bool CControlSurfaceBase::axisMapping(int32_t axis, int32_t layerIndex, CMinMax** range, CUIParam** param,
                                      int32_t* component)
{
    CLayer* l = layer(layerIndex);
    if (!l || (m_simpleXY && m_simpleXYIgnoreMinMax)) return false;
    *range = axis == 0 ? l->xRange.resolve() : l->yRange.resolve();
    *param = l->params[kParamXY];
    *component = *param ? axis : 0;
    if (!*param) *param = l->params[axis == 0 ? kParamX : kParamY];
    return *range && *param;
}

// Goes from normalized to displayed value, then to a place within the view's range. If the
// parameter shows 0 to 100 and the range is 20 to 60, then 0.3 is displayed as 30 and lies at (30
// - 20) / 40 = 0.25; a scale power of 2 makes that 0.0625. The result can fall outside 0 to 1, so
// readPointFromParams keeps it raw and clamps a copy.
double CControlSurfaceBase::paramToView(int32_t axis, int32_t layerIndex, double p)
{
    CMinMax* range = nullptr;
    CUIParam* param = nullptr;
    int32_t component = 0;
    if (!axisMapping(axis, layerIndex, &range, &param, &component)) return p;
    const double lo = param->normalizedToDisplay(component, 0.0), hi = param->normalizedToDisplay(component, 1.0);
    const double mn = range->minimum(), mx = range->maximum();
    double d, t;
    // The logarithmic form needs positive limits on both sides. Otherwise the value stays at the
    // parameter's lower limit, or the position becomes 0.
    if (range->isLog()) {
        d = lo > 0.0 && hi > 0.0 ? lo * std::pow(hi / lo, p) : lo;
        t = mn > 0.0 && mx > 0.0 ? std::log(d / mn) / std::log(mx / mn) : 0.0;
    } else {
        d = lo + (hi - lo) * p;
        t = nearlyEqual(mx, mn) ? 0.0 : (d - mn) / (mx - mn);
    }
    const double power = range->scalePower() == 0.0 ? 1.0 : range->scalePower();
    if (power == 1.0) return t;
    // Below the range the result is 0, because a negative base has no real power for a fractional
    // exponent.
    return t < 0.0 ? 0.0 : std::pow(t, power);
}

// The inverse of paramToView, step by step backwards: 0.0625 with a power of 2 gives 0.25, that is
// 30 in a range of 20 to 60, and 0.3 for a parameter showing 0 to 100. A change to one of the two
// needs the same change in the other, or points would drift on each write.
double CControlSurfaceBase::viewToParam(int32_t axis, int32_t layerIndex, double v)
{
    CMinMax* range = nullptr;
    CUIParam* param = nullptr;
    int32_t component = 0;
    if (!axisMapping(axis, layerIndex, &range, &param, &component)) return v;
    const double lo = param->normalizedToDisplay(component, 0.0), hi = param->normalizedToDisplay(component, 1.0);
    const double mn = range->minimum(), mx = range->maximum();
    const bool log = range->isLog();
    const double power = range->scalePower() == 0.0 ? 1.0 : range->scalePower();
    double d = mn;
    if (!log || (mn > 0.0 && mx > 0.0)) {
        // A dragged position may lie below the range; a bent scale has no root there.
        const double u = power == 1.0 ? v : std::pow(std::max(0.0, v), 1.0 / power);
        d = log ? mn * std::pow(mx / mn, u) : mn + (mx - mn) * u;
    }
    if (log) return lo > 0.0 && hi > 0.0 ? std::log(d / lo) / std::log(hi / lo) : 0.0;
    // A parameter whose displayed limits coincide gives 0 instead of dividing by zero.
    return nearlyEqual(hi, lo) ? 0.0 : (d - lo) / (hi - lo);
}

// With a valid glue a position may lie outside 0 to 1 and is passed through untouched.
double CControlSurfaceBase::clampToView(double v) const { return m_glueValid ? v : CViewNumbers::clamp01(v); }

// ---- Other views ------------------------------------------------------------------------------

bool CControlSurfaceBase::isPointSelected(CUIParam* param, int32_t element)
{
    // Without a selection set every element counts as selected.
    return !m_selection || m_selection->containsByParam(param, element);
}

// Uses the point's horizontal place on the current layer, from 0 to 1, as the hue. An index
// without a point gives 0.
double CControlSurfaceBase::getPointHue(int32_t point)
{
    CLayer* l = layer(m_currentLayer);
    if (!l || point < 0 || point >= l->points.count()) return 0.0;
    return CViewNumbers::clamp01(l->points[point]->x);
}

// Builds the list from the selected points of the current layer, leaving out bands that are
// switched off, and adds the hovered one even if it is off. The old list moves to previous only
// when something differs, so after a call that returns false both lists are as they were.
bool CControlSurfaceBase::updateHighlightedPoints(int32_t hovered, CIntArray& current, CIntArray& previous)
{
    if (!m_selection) return false;
    CIntArray next;
    CLayer* l = layer(m_currentLayer);
    CUIParam* mode = l ? l->params[kParamFilterMode] : nullptr;
    for (const CPointRef& r : m_selection->selected) {
        if (r.layer != m_currentLayer) continue;
        if (mode && mode->getValue(r.point)[0] == 0.0) continue;
        next.append(r.point);
    }
    if (hovered >= 0 && !next.contains(hovered)) next.append(hovered);
    bool changed = next.count() != current.count();
    // The comparison goes by position, so the same points in another order count as a change.
    for (int32_t i = 0; !changed && i < next.count(); ++i) changed = next[i] != current[i];
    if (changed) {
        previous = current;
        current = next;
    }
    return changed;
}

// ---- Hit tests ---------------------------------------------------------------------------------

int32_t CControlSurfaceBase::findDrawnPoint(bool editableOnly, bool xOnly, bool ignoreRects, double x, double y,
                                            double maxDistance)
{
    // The limit comes in layout units and is scaled to window pixels.
    double best = maxDistance * windowScale();
    int32_t found = -1;
    // Runs from the last entry to the first and accepts only a strictly smaller distance, so of
    // two points equally near the later entry wins.
    for (int32_t i = m_drawnCount - 1; i >= 0; --i) {
        const CDrawnPoint* d = m_drawn[i];
        if (editableOnly && !isUsable(d->ref.layer)) continue;
        double distance;
        // With xOnly neither the hit rectangle nor the vertical distance plays a part.
        if (xOnly) {
            distance = std::fabs(d->x - x);
        } else {
            // Callers that pass 1e10 leave the decision to this rectangle; the distance then only
            // chooses among the points whose rectangles contain the position.
            if (!ignoreRects && !insideRect(d->hit, x, y)) continue;
            distance = std::hypot(d->x - x, d->y - y);
        }
        if (distance < best) {
            best = distance;
            found = i;
        }
    }
    return found;
}

// Works out where the pressed item lies now, after any movement: for a segment the place between
// its two ends where it was grabbed, for a point the point itself. Vertical positions count
// upwards, so 0.25 in a plot starting at 10 with a height of 100 gives 85. Returns false when the
// points no longer exist.
bool CControlSurfaceBase::getPressedAnchor(double* x, double* y)
{
    double ax = 0.0, ay = 0.0;
    if (m_pressedSegment >= 0 && m_pressedSegment < m_segments.count() && m_selection &&
        m_selection->segmentEnds.count() == 2) {
        const CSegment& s = m_segments[m_pressedSegment];
        const CPointRef a = m_selection->segmentEnds[0], b = m_selection->segmentEnds[1];
        const CPoint* p1 = getPoint(a);
        const CPoint* p2 = getPoint(b);
        if (!p1 || !p2) return false;
        // The selection may list the ends in the opposite order to the segment. The grab fraction
        // is then counted from the other end: 0.3 becomes 0.7.
        const double g = s.first == b && s.second == a ? 1.0 - m_segmentGrab : m_segmentGrab;
        ax = CViewNumbers::clamp01(p1->x + (p2->x - p1->x) * g);
        ay = p1->y + (p2->y - p1->y) * g;
    } else {
        const CPoint* p = getPoint(m_pressedPoint);
        if (!p) return false;
        ax = CViewNumbers::clamp01(p->x);
        ay = m_glueValid ? p->gluedY : p->y;
    }
    *x = m_plot[0] + ax * m_plot[2];
    *y = m_plot[1] + (1.0 - CViewNumbers::clamp01(ay)) * m_plot[3];
    return true;
}

// ---- Readouts and sliders ------------------------------------------------------------------------

void CControlSurfaceBase::requestExportedReadouts()
{
    // Several changes in a row share one posted event; while it is pending, further requests do
    // nothing.
    if (m_readoutsPending) return;
    m_readoutsPending = true;
    CAttrMap params;
    postEventBridged(getFullName(), CString("update-exported-readouts"), params);
}

void CControlSurfaceBase::refreshSliders()
{
    if (!m_sliderMode) return;
    // A snapshot of equal length allows a comparison entry by entry, and just the strips that
    // changed are redrawn. With another length it is built anew below.
    if (m_snapshot.count() == m_drawnCount) {
        for (int32_t i = 0; i < m_drawnCount; ++i) {
            CSnapshot& s = m_snapshot[i];
            const CPoint* p = getPoint(s.ref);
            if (!p) continue;
            const bool hovered = m_hoveredPoints.contains(s.ref);
            const bool selected = m_selection && m_selection->contains(s.ref);
            if (!CViewNumbers::differs(s.x, p->x) && !CViewNumbers::differs(s.y, p->y) && s.hovered == hovered &&
                s.selected == selected)
                continue;
            s.x = p->x;
            s.y = p->y;
            s.hovered = hovered;
            s.selected = selected;
            if (s.ref.point < m_sliderCount) {
                m_drawnStale = true;
                // The strip is stretched over the full height or width of the view, so it covers
                // the bar both before and after its change of length.
                CViewRect strip = m_sliders[s.ref.point].bar;
                const CLayer* l = layer(s.ref.layer);
                if (l && l->vertical) {
                    strip.y = 0.0;
                    strip.height = viewHeight();
                } else {
                    strip.x = 0.0;
                    strip.width = viewWidth();
                }
                invalidateRect(strip);
            }
        }
    } else {
        m_snapshot.clear();
        for (int32_t i = 0; i < m_drawnCount; ++i) {
            const CDrawnPoint* d = m_drawn[i];
            const CPoint* p = getPoint(d->ref);
            m_snapshot.append(CSnapshot{p ? p->x : 0.0, p ? p->y : 0.0, d->ref, m_hoveredPoints.contains(d->ref),
                                        m_selection && m_selection->contains(d->ref)});
        }
    }
    queueAreaUpdate();
}

// ---- Selection sets ------------------------------------------------------------------------------

CError* CControlSurfaceBase::updateSelectionSet()
{
    // Nothing is done while the wanted key is the one in use. The key is only requested in
    // onLayerParamChanged; the switch happens here. One set is kept for each key and found again
    // when its key returns.
    if (m_selection && m_requestedKey == m_selectionKey) return nullptr;
    CControlSurfaceSelection* previous = m_selection;
    auto* node = m_selections.find(m_requestedKey);
    CControlSurfaceSelection* next = node ? node->value : nullptr;
    if (!next) {
        next = new CControlSurfaceSelection(this);
        if (!next) return nullptr;
        // Out of memory the set is not kept (nor leaked): the previous one stays in use.
        auto* added = m_selections.findOrInsert(m_requestedKey);
        if (!added) {
            delete next;
            return nullptr;
        }
        added->value = next;
    }
    m_selectionKey = m_requestedKey;
    m_selection = next;
    if (previous && previous != next) next->carryOver(*previous);
    // A set that was out of use may refer to points that have gone since.
    next->validate();
    return nullptr;
}

// ---- Layer settings ----------------------------------------------------------------------------------

void CControlSurfaceBase::setLayerColorSwatch(int32_t layerIndex, CColorSwatch* swatch)
{
    CLayer* l = layer(layerIndex);
    // Setting the swatch already in use is ignored, which avoids a new binding and an area update.
    if (!l || !swatch || swatch == l->colorSwatch.resolve()) return;
    l->colorSwatch.init(this, swatch->getFullName());
    l->colorSwatch.required = true;
    queueAreaUpdate();
}

void CControlSurfaceBase::setLayerFreeformThreshold(int32_t layerIndex, double v)
{
    if (CLayer* l = layer(layerIndex)) l->freeformThreshold = v;
}

void CControlSurfaceBase::setLayerFreeformPointCount(int32_t layerIndex, int32_t v)
{
    if (CLayer* l = layer(layerIndex)) l->freeformPointCount = v;
}

void CControlSurfaceBase::setLayerDragSegments(int32_t layerIndex, bool v)
{
    CLayer* l = layer(layerIndex);
    if (!l || l->dragSegments == v) return;
    l->dragSegments = v;
    queueAreaUpdate();
}

void CControlSurfaceBase::setLayerEditable(int32_t layerIndex, bool v)
{
    CLayer* l = layer(layerIndex);
    if (!l || l->editable == v) return;
    l->editable = v;
    queueAreaUpdate();
}

// Switching sorting on sorts at once. Switching it off leaves the present order until sortPoints
// runs the next time.
void CControlSurfaceBase::setLayerSorted(int32_t layerIndex, bool v)
{
    CLayer* l = layer(layerIndex);
    if (!l || l->sorted == v) return;
    l->sorted = v;
    if (v) sortPoints(layerIndex);
}

void CControlSurfaceBase::setLayerVertical(int32_t layerIndex, bool v)
{
    CLayer* l = layer(layerIndex);
    if (!l || l->vertical == v) return;
    l->vertical = v;
    // The sort key changes between x and y with the direction, so the old order no longer holds.
    if (l->sorted) sortPoints(layerIndex);
}

void CControlSurfaceBase::setLayerShown(int32_t layerIndex, bool v)
{
    CLayer* l = layer(layerIndex);
    if (!l || l->shown == v) return;
    l->shown = v;
    queueAreaUpdate();
}

// Index 0 is the x range, 1 the y range and any other the alternative y range. The first two are
// listened to, because new limits move the points, while the third is only marked as required.
void CControlSurfaceBase::setLayerRange(int32_t layerIndex, int32_t which, const CString& fullName)
{
    CLayer* l = layer(layerIndex);
    if (!l) return;
    CTarget<CMinMax*>& t = which == 0 ? l->xRange : which == 1 ? l->yRange : l->yAltRange;
    t.init(this, fullName);
    if (which == 2)
        t.required = true;
    else
        t.listenEvent(CString("min-max-update"), CString("min-max-update"));
}

void CControlSurfaceBase::setLayerFilterModeList(int32_t layerIndex, const CString& fullName)
{
    if (CLayer* l = layer(layerIndex)) l->filterModeList = fullName;
}

void CControlSurfaceBase::setLayerLinkedLayer(int32_t layerIndex, const CString& name)
{
    if (CLayer* l = layer(layerIndex)) l->linkedLayer = name;
}

void CControlSurfaceBase::setLayerMinDistance(int32_t layerIndex, double v)
{
    if (CLayer* l = layer(layerIndex)) l->minDistance = v;
}

// Keeps the pointer as given. Null empties the slot, which the code here allows for by testing a
// slot before using it; an index outside the slots is ignored.
void CControlSurfaceBase::setLayerParam(int32_t layerIndex, int32_t which, CUIParam* param)
{
    CLayer* l = layer(layerIndex);
    if (l && which >= 0 && which < kParamSlots) l->params[which] = param;
}

// ---- Segments and hover ----------------------------------------------------------------------

int32_t CControlSurfaceBase::hitTestSegment(bool usableOnly, double x, double y)
{
    if (m_segments.isEmpty()) return -1;
    // Segments are stored with the area's origin included, so the pointer is shifted by it before
    // measuring.
    const double px = x + areaX(), py = y + areaY();
    const double r = m_minDistSegmentVertex * windowScale();
    double best = m_maxDistSegment * windowScale();
    int32_t found = -1;
    for (int32_t i = 0; i < m_segments.count(); ++i) {
        const CSegment& s = m_segments[i];
        if (usableOnly && !isUsable(s.first.layer)) continue;
        const double ax = s.v[0], ay = s.v[1], bx = s.v[2], by = s.v[3];
        double distance;
        if (r * r > (px - ax) * (px - ax) + (py - ay) * (py - ay) || r * r > (px - bx) * (px - bx) + (py - by) * (py - by)) {
            distance = 1e10;  // near an end the point itself is the target
        } else {
            // The dot product tells where the pointer falls along the segment: at or before the
            // start, at or past the end, or between. For a segment from (0, 0) to (10, 0) and the
            // pointer at (4, 3) it is 40 of 100, so the foot is (4, 0) and the distance 3. A
            // segment without length gives 0 and takes the first branch, so nothing is divided by
            // zero.
            const double d = (px - ax) * (bx - ax) + (py - ay) * (by - ay);
            const double length2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
            if (d <= 0.0)
                distance = std::hypot(px - ax, py - ay);
            else if (d >= length2)
                distance = std::hypot(px - bx, py - by);
            else
                distance = std::hypot(px - (ax + d / length2 * (bx - ax)), py - (ay + d / length2 * (by - ay)));
        }
        if (best > distance) {
            best = distance;
            found = i;
        }
    }
    return found;
}

// Finds the nearest place on the segment and returns how far along it lies, from 0 at the first
// end to 1 at the second. Unlike the stored ends, the place is given relative to the view, because
// the area's origin is taken off. Below a length of 0.001 the fraction is 0, which avoids dividing
// by almost nothing.
double CControlSurfaceBase::projectOnSegment(const CSegment& segment, double x, double y, double* px, double* py,
                                             double* length)
{
    const double ax = segment.v[0] - areaX(), ay = segment.v[1] - areaY();
    const double bx = segment.v[2] - areaX(), by = segment.v[3] - areaY();
    const double d = (x - ax) * (bx - ax) + (y - ay) * (by - ay);
    const double length2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    if (d <= 0.0) {
        *px = ax;
        *py = ay;
    } else if (d >= length2) {
        *px = bx;
        *py = by;
    } else {
        *px = ax + d / length2 * (bx - ax);
        *py = ay + d / length2 * (by - ay);
    }
    *length = std::sqrt(length2);
    return *length < 0.001 ? 0.0 : std::hypot(*px - ax, *py - ay) / *length;
}

void CControlSurfaceBase::updateHover(double x, double y)
{
    m_pointer[0] = x;
    m_pointer[1] = y;
    m_hoveredSegment = -1;
    // The large distance means the hit rectangles alone limit the search.
    const int32_t hit = findDrawnPoint(true, false, false, x, y, 1e10);
    m_hoveredPoints.clear();
    m_hoveredPoint = m_noPoint;
    if (hit >= 0) {
        m_hoveredPoint = m_drawn[hit]->ref;
        m_hoveredPoints.append(m_hoveredPoint);
    }
    markRefresh();
    // Points take precedence: a segment is looked for only when no point is under the pointer.
    if (m_hoveredPoints.isEmpty()) m_hoveredSegment = hitTestSegment(true, x, y);
    m_hoveredSlider = m_noPoint;
    // Slider bars are tested on their own, whatever was found above, and the first bar that
    // contains the pointer wins.
    for (int32_t i = 0; i < m_sliderCount; ++i)
        if (insideRect(m_sliders[i].bar, x, y)) {
            m_hoveredSlider = m_sliders[i].ref;
            break;
        }
    updateSnapAddTarget();
}

bool CControlSurfaceBase::isInRectangle(double x, double y) const
{
    double left = m_rect[0], top = m_rect[1], width = m_rect[2], height = m_rect[3];
    // A real rectangle is widened by 7 on each side, so one from 100 with a width of 50 accepts x
    // from 93 up to 157. A collapsed one is not widened, and without width or height it contains
    // nothing.
    if (width >= 1e-5 && height >= 1e-5) {
        left -= 7.0;
        top -= 7.0;
        width += 14.0;
        height += 14.0;
    }
    return x >= left && y >= top && x < left + width && y < top + height;
}

// ---- Editing with undo -----------------------------------------------------------------------

int32_t CControlSurfaceBase::autoBandType(int32_t layerIndex, double xParamNorm)
{
    CLayer* l = layer(layerIndex);
    CUIParam* x = positionParam(l);
    if (!x || !x->bridge()) return 0;
    // The value is rounded before the comparison, so 200.4 still belongs to a band from 100 to
    // 200. Both limits are included, and when no entry fits the type is 0.
    const double f = roundHalfAway(x->bridge()->toPlain(0, xParamNorm));
    for (const CBandType& t : m_bandTypes)
        if (t.from <= f && f <= t.to) return t.type;
    return 0;
}

// Adds a band at the position, or a point to the curve in simple mode. A band is written as
// element n, the count before the add, and the count parameter is raised last so that the band
// appears with its values in place. Temporary bands leave the undo step and the selection
// parameter alone.
CError* CControlSurfaceBase::addPoint(int32_t layerIndex, bool temporary, int32_t group, double x, double y)
{
    // Cleared first, so a refused add does not leave the point of an earlier call behind.
    m_newPoint = m_noPoint;
    CLayer* l = layer(layerIndex);
    CUIParam* count = l ? l->params[kParamCount] : nullptr;
    const bool curve = m_simpleXY && !temporary;
    if (!l || (!count && !m_simpleXY)) return nullptr;
    clearHover();
    markRefresh();
    if (m_selection) m_selection->clear(true);
    // The shown defaults become elements before anything joins them.
    if (curve && m_pointsFromDefaults && l->pointCount > 0) {
        // Marking a single point is enough: while defaults are on show, markPointChanged marks the
        // whole layer instead.
        markPointChanged(CPointRef{layerIndex, 0});
        if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
    }

    // Turns view pixels into plot fractions: with the plot starting at 20 and 100 wide, x 70 gives
    // 0.5. The vertical one is turned over so that it grows upwards.
    const double xn = (x - m_plot[0]) / m_plot[2];
    const double yn = 1.0 - (y - m_plot[1]) / m_plot[3];
    if (curve) {
        // A new point must lie inside the curve's x range, which its ends hold.
        const CPoint* first = l->pointCount > 0 ? l->pointAt(0) : nullptr;
        const CPoint* last = l->pointCount > 0 ? l->pointAt(l->pointCount - 1) : nullptr;
        if (!first || !last || xn < first->x + 0.001 || xn > last->x - 0.001) return nullptr;
        if (CError* e = addCurvePoint(layerIndex, group, xn, yn)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (!count) return nullptr;
    const int32_t n = int32_t(roundHalfAway(count->getValue(0, group)[0]));
    // A layer already at its maximum takes no more: with 24 of 24 bands the call ends without an
    // error.
    if (n < 0 || n >= int32_t(std::floor(count->getMaxValue(0)))) return nullptr;
    for (int32_t which : {kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode, kParamCount}) {
        CUIParam* p = l->params[which];
        if (!p) continue;
        if (!temporary) m_undo.addUIParam(p);
        CUIParamValue v;
        CError* e = nullptr;
        if (which == kParamCount) {
            v[0] = roundHalfAway(count->getValue(0, group)[0]) + 1.0;
            e = p->setValue(0, group, v);
        } else if (which == kParamX) {
            v[0] = CViewNumbers::clamp01(viewToParam(0, layerIndex, xn));
            e = p->setNormalizedValue(n, group, v);
        } else if (which == kParamY) {
            v[0] = CViewNumbers::clamp01(viewToParam(1, layerIndex, yn));
            e = p->setNormalizedValue(n, group, v);
        } else if (which == kParamFilterMode && temporary && m_sweep.temporaryFilterMode != -1) {
            // A temporary band takes its type and bandwidth from the sweep's settings instead of
            // the defaults.
            v[0] = m_sweep.temporaryFilterMode;
            e = p->setValue(n, group, v);
        } else if (which == kParamBW && temporary) {
            v[0] = m_sweep.temporaryBandwidth;
            e = p->setValue(n, group, v);
        } else if (which == kParamFilterMode && l->params[kParamX]) {
            // The type follows from the position through the add-band table, unless the sweep has
            // set one above.
            v[0] = autoBandType(layerIndex, viewToParam(0, layerIndex, xn));
            e = p->setValue(n, group, v);
        } else {
            v[0] = p->getDefaultNormalized(n, 0);
            e = p->setNormalizedValue(n, group, v);
        }
        if (e) return QEL_PASS(e, getFullName());
    }
    if (!temporary) m_undo.submit(CString("Control point add"));
    // Reading back here raises the point count, so the new point exists before the selection
    // parameter, which counts from 1, names it.
    refreshLayer(layerIndex);
    if (!temporary)
        if (CError* e = writeSelectionParam(layerIndex, n + 1)) return QEL_PASS(e, getFullName());
    if (CError* e = updateDrawnPoints()) return QEL_PASS(e, getFullName());
    m_newPoint = CPointRef{layerIndex, n};
    return nullptr;
}

// Gives the distance in octaves from the position to the nearest band that is switched on, kept
// between 0.25 and 2.5. From 1000 to 2000 that is 1; from 100 to 1600 it would be 4 and becomes
// 2.5. The fallback is returned when there is no such band or when one of the two values is below
// 1.
double CControlSurfaceBase::getSnapBandwidth(int32_t layerIndex, double xNorm, double fallback)
{
    CLayer* l = layer(layerIndex);
    CUIParam* x = l ? l->params[kParamX] : nullptr;
    if (!x || !x->bridge()) return fallback;
    const double f0 = x->bridge()->toPlain(0, viewToParam(0, layerIndex, xNorm));
    if (f0 < 1.0) return fallback;
    const CPoint* nearest = nullptr;
    double best = 0.0;
    for (int32_t i = 0; i < l->pointCount; ++i) {
        const CPoint* p = l->pointAt(i);
        if (!p || p->filterMode == 0) continue;
        // Nearness is judged by distance in the view; the octaves are worked out afterwards for
        // the winner only.
        const double d = std::fabs(xNorm - p->x);
        if (!nearest || d < best) {
            nearest = p;
            best = d;
        }
    }
    if (!nearest) return fallback;
    const double fn = x->bridge()->toPlain(0, viewToParam(0, layerIndex, nearest->x));
    if (fn < 1.0) return fallback;
    return std::clamp(std::fabs(std::log(fn / f0)) / std::log(2.0), 0.25, 2.5);
}

// Switches a band off by saving its type and writing 0, and on again by restoring the saved type.
// If none was saved, the type comes from the band's position through autoBandType. With keepOn a
// band that is already on keeps its type.
CError* CControlSurfaceBase::toggleBandMode(const CPointRef& ref, bool keepOn, bool submitUndo, bool* reglue)
{
    if (reglue) *reglue = false;
    CLayer* l = layer(ref.layer);
    CUIParam* mode = l ? l->params[kParamFilterMode] : nullptr;
    CUIParam* previous = l ? l->params[kParamPrevFilterMode] : nullptr;
    if (!mode || !previous || !validRef(ref)) return nullptr;
    // The previous type is one value for the layer, not one per band.
    const int32_t prevElement = previous->getElementCount() > ref.point ? ref.point : 0;
    const double m = roundHalfAway(mode->getValue(ref.point)[0]);
    const double p = roundHalfAway(previous->getValue(prevElement)[0]);
    m_undo.addUIParam(mode);
    CUIParamValue v;
    if (m != 0.0) {
        if (keepOn) return nullptr;
        // The type has to be saved before the mode is cleared, since it is read from the mode
        // parameter.
        m_undo.addUIParam(previous);
        v[0] = mode->getValue(ref.point)[0];
        if (CError* e = previous->setValue(prevElement, -1, v)) return QEL_PASS(e, getFullName());
        v[0] = 0.0;
        if (CError* e = mode->setValue(ref.point, -1, v)) return QEL_PASS(e, getFullName());
    } else {
        const CPoint* point = getPoint(ref);
        v[0] = p != 0.0 ? previous->getValue(prevElement)[0]
                        : double(autoBandType(ref.layer, viewToParam(0, ref.layer, point ? point->x : 0.0)));
        if (CError* e = mode->setValue(ref.point, -1, v)) return QEL_PASS(e, getFullName());
        // Forced, so the current band is published whatever its mode reads at this moment.
        if (CError* e = updateCurrentGraphPoint(true)) return QEL_PASS(e, getFullName());
        // The caller is told to glue again only when a saved type came back while a glue is valid.
        if (reglue && p != 0.0) *reglue = m_glueValid;
    }
    if (submitUndo) m_undo.submit(CString("Filter type change"));
    CAttrMap params;
    params.setInt("index", ref.point);
    if (CError* e = sendEvent(CString("band-mode-changed"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceBase::openFilterTypePopup(double x, double y)
{
    if (m_sliderMode || m_simpleXY || !m_selection) return nullptr;
    const int32_t hit = findDrawnPoint(true, false, false, x, y, 1e10);
    // With nothing hit the reference is the empty one, and the layer test below ends the call.
    const CPointRef ref = hit >= 0 ? drawnPoint(hit)->ref : m_noPoint;
    const CLayer* l = layer(ref.layer);
    if (!l || l->filterModeList.isEmpty()) return nullptr;
    // The band it opens for becomes the selection: the chosen type is the one set.
    m_selection->clear(false);
    if (CError* e = m_selection->clickSelect(false, true, false, x, y)) return QEL_PASS(e, getFullName());
    CAttrMap params;
    params.setString("popup-tag", getAttrString("popup-list-tag"));
    params.setInt("is-manual-coords", 1);
    params.setInt("is-popup-toggle-always-create", 1);
    // The popup expects layout units, so the area's origin is added in pixels and the sum divided
    // by the scale: 300 + 60 at scale 2 gives 180.
    params.setDouble("shift-x", (areaX() + x) / windowScale());
    params.setDouble("shift-y", (areaY() + y) / windowScale());
    params.setString("popup-inner-border", CString("LR6"));
    params.setString("popup-text-source", l->filterModeList);
    auto* list = dynamic_cast<CValueList*>(findObject(l->filterModeList));
    // An entry is marked only when one band is selected. The list's fixed items come first, so
    // with 2 of them mode 3 is entry 5.
    if (m_selection->selected.count() == 1 && list && l->param(kParamFilterMode))
        params.setInt("selected-item", list->fixedItemCount() + getPointFilterMode(m_selection->selected[0]));
    if (CError* e = runEvent(CString("popup-toggle"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceBase::updateCurrentGraphPoint(bool force)
{
    // The response graph follows the current band only while it is on.
    int32_t value = -1;
    if (validRef(m_currentPoint)) {
        const int32_t mode = getPointFilterMode(m_currentPoint);
        if (mode != 0 || force) value = m_currentPoint.point;
    }
    // An unchanged value is not written again, which spares whatever follows the attribute. Minus
    // one means no band.
    if (getAttrInt("current-graph-point") == value) return nullptr;
    if (CError* e = setAttrInt(CString("current-graph-point"), value)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// A point of -1 means the whole layer. Only then are the freeform switch and the count reset as
// well, the count last, after the values of the bands.
CError* CControlSurfaceBase::resetPoint(int32_t layerIndex, int32_t point, int32_t undoId)
{
    CLayer* l = layer(layerIndex);
    if (!l) return nullptr;
    auto reset = [&](int32_t which, int32_t element) -> CError* {
        CUIParam* p = l->params[which];
        // The second argument is true only when the caller brings no undo id of its own.
        return p ? p->resetToDefault(element, undoId == -1, false, -1, undoId) : nullptr;
    };
    if (point == -1)
        if (CError* e = reset(kParamFreeform, 0)) return QEL_PASS(e, getFullName());
    for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode})
        if (CError* e = reset(which, point)) return QEL_PASS(e, getFullName());
    if (point == -1)
        if (CError* e = reset(kParamCount, -1)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceBase::resetPointAt(bool alsoLinked, double x, double y)
{
    if (!m_sliderMode) return nullptr;
    const int32_t hit = findDrawnPoint(true, false, false, x, y, 1e10);
    if (hit >= 0 && validRef(m_drawn[hit]->ref)) {
        const CPointRef ref = m_drawn[hit]->ref;
        if (CError* e = resetPoint(ref.layer, ref.point, -1)) return QEL_PASS(e, getFullName());
        // The linked layer's point with the same index is reset too, if the layer exists and has
        // that many points.
        const int32_t linked = alsoLinked ? findLayer(m_layers[ref.layer]->linkedLayer) : -1;
        if (linked >= 0 && validRef(CPointRef{linked, ref.point}))
            if (CError* e = resetPoint(linked, ref.point, -1)) return QEL_PASS(e, getFullName());
    }
    clearHover();
    m_hoveredSlider = m_noPoint;
    markRefresh();
    return nullptr;
}

// ---- Writing edits to the parameters -------------------------------------------------------

void CControlSurfaceBase::copyPointToGroups(int32_t layerIndex, int32_t point, CValueMap& values,
                                            CMap<int32_t, bool>& changedLayers)
{
    CLayer* l = layer(layerIndex);
    const CPoint* p = getPoint(CPointRef{layerIndex, point});
    if (!p) return;
    // Converts the raw positions and not the clamped ones used for drawing. A point beyond the
    // shown range would otherwise be pulled to its edge by a mere write.
    const double a = viewToParam(0, layerIndex, p->rawX), b = viewToParam(1, layerIndex, p->rawY);
    auto put = [&](int32_t which, double c0, double c1) {
        if (CUIParam* param = l->params[which]) {
            // Values are only gathered here, by parameter and element; commitEdits does the
            // writing. Setting the same element twice keeps the later value.
            CUIParamValue& v = values[param][point];
            v[0] = CViewNumbers::clamp01(c0);
            v[1] = CViewNumbers::clamp01(c1);
        }
    };
    put(kParamXY, a, b);
    put(kParamX, a, 0.0);
    put(kParamY, b, 0.0);
    put(kParamBW, p->bandwidth, 0.0);
    put(kParamDyn, p->dynamics, 0.0);
    // Only a layer whose position was gathered can have changed its order, so only that one is
    // noted for sorting.
    if (l->params[kParamXY] || l->params[kParamX]) changedLayers[layerIndex] = true;
}

// Gathers pending moves, then whole changed layers, then single changed points into one map, so an
// element named more than once is written once with its latest value. The parameters join the open
// undo step, but submitting it is left to the caller. The timer, addPoint and removePoint all rely
// on this.
CError* CControlSurfaceBase::commitEdits()
{
    CValueMap values;
    CMap<int32_t, bool> resort;
    for (const CPendingMove& m : m_pendingMoves) {
        CLayer* l = layer(m.layer);
        if (!validRef(CPointRef{m.layer, m.point})) continue;
        if (CUIParam* xy = l->params[kParamXY]; xy && (m.moveX || m.moveY)) {
            // A move is a difference in normalized units, added to what the parameter holds now
            // and not to the point on screen. The sum is clamped, so a drag past the limit stops
            // there.
            CUIParamValue v = xy->getNormalizedValue(m.point);
            v[0] = CViewNumbers::clamp01(v[0] + m.dx);
            v[1] = CViewNumbers::clamp01(v[1] + m.dy);
            values[xy][m.point] = v;
        }
        if (CUIParam* x = l->params[kParamX]; x && m.moveX) values[x][m.point][0] = CViewNumbers::clamp01(x->getNormalizedValue(m.point)[0] + m.dx);
        if (CUIParam* y = l->params[kParamY]; y && m.moveY) values[y][m.point][0] = CViewNumbers::clamp01(y->getNormalizedValue(m.point)[0] + m.dy);
    }
    // Emptied before anything is written, so an error further down does not apply the same
    // differences again at the next commit.
    m_pendingMoves.clear();
    for (const auto& node : m_changedLayers) {
        const CLayer* l = layer(node.key);
        for (int32_t i = 0; l && i < l->pointCount; ++i) copyPointToGroups(node.key, i, values, resort);
    }
    m_changedLayers.clear();
    for (const auto& node : m_changedPoints)
        for (const auto& point : node.value)
            if (validRef(CPointRef{node.key, point.key})) copyPointToGroups(node.key, point.key, values, resort);
    m_changedPoints.clear();

    // Consecutive elements go in one write.
    for (const auto& node : values) {
        CUIParam* param = node.key;
        CUIParamValueArray rows;
        int32_t first = -1, next = -1;
        // Elements 2, 3, 4 and 7 make two writes: three rows from 2 and one row at 7. Keys in
        // another order would still be written correctly, only in more pieces.
        auto flush = [&]() -> CError* {
            if (rows.isEmpty()) return nullptr;
            m_undo.addUIParam(param);
            CError* e = param->setNormalizedRows(first, rows.count(), rows, false, -1);
            rows.clear();
            return e;
        };
        for (const auto& element : node.value) {
            if (element.key != next)
                if (CError* e = flush()) return QEL_PASS(e, getFullName());
            if (rows.isEmpty()) first = element.key;
            rows.append(element.value);
            next = element.key + 1;
        }
        // The last run has no following element to trigger its write, so it is flushed here.
        if (CError* e = flush()) return QEL_PASS(e, getFullName());
    }
    // Moving points of a curve can change their sequence. Sorting comes after all values are
    // written, because it works on the parameters.
    if (m_simpleXY)
        for (const auto& node : resort)
            if (CError* e = sortSimpleXy(node.key, true, -1, nullptr)) return QEL_PASS(e, getFullName());
    if (m_sweep.isActive())
        if (CError* e = m_sweep.copyMainToGroups()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Removes one point in the given groups, or in the single group when no list is passed. Curves
// close the gap by moving the later points down, while bands fill it with the last one, whose
// place the lowered count then drops.
CError* CControlSurfaceBase::removePoint(const CPointRef& ref, bool temporary, int32_t group, bool withUndo,
                                         const CIntArray* groups)
{
    CLayer* l = layer(ref.layer);
    if (!l) return nullptr;
    clearHover();
    markRefresh();
    if (m_selection) m_selection->clear(false);
    // The sweep's own layer holds bands even in simple mode, so the rules for curves do not apply
    // to it.
    const bool curve = m_simpleXY && !m_sweep.isOwnLayer(ref.layer);
    // Defaults on show are written out first; the sweep's bands are no curve and go.
    if (curve && !temporary && m_pointsFromDefaults) {
        m_changedLayers[ref.layer] = true;
        m_changedPoints.erase(ref.layer);
        if (CError* e = commitEdits()) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    // The ends of a curve hold its range: they go back to their default level instead.
    if (curve && isCurveEnd(ref)) {
        if (CError* e = resetEndPointY(ref)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CUIParam* count = l->params[kParamCount];
    if (!count && !curve) return nullptr;
    CIntArray affected;
    if (groups)
        affected = *groups;
    else
        affected.append(group);
    CIntArray counts;
    // All counts are taken before the first write: for a curve the count is the number of
    // elements, which the writes below change.
    for (int32_t g : affected) {
        int32_t n = 0, maximum = 0;
        if (curve) {
            if (CError* e = getPointCount(ref.layer, &n, &maximum, g)) return QEL_PASS(e, getFullName());
        } else {
            n = int32_t(roundHalfAway(count->getValue(0, g)[0]));
        }
        counts.append(n);
    }
    for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamCount}) {
        CUIParam* p = l->params[which];
        if (!p) continue;
        if (!temporary) m_undo.addUIParam(p);
        for (int32_t k = 0; k < affected.count(); ++k) {
            const int32_t g = affected[k], n = counts[k];
            // A group with fewer points than this index has nothing to remove.
            if (ref.point >= n) continue;
            CError* e = nullptr;
            if (which == kParamCount) {
                CUIParamValue v;
                v[0] = std::max(0, n - 1);
                e = p->setValue(0, g, v);
            } else if (curve) {
                // The later points move down one place, keeping the curve's order.
                CUIParamValueArray rows;
                // With four points and index 1 removed, rows 0, 2 and 3 are written from element 0
                // on.
                for (int32_t i = 0; i < n; ++i)
                    if (i != ref.point) rows.append(p->getNormalizedValue(i, g));
                e = p->setNormalizedRows(0, rows.count(), rows, true, g);
            } else if (ref.point != n - 1) {
                // The last point moves into the removed one's place; the count drops it.
                e = p->setNormalizedValue(ref.point, g, p->getNormalizedValue(n - 1, g));
            }
            if (e) return QEL_PASS(e, getFullName());
        }
    }
    if (withUndo && !temporary) m_undo.submit(CString("Control point remove"));
    refreshLayer(ref.layer);
    return nullptr;
}

// Reads the whole layer again by replaying a change of every slot; a count of 0 asks for all
// elements. The count parameter comes first, so the other slots are read for the right number of
// points. Errors are reported here because the method has no way to return them.
void CControlSurfaceBase::refreshLayer(int32_t layerIndex)
{
    CLayer* l = layer(layerIndex);
    if (!l) return;
    sortPoints(layerIndex);
    for (int32_t which : {kParamCount, kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode})
        if (CUIParam* p = l->params[which]) CError::report(onLayerParamChanged(layerIndex, p, 0, 0));
    queueAreaUpdate();
}

// Releases the hold timer, if there is one, and lets the parameters held back by deferParamUpdates
// deliver their changes. Those two loops must cover the same slots, or a parameter would stay
// deferred.
CError* CControlSurfaceBase::endHold()
{
    if (CObject* hold = m_holdObject.resolve()) {
        hold->releaseBridged();
        m_holdObject.init(this, CString::empty());
    }
    for (int32_t i = 0; i < m_layers.count(); ++i) {
        CLayer* l = m_layers[i];
        if (!l->editable) continue;
        for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode})
            if (CUIParam* p = l->params[which]; p && p->isDeferring())
                if (CError* e = p->flushDeferredUpdates()) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Works the flag out anew from all slots: one inactive parameter keeps the layer incomplete, while
// an empty slot does not count. Until it is complete, isUsable refuses the layer and points cannot
// be hit for editing.
void CControlSurfaceBase::onLayerParamsActivated(int32_t layerIndex)
{
    CLayer* l = layer(layerIndex);
    if (!l) return;
    l->paramsIncomplete = false;
    for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode})
        if (CUIParam* p = l->params[which]; p && !p->isActive()) l->paramsIncomplete = true;
    queueAreaUpdate();
}

void CControlSurfaceBase::onLayerParamsDeactivated(int32_t layerIndex)
{
    if (CLayer* l = layer(layerIndex)) l->paramsIncomplete = true;
    queueAreaUpdate();
}

// ---- Points from the parameters --------------------------------------------------------------

CError* CControlSurfaceBase::onLayerParamChanged(int32_t layerIndex, CUIParam* param, int32_t first, int32_t count)
{
    // Sorts the change by slot: switches first, then count and selection, and last the values of
    // the points, which are read again for the named elements. A count below 1 stands for all of
    // them.
    CLayer* l = layer(layerIndex);
    if (!l || !param) return nullptr;
    if (param == l->params[kParamHover]) return nullptr;
    if (param == l->params[kParamFreeform]) {
        l->freeformOn = param->getValue(0)[0] > 0.5;
        return queueAreaUpdate();
    }
    if (param == l->params[kParamHidePoints]) {
        l->pointsHidden = param->getValue(0)[0] > 0.5;
        if (l->pointsHidden && m_selection) m_selection->clear(true);
        return queueAreaUpdate();
    }
    if (param == l->params[kParamReset]) return nullptr;
    // The sweep's own layer is current only while it runs: its band belongs to the set in use.
    if (CUIParam* position = positionParam(l); l->editable && layerIndex == m_currentLayer && position &&
                                               position->bridge() && !(m_simpleXY && m_sweep.isOwnLayer(layerIndex))) {
        // Each pairing of channel group and parameter bridge has its own selection set, and this
        // text is its key. It is only noted here; updateSelectionSet does the switching.
        CString key("Group=");
        key.append(CString::fromInt(position->group(), 1, 10));
        key.append(",Bridge=");
        key.append(position->bridge()->getFullName());
        m_requestedKey = key;
    }
    if (param == l->params[kParamCount]) {
        // The selection parameter is replayed after the count, because it may name a point that
        // exists only now.
        if (CError* e = setPointCount(layerIndex, int32_t(roundHalfAway(param->getValue(0)[0])))) return QEL_PASS(e, getFullName());
        if (CUIParam* sel = l->params[kParamSel])
            if (CError* e = onLayerParamChanged(layerIndex, sel, 0, 0)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (m_simpleXY && param != l->params[kParamSel]) {
        // A simple curve without a count parameter grows and shrinks with its elements, so each
        // change of a value parameter is a reason to count again.
        int32_t n = 0, maximum = 0;
        if (CError* e = getPointCount(layerIndex, &n, &maximum, -1)) return QEL_PASS(e, getFullName());
        if (CError* e = setPointCount(layerIndex, n)) return QEL_PASS(e, getFullName());
    }
    if (param == l->params[kParamSel]) {
        // The value counts from 1: 3 requests point 2. Zero clears the current point, but only if
        // that point lies on this layer, so one layer cannot clear the choice made on another.
        const int32_t v = int32_t(roundHalfAway(param->getValue(0)[0]));
        if (v > 0)
            m_requestedPoint = CPointRef{layerIndex, v - 1};
        else if (m_currentPoint.layer == layerIndex && m_selection)
            if (CError* e = m_selection->setCurrentPoint(CPointRef(), false)) return QEL_PASS(e, getFullName());
        markRefresh();
        return nullptr;
    }
    int32_t from = 0, to = 0;
    // With 5 points, first 3 and count 2 reads elements 3 and 4. First 4 and count 2 would run
    // past the end, so all 5 are read.
    if (count < 1) {
        to = std::max(l->pointCount, param->getElementCount());
    } else if (first < 0 || first + count > l->pointCount) {
        to = l->pointCount;
    } else {
        from = first;
        to = first + count;
    }
    // The parameter can hold more elements than the layer shows, and the surplus has no points to
    // go to.
    to = std::min(to, l->pointCount);
    if (param == l->params[kParamFilterMode]) {
        if (CError* e = updateCurrentGraphPoint(false)) return QEL_PASS(e, getFullName());
        for (int32_t i = from; i < to; ++i)
            if (CPoint* p = l->pointAt(i)) p->filterMode = int32_t(roundHalfAway(param->getValue(i)[0]));
    }
    // A curve with no element yet shows its parameter's defaults.
    if (m_simpleXY && to == 0 && readDefaultPoints(layerIndex)) return nullptr;
    for (int32_t i = from; i < to; ++i) {
        // Once real elements are read, the curve no longer stands on defaults, and
        // markPointChanged goes back to marking single points.
        m_pointsFromDefaults = false;
        bool changed = false;
        readPointFromParams(CPointRef{layerIndex, i}, param, &changed);
    }
    requestExportedReadouts();
    refreshSliders();
    // Sorting has to follow the reading, since it uses the positions just set.
    sortPoints(layerIndex);
    markRefresh();
    if (CError* e = queueAreaUpdate()) return QEL_PASS(e, getFullName());
    if (CError* e = updateScrollOffset()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CControlSurfaceBase::setPointCount(int32_t layerIndex, int32_t n)
{
    CLayer* l = layer(layerIndex);
    if (!l || n < 0 || n == l->pointCount) return nullptr;
    const int32_t old = l->pointCount;
    // Set before the values are read, because readPointFromParams refuses an index past the count.
    // It also ends the recursion: onLayerParamChanged can call this method again, and the same
    // number returns at once.
    l->pointCount = n;
    if (!l->pointAt(n - 1) && n > 0) return nullptr;
    // Only the points that were added are read, so going from 3 to 5 reads elements 3 and 4. A
    // smaller count reads nothing and leaves the spare points in the array.
    if (n > old)
        for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn})
            if (CUIParam* p = l->params[which])
                if (CError* e = onLayerParamChanged(layerIndex, p, old, n - old)) return QEL_PASS(e, getFullName());
    // After a smaller count the selection and the hover may still name points that are gone.
    if (m_selection) m_selection->validate();
    if (!validRef(m_hoveredPoint)) clearHover();
    sortPoints(layerIndex);
    markRefresh();
    return queueAreaUpdate();
}

void CControlSurfaceBase::readPointFromParams(const CPointRef& ref, CUIParam* param, bool* positionChanged)
{
    CLayer* l = layer(ref.layer);
    if (!l || ref.point < 0 || ref.point >= l->pointCount) return;
    CPoint* p = l->pointAt(ref.point);
    if (!p) return;
    // A null parameter asks for all slots; otherwise only the slot that changed is read.
    auto wants = [&](int32_t which) { return l->params[which] && (!param || param == l->params[which]); };
    auto setX = [&](double u) {
        // Two forms are kept: the raw position for converting back without loss, and the clamped
        // one for drawing and hit tests.
        p->rawX = paramToView(0, ref.layer, u);
        p->x = CViewNumbers::clamp01(p->rawX);
    };
    auto setY = [&](double v) {
        p->rawY = paramToView(1, ref.layer, v);
        p->y = CViewNumbers::clamp01(p->rawY);
    };
    if (wants(kParamXY)) {
        const CUIParamValue v = l->params[kParamXY]->getNormalizedValue(ref.point);
        setX(v[0]);
        setY(v[1]);
        *positionChanged = true;
    }
    if (wants(kParamX)) {
        setX(l->params[kParamX]->getNormalizedValue(ref.point)[0]);
        *positionChanged = true;
    }
    if (wants(kParamY)) setY(l->params[kParamY]->getNormalizedValue(ref.point)[0]);
    if (wants(kParamBW)) p->bandwidth = l->params[kParamBW]->getNormalizedValue(ref.point)[0];
    if (wants(kParamDyn)) p->dynamics = l->params[kParamDyn]->getNormalizedValue(ref.point)[0];
}

// Takes over a list of points without undoing the user's work. A point that existed keeps its
// filter mode, its drag segment and its position on each axis not marked as fixed, while a new one
// is taken whole. pointCount is not changed here.
void CControlSurfaceBase::setPoints(int32_t layerIndex, const CArray<CPoint, 8>& points)
{
    CLayer* l = layer(layerIndex);
    if (!l) return;
    const int32_t oldCount = l->points.count();
    for (int32_t i = 0; i < points.count(); ++i) {
        const CPoint& next = points[i];
        CPoint* p = l->pointAt(i);
        if (!p) return;
        if (i < oldCount) {
            // Copied before the overwrite, since the parts to keep are put back from it.
            CPoint kept = *p;
            *p = next;
            if (!next.fixedX) {
                p->x = kept.x;
                p->rawX = kept.rawX;
            }
            if (!next.fixedY) {
                p->y = kept.y;
                p->rawY = kept.rawY;
            }
            p->filterMode = kept.filterMode;
            p->dragSegment = kept.dragSegment;
        } else {
            *p = next;
        }
    }
    clearHover();
    markRefresh();
    if (m_selection && validRef(m_currentPoint)) m_selection->add(m_currentPoint, false);
    refreshLayer(layerIndex);
}

// Builds the order as a list of indices; the points stay where they are, so references remain
// valid. Positions 0.5, 0.2 and 0.9 give the order 1, 0, 2. An unsorted layer gets the plain index
// order.
void CControlSurfaceBase::sortPoints(int32_t layerIndex)
{
    CLayer* l = layer(layerIndex);
    if (!l) return;
    l->order.clear();
    for (int32_t i = 0; i < l->pointCount; ++i) l->order.append(i);
    if (!l->sorted) return;
    // Insertion sort keeps equal keys in index order.
    for (int32_t i = 1; i < l->order.count(); ++i) {
        const int32_t v = l->order[i];
        const double key = l->vertical ? l->pointAt(v)->y : l->pointAt(v)->x;
        int32_t j = i;
        for (; j > 0; --j) {
            const CPoint* before = l->pointAt(l->order[j - 1]);
            if ((l->vertical ? before->y : before->x) <= key) break;
            l->order[j] = l->order[j - 1];
        }
        l->order[j] = v;
    }
}

// Holds back change reports of the editable layers until endHold flushes them. A parameter that is
// already deferring is passed over, so a second call adds nothing.
void CControlSurfaceBase::deferParamUpdates()
{
    for (CLayer* l : m_layers) {
        if (!l->editable) continue;
        for (int32_t which : {kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode})
            if (CUIParam* p = l->params[which]; p && !p->isDeferring()) p->deferUpdates();
    }
}

CError* CControlSurfaceBase::startUnholdTimer()
{
    // An earlier hold is ended first, so m_holdObject never has to stand for two timers.
    if (CError* e = endHold()) return QEL_PASS(e, getFullName());
    const CString tag = getAttrString("interval-timer-tag");
    // Without a timer the echo is delivered at once.
    if (tag.isEmpty()) return nullptr;
    CAttrMap creation;
    creation.setDouble("interval", getAttrDouble("unhold-time"));
    CObject* timer = nullptr;
    if (CError* e = createChild(&timer, tag, CString("unhold-timer"), true, &creation, nullptr)) return QEL_PASS(e, getFullName());
    if (!timer) return nullptr;
    m_holdObject.init(this, timer->getFullName());
    m_holdObject.required = true;
    // The timer's tick comes back to this view as the event "unhold-timer".
    listenObject(timer->getFullName(), CString("tick"), CString("unhold-timer"));
    return nullptr;
}

// Notes a point for the next commitEdits, which reads its position at that time, so marking it
// many times costs one write.
void CControlSurfaceBase::markPointChanged(const CPointRef& ref)
{
    if (!validRef(ref)) return;
    // Defaults on show have no elements yet: the whole curve is written at once.
    if (m_simpleXY && m_pointsFromDefaults) {
        m_changedLayers[ref.layer] = true;
        // The marks of single points are covered by that of the whole layer and would only be
        // gathered twice.
        m_changedPoints.erase(ref.layer);
        return;
    }
    // The whole layer is already waiting to be written, this point included.
    if (m_changedLayers.find(ref.layer)) return;
    m_changedPoints[ref.layer][ref.point] = true;
}

}  // namespace qel
