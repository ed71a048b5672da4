/*
 * Lays out and paints a graph's grid in two cached stages. A change reported by a ruler or range
 * only marks the positions stale; the next `prepareDraw` turns ticks or range steps into line
 * positions, turns those into region rectangles and collects the regions to paint. A layout change
 * redoes the second stage alone. `draw` reads only that collected list and the colour slot, so
 * both stages have to be finished before it runs.
 */
#include "UI/Controls/CGraphLogLines.h"

#include <cmath>

#include "Core/CMemPool.h"
#include "Core/QelMath.h"
#include "UI/CMinMax.h"
#include "UI/CRulerScale.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CRuler.h"

namespace qel {

CGraphLogLines::~CGraphLogLines() = default;

void CGraphLogLines::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "lines-update", CGraphLogLines, onLinesUpdate);
}

CError* CGraphLogLines::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_gainStep = getAttrDouble("gain-step");
    m_hideBorderLines = getAttrBool("is-hide-borderlines");
    // Both stages start stale, so the first `prepareDraw` builds the grid without waiting for an
    // event.
    m_rectsDirty = m_positionsDirty = true;
    if (CViewColors* colors = getColors(); colors && !sharesColors()) colors->setSlotPath(0, getAttrString("line-color"));
    return nullptr;
}

CError* CGraphLogLines::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    const CString update("lines-update");
    m_freqRange.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max-freq"));
    m_freqRange.listenEvent(CString("min-max-update"), update);
    m_gainRange.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max-gain"));
    m_gainRange.listenEvent(CString("min-max-update"), update);
    m_freqRuler.init(this, CString::empty(), CString::empty(), nullptr, CString("ruler-freq"));
    m_freqRuler.listenEvent(CString("hairlines-update"), update);
    m_gainRuler.init(this, CString::empty(), CString::empty(), nullptr, CString("ruler-gain"));
    m_gainRuler.listenEvent(CString("hairlines-update"), update);
    return nullptr;
}

CError* CGraphLogLines::onLinesUpdate()
{
    m_positionsDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphLogLines::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    m_rectsDirty = true;
    return nullptr;
}

// Each axis is decided on its own: a ruler that resolves wins, a range is the fallback, and with
// neither the axis gets no lines.
void CGraphLogLines::updateLinePositions()
{
    const double w = getTotalRect().width, h = getTotalRect().height;
    m_xPositions.clear();
    m_yPositions.clear();
    m_xFromRuler = m_yFromRuler = false;
    if (CRuler* ruler = m_freqRuler.resolve()) {
        ruler->getTickPositions(m_xPositions);
        m_xFromRuler = true;
    } else if (CMinMax* range = m_freqRange.resolve()) {
        m_xPositions.append(0.0);
        m_xPositions.append(w - 1.0);
        // Five decades times nine digits give 45 candidates: 1, 2 .. 9, 10, 20 .. 90000.
        double c = 1.0;
        for (int k = 0; k < 5; ++k, c *= 10.0) {
            for (int d = 1; d <= 9; ++d) {
                const double t = CRulerScale::bend(
                    CRulerScale::fraction(c * d, range->minimum(), range->maximum(), range->isLog()), range->scalePower());
                constexpr double eps = CRulerScale::kEpsilon;
                // The edges at t = 0 and t = 1 were appended above, so a candidate falling on one
                // is skipped rather than doubled.
                if (std::fabs(t) > eps * std::fabs(t) && std::fabs(t - 1.0) > eps * std::fabs(t) + eps)
                    m_xPositions.append(t * (w - 1.0));
            }
        }
    }
    if (CRuler* ruler = m_gainRuler.resolve()) {
        ruler->getTickPositions(m_yPositions);
        m_yFromRuler = true;
    } else if (CMinMax* range = m_gainRange.resolve(); range && std::fabs(m_gainStep) > CRulerScale::kEpsilon * std::fabs(m_gainStep)) {
        // The step only chooses the number of intervals, which are then spread evenly: -30 to 30
        // with step 10 gives n = 6 and seven lines, at 0, 50 .. 300 for h = 301.
        const double n = roundHalfAway((range->maximum() - range->minimum()) / m_gainStep);
        // No line for an empty range (one line would stand at 0 / 0) or a negative count.
        if (n >= 1.0 && n <= kMaxGainLines)
            for (int32_t j = 0; j <= int32_t(n); ++j) m_yPositions.append(j * (h - 1.0) * (1.0 / n));
    }
    m_rectsDirty = true;
}

// Vertical lines take the first nx regions, horizontal ones those after them. Regions are reused
// across rebuilds; surplus ones stay out of `m_visibleRegions` and so are not painted.
void CGraphLogLines::updateLineRects()
{
    m_visibleRegions.clear();
    const int32_t nx = m_xPositions.count(), n = nx + m_yPositions.count();
    // Out of memory the lines beyond the regions had are not drawn.
    while (m_regionIndices.count() < n) {
        const int32_t region = addRegion();
        if (region < 0 || !m_regionIndices.append(region)) break;
    }
    const CViewRect& r = getTotalRect();
    const double w = r.width, h = r.height;
    for (int32_t j = 0; j < n && j < m_regionIndices.count(); ++j) {
        const bool vertical = j < nx;
        double p = CViewNumbers::snapPixel(vertical ? m_xPositions[j] : m_yPositions[j - nx]);
        if (vertical && m_xFromRuler) p -= r.x;
        if (!vertical && m_yFromRuler) p -= r.y;
        const double end = (vertical ? w : h) - 1.0;
        // With w = 500 the far edge is 499, so vertical lines at 0, 1, 498 and 499 are dropped
        // while 2 and 497 stay.
        if (m_hideBorderLines && (std::fabs(p) < 1.1 || std::fabs(p - end) < 1.1)) continue;
        setRegionRect(m_regionIndices[j], vertical ? CViewRect{p, 0.0, 1.0, h} : CViewRect{0.0, p, w, 1.0});
        m_visibleRegions.append(m_regionIndices[j]);
    }
}

bool CGraphLogLines::prepareDraw()
{
    // Lines that found no memory are placed again on a later frame, until every one has its place.
    const uint64_t refused = CMemPool::refusedAllocations();
    // Positions come first because computing them marks the rectangles stale, which lets the
    // second stage follow in the same frame. Each flag is cleared before its work so that a
    // refused allocation can set it again.
    if (m_positionsDirty) {
        m_positionsDirty = false;
        updateLinePositions();
        if (CMemPool::refusedAllocations() != refused) m_positionsDirty = true;
    }
    if (m_rectsDirty) {
        m_rectsDirty = false;
        updateLineRects();
        if (CMemPool::refusedAllocations() != refused) m_rectsDirty = true;
    }
    if (m_positionsDirty || m_rectsDirty) invalidate();
    return !m_visibleRegions.isEmpty();
}

void CGraphLogLines::draw(CRenderJob& job)
{
    const CColor* color = getSlotColor(job, 0);
    for (int32_t index : m_visibleRegions) fillRegion(job, index, color, 255);
}

}  // namespace qel
