#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <cstring>

#include "Audio/VST/CAudioWrapper.h"
#include "Core/CMutex.h"
#include "Platform/CHostRunLoop.h"
#include "Platform/CMainLoopService.h"

namespace qel {

using namespace Steinberg;

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(Vst::EditController* controller, CAudioWrapper* wrapper)
    : EditorView(controller, nullptr), m_wrapper(wrapper), m_visualScale(wrapper->getUIScale())
{
    rect = ViewRect(0, 0, wrapper->editorWidth(), wrapper->editorHeight());
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor() { dropRunLoop(); }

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
    if (m_attached) return kResultFalse;
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk) return result;
    m_attached = true;
    // Shown again after a removal with the same frame: the host's loop carries the timers again.
    if (m_runLoop)
        if (CMainLoopService* service = CMainLoopService::instance()) service->attach(m_runLoop);
    return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed()
{
    m_attached = false;
    // A host may stop running its loop for a closed editor: the timers go back first.
    if (m_runLoop)
        if (CMainLoopService* service = CMainLoopService::instance()) service->detach(m_runLoop);
    return EditorView::removed();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float) { return kResultTrue; }

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (!newSize) return kInvalidArgument;
    CMutexLock lock(m_wrapper->mainMutex());
    m_wrapper->setEditorSize(newSize->right - newSize->left, newSize->bottom - newSize->top);
    return EditorView::onSize(newSize);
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
