// An axis ruler beside a ruled view ("ui:ruler"): hairline ticks and value labels for the range
// of a min-max object, min and max readouts at the ends, and the tick positions that grid lines
// borrow. Every change only queues an area update; the layout pass maps values with the scale,
// places hairlines, fills the label area with captions and announces "hairlines-update".
// UI thread, except `draw` (render workers, several tiles at once).
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CAxisScale.h"
#include "UI/CRulerScale.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CFontObject;
class CMinMax;
class CRulerArea;
class CUpdateTimer;
class CValueList;

class CRuler : public CView, public CUIParamUpdateHandler, public CAxisScale {
public:
    using CView::operator new;
    using CView::operator delete;

    struct CPoint {
        int32_t x;
        int32_t y;
    };
    using CPointArray = CArray<CPoint, 8>;

    CRuler() = default;
    ~CRuler() override;

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    // The view's own update, then the layout pass.
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void draw(CRenderJob& job) override;
    bool prepareDraw() override;
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;

    virtual CError* attrFontName(CAttrValue& value);
    virtual CError* attrLabelFormat(CAttrValue& value);
    virtual CError* attrLabelShift(CAttrValue& value);
    virtual CError* attrLabelSize(CAttrValue& value);
    virtual CError* attrMinMax(CAttrValue& value);
    virtual CError* attrRulerStepping(CAttrValue& value);
    virtual CError* onHoverUpdateTimer();
    virtual CError* onReadoutEditboxShown();
    virtual CError* onReadoutEditboxHidden();
    virtual CError* onTitlesUpdate();
    virtual CError* onUpdateHint();
    CError* onLabelAreaReady();
    virtual CError* onUpdateRuler();

    static void registerHandlers(CClassInfo* info);

    // The layout pass: geometry from the ruled view, ticks and labels from the scale.
    CError* buildLayout();

    // For meters and graphs bound to the ruler (see CRulerScale::mapValueToPos).
    double mapValueToPos(double value, bool invert, bool absolute) override
    {
        return m_scale.mapValueToPos(value, invert, absolute);
    }
    // A meter that lays out its own lamps puts the scale's ends where they are.
    void setScaleEnds(double pos0, double pos1) override;
    // The window coordinates of the visible ticks that are not minor, level by level.
    void getTickPositions(CDoubleArray& out) const;
    // A control surface that places the scale's ends itself keeps them through layouts.
    void setExternallyPositioned(bool on) { m_externallyPositioned = on; }
    // Marks the ruler for an area update; the layout runs once at the next update pass.
    void queueLayout();

    CRulerScale& scale() { return m_scale; }
    const CMap<int32_t, CPointArray>& hairlinePoints() const { return m_hairlinePoints; }
    const CIntArray& hairlineLengths() const { return m_hairlineLengths; }
    bool isVertical() const { return m_vertical; }
    bool isHovered() const { return m_hovered; }
    CFontObject* font() const { return m_font; }
    int32_t labelReadoutCount() const { return m_labelReadouts.count(); }
    CView* labelReadout(int32_t i) const { return static_cast<CView*>(m_labelReadouts[i]); }

private:
    CError* applyStepping(const CString& text);
    CError* placeLabels(CView* ruled, double along);
    // With "label-rows" above 1: the form of the channel labels (names, or with `useLong` the
    // channel numbers) and the rows they take; `boxAlong` gets each label's box length.
    int32_t channelLabelRows(bool& useLong, double& boxAlong);
    double windowScale() const;

    CTarget<CValueList*> m_routingLabels;
    CMap<int32_t, CPointArray> m_hairlinePoints;
    CMap<int32_t, CDoubleArray> m_tickPositions;
    CIntArray m_hairlineLengths;
    CString m_hintTemplate;
    CTarget<CUpdateTimer*> m_hoverTimer;
    bool m_externallyPositioned = false;
    bool m_exportChannelsToHint = false;
    bool m_hairlinesInward = false;
    bool m_labelReadoutMode = false;
    bool m_maxed = false;
    bool m_showHairlines = false;
    // The last layout pass found no memory for all it builds: it is run again on a later frame.
    bool m_layoutShort = false;
    bool m_editBoxShown = false;
    bool m_hovered = false;
    bool m_showLabels = false;
    bool m_channelLabels = false;
    bool m_vertical = true;
    CTarget<CRulerArea*> m_labelArea;
    CFontObject* m_font = nullptr;
    CString m_labelReadoutTag;
    double m_labelShift = 0.0;
    int32_t m_labelAlign = 0;
    CStringArray m_labelReadoutTitles;
    double m_hoverThreshold = 0.0;
    double m_readoutOffsetInside = 0.0;
    double m_readoutOffsetMax = 0.0;
    double m_readoutOffsetMin = 0.0;
    double m_readoutWidthIncr = 0.0;
    CTarget<CMinMax*> m_range;
    CTarget<CView*> m_maxReadout;
    CTarget<CView*> m_maxTitle;
    CTarget<CView*> m_minReadout;
    CTarget<CView*> m_minTitle;
    CPtrArray m_labelReadouts;  // CView*, children of the ruler
    CTarget<CView*> m_ruledView;
    CRulerScale m_scale;
    double m_rulerSize = 0.0;
    // Rows the channel labels of a horizontal ruler may take ("label-rows", at least 1):
    // labels too wide for their column alternate between rows, each "ruler-size" high. The
    // rows the last layout pass used set the ruler's thickness.
    int32_t m_labelRows = 1;
    int32_t m_labelRowsShown = 1;
    int32_t m_scaleSlot = -1;
    int32_t m_steppingSlot = -1;
};

}  // namespace qel
