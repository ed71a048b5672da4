#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/VST/CAudioWrapper.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/CProcessState.h"
#include "Core/CSystem.h"
#include "Core/CUILock.h"
#include "Platform/CHostRunLoop.h"
#include "Platform/CMainLoopService.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

using namespace Steinberg;

namespace {

// How long after the editor opened or took a scale a size of the host's may be the host's
// answer to it rather than the user's: hosts restore a window's remembered size, or keep
// theirs, within a few frames.
constexpr double kSettleSeconds = 2.0;

}  // namespace

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(Vst::EditController* controller, CAudioWrapper* wrapper)
    : EditorView(controller, nullptr), m_wrapper(wrapper), m_visualScale(wrapper->getUIScale())
{
    rect = ViewRect(0, 0, wrapper->editorWidth(), wrapper->editorHeight());
    m_settleUntil = CProcessState::secondsSinceLoad() + kSettleSeconds;
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor()
{
    CUILock::CScope ui;
    releaseTree();
    dropRunLoop();
}

namespace {

void printAndFree(CError* error)
{
    if (!error) return;
    CError::print(error);
    CError::release(error);
}

}  // namespace

void CAudioWrapperVST3Editor::releaseTree()
{
    if (!m_uiRoot) return;
    CObject* root = m_uiRoot;
    m_uiRoot = nullptr;
    m_windowRenderer = nullptr;
    // The whole tree, its windows and their X windows with it.
    root->release();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
        return kResultOk;
    }
    return EditorView::queryInterface(iid, obj);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type)
{
    CUILock::CScope ui;
    if (m_uiRoot || m_attached) return kResultFalse;
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk) return result;
    // A host may make the view long before it shows it: the state it set meanwhile (the
    // window size) and the user's scale are read now, not when the view was made.
    takeWantedSize();
    const ViewRect known = rect;
    {
        CMutexLock lock(m_wrapper->mainMutex());
        m_visualScale = m_wrapper->getUIScale();
        rect = ViewRect(0, 0, m_wrapper->editorWidth(), m_wrapper->editorHeight());
    }
    // Shown again after a removal with the same frame: the host's loop carries the timers again.
    if (m_runLoop)
        if (CMainLoopService* service = CMainLoopService::instance()) service->attach(m_runLoop);

    // An editor built while memory ran out would lack what its parts did without: it is not
    // shown at all, and the host hears it could not be attached.
    const uint64_t refusedBefore = CMemPool::refusedAllocations();
    CObject* root = nullptr;
    CError* error = CApplication::initRootObject(&root, CString());
    if (!error) {
        printAndFree(root->setAttrInt(CString("IsVST3"), 1));
        printAndFree(root->setAttrPtr(CString("BaseConnectorRootPtr"), m_wrapper->rootObjectSlot()));
        printAndFree(root->setAttrPtr(CString("ParentWindow"), parent));
        printAndFree(root->setAttrDouble(CString("VisualScale"), m_visualScale));
        printAndFree(root->setAttrPtr(CString("EditorHost"), static_cast<CEditorHost*>(this)));
        printAndFree(root->setAttr(CString("plugin-tech"), CString("VST3 PlugIn Technology by Steinberg"), true));
        m_uiRoot = root;
        error = root->loadXMLData(CString("UserInterface.xml"), false);
        if (!error) {
            m_windowRenderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
            if (!m_windowRenderer)
                error = QEL_ERROR(nullptr, CString::empty(),
                                  "@qelstr_CAudioWrapperVST3Editor_attached_NoWindow The editor has no main window.");
        }
    }
    if (!error && CMemPool::refusedAllocations() != refusedBefore)
        error = QEL_ERROR(nullptr, CString::empty(),
                          "@qelstr_CAudioWrapperVST3Editor_attached_NoMemory The editor could not be opened: out of memory.");
    if (!error) {
        m_attached = true;
        m_settleUntil = CProcessState::secondsSinceLoad() + kSettleSeconds;
        // A host that sized its window from the view before attaching it is asked for the
        // new size; one that answers without onSize reads it from getSize.
        if (plugFrame && (rect.getWidth() != known.getWidth() || rect.getHeight() != known.getHeight())) {
            ViewRect wanted = rect;
            if (plugFrame->resizeView(this, &wanted) != kResultTrue) rect = known;
        }
        showNotices();
        return kResultTrue;
    }
    CSystem::reportError(error);
    releaseTree();
    if (m_runLoop)
        if (CMainLoopService* service = CMainLoopService::instance()) service->detach(m_runLoop);
    EditorView::removed();
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed()
{
    CUILock::CScope ui;
    releaseTree();
    m_attached = false;
    // A host may stop running its loop for a closed editor: the timers go back first.
    if (m_runLoop)
        if (CMainLoopService* service = CMainLoopService::instance()) service->detach(m_runLoop);
    return EditorView::removed();
}

namespace {

// The host's modifier bits: Shift, and Control as hosts outside macOS report it (the
// "command" bit) or as the "control" bit.
constexpr int16 kHostShift = 1 << 0;
constexpr int16 kHostCommand = 1 << 2;
constexpr int16 kHostControl = 1 << 3;

}  // namespace

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    return hostKey(key, modifiers, true);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    return hostKey(key, modifiers, false);
}

tresult CAudioWrapperVST3Editor::hostKey(char16 key, int16 modifiers, bool press)
{
    CUILock::CScope ui;
    const bool shift = (modifiers & kHostShift) != 0, ctrl = (modifiers & (kHostCommand | kHostControl)) != 0;
    return m_windowRenderer && m_windowRenderer->onHostKey(int32_t(key), shift, ctrl, press) ? kResultTrue
                                                                                             : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float distance)
{
    // The host's wheel goes where the pointer was last seen over the editor.
    CUILock::CScope ui;
    if (m_windowRenderer) m_windowRenderer->onHostMouseWheel(distance < 0.0f);
    return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (!newSize) return kInvalidArgument;
    CUILock::CScope ui;
    takeWantedSize();
    CMutexLock lock(m_wrapper->mainMutex());
    takeHostSize(newSize->getWidth(), newSize->getHeight());
    return EditorView::onSize(newSize);
}

void CAudioWrapperVST3Editor::takeHostSize(int32_t width, int32_t height)
{
    if (m_askingScale) {
        // The answer to a new scale's size: `applyScale` settles it.
        m_scaleAnswered = true;
        m_answerWidth = width;
        m_answerHeight = height;
        return;
    }
    double held = 0.0;
    if (m_asked && width == m_askedWidth && height == m_askedHeight) {
        // What the editor asked for: the parameter holds it, or a size wanted since.
        m_asked = false;
    } else if (width == rect.getWidth() && height == rect.getHeight()) {
        // The size it has already (where the screen limits it, the parameter keeps its own).
    } else if (!m_asked && heldScale(width, height, &held)) {
        takeScale(held);
    } else {
        m_asked = false;
        storeHostSize(width, height);
    }
}

void CAudioWrapperVST3Editor::hostWindowResized(int32_t width, int32_t height)
{
    // Some hosts resize the window that holds the editor and never call onSize (when the size
    // their window settles at is one they stored themselves): the editor takes the window's
    // size as onSize would have given it.
    CMutexLock lock(m_wrapper->mainMutex());
    if (!m_attached || width < 1 || height < 1 || (width == rect.getWidth() && height == rect.getHeight())) return;
    if (!m_wrapper->usesWindowResizing()) return;
    takeHostSize(width, height);
    rect = ViewRect(0, 0, width, height);
}

void CAudioWrapperVST3Editor::storeHostSize(int32_t width, int32_t height)
{
    // The host's own size is not asked of the host again.
    m_inHostResize = true;
    m_wrapper->setEditorSize(width, height);
    m_inHostResize = false;
}

bool CAudioWrapperVST3Editor::heldScale(int32_t width, int32_t height, double* scale)
{
    if (CProcessState::secondsSinceLoad() > m_settleUntil) return false;
    double w = 0.0, h = 0.0;
    if (!m_wrapper->windowSizeUnits(&w, &h) || !(w >= 1.0) || !(h >= 1.0)) return false;
    const double s = std::round(double(width) / w * 10000.0) / 10000.0;
    if (s < CWindowRenderer::kMinUIScale || s > CWindowRenderer::kMaxUIScale || std::fabs(s - m_visualScale) < 0.005)
        return false;
    // Both sides the layout at that scale, to what the rounding to whole units leaves.
    if (std::fabs(h * s - double(height)) > std::max(1.0, s)) return false;
    *scale = s;
    return true;
}

void CAudioWrapperVST3Editor::takeScale(double scale)
{
    m_settleUntil = 0.0;
    m_wrapper->setUIScale(scale);
    m_visualScale = scale;
    if (!m_uiRoot) return;
    printAndFree(m_uiRoot->setAttrDouble(CString("VisualScale"), m_visualScale));
    printAndFree(CWindowRenderer::rescaleWindows(m_uiRoot, 1));
    printAndFree(CWindowRenderer::rescaleWindows(m_uiRoot, 2));
}

namespace {

uint64_t packSize(int32_t width, int32_t height) { return uint64_t(uint32_t(width)) << 32 | uint32_t(height); }
ViewRect unpackSize(uint64_t size) { return ViewRect(0, 0, int32(uint32_t(size >> 32)), int32(uint32_t(size))); }

}  // namespace

void CAudioWrapperVST3Editor::sizeChanged(int32_t width, int32_t height)
{
    // The host's own size, taken on the UI's thread: not asked of the host again.
    if (CUILock::isHeld() && m_inHostResize) {
        rect = ViewRect(0, 0, width, height);
        m_wanted.store(0, std::memory_order_relaxed);
        return;
    }
    // Any thread that changed the parameter, holding whatever it holds: the size waits for the
    // editor's next frame (a host that changes programs every few milliseconds would be asked
    // as often), which asks for the last one wanted.
    m_wanted.store(packSize(width, height), std::memory_order_release);
}

void CAudioWrapperVST3Editor::takeWantedSize()
{
    if (m_attached && plugFrame) return;
    if (const uint64_t wanted = m_wanted.exchange(0, std::memory_order_acq_rel)) rect = unpackSize(wanted);
}

void CAudioWrapperVST3Editor::onFrame()
{
    if (!plugFrame || !m_attached) return;
    const uint64_t size = m_wanted.exchange(0, std::memory_order_acq_rel);
    if (!size) return;
    ViewRect wanted = unpackSize(size);
    if (wanted.getWidth() == rect.getWidth() && wanted.getHeight() == rect.getHeight()) return;
    m_asked = true;
    m_askedWidth = wanted.getWidth();
    m_askedHeight = wanted.getHeight();
    // The host answers with onSize, now or later.
    if (plugFrame->resizeView(this, &wanted) == kResultTrue) return;
    m_asked = false;
    // A host that keeps its window's size: the layout follows the window it holds.
    CMutexLock lock(m_wrapper->mainMutex());
    storeHostSize(rect.getWidth(), rect.getHeight());
}

void CAudioWrapperVST3Editor::showNotices()
{
    CUILock::CScope ui;
    CView* root = m_windowRenderer ? m_windowRenderer->getRootView() : nullptr;
    if (!root) return;
    CStringArray lines;
    {
        CMutexLock lock(m_wrapper->mainMutex());
        m_wrapper->takeStateNotices(lines);
    }
    CStringArray reset;
    CAppData::takeResetItems(reset);
    if (reset.count() > 0) {
        // Item names as words: "ui-scale" is the ui scale.
        CString names;
        for (int32_t i = 0; i < reset.count(); ++i) {
            if (i > 0) names.appendCStr(", ");
            for (int32_t k = 0; k < reset[i].length(); ++k) {
                const uint32_t c = reset[i].charAt(k);
                names.appendCodePoint(c == '-' || c == '_' ? uint32_t(' ') : c);
            }
        }
        CString text;
        CError::takeText(QEL_ERROR(nullptr, CString::empty(),
                                   "@qelstr_CAudioWrapperVST3Editor_showNotices_Reset Settings that could not be read are back at their defaults: %1.",
                                   names),
                         text, false);
        lines.add(CString::trim(text));
    }
    if (lines.count() == 0) return;
    CString message;
    for (int32_t i = 0; i < lines.count(); ++i) {
        if (i > 0) message.appendChar('\n');
        message.append(lines[i]);
    }
    // Told, not asked: the editor stays the user's while the notice is open (a modal window
    // would take every click, and window managers grey out what a modal dialog belongs to).
    root->showError(QEL_ERROR(nullptr, CString::empty(), "%1", message), CString("Settings not read"), true, false);
}

bool CAudioWrapperVST3Editor::fitsScreen(double scale)
{
    // The scale the editor shows stays offered, whatever its window.
    if (std::fabs(scale - m_visualScale) < 1e-9) return true;
    CViewRect content, screen;
    CScreenRect visible;
    if (m_windowRenderer && m_windowRenderer->getContentAndScreenRects(&content, &screen))
        visible = CScreenRect{int32_t(screen.x), int32_t(screen.y), int32_t(screen.width), int32_t(screen.height)};
    else
        visible = CWindowRenderer::getMainScreenVisibleRect();
    return m_wrapper->fitsAt(scale, CAudioWrapper::roomOn(visible));
}

bool CAudioWrapperVST3Editor::applyScale(double scale)
{
    if (!m_attached || !plugFrame || !m_uiRoot || !(scale > 0.0)) return false;
    CMutexLock lock(m_wrapper->mainMutex());
    const ViewRect before = rect;
    int32_t width = 0, height = 0;
    m_wrapper->editorSizeAt(scale, &width, &height);
    ViewRect wanted(0, 0, width, height);
    m_askingScale = true;
    m_scaleAnswered = false;
    const bool taken = plugFrame->resizeView(this, &wanted) == kResultTrue;
    m_askingScale = false;
    if (taken && (!m_scaleAnswered || (m_answerWidth == width && m_answerHeight == height))) {
        m_wrapper->setUIScale(scale);
        m_visualScale = scale;
        rect = wanted;
        m_wanted.store(0, std::memory_order_relaxed);
        // A host that took the size only to put its window's own back gets the scale that
        // window holds (`heldScale`).
        m_settleUntil = CProcessState::secondsSinceLoad() + kSettleSeconds;
        printAndFree(m_uiRoot->setAttrDouble(CString("VisualScale"), m_visualScale));
        return true;
    }
    // The host kept its window, or gave it another size: the editor stays at its scale, in the
    // size the host gave it.
    if (m_scaleAnswered && (m_answerWidth != before.getWidth() || m_answerHeight != before.getHeight()))
        storeHostSize(m_answerWidth, m_answerHeight);
    return false;
}

bool CAudioWrapperVST3Editor::sizeLimit(double* width, double* height)
{
    int32_t w = 0, h = 0;
    if (!m_wrapper->editorLimit(&w, &h)) return false;
    *width = double(w);
    *height = double(h);
    return true;
}

void CAudioWrapperVST3Editor::dropRunLoop()
{
    if (!m_runLoop) return;
    if (CMainLoopService* service = CMainLoopService::instance()) service->detach(m_runLoop);
    delete m_runLoop;
    m_runLoop = nullptr;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::getSize(ViewRect* size)
{
    CUILock::CScope ui;
    takeWantedSize();
    return EditorView::getSize(size);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setFrame(IPlugFrame* frame)
{
    CUILock::CScope ui;
    dropRunLoop();
    if (frame) {
        m_runLoop = CHostRunLoop::fromFrame(frame);
        CMainLoopService* service = CMainLoopService::instance();
        if (m_runLoop && service) service->attach(m_runLoop);
    }
    return EditorView::setFrame(frame);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize()
{
    return m_wrapper->usesWindowResizing() ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* r)
{
    if (!r) return kInvalidArgument;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    const bool hasMin = m_wrapper->checkSizeConstraint(&minWidth, &minHeight);
    // No larger than the room of the screen the editor was fitted to; the minimum wins.
    const bool hasMax = m_wrapper->editorLimit(&maxWidth, &maxHeight);
    if (!hasMin && !hasMax) return kResultFalse;
    if (hasMax && r->right - r->left > maxWidth) r->right = r->left + maxWidth;
    if (hasMax && r->bottom - r->top > maxHeight) r->bottom = r->top + maxHeight;
    if (hasMin && r->right - r->left < minWidth) r->right = r->left + minWidth;
    if (hasMin && r->bottom - r->top < minHeight) r->bottom = r->top + minHeight;
    return kResultTrue;
}

}  // namespace qel
