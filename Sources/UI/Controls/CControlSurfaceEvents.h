// The control surface's reaction to the mouse: hover, clicks that select points or reset the
// analyser, point drags written to the parameters as one undo step per gesture, bandwidth and
// dynamics drags (CControlSurfaceEventsDrags.cpp), zoom rectangles, zooming out, panning, copying
// the frequency under the pointer, the wheel and the extra buttons; its timers, attribute
// switches, the filter-type list's answer and the auto-scroll of the scroller views; the current
// layer's points to and from CSV files (CControlSurfaceCsv.cpp). UI thread only.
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
    CError* onPopupResult(CAttrMap& params) override;
    CError* onDynamicPaletteUpdated() override;
    // The scroller views' offsets become the auto-scroll target; the next paints scroll.
    CError* updateScrollOffset() override;

    virtual CError* attrColorizedBandsEnable(CAttrValue& value);
    virtual CError* attrIsBandHidingEnabled(CAttrValue& value);
    virtual CError* attrIsCrosshairShown(CAttrValue& value);
    virtual CError* attrIsGluedMode(CAttrValue& value);
    virtual CError* attrIsSliderMode(CAttrValue& value);
    virtual CError* attrUiStyleShadowHidden(CAttrValue& value);
    virtual CError* onAutoScrollTimer();
    virtual CError* onFreqNotifyTimer();
    // Re-reads the points of the layers whose range "sender" changed.
    virtual CError* onMinMaxUpdate(CAttrMap& params);
    virtual CError* onSelNext();
    virtual CError* onSelPrev();
    virtual CError* onUnholdTimer();
    virtual CError* onUpdateExportedReadouts();
    // ---- CSV files of the current layer's points, as "csv-table-format" chooses --------------
    virtual CError* onCsvLoad();
    virtual CError* onCsvSave();
    virtual CError* onPerformCsvLoad(CAttrMap& params);
    virtual CError* onPerformCsvSave(CAttrMap& params);

    static void registerHandlers(CClassInfo* info);

    // ---- Auto-scroll: before each paint the scroller views ("scroller-base-view-x", "-y") move
    // 15 % of the way to a target that keeps the worked-on place 20 pixels inside their visible part.
    // `x`, `y` view-normalised (y from the bottom); from the views' offsets or the present target;
    // with `contentOnly`, only views that scroll the surface along with their content.
    void keepPositionVisible(bool fromCurrent, double x, double y, bool contentOnly = false);
    CError* stepAutoScroll();
    double autoScrollTarget(int32_t axis) const { return m_autoScrollTarget[axis]; }
    bool isAutoScrollPending() const { return m_autoScrollPending; }

    // ---- Zoom and pan (plot-normalised) ---------------------------------------------------
    CError* applyZoomRect(double x, double y);
    CError* zoomOutFully();
    CError* panScrollerViews(double dx, double dy);
    // A view position as a share of the plot, 0 at its first and 1 at its last pixel.
    double plotFractionX(double x) const;
    double plotFractionY(double y) const;
    // The frequency at view x, from the current layer's x range (1 without one).
    double frequencyAt(double x);

    // ---- Band drags: bandwidth (Alt+drag or both buttons), dynamics (both buttons with Ctrl) --
    // One drag edits one field of every selected point by the horizontal motion.
    struct CBandDrag {
        bool active = false;
        double startX = 0.0;
        double startY = 0.0;
        double lastX = 0.0;
        double delta = 0.0;  // plot widths since the drag began
        // Once a point passes an end, the motion that way stops there, so turning back acts at once.
        double lower = -1e300;
        double upper = 1e300;
        CArray<double, 8> start;
    };
    // The drag begins at (fromX, fromY), where the pointer was before this move.
    CError* dragBand(CBandDrag& drag, bool dynamics, double fromX, double fromY, double x, bool fine);
    void stopBandDrag(CBandDrag& drag);
    // Adds a band at the snap-add target and drags it from the press to (x, y).
    CError* snapAdd(double x, double y, bool fine);
    // The points of the same index in the selected points' linked layers move by (dx, dy)
    // pixels, mirrored across, when the edits are written.
    void moveLinkedPoints(double dx, double dy);
    // A freehand stroke (right button with "is-freehand-mode-allowed", left on a freeform
    // curve): each point it crosses takes the stroke's place there; with `reset` its default.
    CError* startFreehand(bool reset, double x, double y);
    CError* drawFreehand(bool reset, double x, double y);
    // Simple-xy mode: the wheel moves the curve's point at the pointer's column up or down.
    CError* wheelCurvePoint(double x, double y, double step);
    bool isFreehandStroke() const { return m_freehandStroke; }
    bool isBandwidthDrag() const { return m_bandwidthDrag.active; }
    bool isDynamicsDrag() const { return m_dynamicsDrag.active; }

    bool isPressed() const { return m_pressed; }
    bool isPanning() const { return m_panActive; }
    bool isZoomRect() const { return m_zoomRect; }
    const double* rect() const { return m_rect; }
    const int32_t* edgeImage(int32_t i) const { return m_edgeImages[i]; }
    CObject* freqNotifyPopup() const { return m_freqNotify; }

private:
    CError* openCsvDialog(int32_t mode, const char* resultEvent);
    // A scroller view's offset and visible ratio (0 and 1 without scrolling) and its length in pixels.
    void scrollState(CView* view, bool vertical, double& offset, double& ratio, double& size) const;

    void listenUpdateTimer(bool on);
    // ---- Point drags: the main tracker follows the pointer from the press (its origin taken
    // at (x0, y0) while the pointer is at (x, y)); what lies there is grabbed (a point, else a
    // segment). Each step moves the selected points by the tracker's motion, finer with Shift;
    // several selected bands scale about the middle instead when "is-scale-multiple-points".
    CError* startDrag(double x, double y, double x0, double y0);
    // Ctrl freezes x, Ctrl+Alt y; a grabbed segment moves only up and down unless Ctrl is held.
    void updateDragLocks(bool ctrl, bool alt);
    CError* dragPoints(bool linked, bool fine);
    // Where a release puts the hidden pointer back: on what the drag moved, as far from it as
    // at the press; false when it stays (nothing moved, tablet mode, a rectangle).
    bool cursorTarget(double* x, double* y);
    void endPointDrag();
    CError* updateZoomRectangle(double x, double y);
    CError* setScroller(CView* view, const char* name, double value);
    // The part {offset, ratio} of a scroller view's range that the plot shows: all of it when the
    // view scrolls the surface with its content, else the view's visible part (a zoom that
    // narrows the ranges the plot is drawn over).
    void plotSpan(CView* view, bool vertical, double& offset, double& ratio) const;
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
    CBandDrag m_bandwidthDrag;
    double m_freehandLast[2] = {0.0, 0.0};
    double m_freehandLength = 0.0;
    CBandDrag m_dynamicsDrag;
    double m_autoScrollTarget[2] = {0.0, 0.0};
    double m_grabOffset[2] = {0.0, 0.0};
    CPointRef m_scaleAnchor;
    double m_scaleSign = 1.0;
    bool m_restoreCursorAtRelease = false;
    bool m_typeListPress = false;  // a right press that opened the type list instead of copying
};

}  // namespace qel
