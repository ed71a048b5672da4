// The control surface's reaction to the mouse: hover, clicks that select points or reset the
// analyser, point drags written to the parameters as one undo step per gesture, zoom
// rectangles, zooming out, panning, copying the frequency under the pointer, the wheel and the
// extra buttons; and its timers and attribute switches. UI thread only.
#pragma once

#include "UI/Controls/CControlSurfaceBase.h"

namespace qel {

class CControlSurfaceEvents : public CControlSurfaceBase {
public:
    CControlSurfaceEvents() = default;
    ~CControlSurfaceEvents() override = default;

    CError* initChilds() override;

    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    // A press the window takes back ends as a release where it began.
    CError* onMouseCancel() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMousePressR(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* onMouseXButtonRelease(CAttrMap& params) override;
    CError* onDynamicPaletteUpdated() override;

    virtual CError* attrColorizedBandsEnable(CAttrValue& value);
    virtual CError* attrIsBandHidingEnabled(CAttrValue& value);
    virtual CError* attrIsCrosshairShown(CAttrValue& value);
    virtual CError* attrIsGluedMode(CAttrValue& value);
    virtual CError* attrIsSliderMode(CAttrValue& value);
    virtual CError* attrUiStyleShadowHidden(CAttrValue& value);
    virtual CError* onAutoScrollTimer();
    virtual CError* onFreqNotifyTimer();
    virtual CError* onMinMaxUpdate();
    virtual CError* onSelNext();
    virtual CError* onSelPrev();
    virtual CError* onUnholdTimer();
    virtual CError* onUpdateExportedReadouts();

    static void registerHandlers(CClassInfo* info);

    // ---- Zoom and pan (plot-normalised) ---------------------------------------------------
    CError* applyZoomRect(double x, double y);
    CError* zoomOutFully();
    CError* panScrollerViews(double dx, double dy);
    // A view position as a share of the plot, 0 at its first and 1 at its last pixel.
    double plotFractionX(double x) const;
    double plotFractionY(double y) const;
    // The frequency at view x, from the current layer's x range (1 without one).
    double frequencyAt(double x);

    bool isPressed() const { return m_pressed; }
    bool isPanning() const { return m_panActive; }
    bool isZoomRect() const { return m_zoomRect; }
    const double* rect() const { return m_rect; }
    CObject* freqNotifyPopup() const { return m_freqNotify; }

private:
    CError* startDrag(double x, double y);
    CError* dragPoints(double x, double y, bool lockX, bool lockY);
    CError* updateZoomRectangle(double x, double y);
    CError* setScroller(CView* view, const char* name, double value);
    CError* showZoomLabel(bool shown);
    void readPress(CAttrMap& params);

    bool m_pressed = false;
    bool m_shiftAtPress = false;
    bool m_doubleClickAtPress = false;
    double m_pressPos[2] = {0.0, 0.0};
    double m_lastPos[2] = {0.0, 0.0};
    CObject* m_freqNotify = nullptr;
    CTarget<CObject*> m_freqNotifyTimer;
    CTarget<CView*> m_zoomLabel;
};

}  // namespace qel
