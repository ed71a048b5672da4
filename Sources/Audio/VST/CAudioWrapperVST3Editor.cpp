#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CHostCall.h"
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
#include "Platform/CX11Display.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowResizer.h"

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

tresult CAudioWrapperVST3Editor::attach(void* parent, FIDString type)
{
    CUILock::CScope ui;
    if (m_uiRoot || m_attached) return kResultFalse;
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk) return result;
    m_parentWindow = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
    m_placeKnown = m_measurePending = m_askOpened = m_openedAsked = m_keepsSize = m_framed = false;
    m_nextMeasure = 0.0;
    // Where the host shows the editor, and what its window takes around it once the window
    // manager framed it: asked of the display before the instance is taken.
    CHostWindowPlace place;
    const bool placed = CX11Display::queryHostWindow(m_parentWindow, &place);
    if (placed) place.frame = place.frameAround(rect.getWidth(), rect.getHeight());
    m_parentWidth = placed ? place.view.width : 0;
    m_parentHeight = placed ? place.view.height : 0;
    const CScreenRect screen = placed ? place.visible : CAudioWrapperVST3::mainScreen();
    CAudioWrapperVST3::lookAtManagerFrame();
    // A host may make the view long before it shows it: the state it set meanwhile (the
    // window size) and the user's scale are read now, not when the view was made.
    takeWantedSize();
    const ViewRect known = rect;
    {
        CMutexLock lock(m_wrapper->mainMutex());
        m_wrapper->getEditorSize();
        // The size every opening on this screen takes, as the view was made with it: a host may
        // have sized its window from it already, and keep it as its smallest.
        m_wrapper->fitEditorTo(screen, CAudioWrapper::guessedHostFrame());
        if (placed && place.framed) {
            // A window framed already (shown before): smaller where its frame leaves less room,
            // never larger.
            CAudioWrapper::rememberHostFrame(place.frame);
            m_place = place;
            m_placeKnown = true;
            m_placeTime = CProcessState::secondsSinceLoad();
            const CScreenRect room = CAudioWrapper::roomOn(place.visible, place.frame);
            int32_t limitWidth = 0, limitHeight = 0;
            if (m_wrapper->editorLimit(&limitWidth, &limitHeight) &&
                (m_wrapper->editorWidth() > room.width || m_wrapper->editorHeight() > room.height)) {
                m_wrapper->setEditorLimit(
                    CScreenRect{0, 0, std::min(limitWidth, room.width), std::min(limitHeight, room.height)});
                m_wrapper->setUIScale(m_wrapper->fittingScale(m_wrapper->getUIScale(), room));
            }
        } else {
            m_measurePending = true;
        }
        m_visualScale = m_openedScale = m_wrapper->getUIScale();
        m_openedBelow = m_visualScale < CAudioWrapper::readUIScale() - 1e-9;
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
        // The window manager is asked the frame it puts around a window, for the editors opened
        // later; its answer comes with the events, and nothing waits for it.
        if (CX11Display* display = CX11Display::current()) display->askManagerFrame();
        // A host that sized its window from the view before attaching it, or that put back a
        // size it remembers (the layout at another scale), is asked for the editor's size; one
        // that answers without onSize reads it from getSize. A window of any other size is the
        // host's to size from getSize.
        const int32_t hostWidth = placed ? place.view.width : known.getWidth();
        const int32_t hostHeight = placed ? place.view.height : known.getHeight();
        double restored = 0.0;
        const bool resized = rect.getWidth() != known.getWidth() || rect.getHeight() != known.getHeight();
        if (plugFrame && (resized || ((rect.getWidth() != hostWidth || rect.getHeight() != hostHeight) &&
                                      heldScale(hostWidth, hostHeight, &restored)))) {
            CMutexLock lock(m_wrapper->mainMutex());
            askOpenedSize(hostWidth, hostHeight, known);
        }
        showNotices();
        return kResultTrue;
    }
    CSystem::reportError(error);
    undoAttach();
    return kResultFalse;
}

void CAudioWrapperVST3Editor::undoAttach()
{
    m_attached = false;
    releaseTree();
    if (m_runLoop)
        if (CMainLoopService* service = CMainLoopService::instance()) service->detach(m_runLoop);
    EditorView::removed();
}

tresult CAudioWrapperVST3Editor::remove()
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

tresult CAudioWrapperVST3Editor::hostKey(char16 key, int16 modifiers, bool press)
{
    CUILock::CScope ui;
    const bool shift = (modifiers & kHostShift) != 0, ctrl = (modifiers & (kHostCommand | kHostControl)) != 0;
    return m_windowRenderer && m_windowRenderer->onHostKey(int32_t(key), shift, ctrl, press) ? kResultTrue
                                                                                             : kResultFalse;
}

tresult CAudioWrapperVST3Editor::resize(ViewRect* newSize)
{
    CUILock::CScope ui;
    takeWantedSize();
    bool hostsOwn = false;
    {
        CMutexLock lock(m_wrapper->mainMutex());
        hostsOwn = takeHostSize(newSize->getWidth(), newSize->getHeight());
    }
    EditorView::onSize(newSize);
    if (hostsOwn) takenSize();
    return kResultTrue;
}

bool CAudioWrapperVST3Editor::takeHostSize(int32_t width, int32_t height)
{
    if (m_askingScale) {
        // The answer to a new scale's size: `applyScale` settles it.
        m_scaleAnswered = true;
        m_answerWidth = width;
        m_answerHeight = height;
        return false;
    }
    double held = 0.0;
    if (m_asked && width == m_askedWidth && height == m_askedHeight) {
        // What the editor asked for: the parameter holds it, or a size wanted since.
        m_asked = false;
    } else if (width == rect.getWidth() && height == rect.getHeight()) {
        // The size it has already (where the screen limits it, the parameter keeps its own).
    } else if (!m_asked && heldScale(width, height, &held)) {
        if (!m_openedAsked && m_attached) {
            // A host putting back its window's remembered size as the editor opens: asked
            // for the editor's at the next frame (not from inside its own resize).
            m_openedAsked = m_askOpened = true;
            m_restoredWidth = width;
            m_restoredHeight = height;
        } else {
            takeScale(held);
        }
    } else {
        m_asked = false;
        storeHostSize(width, height);
        return true;
    }
    return false;
}

void CAudioWrapperVST3Editor::hostWindowResized(int32_t width, int32_t height)
{
    // Some hosts resize the window that holds the editor and never call onSize (when the size
    // their window settles at is one they stored themselves): the editor takes the window's
    // size as onSize would have given it.
    m_parentWidth = width;
    m_parentHeight = height;
    bool hostsOwn = false;
    {
        CMutexLock lock(m_wrapper->mainMutex());
        if (!m_attached || width < 1 || height < 1 || (width == rect.getWidth() && height == rect.getHeight())) return;
        if (!m_wrapper->usesWindowResizing()) return;
        hostsOwn = takeHostSize(width, height);
        rect = ViewRect(0, 0, width, height);
    }
    if (hostsOwn) takenSize();
}

void CAudioWrapperVST3Editor::takenSize()
{
    // What the view took of a size of the host's own, held to what the editor can be (its
    // minimum, the window-size parameter's range, its screen): what getSize answers.
    CMutexLock lock(m_wrapper->mainMutex());
    rect.right = rect.left + m_wrapper->editorWidth();
    rect.bottom = rect.top + m_wrapper->editorHeight();
}

void CAudioWrapperVST3Editor::storeHostSize(int32_t width, int32_t height)
{
    // A host's window past the room the editor was fitted to (a size it restored, or keeps)
    // is the window the editor has: it fills it, never leaving a strip of it unpainted.
    holdLimitTo(width, height);
    // The host's own size is not asked of the host again.
    m_inHostResize = true;
    m_wrapper->setEditorSize(width, height, true);
    m_inHostResize = false;
}

void CAudioWrapperVST3Editor::holdLimitTo(int32_t width, int32_t height)
{
    // As large as the host's window really is, not as large as any size it names.
    width = std::min(width, m_parentWidth);
    height = std::min(height, m_parentHeight);
    int32_t limitWidth = 0, limitHeight = 0;
    if (!m_wrapper->editorLimit(&limitWidth, &limitHeight) || (width <= limitWidth && height <= limitHeight)) return;
    m_wrapper->setEditorLimit(CScreenRect{0, 0, std::max(limitWidth, width), std::max(limitHeight, height)});
    followLimit();
}

void CAudioWrapperVST3Editor::followLimit()
{
    // The editor's window takes the size the limit leaves of the instance's.
    if (auto* resizer = m_uiRoot ? dynamic_cast<CWindowResizer*>(
                                       m_uiRoot->findObject(CString("ui.main-window.window-renderer.window-resizer")))
                                 : nullptr)
        printAndFree(resizer->followParam());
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
    m_openedBelow = false;
    showScale(scale);
}

void CAudioWrapperVST3Editor::showScale(double scale)
{
    m_wrapper->setUIScale(scale);
    m_visualScale = scale;
    if (!m_uiRoot) return;
    printAndFree(m_uiRoot->setAttrDouble(CString("VisualScale"), m_visualScale));
    printAndFree(CWindowRenderer::rescaleWindows(m_uiRoot, 1));
    printAndFree(CWindowRenderer::rescaleWindows(m_uiRoot, 2));
}

void CAudioWrapperVST3Editor::askHost(const CHostRequest& request)
{
    // The host is called once this thread holds no lock of ours: a host may wait in
    // resizeView for a thread of its own that calls the view meanwhile. The latest request
    // stands for any that was not sent yet.
    const bool waiting = m_hasRequest;
    m_request = request;
    m_hasRequest = true;
    if (waiting) return;
    addRef();
    if (!CUILock::afterRelease(&CAudioWrapperVST3Editor::sendRequest, this)) {
        // Only without memory for the lock's list of waiting calls: the request stays the
        // latest, which the next one asked sends.
        m_hasRequest = false;
        release();
    }
}

void CAudioWrapperVST3Editor::sendRequest(void* self)
{
    auto* editor = static_cast<CAudioWrapperVST3Editor*>(self);
    CHostCall::run("resizeView", false, [&] {
        editor->send();
        return true;
    });
    editor->release();
}

void CAudioWrapperVST3Editor::send()
{
    CHostRequest request;
    IPlugFrame* frame = nullptr;
    {
        CUILock::CScope ui;
        if (!m_hasRequest) return;
        request = m_request;
        m_hasRequest = false;
        if (!m_attached || !plugFrame) return;
        frame = plugFrame;
        frame->addRef();
        // What the host answers meanwhile (onSize, now or from another thread) is the answer.
        m_askingScale = request.kind != CHostRequest::kSize;
        m_scaleAnswered = false;
        if (request.kind == CHostRequest::kSize) {
            m_asked = true;
            m_askedWidth = request.wanted.getWidth();
            m_askedHeight = request.wanted.getHeight();
        }
    }
    ViewRect asked = request.wanted;
    const tresult result = frame->resizeView(this, &asked);
    frame->release();
    CUILock::CScope ui;
    CMutexLock lock(m_wrapper->mainMutex());
    const bool answered = m_scaleAnswered;
    const ViewRect answer(0, 0, m_answerWidth, m_answerHeight);
    m_askingScale = false;
    if (!m_attached) return;
    const bool taken = result == kResultTrue && (!answered || (answer.getWidth() == request.wanted.getWidth() &&
                                                               answer.getHeight() == request.wanted.getHeight()));
    switch (request.kind) {
    case CHostRequest::kSize:
        // The host answers with onSize, now or later; one that refuses keeps its window, and
        // the layout follows the window it holds.
        if (result != kResultTrue) {
            m_asked = false;
            storeHostSize(rect.getWidth(), rect.getHeight());
        }
        break;
    case CHostRequest::kOpened: openedAnswered(request, taken, answered, answer); break;
    case CHostRequest::kFit: fitAnswered(request, taken, answered, answer); break;
    case CHostRequest::kScale: scaleAnswered(request, taken, answered, answer); break;
    }
}

void CAudioWrapperVST3Editor::askOpenedSize(int32_t hostWidth, int32_t hostHeight, const ViewRect& before)
{
    m_openedAsked = true;
    int32_t width = 0, height = 0;
    m_wrapper->editorSizeAt(m_openedScale, &width, &height);
    askHost(CHostRequest{CHostRequest::kOpened, ViewRect(0, 0, width, height), m_openedScale, hostWidth, hostHeight,
                         before});
}

void CAudioWrapperVST3Editor::openedAnswered(const CHostRequest& request, bool taken, bool answered,
                                             const ViewRect& answer)
{
    if (taken) {
        if (std::fabs(m_visualScale - request.scale) > 1e-9) showScale(request.scale);
        rect = request.wanted;
        m_wanted.store(0, std::memory_order_relaxed);
        // A host that took the size only to put its window's own back soon is told apart.
        m_settleUntil = CProcessState::secondsSinceLoad() + kSettleSeconds;
        return;
    }
    // The host keeps its window: the editor takes the size it has, at the scale that size
    // holds where it holds one of the instance's layout (never the layout stretched).
    int32_t hostWidth = request.hostWidth, hostHeight = request.hostHeight;
    if (answered) {
        hostWidth = answer.getWidth();
        hostHeight = answer.getHeight();
    }
    double held = 0.0;
    if (heldScale(hostWidth, hostHeight, &held)) {
        m_keepsSize = true;
        rect = ViewRect(0, 0, hostWidth, hostHeight);
        takeScale(held);
    } else if (answered) {
        storeHostSize(hostWidth, hostHeight);
    } else {
        rect = request.before;
    }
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
    if (!m_attached) return;
    // A setting that could not be saved while the editor is open is told now, not when the
    // next editor opens.
    if (CAppData::noticeSerial() != m_settingsNoticeSerial) showNotices();
    if (!m_framed) {
        // A host puts its window's remembered size back once it shows the editor: a slow
        // first frame (a loaded machine) must not use up the time it has for that.
        m_framed = true;
        CMutexLock lock(m_wrapper->mainMutex());
        if (m_settleUntil > 0.0) m_settleUntil = std::max(m_settleUntil, CProcessState::secondsSinceLoad() + kSettleSeconds);
    }
    if (m_askOpened) {
        m_askOpened = false;
        CMutexLock lock(m_wrapper->mainMutex());
        askOpenedSize(m_restoredWidth, m_restoredHeight, rect);
    }
    if (m_measurePending && CProcessState::secondsSinceLoad() >= m_nextMeasure) {
        // A window manager frames a window within a few frames; a host may show its window
        // long after: asked a few times a second meanwhile.
        m_nextMeasure = CProcessState::secondsSinceLoad() + 0.2;
        measureHostWindow();
    }
    if (!plugFrame) return;
    const uint64_t size = m_wanted.exchange(0, std::memory_order_acq_rel);
    if (!size) return;
    const ViewRect wanted = unpackSize(size);
    if (wanted.getWidth() == rect.getWidth() && wanted.getHeight() == rect.getHeight()) return;
    askHost(CHostRequest{CHostRequest::kSize, wanted, 0.0, 0, 0, rect});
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
    // Read before taking: news that comes meanwhile is told at the next frame.
    m_settingsNoticeSerial = CAppData::noticeSerial();
    CAppData::CNotices settings;
    CAppData::takeNotices(settings);
    // Item names as words: "ui-scale" is the ui scale.
    auto words = [](const CStringArray& items) {
        CString names;
        for (int32_t i = 0; i < items.count(); ++i) {
            if (i > 0) names.appendCStr(", ");
            for (int32_t k = 0; k < items[i].length(); ++k) {
                const uint32_t c = items[i].charAt(k);
                names.appendCodePoint(c == '-' || c == '_' ? uint32_t(' ') : c);
            }
        }
        return names;
    };
    auto add = [&lines](CError* said) {
        CString text;
        CError::takeText(said, text, false);
        lines.add(CString::trim(text));
    };
    if (settings.reset.count() > 0)
        add(QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CAudioWrapperVST3Editor_showNotices_Reset Settings that could not be read are back at their defaults: %1.",
                      words(settings.reset)));
    if (settings.unreadable.count() > 0)
        add(QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CAudioWrapperVST3Editor_showNotices_Unopened Settings whose files could not be opened are at their defaults, and their files are left as they are: %1.",
                      words(settings.unreadable)));
    if (settings.unsaved.count() > 0)
        add(QEL_ERROR(nullptr, CString::empty(),
                      "@qelstr_CAudioWrapperVST3Editor_showNotices_Unsaved Settings could not be saved, and their changes last only until the host closes: %1.\n%2",
                      words(settings.unsaved), settings.unsavedReason));
    if (lines.count() == 0) return;
    CString message;
    for (int32_t i = 0; i < lines.count(); ++i) {
        if (i > 0) message.appendChar('\n');
        message.append(lines[i]);
    }
    // Told, not asked: the editor stays the user's while the notice is open (a modal window
    // would take every click, and window managers grey out what a modal dialog belongs to).
    const bool notSaved = settings.unsaved.count() > 0, notRead = lines.count() > (notSaved ? 1 : 0);
    const char* title = !notSaved ? "Settings not read" : notRead ? "Settings not read or saved" : "Settings not saved";
    root->showError(QEL_ERROR(nullptr, CString::empty(), "%1", message), CString(title), true, false);
}

void CAudioWrapperVST3Editor::measureHostWindow()
{
    CX11Display* display = CX11Display::current();
    // What the window manager told meanwhile, for the editors opened from now on.
    if (display) display->askManagerFrame();
    CAudioWrapperVST3::lookAtManagerFrame();
    CHostWindowPlace place;
    if (!display || !m_parentWindow || !display->readHostWindow(m_parentWindow, &place)) {
        m_measurePending = false;  // gone, or no connection: nothing to measure
        return;
    }
    if (!place.framed) return;
    m_measurePending = false;
    place.frame = place.frameAround(rect.getWidth(), rect.getHeight());
    CAudioWrapper::rememberHostFrame(place.frame);
    const bool same = m_placeKnown && place.frame == m_place.frame && place.visible.x == m_place.visible.x &&
                      place.visible.y == m_place.visible.y && place.visible.width == m_place.visible.width &&
                      place.visible.height == m_place.visible.height;
    m_place = place;
    m_placeKnown = true;
    m_placeTime = CProcessState::secondsSinceLoad();
    if (!same) fitInto(place);
}

void CAudioWrapperVST3Editor::fitInto(const CHostWindowPlace& place)
{
    CMutexLock lock(m_wrapper->mainMutex());
    const CScreenRect room = CAudioWrapper::roomOn(place.visible, place.frame);
    // The size the editor opened with is the one it keeps once the host's window has been
    // placed: the room bounds it from now on, never more than it was bounded before (a state
    // larger than the room would grow with the bound), and it shrinks only where the window
    // cannot fit the work area at all (a frame wider than the editor counted on). A scale the
    // user chooses takes the whole room (`applyScale`). A host that keeps its window keeps the
    // scale that window holds.
    int32_t limitWidth = 0, limitHeight = 0;
    const CScreenRect bound = m_wrapper->editorLimit(&limitWidth, &limitHeight)
                                  ? CScreenRect{0, 0, std::min(limitWidth, room.width), std::min(limitHeight, room.height)}
                                  : room;
    m_wrapper->setEditorLimit(bound);
    if (rect.getWidth() <= bound.width && rect.getHeight() <= bound.height) return;
    const double scale = m_keepsSize ? m_visualScale : m_wrapper->fittingScale(m_visualScale, room);
    int32_t width = 0, height = 0;
    m_wrapper->editorSizeAt(scale, &width, &height);
    if (std::fabs(scale - m_visualScale) < 1e-9 && width == rect.getWidth() && height == rect.getHeight()) return;
    if (!plugFrame) {
        // No host to ask: the editor stays in the window it has.
        holdLimitTo(rect.getWidth(), rect.getHeight());
        return;
    }
    askHost(CHostRequest{CHostRequest::kFit, ViewRect(0, 0, width, height), scale, 0, 0, rect});
}

void CAudioWrapperVST3Editor::sizeInRoomAt(double scale, int32_t* width, int32_t* height)
{
    // The room of the window as measured, else the bound the editor has.
    int32_t limitWidth = 0, limitHeight = 0;
    const bool limited = m_wrapper->editorLimit(&limitWidth, &limitHeight);
    if (m_placeKnown) m_wrapper->setEditorLimit(CAudioWrapper::roomOn(m_place.visible, m_place.frame));
    m_wrapper->editorSizeAt(scale, width, height);
    if (m_placeKnown) m_wrapper->setEditorLimit(limited ? CScreenRect{0, 0, limitWidth, limitHeight} : CScreenRect{});
}

void CAudioWrapperVST3Editor::fitAnswered(const CHostRequest& request, bool taken, bool answered,
                                          const ViewRect& answer)
{
    if (!taken) {
        // The host keeps its window: the editor stays in it, within the room where it can.
        if (answered && (answer.getWidth() != rect.getWidth() || answer.getHeight() != rect.getHeight()))
            storeHostSize(answer.getWidth(), answer.getHeight());
        else
            holdLimitTo(rect.getWidth(), rect.getHeight());
        return;
    }
    rect = request.wanted;
    m_wanted.store(0, std::memory_order_relaxed);
    m_openedScale = request.scale;
    // Measured again in the window the host now has: one the window manager had cut may have
    // hidden part of the host's frame.
    m_measurePending = true;
    m_nextMeasure = 0.0;
    if (std::fabs(request.scale - m_visualScale) > 1e-9)
        showScale(request.scale);
    else
        m_wrapper->setUIScale(request.scale);
    followLimit();
}

void CAudioWrapperVST3Editor::refreshPlace()
{
    // The host's window may have moved, or gone to another screen, since it was measured.
    if (!m_placeKnown || CProcessState::secondsSinceLoad() < m_placeTime + 0.25) return;
    CHostWindowPlace place;
    CX11Display* display = CX11Display::current();
    if (display && display->readHostWindow(m_parentWindow, &place) && place.framed) {
        place.frame = place.frameAround(rect.getWidth(), rect.getHeight());
        m_place = place;
        m_placeTime = CProcessState::secondsSinceLoad();
    }
}

CScreenRect CAudioWrapperVST3Editor::screenShown()
{
    if (m_placeKnown) return m_place.visible;
    CViewRect content, screen;
    if (m_windowRenderer && m_windowRenderer->getContentAndScreenRects(&content, &screen))
        return CScreenRect{int32_t(screen.x), int32_t(screen.y), int32_t(screen.width), int32_t(screen.height)};
    return CWindowRenderer::getMainScreenVisibleRect();
}

CEditorHost::CScaleFit CAudioWrapperVST3Editor::scaleFit(double scale)
{
    // The scale the editor shows fits, whatever its window.
    if (std::fabs(scale - m_visualScale) < 1e-9) return CScaleFit::kFits;
    refreshPlace();
    if (!m_placeKnown)
        return m_wrapper->fitsAt(scale, CAudioWrapper::roomOn(screenShown(), CAudioWrapper::guessedHostFrame()))
                   ? CScaleFit::kFits
                   : CScaleFit::kNotOnScreen;
    if (!m_wrapper->fitsAt(scale, CAudioWrapper::roomOn(m_place.visible, m_place.frame))) return CScaleFit::kNotOnScreen;
    // The host's window grows from where it stands (its top-left corner stays): its right and
    // bottom edges, where they would move out, stay inside the work area.
    int32_t width = 0, height = 0;
    {
        CMutexLock lock(m_wrapper->mainMutex());
        sizeInRoomAt(scale, &width, &height);
    }
    const CScreenRect& work = m_place.visible;
    const int64_t right = int64_t(m_place.view.x) + width + m_place.frame.right;
    const int64_t bottom = int64_t(m_place.view.y) + height + m_place.frame.bottom;
    if ((width > rect.getWidth() && right > int64_t(work.x) + work.width) ||
        (height > rect.getHeight() && bottom > int64_t(work.y) + work.height))
        return CScaleFit::kNotInPlace;
    return CScaleFit::kFits;
}

CEditorHost::CScaleShown CAudioWrapperVST3Editor::whyNotShown(double stored)
{
    switch (scaleFit(stored)) {
    case CScaleFit::kNotOnScreen: return CScaleShown::kNotOnScreen;
    case CScaleFit::kNotInPlace: return CScaleShown::kNotInPlace;
    case CScaleFit::kFits: break;
    }
    if (m_keepsSize) return CScaleShown::kHostKeepsSize;
    // Where the room an opening counts on holds it, the next opening shows it.
    const double opens = m_wrapper->fittingScale(
        stored, CAudioWrapper::roomOn(screenShown(), CAudioWrapper::guessedHostFrame()));
    if (std::fabs(opens - stored) < 1e-9) return CScaleShown::kNextOpening;
    return m_openedBelow ? CScaleShown::kFitsNow : CScaleShown::kHostKeepsSize;
}

bool CAudioWrapperVST3Editor::applyScale(double scale)
{
    if (!m_attached || !plugFrame || !m_uiRoot || !(scale > 0.0)) return false;
    CMutexLock lock(m_wrapper->mainMutex());
    // A scale the user chooses takes the room of the host's window as measured.
    if (m_placeKnown) m_wrapper->setEditorLimit(CAudioWrapper::roomOn(m_place.visible, m_place.frame));
    int32_t width = 0, height = 0;
    m_wrapper->editorSizeAt(scale, &width, &height);
    // The opening's request is over: a size the host puts back now answers this one.
    m_openedAsked = true;
    m_askOpened = false;
    // The windows take the scale once the host has taken its size.
    askHost(CHostRequest{CHostRequest::kScale, ViewRect(0, 0, width, height), scale, 0, 0, rect});
    return false;
}

void CAudioWrapperVST3Editor::scaleAnswered(const CHostRequest& request, bool taken, bool answered,
                                            const ViewRect& answer)
{
    if (taken) {
        m_wrapper->setUIScale(request.scale);
        m_visualScale = m_openedScale = request.scale;
        m_keepsSize = m_openedBelow = false;
        rect = request.wanted;
        m_wanted.store(0, std::memory_order_relaxed);
        // A host that took the size only to put its window's own back gets the scale that
        // window holds (`heldScale`).
        m_settleUntil = CProcessState::secondsSinceLoad() + kSettleSeconds;
        if (!m_uiRoot) return;
        printAndFree(m_uiRoot->setAttrDouble(CString("VisualScale"), m_visualScale));
        printAndFree(CWindowRenderer::rescaleWindows(m_uiRoot, 2));
        return;
    }
    // The host kept its window, or gave it another size: the editor stays at its scale, in the
    // size the host gave it.
    if (answered && (answer.getWidth() != request.before.getWidth() || answer.getHeight() != request.before.getHeight())) {
        storeHostSize(answer.getWidth(), answer.getHeight());
        takenSize();
    }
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

tresult CAudioWrapperVST3Editor::takeFrame(IPlugFrame* frame)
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

tresult CAudioWrapperVST3Editor::constrain(ViewRect* r)
{
    CUILock::CScope ui;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    const bool hasMin = m_wrapper->checkSizeConstraint(&minWidth, &minHeight);
    // No larger than the room of the screen the editor was fitted to; the minimum wins.
    const bool hasMax = m_wrapper->editorLimit(&maxWidth, &maxHeight);
    if (!hasMin && !hasMax) return kResultFalse;
    int64_t width = int64_t(r->right) - r->left, height = int64_t(r->bottom) - r->top;
    if (hasMax) width = std::min<int64_t>(width, maxWidth), height = std::min<int64_t>(height, maxHeight);
    if (hasMin) width = std::max<int64_t>(width, minWidth), height = std::max<int64_t>(height, minHeight);
    // A rectangle so near the end of the numbers that the size it may have does not fit is no
    // rectangle to answer with.
    if (r->left + width > INT32_MAX || r->top + height > INT32_MAX) return kInvalidArgument;
    r->right = int32(r->left + width);
    r->bottom = int32(r->top + height);
    return kResultTrue;
}

// ---- The host's calls: none lets an exception out (CHostCall) -----------------------------------

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type)
{
    return CHostCall::run("isPlatformTypeSupported", kResultFalse, [&] {
        return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type)
{
    // No window to embed in: the editor would open one of its own, which no host asked for.
    if (!parent) return kInvalidArgument;
    const tresult result = CHostCall::run("attached", kInternalError, [&] { return attach(parent, type); });
    // What threw left a part built: the view is as it was before the call.
    if (result == kInternalError) CHostCall::run("attached", false, [&] {
            CUILock::CScope ui;
            undoAttach();
            return true;
        });
    return result;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed()
{
    return CHostCall::run("removed", kInternalError, [&] { return remove(); });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyDown(char16 key, int16, int16 modifiers)
{
    return CHostCall::run("onKeyDown", kResultFalse, [&] { return hostKey(key, modifiers, true); });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyUp(char16 key, int16, int16 modifiers)
{
    return CHostCall::run("onKeyUp", kResultFalse, [&] { return hostKey(key, modifiers, false); });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float distance)
{
    return CHostCall::run("onWheel", kInternalError, [&] {
        // The host's wheel goes where the pointer was last seen over the editor.
        CUILock::CScope ui;
        if (m_windowRenderer) m_windowRenderer->onHostMouseWheel(distance < 0.0f);
        return kResultTrue;
    });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::getSize(ViewRect* size)
{
    if (!size) return kInvalidArgument;
    return CHostCall::run("getSize", kInternalError, [&] {
        CUILock::CScope ui;
        takeWantedSize();
        return EditorView::getSize(size);
    });
}

namespace {

// A rectangle whose width or height is no 32-bit number (a side near INT_MIN) is no size.
bool measurable(const ViewRect* r)
{
    const int64_t width = int64_t(r->right) - r->left, height = int64_t(r->bottom) - r->top;
    return width >= INT32_MIN && width <= INT32_MAX && height >= INT32_MIN && height <= INT32_MAX;
}

}  // namespace

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (!newSize || !measurable(newSize)) return kInvalidArgument;
    return CHostCall::run("onSize", kInternalError, [&] { return resize(newSize); });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setFrame(IPlugFrame* frame)
{
    return CHostCall::run("setFrame", kInternalError, [&] { return takeFrame(frame); });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize()
{
    return CHostCall::run("canResize", kResultFalse,
                          [&] { return m_wrapper->usesWindowResizing() ? kResultTrue : kResultFalse; });
}

tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* r)
{
    if (!r || !measurable(r)) return kInvalidArgument;
    return CHostCall::run("checkSizeConstraint", kInternalError, [&] { return constrain(r); });
}

}  // namespace qel
