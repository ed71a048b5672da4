// The user-interface thread's connection to the X server, shared by every editor window of
// the process: opened by the first window and closed with the last, its descriptor watched on
// whichever loop carries the UI timers (the host's run loop, or ours). Holds the atoms, the
// extensions found (MIT-SHM, XFixes, RandR), the pixel layout of the visual, the screens, and
// the one place where X events reach the windows. UI thread only; render workers never
// call X.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Platform/CHostWindowPlace.h"
#include "Platform/CScreenRect.h"

#include <X11/Xlib.h>

namespace qel {

class CError;

// A window that takes X events: content views and own windows.
class CX11EventTarget {
public:
    virtual ~CX11EventTarget() = default;
    virtual void handleXEvent(XEvent& event) = 0;
    // After a batch of events, or when asked with `CX11Display::requestFinish`: acts on what
    // the events gathered (exposed areas are painted once).
    virtual void finishXEvents() {}
};

class CX11Display : public CCheckedObject {
public:
    enum AtomIndex : int32_t {
        kWmProtocols,
        kWmDeleteWindow,
        kXEmbedInfo,
        kNetWmWindowType,
        kNetWmWindowTypeNormal,
        kNetWmWindowTypeDialog,
        kNetWmWindowTypeUtility,
        kNetWmWindowTypePopupMenu,
        kNetWmState,
        kNetWmStateModal,
        kNetWmStateAbove,
        kNetWmName,
        kNetWorkarea,
        kMotifWmHints,
        kUtf8String,
        kAtomCount
    };

    // A reference to the connection, opened on first use ($DISPLAY). Fails when no display
    // can be opened or no main loop is installed to watch it.
    static CError* acquire(CX11Display** out);
    // Gives the reference back; the last one closes the connection.
    void release();
    // The connection while it is open, else null.
    static CX11Display* current();

    Display* display() const { return m_display; }
    int screen() const { return m_screen; }
    Window root() const { return m_root; }
    Visual* visual() const { return m_visual; }
    int depth() const { return m_depth; }
    Colormap colormap() const { return m_colormap; }
    Atom atom(AtomIndex index) const { return m_atoms[index]; }
    bool hasShm() const { return m_hasShm; }
    bool hasXFixes() const { return m_hasXFixes; }
    bool hasRandR() const { return m_hasRandR; }

    // Where the 8-bit red, green and blue of a 32-bit pixel of the visual go (bit shifts);
    // false when the visual has no such layout.
    bool pixelShifts(int* red, int* green, int* blue) const;

    // ---- Events ---------------------------------------------------------------------------
    void addTarget(Window window, CX11EventTarget* target);
    void removeTarget(Window window);
    CX11EventTarget* findTarget(Window window) const;
    // `target` also hears of the structure of another client's window (map, unmap, reparent,
    // destroy: the host's windows above an embedded view); several targets may watch one
    // window, each told after the window's own target.
    void addWatch(Window window, CX11EventTarget* target);
    void removeWatch(Window window, CX11EventTarget* target);
    // `window`'s target gets `finishXEvents` at the end of the running batch, or soon from
    // the main loop when no batch runs.
    void requestFinish(Window window);
    // Sends what Xlib buffered. Events that a round trip read ahead stay in Xlib's queue,
    // where the descriptor does not show them: they are dispatched from the main loop.
    void flush();
    // Runs every event the server sent and every finish asked for.
    void dispatchEvents();
    // An event is being handed to a window now.
    bool isDispatching() const { return m_dispatching > 0; }

    // ---- Screens and cursor ---------------------------------------------------------------
    // The screens (RandR monitors, else the whole root window) and their visible parts
    // (without the desktop's panels where the window manager says so); `mainIndex` is the
    // primary one, else the one at the root's origin.
    void getScreens(CArray<CScreenRect, 4>& frames, CArray<CScreenRect, 4>& visible, int* mainIndex);
    // The offset from root coordinates to screen points (the main screen's root position).
    void screenOrigin(int32_t* x, int32_t* y);
    // Hides or shows the pointer over the whole screen while the connection lasts (XFixes).
    void setCursorVisible(bool visible);
    // Moves the pointer to (x, y) screen points. The motion the server reports for the move,
    // and motion it reported before it, never reach a window (`isWarpMotion`).
    void warpPointer(double x, double y);
    // The pointer in screen points and the server's button and modifier state; false when it
    // cannot be read.
    bool queryPointer(double* x, double* y, unsigned int* state);
    // A motion event that only echoes our last warp, or that the server sent before it: the
    // pointer is no longer where it says.
    bool isWarpMotion(const XMotionEvent& motion);

    // Connections opened so far (tests of the open/close cycle).
    static int32_t openCount();
    // The screens as getScreens gives them, read through a connection of the call's own that
    // no loop watches and that closes before it returns: any thread, whether or not the UI's
    // connection is open (its loop may run on another thread). False without a display.
    static bool queryScreens(CArray<CScreenRect, 4>& frames, CArray<CScreenRect, 4>& visible, int* mainIndex);
    // Whether `window` carries `property` (None: no property does).
    static bool hasProperty(Display* d, Window window, Atom property);
    // The frame a window manager says it puts around `window` (its _NET_FRAME_EXTENTS, given
    // as `property`: left, right, top, bottom); false while it says none.
    static bool readFrameExtents(Display* d, Window window, Atom property, CFrameInsets* insets);
    // Where the host's window that holds the window `inner` lies (`CHostWindowPlace`), read
    // the same way; false without a display or when `inner` cannot be read (gone).
    static bool queryHostWindow(unsigned long inner, CHostWindowPlace* place);
    // The same through this connection (the UI thread's, while its loop carries the UI).
    bool readHostWindow(unsigned long inner, CHostWindowPlace* place);
    // The frame the running window manager puts around a new top-level window, as it told it
    // (nothing where none runs); false while it has not told it. Any thread, no X request.
    static bool managerFrame(CFrameInsets* frame);
    // Asks the manager for it on this connection, once, unless it told it already. Nothing
    // waits for the answer: it comes with the events (`dispatchEvents`); one that never comes
    // leaves the question open until the connection closes, and the next connection asks
    // again. A manager that does not take the question is not asked.
    void askManagerFrame();
    // What the manager told is forgotten, as in a new process (tests).
    static void forgetManagerFrame();

private:
    CX11Display() = default;
    ~CX11Display() override;
    // `watched`: the shared connection, its descriptor on the UI's loop; else a private one.
    CError* open(bool watched = true);
    static void onReadable(void* user, int fd);
    static void onPosted(void* user, uint64_t generation);
    void schedule();
    void runFinishes();
    void dispatchToWatches(Window window, XEvent& event);
    // The manager's answer on the window it was asked about.
    void takeManagerAnswer(const XPropertyEvent& event);
    // The screens in root coordinates and the main one.
    void readScreens(CArray<CScreenRect, 4>& frames, int* mainIndex);

    struct CTargetEntry {
        Window window;
        CX11EventTarget* target;
    };

    Display* m_display = nullptr;
    int m_fd = -1;
    int m_screen = 0;
    Window m_root = 0;
    Visual* m_visual = nullptr;
    int m_depth = 0;
    Colormap m_colormap = 0;
    Atom m_atoms[kAtomCount] = {};
    bool m_hasShm = false;
    bool m_hasXFixes = false;
    bool m_hasRandR = false;
    int m_randrEvent = 0;
    bool m_originKnown = false;
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    bool m_cursorHidden = false;
    bool m_warpPending = false;
    unsigned long m_warpSerial = 0;
    int m_warpX = 0;
    int m_warpY = 0;
    int32_t m_references = 0;
    int32_t m_dispatching = 0;
    bool m_posted = false;
    bool m_watched = false;
    // The question of the manager's frame on this connection, and the window it asked about.
    bool m_managerAsked = false;
    Window m_managerProbe = 0;
    uint64_t m_generation = 0;
    CArray<CTargetEntry, 8> m_targets;
    CArray<CTargetEntry, 8> m_watches;
    CArray<Window, 8> m_finishes;
};

}  // namespace qel
