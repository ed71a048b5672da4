// A horizontal or vertical slider drawn from image-set entries ("ui:simple-slider"): a track
// of start cap, middle and end cap, a thumb with its shadow and a pressed thumb. Shows element
// 0 of its UI parameter and changes it through its controller child: a drag on the thumb, the
// wheel, a double-click reset; with Alt every active group. UI thread, except `draw`.
#pragma once

#include "Core/CTarget.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CGlobalSettings;
class CMultiChangeDisplay;
class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    enum Entry : int32_t { kThumb = 0, kThumbPressed, kStart, kMiddle, kEnd, kShadow, kEntryCount };

    CSimpleSlider() = default;
    ~CSimpleSlider() override;

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    // A drag released beside the slider still ends its edit.
    CError* onMouseCancel() override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void draw(CRenderJob& job) override;
    bool prepareDraw() override;
    CError* handlePostLayout() override { return updateCompactSize(); }

    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t offset, int32_t count) override;
    virtual CError* attrUiStyleShadowHidden(CAttrValue& value);
    virtual CError* updateCompactSize();

    static void registerHandlers(CClassInfo* info);

    // Whether a point in view coordinates is on the middle 80 % of the thumb.
    bool hitsThumb(double x, double y) const;
    double value() const { return m_value; }
    bool isHovered() const { return m_hovered; }
    int32_t thumbCenterX() const { return m_thumbCentre[0]; }
    int32_t thumbCenterY() const { return m_thumbCentre[1]; }
    double travel() const { return m_travel; }
    CUIParamController* controller() const { return m_controller; }

private:
    double m_grabOffset[2] = {0.0, 0.0};
    int32_t m_thumbCentre[2] = {0, 0};
    int32_t m_thumbBase[2] = {0, 0};
    double m_thumbSize[2] = {0.0, 0.0};
    double m_travel = 0.0;
    int32_t m_trackPositions[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    int32_t m_trackRegions[3] = {1, 1, 1};
    CPreparedImageLayers m_prepared[kEntryCount];
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_hovered = false;
    bool m_shadowHidden = false;
    bool m_vertical = false;
    CTarget<CMultiChangeDisplay*> m_multiChange;
    double m_value = 0.0;
    CUIParamController* m_controller = nullptr;
};

}  // namespace qel
