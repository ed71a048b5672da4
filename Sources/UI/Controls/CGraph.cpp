/*
 * Turns the sampled values of up to three filter responses into polylines in window coordinates
 * and draws them as strokes, with filled band areas beneath when bands are colorized. Changes to
 * attributes and ranges raise dirty flags and ask for a redraw; prepareDraw() then settles the
 * frequency grid, rebuilds the curves and lists the fills that draw() reads. A changed response
 * can instead rebuild the curves at once and mark only the strips that moved. The fills borrow
 * their points from the curve records, so they hold only until those records are freed. The
 * control surface's questions are answered from the same records.
 */
#include "UI/Controls/CGraph.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Core/CAttrMap.h"
#include "Other/CBrush.h"
#include "Other/CTintedColor.h"
#include "UI/CControlSurfaceExtern.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFilterResponse.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CRulerScale.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CRuler.h"

namespace qel {

namespace {

// A view or clip smaller than this counts as having no area, which keeps the divisions by its size
// out of reach.
constexpr double kTinySize = 0.00001;
// The spacing of doubles at 1.0. It is used relative to the value tested, so in the all-zero test
// of addCurve() any nonzero number, however small, counts as nonzero.
constexpr double kEpsilon = 0x1p-52;
// A current switch this soon after a group change (or the start) shows at once.
constexpr double kNoFadeWindow = 0.1;
// Changed vertices marked for redrawing in one rectangle at most.
constexpr int32_t kMarkPiece = 8;

// An entry's index is its slot number: init() pairs them by position, and curve records carry the
// same numbers in colorSlot. Reordering this list alone would swap the curves' colours.
const char* const kSlotAttrs[CGraph::kSlotCount] = {"current-color", "current-alt-color", "summary-color",
                                                    "summary-alt-color", "weighted-color", "line-color"};

}  // namespace

CGraph::CGraph() = default;

// The arrays hold untyped pointers to objects this view owns, so the records are deleted through
// their real type here.
CGraph::~CGraph()
{
    freeCurves();
    resizeOwned<CTintedColor>(m_tinted, 0);
}

void CGraph::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "current-alt-filter", CGraph, attrCurrentAltFilter);
    QEL_VIEW_ATTR_HANDLER(info, "current-alt-group", CGraph, attrCurrentAltGroup);
    QEL_VIEW_ATTR_HANDLER(info, "current-graph", CGraph, attrCurrentGraph);
    QEL_VIEW_ATTR_HANDLER(info, "is-glued-mode", CGraph, attrIsGluedMode);
    QEL_VIEW_ATTR_HANDLER(info, "is-show-all-graphs", CGraph, attrIsShowAllGraphs);
    QEL_VIEW_ATTR_HANDLER(info, "is-sum-ignores-current-graph", CGraph, attrIsSumIgnoresCurrentGraph);
    QEL_VIEW_ATTR_HANDLER(info, "summary-alt-group", CGraph, attrSummaryAltGroup);
    // This event tells which band changed, so its handler takes the parameters.
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "band-mode-changed", CGraph, onBandModeChanged);
    QEL_VIEW_EVENT_HANDLER(info, "colorized-bands-enable-changed", CGraph, onColorizedBandsEnableChanged);
    QEL_VIEW_EVENT_HANDLER(info, "fade-timer", CGraph, onFadeTimer);
    QEL_VIEW_EVENT_HANDLER(info, "filter-response-change", CGraph, onFilterResponseChange);
    QEL_VIEW_EVENT_HANDLER(info, "group-change", CGraph, onGroupChange);
    QEL_VIEW_EVENT_HANDLER(info, "min-max-freq-update", CGraph, onMinMaxFreqUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "min-max-gain-update", CGraph, onMinMaxGainUpdate);
}

CError* CGraph::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_surface.init(this, CString::empty(), CString::empty(), nullptr, CString("control-surface"));
    m_surface.listenEvent(CString("band-mode-changed"), CString("band-mode-changed"));
    m_surface.listenEvent(CString("colorized-bands-enable-changed"), CString("colorized-bands-enable-changed"));
    m_brushCurrent = getAttrDouble("brush-size-current");
    m_brushSummary = getAttrDouble("brush-size-summary");
    m_brushWeighted = getAttrDouble("brush-size-weighted");
    m_bandOpacity = getAttrDouble("colorized-bands-opacity");
    m_bandOpacityDamping = getAttrDouble("colorized-bands-opacity-damping");
    const CString& modifier = getAttrString("colorized-bands-color-modifier");
    CDynamicPalette* palette = getColors() ? getColors()->getPalette() : nullptr;
    // The modifier is optional: without a palette or a name it stays null, and the band colours
    // are tinted without it.
    m_modifierColor = palette && !modifier.isEmpty() ? palette->getColor(modifier, 0.0) : nullptr;
    m_fadeStart = m_switchTime = paintTime();
    m_fadeTime = getAttrDouble("fade-time");
    m_useWeights = getAttrBool("is-use-weights");
    // The selector's full name is needed for the listening that follows, so a failed lookup ends
    // init().
    if (CError* e = findObjectByAttr(&m_groupSelector, CString("group-selector"), true)) return QEL_PASS(e, getFullName());
    listenObject(m_groupSelector->getFullName(), CString("group-change"), CString("group-change"));
    m_response.init(this, CString::empty(), CString::empty(), nullptr, CString("filter-response"));
    m_response.required = true;
    m_responseAltCurrent.init(this, CString::empty(), CString::empty(), nullptr, CString("filter-response-alt-current"));
    m_responseAltSummary.init(this, CString::empty(), CString::empty(), nullptr, CString("filter-response-alt-summary"));
    m_zeroLevelRuler.init(this, CString::empty(), CString::empty(), nullptr, CString("zero-level-ruler"));
    m_emptyShown = getAttrBool("is-empty-filter-response-shown");
    // Slot paths are set only on colours that belong to this view alone; shared ones are left as
    // they are.
    if (CViewColors* colors = getColors(); colors && !sharesColors())
        for (int32_t slot = 0; slot < kSlotCount; ++slot) colors->setSlotPath(slot, getAttrString(kSlotAttrs[slot]));
    return nullptr;
}

CError* CGraph::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_fadeTimer.init(this, CString::empty(), CString::empty(), nullptr, CString("fade-timer"));
    m_fadeTimer.required = true;
    m_fadeTimer.listenEvent(CString("tick"), CString("fade-timer"));
    m_freqRange.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max-freq"));
    m_freqRange.required = true;
    m_freqRange.listenEvent(CString("min-max-update"), CString("min-max-freq-update"));
    m_gainRange.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max-gain"));
    m_gainRange.required = true;
    m_gainRange.listenEvent(CString("min-max-update"), CString("min-max-gain-update"));
    // The three targets were set up in init(), which therefore has to run before this.
    for (CTarget<CFilterResponse*>* t : {&m_response, &m_responseAltCurrent, &m_responseAltSummary})
        t->listenEvent(CString("update"), CString("filter-response-change"));
    return nullptr;
}

// The one clock of this view: fade start, switch time and the bands' paint times are subtracted
// from each other, so they must all come from here.
double CGraph::paintTime() { return getCurrentTime(); }

void CGraph::redraw() { invalidate(); }

// ---- Attributes and events ------------------------------------------------------------------

CError* CGraph::attrCurrentAltFilter(CAttrValue& value)
{
    // Setting the same value again must not cost a rebuild. The other attribute handlers make the
    // same test, except attrCurrentGraph, which leaves it to setCurrentGraph().
    const int32_t v = value.getInt();
    if (v != m_currentAltFilter) {
        m_currentAltFilter = v;
        m_curvesDirty = true;
        redraw();
    }
    return nullptr;
}

CError* CGraph::attrCurrentAltGroup(CAttrValue& value)
{
    const int32_t v = value.getInt();
    if (v != m_currentAltGroup) {
        m_currentAltGroup = v;
        m_curvesDirty = true;
        redraw();
    }
    return nullptr;
}

CError* CGraph::attrCurrentGraph(CAttrValue& value)
{
    setCurrentGraph(value.getInt());
    // In this mode the summary depends on which graph is current, so the responses' stored sums go
    // stale too. This is done even when setCurrentGraph() returned early.
    if (m_sumIgnoresCurrent) {
        m_summariesDirty = true;
        m_curvesDirty = true;
        redraw();
    }
    return nullptr;
}

CError* CGraph::attrIsGluedMode(CAttrValue& value)
{
    const bool v = value.getBool();
    if (v != m_gluedMode) {
        m_gluedMode = v;
        m_curvesDirty = true;
        redraw();
    }
    return nullptr;
}

CError* CGraph::attrIsShowAllGraphs(CAttrValue& value)
{
    const bool v = value.getBool();
    if (v != m_showAll) {
        m_showAll = v;
        m_curvesDirty = true;
        redraw();
    }
    return nullptr;
}

CError* CGraph::attrIsSumIgnoresCurrentGraph(CAttrValue& value)
{
    const bool v = value.getBool();
    if (v != m_sumIgnoresCurrent) {
        m_sumIgnoresCurrent = v;
        m_curvesDirty = true;
        // The responses keep their summaries between rebuilds; without this flag rebuildCurves()
        // would not mark them stale, and the sum made under the old setting could be drawn again.
        m_summariesDirty = true;
        redraw();
    }
    return nullptr;
}

CError* CGraph::attrSummaryAltGroup(CAttrValue& value)
{
    const int32_t v = value.getInt();
    if (v != m_summaryAltGroup) {
        m_summaryAltGroup = v;
        m_curvesDirty = true;
        redraw();
    }
    return nullptr;
}

CError* CGraph::onBandModeChanged(CAttrMap& params)
{
    // The index comes from the event and is checked against the current filter count, since the
    // response may have fewer bands by now.
    const int32_t index = params.getInt("index");
    CFilterResponse* response = m_response.resolve();
    if (!response || index < 0 || index >= response->filterCount()) return nullptr;
    // The band's weighted curve belongs to its old kind: expire it now.
    CFilterResponse::CFilterCurve* f = response->filter(index);
    f->gain = 1.0;
    // Setting the time back by the whole timeout makes the gain old at once: at time 20 with a
    // timeout of 3 the stamp becomes 17.
    f->gainPaintTime = paintTime() - response->inactiveTimeout();
    return nullptr;
}

CError* CGraph::onColorizedBandsEnableChanged()
{
    // The index is the same, but which points count as highlighted depends on the colorized mode,
    // so the highlight lists are worked out again through the other branch of setCurrentGraph().
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

CError* CGraph::onFadeTimer()
{
    if (!m_fading) return nullptr;
    const double elapsed = paintTime() - m_fadeStart;
    // The share of the fade that has passed: 0.05 into a fade of 0.2 gives 0.25. A fade time of
    // zero would divide by zero, so it counts as finished. Opacities are taken from this value in
    // prepareDraw(), so a tick needs a redraw but no rebuild.
    m_fadeAlpha = m_fadeTime == 0.0 ? 1.0 : CViewNumbers::clamp01(elapsed / m_fadeTime);
    redraw();
    // Once the fade is over, the former graph is forgotten, so that the next rebuild no longer
    // makes its curves.
    if (elapsed > m_fadeTime) {
        m_fadeAlpha = 1.0;
        m_fading = false;
        m_previousGraph = -1;
        m_previousHighlighted.clear();
    }
    return nullptr;
}

CError* CGraph::onFilterResponseChange()
{
    // A band being dragged moves a strip of the curves: they are built at once and only
    // where they changed is drawn again, unless something else waits to be drawn anyway or
    // what the curves cover is more than their strokes (band areas, glued curves, a fade).
    CControlSurfaceExtern* surface = m_surface.resolve();
    const bool strokesOnly = !m_gluedMode && !m_fading && !(surface && surface->isColorizedBands());
    // m_strokesShown is false after a prepareDraw() that drew band areas or found no curve with
    // two points, so the first curves to appear also take the full redraw.
    if (m_curvesDirty || m_rangeDirty || !m_strokesShown || !strokesOnly || getPreparedFrame() < 0 || isWhollyDirty()) {
        m_curvesDirty = true;
        redraw();
        return nullptr;
    }
    // The old records move to a second list, which owns them from here on. m_curves must be
    // emptied before the rebuild, because freeCurves() would otherwise delete the very records
    // that invalidateChanges() is about to compare.
    CPtrArray previous;
    previous.assign(m_curves);
    m_curves.clear();
    if (CError* e = rebuildCurves()) {
        CError::print(e);
        CError::release(e);
    }
    // A failed rebuild is reported and then compared like any other: whatever curves it did make
    // are set against the old ones.
    invalidateChanges(previous);
    for (void* p : previous) delete static_cast<CCurve*>(p);
    return nullptr;
}

void CGraph::invalidateChanges(const CPtrArray& previous)
{
    const CViewRect& total = getTotalRect();
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    auto mark = [&](double left, double top, double right, double bottom, double brush) {
        // The margin is the brush size in window pixels, rounded up, plus two: a brush of 1.5 at
        // scale 2 gives 5. prepareDraw() scales the brush in the same way, and the two must stay
        // in step or parts of old strokes would remain.
        const double m = std::ceil(brush * scale) + 2.0;
        // Nothing beyond the view's clip is drawn by it.
        const CViewRect& clip = getClipRect();
        const double x0 = std::max(std::floor(left - m), clip.x), y0 = std::max(std::floor(top - m), clip.y);
        const double x1 = std::min(std::ceil(right + m), clip.x + clip.width);
        const double y1 = std::min(std::ceil(bottom + m), clip.y + clip.height);
        // Curves are kept in window coordinates, while the rectangle passed on is relative to the
        // view, hence the subtraction. Marks that fall wholly outside the clip are dropped.
        if (x1 > x0 && y1 > y0) invalidateRect(CViewRect{x0 - total.x, y0 - total.y, x1 - x0, y1 - y0});
    };
    auto markAll = [&](const CCurve& c) {
        if (c.vertices.isEmpty()) return;
        double top = c.vertices[0].y, bottom = top;
        for (const CPolyPoint& v : c.vertices) {
            top = std::min(top, v.y);
            bottom = std::max(bottom, v.y);
        }
        // The first and last vertex give the width, since addCurve() lays vertices out from left
        // to right.
        mark(c.vertices[0].x, top, c.vertices.last().x, bottom, c.brushSize);
    };
    // The same curves in the same order: each run of changed vertices, with the segments
    // reaching into it; otherwise all of both.
    bool same = previous.count() == m_curves.count();
    // The loop ends at the first difference, and with unequal counts it never starts, so
    // previous[j] is not read past its end.
    for (int32_t j = 0; same && j < m_curves.count(); ++j) {
        const CCurve& a = *static_cast<const CCurve*>(previous[j]);
        const CCurve& b = curve(j);
        // A change of brush, colour or opacity alters the whole stroke even where no vertex moved.
        // The second vertices are left out because glued mode has already taken the full redraw.
        same = a.vertices.count() == b.vertices.count() && a.brushSize == b.brushSize && a.colorSlot == b.colorSlot &&
               a.opacity(m_fadeAlpha) == b.opacity(m_fadeAlpha) && a.allZero == b.allZero && a.hasData == b.hasData;
    }
    if (!same) {
        for (void* p : previous) markAll(*static_cast<const CCurve*>(p));
        for (int32_t j = 0; j < m_curves.count(); ++j) markAll(curve(j));
        return;
    }
    for (int32_t j = 0; j < m_curves.count(); ++j) {
        const CArray<CPolyPoint, 4>& a = static_cast<const CCurve*>(previous[j])->vertices;
        const CArray<CPolyPoint, 4>& b = curve(j).vertices;
        const int32_t n = b.count();
        for (int32_t k = 0; k < n;) {
            if (a[k].x == b[k].x && a[k].y == b[k].y) {
                ++k;
                continue;
            }
            // A run of changed vertices in short pieces, so that the marks follow the curve.
            int32_t end = k + 1;
            while (end < n && end - k < kMarkPiece && (a[end].x != b[end].x || a[end].y != b[end].y)) ++end;
            // The piece is widened by one vertex on each side, as a moved vertex also moves the
            // segments that reach its neighbours. With vertices 10 to 29 changed, the pieces start
            // at 10, 18 and 26 and the marks cover 9 to 18, 17 to 26 and 25 to 30. At the curve's
            // ends there is no neighbour to add.
            const int32_t from = k > 0 ? k - 1 : 0, to = end < n ? end : n - 1;
            double left = a[from].x, right = a[from].x, top = a[from].y, bottom = a[from].y;
            // Old and new positions both count, so that the old stroke is wiped and the new one is
            // drawn.
            for (int32_t i = from; i <= to; ++i)
                for (const CPolyPoint& v : {a[i], b[i]}) {
                    left = std::min(left, v.x);
                    right = std::max(right, v.x);
                    top = std::min(top, v.y);
                    bottom = std::max(bottom, v.y);
                }
            mark(left, top, right, bottom, curve(j).brushSize);
            k = end;
        }
    }
}

CError* CGraph::onGroupChange()
{
    m_currentGraph = m_previousGraph = -1;
    m_highlighted.clear();
    m_previousHighlighted.clear();
    // Must come before setCurrentGraph(): the time measured there is then close to zero, so the
    // new group's graph shows without a fade. The emptied highlight list also keeps that call from
    // returning early on an equal index.
    m_switchTime = paintTime();
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

CError* CGraph::onMinMaxFreqUpdate()
{
    // The frequency range decides which grid the responses are sampled on, so the grid is renewed
    // first; updateFrequencyRange() then asks for the curves.
    m_rangeDirty = true;
    redraw();
    return nullptr;
}

CError* CGraph::onMinMaxGainUpdate()
{
    // The gain range only changes the height at which values are drawn, so the samples stay valid
    // and a rebuild of the curves is enough.
    m_curvesDirty = true;
    redraw();
    return nullptr;
}

CError* CGraph::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    // The grid covers just the visible part of the view with a sample per pixel, so a move, a new
    // size or another clip needs a new one. The work waits for prepareDraw().
    m_rangeDirty = true;
    return nullptr;
}

void CGraph::setCurrentGraph(int32_t index)
{
    if (index != m_currentGraph) {
        m_previousGraph = m_currentGraph;
        m_currentGraph = index;
    }
    CControlSurfaceExtern* surface = m_surface.resolve();
    if (surface && surface->isColorizedBands()) {
        // The surface fills in both lists. A false result ends the call here, so a fade already
        // running is not started again.
        if (!surface->updateHighlightedPoints(index, m_highlighted, m_previousHighlighted)) return;
    } else {
        // The same single highlight again changes nothing and must not restart the fade. An index
        // of -1 is stored like any other and matches no filter in addCurve().
        if (m_highlighted.count() == 1 && m_highlighted[0] == index) return;
        m_previousHighlighted = m_highlighted;
        m_highlighted.clear();
        m_highlighted.append(index);
    }
    m_curvesDirty = true;
    redraw();
    const double now = paintTime();
    m_fadeStart = now;
    // With the last group change at 10.0, a switch at 10.05 shows at once with alpha 1, while one
    // at 12.0 starts from alpha 0 and is carried on by onFadeTimer().
    m_fading = !(now - m_switchTime < kNoFadeWindow);
    m_fadeAlpha = m_fading ? 0.0 : 1.0;
}

// ---- Curves ----------------------------------------------------------------------------------

void CGraph::updateFrequencyRange()
{
    const CViewRect& total = getTotalRect();
    const CViewRect& clip = getClipRect();
    if (total.width < kTinySize || total.height < kTinySize) return;
    m_visibleX = clip.x;
    m_visibleY = clip.y;
    // The visible part as fractions of the full width: a view at x = 100, 400 wide, with its clip
    // at 200 and 200 wide gives a = 0.25, b = 0.75 and 200 samples. addCurve() relies on this when
    // it puts sample j at m_visibleX + j.
    const double a = (clip.x - total.x) / total.width;
    const double b = a + clip.width / total.width;
    const int32_t n = CViewNumbers::roundToInt(clip.width);
    CMinMax* range = m_freqRange.resolve();
    if (!range) return;
    const double lo = range->minimum(), hi = range->maximum();
    const double fa = CRulerScale::valueAt(a, lo, hi, range->isLog(), range->scalePower());
    const double fb = CRulerScale::valueAt(b, lo, hi, range->isLog(), range->scalePower());
    // The grid needs a positive, rising range; the negated test also turns away NaN. The responses
    // then keep the grid they have.
    if (!(fa > 0.0 && fa < fb)) return;
    for (CTarget<CFilterResponse*>* t : {&m_response, &m_responseAltCurrent, &m_responseAltSummary})
        if (CFilterResponse* response = t->resolve()) response->setGrid(n, fa, fb);
    m_curvesDirty = true;
}

void CGraph::freeCurves()
{
    for (void* p : m_curves) delete static_cast<CCurve*>(p);
    m_curves.clear();
}

CError* CGraph::rebuildCurves()
{
    // The order in which curves are added is the order in which they are drawn, later ones on top:
    // alternatives first, then weighted curves, the bands, and the main summary last.
    freeCurves();
    CFilterResponse* main = m_response.resolve();
    CFilterResponse* altCurrent = m_responseAltCurrent.resolve();
    CFilterResponse* altSummary = m_responseAltSummary.resolve();
    if (m_summariesDirty) {
        // The stale mark is passed on before any curve is added, because addCurve() fetches the
        // summaries, and they have to be worked out anew by then.
        m_summariesDirty = false;
        for (CFilterResponse* r : {main, altCurrent, altSummary})
            if (r) r->isSummaryStale = true;
    }
    if (altCurrent && m_currentAltGroup >= 0 && m_currentAltFilter >= 0)
        addCurve(altCurrent, m_currentAltFilter + 1, false, -1);
    if (altSummary && m_summaryAltGroup >= 0) addCurve(altSummary, 0, false, -1);
    if (main) {
        if (m_useWeights) {
            addCurve(main, 0, true, -1);
            if (m_currentGraph >= 0) addCurve(main, m_currentGraph + 1, true, m_currentGraph);
            // The former graph keeps its weighted curve while it fades out. The second test avoids
            // adding the same curve twice.
            if (m_previousGraph >= 0 && m_previousGraph != m_currentGraph)
                addCurve(main, m_previousGraph + 1, true, m_previousGraph);
        }
        // Response 0 stands for the summary, so filter i is asked for as i + 1, while the band
        // index stays i. A band of -1 marks a curve that belongs to no band.
        for (int32_t i = 0; i < main->filterCount(); ++i) addCurve(main, i + 1, false, i);
        addCurve(main, 0, false, -1);
    }
    // Called last, when the list is complete, so that a question asked through getCurveValue()
    // from there meets the new curves.
    if (CControlSurfaceExtern* surface = m_surface.resolve())
        if (CError* e = surface->updateGraph()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CGraph::addCurve(CFilterResponse* calculator, int32_t response, bool weighted, int32_t band)
{
    CMinMax* gainRange = m_gainRange.resolve();
    if (!gainRange) return;
    const double g0 = gainRange->minimum(), g1 = gainRange->maximum();
    // A gain range without extent would divide by zero in rowOf, so no curve is made.
    if (g1 - g0 == 0.0) return;
    const CViewRect& total = getTotalRect();
    const double height = total.height;
    if (!(height > 0.0)) return;
    const double e = (m_visibleY - total.y) / height;
    const bool isMain = calculator == m_response.cached();

    auto* rec = new (std::nothrow) CCurve;
    if (!rec) return;
    rec->bandIndex = band;
    const CDoubleArray* values = nullptr;
    const CDoubleArray* base = nullptr;
    if (response > 0) {
        const int32_t f = response - 1;
        const bool inHighlighted = m_highlighted.contains(f);
        const bool inPrevious = m_previousHighlighted.contains(f);
        // Unless all graphs are shown, a main band gets a curve only if it is highlighted now or
        // was before the last switch, and a former band's weighted curve lives only as long as the
        // fade. Curves of the alternative responses are not held back here.
        if (!m_showAll && isMain && ((!inHighlighted && !inPrevious) || (weighted && !inHighlighted && !m_fading))) {
            delete rec;
            return;
        }
        if (!weighted) {
            values = calculator->getFilterResponse(f);
            if (m_gluedMode) base = calculator->getSummaryResponse(m_sumIgnoresCurrent);
            rec->brushSize = m_brushCurrent;
            rec->colorSlot = isMain ? kCurrentSlot : kCurrentAltSlot;
            rec->isCurrent = isMain && f == m_currentGraph;
            rec->isAlt = !isMain;
        } else {
            values = calculator->getWeightedResponse(f);
            rec->brushSize = m_brushWeighted;
            rec->colorSlot = kWeightedSlot;
        }
        if (isMain) {
            const bool on = weighted ? f == m_currentGraph : inHighlighted;
            const double low = !weighted && m_showAll ? 0.5 : 0.0;
            // Bands fade between these two values. With all graphs shown, a newly highlighted band
            // goes from 0.5 to 1 and the one it replaces from 1 to 0.5; otherwise the low end is
            // 0. A band in both lists stays at 1.
            rec->startOpacity = inPrevious ? 1.0 : low;
            rec->targetOpacity = on ? 1.0 : low;
            rec->bandAreaOn = band >= 0 && (on || inPrevious);
        }
    } else {
        values = calculator->getSummaryResponse(m_sumIgnoresCurrent);
        rec->brushSize = m_brushSummary;
        rec->isSummary = true;
        rec->colorSlot = isMain ? kSummarySlot : kSummaryAltSlot;
        rec->isAlt = !isMain;
    }

    // Maps the highest gain to the view's top row and the lowest to its bottom. The last two terms
    // together are the view's own top, e being the share of its height above the clip. For gains
    // -30 to 30, height 300 and top 50, a value of 15 gives 0.25 * 300 + 50 = 125.
    auto rowOf = [&](double db) { return ((g0 - db) / (g1 - g0) + 1.0) * height + m_visibleY - e * height; };
    const int32_t n = values ? values->count() : 0;
    if (n >= 2) {
        const bool glued = base && !base->isEmpty();
        rec->vertices.resize(n);
        if (glued) rec->secondVertices.resize(n);
        bool allZero = true;
        for (int32_t j = 0; j < n; ++j) {
            const double v = (*values)[j];
            if (std::fabs(v) > std::fabs(v) * kEpsilon) allZero = false;
            const bool inBase = glued && j < base->count();
            // In glued mode a band hangs from the summary: with a summary of 6 and a band value of
            // 4 the edges lie at 2 and 6, and the area between them is the band's share. Past the
            // end of the summary both edges coincide, so nothing is filled there.
            rec->vertices[j] = CPolyPoint{m_visibleX + j, rowOf(inBase ? (*base)[j] - v : v)};
            if (glued) rec->secondVertices[j] = CPolyPoint{m_visibleX + j, inBase ? rowOf((*base)[j]) : rec->vertices[j].y};
        }
        // Curves marked all zero are left out of the drawing when all graphs are shown, and of the
        // nearest-point search. A summary is exempt, so a flat one is still drawn and found.
        rec->allZero = allZero && !rec->isSummary;
    } else if (m_emptyShown) {
        // Without samples a level line half-way down the view stands in for the curve; hasData =
        // false makes prepareDraw() set it up as a plain line.
        const double y = m_visibleY + (0.5 - e) * height;
        rec->vertices.append(CPolyPoint{m_visibleX, y});
        rec->vertices.append(CPolyPoint{m_visibleX + total.width, y});
        rec->hasData = false;
    } else {
        rec->allZero = !rec->isSummary;
    }
    m_curves.append(rec);
    // The list owns the record only if it really went in. When appending found no memory, the last
    // entry is another one and the record is deleted here.
    if (m_curves.isEmpty() || m_curves.last() != rec) delete rec;
}

// ---- Drawing -----------------------------------------------------------------------------------

bool CGraph::prepareDraw()
{
    // The range goes first, since a new grid raises m_curvesDirty for the step below. Each flag is
    // lowered before its work, so a request that comes in during the work is kept for the next
    // time.
    if (m_rangeDirty) {
        m_rangeDirty = false;
        updateFrequencyRange();
    }
    if (m_curvesDirty) {
        m_curvesDirty = false;
        if (CError* e = rebuildCurves()) {
            CError::print(e);
            CError::release(e);
        }
    }
    const double height = getTotalRect().height;
    // The row of value 0 as a fraction of the height, which the area fills refer to. Without a
    // ruler the last value stays.
    if (CRuler* ruler = m_zeroLevelRuler.resolve(); ruler && height > 0.0)
        m_zeroLevel = ruler->mapValueToPos(0.0, false, true) / height;

    // The old fills may point into records the rebuild has just freed, so they are dropped before
    // any return.
    m_fills.clear();
    m_fillSlots.clear();
    m_strokesShown = false;
    bool any = false;
    for (int32_t j = 0; j < m_curves.count() && !any; ++j) any = curve(j).vertices.count() >= 2;
    if (!any) return false;

    CControlSurfaceExtern* surface = m_surface.resolve();
    const bool colorized = surface && surface->isColorizedBands();
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    // One colour for each curve record, paired by index. They are members because the fills keep
    // pointers to them until draw() has run.
    if (colorized && m_tinted.count() != m_curves.count()) resizeOwned<CTintedColor>(m_tinted, m_curves.count());
    // Per record: its own colour (tinted) or a colour slot, and its band area's opacity.
    CArray<const CColor*, 16> colors;
    CIntArray slots;
    CDoubleArray areaOpacity;
    for (int32_t j = 0; j < m_curves.count(); ++j) {
        const CCurve& c = curve(j);
        const CColor* color = nullptr;
        int32_t slot = c.colorSlot;
        double area = 0.0;
        if (colorized && c.bandIndex >= 0 && j < m_tinted.count()) {
            auto* tinted = static_cast<CTintedColor*>(m_tinted[j]);
            double r = 0.0, g = 0.0, b = 0.0;
            CColor::hueToRGB(r, g, b, surface->getPointHue(c.bandIndex));
            updateTintedColor(*tinted, r, g, b, m_modifierColor, true);
            color = &tinted->color;
            // Slot -1 tells draw() that the fill brings its own colour.
            slot = -1;
            area = c.bandAreaOn ? m_bandOpacity : 0.0;
        }
        colors.append(color);
        slots.append(slot);
        areaOpacity.append(area);
    }
    auto skipped = [&](const CCurve& c) {
        return c.vertices.count() < 2 || (m_showAll && c.allZero) || c.opacity(m_fadeAlpha) == 0.0;
    };
    auto addFill = [&](const CCurve& c, int32_t j) -> CPolyFill* {
        CPolyFill* f = m_fills.addNew();
        int32_t* s = m_fillSlots.addNew();
        if (!f || !s) return nullptr;
        *f = CPolyFill();
        // Only pointers are taken, so the records must not change or go away while the fills are
        // in use. m_fills and m_fillSlots are filled together, as draw() pairs them by index.
        f->points = c.vertices.data();
        f->count = c.vertices.count();
        f->color = colors[j];
        *s = slots[j];
        return f;
    };
    // Areas are listed before strokes, so that the lines lie on top of them. Their opacity is zero
    // unless bands are colorized, and it follows the curve's own fade.
    for (int32_t j = 0; j < m_curves.count(); ++j) {
        const CCurve& c = curve(j);
        if (skipped(c) || areaOpacity[j] == 0.0) continue;
        CPolyFill* f = addFill(c, j);
        if (!f) continue;
        f->opacity = areaOpacity[j] * c.opacity(m_fadeAlpha);
        if (!c.hasData) {
            setupPolyFill(*f, true, false, false, false, 0.0, 0.0, 0.0);
            continue;
        }
        // Glued curves are filled between their two edges, which need the same number of points.
        if (m_gluedMode && c.secondVertices.count() == c.vertices.count()) {
            f->secondPoints = c.secondVertices.data();
            f->twoCurves = true;
        }
        setupPolyFill(*f, true, true, true, true, 1.0, m_bandOpacityDamping, m_zeroLevel);
    }
    // Taken before the strokes are added to the same list; afterwards the count would no longer
    // tell whether there are areas.
    const bool areas = m_fills.count() > 0;
    for (int32_t j = 0; j < m_curves.count(); ++j) {
        const CCurve& c = curve(j);
        if (skipped(c)) continue;
        CPolyFill* f = addFill(c, j);
        if (!f) continue;
        f->opacity = c.opacity(m_fadeAlpha);
        f->brush = CBrush::getForRadius(c.brushSize * scale);
        setupPolyFill(*f, false, c.hasData, false, false, 0.0, 0.0, 0.0);
    }
    m_strokesShown = !areas;
    return true;
}

void CGraph::draw(CRenderJob& job)
{
    for (int32_t i = 0; i < m_fills.count(); ++i) {
        if (m_fillSlots[i] < 0) {
            drawPolyFill(job, m_fills[i]);
            continue;
        }
        // Several workers run this at once and slot colours are looked up per job, so the colour
        // goes into a local copy and m_fills stays untouched.
        CPolyFill f = m_fills[i];
        f.color = getSlotColor(job, m_fillSlots[i]);
        drawPolyFill(job, f);
    }
}

// ---- Questions of the control surface ------------------------------------------------------------

double CGraph::getCurveValue(int32_t band, double x, bool* found, double fallback)
{
    *found = false;
    const CViewRect& total = getTotalRect();
    const CViewRect& clip = getClipRect();
    if (clip.width < kTinySize || clip.height < kTinySize || m_curves.isEmpty()) return fallback;
    const CCurve* match = nullptr;
    for (void* p : m_curves) {
        const auto* c = static_cast<const CCurve*>(p);
        // A band of 0 or more asks for that band's curve, a negative one for the summary. The
        // first match in list order is taken.
        if (band >= 0 ? c->bandIndex == band && !c->isSummary : c->isSummary) {
            match = c;
            break;
        }
    }
    if (!match || match->vertices.isEmpty()) return fallback;
    const int32_t n = match->vertices.count();
    const double width = total.width;
    double t = (x * width + total.x - clip.x) * width / (clip.width * n);
    // A point beyond the right end gets the fallback, with a little room for rounding; one before
    // the left end is moved to the first sample.
    if (t > 1.0 + std::fabs(t) * kEpsilon + kEpsilon) return fallback;
    t = t > 0.0 ? t : 0.0;
    // The position in samples. For a wholly visible view, 400 wide with 400 samples, x = 0.5 gives
    // t = 0.5 and p = 199.5, half-way between samples 199 and 200.
    const double p = (n - 1) * t;
    int32_t i = int32_t(std::floor(p));
    if (i > n - 1) i = n - 1;
    const double f = p - i;
    auto y = [&](int32_t k) { return match->vertices[k].y; };
    // The four samples around the position; at either end of the curve the outermost one is
    // repeated instead of reading past the array.
    const double y0 = y((i > 1 ? i : 1) - 1), y1 = y(i), y2 = y(i + 1 < n ? i + 1 : n - 1), y3 = y(i + 2 < n ? i + 2 : n - 1);
    // A Catmull-Rom cubic: it passes through y1 at f = 0 and y2 at f = 1, with slopes taken from
    // the outer neighbours, so the result runs smoothly across samples.
    const double v =
        (((1.5 * (y1 - y2) + 0.5 * (y3 - y0)) * f + (y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3)) * f + 0.5 * (y2 - y0)) * f + y1;
    *found = true;
    // Turns the row back into a height from the bottom, 0 to 1: row 125 in a view with top 50 and
    // height 300 gives 0.75.
    return (total.y - v) / total.height + 1.0;
}

double CGraph::findNearestCurvePoint(const CPolyPoint& pos, CPolyPoint* nearest, bool currentOnly, double maxDistance)
{
    *nearest = CPolyPoint{0.0, 0.0};
    const CViewRect& total = getTotalRect();
    const CViewRect& clip = getClipRect();
    if (clip.width < kTinySize || clip.height < kTinySize || m_curves.isEmpty()) return maxDistance;
    // The limit is given in unscaled units and is compared with window pixels, so it is scaled
    // first.
    double best = maxDistance * (getArea() ? getArea()->getTotalScale() : 1.0);
    for (void* p : m_curves) {
        const auto* c = static_cast<const CCurve*>(p);
        if (c->isAlt || c->allZero || c->vertices.count() < 2) continue;
        // Only the main response's plain curve of the current graph has isCurrent set, so its
        // weighted curve is not searched.
        if (currentOnly ? !c->isCurrent : !c->isSummary) continue;
        for (int32_t k = 0; k + 1 < c->vertices.count(); ++k) {
            // The position is relative to the view and the vertices to the window, so the view's
            // origin is taken off.
            const double ax = c->vertices[k].x - total.x, ay = c->vertices[k].y - total.y;
            const double bx = c->vertices[k + 1].x - total.x, by = c->vertices[k + 1].y - total.y;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double fx, fy, d;
            if (len2 == 0.0) {
                fx = ax;
                fy = ay;
                // A segment without length has no direction to project on. The large distance
                // takes it out of the search; its end point belongs to the neighbouring segments
                // as well.
                d = 1e10;
            } else {
                // The projection onto the segment, times its squared length, so the ends can be
                // tested without a division. For a segment from (0,0) to (4,0) and the point
                // (1,3), s = 4 and len2 = 16: the nearest point is (1,0), at distance 3.
                const double s = (pos.x - ax) * dx + (pos.y - ay) * dy;
                if (s <= 0.0) {
                    fx = ax;
                    fy = ay;
                } else if (s >= len2) {
                    fx = bx;
                    fy = by;
                } else {
                    fx = ax + s / len2 * dx;
                    fy = ay + s / len2 * dy;
                }
                d = std::hypot(pos.x - fx, pos.y - fy);
            }
            // Strictly nearer: among equal distances the first one found stays, and a point
            // exactly at the limit does not count, which leaves nearest at (0,0).
            if (d < best) {
                best = d;
                *nearest = CPolyPoint{fx, fy};
            }
        }
    }
    return best;
}

}  // namespace qel
