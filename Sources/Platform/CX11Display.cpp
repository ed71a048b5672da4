#include "Platform/CX11Display.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Core/CError.h"
#include "Core/CMainLoop.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CX11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace qel {

namespace {

constinit CX11Display* g_current = nullptr;
constinit int32_t g_openCount = 0;
constinit uint64_t g_generation = 0;

const char* const kAtomNames[CX11Display::kAtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "_XEMBED_INFO",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_STATE",
    "_NET_WM_STATE_MODAL",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_NAME",
    "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",
    "UTF8_STRING",
};

// Where the lowest bit of a mask is, for masks of eight contiguous bits; -1 otherwise.
int byteShift(unsigned long mask)
{
    for (int shift = 0; shift <= 24; shift += 8)
        if (mask == (0xFFul << shift)) return shift;
    return -1;
}

// Any program may publish the work area, with any 32-bit values: the far edges are summed
// wide. The result lies inside both rectangles, so it fits again.
CScreenRect intersect(const CScreenRect& a, const CScreenRect& b)
{
    const int64_t l = a.x > b.x ? a.x : b.x, t = a.y > b.y ? a.y : b.y;
    const int64_t r = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bo = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    if (r <= l || bo <= t) return CScreenRect{};
    return CScreenRect{int32_t(l), int32_t(t), int32_t(r - l), int32_t(bo - t)};
}

}  // namespace

CError* CX11Display::acquire(CX11Display** out)
{
    *out = nullptr;
    if (!g_current) {
        auto* display = new CX11Display();
        if (!display) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CX11Display_acquire_NoMemory Out of memory.");
        if (CError* e = display->open()) {
            delete display;
            return e;
        }
        g_current = display;
    }
    ++g_current->m_references;
    *out = g_current;
    return nullptr;
}

CX11Display* CX11Display::current() { return g_current; }

int32_t CX11Display::openCount() { return g_openCount; }

void CX11Display::release()
{
    if (--m_references > 0) return;
    if (g_current == this) g_current = nullptr;
    delete this;
}

CError* CX11Display::open(bool watched)
{
    CMainLoopService* service = CMainLoopService::instance();
    if (watched && (!service || !CMainLoop::installed()))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CX11Display_open_NoLoop No main loop to watch the X display on.");
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CX11Display_open_NoDisplay Unable to open the X display.");
    CX11ErrorTrap::enterDisplay(m_display);
    m_fd = ConnectionNumber(m_display);
    m_screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, m_screen);
    m_visual = DefaultVisual(m_display, m_screen);
    m_depth = DefaultDepth(m_display, m_screen);
    m_colormap = DefaultColormap(m_display, m_screen);
    XInternAtoms(m_display, const_cast<char**>(kAtomNames), kAtomCount, False, m_atoms);

    int major = 0, minor = 0, opcode = 0, event = 0, error = 0;
    Bool pixmaps = False;
    // Asked first: Xlib complains on standard error about a missing extension it is asked for.
    m_hasShm = XQueryExtension(m_display, "MIT-SHM", &opcode, &event, &error) &&
               XShmQueryVersion(m_display, &major, &minor, &pixmaps) == True;
    m_hasXFixes = XFixesQueryExtension(m_display, &event, &error) == True;
    if (m_hasXFixes) {
        int fixesMajor = 4, fixesMinor = 0;
        // Hiding the cursor needs version 4.
        m_hasXFixes = XFixesQueryVersion(m_display, &fixesMajor, &fixesMinor) && fixesMajor >= 4;
    }
    m_hasRandR = XRRQueryExtension(m_display, &m_randrEvent, &error) == True;
    if (m_hasRandR) {
        int randrMajor = 0, randrMinor = 0;
        m_hasRandR = XRRQueryVersion(m_display, &randrMajor, &randrMinor) &&
                     (randrMajor > 1 || (randrMajor == 1 && randrMinor >= 3));
    }
    // Screens that change move the origin of screen points.
    if (m_hasRandR) XRRSelectInput(m_display, m_root, RRScreenChangeNotifyMask);

    if (!watched) return nullptr;
    if (!service->addFd(m_fd, &CX11Display::onReadable, nullptr)) {
        CX11ErrorTrap::leaveDisplay(m_display);
        XCloseDisplay(m_display);
        m_display = nullptr;
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CX11Display_open_NoWatch Unable to watch the X display's descriptor.");
    }
    m_watched = true;
    m_generation = ++g_generation;
    ++g_openCount;
    return nullptr;
}

bool CX11Display::queryScreens(CArray<CScreenRect, 4>& frames, CArray<CScreenRect, 4>& visible, int* mainIndex)
{
    CX11Display probe;
    if (CError* e = probe.open(false)) {
        CError::release(e);
        return false;
    }
    probe.getScreens(frames, visible, mainIndex);
    return true;
}

CX11Display::~CX11Display()
{
    if (!m_display) return;
    if (m_watched)
        if (CMainLoopService* service = CMainLoopService::instance()) service->removeFd(m_fd);
    if (m_cursorHidden) setCursorVisible(true);
    // Whatever the server still reports about windows already gone is trapped.
    {
        CX11ErrorTrap trap(m_display);
        trap.sync();
    }
    CX11ErrorTrap::leaveDisplay(m_display);
    XCloseDisplay(m_display);
    m_display = nullptr;
}

bool CX11Display::pixelShifts(int* red, int* green, int* blue) const
{
    if (!m_visual) return false;
    *red = byteShift(m_visual->red_mask);
    *green = byteShift(m_visual->green_mask);
    *blue = byteShift(m_visual->blue_mask);
    return *red >= 0 && *green >= 0 && *blue >= 0;
}

// ---- Events --------------------------------------------------------------------------------------

void CX11Display::addTarget(Window window, CX11EventTarget* target)
{
    removeTarget(window);
    m_targets.append(CTargetEntry{window, target});
}

void CX11Display::removeTarget(Window window)
{
    for (int i = 0; i < m_targets.count(); ++i)
        if (m_targets[i].window == window) {
            m_targets.removeAt(i);
            break;
        }
    for (int i = m_finishes.count() - 1; i >= 0; --i)
        if (m_finishes[i] == window) m_finishes.removeAt(i);
}

CX11EventTarget* CX11Display::findTarget(Window window) const
{
    for (const CTargetEntry& e : m_targets)
        if (e.window == window) return e.target;
    return nullptr;
}

void CX11Display::addWatch(Window window, CX11EventTarget* target)
{
    bool watched = false;
    for (const CTargetEntry& e : m_watches) {
        if (e.window == window && e.target == target) return;
        watched = watched || e.window == window;
    }
    m_watches.append(CTargetEntry{window, target});
    // Our mask on another client's window is ours alone: its owner's events are unaffected.
    if (!watched) {
        CX11ErrorTrap trap(m_display);
        XSelectInput(m_display, window, StructureNotifyMask);
        trap.sync();
    }
}

void CX11Display::removeWatch(Window window, CX11EventTarget* target)
{
    bool still = false;
    for (int i = m_watches.count() - 1; i >= 0; --i) {
        if (m_watches[i].window != window) continue;
        if (m_watches[i].target == target)
            m_watches.removeAt(i);
        else
            still = true;
    }
    // Our own windows keep the mask they were made with.
    if (!still && !findTarget(window) && m_display) {
        // The window may be gone already.
        CX11ErrorTrap trap(m_display);
        XSelectInput(m_display, window, NoEventMask);
        trap.sync();
    }
}

void CX11Display::requestFinish(Window window)
{
    if (m_finishes.indexOf(window) < 0) m_finishes.append(window);
    if (m_dispatching == 0) schedule();
}

void CX11Display::schedule()
{
    if (m_posted) return;
    CMainLoop* loop = CMainLoop::installed();
    if (!loop) return;
    m_posted = true;
    loop->post(&CX11Display::onPosted, nullptr, m_generation);
}

void CX11Display::onPosted(void*, uint64_t generation)
{
    // A post may outlive the connection it was made for.
    CX11Display* display = g_current;
    if (!display || display->m_generation != generation) return;
    display->m_posted = false;
    display->dispatchEvents();
}

void CX11Display::onReadable(void*, int)
{
    if (CX11Display* display = g_current) display->dispatchEvents();
}

void CX11Display::flush()
{
    XFlush(m_display);
    if (XQLength(m_display) > 0 && m_dispatching == 0) schedule();
}

void CX11Display::runFinishes()
{
    // Taken whole: finishing may ask for more, which the next round does.
    CArray<Window, 8> batch;
    batch.assign(m_finishes);
    m_finishes.clear();
    for (Window w : batch)
        if (CX11EventTarget* target = findTarget(w)) target->finishXEvents();
}

void CX11Display::dispatchEvents()
{
    // A handler may close the last window: the connection lives until the batch is done.
    ++m_references;
    ++m_dispatching;
    // Painting can read events ahead (its sync) and ask for more finishes; a few rounds catch
    // up with that, the rest waits for the next turn of the loop.
    for (int round = 0; round < 4; ++round) {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (m_hasRandR && event.type == m_randrEvent + RRScreenChangeNotify) {
                XRRUpdateConfiguration(&event);
                m_originKnown = false;
                continue;
            }
            const Window w = event.xany.window;
            if (event.type == PropertyNotify && m_managerProbe && w == m_managerProbe) {
                takeManagerAnswer(event.xproperty);
                continue;
            }
            if (CX11EventTarget* target = findTarget(w)) target->handleXEvent(event);
            dispatchToWatches(w, event);
        }
        if (m_finishes.isEmpty()) break;
        runFinishes();
    }
    --m_dispatching;
    if (m_display && (XQLength(m_display) > 0 || !m_finishes.isEmpty())) schedule();
    release();
}

void CX11Display::dispatchToWatches(Window window, XEvent& event)
{
    CArray<CX11EventTarget*, 4> targets;
    for (const CTargetEntry& e : m_watches)
        if (e.window == window) targets.append(e.target);
    for (CX11EventTarget* t : targets) {
        // An earlier watcher's handler may have ended a later one.
        bool still = false;
        for (const CTargetEntry& e : m_watches) still = still || (e.window == window && e.target == t);
        if (still) t->handleXEvent(event);
    }
}

// ---- Screens and cursor -------------------------------------------------------------------------

void CX11Display::readScreens(CArray<CScreenRect, 4>& frames, int* mainIndex)
{
    frames.clear();
    int main = -1;
    if (m_hasRandR) {
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(m_display, m_root)) {
            const RROutput primary = XRRGetOutputPrimary(m_display, m_root);
            for (int c = 0; c < res->ncrtc; ++c) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, res, res->crtcs[c]);
                if (!crtc) continue;
                if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
                    for (int o = 0; o < crtc->noutput; ++o)
                        if (primary != None && crtc->outputs[o] == primary) main = frames.count();
                    frames.append(CScreenRect{crtc->x, crtc->y, int32_t(crtc->width), int32_t(crtc->height)});
                }
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeScreenResources(res);
        }
    }
    if (frames.isEmpty())
        frames.append(CScreenRect{0, 0, DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen)});
    for (int i = 0; i < frames.count() && main < 0; ++i)
        if (frames[i].x == 0 && frames[i].y == 0) main = i;
    *mainIndex = main < 0 ? 0 : main;
}

void CX11Display::getScreens(CArray<CScreenRect, 4>& frames, CArray<CScreenRect, 4>& visible, int* mainIndex)
{
    readScreens(frames, mainIndex);
    visible.clear();
    // The desktop's work area, where the window manager publishes one.
    CScreenRect work;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_root, m_atoms[kNetWorkarea], 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count >= 4) {
            const long* v = reinterpret_cast<const long*>(data);
            work = CScreenRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
        }
        XFree(data);
    }
    const int32_t ox = frames[*mainIndex].x, oy = frames[*mainIndex].y;
    for (CScreenRect& f : frames) {
        CScreenRect v = work.width > 0 && work.height > 0 ? intersect(f, work) : f;
        if (v.width <= 0 || v.height <= 0) v = f;
        f.x -= ox;
        f.y -= oy;
        v.x -= ox;
        v.y -= oy;
        visible.append(v);
    }
    flush();
}

bool CX11Display::hasProperty(Display* d, Window window, Atom property)
{
    if (property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                          &after, &data) == Success &&
                       type != None;
    if (data) XFree(data);
    return found;
}

bool CX11Display::queryHostWindow(unsigned long inner, CHostWindowPlace* place)
{
    CX11Display probe;
    if (CError* e = probe.open(false)) {
        CError::release(e);
        return false;
    }
    return probe.readHostWindow(inner, place);
}

namespace {

// A window's whole rectangle, its border included, in the coordinates of `base` (the root, or
// an ancestor); false when it cannot be read.
bool wholeRectOf(Display* d, Window base, Window w, CScreenRect* r)
{
    XWindowAttributes a;
    int x = 0, y = 0;
    Window child = None;
    if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, base, 0, 0, &x, &y, &child)) return false;
    *r = CScreenRect{x - a.border_width, y - a.border_width, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    return true;
}

}  // namespace

namespace {

// What `outside` takes around `inside` on each side (nothing where it takes less).
CFrameInsets insetsOf(const CScreenRect& inside, const CScreenRect& outside)
{
    return CFrameInsets{std::max(0, inside.x - outside.x), std::max(0, inside.y - outside.y),
                        std::max(0, (outside.x + outside.width) - (inside.x + inside.width)),
                        std::max(0, (outside.y + outside.height) - (inside.y + inside.height))};
}

}  // namespace

bool CX11Display::readFrameExtents(Display* d, Window window, Atom property, CFrameInsets* insets)
{
    if (property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = false;
    CX11ErrorTrap trap(d);
    if (XGetWindowProperty(d, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && type == XA_CARDINAL && format == 32 && count == 4) {
        const long* e = reinterpret_cast<const long*>(data);
        // Any client may write the property: a frame wider than a screen is no frame.
        auto side = [](long v) { return int32_t(v < 0 ? 0 : v > 4096 ? 4096 : v); };
        *insets = CFrameInsets{side(e[0]), side(e[2]), side(e[1]), side(e[3])};
        ok = true;
    }
    if (data) XFree(data);
    return trap.sync() == 0 && ok;
}

bool CX11Display::readHostWindow(unsigned long innerId, CHostWindowPlace* place)
{
    Display* d = m_display;
    const Window inner = Window(innerId);
    CX11ErrorTrap trap(d);
    // The host's top-level window is the client the manager knows (WM_STATE once it manages
    // it, _NET_FRAME_EXTENTS once it framed it), else the ancestor below the root; a
    // reparenting manager's frame is the ancestor below the root then.
    const Atom wmState = XInternAtom(d, "WM_STATE", True);
    const Atom extentsAtom = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
    Window at = inner, client = None, outer = None;
    // Bounded: a damaged tree must not hang the editor.
    for (int depth = 0; depth < 64 && outer == None; ++depth) {
        if (client == None && (hasProperty(d, at, wmState) || hasProperty(d, at, extentsAtom))) client = at;
        Window rootWindow = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, at, &rootWindow, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == None || parent == rootWindow)
            outer = at;
        else
            at = parent;
    }
    const Window top = client != None ? client : outer;
    // The manager moves its frame in its own time, between any two requests: only the outermost
    // window is placed on the root, and all inside it is measured from it, so that a move
    // between two readings never passes for a frame as wide as the move.
    XWindowAttributes outside;
    int rx = 0, ry = 0;
    Window child = None;
    if (top == None || !XGetWindowAttributes(d, outer, &outside) ||
        !XTranslateCoordinates(d, outer, m_root, 0, 0, &rx, &ry, &child))
        return false;
    CScreenRect view, whole;
    if (!wholeRectOf(d, outer, top, &whole)) return false;
    {
        XWindowAttributes a;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(d, inner, &a) || !XTranslateCoordinates(d, inner, outer, 0, 0, &x, &y, &child))
            return false;
        view = CScreenRect{rx + x, ry + y, a.width, a.height};
    }
    whole.x += rx;
    whole.y += ry;
    // A host's window smaller than the view (a window manager cut one larger than its screen)
    // hides what the host has right of and below it: borders as wide as the one on its left.
    const int32_t left = std::max(0, view.x - whole.x);
    if (whole.x + whole.width < view.x + view.width + left) whole.width = view.x + view.width + left - whole.x;
    if (whole.y + whole.height < view.y + view.height + left) whole.height = view.y + view.height + left - whole.y;
    place->host = insetsOf(view, whole);
    const CScreenRect hostWhole = whole;
    // The manager's frame: what it says of it (_NET_FRAME_EXTENTS: left, right, top, bottom),
    // else the frame window it put the host's window in.
    CFrameInsets extents;
    bool framed = readFrameExtents(d, top, extentsAtom, &extents);
    if (framed) {
        whole.x -= extents.left;
        whole.y -= extents.top;
        whole.width += extents.left + extents.right;
        whole.height += extents.top + extents.bottom;
    }
    if (!framed && outer != top) {
        const int32_t bw = outside.border_width;
        whole = CScreenRect{rx - bw, ry - bw, outside.width + 2 * bw, outside.height + 2 * bw};
        framed = true;
    }
    // A manager that runs frames the window once it manages it; without one nothing will.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    framed = framed || client != None || !hasProperty(d, m_root, check);
    place->framed = framed;
    place->frame = insetsOf(view, whole);
    place->manager = insetsOf(hostWhole, whole);
    CArray<CScreenRect, 4> frames, parts;
    int main = 0;
    getScreens(frames, parts, &main);
    int32_t ox = 0, oy = 0;
    screenOrigin(&ox, &oy);
    view.x -= ox;
    view.y -= oy;
    whole.x -= ox;
    whole.y -= oy;
    place->view = view;
    // The screen that shows most of the host's window.
    int64_t best = 0;
    place->visible = main >= 0 && main < parts.count() ? parts[main] : CScreenRect{};
    for (int i = 0; i < frames.count(); ++i) {
        const CScreenRect& f = frames[i];
        const int64_t w = std::min(int64_t(whole.x) + whole.width, int64_t(f.x) + f.width) - std::max(whole.x, f.x);
        const int64_t h = std::min(int64_t(whole.y) + whole.height, int64_t(f.y) + f.height) - std::max(whole.y, f.y);
        if (w > 0 && h > 0 && w * h > best) {
            best = w * h;
            place->visible = parts[i];
        }
    }
    return trap.sync() == 0;
}

namespace {

// What the window manager told of the frame it puts around a new top-level window, for the
// process: four sides of 16 bits each, the bottom kept one up; 0 while it has not told it.
constinit std::atomic<uint64_t> g_managerFrame{0};

uint64_t packFrame(const CFrameInsets& f)
{
    auto side = [](int32_t v) { return uint64_t(std::clamp(v, 0, 0x7FFF)); };
    return side(f.left) << 48 | side(f.top) << 32 | side(f.right) << 16 | (side(f.bottom) + 1);
}

}  // namespace

bool CX11Display::managerFrame(CFrameInsets* frame)
{
    const uint64_t packed = g_managerFrame.load(std::memory_order_acquire);
    if (!packed) return false;
    *frame = CFrameInsets{int32_t(packed >> 48), int32_t((packed >> 32) & 0xFFFF), int32_t((packed >> 16) & 0xFFFF),
                          int32_t(packed & 0xFFFF) - 1};
    return true;
}

void CX11Display::forgetManagerFrame() { g_managerFrame.store(0, std::memory_order_release); }

void CX11Display::askManagerFrame()
{
    if (m_managerAsked || g_managerFrame.load(std::memory_order_acquire)) return;
    m_managerAsked = true;
    CX11ErrorTrap trap(m_display);
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", True);
    if (!hasProperty(m_display, m_root, check)) {
        g_managerFrame.store(packFrame(CFrameInsets{}), std::memory_order_release);
        return;
    }
    // A manager that supports it answers the request on a window it has not mapped: the frame
    // it would give an ordinary, resizable top-level window, as a host's is.
    const Atom request = XInternAtom(m_display, "_NET_REQUEST_FRAME_EXTENTS", True);
    const Atom supported = XInternAtom(m_display, "_NET_SUPPORTED", True);
    if (request == None || supported == None) return;
    bool offered = false;
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; type == XA_ATOM && format == 32 && i < count && !offered; ++i)
                offered = atoms[i] == request;
        }
        if (data) XFree(data);
    }
    if (!offered) return;
    m_managerProbe = XCreateSimpleWindow(m_display, m_root, 0, 0, 400, 300, 0, 0, 0);
    XSelectInput(m_display, m_managerProbe, PropertyChangeMask);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = m_managerProbe;
    message.xclient.message_type = request;
    message.xclient.format = 32;
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    flush();
}

void CX11Display::takeManagerAnswer(const XPropertyEvent& event)
{
    const Atom extents = XInternAtom(m_display, "_NET_FRAME_EXTENTS", True);
    if (event.atom != extents || extents == None) return;
    CFrameInsets frame;
    if (readFrameExtents(m_display, m_managerProbe, extents, &frame))
        g_managerFrame.store(packFrame(frame), std::memory_order_release);
    CX11ErrorTrap trap(m_display);
    XDestroyWindow(m_display, m_managerProbe);
    m_managerProbe = 0;
    flush();
}

void CX11Display::screenOrigin(int32_t* x, int32_t* y)
{
    if (!m_originKnown) {
        CArray<CScreenRect, 4> frames;
        int main = 0;
        readScreens(frames, &main);
        m_originX = frames[main].x;
        m_originY = frames[main].y;
        m_originKnown = true;
        flush();
    }
    *x = m_originX;
    *y = m_originY;
}

void CX11Display::warpPointer(double x, double y)
{
    int32_t ox = 0, oy = 0;
    screenOrigin(&ox, &oy);
    const int rx = int(std::lround(x)) + ox, ry = int(std::lround(y)) + oy;
    m_warpSerial = NextRequest(m_display);
    m_warpX = rx;
    m_warpY = ry;
    m_warpPending = true;
    XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, rx, ry);
    flush();
}

bool CX11Display::queryPointer(double* x, double* y, unsigned int* state)
{
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(m_display, m_root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    int32_t ox = 0, oy = 0;
    screenOrigin(&ox, &oy);
    *x = double(rx - ox);
    *y = double(ry - oy);
    *state = mask;
    return true;
}

bool CX11Display::isWarpMotion(const XMotionEvent& motion)
{
    if (!m_warpPending) return false;
    // Serials grow (with wrap-around): the event was made before the server saw the warp.
    if (long(motion.serial - m_warpSerial) < 0) return true;
    // The first motion after the warp: its echo, or the user's next move.
    m_warpPending = false;
    return motion.x_root == m_warpX && motion.y_root == m_warpY;
}

void CX11Display::setCursorVisible(bool visible)
{
    if (!m_hasXFixes || visible == !m_cursorHidden) return;
    if (visible)
        XFixesShowCursor(m_display, m_root);
    else
        XFixesHideCursor(m_display, m_root);
    m_cursorHidden = !visible;
    flush();
}

}  // namespace qel
