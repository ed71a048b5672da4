// CWindowRenderer's input: the content view's pointer and key events become control events
// of the views. A press captures its button and view until the matching release; releases
// elsewhere cancel; clicks open and close popups and move the key focus; moves keep the hover
// chain and the hint; keys go to the key-focus view with the shortcut mapping; the pointer
// can be moved or wrapped around the screen by the views.
#include "Core/CAttrMap.h"
#include "Core/CProcessState.h"
#include "Platform/CX11Window.h"
#include "UI/CHIDInfo.h"
#include "UI/CHIDInfoUpdateHandler.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// Button codes: left 'L', right 'R', none '?'.
constexpr int32_t kButtonLeft = 76;
constexpr int32_t kButtonRight = 82;
constexpr int32_t kButtonNone = CWindowSharedData::kNoButton;

// Distance from a screen edge at which the pointer wraps to the other side (points).
constexpr double kWrapBand = 70.0;

CView* ownerView(const CObject* o) { return o ? dynamic_cast<CView*>(o->owner()) : nullptr; }

bool enabledInTree(const CView* v) { return v && !v->isDisabledInTree(); }

// `v` is `container` or lies inside it.
bool within(const CView* v, const CView* container)
{
    return v && container && v->isSelfOrDescendantOf(container->getFullName());
}

CView* viewNamed(const CObject* from, const CString& name)
{
    return name.isEmpty() ? nullptr : dynamic_cast<CView*>(from->findObject(name));
}

bool isBlocked(const CWindowRenderer* w)
{
    if (!w) return false;
    const CView* root = w->getRootView();
    return w->getAttrBool("is-blocked") || (root && root->getAttrBool("is-blocked"));
}

void copyParam(const CAttrMap& from, CAttrMap& to, const char* name)
{
    if (const CAttrValue* v = from.findValue(name)) to.getOrAdd(name) = *v;
}

}  // namespace

void CWindowRenderer::viewPosition(CView* view, CAttrMap& out)
{
    CWindowSharedData* shared = sharedData();
    const double cx = shared ? shared->getHIDInfo().cursorX : 0.0, cy = shared ? shared->getHIDInfo().cursorY : 0.0;
    double ax = 0.0, ay = 0.0, b = 1.0;
    if (CWindowRenderer* w = view->getWindow()) {
        w->getActualPos(&ax, &ay);
        const CView* root = w->getRootView();
        b = root && root->getArea() && root->getArea()->getBackingScale() > 0.0 ? root->getArea()->getBackingScale() : 1.0;
    }
    out.setDouble("x", (cx - ax) * b - view->getTotalRect().x);
    out.setDouble("y", (cy - ay) * b - view->getTotalRect().y);
}

// ---- Buttons ---------------------------------------------------------------------------------------

CError* CWindowRenderer::onMouseXButton(CAttrMap& params) { return onMouseButton(params); }

CError* CWindowRenderer::onMouseButton(CAttrMap& params)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    shared->getHIDInfo().setFromEvent(params, false);
    int32_t button = params.getInt("button", 0);
    const bool down = params.getBool("is-button-down", false);

    // The capture: one button at a time, from its press to its release.
    if (down) {
        shared->setRightClickSimulated(params.getBool("is-right-click-simulated", false));
        if (CError* e = updateActualPos(true)) return QEL_PASS(e, getFullName());
        if (shared->getCapturedButton() == button) shared->setCapturedButton(kButtonNone);
        if (shared->getCapturedButton() != kButtonNone) return nullptr;
        shared->setCapturedButton(button);
    } else {
        if (button == kButtonLeft && shared->isRightClickSimulated()) button = kButtonRight;
        if (CError* e = updateActualPos(true)) return QEL_PASS(e, getFullName());
        if (shared->getCapturedButton() != button) {
            if (shared->getCapturedButton() == kButtonNone) shared->interceptingView() = CString();
            return nullptr;
        }
        shared->setCapturedButton(kButtonNone);
    }

    CView* hit = shared->findViewAt(this, false, true);
    CView* intercepting = viewNamed(this, shared->interceptingView());
    CView* pressed = viewNamed(this, shared->pressedView());
    CView* opener = viewNamed(this, shared->getPopupOpener());
    CView* popupRoot = shared->getPopupRootView();

    CView* target = nullptr;
    if (intercepting) {
        if (intercepting->isInterceptingAllowChilds())
            target = !hit ? nullptr : (within(hit, intercepting) ? hit : intercepting);
        else
            target = intercepting;
        if (!down) shared->interceptingView() = CString();
    } else {
        if (down && params.getBool("is-double-click", false))
            if (CView* under = shared->findViewAt(this, false, false)) {
                const CString& shot = under->getAttrString("is-screenshot-on-double-click");
                if (CObject* o = shot.isEmpty() ? nullptr : under->findObject(shot))
                    if (CError* e = o->runEvent(CString("take-screenshot"))) return QEL_PASS(e, getFullName());
            }
        target = hit;
        while (target && target->isClickThrough()) target = ownerView(target);
        // A press beside everything closes the open popup.
        if (!target && down && popupRoot)
            if (CError* e = popupRoot->runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    }

    if (!down) {
        // A release elsewhere cancels the press, unless it ends a drag from a drop-down
        // button into its popup.
        if (pressed && pressed != target && !(pressed == opener && popupRoot && within(target, popupRoot)))
            if (enabledInTree(pressed))
                if (CError* e = pressed->runEvent(CString(button == kButtonLeft ? "mouse-cancel" : "mouse-cancel-r")))
                    return QEL_PASS(e, getFullName());
        shared->pressedView() = CString();
        // A click on the drop-down button that opened the popup leaves the popup open.
        if (popupRoot && opener && target == opener && !opener->getAttrBool("is-drop-down-behavior-disabled"))
            return nullptr;
    }
    if (!target) return nullptr;

    // Released over a child of the pressed view: the pressed view takes the release.
    if (!down && !popupRoot && pressed && pressed != target && within(target, pressed)) {
        const CView* a = target->getRootViewAsView() ? target->getRootViewAsView() : target;
        const CView* b = pressed->getRootViewAsView() ? pressed->getRootViewAsView() : pressed;
        if (a->getAttrString("window") == b->getAttrString("window")) target = pressed;
    }
    // A press outside the open popup closes it and goes on to its target.
    if (down && popupRoot && opener && !within(target, popupRoot))
        if (CError* e = popupRoot->runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    if (!down) {
        const bool dragIntoPopup = popupRoot && opener && within(pressed, opener) && within(target, popupRoot);
        if (target != pressed && !dragIntoPopup) return nullptr;
    }
    CWindowRenderer* targetWindow = target->getWindow();
    if (!targetWindow || isBlocked(targetWindow)) return nullptr;

    CAttrMap p;
    viewPosition(target, p);
    copyParam(params, p, "is-alt");
    copyParam(params, p, "is-ctrl");
    copyParam(params, p, "is-shift");
    CString event;
    if (down) {
        shared->pressedView() = target->getFullName();
        const bool moveFocus = button == kButtonLeft || (button == kButtonRight && !dynamic_cast<CTextView*>(target));
        if (moveFocus && !m_helperWindow)
            if (CError* e = shared->setKeyFocus(target, false)) return QEL_PASS(e, getFullName());
        if (target->isIntercepting()) shared->interceptingView() = target->getFullName();
        copyParam(params, p, "is-double-click");
        event = button == kButtonLeft ? "mouse-press" : "mouse-press-r";
    } else {
        event = button == kButtonLeft ? "mouse-release" : "mouse-release-r";
    }
    if (params.getInt("xbutton", 0) > 0) {
        copyParam(params, p, "xbutton");
        copyParam(params, p, "is-xbutton1");
        copyParam(params, p, "is-xbutton2");
        event = params.getBool("is-button-down", false) ? "mouse-xbutton-press" : "mouse-xbutton-release";
    }
    // A disabled view is still the pressed one; it only hears nothing.
    if (!enabledInTree(target)) return nullptr;
    if (CError* e = target->runEvent(event, p)) return QEL_PASS(e, getFullName());
    if (CError* e = target->updateViewArea()) return QEL_PASS(e, getFullName());

    CView* under = shared->findViewAt(this, false, false);
    if (under != target)
        if (CError* e = shared->setMouseTopView(under)) return QEL_PASS(e, getFullName());
    CView* hint = shared->findViewAt(this, true, false);
    if (hint != target) {
        if (CError* e = shared->setHintSource(hint, nullptr)) return QEL_PASS(e, getFullName());
        targetWindow->m_mouseInside = false;
    }
    return nullptr;
}

// ---- Moves and the wheel ----------------------------------------------------------------------------

CError* CWindowRenderer::onMouseWheel(CAttrMap& params) { return onMouseMove(params); }

CError* CWindowRenderer::onMouseMove(CAttrMap& params)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    m_mouseMoved = true;
    shared->getHIDInfo().setFromEvent(params, false);
    if (CError* e = updateActualPos(false)) return QEL_PASS(e, getFullName());
    CView* hit = shared->findViewAt(this, false, false);
    CView* hint = shared->findViewAt(this, true, false);
    CView* intercepting = viewNamed(this, shared->interceptingView());

    CView* target = nullptr;
    CView* hoverOther = nullptr;
    if (!intercepting) {
        if (!hit) return onMouseExit();
        target = hit;
    } else {
        if (intercepting->isInterceptingHoverOther())
            for (CView* v = hit; v; v = ownerView(v))
                if (!v->isDecorative()) {
                    hoverOther = v;
                    break;
                }
        if (intercepting->isInterceptingAllowChilds()) {
            if (!hit) return onMouseExit();
            target = within(hit, intercepting) ? hit : intercepting;
        } else {
            target = intercepting;
        }
        // A drag that hid the pointer keeps its own hint.
        if (target == intercepting && shared->getHIDInfo().cursorHidden) hint = intercepting;
    }
    while (target && target->isDecorative()) target = ownerView(target);
    if (!target) return nullptr;
    CWindowRenderer* targetWindow = target->getWindow();
    if (isBlocked(targetWindow)) return nullptr;

    CWindowRenderer* popup = shared->getPopupWindow();
    CView* opener = viewNamed(this, shared->getPopupOpener());
    if (popup && popup != targetWindow && !within(target, opener)) {
        if (CError* e = shared->setMouseTopView(hoverOther ? hoverOther : target)) return QEL_PASS(e, getFullName());
        if (CError* e = shared->setHintSource(hint, nullptr)) return QEL_PASS(e, getFullName());
    }
    if (!targetWindow) return nullptr;
    targetWindow->m_mouseInside = true;

    if (enabledInTree(target)) {
        CAttrMap p;
        viewPosition(target, p);
        p.setInt("button", shared->getCapturedButton());
        for (const char* name : {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"}) copyParam(params, p, name);
        const int32_t delta = params.getInt("delta", 0);
        if (delta != 0) {
            p.setInt("delta", delta < 0 ? -1 : 1);
            if (CError* e = target->runEvent(CString("mouse-wheel"), p)) return QEL_PASS(e, getFullName());
        } else {
            if (CError* e = target->runEvent(CString("mouse-move"), p)) return QEL_PASS(e, getFullName());
            if (hoverOther && hoverOther != target)
                if (CError* e = hoverOther->runEvent(CString("mouse-move"), p)) return QEL_PASS(e, getFullName());
        }
    }
    if (!intercepting)
        if (CError* e = shared->setMouseTopView(target)) return QEL_PASS(e, getFullName());
    if (CError* e = shared->setHintSource(hint, nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onMouseExit()
{
    CWindowSharedData* shared = sharedData();
    if (!shared || !m_mouseInside || isBlocked(this)) return nullptr;
    // A drag holds on to its view wherever the pointer goes.
    if (viewNamed(this, shared->interceptingView())) return nullptr;
    m_mouseInside = false;
    if (CError* e = shared->setMouseTopView(nullptr)) return QEL_PASS(e, getFullName());
    if (CError* e = shared->setHintSource(nullptr, this)) return QEL_PASS(e, getFullName());
    return nullptr;
}

bool CWindowRenderer::onHostMouseWheel(bool negative)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return true;
    CHIDInfo& hid = shared->getHIDInfo();
    hid.readSystemState(false, false);
    CAttrMap params;
    params.setInt("delta", negative ? -1 : 1);
    params.setDouble("x", hid.cursorX);
    params.setDouble("y", hid.cursorY);
    params.setInt("is-button-l", hid.isButtonL ? 1 : 0);
    params.setInt("is-button-r", hid.isButtonR ? 1 : 0);
    params.setInt("is-alt", hid.isAlt ? 1 : 0);
    params.setInt("is-ctrl", hid.isCtrl ? 1 : 0);
    params.setInt("is-shift", hid.isShift ? 1 : 0);
    CError::report(runEvent(CString("mouse-wheel"), params));
    return true;
}

CError* CWindowRenderer::onDropFiles(CAttrMap& params)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    shared->getHIDInfo().setFromEvent(params, true);
    if (CError* e = updateActualPos(true)) return QEL_PASS(e, getFullName());
    // Lands where a click would: decorative overlays (shadows, lights, the hint line) lie over
    // whole panels and would otherwise take every drop away from the views under them.
    CView* v = shared->findViewAt(this, false, true);
    while (v && !v->getAttrBool("is-drop-files-enabled")) v = ownerView(v);
    if (!v) return nullptr;
    if (CError* e = v->runEvent(CString("drop-files"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Auto-click --------------------------------------------------------------------------------------

CError* CWindowRenderer::onAutoClickTimer()
{
    CWindowSharedData* shared = sharedData();
    if (!shared || !m_rootView) return nullptr;
    const double now = CProcessState::secondsSinceLoad();
    const double timeout = m_rootView->getAttrDouble("auto-click-timeout");
    if (m_nextAutoClick < 1.0) {
        m_nextAutoClick = now + timeout;
        return nullptr;
    }
    if (now < m_nextAutoClick) return nullptr;
    m_nextAutoClick = now + timeout;
    CView* v = shared->findViewAt(this, false, false);
    while (v && v->isClickThrough()) v = ownerView(v);
    if (!v || !dynamic_cast<CTextView*>(v) || !enabledInTree(v) || v->getWindow() != this || isBlocked(this))
        return nullptr;
    CAttrMap p;
    viewPosition(v, p);
    if (CError* e = v->runEvent(CString("auto-click"), p)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onResetAutoClick()
{
    const double timeout = m_rootView ? m_rootView->getAttrDouble("auto-click-timeout") : 0.0;
    m_nextAutoClick = CProcessState::secondsSinceLoad() + timeout;
    return nullptr;
}

// ---- Keys ----------------------------------------------------------------------------------------------

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap& params)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    CView* view = viewNamed(this, params.getString("key-focus-view"));
    if (CError* e = shared->setKeyFocus(view, params.getBool("is-tab", false))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onFocusLost()
{
    CWindowSharedData* shared = sharedData();
    // A text view handing the focus on asks for a moment in which a loss does not count.
    if (!shared || shared->getCurrentTime() <= m_focusLostGuard) return nullptr;
    if (CError* e = shared->setKeyFocus(nullptr, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onKeyPress(CAttrMap& params)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    shared->getHIDInfo().setModifiersFromEvent(params);
    if (isBlocked(this)) return nullptr;
    return dispatchKey(params, true);
}

CError* CWindowRenderer::onKeyRelease(CAttrMap& params)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    shared->getHIDInfo().setModifiersFromEvent(params);
    if (isBlocked(this)) return nullptr;
    return dispatchKey(params, false);
}

CObject* CWindowRenderer::keyHistory(CView* focus)
{
    auto* text = dynamic_cast<CTextView*>(focus);
    if (text && text->getWrapper() && !text->getWrapper()->isReadOnly()) return nullptr;
    CView* root = getRootView();
    const CString path = root ? root->getAttrString("undo-history") : CString();
    return path.isEmpty() ? nullptr : root->findObject(path);
}

bool CWindowRenderer::onHostKey(int32_t keycode, bool shift, bool ctrl, bool press)
{
    if (!ctrl) return false;
    const bool z = keycode == 'z' || keycode == 'Z', y = keycode == 'y' || keycode == 'Y';
    if (!z && !y) return false;
    CWindowSharedData* shared = sharedData();
    CObject* history = keyHistory(shared ? shared->getKeyFocusView() : nullptr);
    if (!history) return false;
    if (press) CError::report(history->runEvent(z && !shift ? "undo-clicked" : "redo-clicked"));
    return true;
}

CError* CWindowRenderer::dispatchKey(CAttrMap& params, bool press)
{
    const bool alt = params.getBool("is-alt", false), ctrl = params.getBool("is-ctrl", false);
    const bool shift = params.getBool("is-shift", false);
    int32_t code = params.getInt("keycode", 0);
    if (ctrl) {
        switch (code) {
        case 'A': case 'a': code = 0xE014; break;
        case 'C': case 'c': code = 0xE016; break;
        case 'V': case 'v': code = 0xE017; break;
        case 'X': case 'x': code = 0xE015; break;
        case 'Y': case 'y': code = 0xE019; break;
        case 'Z': case 'z': code = shift ? 0xE019 : 0xE018; break;
        case 0xE002: code = 0xE016; break;
        case 0xE003: case 0xE004: case 0xE007: case 0xE008: case 0xE00B: case 0xE00C: break;
        default: code = 0; break;
        }
    }
    if (shift) {
        if (code == 0xE002) code = 0xE017;
        if (code == 0xE018) code = 0xE019;
    }
    if (code == 0 || code == 0xE00F || code == 0xE010) return nullptr;
    CWindowSharedData* shared = sharedData();
    CView* view = shared ? shared->getKeyFocusView() : nullptr;
    // Text being edited keeps its own undo; anywhere else the keys step the instance's history.
    if (code == CTextWrapper::kKeyUndo || code == CTextWrapper::kKeyRedo) {
        if (CObject* history = keyHistory(view)) {
            if (!press) return nullptr;
            if (CError* e = history->runEvent(code == CTextWrapper::kKeyUndo ? "undo-clicked" : "redo-clicked"))
                return QEL_PASS(e, getFullName());
            return nullptr;
        }
    }
    if (!view || !enabledInTree(view)) return nullptr;
    CAttrMap p;
    p.setInt("is-alt", alt ? 1 : 0);
    p.setInt("is-ctrl", ctrl ? 1 : 0);
    p.setInt("is-shift", shift ? 1 : 0);
    p.setInt("keycode", code);
    if (CError* e = view->runEvent(CString(press ? "key-press" : "key-release"), p)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Moving the pointer ---------------------------------------------------------------------------------

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& params)
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    const double x = params.getDouble("x", 0.0), y = params.getDouble("y", 0.0);
    CHIDInfo& hid = shared->getHIDInfo();
    hid.cursorX = hid.originX = x;
    hid.cursorY = hid.originY = y;
    // The trackers take the new place as their reference before anything reports movement.
    CArray<CHIDInfoUpdateHandler*, 4> listeners;
    listeners.assign(hid.listeners);
    for (CHIDInfoUpdateHandler* l : listeners)
        if (hid.listeners.indexOf(l) >= 0) l->onHIDInfoUpdate();
    CX11Window::warpPointer(x, y);
    return nullptr;
}

CError* CWindowRenderer::onWrapAroundMouseCursor()
{
    CWindowSharedData* shared = sharedData();
    if (!shared) return nullptr;
    const double px = shared->getHIDInfo().cursorX, py = shared->getHIDInfo().cursorY;
    CScreenRect r;
    if (!getScreenVisibleRect(px, py, &r)) return nullptr;
    double x = px;
    if (px > r.x + r.width - kWrapBand) x = px - r.width + 2 * kWrapBand;
    if (x < r.x + kWrapBand) x = x + r.width - 2 * kWrapBand;
    double y = py;
    if (py > r.y + r.height - kWrapBand) {
        y = py - r.height + 2 * kWrapBand;
        if (y < r.y + kWrapBand) y = py;
    } else if (py < r.y + kWrapBand) {
        y = py + r.height - 2 * kWrapBand;
    } else if (x == px) {
        return nullptr;
    }
    CAttrMap p;
    p.setDouble("x", x);
    p.setDouble("y", y);
    p.setInt("is-skip-update", 1);
    p.setInt("is-wrap-around", 1);
    if (CError* e = runEvent(CString("move-mouse-cursor"), p)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
