/*
 * Holds what a group of windows shares: the registry, the main and popup window, key focus, hint,
 * hover chain, cursor count and update-timer groups. Windows and views are remembered by full name
 * and looked up at each use, so code here must expect a lookup to give null. Registry changes
 * recompute modal blocking, which resets hint and hover while a modal window is present; a change
 * in visibility slows or restores the timer groups and pauses or resumes the exchange. Focus and
 * hover store their new state before running events, because handlers may call back in.
 */
#include "UI/CWindowSharedData.h"

#include <new>

#include "Audio/CParamInterfaceClient.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Audio/CVizExchange.h"
#include "Core/CConsole.h"
#include "Core/CProcessState.h"
#include "Platform/CMainLoopService.h"
#include "UI/CFileDialog.h"
#include "UI/CKeyFocusOwner.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"

namespace qel {

namespace {

bool isEnabledInTree(const CView* view) { return view && !view->isDisabledInTree(); }

// Gives null at the first owner that is not a view, which ends the upward walks for hints and
// hover.
CView* ownerView(CView* view) { return view ? dynamic_cast<CView*>(view->owner()) : nullptr; }

}  // namespace

CError* CWindowSharedData::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    m_closer.required = true;
    m_closer.init(this, CString(".window-closer"));
    m_opener.required = true;
    m_opener.init(this, CString(".window-opener"));
    updateCurrentTime();
    return nullptr;
}

void CWindowSharedData::detach()
{
    CFileDialog::closeTree(getTreeId());
    CObject::detach();
}

void CWindowSharedData::updateCurrentTime()
{
    m_currentTime = CProcessState::secondsSinceLoad();
}

// An empty name stands for no window, and an object of another type under that name also gives
// null.
CWindowRenderer* CWindowSharedData::resolveWindow(const CString& name) const
{
    return name.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(name));
}

CView* CWindowSharedData::resolveView(const CString& name) const
{
    return name.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(name));
}

// ---- Window registry ----------------------------------------------------------------------

CError* CWindowSharedData::addWindow(CWindowRenderer* window)
{
    if (!window) return nullptr;
    m_windows.add(window->getFullName());
    if (CError* e = updateModalState()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowSharedData::removeWindow(CWindowRenderer* window)
{
    if (!window) return nullptr;
    // A window that was never registered is tolerated; the remaining steps still run for it.
    const int i = m_windows.indexOf(window->getFullName());
    if (i >= 0) m_windows.remove(i);
    // A request may wait for this window; the opener's own timer alone would leave it
    // waiting for up to its period.
    if (auto* opener = dynamic_cast<CWindowOpener*>(findObject(CString(".window-opener")))) opener->retryLater();
    // Runs after the name has left the registry, so that removing the last modal window sets
    // "is-blocked" back to 0 on the others.
    if (CError* e = updateModalState()) return QEL_PASS(e, getFullName());
    // The main window going away only forgets it: inside a host, ending the application
    // would end the host.
    if (resolveWindow(m_mainWindow) == window) m_mainWindow = CString();
    return nullptr;
}

CError* CWindowSharedData::resolveRegistered(CArray<CWindowRenderer*, 8>& out)
{
    out.clear();
    for (int i = 0; i < m_windows.count(); ++i) {
        CWindowRenderer* w = nullptr;
        // Unlike the loops that use resolveWindow and skip a null, a failed lookup here ends the
        // whole pass with its error. A window therefore has to leave the registry before its name
        // stops resolving.
        if (CError* e = findObjectChecked(&w, m_windows[i])) return QEL_PASS(e, getFullName());
        out.append(w);
    }
    return nullptr;
}

CError* CWindowSharedData::updateModalState()
{
    CArray<CWindowRenderer*, 8> windows;
    if (CError* e = resolveRegistered(windows)) return e;
    CWindowRenderer* modal = nullptr;
    // There is no early exit: with several modal windows, the last one in the registry decides.
    for (CWindowRenderer* w : windows) {
        CView* root = w->getRootView();
        if (root && root->getAttrBool("is-modal-window")) modal = w;
    }
    CView* modalRoot = modal ? modal->getRootView() : nullptr;
    for (CWindowRenderer* w : windows) {
        CView* root = w->getRootView();
        if (!root) continue;
        int32_t blocked = 0;
        // The modal window and those whose root view descends from its root stay usable. With a
        // main window A, a modal B and a popup C below B, only A gets 1. modalRoot cannot be null
        // when modal is set, since a window without a root view is not chosen above.
        if (modal && w != modal && !root->isDescendantOf(modalRoot->getFullName())) blocked = 1;
        if (CError* e = root->setAttrInt("is-blocked", blocked)) return QEL_PASS(e, getFullName());
    }
    if (!modal) return nullptr;
    // The hinted or hovered view may now lie in a blocked window, so both are reset. Without a
    // modal window they are left as they are.
    if (CError* e = setHintSource(nullptr, nullptr)) return QEL_PASS(e, getFullName());
    if (CError* e = setMouseTopView(nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Closes nothing itself: it collects the names of the window's root view and of the registered
// root views below it, and hands them to the closer as one queue. Without a closer the call does
// nothing and succeeds.
CError* CWindowSharedData::closeWindow(CWindowRenderer* window)
{
    if (!window) return nullptr;
    CWindowCloser* closer = m_closer.get();
    if (!closer) return nullptr;
    CView* root = window->getRootView();
    const CString rootName = root ? root->getFullName() : CString();
    CArray<CWindowRenderer*, 8> windows;
    if (CError* e = resolveRegistered(windows)) return e;
    const int32_t queue = closer->createQueue(window->getFullName());
    // Modal windows are queued in the first pass and the others in the second, each from the end
    // of the registry to its start. If A, its child B and its modal child C are registered in that
    // order, closing A queues C, B, A.
    for (int pass = 0; pass < 2; ++pass) {
        const bool modalPass = pass == 0;
        for (int i = windows.count() - 1; i >= 0; --i) {
            CView* r = windows[i]->getRootView();
            // A window without a root view adds no views, yet its queue still goes to queueClose
            // under the window's own name.
            if (!r || rootName.isEmpty()) continue;
            if (r != root && !r->isDescendantOf(rootName)) continue;
            if (r->getAttrBool("is-modal-window") == modalPass) closer->addView(queue, r->getFullName());
        }
    }
    if (CError* e = closer->queueClose(queue)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CWindowSharedData::setMainWindow(CWindowRenderer* window)
{
    m_mainWindow = window ? window->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getMainWindow() const { return resolveWindow(m_mainWindow); }

// Null clears the matching name. While the popup's name resolves, findViewAt tries that window
// before the one it was asked about.
void CWindowSharedData::setPopup(CView* opener, CWindowRenderer* popup)
{
    m_popupOpener = opener ? opener->getFullName() : CString();
    m_popupWindow = popup ? popup->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getPopupWindow() const { return resolveWindow(m_popupWindow); }

CView* CWindowSharedData::getPopupRootView() const
{
    CWindowRenderer* popup = getPopupWindow();
    return popup ? popup->getRootView() : nullptr;
}

void CWindowSharedData::updateShownState()
{
    bool shown = false;
    for (int i = 0; i < m_windows.count() && !shown; ++i) {
        const CWindowRenderer* w = resolveWindow(m_windows[i]);
        shown = w && w->isOpen() && !w->isHidden();
    }
    // Timer groups and the exchange are touched only when visibility changes. A group created in
    // between takes the present state in getUpdateTimerGroup.
    if (shown == m_editorShown) return;
    m_editorShown = shown;
    for (auto& node : m_timerGroups) node.value->setSlowed(!shown);
    auto* exchange = dynamic_cast<CVizExchange*>(findObject(CString("ui.viz-exchange")));
    if (!exchange) return;
    // Resumed before requestNow below, so the request does not meet a paused exchange.
    exchange->setPaused(!shown);
    if (!shown) return;
    // What the audio side gathered meanwhile reaches the listeners before any of their own
    // timers finds their data missing.
    exchange->requestNow();
    // This method has no error result, so a failed poll is reported on the spot.
    if (auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client"))))
        if (CParamInterfaceClientConnector* connector = client->connector()) CError::report(connector->poll());
}

void CWindowSharedData::setOwnWindowsHidden(bool hidden)
{
    // A dialog left open would answer into an editor the user no longer sees: it ends as when
    // the editor goes.
    if (hidden) CFileDialog::closeTree(getTreeId());
    // Showing a window may change the registry (a popup that closes): names are taken first.
    CStringArray names(m_windows);
    // A window that goes away during the loop resolves to null and is skipped. The shared state is
    // recomputed once, after all of them have been told.
    for (int i = 0; i < names.count(); ++i)
        if (CWindowRenderer* w = resolveWindow(names[i])) w->setHiddenWithEditor(hidden);
    updateShownState();
}

// ---- Cursor --------------------------------------------------------------------------------

void CWindowSharedData::showCursor(bool show)
{
    // Hides nest by count, and the callback runs only when visibility flips. Hide, hide, show
    // leaves the count at 1 and the cursor hidden; one more show reaches 0 and calls the callback
    // with true.
    if (!show) {
        ++m_hid.cursorHideCount;
    } else {
        if (m_hid.cursorHideCount <= 0) CConsole::printNamed(CString("ERROR: Number of cursor hide/show calls mismatch"), getFullName());
        --m_hid.cursorHideCount;
    }
    if (m_hid.cursorHideCount == 0 && m_hid.cursorHidden) {
        if (CHIDInfo::s_cursorProc) CHIDInfo::s_cursorProc(true);
        m_hid.cursorHidden = false;
    } else if (m_hid.cursorHideCount > 0 && !m_hid.cursorHidden) {
        if (CHIDInfo::s_cursorProc) CHIDInfo::s_cursorProc(false);
        m_hid.cursorHidden = true;
    }
}

// Cancels all nested hides at once. A show that still belongs to one of them will afterwards
// trigger the mismatch message in showCursor.
void CWindowSharedData::unhideCursor()
{
    if (m_hid.cursorHideCount <= 0) return;
    CConsole::printNamed(CString("Cursor is hidden in showCursorForced()"), getFullName());
    if (CHIDInfo::s_cursorProc) CHIDInfo::s_cursorProc(true);
    m_hid.cursorHideCount = 0;
    m_hid.cursorHidden = false;
}

// ---- Key focus and hint ---------------------------------------------------------------------

CView* CWindowSharedData::getKeyFocusView() const { return resolveView(m_keyFocusView); }

// Works in a fixed order: the new view's name is stored, the window-level focus moves, then "blur"
// runs on the old view and "focus" on the new one. A "blur" handler that asks for the focus view
// therefore already gets the new one.
CError* CWindowSharedData::setKeyFocus(CView* view, bool isTab)
{
    CView* old = resolveView(m_keyFocusView);
    if (view == old) return nullptr;
    bool blur = false;
    CWindowRenderer* releasing = nullptr;
    // The old view gets "blur", and its window is released, only if the window it held focus in is
    // still registered.
    if (old && !m_keyFocusWindow.isEmpty() && m_windows.indexOf(m_keyFocusWindow) >= 0) {
        blur = isEnabledInTree(old);
        releasing = old->getWindow();
    }
    bool focused = false;
    CWindowRenderer* window = view ? view->getWindow() : nullptr;
    // A view that is not focusable or is disabled clears the focus; it does not leave it with the
    // old view.
    if (view && view->isFocusable() && isEnabledInTree(view)) {
        m_keyFocusView = view->getFullName();
        focused = true;
    } else {
        m_keyFocusView = CString();
    }
    // The new owner takes over directly, so that keys moving between our views never pass
    // through the host's window on the way.
    if (focused && window)
        CKeyFocusOwner::setFocus(window, view->takesKeys() || isTab);
    else if (releasing)
        CKeyFocusOwner::releaseFocus(releasing);
    // Stored even when the view refused the focus. The next change uses it to check that the old
    // view's window is still registered.
    m_keyFocusWindow = window ? window->getFullName() : CString();
    if (blur)
        if (CError* e = old->runEvent("blur")) return QEL_PASS(e, getFullName());
    if (focused) {
        CAttrMap params;
        params.setInt("is-tab", isTab ? 1 : 0);
        if (CError* e = view->runEvent("focus", params)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CWindowSharedData::setHintSource(CView* view, CWindowRenderer* window)
{
    // The same view again is a no-op, so a hint text that changed on the current view only shows
    // after a direct call of setHintView.
    if (view == resolveView(m_hintView)) return nullptr;
    m_hintView = view ? view->getFullName() : CString();
    if (view && !window) window = view->getWindow();
    // With neither a view nor a window given, the last hint window is used, so that passing null
    // can clear the title where the hint was shown.
    if (!window) window = resolveWindow(m_hintWindow);
    if (!window) return nullptr;
    m_hintWindow = window->getFullName();
    if (CError* e = setHintView()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowSharedData::setHintView()
{
    CWindowRenderer* window = resolveWindow(m_hintWindow);
    CView* root = window ? window->getRootView() : nullptr;
    if (!root) return nullptr;
    // The leading dot is added here: an attribute of "bar.status" is looked up from the root view
    // as ".bar.status".
    CString path(".");
    path.append(root->getAttrString("window-status-path"));
    CObject* status = root->findObject(path);
    // A missing status object is an error, while a missing window or root view above just ends the
    // call.
    if (!status)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object.");
    CString text;
    // The nearest hint wins, starting at the view itself and going up through its owners. If none
    // has one, the empty text clears the title.
    for (CView* v = resolveView(m_hintView); v; v = ownerView(v)) {
        const CString& hint = v->getAttrString("hint");
        if (!hint.isEmpty()) {
            text = hint;
            break;
        }
    }
    if (CError* e = status->setAttr(CString("title"), text, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Hit test and hover ---------------------------------------------------------------------

namespace {

// The window's content rectangle in screen points.
bool windowRect(CWindowRenderer* w, double* left, double* top, double* width, double* height, double* b)
{
    CView* root = w ? w->getRootView() : nullptr;
    // Success also promises a root view, an area and a tile grid, which findViewAt then uses
    // without checking again.
    if (!root || !root->getArea() || !root->getRenderTileGrid()) return false;
    *b = root->getArea()->getBackingScale();
    // Guards the divisions below. They turn pixels into points: a total width of 1600 at a backing
    // scale of 2 is 800.
    if (!(*b > 0.0)) *b = 1.0;
    const CViewRect& r = root->getArea()->getTotalRect();
    *left = w->getContentX();
    *top = w->getContentY();
    *width = r.width / *b;
    *height = r.height / *b;
    return true;
}

}  // namespace

CView* CWindowSharedData::findViewAt(CWindowRenderer* window, bool requireHint, bool skipClickThrough)
{
    return findViewAt(m_hid.cursorX, m_hid.cursorY, window, requireHint, skipClickThrough);
}

CView* CWindowSharedData::findViewAt(double x, double y, CWindowRenderer* window, bool requireHint,
                                     bool skipClickThrough)
{
    double left = 0, top = 0, width = 0, height = 0, b = 1;
    // A popup that contains the point is chosen first, even when no window is given or the given
    // one is blocked. Otherwise the window's own rectangle overwrites the values read for the
    // popup.
    CWindowRenderer* chosen = nullptr;
    CWindowRenderer* popup = getPopupWindow();
    if (popup && windowRect(popup, &left, &top, &width, &height, &b) && x >= left && x < left + width && y >= top &&
        y < top + height)
        chosen = popup;
    if (!chosen) {
        if (!window) return nullptr;
        CView* root = window->getRootView();
        // Either flag rules the window out; updateModalState sets the one on the root view.
        if (window->getAttrBool("is-blocked") || (root && root->getAttrBool("is-blocked"))) return nullptr;
        if (!windowRect(window, &left, &top, &width, &height, &b)) return nullptr;
        chosen = window;
    }
    CView* root = chosen->getRootView();
    const CViewArea* area = root->getArea();
    const double L = area->getValue(CViewArea::kOuterLeft) / b, T = area->getValue(CViewArea::kOuterTop) / b;
    const double R = area->getValue(CViewArea::kOuterRight) / b, B = area->getValue(CViewArea::kOuterBottom) / b;
    // The outer strips hit no view, and the strict comparison leaves out their inner edge: with
    // left 100 and L 10, x = 110 misses and 110.5 can hit. A point in the popup's strip gives null
    // and does not fall through to the window.
    if (!(x > left + L && y > top + T && x < left + width - R && y < top + height - B)) return nullptr;
    // The tile grid expects pixels relative to the window: x = 150 with left 100 and a backing
    // scale of 2 becomes 100.
    return root->getRenderTileGrid()->findViewAt((x - left) * b, (y - top) * b, requireHint, skipClickThrough);
}

CError* CWindowSharedData::setMouseTopView(CView* view)
{
    // Reached when an event handler changes the hover during an update. The request is kept by
    // name, a later one replaces it, and it runs once the present update is done, so two updates
    // never work on the chain at once.
    if (m_hoverBusy) {
        m_pendingHoverView = view ? view->getFullName() : CString();
        m_hoverPending = true;
        return nullptr;
    }
    if (!view && m_hoverChain.isEmpty()) return nullptr;
    // Entry 0 is the topmost view; if it is unchanged, its owners are taken as unchanged too.
    if (!m_hoverChain.isEmpty() && findObject(m_hoverChain[0]) == view) return nullptr;
    m_hoverBusy = true;
    CError* e = runHoverUpdate(view);
    m_hoverBusy = false;
    if (e) return QEL_PASS(e, getFullName());
    if (m_hoverPending) {
        m_hoverPending = false;
        if (CError* again = setMouseTopView(resolveView(m_pendingHoverView))) return again;
    }
    return nullptr;
}

// Compares the old chain of hovered views with the new one, each listed from the top view up
// through its owners. Moving from B to C inside the same parent P sends "mouse-exit" to B,
// "mouse-enter" to C, "mouse-top-exit" to P and its owners, then "mouse-exit-top" to B and
// "mouse-enter-top" to C. P gets neither enter nor exit.
CError* CWindowSharedData::runHoverUpdate(CView* view)
{
    CView* oldTop = m_hoverChain.isEmpty() ? nullptr : resolveView(m_hoverChain[0]);
    CStringArray chain;
    CArray<CView*, 8> entering;
    for (CView* u = view; u; u = ownerView(u)) {
        chain.add(u->getFullName());
        // Views in both chains are struck from the old one, leaving there only those the cursor
        // has left. A disabled view joins the new chain but gets no "mouse-enter".
        const int at = m_hoverChain.indexOf(u->getFullName());
        if (at >= 0)
            m_hoverChain.remove(at);
        else if (isEnabledInTree(u))
            entering.append(u);
    }
    CArray<CObject*, 8> leaving;
    for (int i = 0; i < m_hoverChain.count(); ++i) {
        CObject* o = findObject(m_hoverChain[i]);
        // A view that no longer exists gets no exit event.
        if (!o) continue;
        const int at = entering.indexOf(static_cast<CView*>(dynamic_cast<CView*>(o)));
        if (at >= 0 && dynamic_cast<CView*>(o))
            entering.removeAt(at);
        else
            leaving.append(o);
    }
    // Stored before the first handler runs, so the new chain stands even if a handler fails and
    // the remaining events are not sent.
    m_hoverChain = chain;
    for (CObject* o : leaving)
        if (CError* e = o->runEvent("mouse-exit")) return e;
    for (CView* u : entering)
        if (CError* e = u->runEvent("mouse-enter")) return e;
    // Looked up again by name, because the handlers above may have removed some of these views.
    for (int i = 0; i < chain.count(); ++i) {
        CObject* o = findObject(chain[i]);
        if (o && o != view)
            if (CError* e = o->runEvent("mouse-top-exit")) return e;
    }
    if (oldTop != view) {
        if (oldTop)
            if (CError* e = oldTop->runEvent("mouse-exit-top")) return e;
        if (view)
            if (CError* e = view->runEvent("mouse-enter-top")) return e;
    }
    return nullptr;
}

// ---- Nested pump --------------------------------------------------------------------------

bool CWindowSharedData::pumpEvents(bool wait, int32_t maxEvents)
{
    // A call made while events are being dispatched returns at once, so the pump does not nest.
    // True here does not say that a window is open.
    if (m_pumpDispatching) return true;
    // With maxEvents below 1 nothing is dispatched, and the call only tells whether a registered
    // window is open and not closing.
    if (maxEvents >= 1) {
        if (CMainLoopService* service = CMainLoopService::instance()) {
            m_pumpDispatching = true;
            service->pump(wait, maxEvents);
            m_pumpDispatching = false;
        }
    }
    // Names are resolved after the pump, since the dispatched events may have closed or removed
    // windows.
    for (int i = 0; i < m_windows.count(); ++i)
        if (CWindowRenderer* w = resolveWindow(m_windows[i]))
            if (w->isOpen() && !w->isClosing()) return true;
    return false;
}

// ---- Popups ---------------------------------------------------------------------------------

CError* CWindowSharedData::openPopup(const CString& opener, const CString& tag, const CString& name,
                                     const CAttrMap& params, const CString& waitFor, bool showError)
{
    CWindowOpener* windowOpener = m_opener.get();
    // Without an opener the request is dropped and still counts as a success.
    if (!windowOpener) return nullptr;
    if (CError* e = windowOpener->openWindow(opener, tag, name, params, waitFor, showError)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Update-timer groups ----------------------------------------------------------------------

CUpdateTimerGroup* CWindowSharedData::findUpdateTimerGroup(int32_t periodMs) const
{
    auto* node = m_timerGroups.find(periodMs);
    return node ? node->value : nullptr;
}

// Timers of equal period share one group: the first creates it, and removeUpdateTimer releases it
// with the last.
CError* CWindowSharedData::getUpdateTimerGroup(CUpdateTimer* timer)
{
    const int32_t ms = timer->getPeriod();
    CUpdateTimerGroup* group = findUpdateTimerGroup(ms);
    if (!group) {
        CAttrMap params;
        params.setInt("interval", ms);
        if (CError* e = createChild(&group, CString("ui:update-timer-group"), CString("group-timer"), true, &params,
                                    nullptr)) {
            // createChild can fail with the group already set, and that reference has to be given
            // back.
            if (group) group->release();
            return QEL_PASS(e, getFullName());
        }
        auto* node = m_timerGroups.findOrInsert(ms);
        if (!node) {
            group->release();
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowSharedData_addTimer_NoMemory Out of memory for a timer group.");
        }
        // From here on the map entry holds the group's reference, which removeUpdateTimer
        // releases.
        node->value = group;
        // updateShownState reaches only groups that exist when visibility changes, so one created
        // while the editor is hidden must be slowed here.
        group->setSlowed(!m_editorShown);
    }
    group->addTimer(timer);
    return nullptr;
}

// The group is found by the timer's present period, so a timer must be removed before its period
// changes; otherwise its old group is not found.
void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer)
{
    auto* node = m_timerGroups.find(timer->getPeriod());
    if (!node) return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->timerCount() > 0) return;
    // The entry goes before the release, so the map never points to a released group. The pointer
    // was copied above because the node is freed here.
    m_timerGroups.removeAndFree(node);
    group->release();
}

}  // namespace qel
