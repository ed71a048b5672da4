// The rotary control ("ui:knob"): one element of a parameter drawn from the frames of an image
// set (plain, layered or teeth skins), followed through its UI parameter child and edited
// through its controller child by relative or circular drags, the wheel and a double-click
// reset; a hover glow, a ring of value labels, linked knobs and multi-group edits with the
// multi-change display. UI thread, except `draw`, which render workers run on several tiles.
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CMultiChangeDisplay;
class CUIParam;
class CUIParamController;
class CValueList;

class CKnob : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    enum Layout : int32_t { kNone = 0, kPlain = 1, kLayered = 2, kTeeth = 4 };
    enum DragMode : int32_t { kNoDrag = 0, kLinear = 1, kCircular = 2 };
    static constexpr int32_t kRangeCount = 11;

    CKnob();
    ~CKnob() override;

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMousePressR(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;
    // A release beside the knob arrives as a cancel: the drag still ends, with its undo step.
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t offset, int32_t count) override;
    virtual CError* attrElement(CAttrValue& value);
    virtual CError* onAdjustValue(CAttrMap& params);
    virtual CError* onKnobLabelValuesChange();
    virtual CError* onReadoutEnter();
    virtual CError* onReadoutExit();
    virtual CError* onWindowRender();

    static void registerHandlers(CClassInfo* info);

    // The circular value (0..1) of a point for a zone from `zoneStart` to `zoneEnd` (fractions
    // of a turn, the start beyond the end) around the centre; the gap between them is dead.
    static double circularValue(double x, double y, double cx, double cy, double zoneStart, double zoneEnd);

    // ---- Steps of a gesture, also run on linked knobs -------------------------------------
    void beginDrag(bool linear, bool doubleClick, bool allGroups, CKnob* master, bool fromLevelMeter, double x,
                   double y, bool vertical);
    void endDrag();
    CError* showMultiChange(bool show);
    CError* updateMultiChange();

    double value() const { return m_value; }
    int32_t element() const { return m_element; }
    int32_t layout() const { return m_layout; }
    int32_t dragMode() const { return m_dragMode; }
    bool isHovered() const { return m_hovered; }
    bool areLabelsShown() const { return m_labelsShown; }
    double glowLevel() const { return m_glowLevel; }
    CUIParam* uiParam() const { return m_uiParam; }
    CUIParamController* controller() const { return m_controller; }
    CKnobLabels* labelsView() const { return m_labels; }
    int32_t linkedKnobCount() const { return m_linked.count(); }
    double centerX() const { return m_cx; }
    double centerY() const { return m_cy; }
    double innerRadius() const { return m_innerRadius; }
    double outerRadius() const { return m_outerRadius; }
    const CColor& pointerColor() const { return m_pointerColor; }

private:
    struct CRange {
        int32_t first = 0;
        int32_t last = -1;
    };

    CError* updateDisabledState();
    CError* updateHoverGlow();
    CError* updateKnobLabels();
    // Sets or clears the state "knob-labels-shown" of the view "knob-labels-cover" names; a
    // covered caption's name is shown by the ring in its place.
    CError* coverCaption(bool covered);
    void updateRenderListening();
    CError* press(CAttrMap& params, bool right);
    void engageLinkedKnobs(bool engage, bool doubleClick, bool allGroups, double x, double y);
    void resolveLinkedKnobs();
    void collectGroupValues(bool onlyCurrent);
    void applyGroupValues();
    double getDragDelta();
    void applyDragDelta(double delta);
    bool inputBlocked() const;
    CRange findImageRange(const CString& name) const;
    void addLayer(int32_t number, int32_t slot, double opacity);
    void refreshPointerColor();
    void logError(CError* error) const;

    double m_centerFx = 0.0;
    double m_centerFy = 0.0;
    int32_t m_dragMode = kNoDrag;
    CTarget<CColorSwatch*> m_colorSwatch;
    int32_t m_colorIndex = 0;
    double m_value = -1.0;
    int32_t m_imageX = 0;
    int32_t m_imageY = 0;
    double m_cx = 0.0;
    double m_cy = 0.0;
    double m_innerRadius = 0.0;
    double m_outerRadius = 0.0;
    CRange m_ranges[kRangeCount];
    // Drag start values: distinct groups, and per entry its group and display value.
    CIntArray m_startGroupSet;
    CIntArray m_startGroups;
    CArray<double, 8> m_startValues;
    double m_dragOriginX = 0.0;
    double m_dragOriginY = 0.0;
    // The teeth and layered skins draw at most seven layers.
    static constexpr int32_t kMaxLayers = 8;
    CPreparedImageLayers m_layers[kMaxLayers];
    int32_t m_layerCount = 0;
    int32_t m_layout = kNone;
    int32_t m_element = 0;
    CTarget<CGlobalSettings*> m_globalSettings;
    double m_glowLevel = 0.0;
    double m_glowStart = -1.0;
    bool m_glowTarget = false;
    double m_innerFraction = 0.0;
    bool m_ctrlAtPress = false;
    bool m_hovered = false;
    bool m_glowAnimating = false;
    bool m_labelsEnabled = false;
    bool m_labelsShown = false;
    bool m_linkInversed = false;
    bool m_readoutHovered = false;
    bool m_levelMeterDirection = false;
    bool m_usePointerColor = false;
    bool m_linkedEngaged = false;
    bool m_listeningRender = false;
    CTarget<CView*> m_labelMin;
    CTarget<CView*> m_labelMax;
    CTarget<CValueList*> m_labelValues;
    CKnobLabels* m_labels = nullptr;
    CColor m_pointerColor;
    int32_t m_pointerColorCount = -1;
    CArray<CTarget<CKnob*>*, 8> m_linked;
    CTarget<CMultiChangeDisplay*> m_multiChange;
    double m_outerFraction = 0.0;
    CUIParam* m_uiParam = nullptr;
    CUIParamController* m_controller = nullptr;
    double m_zoneStart = 0.0;
    double m_zoneEnd = 0.0;
};

}  // namespace qel
