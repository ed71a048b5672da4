#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <cstring>

#include "Audio/VST/CAudioWrapper.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "Platform/CHostRunLoop.h"
#include "Platform/CMainLoopService.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

using namespace Steinberg;

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(Vst::EditController* controller, CAudioWrapper* wrapper)
    : EditorView(controller, nullptr), m_wrapper(wrapper), m_visualScale(wrapper->getUIScale())
{
    rect = ViewRect(0, 0, wrapper->editorWidth(), wrapper->editorHeight());
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor()
{
    releaseTree();
    dropRunLoop();
}

namespace {

// While no host loop carries the UI, the module's service thread runs the timers: the tree is
// built and released with its loop held, so that no tick runs meanwhile.
pthread_mutex_t* serviceLoopMutex()
{
    CMainLoopService* service = CMainLoopService::instance();
    return service ? service->loopMutex() : nullptr;
}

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
    pthread_mutex_t* loop = serviceLoopMutex();
    if (loop) pthread_mutex_lock(loop);
    CObject* root = m_uiRoot;
    m_uiRoot = nullptr;
    m_windowRenderer = nullptr;
    // The whole tree, its windows and their X windows with it.
    root->release();
    if (loop) pthread_mutex_unlock(loop);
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
    if (m_uiRoot || m_attached) return kResultFalse;
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk) return result;
    // Shown again after a removal with the same frame: the host's loop carries the timers again.
    if (m_runLoop)
        if (CMainLoopService* service = CMainLoopService::instance()) service->attach(m_runLoop);

    pthread_mutex_t* loop = serviceLoopMutex();
    if (loop) pthread_mutex_lock(loop);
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
    if (loop) pthread_mutex_unlock(loop);
    if (!error) {
        m_attached = true;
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
    const bool shift = (modifiers & kHostShift) != 0, ctrl = (modifiers & (kHostCommand | kHostControl)) != 0;
    return m_windowRenderer && m_windowRenderer->onHostKey(int32_t(key), shift, ctrl, press) ? kResultTrue
                                                                                             : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float distance)
{
    // The host's wheel goes where the pointer was last seen over the editor.
    if (m_windowRenderer) m_windowRenderer->onHostMouseWheel(distance < 0.0f);
    return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (!newSize) return kInvalidArgument;
    CMutexLock lock(m_wrapper->mainMutex());
    // The host's own size is not asked of the host again.
    m_inHostResize = true;
    m_wrapper->setEditorSize(newSize->right - newSize->left, newSize->bottom - newSize->top);
    m_inHostResize = false;
    return EditorView::onSize(newSize);
}

void CAudioWrapperVST3Editor::sizeChanged(int32_t width, int32_t height)
{
    if (rect.getWidth() == width && rect.getHeight() == height) return;
    ViewRect wanted(0, 0, width, height);
    if (m_inHostResize || !plugFrame || !m_attached) {
        rect = wanted;
        return;
    }
    // The host answers with onSize, which stores the size it settled on; a host that refuses
    // keeps its size.
    plugFrame->resizeView(this, &wanted);
}

void CAudioWrapperVST3Editor::showNotices()
{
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
    root->showError(QEL_ERROR(nullptr, CString::empty(), "%1", message), CString("Settings not read"), true);
}

bool CAudioWrapperVST3Editor::fitsScreen(double scale)
{
    CViewRect content, screen;
    CScreenRect area;
    if (m_windowRenderer && m_windowRenderer->getContentAndScreenRects(&content, &screen))
        area = CScreenRect{int32_t(screen.x), int32_t(screen.y), int32_t(screen.width), int32_t(screen.height)};
    else
        area = CWindowRenderer::getMainScreenVisibleRect();
    return m_wrapper->fittingScale(scale, area) == scale;
}

bool CAudioWrapperVST3Editor::applyScale(double scale)
{
    if (!m_attached || !plugFrame || !m_uiRoot || !(scale > 0.0)) return false;
    CMutexLock lock(m_wrapper->mainMutex());
    const double before = m_wrapper->getUIScale();
    // The host's answer (onSize, now or later) is read at the new scale.
    m_wrapper->setUIScale(scale);
    ViewRect wanted(0, 0, m_wrapper->editorWidth(), m_wrapper->editorHeight());
    if (plugFrame->resizeView(this, &wanted) != kResultTrue) {
        m_wrapper->setUIScale(before);
        return false;
    }
    m_visualScale = scale;
    printAndFree(m_uiRoot->setAttrDouble(CString("VisualScale"), m_visualScale));
    return true;
}

void CAudioWrapperVST3Editor::dropRunLoop()
{
    if (!m_runLoop) return;
    if (CMainLoopService* service = CMainLoopService::instance()) service->detach(m_runLoop);
    delete m_runLoop;
    m_runLoop = nullptr;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setFrame(IPlugFrame* frame)
{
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
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    if (!m_wrapper->checkSizeConstraint(&minWidth, &minHeight)) return kResultFalse;
    if (r->right - r->left < minWidth) r->right = r->left + minWidth;
    if (r->bottom - r->top < minHeight) r->bottom = r->top + minHeight;
    return kResultTrue;
}

}  // namespace qel
