// The grid of a graph ("ui:graph-log-lines"): one-pixel vertical lines at a frequency ruler's
// ticks (or at 1 .. 9 times the powers of ten of a range) and horizontal lines at a level
// ruler's ticks (or every "gain-step" of a range), each a drawing region of the view, rebuilt
// only when positions or layout change. UI thread, except `draw` (render workers).
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CMinMax;
class CRuler;

class CGraphLogLines : public CView {
public:
    // More horizontal lines than this from a range are not drawn (a step far finer than the
    // range would otherwise ask for millions of regions).
    static constexpr int32_t kMaxGainLines = 4096;

    CGraphLogLines() = default;
    ~CGraphLogLines() override;

    CError* init() override;
    CError* initChilds() override;
    // Rectangles follow the new layout; positions wait for the next "lines-update".
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;
    virtual CError* onLinesUpdate();

    static void registerHandlers(CClassInfo* info);

    const CDoubleArray& xPositions() const { return m_xPositions; }
    const CDoubleArray& yPositions() const { return m_yPositions; }
    const CIntArray& visibleRegions() const { return m_visibleRegions; }

private:
    void updateLinePositions();
    void updateLineRects();

    CIntArray m_regionIndices;
    double m_gainStep = 0.0;
    bool m_hideBorderLines = false;
    CIntArray m_visibleRegions;
    CDoubleArray m_xPositions;
    CDoubleArray m_yPositions;
    CTarget<CMinMax*> m_freqRange;
    CTarget<CMinMax*> m_gainRange;
    CTarget<CRuler*> m_freqRuler;
    CTarget<CRuler*> m_gainRuler;
    bool m_rectsDirty = false;
    bool m_positionsDirty = false;
    // Ruler ticks are window coordinates, range positions view coordinates.
    bool m_xFromRuler = false;
    bool m_yFromRuler = false;
};

}  // namespace qel
