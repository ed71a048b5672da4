// The small framed panel over a knob or slider while one parameter is edited in every active
// channel group at once ("ui:multichange-display"): one marker per active group, its label
// over the parameter's value in that group; shown, it switches its controller to multi-group
// editing. UI thread, except `draw`.
#pragma once

#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace qel {

class CUIParamController;

class CMultiChangeDisplay : public CFrame {
public:
    CMultiChangeDisplay() = default;
    ~CMultiChangeDisplay() override;

    CError* init() override;
    // Only the vertical offset: the display places itself over its owner.
    CError* attrOffsetY(CAttrValue& value) override;
    virtual CError* attrElement(CAttrValue& value);

    static void registerHandlers(CClassInfo* info);

    CError* show(bool visible);
    CError* updateItems();
    CError* collectItems(CStringArray& labels, CStringArray& values);

    bool isShown() const { return m_shown; }
    int32_t element() const { return m_element; }
    double offsetY() const { return m_offsetY; }

private:
    int32_t m_element = 0;
    bool m_shown = false;
    double m_offsetY = 0.0;
    CTarget<CView*> m_owner;
    CTarget<CUIParamController*> m_controller;
};

}  // namespace qel
