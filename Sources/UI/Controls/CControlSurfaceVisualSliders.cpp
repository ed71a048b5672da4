// CControlSurfaceVisual in slider mode: every point of an editable layer is the knob of a
// slider bar across the plot (vertical layers stand side by side, horizontal ones one under the
// other), the plot keeps a margin of half a knob so the knobs reach its edges, each bar draws
// its groove, and tick rulers ("hairlines") stand beside every groove on the surface's range.
#include <algorithm>
#include <cmath>

#include "Core/QelMath.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CControlSurfaceVisual.h"
#include "UI/Controls/CRuler.h"

namespace qel {

void CControlSurfaceVisual::updatePlotRect(const CViewRect& total)
{
    double marginX = 0.0, marginY = 0.0;
    if (m_sliderMode) {
        // A knob runs to both ends of its bar, and sliders side by side need room for the outer
        // knobs across.
        double halfW = 0.0, halfH = 0.0;
        bool needX = false, needY = false;
        for (const CLayer* l : m_layers) {
            double w = 0.0, h = 0.0;
            getImageSize(l->vertical ? 100 : 200, true, &w, &h, true);
            if (l->pointCount > 0 && w / 2.0 > halfW) {
                halfW = w / 2.0;
                needX = needX || !l->vertical;
            }
            if (l->pointCount > 0 && h / 2.0 > halfH) {
                halfH = h / 2.0;
                needY = needY || l->vertical;
            }
            if (l->pointCount >= 2) (l->vertical ? needX : needY) = true;
        }
        marginX = needX ? halfW : 0.0;
        marginY = needY ? halfH : 0.0;
    }
    const double plot[4] = {marginX, marginY, std::max(0.001, total.width - 2.0 * marginX),
                            std::max(0.001, total.height - 2.0 * marginY)};
    bool changed = false;
    for (int32_t i = 0; i < 4; ++i) {
        changed = changed || CViewNumbers::differs(plot[i], m_plot[i]);
        m_plot[i] = plot[i];
    }
    if (changed) applyRulerRanges();
}

void CControlSurfaceVisual::applyRulerRanges()
{
    for (int32_t i = 0; i < m_rulers.count(); ++i) {
        auto* ruler = dynamic_cast<CRuler*>(findObject(m_rulers[i]));
        if (!ruler) continue;
        const double start = ruler->isVertical() ? m_plot[1] : m_plot[0];
        ruler->setScaleEnds(start, start + (ruler->isVertical() ? m_plot[3] : m_plot[2]) - 1.0);
        ruler->queueLayout();
    }
}

void CControlSurfaceVisual::addSliderBar(const CDrawnPoint& d, bool vertical)
{
    if (m_sliderCount >= kMaxSliders) return;
    CSliderBar& bar = m_sliders[m_sliderCount++];
    bar.baseImage = vertical ? 100 : 200;
    bar.ref = d.ref;
    bar.knobX = d.windowX;
    bar.knobY = d.windowY;
    double w2 = 0.0, h2 = 0.0, w4 = 0.0, h4 = 0.0;
    getImageSize(bar.baseImage + 2, true, &w2, &h2, true);
    getImageSize(bar.baseImage + 4, true, &w4, &h4, true);
    if (bar.grooveRegion < 0) bar.grooveRegion = addRegion();
    const double wx = areaX(), wy = areaY();
    if (vertical) {
        bar.bar = CViewRect{d.x - w2 / 2.0, m_plot[1], 2.0 * roundHalfAway(w2 / 2.0), m_plot[3]};
        bar.startX = bar.endX = d.windowX;
        bar.startY = int32_t(roundHalfAway(wy + m_plot[1]));
        bar.endY = int32_t(roundHalfAway(wy + m_plot[1] + m_plot[3]));
        setRegionRect(bar.grooveRegion, CViewRect{0.0, m_plot[1] + h2 / 2.0, viewWidth(), m_plot[3] - (h2 + h4) / 2.0});
    } else {
        bar.bar = CViewRect{m_plot[0], d.y - h2 / 2.0, m_plot[2], 2.0 * roundHalfAway(h2 / 2.0)};
        bar.startY = bar.endY = d.windowY;
        bar.startX = int32_t(roundHalfAway(wx + m_plot[0]));
        bar.endX = int32_t(roundHalfAway(wx + m_plot[0] + m_plot[2]));
        setRegionRect(bar.grooveRegion, CViewRect{m_plot[0] + w2 / 2.0, 0.0, m_plot[2] - (w2 + w4) / 2.0, viewHeight()});
    }
}

void CControlSurfaceVisual::prepareSliderGrooves()
{
    CColor* pit = colorNamed(CString("CSSliderBarPit"));
    for (int32_t i = 0; i < m_sliderCount; ++i) {
        const CSliderBar& bar = m_sliders[i];
        addImage(bar.baseImage + 2, bar.startX, bar.startY, pit, 1.0);
        addImage(bar.baseImage + 3, bar.startX, bar.startY, pit, 1.0, bar.grooveRegion);
        addImage(bar.baseImage + 4, bar.endX, bar.endY, pit, 1.0);
    }
}

CError* CControlSurfaceVisual::updateHairlines()
{
    const int32_t wanted = m_sliderMode ? m_sliderCount : 0;
    bool changed = false;
    while (m_hairlines.count() < wanted) {
        CAttrMap creation;
        creation.setString("min-max", getAttrString("min-max"));
        creation.setString("ruler-stepping", getAttrString("ruler-stepping"));
        creation.setDouble("width", m_sliders[m_hairlines.count()].bar.width / windowScale());
        CObject* view = nullptr;
        if (CError* e = createChild(&view, getAttrString("hairlines-tag"), CString("hairlines"), true, &creation, nullptr))
            return QEL_PASS(e, getFullName());
        if (!view) return nullptr;
        m_hairlines.add(view->getFullName());
        for (const char* ruler : {".ruler1", ".ruler2"}) {
            CString name = view->getFullName();
            name.append(ruler);
            m_rulers.add(name);
        }
        changed = true;
    }
    while (m_hairlines.count() > wanted) {
        const CString name = m_hairlines[m_hairlines.count() - 1];
        for (const char* ruler : {".ruler1", ".ruler2"}) {
            CString rulerName = name;
            rulerName.append(ruler);
            if (const int32_t i = m_rulers.indexOf(rulerName); i >= 0) m_rulers.remove(i);
        }
        if (CObject* view = findObject(name)) view->releaseBridged();
        m_hairlines.resize(m_hairlines.count() - 1);
        changed = true;
    }
    if (changed) applyRulerRanges();
    // Each pair of rulers stands centred on its slider's knob.
    for (int32_t i = 0; i < m_hairlines.count(); ++i) {
        CObject* view = findObject(m_hairlines[i]);
        if (!view) continue;
        const CSliderBar& bar = m_sliders[i];
        CString border("l");
        border.append(CString::fromInt(int32_t(roundHalfAway((bar.knobX - areaX() - bar.bar.width / 2.0) / windowScale())), 1, 10));
        if (CError* e = view->setAttr(CString("outer-border"), border, true)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

}  // namespace qel
