// CWindowRenderer's set-up from the definition data, its timer children, the window scale,
// the attribute and lifecycle handlers, and its leaving the tree. The native side is in
// CWindowRendererNative.cpp, the frame loop in CWindowRendererFrame.cpp.
#include "UI/CWindowRenderer.h"

#include <cmath>
#include <cstdio>

#include "Audio/CParamInterfaceClient.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CNumberFormat.h"
#include "Core/QelMath.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CProcessState.h"
#include "Platform/CDesktopLauncher.h"
#include "Platform/CDialogProgram.h"
#include "Platform/CX11ContentView.h"
#include "Platform/CX11Window.h"
#include "UI/CEditorHost.h"
#include "UI/CFileDialog.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyFocusOwner.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

namespace qel {

// Ties one window to its view tree: finds the shared objects and the root view above it, gives the
// root area its scale, and answers named events and attributes. `init` must run before `initAttrs`
// and `initChilds`, which use the main-window and popup flags and the root view it reads. Scale
// changes come together in `updateScale`, geometry changes in `updateWindowGeometry`. Windows
// reach each other through the shared data, which holds the window list, the main window and the
// current popup with its opener. Handlers return null on success and otherwise hand the error up
// with this object's name.
CWindowRenderer::CWindowRenderer() = default;


CWindowRenderer::~CWindowRenderer()
{
    // However it went, a window that is gone holds no keyboard input.
    CKeyFocusOwner::releaseFocus(this);
    m_globalSettings.reset();
    m_windowSharedData.reset();
}

// Text that does not parse, or parses to infinity or NaN, gives 1.0, and so does a missing store.
// A number that is merely out of range is clamped instead.
double CWindowRenderer::storedUIScale()
{
    if (!CAppData::local()) return 1.0;
    bool ok = false;
    const double scale = CAppData::getString(CAppData::local(), "ui-scale", "1.0").toDouble(&ok);
    // A hand-edited or damaged setting must not size the editor to nothing or to infinity.
    if (!ok || !std::isfinite(scale)) return 1.0;
    // With the limits 0.8 and 2.0, a stored "0.5" gives 0.8, "3" gives 2.0 and "1.25" stays as it
    // is.
    return scale < kMinUIScale ? kMinUIScale : (scale > kMaxUIScale ? kMaxUIScale : scale);
}

// Writes the scale as given: the limits are applied on reading, in `storedUIScale`. Without a
// local store nothing is written and the call still counts as a success.
CError* CWindowRenderer::storeUIScale(double scale, void* sender)
{
    if (!CAppData::local()) return nullptr;
    return CAppData::setString(CAppData::local(), CString("ui-scale"), uiScaleText(scale), sender);
}

CString CWindowRenderer::uiScaleText(double scale)
{
    // The scale is handed over as a whole number of ten-thousandths, so 1.25 goes in as 12500 with
    // four decimals. Rounding before the cast keeps a product that lands just under a whole number
    // from losing its last digit.
    return CString::formatFixed(int64_t(roundHalfAway(scale * 10000.0)), 4);
}

// The pointer sits as an attribute on the root of the tree, so any object in the tree can ask. The
// type check only proves that it is a pointer; the cast is unchecked, so whoever sets "EditorHost"
// must store a CEditorHost pointer there. A null object, a missing attribute or another type gives
// null.
CEditorHost* CWindowRenderer::editorHostOf(const CObject* inTree)
{
    const CObject* top = inTree ? inTree->root() : nullptr;
    const CAttrValue* host = top ? top->findAttr("EditorHost") : nullptr;
    return host && host->type() == CAttrValue::kPointer ? static_cast<CEditorHost*>(host->getPtr()) : nullptr;
}

CError* CWindowRenderer::rescaleWindows(CObject* inTree, int32_t mode)
{
    auto* shared = inTree ? dynamic_cast<CWindowSharedData*>(inTree->findObject(CString("ui.window-shared-data"))) : nullptr;
    if (!shared) return nullptr;
    CAttrMap params;
    params.setInt("mode", mode);
    // A copy: a window may close while it rescales.
    const CStringArray names(shared->getWindows());
    for (int32_t i = 0; i < names.count(); ++i) {
        // Each name is looked up again on its turn, so a window that went away during an earlier
        // turn is skipped rather than reached through an old pointer.
        auto* window = dynamic_cast<CWindowRenderer*>(inTree->findObject(names[i]));
        if (!window || window->isClosing()) continue;
        if (CError* e = window->runEvent(CString("update-window-scale"), params)) return e;
    }
    return nullptr;
}

CError* CWindowRenderer::initProcess()
{
    // These hooks let the cursor, pointer, key-owner and file-dialog code call functions of other
    // modules through pointers. They are process-wide, not per window.
    CHIDInfo::s_cursorProc = &CX11Window::setCursorVisible;
    CHIDInfo::s_pointerProc = &CX11Window::queryPointer;
    CX11ContentView::setKeyOwnerProc(&CKeyFocusOwner::ownerView);
    CApplication::setFileDialogReset(&CFileDialog::initGlobals);
    return nullptr;
}

void CWindowRenderer::releaseProcess()
{
    // The cursor and pointer hooks are cleared only while they still hold the functions
    // `initProcess` put there, so a replacement installed by someone else stays.
    if (CHIDInfo::s_cursorProc == &CX11Window::setCursorVisible) CHIDInfo::s_cursorProc = nullptr;
    if (CHIDInfo::s_pointerProc == &CX11Window::queryPointer) CHIDInfo::s_pointerProc = nullptr;
    CX11ContentView::setKeyOwnerProc(nullptr);
    CDesktopLauncher::releaseProcess();
    CDialogProgram::releaseProcess();
}

// ---- Set-up --------------------------------------------------------------------------------------

CError* CWindowRenderer::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    char line[64];
    CNumberFormat::print(line, sizeof line, "Open window on: %.4f s", CProcessState::secondsSinceLoad());
    CConsole::printNamed(CString(line), getFullName());

    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.required = true;
    m_windowSharedData.init(this, CString("ui.window-shared-data"));
    m_windowSharedData.required = true;
    // Read this early because `updateScale` below and later `initAttrs` depend on it.
    m_mainWindow = getAttrBool("is-main-window");

    m_rootView = dynamic_cast<CView*>(owner());
    if (!m_rootView)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindow_init_NoRootView Unable to find root view.");
    // The root view keeps this window's full name in "window". `onPopupChanged` reads that
    // attribute to get from a popup's view to its window object.
    if (CError* e = m_rootView->setAttr(CString("window"), getFullName(), true)) return QEL_PASS(e, getFullName());
    // No native view exists yet, so this first call only sets the scale of the root area;
    // position, layout and repaint are left out.
    if (CError* e = updateScale(true)) return QEL_PASS(e, getFullName());
    m_tileGrid = m_rootView->getRenderTileGrid();
    if (!m_tileGrid)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindow_init_NoSectorMap Unable to find sector map.");
    // From here on the window is in the list that `rescaleWindows` and `attrIsRetinaMode` walk.
    // `detach` takes it out again.
    if (CWindowSharedData* shared = m_windowSharedData.get())
        if (CError* e = shared->addWindow(this)) return QEL_PASS(e, getFullName());

    pthread_t thread{};
    CObjectEventBridge* bridge = nullptr;
    // The window needs a bridge that belongs to the thread found with it: `onPerformCloseWindow`
    // posts its delayed close through the event bridge. Without one, set-up fails here rather than
    // at the first close.
    if (!findEventBridge(&thread, &bridge) || !bridge || !bridge->isBridgeThread(thread))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");

    // The anchor is kept in whole points, cut towards zero: 10.7 becomes 10 and -10.7 becomes -10.
    // The same values become the starting "x" and "y".
    m_anchor[0] = std::trunc(m_rootView->getAttrDouble("window-x"));
    m_anchor[1] = std::trunc(m_rootView->getAttrDouble("window-y"));
    if (CError* e = setAttrDouble(CString("x"), m_anchor[0], false)) return e;
    if (CError* e = setAttrDouble(CString("y"), m_anchor[1], false)) return e;

    m_helperWindow = m_rootView->getAttrBool("is-helper-window");
    m_popupWindow = m_rootView->getAttrBool("is-popup-window");
    if (m_popupWindow)
        if (CWindowSharedData* shared = m_windowSharedData.get()) {
            // The popup becomes the current one together with the view that opened it. An empty or
            // unknown opener name, or one that is not a view, registers the popup with no opener.
            const CString& opener = m_rootView->getAttrString("opener");
            shared->setPopup(opener.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(opener)), this);
        }
    m_positionStored = m_rootView->getAttrBool("is-window-position-stored");
    m_positionStoredGlobally = m_rootView->getAttrBool("is-window-position-stored-globally");

    if (!m_mainWindow) return nullptr;
    // Replies the audio side queued for the editor reach their listeners before anything
    // is drawn.
    if (auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client"))))
        if (CParamInterfaceClientConnector* connector = client->connector())
            if (CError* e = connector->poll()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::initAttrs()
{
    if (CError* e = CObject::initAttrs()) return QEL_PASS(e, getFullName());
    // Only now does the shared data learn which window is the main one. Until then `updateScale`
    // on the main window has to stand in for itself.
    if (m_mainWindow)
        if (CWindowSharedData* shared = m_windowSharedData.get()) shared->setMainWindow(this);
    return nullptr;
}

CError* CWindowRenderer::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    // The auto-click timer is looked up only when the root view sets a timeout above zero, and the
    // deactivate timer only for popups. In other windows these pointers stay null, so code using
    // them must allow for that. The render and position timers are looked up for every window.
    if (m_rootView && m_rootView->getAttrDouble("auto-click-timeout") > 0.0)
        if (CError* e = findObjectChecked(&m_autoClickTimer, CString(".auto-click-timer"))) return QEL_PASS(e, getFullName());
    if (m_popupWindow)
        if (CError* e = findObjectChecked(&m_deactivateTimer, CString(".deactivate-timer")))
            return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_renderTimer, CString(".render-timer"))) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_updateActualPosTimer, CString(".update-actual-pos-timer")))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

void CWindowRenderer::detach()
{
    // The position comes first because it is written only while the window is open, and
    // `closeNativeWindow` below ends that. The base class detaches last, since the steps before it
    // still look up the root view and the shared data.
    storeWindowPosition();
    if (m_rootView) {
        const CString& tag = m_rootView->getAttrString("window-tag");
        if (!tag.isEmpty())
            if (CView* top = m_rootView->getMainRootView()) top->forgetWindowTag(tag);
    }
    // `detach` has no way to return an error, so a failed removal is reported and the rest of the
    // teardown goes on.
    if (CWindowSharedData* shared = m_windowSharedData.resolve()) CError::report(shared->removeWindow(this));
    closeNativeWindow(false);
    // A window that never opened may still have been given keyboard input.
    CKeyFocusOwner::releaseFocus(this);
    CObject::detach();
}

// ---- Scale -----------------------------------------------------------------------------------------

CError* CWindowRenderer::updateScale(bool initial)
{
    CViewArea* area = m_rootView ? m_rootView->getArea() : nullptr;
    if (!area) return nullptr;
    // A finite, non-zero "VisualScale" on the tree's root wins over the stored user setting. Zero,
    // NaN and infinity all fall back to the setting.
    double visual = root() ? root()->getAttrDouble("VisualScale") : 0.0;
    if (!(visual != 0.0) || !std::isfinite(visual)) visual = storedUIScale();
    double native = 1.0;
    if (!initial && m_contentView) {
        native = m_contentView->backingScaleFactor();
        // Written as a negated comparison so that NaN is caught as well as zero and negative
        // factors.
        if (!(native > 0.01)) native = 1.0;
    }
    CWindowRenderer* main = nullptr;
    if (CWindowSharedData* shared = m_windowSharedData.resolve()) main = shared->getMainWindow();
    // Covers the time before `initAttrs` has registered the main window.
    if (!main && m_mainWindow) main = this;
    // The main window's "is-retina-mode" decides for every window of the editor, with a fixed
    // factor of 2; otherwise each window uses its own view's factor. With a visual scale of 1.25
    // in that mode, backing is 2.0 and total is 2.5, and dividing the two gives 1.25 back.
    const double backing = main && main->getAttrBool("is-retina-mode") ? 2.0 : native;
    const double total = visual * backing;
    // Both values must match, as the same total can come from a different split: 1.0 × 2.0 and 2.0
    // × 1.0 both give 2.0. Leaving here makes repeated calls cheap and keeps "scale-changed" for
    // real changes.
    if (!initial && backing == area->getBackingScale() && total == area->getTotalScale()) return nullptr;
    area->setScale(total, backing);
    if (initial) return nullptr;
    if (CError* e = restoreWindowPosition()) return QEL_PASS(e, getFullName());
    // Layout goes before the geometry update because the native frame is taken from the root
    // area's size. Listeners hear of the change last, when position, layout and frame already
    // agree.
    if (CError* e = m_rootView->updateViewArea()) return QEL_PASS(e, getFullName());
    if (CError* e = updateWindowGeometry()) return QEL_PASS(e, getFullName());
    m_rootView->invalidate();
    if (CError* e = sendEvent(CString("scale-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Attribute handlers -----------------------------------------------------------------------------

CError* CWindowRenderer::attrIsRetinaMode(CAttrValue& value)
{
    const bool on = value.getBool();
    CWindowSharedData* shared = m_windowSharedData.resolve();
    // Only the main window passes the setting on, so the handlers it sets off in the other windows
    // do not spread it further. Those windows still take the factor from the main window in
    // `updateScale`; setting their own attribute serves to set off that recalculation.
    if (shared && shared->getMainWindow() == this) {
        const CStringArray& windows = shared->getWindows();
        for (int i = 0; i < windows.count(); ++i) {
            auto* w = dynamic_cast<CWindowRenderer*>(findObject(windows[i]));
            if (!w || w == this) continue;
            if (CError* e = w->setAttrInt(CString("is-retina-mode"), on ? 1 : 0)) return QEL_PASS(e, getFullName());
        }
    }
    if (CError* e = updateScale(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::attrPosition(CAttrValue&)
{
    // Serves both "x" and "y", so it ignores the value passed in and reads the pair again.
    // Fractions are cut towards zero.
    m_position[0] = std::trunc(getAttrDouble("x"));
    m_position[1] = std::trunc(getAttrDouble("y"));
    if (CError* e = updateWindowGeometry()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Lifecycle events -------------------------------------------------------------------------------

CError* CWindowRenderer::onActivateWindow()
{
    CWindowSharedData* shared = sharedData();
    CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr;
    CView* popupRoot = shared ? shared->getPopupRootView() : nullptr;
    if (!popup || !popupRoot || !m_rootView) return nullptr;
    // Activating the popup itself, or a window whose root view hangs below the popup's, clears the
    // mark that `onDeactivateWindow` left. A popup therefore survives when the focus moves on to a
    // window opened from it.
    if (m_rootView->isSelfOrDescendantOf(popupRoot->getFullName()))
        if (CError* e = popup->setAttrInt(CString("popup-deactivated"), 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onDeactivateWindow()
{
    CWindowSharedData* shared = sharedData();
    // Losing the focus only marks the current popup. The close waits for the deactivate timer,
    // which leaves time for `onActivateWindow` to clear the mark if the focus went to one of the
    // popup's own windows.
    if (shared && shared->getPopupWindow() == this)
        if (CError* e = setAttrInt(CString("popup-deactivated"), 1)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onDeactivateTimer()
{
    // The mark still being set at this tick means no window of the popup was activated in the
    // meantime.
    if (!getAttrBool("popup-deactivated")) return nullptr;
    if (CError* e = runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onCloseApp()
{
    // Whichever window receives the event, the close goes to the main window's root view and not
    // to the receiver.
    CWindowSharedData* shared = sharedData();
    CWindowRenderer* main = shared ? shared->getMainWindow() : nullptr;
    // The editor inside the host's window is never closed this way.
    if (!main || main->isEmbedded() || !main->getRootView()) return nullptr;
    if (CError* e = main->getRootView()->runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onCloseWindow()
{
    if (CWindowSharedData* shared = m_windowSharedData.get())
        if (CError* e = shared->closeWindow(this)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onConstrainWindow()
{
    if (CError* e = constrainWindow()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPerformCloseWindow()
{
    // The window leaves the screen at once even if the real close has to wait. On a postponed
    // second run `m_closing` is already set, so the position stored the first time is not
    // overwritten.
    if (m_open && !m_embedded && m_nativeWindow) {
        // Stored now, beside its parent as the user sees them: the window is released later,
        // when the parent may have moved on.
        if (!m_closing) storeWindowPosition();
        m_nativeWindow->orderOut();
    }
    CWindowSharedData* shared = sharedData();
    // Not torn down inside a native event still being delivered to it (the nested pump's, or
    // the X layer's own delivery): the real close runs on a later turn of the loop.
    if ((shared && shared->isPumpDispatching()) || CX11Window::isDeliveringEvents()) {
        // While the close is pending this flag makes `rescaleWindows` and `onPopupPositionTimer`
        // pass the window over. The posted event runs this same handler, which checks again and
        // posts once more if native events are still being delivered.
        m_closing = true;
        CAttrMap params;
        postEventBridged(getFullName(), CString("perform-close-window"), params);
        return nullptr;
    }
    // Only the popup that is current: a popup closed late must not forget its successor.
    if (m_popupWindow && shared && shared->getPopupWindow() == this) {
        const CString& openerName = shared->getPopupOpener();
        // The opener hears "popup-closed" while the shared data still names this popup and its
        // opener; the entry is cleared afterwards.
        if (CObject* opener = openerName.isEmpty() ? nullptr : findObject(openerName))
            if (CError* e = opener->runEvent(CString("popup-closed"))) return QEL_PASS(e, getFullName());
        shared->setPopup(nullptr, nullptr);
    }
    closeNativeWindow(true);
    // The root view owns this window object, so its release is asked for last, after the native
    // side is closed.
    if (m_rootView) m_rootView->releaseBridged();
    return nullptr;
}

CError* CWindowRenderer::onMinimizeWindow()
{
    // The editor inside the host's window is the host's to minimise.
    if (m_nativeWindow && !m_embedded) m_nativeWindow->miniaturize();
    return nullptr;
}

CError* CWindowRenderer::onPopupChanged(CAttrMap& params)
{
    const CString& openerName = params.getString("opener");
    const CString& popupName = params.getString("popup");
    auto* opener = openerName.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerName));
    CWindowRenderer* popup = nullptr;
    // "popup" names the popup's view, not its window; the window is found through the "window"
    // attribute that `init` wrote there. Names that are empty or lead nowhere become null, so an
    // event with neither name clears the current popup.
    if (CObject* made = popupName.isEmpty() ? nullptr : findObject(popupName)) {
        const CString& window = made->getAttrString("window");
        if (!window.isEmpty()) popup = dynamic_cast<CWindowRenderer*>(made->findObject(window));
    }
    if (CWindowSharedData* shared = sharedData()) shared->setPopup(opener, popup);
    return nullptr;
}

CError* CWindowRenderer::onPopupClose()
{
    // Closes whichever popup is current, even when another window received the event. With no
    // popup open it does nothing.
    CWindowSharedData* shared = sharedData();
    if (CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr)
        if (CError* e = popup->runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onPopupPositionTimer()
{
    if (!m_open || m_closing) return nullptr;
    CView* follow = nullptr;
    // A popup follows the view recorded as its opener in the shared data, a helper window the view
    // its root view hangs under. A window that is both counts as a popup, and any other window has
    // nothing to follow.
    if (m_popupWindow) {
        CWindowSharedData* shared = sharedData();
        const CString& openerName = shared ? shared->getPopupOpener() : CString::empty();
        if (!openerName.isEmpty()) follow = dynamic_cast<CView*>(findObject(openerName));
    } else if (m_helperWindow && m_rootView) {
        follow = dynamic_cast<CView*>(m_rootView->owner());
    }
    CWindowRenderer* window = follow ? follow->getWindow() : nullptr;
    if (!window || !window->isOpen() || !window->getContentView()) return nullptr;
    // Where the opener's window is on the screen, the host's window for the embedded editor.
    double x = 0.0, y = 0.0;
    if (!window->getOuterOrigin(&x, &y)) return nullptr;
    // The first tick with a known position only records it. If that was (100, 80), a later tick at
    // (100, 80) does nothing and one at (140, 80) closes this window. The recorded place is not
    // moved along, so any shift from the first one counts.
    if (!m_openerPositionKnown) {
        m_openerPositionSeen[0] = x;
        m_openerPositionSeen[1] = y;
        m_openerPositionKnown = true;
        return nullptr;
    }
    if (x == m_openerPositionSeen[0] && y == m_openerPositionSeen[1]) return nullptr;
    // The opener's window has moved: the window it opened closes.
    if (m_helperWindow)
        if (CError* e = window->runEvent(CString("focus-lost"))) return QEL_PASS(e, getFullName());
    if (CError* e = runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

bool CWindowRenderer::getOuterOrigin(double* x, double* y)
{
    // The content view sits at the top-left of its own window, which knows where the window
    // manager shows it; inside the host's window it moves with that window.
    if (m_nativeWindow && m_contentView) {
        m_nativeWindow->getScreenOrigin(x, y);
        return true;
    }
    return m_contentView && m_contentView->getScreenOrigin(x, y);
}

// Polls quietly: the content origin is read again but the position attributes are not published.
// `onUpdateWindowOrigin` does the same reading and does publish them.
CError* CWindowRenderer::onUpdateActualPosTimer() { return updateActualPos(true); }

CError* CWindowRenderer::onUpdatePixelSize()
{
    if (CError* e = updateScale(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& params)
{
    // The frame is applied first, so that constraining works on the new bounds.
    if (CError* e = updateWindowGeometry()) return QEL_PASS(e, getFullName());
    bool ok = false;
    const CAttrValue* size = params.findValue("is-winsize");
    // `getBool` fills in `ok`, so it has to stand before `ok` in the test. A missing "is-winsize",
    // one that does not convert, or a false one leaves the window where it is.
    if (size && size->getBool(&ok) && ok)
        if (CError* e = constrainWindow()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateHostSize(CAttrMap& params)
{
    CEditorHost* host = m_mainWindow ? editorHostOf(this) : nullptr;
    bool wide = false, tall = false;
    const CAttrValue* width = params.findValue("width");
    const CAttrValue* height = params.findValue("height");
    const int32_t w = width ? width->getInt(&wide) : 0, h = height ? height->getInt(&tall) : 0;
    // The host is told only when both sides are present and convert to integers; a lone width is
    // dropped rather than sent with a height of 0. Windows other than the main one have no host
    // here, so the event does nothing in them.
    if (host && wide && tall) host->hostWindowResized(w, h);
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowOrigin() { return updateActualPos(false); }

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap& params)
{
    bool ok = false;
    const CAttrValue* value = params.findValue("mode");
    const int32_t mode = value ? value->getInt(&ok) : 0;
    // Mode 1 comes before a scale change and stores the position under the old scale; mode 2 comes
    // after it and takes up the new one. A missing or unreadable mode leaves `ok` false and ends
    // in the error below, as any other number does.
    if (ok && mode == 2) {
        if (CError* e = updateScale(false)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (ok && mode == 1) {
        storeWindowPosition();
        return nullptr;
    }
    return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.");
}

CWindowSharedData* CWindowRenderer::sharedData() { return m_windowSharedData.resolve(); }

// ---- Windows around this one -------------------------------------------------------------------------

CView* CWindowRenderer::getRootView() const
{
    // Asks the owner each time instead of using `m_rootView`, so it also answers before `init` has
    // run. An owner that is not a view gives null.
    return dynamic_cast<CView*>(owner());
}

CWindowRenderer* CWindowRenderer::getParentWindow() const
{
    CView* root = getRootView();
    auto* opener = root ? dynamic_cast<CView*>(root->owner()) : nullptr;
    CWindowRenderer* parent = opener ? opener->getWindow() : nullptr;
    // A root view hanging under a view of this same window would name the window as its own
    // parent; null is returned instead, so walks up the chain end there.
    return parent == this ? nullptr : parent;
}

CWindowRenderer* CWindowRenderer::getTopWindow()
{
    CWindowRenderer* top = this;
    // A chain of popups ends at a window; the bound only guards a tree that loops.
    for (int depth = 0; depth < 64; ++depth) {
        CWindowRenderer* next = top->getParentWindow();
        if (!next || next == top) break;
        top = next;
    }
    return top;
}

// ---- Registration -----------------------------------------------------------------------------------

void CWindowRenderer::registerHandlers(CClassInfo* info)
{
    // These names are what other code uses to reach the window: `rescaleWindows` runs
    // "update-window-scale", and a delayed close posts "perform-close-window" back to this object.
    // A name changed here must change at its senders too. Handlers registered with the PARAMS form
    // receive the event's parameter map, the others get none.
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "is-retina-mode", CWindowRenderer, attrIsRetinaMode);
    QEL_ATTR_HANDLER(info, "x", CWindowRenderer, attrPosition);
    QEL_ATTR_HANDLER(info, "y", CWindowRenderer, attrPosition);
    QEL_EVENT_HANDLER(info, "activate-window", CWindowRenderer, onActivateWindow);
    QEL_EVENT_HANDLER(info, "auto-click-timer", CWindowRenderer, onAutoClickTimer);
    QEL_EVENT_HANDLER_PARAMS(info, "change-key-focus", CWindowRenderer, onChangeKeyFocus);
    QEL_EVENT_HANDLER(info, "close-app", CWindowRenderer, onCloseApp);
    QEL_EVENT_HANDLER(info, "close-window", CWindowRenderer, onCloseWindow);
    QEL_EVENT_HANDLER(info, "constrain-window", CWindowRenderer, onConstrainWindow);
    QEL_EVENT_HANDLER(info, "content-ready", CWindowRenderer, onContentReady);
    QEL_EVENT_HANDLER(info, "deactivate-timer", CWindowRenderer, onDeactivateTimer);
    QEL_EVENT_HANDLER(info, "deactivate-window", CWindowRenderer, onDeactivateWindow);
    QEL_EVENT_HANDLER_PARAMS(info, "drop-files", CWindowRenderer, onDropFiles);
    QEL_EVENT_HANDLER(info, "focus-lost", CWindowRenderer, onFocusLost);
    QEL_EVENT_HANDLER_PARAMS(info, "key-press", CWindowRenderer, onKeyPress);
    QEL_EVENT_HANDLER_PARAMS(info, "key-release", CWindowRenderer, onKeyRelease);
    QEL_EVENT_HANDLER(info, "minimize-window", CWindowRenderer, onMinimizeWindow);
    QEL_EVENT_HANDLER_PARAMS(info, "mouse-button", CWindowRenderer, onMouseButton);
    QEL_EVENT_HANDLER(info, "mouse-exit", CWindowRenderer, onMouseExit);
    QEL_EVENT_HANDLER_PARAMS(info, "mouse-move", CWindowRenderer, onMouseMove);
    QEL_EVENT_HANDLER_PARAMS(info, "mouse-wheel", CWindowRenderer, onMouseWheel);
    QEL_EVENT_HANDLER_PARAMS(info, "mouse-xbutton", CWindowRenderer, onMouseXButton);
    QEL_EVENT_HANDLER_PARAMS(info, "move-mouse-cursor", CWindowRenderer, onMoveMouseCursor);
    QEL_EVENT_HANDLER_PARAMS(info, "paint", CWindowRenderer, onPaint);
    QEL_EVENT_HANDLER(info, "perform-close-window", CWindowRenderer, onPerformCloseWindow);
    QEL_EVENT_HANDLER_PARAMS(info, "popup-changed", CWindowRenderer, onPopupChanged);
    QEL_EVENT_HANDLER(info, "popup-close", CWindowRenderer, onPopupClose);
    QEL_EVENT_HANDLER(info, "popup-position-timer", CWindowRenderer, onPopupPositionTimer);
    QEL_EVENT_HANDLER(info, "render-timer", CWindowRenderer, onRenderTimer);
    QEL_EVENT_HANDLER(info, "reset-auto-click", CWindowRenderer, onResetAutoClick);
    QEL_EVENT_HANDLER(info, "update-actual-pos-timer", CWindowRenderer, onUpdateActualPosTimer);
    QEL_EVENT_HANDLER(info, "update-pixel-size", CWindowRenderer, onUpdatePixelSize);
    QEL_EVENT_HANDLER_PARAMS(info, "update-window-bounds", CWindowRenderer, onUpdateWindowBounds);
    QEL_EVENT_HANDLER_PARAMS(info, "update-host-size", CWindowRenderer, onUpdateHostSize);
    QEL_EVENT_HANDLER(info, "update-window-origin", CWindowRenderer, onUpdateWindowOrigin);
    QEL_EVENT_HANDLER_PARAMS(info, "update-window-scale", CWindowRenderer, onUpdateWindowScale);
    QEL_EVENT_HANDLER_PARAMS(info, "update-visibility", CWindowRenderer, onUpdateVisibility);
    QEL_EVENT_HANDLER(info, "wrap-around-mouse-cursor", CWindowRenderer, onWrapAroundMouseCursor);
}

}  // namespace qel
