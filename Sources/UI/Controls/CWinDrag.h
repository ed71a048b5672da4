// A frame that moves its whole window while the left button drags it ("ui:window-drag"): the
// root view of the secondary windows (messages, popup lists and the like) and of the main
// window, where the root's "is-window-draggable" switches dragging off. Stores no position:
// the window object keeps and saves its own. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace qel {

class CWinDrag : public CFrame {
public:
    CWinDrag();
    ~CWinDrag() override;

    CError* init() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    // A press that ends elsewhere ends the drag as a release does: a drag left running would
    // move the window with every later pointer move over the frame.
    CError* onMouseCancel() override;

    bool isDraggable() const { return m_draggable; }
    bool isDragging() const { return m_dragging; }

private:
    CError* endDrag();

    double m_pressCursorX = 0.0;
    double m_pressCursorY = 0.0;
    bool m_draggable = false;
    bool m_dragging = false;
    CTarget<CObject*> m_window;
    double m_windowStartX = 0.0;
    double m_windowStartY = 0.0;
};

}  // namespace qel
