// CWindowRenderer's set-up from the definition data, its timer children, the window scale,
// the attribute and lifecycle handlers, and its leaving the tree. The native side is in
// CWindowRendererNative.cpp, the frame loop in CWindowRendererFrame.cpp.
#include "UI/CWindowRenderer.h"

#include <cmath>
#include <cstdio>

#include "Audio/CParamInterfaceClient.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Core/CAppData.h"
#include "Core/CConsole.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CProcessState.h"
#include "Platform/CX11ContentView.h"
#include "Platform/CX11Window.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyFocusOwner.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

// The scales the user can choose from.
constexpr double kMinUIScale = 0.8;
constexpr double kMaxUIScale = 1.75;

}  // namespace

CWindowRenderer::CWindowRenderer() = default;


CWindowRenderer::~CWindowRenderer()
{
    m_globalSettings.reset();
    m_windowSharedData.reset();
}

double CWindowRenderer::storedUIScale()
{
    if (!CAppData::local()) return 1.0;
    bool ok = false;
    const double scale = CAppData::getString(CAppData::local(), "ui-scale", "1.0").toDouble(&ok);
    // A hand-edited or damaged setting must not size the editor to nothing or to infinity.
    if (!ok || !std::isfinite(scale)) return 1.0;
    return scale < kMinUIScale ? kMinUIScale : (scale > kMaxUIScale ? kMaxUIScale : scale);
}

CError* CWindowRenderer::initProcess()
{
    CHIDInfo::s_cursorProc = &CX11Window::setCursorVisible;
    return nullptr;
}

void CWindowRenderer::releaseProcess()
{
    if (CHIDInfo::s_cursorProc == &CX11Window::setCursorVisible) CHIDInfo::s_cursorProc = nullptr;
}

// ---- Set-up --------------------------------------------------------------------------------------

CError* CWindowRenderer::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    char line[64];
    std::snprintf(line, sizeof line, "Open window on: %.4f s", CProcessState::secondsSinceLoad());
    CConsole::printNamed(CString(line), getFullName());

    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.required = true;
    m_windowSharedData.init(this, CString("ui.window-shared-data"));
    m_windowSharedData.required = true;
    m_mainWindow = getAttrBool("is-main-window");

    m_rootView = dynamic_cast<CView*>(owner());
    if (!m_rootView)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindow_init_NoRootView Unable to find root view.");
    if (CError* e = m_rootView->setAttr(CString("window"), getFullName(), true)) return QEL_PASS(e, getFullName());
    if (CError* e = updateScale(true)) return QEL_PASS(e, getFullName());
    m_tileGrid = m_rootView->getRenderTileGrid();
    if (!m_tileGrid)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindow_init_NoSectorMap Unable to find sector map.");
    if (CWindowSharedData* shared = m_windowSharedData.get())
        if (CError* e = shared->addWindow(this)) return QEL_PASS(e, getFullName());

    pthread_t thread{};
    CObjectEventBridge* bridge = nullptr;
    if (!findEventBridge(&thread, &bridge) || !bridge || !pthread_equal(thread, pthread_self()))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");

    m_anchor[0] = std::trunc(m_rootView->getAttrDouble("window-x"));
    m_anchor[1] = std::trunc(m_rootView->getAttrDouble("window-y"));
    if (CError* e = setAttrDouble(CString("x"), m_anchor[0], false)) return e;
    if (CError* e = setAttrDouble(CString("y"), m_anchor[1], false)) return e;

    m_helperWindow = m_rootView->getAttrBool("is-helper-window");
    m_popupWindow = m_rootView->getAttrBool("is-popup-window");
    if (m_popupWindow)
        if (CWindowSharedData* shared = m_windowSharedData.get()) {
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
    if (m_mainWindow)
        if (CWindowSharedData* shared = m_windowSharedData.get()) shared->setMainWindow(this);
    return nullptr;
}

CError* CWindowRenderer::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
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
    storeWindowPosition();
    if (m_rootView) {
        const CString& tag = m_rootView->getAttrString("window-tag");
        if (!tag.isEmpty())
            if (CView* top = m_rootView->getMainRootView()) top->forgetWindowTag(tag);
    }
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
    double visual = root() ? root()->getAttrDouble("VisualScale") : 0.0;
    if (!(visual != 0.0) || !std::isfinite(visual)) visual = storedUIScale();
    double native = 1.0;
    if (!initial && m_contentView) {
        native = m_contentView->backingScaleFactor();
        if (!(native > 0.01)) native = 1.0;
    }
    CWindowRenderer* main = nullptr;
    if (CWindowSharedData* shared = m_windowSharedData.resolve()) main = shared->getMainWindow();
    if (!main && m_mainWindow) main = this;
    const double backing = main && main->getAttrBool("is-retina-mode") ? 2.0 : native;
    const double total = visual * backing;
    if (!initial && backing == area->getBackingScale() && total == area->getTotalScale()) return nullptr;
    area->setScale(total, backing);
    if (initial) return nullptr;
    if (CError* e = restoreWindowPosition()) return QEL_PASS(e, getFullName());
    if (CError* e = m_rootView->updateViewArea()) return QEL_PASS(e, getFullName());
    if (CError* e = updateWindowGeometry()) return QEL_PASS(e, getFullName());
    m_rootView->invalidate();
    return nullptr;
}

// ---- Attribute handlers -----------------------------------------------------------------------------

CError* CWindowRenderer::attrIsRetinaMode(CAttrValue& value)
{
    const bool on = value.getBool();
    CWindowSharedData* shared = m_windowSharedData.resolve();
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
    m_position[0] = std::trunc(getAttrDouble("x"));
    m_position[1] = std::trunc(getAttrDouble("y"));
    if (CError* e = updateWindowGeometry()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Lifecycle events -------------------------------------------------------------------------------

CError* CWindowRenderer::onCloseWindow()
{
    if (CWindowSharedData* shared = m_windowSharedData.get())
        if (CError* e = shared->closeWindow(this)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onMinimizeWindow()
{
    // The editor inside the host's window is the host's to minimise.
    if (m_nativeWindow && !m_embedded) m_nativeWindow->miniaturize();
    return nullptr;
}

CError* CWindowRenderer::onUpdateActualPosTimer() { return updateActualPos(true); }

CError* CWindowRenderer::onUpdatePixelSize()
{
    if (CError* e = updateScale(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& params)
{
    if (CError* e = updateWindowGeometry()) return QEL_PASS(e, getFullName());
    bool ok = false;
    const CAttrValue* size = params.findValue("is-winsize");
    if (size && size->getBool(&ok) && ok)
        if (CError* e = constrainWindow()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowOrigin() { return updateActualPos(false); }

// ---- Placement -------------------------------------------------------------------------------------

CError* CWindowRenderer::createWindow()
{
    m_position[0] = m_anchor[0];
    m_position[1] = m_anchor[1];
    return nullptr;
}

CError* CWindowRenderer::updateActualPos(bool quiet)
{
    double x = 0.0, y = 0.0;
    if (m_contentView && m_contentView->getScreenOrigin(&x, &y)) {
        m_actualPos[0] = x;
        m_actualPos[1] = y;
        if (!quiet) {
            m_position[0] = x;
            m_position[1] = y;
        }
    }
    if (quiet) return nullptr;
    if (CError* e = setAttrDouble(CString("actual-x"), m_actualPos[0], false)) return e;
    if (CError* e = setAttrDouble(CString("actual-y"), m_actualPos[1], false)) return e;
    if (CError* e = setAttrDouble(CString("x"), m_position[0], false)) return e;
    if (CError* e = setAttrDouble(CString("y"), m_position[1], false)) return e;
    return nullptr;
}

// ---- Windows around this one -------------------------------------------------------------------------

CView* CWindowRenderer::getRootView() const
{
    return dynamic_cast<CView*>(owner());
}

CWindowRenderer* CWindowRenderer::getParentWindow() const
{
    CView* root = getRootView();
    auto* opener = root ? dynamic_cast<CView*>(root->owner()) : nullptr;
    CWindowRenderer* parent = opener ? opener->getWindow() : nullptr;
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
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "is-retina-mode", CWindowRenderer, attrIsRetinaMode);
    QEL_ATTR_HANDLER(info, "x", CWindowRenderer, attrPosition);
    QEL_ATTR_HANDLER(info, "y", CWindowRenderer, attrPosition);
    QEL_EVENT_HANDLER(info, "close-window", CWindowRenderer, onCloseWindow);
    QEL_EVENT_HANDLER(info, "content-ready", CWindowRenderer, onContentReady);
    QEL_EVENT_HANDLER(info, "focus-lost", CWindowRenderer, onFocusLost);
    QEL_EVENT_HANDLER(info, "minimize-window", CWindowRenderer, onMinimizeWindow);
    QEL_EVENT_HANDLER_PARAMS(info, "move-mouse-cursor", CWindowRenderer, onMoveMouseCursor);
    QEL_EVENT_HANDLER_PARAMS(info, "paint", CWindowRenderer, onPaint);
    QEL_EVENT_HANDLER(info, "popup-close", CWindowRenderer, onPopupClose);
    QEL_EVENT_HANDLER(info, "render-timer", CWindowRenderer, onRenderTimer);
    QEL_EVENT_HANDLER(info, "reset-auto-click", CWindowRenderer, onResetAutoClick);
    QEL_EVENT_HANDLER(info, "update-actual-pos-timer", CWindowRenderer, onUpdateActualPosTimer);
    QEL_EVENT_HANDLER(info, "update-pixel-size", CWindowRenderer, onUpdatePixelSize);
    QEL_EVENT_HANDLER_PARAMS(info, "update-window-bounds", CWindowRenderer, onUpdateWindowBounds);
    QEL_EVENT_HANDLER(info, "update-window-origin", CWindowRenderer, onUpdateWindowOrigin);
}

}  // namespace qel
