#include "UI/CWindowRenderer.h"

#include "UI/CView.h"

namespace qel {

void CWindowRenderer::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "close-window", CWindowRenderer, onCloseWindow);
    QEL_EVENT_HANDLER(info, "content-ready", CWindowRenderer, onContentReady);
    QEL_EVENT_HANDLER(info, "focus-lost", CWindowRenderer, onFocusLost);
    QEL_EVENT_HANDLER(info, "minimize-window", CWindowRenderer, onMinimizeWindow);
    QEL_EVENT_HANDLER_PARAMS(info, "move-mouse-cursor", CWindowRenderer, onMoveMouseCursor);
    QEL_EVENT_HANDLER(info, "popup-close", CWindowRenderer, onPopupClose);
    QEL_EVENT_HANDLER(info, "reset-auto-click", CWindowRenderer, onResetAutoClick);
    QEL_EVENT_HANDLER_PARAMS(info, "update-window-bounds", CWindowRenderer, onUpdateWindowBounds);
    QEL_EVENT_HANDLER(info, "update-window-origin", CWindowRenderer, onUpdateWindowOrigin);
}

CError* CWindowRenderer::updateActualPos(bool)
{
    if (CError* e = setAttrDouble("actual-x", m_contentX)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble("actual-y", m_contentY)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CView* CWindowRenderer::getRootView() const
{
    return dynamic_cast<CView*>(owner());
}

CWindowRenderer* CWindowRenderer::getTopWindow()
{
    CWindowRenderer* top = this;
    // A chain of popups ends at a window; the bound only guards a tree that loops.
    for (int depth = 0; depth < 64; ++depth) {
        CView* root = top->getRootView();
        auto* opener = root ? dynamic_cast<CView*>(root->owner()) : nullptr;
        CWindowRenderer* next = opener ? opener->getWindow() : nullptr;
        if (!next || next == top) break;
        top = next;
    }
    return top;
}

}  // namespace qel
