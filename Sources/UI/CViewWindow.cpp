// CView's window, cursor and popup services: finding the window through the root view,
// converting between window pixels and screen points, the window events a view passes on,
// popups by tag, the error popup, and the debug dump of the tree.
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CMemPool.h"
#include "UI/CView.h"
#include "UI/CViewNumbers.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// The text is copied into narrow form first because CConsole::print takes a plain C string;
// dumpTree writes its own lines through here.
void printLine(const CString& line)
{
    CString narrow;
    narrow.toNarrow(line);
    CConsole::print(narrow.cstr());
}

}  // namespace

// ---- Finding things --------------------------------------------------------------------------

CWindowRenderer* CView::getWindow() const
{
    // A view without m_rootView counts as its own root, so the root view can ask as well; the
    // "window" path is read from the root alone.
    const CView* root = m_rootView ? m_rootView : this;
    const CString& path = root->getAttrString("window");
    if (path.isEmpty()) return nullptr;
    // The cast of a null pointer is null, so a path that finds nothing and one that finds another
    // kind of object look the same to callers: no window.
    return dynamic_cast<CWindowRenderer*>(findObject(path));
}

// Goes from this view's window to the top window and takes that one's root view. Popups that are
// not local are filed there by tag, so views in different windows under one top window share a
// single record of what is open. Null when this view has no window.
CView* CView::getMainRootView() const
{
    CWindowRenderer* window = getWindow();
    return window ? window->getTopWindow()->getRootView() : nullptr;
}

CHIDInfo& CView::getHIDInfo()
{
    // Returned by reference, so the stand-by record has to outlive the call. It is one object for
    // all views without shared data: what is written through one of them is seen by the others.
    static CHIDInfo detached;
    return m_windowSharedData ? m_windowSharedData->getHIDInfo() : detached;
}

double CView::getWindowDragScale()
{
    CWindowRenderer* window = getWindow();
    // Without an open window the factor is 1, which leaves a drag distance unchanged when
    // multiplied by it.
    return window && window->isOpen() ? window->getDragScale() : 1.0;
}

void CView::listenWindowRender(const CString& handler)
{
    // Without a window nothing is registered, and a window that appears later is not picked up:
    // the call has to be made again then.
    if (CWindowRenderer* window = getWindow()) listenObject(window->getFullName(), "render", handler);
}

CError* CView::updateScroller()
{
    if (CError* e = sendEvent("update-scroller")) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Cursor ----------------------------------------------------------------------------------

void CView::getWindowPos(double* x, double* y)
{
    *x = *y = 0.0;
    CWindowRenderer* window = getWindow();
    if (!window || !window->isOpen()) return;
    // A failed update is dropped on purpose of the signature: the caller gets the content origin
    // as the window last knew it.
    CError::release(window->updateActualPos(true));
    *x = window->getContentX();
    *y = window->getContentY();
}

// Converts the cursor from screen points to window pixels, or to pixels from the view's corner
// when `relative` is set. The result's meaning changes with it: inside the window for window
// pixels, inside the chosen rectangle for relative ones. Without an open window both coordinates
// are -1 and the result is false.
bool CView::getCursorPos(double* x, double* y, bool useClip, bool relative)
{
    CWindowRenderer* window = getWindow();
    if (!window || !window->isOpen()) {
        *x = *y = -1.0;
        return false;
    }
    const CHIDInfo& hid = getHIDInfo();
    CError::release(window->updateActualPos(true));
    // Points become pixels by the backing scale: with the cursor at 300, the content at 100 and a
    // scale of 2, x is (300 - 100) * 2 = 400.
    const double b = backingScale();
    *x = (hid.cursorX - window->getContentX()) * b;
    *y = (hid.cursorY - window->getContentY()) * b;
    if (!relative) return window->isMouseInside();
    const CViewRect& r = useClip ? m_clipRect : m_totalRect;
    *x -= r.x;
    *y -= r.y;
    // The edges count as inside, with 0.01 pixel to spare for rounding: a width of 100 accepts x
    // above -0.01 and below 100.01. Two views that share an edge can therefore both report the
    // cursor.
    return -0.01 < *x && *x < r.width + 0.01 && -0.01 < *y && *y < r.height + 0.01;
}

void CView::moveCursor(double x, double y)
{
    CWindowRenderer* window = getWindow();
    if (!window) return;
    // Must run before "actual-x" and "actual-y" are read below, as the target is built on that
    // origin.
    CError::release(window->runEvent("update-window-origin"));
    const double b = backingScale();
    CAttrMap params;
    // The reverse of getCursorPos: pixel 400 at a scale of 2 with the origin at 100 gives screen
    // point 300.
    params.setDouble("x", x / b + window->getAttrDouble("actual-x"));
    params.setDouble("y", y / b + window->getAttrDouble("actual-y"));
    CError::release(window->runEvent("move-mouse-cursor", params));
}

void CView::moveCursorInView(double x, double y)
{
    moveCursor(x + m_totalRect.x, y + m_totalRect.y);
}

void CView::showCursor(bool show)
{
    if (m_windowSharedData) m_windowSharedData->showCursor(show);
}

// ---- Window events ---------------------------------------------------------------------------

CError* CView::onCloseWindow()
{
    // A view without a window has nothing to close, which is a success and not an error.
    if (CWindowRenderer* window = getWindow())
        if (CError* e = window->runEvent("close-window")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CView::onMinimizeWindow()
{
    if (CWindowRenderer* window = getWindow())
        if (CError* e = window->runEvent("minimize-window")) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CView::onPreCloseWindow(CAttrMap& params)
{
    // Agrees unconditionally and at once, so the closer has recorded the answer before its
    // question returns.
    if (CError* e = replyToWindowCloser(params, true, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Answers a "pre-close-window" question. `params` must carry the "queue-id" and "window-closer"
// that CWindowCloser::queueClose put there; the id goes back unchanged to find the queue, and
// "window" must be the full name under which this view was queued, or the answer is not counted.
CError* CView::replyToWindowCloser(CAttrMap& params, bool confirm, bool post)
{
    const int32_t id = params.getInt("queue-id");
    CWindowCloser* closer = nullptr;
    if (CError* e = findObjectChecked(&closer, params.getString("window-closer"))) return QEL_PASS(e, getFullName());
    CAttrMap reply;
    reply.setInt("queue-id", id);
    reply.setText("window", getFullName());
    const CString event(confirm ? "confirm-close-window" : "deny-close-window");
    // A posted answer reports no failure of its handling to this caller. The direct one below is
    // handled within the call, and as the last confirmation it can run "perform-close-window"
    // before returning.
    if (post) {
        closer->postEventBridged(getFullName(), event, reply);
        return nullptr;
    }
    if (CError* e = closer->runEvent(event, reply)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CView::forwardMouseWheel(CAttrMap& params)
{
    // A wheel turn that cannot be used, because the view does not scroll or has no vertical bar,
    // is dropped without an error.
    if (!isScrollable()) return nullptr;
    auto* bar = dynamic_cast<CView*>(findObject(".scroller-v.bar"));
    if (!bar) return nullptr;
    if (CError* e = bar->runEvent("mouse-wheel", params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Popups ----------------------------------------------------------------------------------

CError* CView::onPopupCreated(CAttrMap& params)
{
    const CString& window = params.getString("window");
    // A local popup is remembered by this view alone. Others go into the main root view's map
    // under their tag, where a newer window replaces the older entry; onPopupToggle looks in both
    // places.
    if (params.getBool("is-local-popup")) {
        m_localPopupWindow = window;
        return nullptr;
    }
    if (CView* top = getMainRootView()) top->m_popupWindows[params.getString("window-tag")] = window;
    return nullptr;
}

void CView::forgetWindowTag(const CString& tag)
{
    if (auto* node = m_popupWindows.find(tag)) m_popupWindows.removeAndFree(node);
}

// Closes the popup that is open for this view or tag, or opens one when there is none. With
// "is-popup-toggle-always-create" it does both: the old popup is told to close, and its name goes
// to openPopup as `waitFor`.
CError* CView::onPopupToggle(CAttrMap& params)
{
    const CString tag = params.getString("popup-tag");
    const bool alwaysCreate = params.getBool("is-popup-toggle-always-create");
    CString waitFor;

    if (!m_localPopupWindow.isEmpty()) {
        CObject* popup = findObject(m_localPopupWindow);
        // A remembered name that finds no object is stale: it is cleared and the toggle goes on as
        // if nothing had been open.
        if (!popup) {
            m_localPopupWindow = CString();
        } else {
            // Read before "close-window" runs, since the popup may be gone once that event has
            // been handled.
            waitFor = popup->getFullName();
            if (CError* e = popup->runEvent("close-window")) return QEL_PASS(e, getFullName());
            if (!alwaysCreate) {
                m_localPopupWindow = CString();
                return nullptr;
            }
        }
    }

    CWindowRenderer* window = getWindow();
    if (CView* top = getMainRootView()) {
        if (auto* node = top->m_popupWindows.find(tag)) {
            if (auto* open = dynamic_cast<CWindowRenderer*>(findObject(node->value))) {
                waitFor = open->getFullName();
                // Handling the event may remove the entry through forgetWindowTag, so neither
                // `node` nor `open` is used after it.
                if (CError* e = open->runEvent("close-window")) return QEL_PASS(e, getFullName());
                if (!alwaysCreate) return nullptr;
            } else {
                // The window of that entry has gone: nothing is open for the tag.
                top->m_popupWindows.removeAndFree(node);
            }
        }
    }
    // Checked only after the closing steps: a toggle without a tag can still close a local popup,
    // it just opens nothing.
    if (tag.isEmpty() || !window) return nullptr;

    const bool showErr = params.getBool("do-showerror");
    const bool manual = params.getBool("is-manual-coords");
    const bool sameWidth = params.getBool("is-same-width");
    const double shiftX = params.getDouble("shift-x"), shiftY = params.getDouble("shift-y");
    const double widthModif = params.getDouble("width-modif");
    // The copy becomes the settings of the new popup, so the keys used up here are taken out of
    // it. "is-manual-coords" is put back below, and only for manual placement.
    CAttrMap copy(params);
    for (const char* key : {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag", "width-modif"})
        copy.erase(CString(key));
    copy.setText("opener", getFullName());

    const double s = totalScale();
    double x = 0.0, y = 0.0;
    // Manual shifts count from the window's origin, the others from the view's lower left corner.
    // Shifts are unscaled, hence the factor `s`: a view at x 200 with a shift of 10 and a scale of
    // 2 gives 220 pixels.
    if (manual) {
        x = shiftX * s;
        y = shiftY * s;
        copy.setInt("is-manual-coords", 1);
    } else {
        x = m_totalRect.x + shiftX * s;
        y = m_totalRect.y + m_totalRect.height + shiftY * s;
    }
    const double b = backingScale();
    // Where the window is now: the host or the user may have moved it since the last pointer move.
    double wx = 0.0, wy = 0.0;
    window->getActualPos(&wx, &wy);
    // Pixels back to screen points: 220 at a backing scale of 2 with the window at 50 gives 160.
    copy.setDouble("window-x", x / b + wx);
    copy.setDouble("window-y", y / b + wy);
    // The width is handed over unscaled, while m_totalRect is scaled: a 300 pixel view with a
    // modifier of 10 at scale 2 gives (300 + 20) / 2 = 160.
    if (sameWidth)
        copy.setDouble("popup-width", (m_totalRect.width + widthModif * s) / s);
    else
        copy.setText("popup-width", "compact");
    copy.setText("window-tag", tag);
    CString name("popup-");
    name.append(CString::fromInt(m_windowSharedData->nextPopupNumber()));

    CView* opener = this;
    // For this tag the main root view is the one that asks, while the "opener" setting made above
    // still names this view.
    if (tag == "ui:spectrum-editor")
        if (CView* top = getMainRootView()) opener = top;
    if (CError* e = m_windowSharedData->openPopup(opener->getFullName(), tag, name, copy, waitFor, showErr))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CView::onPopupResult(CAttrMap& params)
{
    // "source" names the view that forwarded the result last. Finding its own name means that the
    // view's "popup-result-target" leads back to itself, and going on would never end.
    if (CAttrValue* source = params.findValue("source"))
        if (source->getString() == getFullName()) {
            logNamed("Infinite loop caused by popup-result-target");
            return nullptr;
        }
    if (CError* e = runCommand("popup-result", &params)) return QEL_PASS(e, getFullName());
    const CString& targetPath = getAttrString("popup-result-target");
    if (!targetPath.isEmpty()) {
        if (CObject* target = findObject(targetPath)) {
            // The sender's name goes into a copy, so the caller's parameters stay as they were.
            CAttrMap copy(params);
            copy.setText("source", getFullName());
            if (CError* e = target->runEvent("popup-result", copy)) return QEL_PASS(e, getFullName());
        }
    }
    // Comes last, so the command and the target have dealt with the result before the window hears
    // that the popup closes.
    if (CWindowRenderer* window = getWindow())
        if (CError* e = window->runEvent("popup-close")) return QEL_PASS(e, getFullName());
    return nullptr;
}

namespace {

// A line for the log in fixed storage (characters beyond 8 bits as '?'): what could not be shown
// is still said when no memory is to be had.
void logWithoutMemory(const CString& text, const CString& fullName)
{
    // Holds 1023 characters and the closing zero: the `at + 1` tests keep that last place free,
    // and longer text is cut. A zero character is written as '?', as it would end the line early.
    char line[1024];
    size_t at = 0;
    auto put = [&](const CString& s) {
        for (int i = 0; i < s.length() && at + 1 < sizeof line; ++i) {
            const uint32_t c = s.charAt(i);
            line[at++] = c < 256 && c != 0 ? char(c) : '?';
        }
    };
    if (text.isEmpty()) {
        const char* fallback = "Out of memory.";
        for (const char* p = fallback; *p && at + 1 < sizeof line; ++p) line[at++] = *p;
    } else {
        put(text);
    }
    if (!fullName.isEmpty()) {
        for (const char* p = " // "; *p && at + 1 < sizeof line; ++p) line[at++] = *p;
        put(fullName);
    }
    line[at] = 0;
    CConsole::print(line);
}

}  // namespace

// Shows the error's text in a popup through this view's own "popup-toggle". False means that there
// was no text to show; true means that it was shown or at least logged. `error` is not used again
// after takeText.
bool CView::showError(CError* error, const CString& title, bool allowCopy, bool modal)
{
    // Taken before the text and settings are built: the setters give no result to check here, so a
    // changed count is how a refused allocation among them is noticed.
    const uint64_t refused = CMemPool::refusedAllocations();
    CString text;
    if (!CError::takeText(error, text, false)) return false;
    CAttrMap params;
    // Keeps a failure to open the error window from asking for another error window; it comes back
    // as an error and is logged below.
    params.setInt("do-showerror", 0);
    // Without this a second error would only close the popup of the first one, as a toggle does.
    params.setInt("is-popup-toggle-always-create", 1);
    params.setText("popup-tag", getAttrString("win-error-message-tag"));
    if (!title.isEmpty()) params.setText("title", CString::trim(title));
    params.setInt("is-copy-to-clipboard-hidden", allowCopy ? 0 : 1);
    params.setText("title-message", CString::trim(text));
    params.setText("owner-window", m_rootView ? m_rootView->getFullName() : getFullName());
    if (!modal) params.setInt("is-modal-window", 0);
    // A window that could not be opened, or only without its words (no memory, most likely),
    // leaves the failure in the log: said once, if not where the user looks.
    if (CMemPool::refusedAllocations() != refused) {
        logWithoutMemory(text, getFullName());
        return true;
    }
    if (CError* e = runEvent("popup-toggle", params)) {
        // The window that was to tell it did not open: the log keeps what it was to say, and why.
        logWithoutMemory(text, getFullName());
        CError::report(QEL_PASS(e, getFullName()));
    }
    return true;
}

// ---- Debug dump ------------------------------------------------------------------------------

CError* CView::dumpTree(CObject* object, int32_t level, const CStringArray* extraLines)
{
    CObject* o = object ? object : this;
    CString indent;
    // Contents stand one step deeper than their tag: 4 blanks at level 0, 8 at level 1.
    for (int32_t i = 0; i < (level + 1) * 4; ++i) indent.appendChar(' ');
    if (level == 0) {
        CString line("<");
        line.append(o->tag());
        line.appendCStr("> // ");
        line.append(o->getFullName());
        printLine(line);
    }
    if (extraLines)
        for (int i = 0; i < extraLines->count(); ++i) {
            CString line(indent);
            line.append((*extraLines)[i]);
            printLine(line);
        }
    if (auto* view = dynamic_cast<CView*>(o))
        if (view->getArea()) view->getArea()->dump(indent);
    for (auto& attr : o->attrs()) {
        CString line(indent);
        line.append(attr.key);
        line.appendCStr("=\"");
        line.append(attr.value.getString());
        line.appendChar('"');
        printLine(line);
    }
    for (int i = 0; i < o->childCount(); ++i) {
        CObject* child = o->childAt(i);
        CString open(indent);
        open.appendChar('<');
        open.append(child->tag());
        open.appendCStr(">    ");
        printLine(open);
        auto* childView = dynamic_cast<CView*>(child);
        // A child view dumps itself, with null for "this view"; another kind of object has no
        // dumpTree to rely on, so this view prints it. The extra lines belong to the first object
        // and are not passed down.
        CError* e = childView ? childView->dumpTree(nullptr, level + 1, nullptr) : dumpTree(child, level + 1, nullptr);
        if (e) return QEL_PASS(e, getFullName());
        CString close(indent);
        close.appendCStr("</");
        close.append(child->tag());
        close.appendCStr(">    ");
        printLine(close);
    }
    if (level == 0) {
        CString line("</");
        line.append(o->tag());
        line.appendChar('>');
        printLine(line);
    }
    return nullptr;
}

}  // namespace qel
