/*
 * Wraps a top-level X window that holds a content view and reports to an owner object. create()
 * takes a reference on the shared CX11Display, makes the window, sets the properties the window
 * manager reads and registers a CTarget for its events. Requests such as setFrame and orderFront
 * go out at once, while their effects come back later through CTarget::handleXEvent, which updates
 * the visibility, pending and frame inset state. Until they do, getScreenOrigin answers from the
 * requested frame. The destructor undoes create() and gives the display back. UI thread state such
 * as g_lastFrameInsets is shared by the windows.
 */
#include "Platform/CX11Window.h"

#include <unistd.h>

#include <new>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Platform/CX11ContentView.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace qel {

namespace {

// The fields of _MOTIF_WM_HINTS that turn the manager's frame off.
constexpr long kMotifHintsDecorations = 1L << 1;

// What the manager last put around a window of each kind (UI thread only): the guess for the
// next one until the manager says.
CFrameInsets g_lastFrameInsets[4];

}  // namespace

// Receives the window's events from the display and writes them into the window's fields. The
// window owns it, and it keeps the display pointer that the window's other methods and its
// destructor use.
struct CX11Window::CTarget : CX11EventTarget {
    CX11Window* window = nullptr;
    CX11Display* display = nullptr;
    // Stays None for a popup, which asks for no frame, so no property change is taken for a new
    // frame there.
    Atom frameExtents = None;
    // Set once the server has reported the window's end, so that the destructor does not destroy
    // it a second time.
    bool destroyed = false;

    void handleXEvent(XEvent& event) override
    {
        switch (event.type) {
        case ClientMessage:
            // Closing through the manager is a request, sent as a message whose first value names
            // the protocol. Nothing is destroyed here; the owner decides in its "close-window"
            // event.
            if (event.xclient.message_type == display->atom(CX11Display::kWmProtocols) &&
                Atom(event.xclient.data.l[0]) == display->atom(CX11Display::kWmDeleteWindow))
                runClose();
            break;
        case MapNotify:
            // orderFront only asks for the mapping; this event confirms it and lets
            // getScreenOrigin trust the server's answer.
            window->m_visible = true;
            window->m_mapPending = false;
            break;
        case UnmapNotify:
            window->m_visible = false;
            break;
        case PropertyNotify:
            if (event.xproperty.atom == frameExtents) frameChanged();
            break;
        case ConfigureNotify:
            // Ours, or the manager's word (synthetic) that it placed the window: either way
            // made after the request, as serials grow (with wrap-around).
            if (window->m_movePending && long(event.xconfigure.serial - window->m_moveSerial) >= 0)
                window->m_movePending = false;
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == Window(window->m_window)) {
                destroyed = true;
                display->removeTarget(Window(window->m_window));
            }
            break;
        default:
            break;
        }
    }

    // The manager framed the window anew (or said what it will put around it): the window
    // object keeps the whole window, frame included, where it belongs.
    void frameChanged()
    {
        // A property taken away (the manager lets a window it withdraws go) says nothing of the
        // frame the window gets when shown again.
        CFrameInsets insets;
        // Equal insets end here too, so a manager that writes the same values again does not run
        // the bounds event again.
        if (!CX11Display::readFrameExtents(display->display(), Window(window->m_window), frameExtents, &insets) ||
            insets == window->m_frameInsets)
            return;
        // Both values are stored before the event runs, so code called by the owner already finds
        // the new insets. They are kept even when there is no owner yet.
        window->m_frameInsets = insets;
        g_lastFrameInsets[window->m_kind] = insets;
        CObject* owner = window->m_owner;
        if (!owner) return;
        if (CError* e = owner->runEvent(CString("update-window-bounds"))) {
            CError::print(e);
            CError::release(e);
        }
    }

    void runClose()
    {
        CObject* owner = window->m_owner;
        if (!owner) return;
        // The window object decides; the window may be gone when this returns.
        if (CError* e = owner->runEvent(CString("close-window"))) {
            // From here on only `e` may be used: if the owner deleted the window, this target was
            // deleted with it.
            CError::print(e);
            CError::release(e);
        }
    }
};

// Leaves *out null on each failure and sets it only at the very end. On success the window keeps
// its display reference until it is deleted.
CError* CX11Window::create(CX11Window** out, int32_t x, int32_t y, int32_t width, int32_t height, Kind kind,
                           const CString& title)
{
    *out = nullptr;
    CX11Display* display = nullptr;
    if (CError* e = CX11Display::acquire(&display)) return QEL_PASS(e, CString::empty());
    auto* w = new CX11Window();
    auto* target = w ? new (std::nothrow) CTarget() : nullptr;
    if (!target) {
        // m_target is still null, so the destructor returns before it reaches the display; the
        // reference taken above must be released here by hand.
        delete w;
        display->release();
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CX11Window_create_NoMemory Out of memory.");
    }
    // From this point the destructor frees the target and releases the display, so a later failure
    // needs no more than `delete w`.
    w->m_target = target;
    target->window = w;
    target->display = display;
    w->m_kind = kind;
    // X refuses a window of zero width or height, and a negative value would become a huge one in
    // the unsigned conversion.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // The frame is stored without the screen origin, which is added only for X: with x = 100 and
    // an origin of 1920, the window goes to 2020 on the root while m_frame[0] stays 100.
    w->m_frame[0] = x;
    w->m_frame[1] = y;
    w->m_frame[2] = width;
    w->m_frame[3] = height;

    Display* d = display->display();
    int32_t ox = 0, oy = 0;
    display->screenOrigin(&ox, &oy);
    XSetWindowAttributes attrs{};
    // Without a background the server does not paint exposed areas itself, so no flash of colour
    // comes before the content is drawn.
    attrs.background_pixmap = None;
    // A border pixel and a colormap must be given when the visual or depth differs from the
    // root's; the inherited defaults would make XCreateWindow fail with BadMatch.
    attrs.border_pixel = 0;
    attrs.colormap = display->colormap();
    // The window manager leaves an override-redirect window alone: it neither frames nor places
    // it. That is why the frame request further down leaves popups out.
    attrs.override_redirect = kind == kPopup ? True : False;
    // These two masks bring the map, unmap, configure, destroy and property events that CTarget
    // handles. The close message needs no mask.
    attrs.event_mask = StructureNotifyMask | PropertyChangeMask;
    const Window made = XCreateWindow(d, display->root(), x + ox, y + oy, unsigned(width), unsigned(height), 0,
                                      display->depth(), InputOutput, display->visual(),
                                      CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask,
                                      &attrs);
    w->m_window = made;
    display->addTarget(made, target);

    // What the window manager reads when the window is mapped. The place is where the window
    // itself goes, whatever frame the manager puts around it (and so for every later move).
    XSizeHints size{};
    size.flags = USPosition | PPosition | PSize | PWinGravity;
    size.x = x + ox;
    size.y = y + oy;
    size.width = width;
    size.height = height;
    size.win_gravity = StaticGravity;
    XSetWMNormalHints(d, made, &size);
    XWMHints hints{};
    // The input hint tells the manager whether the window wants the keyboard focus; a popup
    // declines it.
    hints.flags = InputHint | StateHint;
    hints.input = kind == kPopup ? False : True;
    hints.initial_state = NormalState;
    XSetWMHints(d, made, &hints);
    char resName[] = "virn";
    char resClass[] = "VIRN";
    XClassHint classHint{resName, resClass};
    XSetClassHint(d, made, &classHint);
    CByteBuffer utf8;
    title.toUTF8(utf8);
    // The buffer's length includes the terminating zero, which XStoreName needs but a property
    // must not count: a three-letter ASCII title has length 4 and is stored as 3 bytes.
    const int length = utf8.length() > 0 ? utf8.length() - 1 : 0;
    XStoreName(d, made, reinterpret_cast<const char*>(utf8.data()));
    XChangeProperty(d, made, display->atom(CX11Display::kNetWmName), display->atom(CX11Display::kUtf8String), 8,
                    PropModeReplace, utf8.data(), length);
    Atom deleteWindow = display->atom(CX11Display::kWmDeleteWindow);
    // Without this protocol a manager typically closes a window by cutting the client's
    // connection, which would take down the other windows on it too.
    XSetWMProtocols(d, made, &deleteWindow, 1);

    Atom type = display->atom(CX11Display::kNetWmWindowTypeNormal);
    if (kind == kTool) type = display->atom(CX11Display::kNetWmWindowTypeUtility);
    if (kind == kModal) type = display->atom(CX11Display::kNetWmWindowTypeDialog);
    if (kind == kPopup) type = display->atom(CX11Display::kNetWmWindowTypePopupMenu);
    XChangeProperty(d, made, display->atom(CX11Display::kNetWmWindowType), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    if (kind == kModal) {
        // The state is written as a property because the window is not mapped yet; once it is, the
        // manager expects changes as messages to the root. Format 32 data is passed as an array of
        // longs, which is what Atom is, even where a long has 64 bits.
        const Atom states[2] = {display->atom(CX11Display::kNetWmStateModal), display->atom(CX11Display::kNetWmStateAbove)};
        XChangeProperty(d, made, display->atom(CX11Display::kNetWmState), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 2);
    }
    // The flags declare just the decorations field valid, and its value 0 asks for no frame. A
    // manager may ignore this, so these kinds still ask for their frame extents below.
    if (kind == kTool || kind == kModal) {
        // flags, functions, decorations, input mode, status
        const long motif[5] = {kMotifHintsDecorations, 0, 0, 0, 0};
        XChangeProperty(d, made, display->atom(CX11Display::kMotifWmHints), display->atom(CX11Display::kMotifWmHints), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
    }

    if (kind != kPopup) {
        // Until the manager says what its frame takes around this window, what it took around
        // the last one of its kind; asked at once (_NET_REQUEST_FRAME_EXTENTS), the answer
        // comes as the property.
        target->frameExtents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
        w->m_frameInsets = g_lastFrameInsets[kind];
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = made;
        request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        // Managers listen on the root with the substructure masks, so the request is sent there
        // and names our window inside the message. The answer arrives as a PropertyNotify and ends
        // in frameChanged; with no answer, the guess above stays.
        XSendEvent(d, display->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    }

    if (CError* e = CX11ContentView::create(&w->m_contentView, made, width, height, false)) {
        // The destructor destroys the X window, deletes the target and releases the display.
        delete w;
        return QEL_PASS(e, CString::empty());
    }
    display->flush();
    *out = w;
    return nullptr;
}

CX11Window::~CX11Window()
{
    // The content view was created inside this window, so it goes first, while its parent and the
    // display reference still exist.
    delete m_contentView;
    m_contentView = nullptr;
    CTarget* t = m_target;
    if (!t) return;
    CX11Display* display = t->display;
    // Unregistered before the window is destroyed, so that a DestroyNotify read later is not
    // delivered to the deleted target.
    display->removeTarget(Window(m_window));
    if (m_window && !t->destroyed) {
        // The window may already be gone with its DestroyNotify still unread. The trap waits for
        // the server at the end of its scope, so the resulting error is caught there and not
        // logged.
        CX11ErrorTrap trap(display->display());
        XDestroyWindow(display->display(), Window(m_window));
    }
    display->flush();
    delete t;
    m_target = nullptr;
    // Comes last because the trap and the flush above still use the connection.
    display->release();
}

void CX11Window::bind(CObject* owner)
{
    // The owner is not owned: the destructor leaves it alone. Until it is set, a close request is
    // dropped and new frame insets are merely recorded.
    m_owner = owner;
    if (m_contentView) m_contentView->bind(owner);
}

void CX11Window::orderFront()
{
    CX11Display* display = m_target->display;
    // A window already shown gets no new MapNotify, so setting the flag then would leave it set
    // and keep getScreenOrigin on the stored frame.
    if (!m_visible) m_mapPending = true;
    XMapRaised(display->display(), Window(m_window));
    display->flush();
}

void CX11Window::orderOut()
{
    CX11Display* display = m_target->display;
    // m_visible changes when the UnmapNotify arrives, not here.
    XUnmapWindow(display->display(), Window(m_window));
    display->flush();
}

void CX11Window::miniaturize()
{
    CX11Display* display = m_target->display;
    XIconifyWindow(display->display(), Window(m_window), display->screen());
    display->flush();
}

void CX11Window::setParentWindow(const CX11Window* parent)
{
    // A null parent leaves a hint set earlier in place.
    if (!parent) return;
    CX11Display* display = m_target->display;
    XSetTransientForHint(display->display(), Window(m_window), Window(parent->m_window));
    display->flush();
}

// Climbs from `window` to the root and returns the outermost ancestor that carries WM_STATE, or
// the one directly below the root when none does. For plug-in, host window with WM_STATE,
// manager's frame, root, the answer is the host window and not the frame. Returns 0 without a
// display, on a failed request or after 64 levels.
unsigned long CX11Window::topLevelOf(unsigned long window)
{
    CX11Display* display = CX11Display::current();
    if (!display || !window) return 0;
    Display* d = display->display();
    CX11ErrorTrap trap(d);
    // The client the manager knows carries WM_STATE once mapped; a reparenting manager's frame
    // above it does not. Without a manager the top-level window is the ancestor under the root.
    const Atom wmState = XInternAtom(d, "WM_STATE", True);
    Window at = Window(window), client = 0;
    // Bounded, as a damaged tree must not hang the editor.
    for (int depth = 0; depth < 64; ++depth) {
        // The atom was looked up without creating it, so None means that no client has ever used
        // WM_STATE, and the property request can be spared.
        if (wmState != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // A length of 0 fetches no content; a type other than None is enough to show that the
            // property exists. A later match overwrites `client`, which makes the outermost one
            // win. Xlib may allocate `data` even for an empty result, hence the XFree.
            if (XGetWindowProperty(d, at, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success &&
                type != None)
                client = at;
            if (data) XFree(data);
        }
        Window rootWindow = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, at, &rootWindow, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        // The parent is 0 when `at` is the root itself.
        if (!parent || parent == rootWindow) {
            // The windows belong to another program and may vanish during the walk. An error on
            // any request since the trap began discards the result.
            if (trap.sync() != 0) return 0;
            return client ? (unsigned long)client : (unsigned long)at;
        }
        at = parent;
    }
    return 0;
}

// For a parent that belongs to the host: the hint must name the window the manager knows, so
// `inner` is first resolved by topLevelOf. On false the present hint is unchanged.
bool CX11Window::setParentOfEmbedded(unsigned long inner)
{
    const unsigned long top = topLevelOf(inner);
    if (!top) return false;
    CX11Display* display = m_target->display;
    XSetTransientForHint(display->display(), Window(m_window), Window(top));
    display->flush();
    return true;
}

unsigned long CX11Window::transientFor() const
{
    CX11Display* display = m_target->display;
    Window parent = 0;
    if (!XGetTransientForHint(display->display(), Window(m_window), &parent)) return 0;
    return (unsigned long)parent;
}

void CX11Window::setFrame(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Stored before the manager has agreed, so getFrame returns the requested frame, even if the
    // manager places the window elsewhere.
    m_frame[0] = x;
    m_frame[1] = y;
    m_frame[2] = width;
    m_frame[3] = height;
    CX11Display* display = m_target->display;
    int32_t ox = 0, oy = 0;
    display->screenOrigin(&ox, &oy);
    // The serial the move request is about to get, so no other request may come between these
    // lines. If it is 500, a ConfigureNotify with serial 499 belongs to an earlier state
    // (difference -1) and the move stays pending; 500 or later ends it.
    m_moveSerial = NextRequest(display->display());
    m_movePending = true;
    XMoveResizeWindow(display->display(), Window(m_window), x + ox, y + oy, unsigned(width), unsigned(height));
    // X does not resize a child along with its parent, so the content view is given the new size
    // separately.
    if (m_contentView) m_contentView->setFrameSize(width, height);
    display->flush();
}

void CX11Window::getScreenOrigin(double* x, double* y) const
{
    *x = m_frame[0];
    *y = m_frame[1];
    // While a map or move is under way the server may still report the old place, and a hidden
    // window may not have its final one, so the stored frame is the answer.
    if (m_mapPending || m_movePending || !m_visible) return;
    CX11Display* display = m_target->display;
    Display* d = display->display();
    int rx = 0, ry = 0;
    Window child = 0;
    bool ok;
    {
        CX11ErrorTrap trap(d);
        // Maps the window's corner (0, 0) to the root, which also accounts for a manager's frame
        // around it. With an origin of 1920, 0 and a result of 1930, 60 the caller gets 10, 60. On
        // failure the stored frame, already written, stands.
        ok = XTranslateCoordinates(d, Window(m_window), display->root(), 0, 0, &rx, &ry, &child) && trap.sync() == 0;
    }
    display->flush();
    if (!ok) return;
    int32_t ox = 0, oy = 0;
    display->screenOrigin(&ox, &oy);
    *x = double(rx - ox);
    *y = double(ry - oy);
}

CFrameInsets CX11Window::expectedFrameInsets(Kind kind)
{
    // The kinds are tested before they are used as an index; a popup, which has no frame, gets
    // empty insets.
    return kind == kMain || kind == kTool || kind == kModal ? g_lastFrameInsets[kind] : CFrameInsets{};
}

void CX11Window::getFrame(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const
{
    *x = m_frame[0];
    *y = m_frame[1];
    *width = m_frame[2];
    *height = m_frame[3];
}

bool CX11Window::getScreens(CArray<CScreenRect, 4>& frames, CArray<CScreenRect, 4>& visible, int* mainIndex)
{
    CX11Display* display = nullptr;
    // Takes a reference of its own, unlike the pointer functions below, so it can also answer when
    // no window is holding the display. An error is released here, as the caller learns just true
    // or false.
    if (CError* e = CX11Display::acquire(&display)) {
        CError::release(e);
        return false;
    }
    display->getScreens(frames, visible, mainIndex);
    display->release();
    return true;
}

void CX11Window::setCursorVisible(bool visible)
{
    if (CX11Display* display = CX11Display::current()) display->setCursorVisible(visible);
}

// X's button 1 becomes bit 1 and button 3 becomes bit 2; the middle button is not reported. Button
// 3 held with Control gives buttons = 2 and modifiers = kModCtrl. On false, `buttons` and
// `modifiers` are not written.
bool CX11Window::queryPointer(double* x, double* y, int32_t* buttons, int32_t* modifiers)
{
    CX11Display* display = CX11Display::current();
    unsigned int state = 0;
    if (!display || !display->queryPointer(x, y, &state)) return false;
    *buttons = ((state & Button1Mask) ? 1 : 0) | ((state & Button3Mask) ? 2 : 0);
    *modifiers = ((state & Mod1Mask) ? kModAlt : 0) | ((state & ControlMask) ? kModCtrl : 0) |
                 ((state & ShiftMask) ? kModShift : 0);
    return true;
}

void CX11Window::warpPointer(double x, double y)
{
    if (CX11Display* display = CX11Display::current()) display->warpPointer(x, y);
}

bool CX11Window::isDeliveringEvents()
{
    CX11Display* display = CX11Display::current();
    // Without a display there is nothing to dispatch, so the answer is false.
    return display && display->isDispatching();
}

}  // namespace qel
