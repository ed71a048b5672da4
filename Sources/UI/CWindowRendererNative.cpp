// CWindowRenderer's native side: opening when the content is ready, the content view inside
// the host's window or an own window, the native frame following the root view's size and
// the window's position, and closing.
#include "Core/CAttrValue.h"
#include "Platform/CX11ContentView.h"
#include "Platform/CX11Window.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyFocusOwner.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewNumbers.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

bool hasSize(const CView* root)
{
    const CViewArea* area = root ? root->getArea() : nullptr;
    return area && area->getTotalRect().width >= 1.0 && area->getTotalRect().height >= 1.0;
}

}  // namespace

CPixelRect CWindowRenderer::getNativeFrame() const
{
    const CViewArea* area = m_rootView ? m_rootView->getArea() : nullptr;
    if (!area) return CPixelRect{};
    double b = area->getBackingScale();
    if (!(b > 0.0)) b = 1.0;
    const CViewRect& r = area->getTotalRect();
    const int32_t x = m_embedded ? 0 : CViewNumbers::roundToInt(m_position[0]);
    const int32_t y = m_embedded ? 0 : CViewNumbers::roundToInt(m_position[1]);
    return CPixelRect{x, y, CViewNumbers::roundToInt(r.width / b), CViewNumbers::roundToInt(r.height / b)};
}

CError* CWindowRenderer::onContentReady()
{
    if (CError* e = openWindow()) return QEL_PASS(e, getFullName());
    if (!m_embedded && m_nativeWindow) m_nativeWindow->orderFront();
    if (CError* e = constrainWindow()) return QEL_PASS(e, getFullName());
    // The views under a pointer that rests where the window appeared hear of it.
    CWindowSharedData* shared = sharedData();
    if (!m_open || !shared) return nullptr;
    shared->updateShownState();
    CAttrMap params;
    params.setDouble("x", shared->getHIDInfo().cursorX);
    params.setDouble("y", shared->getHIDInfo().cursorY);
    if (CError* e = onMouseMove(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::openWindow()
{
    if (state() < kChildsDone || !hasSize(m_rootView)) return nullptr;
    if (m_open) return updateWindowGeometry();
    if (m_popupWindow)
        if (CWindowSharedData* shared = m_windowSharedData.get())
            if (CError* e = shared->setKeyFocus(nullptr, false)) return QEL_PASS(e, getFullName());
    if (CError* e = createWindow()) return QEL_PASS(e, getFullName());
    // A window centred on its parent opens there, as every later geometry update keeps it.
    if (m_rootView->getAttrBool("is-window-centered-at-parent") && getParentWindow())
        if (CError* e = centerOnParent()) return QEL_PASS(e, getFullName());
    if (CError* e = restoreWindowPosition()) return QEL_PASS(e, getFullName());
    if (CError* e = placeInsideScreen()) return QEL_PASS(e, getFullName());
    const CViewArea* area = m_rootView->getArea();
    m_tileGrid->setup(m_rootView, area->getTotalRect().width, area->getTotalRect().height, area->getBackingScale());
    m_appliedFrame = getNativeFrame();
    if (CError* e = createNativeView()) return QEL_PASS(e, getFullName());
    if (m_autoClickTimer) listenObject(m_autoClickTimer->getFullName(), CString("tick"), CString("auto-click-timer"));
    if (m_deactivateTimer) listenObject(m_deactivateTimer->getFullName(), CString("tick"), CString("deactivate-timer"));
    if (m_renderTimer) listenObject(m_renderTimer->getFullName(), CString("tick"), CString("render-timer"));
    if (m_updateActualPosTimer)
        listenObject(m_updateActualPosTimer->getFullName(), CString("tick"), CString("update-actual-pos-timer"));
    m_open = true;
    // The hit test across windows reads where the window is: known from the start, not from
    // the first tick of the update-actual-pos timer.
    if (CError* e = updateActualPos(true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::createNativeView()
{
    const CAttrValue* parent = m_mainWindow && root() ? root()->findAttr("ParentWindow") : nullptr;
    if (parent && parent->type() == CAttrValue::kPointer && parent->getPtr()) {
        // The host hands its X window over as the pointer value.
        m_hostParent = reinterpret_cast<uintptr_t>(parent->getPtr());
        m_embedded = true;
        CX11ContentView* view = nullptr;
        if (CError* e = CX11ContentView::create(&view, m_hostParent, m_appliedFrame.width, m_appliedFrame.height, true))
            return QEL_PASS(e, getFullName());
        view->bind(this);
        view->setDropFilesEnabled(getAttrBool("is-drop-files-enabled"));
        m_contentView = view;
        m_hidden = !view->isShown();
        return nullptr;
    }
    m_hostParent = 0;
    if (CError* e = createNativeWindow()) return QEL_PASS(e, getFullName());
    if (!m_popupWindow && !m_helperWindow) return nullptr;
    // Popups and helper windows close when the window they were opened from moves.
    if (!m_popupPositionTimer) {
        CAttrMap attrs;
        attrs.setText("fps", CString("{*/^ fps}"));
        CObject* timer = nullptr;
        if (CError* e = createChild(&timer, getAttrString("timer-tag"), CString("popup-position-timer"), false, &attrs,
                                    nullptr)) {
            if (timer) timer->release();
            return QEL_PASS(e, getFullName());
        }
        m_popupPositionTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("popup-position-timer"));
    }
    m_openerPositionKnown = false;
    if (CError* e = onPopupPositionTimer()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::createNativeWindow()
{
    m_contentView = nullptr;
    m_embedded = false;
    const auto kind = CX11Window::Kind(nativeKind());
    CX11Window* window = nullptr;
    if (CError* e = CX11Window::create(&window, m_appliedFrame.x, m_appliedFrame.y, m_appliedFrame.width,
                                       m_appliedFrame.height, kind, getAttrString("title")))
        return QEL_PASS(e, getFullName());
    window->bind(this);
    m_nativeWindow = window;
    m_contentView = window->contentView();
    if (m_contentView) m_contentView->setDropFilesEnabled(getAttrBool("is-drop-files-enabled"));
    if (m_mainWindow) return nullptr;
    // Kept above the window it was opened from; an editor inside a host's window has the host's
    // top-level window above which its own windows stay (else a click on the editor hides them).
    CWindowRenderer* top = getTopWindow();
    CWindowRenderer* parent = getParentWindow();
    if (top && top->m_embedded) {
        if (kind != CX11Window::kPopup) window->setParentOfEmbedded(top->m_hostParent);
    } else if (parent && parent->m_nativeWindow) {
        window->setParentWindow(parent->m_nativeWindow);
    }
    return nullptr;
}

CError* CWindowRenderer::updateWindowGeometry()
{
    if (state() < kChildsDone || !hasSize(m_rootView)) return nullptr;
    const CViewArea* area = m_rootView->getArea();
    m_tileGrid->setup(m_rootView, area->getTotalRect().width, area->getTotalRect().height, area->getBackingScale());
    if (!m_embedded) {
        CError* e = nullptr;
        if (m_rootView->getAttrBool("is-window-centered-at-parent") && getParentWindow()) {
            // Centred again when it grows or shrinks, not when it is moved: the user drags it
            // away by its title bar. A window that came back to where the user left it stays
            // there, only kept on its screen.
            const CViewRect& own = m_rootView->getArea()->getTotalRect();
            const bool resized = own.width != m_centredSize[0] || own.height != m_centredSize[1];
            if (!m_positionRestored && (!m_open || resized)) {
                e = centerOnParent();
                if (!e && m_open) e = placeInsideScreen();
            } else if (m_positionRestored && m_open && resized) {
                m_centredSize[0] = own.width;
                m_centredSize[1] = own.height;
                e = placeInsideScreen();
            }
        } else if (m_rootView->getAttrBool("is-window-alignment-auto"))
            e = createWindow();
        else
            e = placeAboveOpenerIfNoRoom();
        if (!e) e = keepOnScreenAfterChange();
        if (e) return QEL_PASS(e, getFullName());
    }
    if (!m_open) return nullptr;
    if (m_paintCount == 0) {
        resizeNativeWindow();
        return nullptr;
    }
    const CPixelRect frame = getNativeFrame();
    const CPixelRect& applied = m_appliedFrame;
    if (frame.x == applied.x && frame.y == applied.y && frame.width == applied.width && frame.height == applied.height)
        return nullptr;
    if (frame.width == applied.width && frame.height == applied.height)
        resizeNativeWindow();
    else
        m_resizePending = true;
    return nullptr;
}

void CWindowRenderer::resizeNativeWindow()
{
    m_resizePending = false;
    const CPixelRect frame = getNativeFrame();
    const CPixelRect applied = m_appliedFrame;
    if (frame.x == applied.x && frame.y == applied.y && frame.width == applied.width && frame.height == applied.height)
        return;
    const bool sizeChanged = frame.width != applied.width || frame.height != applied.height;
    m_appliedFrame = frame;
    if (sizeChanged) m_showAll = true;
    if (!m_contentView) return;
    if (m_embedded) {
        m_contentView->setFrameSize(frame.width, frame.height);
        if (sizeChanged) m_contentView->setNeedsDisplay();
        return;
    }
    if (m_nativeWindow) {
        m_nativeWindow->setFrame(frame.x, frame.y, frame.width, frame.height);
        if (sizeChanged) m_contentView->setNeedsDisplay();
        CError::report(updateActualPos(true));
    }
}

void CWindowRenderer::closeNativeWindow(bool unhookTimers)
{
    if (!m_open) return;
    if (CWindowSharedData* shared = m_windowSharedData.resolve()) shared->unhideCursor();
    if (m_contentView) m_contentView->setDontNeedDestroyOwner();
    if (unhookTimers) {
        if (m_autoClickTimer) unlistenObject(m_autoClickTimer->getFullName(), CString("tick"));
        if (m_deactivateTimer) unlistenObject(m_deactivateTimer->getFullName(), CString("tick"));
        if (m_renderTimer) unlistenObject(m_renderTimer->getFullName(), CString("tick"));
        m_autoClickTimer = nullptr;
        m_deactivateTimer = nullptr;
        m_renderTimer = nullptr;
        if (m_popupPositionTimer) {
            unlistenObject(m_popupPositionTimer->getFullName(), CString("tick"));
            m_popupPositionTimer->releaseBridged();
            m_popupPositionTimer = nullptr;
        }
    }
    // Every window gives keyboard input back when it closes, helper windows included: a
    // closed window must never stay the owner.
    CKeyFocusOwner::releaseFocus(this);
    if (m_nativeWindow)
        delete m_nativeWindow;
    else
        delete m_contentView;
    m_hostParent = 0;
    m_open = false;
    m_hidden = false;
    m_showAll = true;
    m_unshown.clear();
    m_resizePending = false;
    m_paintCount = 0;
    m_nativeWindow = nullptr;
    m_contentView = nullptr;
    if (CWindowSharedData* shared = m_windowSharedData.resolve()) shared->updateShownState();
}

}  // namespace qel
