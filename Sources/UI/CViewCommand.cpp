#include "UI/CViewCommand.h"

#include "UI/CView.h"

namespace qel {

CError* CViewCommand::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    auto* view = dynamic_cast<CView*>(owner());
    if (!view) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewCommand_init_InvalidParent Parent object is not a view.");
    // Removal goes by this name: "on-event" may change after the command is filed.
    m_event = getAttrString("on-event");
    m_view = view;
    view->addCommand(m_event, this);
    return nullptr;
}

void CViewCommand::detach()
{
    if (m_view) {
        m_view->removeCommand(m_event, this);
        m_view = nullptr;
    }
    CObject::detach();
}

}  // namespace qel
