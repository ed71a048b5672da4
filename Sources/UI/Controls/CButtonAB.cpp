/*
 * Keeps one flag, whether A is the current letter, and passes every change of it through
 * setABState, which shows it on this button, the copy button and the two labels. Of the callers
 * here only the mouse release asks for notification, so it alone writes the parameter and runs
 * "on-ab". Updates coming back from the parameter just refresh the look, so the two do not feed
 * each other. init binds the parameter and the copy button before initChilds finds the labels and
 * applies the first state.
 */
#include "UI/Controls/CButtonAB.h"

#include "Core/QelMath.h"
#include "UI/CPluginControl.h"
#include "UI/CUIParam.h"

namespace qel {

CButtonAB::CButtonAB() = default;

CButtonAB::~CButtonAB() { m_copyButton.reset(); }

void CButtonAB::registerHandlers(CClassInfo* info)
{
    CButton::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "copy-button-ready", CButtonAB, onCopyButtonReady);
}

CError* CButtonAB::init()
{
    if (CError* e = CButton::init()) return QEL_PASS(e, getFullName());
    // The button works without its state parameter: a missing one must not disable it.
    setAbsentAllowed(true);
    // The returned slot is how onIndexedUIParamUpdate tells this parameter's updates from those of
    // the base button's parameters.
    m_abSlot = addUIParam(CString(".ui-param-ab-state"), true);
    m_copyButton.init(this, CString(), CString(), nullptr, CString("copy-button-path"));
    // The copy button may be made after this one: it says so when it is ready.
    const CString& copyPath = getAttrString("copy-button-path");
    // A copy button that already resolves needs no listener, because initChilds hands it the first
    // state.
    if (!copyPath.isEmpty() && !m_copyButton.resolve())
        listenObject(resolveFullName(copyPath), CString("view-ready"), CString("copy-button-ready"));
    if (CError* e = findObjectChecked(&m_pluginControl, CString("ui.plugin-control"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButtonAB::initChilds()
{
    if (CError* e = CButton::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_labels, CString(".labels"))) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_labelA, CString(".labels.a"))) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_labelB, CString(".labels.b"))) return QEL_PASS(e, getFullName());
    // Passing the flag's own value changes no letter and tells nobody; it only applies the look.
    if (CError* e = setABState(m_aCurrent, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButtonAB::setABState(bool aCurrent, bool notify)
{
    if (aCurrent != m_aCurrent) {
        // Stored before anyone is told, so an update that comes back during setValue finds the
        // letter already current.
        m_aCurrent = aCurrent;
        if (notify) {
            if (CUIParam* param = isIndexed() ? slotParam(m_abSlot) : nullptr) {
                CUIParamValue v;
                // A is written as 0 and B as 1, the same coding that onIndexedUIParamUpdate reads.
                v[0] = aCurrent ? 0.0 : 1.0;
                if (CError* e = param->setValue(0, -1, v)) return QEL_PASS(e, getFullName());
            }
            if (m_pluginControl)
                if (CError* e = m_pluginControl->runEvent(CString("on-ab"))) return QEL_PASS(e, getFullName());
        }
    }
    const CString state("b-state");
    CButton* copy = m_copyButton.resolve();
    if (m_aCurrent) {
        if (CError* e = unsetState(state, false)) return QEL_PASS(e, getFullName());
        if (copy)
            if (CError* e = copy->unsetState(state, false)) return QEL_PASS(e, getFullName());
    } else {
        if (CError* e = setState(state, false)) return QEL_PASS(e, getFullName());
        if (copy)
            if (CError* e = copy->setState(state, false)) return QEL_PASS(e, getFullName());
    }
    // The labels are null until initChilds has found them; an earlier call sets the states only,
    // and initChilds colours the letters later.
    if (m_labelA && m_labelB) {
        const CString selected("Selection"), plain("ButtonAB");
        if (CError* e = m_labelA->setAttr(CString("color"), m_aCurrent ? selected : plain, true))
            return QEL_PASS(e, getFullName());
        if (CError* e = m_labelB->setAttr(CString("color"), m_aCurrent ? plain : selected, true))
            return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CButtonAB::onMouseRelease(CAttrMap& params)
{
    // The letter flips before the base handles the release, so commands bound to the release run
    // with the new letter in place.
    if (CError* e = setABState(!m_aCurrent, true)) return QEL_PASS(e, getFullName());
    if (CError* e = CButton::onMouseRelease(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButtonAB::onIndexedUIParamUpdate(const CUpdate& update)
{
    if (CError* e = CButton::onIndexedUIParamUpdate(update)) return QEL_PASS(e, getFullName());
    if (update.slot != m_abSlot || !update.param) return nullptr;
    // The value is rounded before the test, so 0.2 still counts as A and 0.8 as B.
    const bool aCurrent = roundHalfAway(update.param->getValue(0)[0]) == 0.0;
    if (CError* e = setABState(aCurrent, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButtonAB::onCopyButtonReady()
{
    // Earlier calls could not reach the copy button, so the current letter is applied again,
    // without notifying.
    if (CError* e = setABState(m_aCurrent, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CButtonAB::onPushedChange(bool pushed)
{
    if (!m_labels || !m_labelA || !m_labelB) return nullptr;
    const CString border(pushed ? "LT1 BR-1" : "");
    if (CError* e = m_labelA->setAttr(CString("outer-border"), border, true)) return QEL_PASS(e, getFullName());
    if (CError* e = m_labelB->setAttr(CString("outer-border"), border, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
