/*
 * Binds input event names to handler methods and keeps the interaction flags that init reads from
 * the view's attributes. A registered mouse event reaches its method, and most of these pass it
 * through runBound to the command of the same name. Enter and exit also switch the "hover" state,
 * while the remaining handlers accept their event and do nothing. Errors travel back as return
 * values, with null meaning success.
 */
#include "UI/CViewBaseCtlEvents.h"

namespace qel {

CError* CViewBaseCtlEvents::init()
{
    // The base must succeed first; on its error the flags below are not read.
    if (CError* e = CViewBaseState::init()) return QEL_PASS(e, getFullName());
    // These fields are copies taken once. Of the five, only is-click-through has a change handler
    // in this class, which refreshes its copy later.
    m_clickThrough = getAttrBool("is-click-through");
    m_focusable = getAttrBool("is-focusable");
    m_intercepting = getAttrBool("is-intercepting");
    m_interceptingAllowChilds = getAttrBool("is-intercepting-allow-childs");
    m_interceptingHoverOther = getAttrBool("is-intercepting-hover-other");
    return nullptr;
}

// Keeps the copy made by init in step when the attribute changes.
CError* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue& value)
{
    m_clickThrough = value.getBool();
    return nullptr;
}

// Changes no focus state itself: it finds the object named by the root view's "window" attribute
// and runs "focus-lost" there. Without a root or a matching object there is nobody to tell, which
// counts as success.
CError* CViewBaseCtlEvents::releaseFocus()
{
    const CViewBasePlacement* root = getRootView();
    if (!root) return nullptr;
    CObject* window = findObject(root->getAttrString("window"));
    if (!window) return nullptr;
    if (CError* e = window->runEvent("focus-lost")) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Adds this view's full name to a command's error, so callers return that error as it is instead
// of wrapping it a second time. Events without parameters pass null.
CError* CViewBaseCtlEvents::runBound(const char* event, CAttrMap* params)
{
    if (CError* e = runCommand(event, params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Blur, focus and key events succeed without running a command, unlike the mouse events that go
// through runBound.
CError* CViewBaseCtlEvents::onBlur() { return nullptr; }
CError* CViewBaseCtlEvents::onFocus(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onKeyPress(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onKeyRelease(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseCancel() { return runBound("mouse-cancel", nullptr); }
CError* CViewBaseCtlEvents::onMouseCancelR() { return runBound("mouse-cancel-r", nullptr); }

// The command runs before the state changes, so it still sees the view as it was before the enter.
// If it fails, "hover" is not set.
CError* CViewBaseCtlEvents::onMouseEnter()
{
    if (CError* e = runBound("mouse-enter", nullptr)) return e;
    if (CError* e = setState("hover", false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseEnterTop() { return nullptr; }

// Mirrors onMouseEnter: the command runs first, and "hover" is removed only after it succeeds.
CError* CViewBaseCtlEvents::onMouseExit()
{
    if (CError* e = runBound("mouse-exit", nullptr)) return e;
    if (CError* e = unsetState("hover", false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseExitTop() { return nullptr; }
// A separate event from "mouse-exit-top" above, despite the similar name; each has its own
// registration.
CError* CViewBaseCtlEvents::onMouseTopExit() { return nullptr; }
// The handlers with parameters hand on the caller's own map, not a copy.
CError* CViewBaseCtlEvents::onMouseMove(CAttrMap& params) { return runBound("mouse-move", &params); }
CError* CViewBaseCtlEvents::onMousePress(CAttrMap& params) { return runBound("mouse-press", &params); }
CError* CViewBaseCtlEvents::onMousePressR(CAttrMap& params) { return runBound("mouse-press-r", &params); }
CError* CViewBaseCtlEvents::onMouseRelease(CAttrMap& params) { return runBound("mouse-release", &params); }
CError* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& params) { return runBound("mouse-release-r", &params); }
CError* CViewBaseCtlEvents::onMouseWheel(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseXButtonPress(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseXButtonRelease(CAttrMap&) { return nullptr; }

// Each name here must match the string its handler gives to runBound, since the two are separate
// literals: "mouse-press" appears in both places. The _PARAMS macro goes with methods taking a
// CAttrMap&, the plain one with methods taking nothing.
void CViewBaseCtlEvents::registerHandlers(CClassInfo* info)
{
    CViewBaseState::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "is-click-through", CViewBaseCtlEvents, attrIsClickThrough);
    QEL_VIEW_EVENT_HANDLER(info, "blur", CViewBaseCtlEvents, onBlur);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "focus", CViewBaseCtlEvents, onFocus);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "key-press", CViewBaseCtlEvents, onKeyPress);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "key-release", CViewBaseCtlEvents, onKeyRelease);
    QEL_VIEW_EVENT_HANDLER(info, "mouse-cancel", CViewBaseCtlEvents, onMouseCancel);
    QEL_VIEW_EVENT_HANDLER(info, "mouse-cancel-r", CViewBaseCtlEvents, onMouseCancelR);
    QEL_VIEW_EVENT_HANDLER(info, "mouse-enter", CViewBaseCtlEvents, onMouseEnter);
    QEL_VIEW_EVENT_HANDLER(info, "mouse-enter-top", CViewBaseCtlEvents, onMouseEnterTop);
    QEL_VIEW_EVENT_HANDLER(info, "mouse-exit", CViewBaseCtlEvents, onMouseExit);
    QEL_VIEW_EVENT_HANDLER(info, "mouse-exit-top", CViewBaseCtlEvents, onMouseExitTop);
    QEL_VIEW_EVENT_HANDLER(info, "mouse-top-exit", CViewBaseCtlEvents, onMouseTopExit);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-move", CViewBaseCtlEvents, onMouseMove);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-press", CViewBaseCtlEvents, onMousePress);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-press-r", CViewBaseCtlEvents, onMousePressR);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-release", CViewBaseCtlEvents, onMouseRelease);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-release-r", CViewBaseCtlEvents, onMouseReleaseR);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-wheel", CViewBaseCtlEvents, onMouseWheel);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-xbutton-press", CViewBaseCtlEvents, onMouseXButtonPress);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "mouse-xbutton-release", CViewBaseCtlEvents, onMouseXButtonRelease);
}

}  // namespace qel
