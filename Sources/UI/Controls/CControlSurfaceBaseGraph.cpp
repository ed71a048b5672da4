// CControlSurfaceBase and the response graph: in glued mode the current layer's points stand on
// the graph's summary curve (and drag at the curve's slope), and the snap-add target, the place
// on a curve near the pointer where a press adds a band.
#include <algorithm>
#include <cmath>

#include "Other/CPolyFill.h"
#include "UI/CGlobalSettings.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CControlSurfaceBase.h"
#include "UI/Controls/CGraph.h"

namespace qel {

CError* CControlSurfaceBase::updateGraph()
{
    if (CError* e = glueToGraph()) return QEL_PASS(e, getFullName());
    updateSnapAddTarget();
    return nullptr;
}

CError* CControlSurfaceBase::glueToGraph()
{
    CLayer* l = layer(m_currentLayer);
    auto* graph = m_glued && !m_simpleXY && l ? dynamic_cast<CGraph*>(m_graph.resolve()) : nullptr;
    if (!graph) return nullptr;
    const double s = 1.0 / std::max(1.0, viewWidth());
    for (int32_t i = 0; i < l->pointCount; ++i) {
        CPoint* p = l->pointAt(i);
        if (!p) continue;
        bool found = false;
        p->gluedY = graph->getCurveValue(-1, p->rawX, &found, p->rawY);
        // A steep curve slows the horizontal drag, so the point keeps to it.
        bool foundA = false, foundB = false;
        const double a = graph->getCurveValue(i, p->rawX - s, &foundA, 0.0);
        const double b = graph->getCurveValue(i, p->rawX + s, &foundB, 0.0);
        p->slopeFactor = 1.0;
        if (foundA && foundB) {
            const double f = std::min(3.0, std::fabs((b - a) * viewHeight() * 0.5));
            p->slopeFactor = std::sqrt(1.0 / std::sqrt(f * f + 1.0));
        }
    }
    m_glueValid = true;
    if (CError* e = updateDrawnPoints()) return QEL_PASS(e, getFullName());
    if (CError* e = queueAreaUpdate()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CControlSurfaceBase::updateSnapAddTarget()
{
    const double oldX = m_snapAdd[0], oldY = m_snapAdd[1];
    m_snapAdd[0] = m_snapAdd[1] = 0.0;
    findSnapAddTarget();
    // A ghost band that moved or went is drawn again.
    if (CViewNumbers::differs(oldX, m_snapAdd[0]) || CViewNumbers::differs(oldY, m_snapAdd[1])) invalidate();
}

void CControlSurfaceBase::findSnapAddTarget()
{
    const CGlobalSettings* settings = m_settings.resolve();
    const CLayer* l = layer(m_currentLayer);
    auto* graph = dynamic_cast<CGraph*>(m_graph.resolve());
    if (!settings || !settings->curveDragAddsPoints || !m_snapAddBand || viewWidth() < 1.0 || viewHeight() < 1.0 ||
        !m_hoveredPoints.isEmpty() || m_hoveredSegment >= 0 || m_hoveredSlider.isSet() || m_pressedPoint.isSet() ||
        !graph || m_mouseOutside || m_panActive || (l && l->pointsHidden))
        return;
    // The graph measures from its own corner.
    const double gx = areaX() - graph->getTotalRect().x, gy = areaY() - graph->getTotalRect().y;
    CPolyPoint nearest{0.0, 0.0};
    graph->findNearestCurvePoint(CPolyPoint{m_pointer[0] + gx, m_pointer[1] + gy}, &nearest, m_snapAddBandToCurrent, 12.0);
    if (nearest.x == 0.0 && nearest.y == 0.0) return;
    const double nx = nearest.x - gx, ny = nearest.y - gy;
    // Beside a band already there, a press grabs that band instead.
    if (findDrawnPoint(true, false, true, nx, ny, 12.0) >= 0) return;
    m_snapAdd[0] = nx / viewWidth();
    m_snapAdd[1] = 1.0 - ny / viewHeight();
}

}  // namespace qel
