#include "Platform/CX11ContentView.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CCacheLines.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"
#include "Other/CLinearBitmap.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11DropTarget.h"
#include "Platform/CX11ErrorTrap.h"
#include "Platform/CX11PixelSwap.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

namespace qel {

namespace {

// XEMBED protocol version 0, client mapped.
constexpr long kXEmbedMapped = 1;

constexpr long kViewEvents = ExposureMask | StructureNotifyMask | VisibilityChangeMask | ButtonPressMask |
                             ButtonReleaseMask | PointerMotionMask | LeaveWindowMask;
constexpr long kKeyEvents = KeyPressMask | KeyReleaseMask;

// Button codes of the framework's pointer events.
constexpr int32_t kButtonLeft = 76;   // 'L'
constexpr int32_t kButtonRight = 82;  // 'R'
constexpr int32_t kButtonNone = 63;   // '?'

// The special keys, searched in order; the first match wins.
struct CKeyRow {
    KeySym keysym;
    int32_t code;
};
const CKeyRow kKeyTable[] = {
    {XK_Escape, 0xE001},    {XK_Insert, 0xE002},       {XK_KP_Insert, 0xE002},    {XK_Delete, 0xE003},
    {XK_KP_Delete, 0xE003}, {XK_BackSpace, 0xE004},    {XK_Tab, 0xE005},          {XK_ISO_Left_Tab, 0xE005},
    {XK_KP_Tab, 0xE005},    {XK_Return, 0xE006},       {XK_KP_Enter, 0xE006},     {XK_Home, 0xE007},
    {XK_KP_Home, 0xE007},   {XK_End, 0xE008},          {XK_KP_End, 0xE008},       {XK_Page_Up, 0xE009},
    {XK_KP_Page_Up, 0xE009}, {XK_Page_Down, 0xE00A},   {XK_KP_Page_Down, 0xE00A}, {XK_Left, 0xE00B},
    {XK_KP_Left, 0xE00B},   {XK_Right, 0xE00C},        {XK_KP_Right, 0xE00C},     {XK_Up, 0xE00D},
    {XK_KP_Up, 0xE00D},     {XK_Down, 0xE00E},         {XK_KP_Down, 0xE00E},
};

// Characters of the keypad (with Num Lock), and the euro sign's own keysym.
const CKeyRow kKeypadChars[] = {
    {XK_KP_Space, ' '},    {XK_KP_Equal, '='},     {XK_KP_Multiply, '*'}, {XK_KP_Add, '+'},
    {XK_KP_Separator, ','}, {XK_KP_Subtract, '-'}, {XK_KP_Decimal, '.'},  {XK_KP_Divide, '/'},
    {XK_EuroSign, 0x20AC},
};

constinit CX11ContentView::CKeyOwnerProc g_keyOwnerProc = nullptr;
constinit bool g_keysWanted = false;

// Every view alive, for the key events they take from the server.
CArray<CX11ContentView*, 8>& liveViews()
{
    static CArray<CX11ContentView*, 8> views;
    return views;
}

// Bits and position of one channel in a pixel value.
struct CChannel {
    int shift = 0;
    int bits = 8;
    static CChannel of(unsigned long mask)
    {
        CChannel c;
        if (!mask) return c;
        c.shift = __builtin_ctzl(mask);
        c.bits = __builtin_popcountl(mask);
        return c;
    }
    uint32_t place(uint32_t value8) const
    {
        return bits >= 8 ? value8 << (shift + bits - 8) : (value8 >> (8 - bits)) << shift;
    }
};

}  // namespace

// The X side of a view: its window, the drawing context and the staging image the tiles are
// converted into before the server reads them.
struct CX11ContentView::CState : CX11EventTarget {
    CX11ContentView* view = nullptr;
    CX11Display* display = nullptr;
    Window window = 0;
    bool destroyed = false;
    GC gc = nullptr;
    CX11DropTarget* dropTarget = nullptr;

    // Staging image, as large as the view (grown when the view grows).
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmAttached = false;
    uint8_t* plainData = nullptr;
    bool shmPending = false;
    bool shmRefused = false;

    // Pixel layout of the image: fast cases, or channel by channel.
    int redShift = 16, greenShift = 8, blueShift = 0;
    bool byteLayout = false;
    uint32_t fill = 0;
    CChannel red, green, blue;

    // Exposed or requested area waiting for its "paint" (points), and whether the server
    // exposed any of it (then all of it is shown again, not only what was painted anew).
    int32_t dirtyLeft = 0, dirtyTop = 0, dirtyRight = 0, dirtyBottom = 0;
    bool exposed = false;

    // The window the view was made in (the host's, or our own window), and, for the host's, the
    // size it was last seen at: a size the host gives it without telling the editor (no
    // onSize) is told to the window object ("update-host-size").
    Window parent = 0;
    int parentWidth = 0, parentHeight = 0;
    // Whether the user can see the view (a view in the host's window only: a host often just
    // unmaps its window when the editor is closed): viewable (it and every window above it
    // mapped) and not wholly covered. The host's windows above it are watched for it.
    bool tracksShown = false;
    bool viewable = true;
    bool obscured = false;
    CArray<Window, 8> ancestors;
    // Multiple clicks, counted here: the server reports single presses.
    unsigned int clickButton = 0;
    Time clickTime = 0;
    int clickX = 0, clickY = 0;
    int32_t clickCount = 0;

    void addDirty(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        if (w <= 0 || h <= 0) return;
        if (dirtyRight <= dirtyLeft || dirtyBottom <= dirtyTop) {
            dirtyLeft = x;
            dirtyTop = y;
            dirtyRight = x + w;
            dirtyBottom = y + h;
        } else {
            if (x < dirtyLeft) dirtyLeft = x;
            if (y < dirtyTop) dirtyTop = y;
            if (x + w > dirtyRight) dirtyRight = x + w;
            if (y + h > dirtyBottom) dirtyBottom = y + h;
        }
        display->requestFinish(window);
    }

    bool isShown() const { return viewable && !obscured; }

    // The host's windows from the one the view was made in up to the top level.
    void watchAncestors()
    {
        unwatchAncestors();
        Display* d = display->display();
        CX11ErrorTrap trap(d);
        Window w = parent;
        for (int depth = 0; w != None && depth < 64; ++depth) {
            Window root = None, up = None, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(d, w, &root, &up, &children, &count)) break;
            if (children) XFree(children);
            ancestors.append(w);
            display->addWatch(w, this);
            if (up == None || up == root) break;
            w = up;
        }
        trap.sync();
    }

    void unwatchAncestors()
    {
        for (Window w : ancestors) display->removeWatch(w, this);
        ancestors.clear();
    }

    bool readViewable()
    {
        Display* d = display->display();
        CX11ErrorTrap trap(d);
        XWindowAttributes attrs;
        const bool ok = XGetWindowAttributes(d, window, &attrs) != 0;
        return trap.sync() == 0 && ok && attrs.map_state == IsViewable;
    }

    // The host window's size as the server has it now; false when the window is gone.
    bool readParentSize(int* width, int* height)
    {
        Display* d = display->display();
        CX11ErrorTrap trap(d);
        Window root = 0;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        const bool ok = XGetGeometry(d, parent, &root, &x, &y, &w, &h, &border, &depth) != 0;
        if (trap.sync() != 0 || !ok) return false;
        *width = int(w);
        *height = int(h);
        return true;
    }

    // Tells the window object when the view is hidden or shown again, and whether it is
    // mapped at all (a covered view is still there); the view may go with the event.
    void setShown(bool viewableNow, bool obscuredNow)
    {
        const bool before = isShown(), viewableBefore = viewable;
        viewable = viewableNow;
        obscured = obscuredNow;
        if (!tracksShown || (isShown() == before && viewable == viewableBefore)) return;
        CAttrMap p;
        p.setInt("is-visible", isShown() ? 1 : 0);
        p.setInt("is-viewable", viewable ? 1 : 0);
        view->runOwnerEvent("update-visibility", &p);
    }

    // Map, unmap and reparenting of the view or of a window above it.
    bool structureEvent(XEvent& event)
    {
        switch (event.type) {
        case UnmapNotify:
            setShown(false, obscured);
            return true;
        case MapNotify:
            setShown(readViewable(), obscured);
            return true;
        case ReparentNotify:
            watchAncestors();
            setShown(readViewable(), obscured);
            return true;
        case ConfigureNotify: {
            const XConfigureEvent& c = event.xconfigure;
            // A move, or a size already followed: any later size brings an event of its own.
            if (c.window != parent || (c.width == parentWidth && c.height == parentHeight)) return true;
            // The event tells a size the window had: on a busy machine the host may have sized it
            // again before the event is read (its remembered size, then the one the editor asked
            // for). Only the size it has now is followed, else the older one would be taken last.
            int width = 0, height = 0;
            if (!readParentSize(&width, &height) || (width == parentWidth && height == parentHeight)) return true;
            parentWidth = width;
            parentHeight = height;
            CAttrMap p;
            p.setInt("width", width);
            p.setInt("height", height);
            view->runOwnerEvent("update-host-size", &p);
            return true;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == window) return false;
            // A window above that went: our own goes with it, and says so.
            if (int i = ancestors.indexOf(event.xdestroywindow.window); i >= 0) {
                display->removeWatch(ancestors[i], this);
                ancestors.removeAt(i);
            }
            return true;
        default:
            return false;
        }
    }

    void handleXEvent(XEvent& event) override
    {
        // The host's windows above the view tell their structure; the rest of what names
        // another window (messages through the drop proxy) goes on below.
        if (event.xany.window != window && tracksShown && structureEvent(event)) return;
        switch (event.type) {
        case Expose:
            exposed = true;
            addDirty(event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height);
            // Only a window the user can see is exposed.
            if (tracksShown && !isShown()) setShown(true, false);
            break;
        case VisibilityNotify:
            setShown(true, event.xvisibility.state == VisibilityFullyObscured);
            break;
        case UnmapNotify:
        case MapNotify:
        case ReparentNotify:
            if (tracksShown) structureEvent(event);
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window != window) break;
            destroyed = true;
            display->removeTarget(window);
            // The view may go with the event: nothing of it is touched after.
            if (view->m_needDestroyOwner && view->m_owner) {
                view->m_needDestroyOwner = false;
                view->runOwnerEvent("close-window", nullptr);
            }
            break;
        // The input: the window object may close the view while it handles an event, so
        // nothing of the view is touched after the event ran.
        case ButtonPress:
        case ButtonRelease:
            buttonEvent(event.xbutton);
            break;
        case MotionNotify:
            motionEvent(event.xmotion);
            break;
        case LeaveNotify:
            // Crossings into a child window or caused by grabs are not the pointer leaving.
            if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior)
                view->runOwnerEvent("mouse-exit", nullptr);
            break;
        case KeyPress:
            keyEvent(event.xkey);
            break;
        default:
            if (dropTarget) dropTarget->handleXEvent(event);
            break;
        }
    }

    void removeDropTarget()
    {
        if (!dropTarget) return;
        if (Window top = dropTarget->proxiedWindow()) display->removeTarget(top);
        delete dropTarget;
        dropTarget = nullptr;
    }

    static void filesDropped(void* context, const CStringArray& paths, const CStringArray& unopenable, int rootX,
                             int rootY)
    {
        auto* s = static_cast<CState*>(context);
        int32_t ox = 0, oy = 0;
        s->display->screenOrigin(&ox, &oy);
        const uint64_t refused = CMemPool::refusedAllocations();
        CAttrMap p;
        for (int i = 0; i < paths.count(); ++i) p.setString(CString::fromInt(i).cstr(), paths[i]);
        p.setInt("count", paths.count());
        // Files dropped whose names open no file ("unopenable-0" ...), for the receiver to tell.
        for (int i = 0; i < unopenable.count(); ++i) {
            CString key("unopenable-");
            key.append(CString::fromInt(i));
            p.setString(key.cstr(), unopenable[i]);
        }
        p.setInt("unopenable-count", unopenable.count());
        p.setDouble("x", double(rootX - ox));
        p.setDouble("y", double(rootY - oy));
        // A drop whose files found no memory on their way is not handed on as another one.
        if (CMemPool::refusedAllocations() != refused) {
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CX11ContentView_filesDropped_NoMemory Out of memory: the dropped files were "
                                     "not taken."));
            return;
        }
        s->view->runOwnerEvent("drop-files", &p);
    }

    // What every pointer event carries: the position in screen points, the buttons held once
    // the event is done, and the modifiers.
    void pointerParams(CAttrMap& p, unsigned int state, int xRoot, int yRoot, bool left, bool right) const
    {
        int32_t ox = 0, oy = 0;
        display->screenOrigin(&ox, &oy);
        p.setDouble("x", double(xRoot - ox));
        p.setDouble("y", double(yRoot - oy));
        p.setInt("is-button-l", left ? 1 : 0);
        p.setInt("is-button-r", right ? 1 : 0);
        p.setInt("is-alt", (state & Mod1Mask) ? 1 : 0);
        p.setInt("is-ctrl", (state & ControlMask) ? 1 : 0);
        p.setInt("is-shift", (state & ShiftMask) ? 1 : 0);
    }

    void buttonEvent(const XButtonEvent& b)
    {
        const bool down = b.type == ButtonPress;
        bool left = (b.state & Button1Mask) != 0, right = (b.state & Button3Mask) != 0;
        if (b.button == Button1) left = down;
        if (b.button == Button3) right = down;
        CAttrMap p;
        if (b.button == Button4 || b.button == Button5) {
            // One wheel step is one press; its release says nothing more.
            if (!down) return;
            p.setInt("delta", b.button == Button4 ? 1 : -1);
            pointerParams(p, b.state, b.x_root, b.y_root, left, right);
            view->runOwnerEvent("mouse-wheel", &p);
            return;
        }
        // Sideways scrolling has no framework event.
        if (b.button == 6 || b.button == 7) return;
        if (down) {
            const bool again = b.button == clickButton && clickCount > 0 && b.time - clickTime <= Time(kMultiClickMs) &&
                               std::abs(b.x_root - clickX) <= kMultiClickDistance &&
                               std::abs(b.y_root - clickY) <= kMultiClickDistance;
            clickCount = again ? clickCount + 1 : 1;
            clickButton = b.button;
            clickTime = b.time;
            clickX = b.x_root;
            clickY = b.y_root;
        }
        // A release belongs to the click its press counted.
        const int32_t count = b.button == clickButton ? clickCount : 1;
        // Back and forward are the framework's extra buttons 3 and 4; the middle button is 2.
        int32_t code = int32_t(b.button);
        if (b.button == Button1) code = kButtonLeft;
        if (b.button == Button3) code = kButtonRight;
        if (b.button == 8) code = 3;
        if (b.button == 9) code = 4;
        p.setInt("button", code);
        p.setInt("is-button-down", down ? 1 : 0);
        p.setInt("is-double-click", count % 2 == 0 ? 1 : 0);
        pointerParams(p, b.state, b.x_root, b.y_root, left, right);
        if (code == 3 || code == 4) {
            p.setInt("xbutton", code == 4 ? 1 : 2);
            view->runOwnerEvent("mouse-xbutton", &p);
            return;
        }
        view->runOwnerEvent("mouse-button", &p);
    }

    void motionEvent(const XMotionEvent& first)
    {
        // Only the last of a run of moves matters; each one passes the warp filter in turn.
        XMotionEvent m = first;
        bool echo = display->isWarpMotion(m);
        Display* d = display->display();
        while (XEventsQueued(d, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(d, &next);
            if (next.type != MotionNotify || next.xmotion.window != window) break;
            XNextEvent(d, &next);
            m = next.xmotion;
            echo = display->isWarpMotion(m);
        }
        if (echo) return;
        CAttrMap p;
        pointerParams(p, m.state, m.x_root, m.y_root, (m.state & Button1Mask) != 0, (m.state & Button3Mask) != 0);
        view->runOwnerEvent("mouse-move", &p);
    }

    void keyEvent(XKeyEvent& k)
    {
        if (!view->m_owner) return;
        bool any = false;
        CX11ContentView* target = g_keyOwnerProc ? g_keyOwnerProc(&any) : nullptr;
        // Keys are the host's while none of our windows holds keyboard input, and a window
        // that holds it without a view of its own takes none.
        if (!any || !target || !target->m_state || target->m_state->destroyed) return;
        target->m_state->raiseKey(k);
    }

    void raiseKey(XKeyEvent& k)
    {
        char text[16];
        KeySym keysym = NoSymbol;
        XLookupString(&k, text, int(sizeof text), &keysym, nullptr);
        CAttrMap p;
        p.setInt("is-alt", (k.state & Mod1Mask) ? 1 : 0);
        p.setInt("is-ctrl", (k.state & ControlMask) ? 1 : 0);
        p.setInt("is-shift", (k.state & ShiftMask) ? 1 : 0);
        p.setInt("keycode", frameworkKeyCode(keysym));
        view->runOwnerEvent("key-press", &p);
    }

    void finishXEvents() override
    {
        if (dirtyRight <= dirtyLeft || dirtyBottom <= dirtyTop) return;
        CAttrMap p;
        p.setDouble("x", dirtyLeft);
        p.setDouble("y", dirtyTop);
        p.setDouble("width", dirtyRight - dirtyLeft);
        p.setDouble("height", dirtyBottom - dirtyTop);
        p.setInt("is-exposed", exposed ? 1 : 0);
        dirtyLeft = dirtyTop = dirtyRight = dirtyBottom = 0;
        exposed = false;
        view->runOwnerEvent("paint", &p);
    }

    void freeImage()
    {
        if (!image) return;
        Display* d = display->display();
        if (shmAttached) {
            XShmDetach(d, &shm);
            // The server must have let go of the segment before it is unmapped here.
            XSync(d, False);
            XDestroyImage(image);
            shmdt(shm.shmaddr);
            shmAttached = false;
        } else {
            image->data = nullptr;
            XDestroyImage(image);
            std::free(plainData);
            plainData = nullptr;
        }
        image = nullptr;
        shmPending = false;
    }

    bool attachShm(int32_t w, int32_t h)
    {
        Display* d = display->display();
        XImage* made = XShmCreateImage(d, display->visual(), unsigned(display->depth()), ZPixmap, nullptr, &shm,
                                       unsigned(w), unsigned(h));
        if (!made) return false;
        shm.shmid = shmget(IPC_PRIVATE, size_t(made->bytes_per_line) * size_t(made->height), IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            XDestroyImage(made);
            return false;
        }
        shm.shmaddr = made->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        bool attached = shm.shmaddr != reinterpret_cast<char*>(-1);
        if (attached) {
            // A server that cannot reach our memory (another host, another IPC namespace)
            // answers with an error: then plain image requests are used.
            CX11ErrorTrap trap(d);
            attached = XShmAttach(d, &shm) && trap.sync() == 0;
        }
        // Removed now, freed when both sides have let go.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
            made->data = nullptr;
            XDestroyImage(made);
            return false;
        }
        image = made;
        shmAttached = true;
        return true;
    }

    bool ensureImage(int32_t w, int32_t h)
    {
        if (image && image->width >= w && image->height >= h) return true;
        if (image) {
            if (image->width > w) w = image->width;
            if (image->height > h) h = image->height;
        }
        freeImage();
        if (w <= 0 || h <= 0) return false;
        if (display->hasShm() && !shmRefused) {
            if (attachShm(w, h)) return setLayout();
            shmRefused = true;
        }
        Display* d = display->display();
        image = XCreateImage(d, display->visual(), unsigned(display->depth()), ZPixmap, 0, nullptr, unsigned(w),
                             unsigned(h), 32, 0);
        if (!image) return false;
        plainData = static_cast<uint8_t*>(std::malloc(size_t(image->bytes_per_line) * size_t(h)));
        if (!plainData) {
            XDestroyImage(image);
            image = nullptr;
            return false;
        }
        image->data = reinterpret_cast<char*>(plainData);
        return setLayout();
    }

    bool setLayout()
    {
        int r = 0, g = 0, b = 0;
        byteLayout = image->bits_per_pixel == 32 && display->pixelShifts(&r, &g, &b);
        redShift = r;
        greenShift = g;
        blueShift = b;
        red = CChannel::of(image->red_mask ? image->red_mask : display->visual()->red_mask);
        green = CChannel::of(image->green_mask ? image->green_mask : display->visual()->green_mask);
        blue = CChannel::of(image->blue_mask ? image->blue_mask : display->visual()->blue_mask);
        const unsigned long rgb = display->visual()->red_mask | display->visual()->green_mask | display->visual()->blue_mask;
        // A visual with alpha bits shows the pixels opaque.
        fill = display->depth() == 32 ? uint32_t(~rgb) : 0u;
        return true;
    }

    uint32_t toPixel(uint32_t p) const
    {
        const uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        if (byteLayout) return fill | (r << redShift) | (g << greenShift) | (b << blueShift);
        return red.place(r) | green.place(g) | blue.place(b);
    }

    // The image's lines of `n` pixels from (x, y), fetched ahead of convertRow (32-bit images).
    void prefetchRow(int32_t x, int32_t n, int32_t y) const
    {
        if (image->bits_per_pixel != 32 || n <= 0) return;
        CCacheLines::fetch(image->data + int64_t(y) * image->bytes_per_line + int64_t(x) * 4, int64_t(n) * 4);
    }

    // One row of `n` bitmap pixels (memory order red, green, blue, fourth byte) into the image.
    void convertRow(const uint32_t* src, int32_t n, int32_t x, int32_t y)
    {
        if (image->bits_per_pixel != 32) {
            for (int32_t i = 0; i < n; ++i) XPutPixel(image, x + i, y, toPixel(src[i]));
            return;
        }
        auto* dst = reinterpret_cast<uint32_t*>(image->data + int64_t(y) * image->bytes_per_line) + x;
        const bool swap = image->byte_order != LSBFirst;
        if (byteLayout && !swap && redShift == 16 && greenShift == 8 && blueShift == 0) {
            CX11PixelSwap::swapRedBlue(dst, src, n, fill);  // the usual screen
        } else if (byteLayout && !swap && redShift == 0 && greenShift == 8 && blueShift == 16) {
            for (int32_t i = 0; i < n; ++i) dst[i] = fill | (src[i] & 0x00FFFFFFu);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t v = toPixel(src[i]);
                dst[i] = swap ? __builtin_bswap32(v) : v;
            }
        }
    }
};

CError* CX11ContentView::create(CX11ContentView** out, unsigned long parent, int32_t width, int32_t height,
                                bool embedded)
{
    *out = nullptr;
    CX11Display* display = nullptr;
    if (CError* e = CX11Display::acquire(&display)) return QEL_PASS(e, CString::empty());
    auto* view = new CX11ContentView();
    auto* state = view ? new (std::nothrow) CState() : nullptr;
    if (!state) {
        delete view;
        display->release();
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CX11ContentView_create_NoMemory Out of memory.");
    }
    view->m_state = state;
    state->view = view;
    state->display = display;
    view->m_width = width < 1 ? 1 : width;
    view->m_height = height < 1 ? 1 : height;

    Display* d = display->display();
    XSetWindowAttributes attrs{};
    attrs.background_pixmap = None;  // no clearing to a colour before each paint
    attrs.border_pixel = 0;
    attrs.colormap = display->colormap();
    attrs.bit_gravity = NorthWestGravity;
    attrs.event_mask = kViewEvents | (g_keysWanted ? kKeyEvents : 0);
    int32_t errors = 0;
    {
        CX11ErrorTrap trap(d);
        state->window = XCreateWindow(d, Window(parent), 0, 0, unsigned(view->m_width), unsigned(view->m_height), 0,
                                      display->depth(), InputOutput, display->visual(),
                                      CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &attrs);
        errors = trap.sync();
    }
    if (errors != 0 || !state->window) {
        // A host window that does not exist (or no longer does).
        state->destroyed = true;
        delete view;
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CX11ContentView_create_NoWindow Unable to create a window in X window 0x%1.",
                         CString::fromInt(int32_t(parent), 1, 16));
    }
    if (embedded) {
        const long info[2] = {0, kXEmbedMapped};
        XChangeProperty(d, state->window, display->atom(CX11Display::kXEmbedInfo),
                        display->atom(CX11Display::kXEmbedInfo), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
    }
    state->parent = Window(parent);
    state->gc = XCreateGC(d, state->window, 0, nullptr);
    display->addTarget(state->window, state);
    liveViews().append(view);
    XMapWindow(d, state->window);
    if (embedded) {
        state->tracksShown = true;
        state->watchAncestors();
        state->viewable = state->readViewable();
        state->readParentSize(&state->parentWidth, &state->parentHeight);
    }
    display->flush();
    *out = view;
    return nullptr;
}

CX11ContentView::~CX11ContentView()
{
    CState* s = m_state;
    if (!s) return;
    const int live = liveViews().indexOf(this);
    if (live >= 0) liveViews().removeAt(live);
    CX11Display* display = s->display;
    Display* d = display->display();
    display->removeTarget(s->window);
    {
        // The host may have destroyed its window, and ours with it, before telling us.
        CX11ErrorTrap trap(d);
        s->unwatchAncestors();
        s->freeImage();
        s->removeDropTarget();
        if (s->gc) XFreeGC(d, s->gc);
        if (!s->destroyed && s->window) XDestroyWindow(d, s->window);
    }
    display->flush();
    delete s;
    m_state = nullptr;
    display->release();
}

void CX11ContentView::bind(CObject* owner)
{
    m_owner = owner;
    m_needDestroyOwner = owner != nullptr;
}

void CX11ContentView::setDontNeedDestroyOwner() { m_needDestroyOwner = false; }

void CX11ContentView::setDropFilesEnabled(bool enabled)
{
    CState* s = m_state;
    if (!s || s->destroyed || enabled == (s->dropTarget != nullptr)) return;
    if (enabled) {
        CX11ErrorTrap trap(s->display->display());
        s->dropTarget = new (std::nothrow) CX11DropTarget(s->display, s->window, &CState::filesDropped, s);
        trap.sync();
        if (!s->dropTarget) {
            CError::report(QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CX11ContentView_setDropFilesEnabled_NoMemory Out of memory: the window "
                                     "takes no dropped files."));
            return;
        }
        // Messages through the proxy name the host's window.
        if (Window top = s->dropTarget->proxiedWindow()) s->display->addTarget(top, s);
    } else {
        s->removeDropTarget();
    }
    s->display->flush();
}

unsigned long CX11ContentView::xid() const { return m_state ? m_state->window : 0; }

bool CX11ContentView::isDestroyed() const { return !m_state || m_state->destroyed; }

bool CX11ContentView::isShown() const { return m_state && !m_state->destroyed && m_state->isShown(); }

bool CX11ContentView::usesSharedMemory() const { return m_state && m_state->shmAttached; }

void CX11ContentView::runOwnerEvent(const char* name, CAttrMap* params)
{
    CObject* owner = m_owner;
    if (!owner) return;
    CError* e = params ? owner->runEvent(CString(name), *params) : owner->runEvent(CString(name));
    // Nothing goes back to the X server: the failure is the log's.
    if (e) {
        CError::print(e);
        CError::release(e);
    }
}

// ---- Keyboard -------------------------------------------------------------------------------------

int32_t CX11ContentView::frameworkKeyCode(unsigned long keysym)
{
    for (const CKeyRow& row : kKeyTable)
        if (row.keysym == keysym) return row.code;
    for (const CKeyRow& row : kKeypadChars)
        if (row.keysym == keysym) return row.code;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return int32_t('0' + (keysym - XK_KP_0));
    // Latin-1 keysyms are their characters; others name a code point with 0x01000000 set.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return int32_t(keysym);
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
        const uint32_t ucs = uint32_t(keysym - 0x01000000);
        return ucs < 0x10000 ? int32_t(ucs) : int32_t(0xD800 + ((ucs - 0x10000) >> 10));
    }
    return 0;
}

void CX11ContentView::setKeyOwnerProc(CKeyOwnerProc proc) { g_keyOwnerProc = proc; }

void CX11ContentView::setKeysWanted(bool wanted)
{
    if (wanted == g_keysWanted) return;
    g_keysWanted = wanted;
    for (CX11ContentView* view : liveViews()) {
        CState* s = view->m_state;
        if (!s || s->destroyed) continue;
        XSelectInput(s->display->display(), s->window, kViewEvents | (wanted ? kKeyEvents : 0));
        s->display->flush();
    }
}

namespace {

// Where the keyboard focus was before one of our views took it (the host's window, or
// PointerRoot), so that it goes back there and not to whatever window the view sits in: a
// host's embedding window that keeps the focus never gives the host its keys.
struct CFocusBefore {
    Window window = None;
    int revert = RevertToParent;
    bool saved = false;
};
constinit CFocusBefore g_focusBefore;

bool isLiveViewWindow(Window w)
{
    if (w == None || w == PointerRoot) return false;
    for (CX11ContentView* view : liveViews())
        if (Window(view->xid()) == w) return true;
    return false;
}

bool isViewable(Display* d, Window w)
{
    XWindowAttributes attrs;
    return XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable;
}

// The top-level window of the tree `w` lies in (the child of the root above it); None when
// the tree cannot be read.
Window topLevelOf(Display* d, Window w)
{
    for (int depth = 0; w != None && depth < 64; ++depth) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == None || parent == root) return w;
        w = parent;
    }
    return None;
}

}  // namespace

void CX11ContentView::makeFirstResponder()
{
    CState* s = m_state;
    if (!s || s->destroyed) return;
    Display* d = s->display->display();
    {
        // A window that is not shown (yet) cannot take the focus.
        CX11ErrorTrap trap(d);
        if (isViewable(d, s->window)) {
            Window focus = None;
            int revert = RevertToParent;
            XGetInputFocus(d, &focus, &revert);
            // Focus moving between our own views keeps what the host had before the first.
            if (!isLiveViewWindow(focus)) g_focusBefore = CFocusBefore{focus, revert, true};
            XSetInputFocus(d, s->window, RevertToParent, CurrentTime);
        }
        trap.sync();
    }
    s->display->flush();
}

void CX11ContentView::resignFirstResponder()
{
    CState* s = m_state;
    if (!s || s->destroyed) return;
    Display* d = s->display->display();
    {
        CX11ErrorTrap trap(d);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        // Only a focus still on this view is given back: one the user moved elsewhere stays.
        if (focus == s->window) {
            const CFocusBefore before = g_focusBefore;
            Window to = None;
            int toRevert = RevertToPointerRoot;
            if (before.saved && (before.window == PointerRoot || (before.window != None && !isLiveViewWindow(before.window) &&
                                                                  isViewable(d, before.window)))) {
                to = before.window;
                toRevert = before.revert;
            } else if (Window top = topLevelOf(d, s->parent); top != None && top != s->window && isViewable(d, top)) {
                // The window it had is gone: the top-level window the view lives in.
                to = top;
                toRevert = RevertToPointerRoot;
            } else {
                to = PointerRoot;
            }
            XSetInputFocus(d, to, toRevert, CurrentTime);
        }
        g_focusBefore = CFocusBefore{};
        trap.sync();
    }
    s->display->flush();
}

void CX11ContentView::setFrameSize(int32_t width, int32_t height)
{
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    if (!m_state || m_state->destroyed) return;
    XResizeWindow(m_state->display->display(), m_state->window, unsigned(width), unsigned(height));
    m_state->display->flush();
}

void CX11ContentView::setNeedsDisplay() { setNeedsDisplayInRect(0, 0, m_width, m_height); }

void CX11ContentView::setNeedsDisplayInRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!m_state || m_state->destroyed) return;
    m_state->addDirty(x, y, width, height);
}

bool CX11ContentView::getScreenOrigin(double* x, double* y)
{
    if (!m_state || m_state->destroyed) return false;
    CX11Display* display = m_state->display;
    int rx = 0, ry = 0;
    Window child = 0;
    bool ok;
    {
        CX11ErrorTrap trap(display->display());
        ok = XTranslateCoordinates(display->display(), m_state->window, display->root(), 0, 0, &rx, &ry, &child) &&
             trap.sync() == 0;
    }
    display->flush();
    if (!ok) return false;
    int32_t ox = 0, oy = 0;
    display->screenOrigin(&ox, &oy);
    *x = double(rx - ox);
    *y = double(ry - oy);
    return true;
}

// ---- Drawing ----------------------------------------------------------------------------------------

uint8_t* CX11ContentView::createPixels(int32_t, int32_t, void** handle)
{
    *handle = nullptr;
    return nullptr;
}

void CX11ContentView::destroyPixels(void*, uint8_t*) {}

void CX11ContentView::drawPixels(void*, const CLinearBitmap& bitmap, const CPixelRect& source, const CPixelRect& dest)
{
    CState* s = m_state;
    if (!s || s->destroyed || source.isEmpty() || dest.isEmpty() || !bitmap.pixels()) return;
    // The part of the destination inside the view.
    const int32_t left = dest.x < 0 ? 0 : dest.x, top = dest.y < 0 ? 0 : dest.y;
    const int32_t right = dest.x + dest.width > m_width ? m_width : dest.x + dest.width;
    const int32_t bottom = dest.y + dest.height > m_height ? m_height : dest.y + dest.height;
    if (right <= left || bottom <= top) return;
    if (!s->ensureImage(m_width, m_height)) return;
    Display* d = s->display->display();
    const CPixelRect src = CPixelRect::clipTo(source, bitmap.width(), bitmap.height());
    if (src.isEmpty()) return;

    if (dest.width == source.width && dest.height == source.height) {
        // Source and destination move together; both stay inside the bitmap's clipped part.
        const int32_t sx = source.x + (left - dest.x);
        int32_t n = right - left;
        if (sx + n > src.x + src.width) n = src.x + src.width - sx;
        for (int32_t y = top; y < bottom; ++y) {
            const int32_t sy = source.y + (y - dest.y);
            if (sy < src.y || sy >= src.y + src.height || sx < src.x || n <= 0) continue;
            // A tile's row is a short piece of an image row the server read last, too short
            // for the processor to see the stride: a later row's lines are asked for first.
            if (y + CCacheLines::kRowsAhead < bottom) s->prefetchRow(left, n, y + CCacheLines::kRowsAhead);
            s->convertRow(bitmap.row(sy) + sx, n, left, y);
        }
    } else {
        // A window drawn at another scale than its points (retina mode on a screen of one
        // pixel per point): whole blocks are averaged, other ratios take the nearest pixel.
        const int32_t kx = source.width / dest.width, ky = source.height / dest.height;
        const bool box = kx >= 1 && ky >= 1 && kx * dest.width == source.width && ky * dest.height == source.height;
        uint32_t row[1024];
        for (int32_t y = top; y < bottom; ++y) {
            for (int32_t x0 = left; x0 < right; x0 += 1024) {
                const int32_t n = right - x0 < 1024 ? right - x0 : 1024;
                for (int32_t i = 0; i < n; ++i) {
                    const int64_t x = x0 + i - dest.x, yy = y - dest.y;
                    if (box) {
                        uint32_t sum[4] = {0, 0, 0, 0};
                        for (int32_t v = 0; v < ky; ++v) {
                            const int32_t sy = int32_t(source.y + yy * ky + v);
                            for (int32_t u = 0; u < kx; ++u) {
                                const int32_t sx = int32_t(source.x + x * kx + u);
                                const uint32_t p = sx < bitmap.width() && sy < bitmap.height() ? bitmap.pixel(sx, sy) : 0;
                                for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                            }
                        }
                        const uint32_t k = uint32_t(kx * ky);
                        row[i] = ((sum[0] + k / 2) / k) | ((sum[1] + k / 2) / k) << 8 | ((sum[2] + k / 2) / k) << 16 |
                                 ((sum[3] + k / 2) / k) << 24;
                    } else {
                        int32_t sx = int32_t(source.x + x * source.width / dest.width);
                        int32_t sy = int32_t(source.y + yy * source.height / dest.height);
                        if (sx >= bitmap.width()) sx = bitmap.width() - 1;
                        if (sy >= bitmap.height()) sy = bitmap.height() - 1;
                        row[i] = bitmap.pixel(sx, sy);
                    }
                }
                s->convertRow(row, n, x0, y);
            }
        }
    }
    if (s->shmAttached) {
        XShmPutImage(d, s->window, s->gc, s->image, left, top, left, top, unsigned(right - left), unsigned(bottom - top),
                     False);
        s->shmPending = true;
    } else {
        XPutImage(d, s->window, s->gc, s->image, left, top, left, top, unsigned(right - left), unsigned(bottom - top));
    }
}

void CX11ContentView::finishDraw()
{
    CState* s = m_state;
    if (!s) return;
    if (s->shmPending) {
        // The next paint writes the same memory: the server must have read it by then.
        XSync(s->display->display(), False);
        s->shmPending = false;
    }
    s->display->flush();
}

}  // namespace qel
