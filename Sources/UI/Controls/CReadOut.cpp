#include "UI/Controls/CReadOut.h"

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

void CReadOut::registerHandlers(CClassInfo* info)
{
    CTextView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "element", CReadOut, attrElement);
}

CError* CReadOut::init()
{
    if (CError* e = CTextView::init()) return QEL_PASS(e, getFullName());
    // -1 stands for no element: formText then asks the parameters for nothing, and
    // updateDisabledState disables the view. It also lets the first setElement pass its equality
    // test, even for element 0.
    m_element = -1;
    const CString bridge = getAttrString("bridge");
    const CString bridgeDef = getAttrString("bridge-def");
    const CString groupSelector = getAttrString("group-selector");
    const CString shared = getAttrString("shared-attribute");
    m_dragDisabled = getAttrBool("is-ui-param-controller-drag-disabled");
    m_usesSharedAttribute = !shared.isEmpty();

    // Either a bridge or a shared attribute is enough to create the parameter; the one not given
    // is passed on as empty text.
    if (!bridge.isEmpty() || !shared.isEmpty()) {
        CAttrMap attrs;
        attrs.setString("bridge", bridge);
        attrs.setString("group-selector", groupSelector);
        attrs.setString("shared-attribute", shared);
        const CString& sharedName = getAttrString("shared-attribute-name");
        if (!sharedName.isEmpty()) {
            CString binding("{*/");
            binding.append(shared);
            binding.appendCStr(" ");
            binding.append(sharedName);
            binding.appendCStr("}");
            attrs.setString("shared-attribute-value", binding);
        }
        CObject* param = nullptr;
        if (CError* e = createChild(&param, getAttrString("ui-param-tag"), CString("ui-param"), false, &attrs, nullptr)) {
            // createChild can fail after it has set the pointer, so a partly made child is
            // released before the error goes up.
            if (param) param->release();
            return QEL_PASS(e, getFullName());
        }
        if (getAttrBool("needs-ui-param-controller")) {
            CAttrMap c;
            c.setString("is-vertical", getAttrString("is-vertical-controller"));
            // The controller finds its parameter by full name, so the parameter has to be created
            // first.
            c.setString("ui-param", param->getFullName());
            c.setString("update-fps", getAttrString("update-fps"));
            CObject* controller = nullptr;
            if (CError* e = createChild(&controller, getAttrString("ui-param-controller-tag"),
                                        CString("ui-param-controller"), false, &c, nullptr)) {
                if (controller) controller->release();
                return QEL_PASS(e, getFullName());
            }
            // The tag decides which class is built; for another class the cast gives null, and the
            // mouse methods then do without a controller.
            m_controller = dynamic_cast<CUIParamController*>(controller);
        }
    }
    if (!bridgeDef.isEmpty()) {
        CAttrMap attrs;
        attrs.setString("bridge", bridgeDef);
        attrs.setString("group-selector", groupSelector);
        CObject* param = nullptr;
        // The child's name sets this parameter apart from the first one: onUIParamRegister
        // compares it letter for letter.
        if (CError* e = createChild(&param, getAttrString("ui-param-tag"), CString("ui-param-def"), false, &attrs,
                                    nullptr)) {
            if (param) param->release();
            return QEL_PASS(e, getFullName());
        }
    }
    return nullptr;
}

CError* CReadOut::initChilds()
{
    if (CError* e = CTextView::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = setElement(getAttrInt("element"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::setElement(int32_t element)
{
    // Before a parameter has registered, the element is not stored either, so a later call with
    // the same number still takes effect.
    if (!m_uiParam || element == m_element) return nullptr;
    m_element = element;
    if (CError* e = updateDisabledState()) return QEL_PASS(e, getFullName());
    if (CError* e = formText()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::attrElement(CAttrValue& value) { return setElement(value.getInt()); }

void CReadOut::onUIParamRegister(CUIParam* param)
{
    // The two names must match the ones init gives to createChild. A null parameter yields an
    // empty name, which fits neither.
    const CString name = param ? param->getShortName() : CString();
    if (name == "ui-param") m_uiParam = param;
    else if (name == "ui-param-def") m_uiParamDef = param;
}

void CReadOut::onUIParamActivate(CUIParam* param)
{
    // The second parameter only lends its text, so its state does not enable or disable the
    // readout.
    if (param != m_uiParam) return;
    // This callback returns nothing, so an error cannot be passed up and has to be printed and
    // released here.
    if (CError* e = updateDisabledState()) {
        CError::print(e);
        CError::release(e);
    }
}

// The same path serves both directions, because updateDisabledState asks the parameter for its
// state itself.
void CReadOut::onUIParamDeactivate(CUIParam* param) { onUIParamActivate(param); }

CError* CReadOut::updateDisabledState()
{
    const bool disabled = (m_uiParam && !m_uiParam->isActive()) || m_element < 0;
    if (CError* e = setDisabled(disabled)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// The changed range is ignored: the text is formed again even when other elements changed.
CError* CReadOut::updateParamState(CUIParam*, int32_t, int32_t) { return formText(); }

// The text comes from the first source that has one: the parameter's value, then the
// "default-value" attribute, then the second parameter's value. If none has, the title is set to
// empty text.
CError* CReadOut::formText()
{
    m_text.clear();
    if (m_uiParam && m_element != -1) m_uiParam->getValueText(m_element, m_text);
    if (m_text.isEmpty()) {
        m_text = getAttrString("default-value");
        if (m_text.isEmpty() && m_element != -1 && m_uiParamDef) m_uiParamDef->getValueText(m_element, m_text);
    }
    if (CError* e = setAttr(CString("title"), m_text, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::onTextChanged()
{
    CTextWrapper* wrapper = getWrapper();
    CString typed;
    if (wrapper) {
        // The layout is brought up to date before the paragraphs are read. Only the first
        // paragraph counts as typed text; further ones are dropped.
        wrapper->updateLayout();
        if (wrapper->paragraphCount() > 0) typed = wrapper->paragraph(0).text;
    }
    if (m_uiParam) {
        CString old;
        m_uiParam->getValueText(m_element, old);
        // Clearing the field asks for the default: with a "default-value" of "0", an emptied field
        // is handled as a typed "0".
        if (typed.isEmpty()) typed = getAttrString("default-value");
        CString shown = old;
        if (shown.isEmpty() && m_uiParamDef) m_uiParamDef->getValueText(m_element, shown);
        // The title goes back to the parameter's own text before the typed value is tried. Done
        // afterwards, it could overwrite the text that an accepted value has just formed.
        if (CError* e = setAttr(CString("title"), shown, true)) return QEL_PASS(e, getFullName());
        // An empty field without a default names no value: it changes nothing.
        if (!typed.isEmpty() && typed != old) {
            // The error is held until endChange has run, so the change opened here is closed for
            // refused text as well.
            m_uiParam->beginChange(false, -1, nullptr, false);
            CError* e = m_uiParam->setValueText(m_element, typed, 0);
            m_uiParam->endChange(false);
            // Text the parameter cannot read changes nothing: the old value stays shown, and a
            // window says what was typed and what the readout takes.
            if (e) showError(e, CString("Typed value not taken"), true);
        }
    } else if (!m_usesSharedAttribute) {
        // With neither a parameter nor a shared attribute behind the view, the typed text itself
        // becomes the title.
        if (CError* e = setAttr(CString("title"), typed, true)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = CTextView::onTextChanged()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::onMousePress(CAttrMap& params)
{
    // A double-click that opens the edit box starts no drag: the box takes the release, and
    // a drag left open would write its start value back at the next move.
    const bool opensBox = params.getInt("is-double-click") != 0 && getAttrBool("is-editbox-on-dblclick");
    if (m_controller && !m_dragDisabled && !opensBox && !isDisabledInTree())
        m_controller->beginEdit(CUIParamController::kShift, m_element, 1, nullptr, false, false);
    if (CError* e = CTextView::onMousePress(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::onMouseMove(CAttrMap& params)
{
    // This runs on every mouse move, with no check here that a press has begun an edit.
    if (m_controller && !m_dragDisabled) m_controller->dragEdit(params.getInt("is-shift") != 0, false, true);
    if (CError* e = CTextView::onMouseMove(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::onMouseRelease(CAttrMap& params)
{
    // Unlike the press, the release does not ask whether the view is disabled, so a readout
    // disabled in the middle of a drag still ends its edit.
    if (m_controller && !m_dragDisabled) m_controller->endEdit();
    if (CError* e = CTextView::onMouseRelease(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::onMouseCancel()
{
    if (m_controller && !m_dragDisabled) m_controller->endEdit();
    if (CError* e = CTextView::onMouseCancel()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CReadOut::onMouseWheel(CAttrMap& params)
{
    // The wheel does not look at m_dragDisabled: a readout with dragging switched off can still be
    // stepped.
    if (m_controller && !isDisabledInTree())
        m_controller->stepValue(m_element, 1, params.getInt("is-shift") != 0, params.getDouble("delta"));
    if (CError* e = CTextView::onMouseWheel(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
