// The scroll bar ("ui:scroller-bar"): shows and changes which part of its owner's scrolled
// view is visible along one axis (the view's offset and ratio attributes), by dragging the
// thumb (and, on resizeable zoom bars, its two edges), paging beside it, arrows, the wheel and
// a pan button; zoom bars keep offset and ratio in two UI parameters and switch between two
// snapshots on a double-click. UI thread, except `draw`, which render workers run.
#pragma once

#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CUpdateTimer;

class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    enum Anchor : int32_t { kKeepCentre = 0, kKeepStart, kKeepEnd };
    enum Part : int32_t { kNoPart = -1, kBody = 0, kEndEdge = 1, kStartEdge = 2 };

    CScrollerBar() = default;
    ~CScrollerBar() override;

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMousePressR(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void draw(CRenderJob& job) override;
    bool prepareDraw() override;

    virtual CError* attrScrollStepSize(CAttrValue& value);
    virtual CError* onChangeRatioBy(CAttrMap& params);
    virtual CError* onScrollStart(CAttrMap& params);
    virtual CError* onScrollStop();
    virtual CError* onScrollTimer();
    virtual CError* onScrolledViewChanged();
    virtual CError* onSwitchSnapshot();
    virtual CError* onUpdateScroller();
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;

    static void registerHandlers(CClassInfo* info);

    CError* setOffset(double value, bool notify, bool followThumb);
    CError* setRatio(double value, int32_t anchor, bool notify);
    CError* refreshFromView();
    CError* switchSnapshot();
    void updateGeometry();

    double offset() const { return m_offset; }
    double ratio() const { return m_ratio; }
    double thumbOffset() const { return m_thumbOffset; }
    double thumbRatio() const { return m_thumbRatio; }
    int32_t hoverPart() const { return m_hoverPart; }
    int32_t dragPart() const { return m_dragPart; }
    bool isScrolling() const { return m_scrolling; }
    bool isVertical() const { return m_vertical; }
    const CViewRect& hitRect(int32_t part) const { return m_hitRects[part]; }
    // The bar's length along its axis in window pixels.
    double length() const;

private:
    struct CSnapshot {
        double offset = 0.0;
        double ratio = 1.0;
    };

    void readView(double& offset, double& ratio);
    double minThumb() const;
    CError* showOwner(bool shown);
    CError* writeView(const char* attrX, const char* attrY, double value);
    void writeParam(int32_t slot, double value);
    CError* beginPartDrag(bool right, bool pan, bool allowBeside, double x, double y);
    CError* beginScroll(bool page, int32_t direction, double target);
    void redrawAll();
    double along(double x, double y) const { return m_vertical ? y : x; }

    bool m_resizeable = false;
    bool m_showRealRange = false;
    bool m_snapshotsEnabled = false;
    bool m_vertical = false;
    double m_stepSize = 0.0;
    double m_frameSize = 0.0;
    double m_screensPerSecond = 0.0;
    double m_holdTime = 0.0;
    double m_fastFps = 0.0;

    double m_offset = 0.0;
    double m_ratio = 1.0;
    double m_thumbOffset = 0.0;
    double m_thumbRatio = 1.0;
    CSnapshot m_snapshots[2];
    int32_t m_snapshotIndex = 0;
    int32_t m_hoverPart = kNoPart;
    int32_t m_dragPart = kNoPart;
    CViewRect m_hitRects[3];
    int32_t m_regions[5] = {1, 1, 1, 1, 1};
    int32_t m_realRangeRegion = -1;
    CPreparedImageLayers m_prepared[5];
    int32_t m_imageCoords[5][2] = {};

    bool m_scrolling = false;
    double m_scrollRate = 0.0;
    double m_scrollDelta = 0.0;
    double m_scrollTarget = -1.0;
    double m_nextRepeatTime = 0.0;
    bool m_pressed = false;
    bool m_dragFromMove = false;
    bool m_dragHidesCursor = false;
    int32_t m_panMoveCount = 0;
    CDragInfo m_dragTracker;
    double m_initFrameTime = 0.0;
    int32_t m_offsetSlot = -1;
    int32_t m_ratioSlot = -1;
    CTarget<CView*> m_scrolledView;
    CTarget<CUpdateTimer*> m_scrollTimer;
};

}  // namespace qel
