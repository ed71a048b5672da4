#include "UI/Controls/CWinDrag.h"

#include "UI/CHIDInfo.h"

namespace qel {

CWinDrag::CWinDrag() = default;

CWinDrag::~CWinDrag() { m_window.reset(); }

CError* CWinDrag::init()
{
    if (CError* e = CFrame::init()) return QEL_PASS(e, getFullName());
    CView* root = getRootViewAsView() ? getRootViewAsView() : this;
    m_window.init(root, CString(), CString(), nullptr, CString("window"));
    m_window.required = true;
    m_draggable = root->isWindowDraggable();
    // A quick drag leaves the frame (a title bar is 24 pixels high) before the window catches
    // up: the frame takes every move of its press, wherever the pointer is.
    if (m_draggable) setIntercepting(true);
    return nullptr;
}

CError* CWinDrag::onMousePress(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-press"), &params)) return QEL_PASS(e, getFullName());
    if (!m_draggable) return nullptr;
    CObject* window = m_window.resolve();
    if (!window) return nullptr;
    m_dragging = true;
    m_windowStartX = window->getAttrDouble("actual-x");
    m_windowStartY = window->getAttrDouble("actual-y");
    const CHIDInfo& hid = getHIDInfo();
    m_pressCursorX = hid.cursorX;
    m_pressCursorY = hid.cursorY;
    return nullptr;
}

CError* CWinDrag::onMouseMove(CAttrMap& params)
{
    if (!m_dragging || !m_draggable) return nullptr;
    if (CError* e = runCommand(CString("mouse-move"), &params)) return QEL_PASS(e, getFullName());
    CObject* window = m_window.resolve();
    if (!window) return nullptr;
    // Measured on the screen from the press, so the window keeps its place under the cursor
    // however far it has moved meanwhile.
    const CHIDInfo& hid = getHIDInfo();
    const double dx = hid.cursorX - m_pressCursorX, dy = hid.cursorY - m_pressCursorY;
    // "x" waits for "y", whose handler moves the window once to both.
    if (CError* e = window->setAttrDouble(CString("x"), m_windowStartX + dx, false)) return QEL_PASS(e, getFullName());
    if (CError* e = window->setAttrDouble(CString("y"), m_windowStartY + dy, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWinDrag::endDrag()
{
    if (!m_draggable) return nullptr;
    m_dragging = false;
    if (CObject* window = m_window.resolve())
        if (CError* e = window->runEvent(CString("constrain-window"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWinDrag::onMouseRelease(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-release"), &params)) return QEL_PASS(e, getFullName());
    if (CError* e = endDrag()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWinDrag::onMouseCancel()
{
    if (CError* e = runCommand(CString("mouse-cancel"), nullptr)) return QEL_PASS(e, getFullName());
    if (!m_dragging) return nullptr;
    if (CError* e = endDrag()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
