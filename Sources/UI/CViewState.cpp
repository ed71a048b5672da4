/*
 * Registers a state object with its owning view under the name in its state-name attribute, and
 * takes it out again on detach.
 */
#include "UI/CViewState.h"

#include "UI/CView.h"

namespace qel {

CError* CViewState::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    auto* view = dynamic_cast<CView*>(owner());
    if (!view) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewState_initChilds_InvalidParent Parent object is not a view.");
    m_name = getAttrString("state-name");
    if (m_name.isEmpty()) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewState_initChilds_NoStateName State name is empty.");
    m_view = view;
    if (CError* e = view->registerViewState(m_name, this)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CViewState::detach()
{
    // The pointer is null after the first call, so a repeated detach leaves the view alone.
    if (m_view) {
        m_view->removeViewState(m_name);
        m_view = nullptr;
    }
    CObject::detach();
}

}  // namespace qel
