// A text view that shows the formatted value of one element of a parameter and edits it
// ("ui:readout"): typed text goes through the parameter's parser (text it cannot read is
// refused in an error window), a drag and the wheel through its controller child. It builds
// its UI parameter (and optionally a controller and a second parameter whose text stands in)
// from its own attributes. UI thread, except `draw`.
#pragma once

#include "UI/CTextView.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    using CTextView::operator new;
    using CTextView::operator delete;

    CReadOut() = default;
    ~CReadOut() override = default;

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    // A drag released beside the readout still ends its edit.
    CError* onMouseCancel() override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* onTextChanged() override;

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t offset, int32_t count) override;
    virtual CError* attrElement(CAttrValue& value);

    static void registerHandlers(CClassInfo* info);

    CError* setElement(int32_t element);
    int32_t element() const { return m_element; }
    const CString& text() const { return m_text; }
    CUIParam* uiParam() const { return m_uiParam; }
    CUIParamController* controller() const { return m_controller; }

private:
    CError* updateDisabledState();
    CError* formText();

    CString m_text;
    int32_t m_element = -1;
    bool m_usesSharedAttribute = false;
    bool m_dragDisabled = false;
    CUIParam* m_uiParam = nullptr;
    CUIParam* m_uiParamDef = nullptr;
    CUIParamController* m_controller = nullptr;
};

}  // namespace qel
