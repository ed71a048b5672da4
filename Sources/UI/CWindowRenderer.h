// The window object of a view tree, as far as its views use it: whether it is open and the
// cursor is over it, its content origin in screen points (published as "actual-x" and
// "actual-y"), its root view and the top-level window above a popup. A stand-in until the
// window system supplies native windows, frames and their events. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CView;

class CWindowRenderer : public CObject {
public:
    // The events views run on their window; here they do nothing.
    virtual CError* onCloseWindow() { return nullptr; }
    virtual CError* onMinimizeWindow() { return nullptr; }
    virtual CError* onContentReady() { return nullptr; }
    virtual CError* onFocusLost() { return nullptr; }
    virtual CError* onPopupClose() { return nullptr; }
    virtual CError* onResetAutoClick() { return nullptr; }
    virtual CError* onUpdateWindowOrigin() { return nullptr; }
    virtual CError* onUpdateWindowBounds(CAttrMap&) { return nullptr; }
    virtual CError* onMoveMouseCursor(CAttrMap&) { return nullptr; }
    static void registerHandlers(CClassInfo* info);

    bool isOpen() const { return m_open; }
    void setOpen(bool open) { m_open = open; }
    bool isMouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside) { m_mouseInside = inside; }
    // Top-left corner of the content in screen points, y downwards.
    double getContentX() const { return m_contentX; }
    double getContentY() const { return m_contentY; }
    void setContentOrigin(double x, double y)
    {
        m_contentX = x;
        m_contentY = y;
    }

    // Reads the content origin again and publishes it as "actual-x" and "actual-y".
    virtual CError* updateActualPos(bool quiet);
    // The view tree this window shows: its owner.
    CView* getRootView() const;
    // The top-level window above this one: a popup's root view hangs under a view of the
    // window that opened it, so the owners lead to the main window. This window when none.
    CWindowRenderer* getTopWindow();
    // Factor for drag distances.
    double getDragScale() const { return 1.0; }
    // "focus-lost" is ignored until the shared current time passes this (seconds; 0: never ignored).
    double getFocusLostGuard() const { return m_focusLostGuard; }
    void setFocusLostGuard(double seconds) { m_focusLostGuard = seconds; }

private:
    double m_contentX = 0.0;
    double m_contentY = 0.0;
    double m_focusLostGuard = 0.0;
    bool m_open = false;
    bool m_mouseInside = false;
};

}  // namespace qel
