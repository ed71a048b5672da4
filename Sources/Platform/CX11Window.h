// An editor window of its own on the screen (every window but the editor inside the host's
// window): a top-level X window of the type its role asks of the window manager, holding
// the window's content view. A close through the window manager raises "close-window" on
// the window object. UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Platform/CFrameInsets.h"
#include "Platform/CScreenRect.h"

namespace qel {

class CError;
class CObject;
class CX11ContentView;

class CX11Window : public CCheckedObject {
public:
    enum Kind : int32_t {
        // A main editor window outside a host: a normal window with the manager's frame.
        kMain = 0,
        // Settings, preset manager, routing and the like: a borderless utility window.
        kTool = 1,
        // Messages and confirmations: a borderless dialog, modal and kept above.
        kModal = 2,
        // Popups and helper windows: placed by us alone (override-redirect), never focused
        // by the window manager.
        kPopup = 3,
    };

    // A hidden window at (x, y) screen points with a content view of width × height points.
    // Its place is always that of its own top-left corner: a window manager that frames it
    // puts the frame around it (static gravity), never the frame's corner at the place.
    static CError* create(CX11Window** out, int32_t x, int32_t y, int32_t width, int32_t height, Kind kind,
                          const CString& title);
    // Destroys the content view and the window.
    ~CX11Window() override;
    CX11Window(const CX11Window&) = delete;
    CX11Window& operator=(const CX11Window&) = delete;

    CX11ContentView* contentView() const { return m_contentView; }
    // The window object that gets the content view's events and "close-window".
    void bind(CObject* owner);

    void orderFront();
    void orderOut();
    void miniaturize();
    bool isVisible() const { return m_visible; }
    // Kept above its parent window and with it (the manager's transient-for relation).
    void setParentWindow(const CX11Window* parent);
    // The same for an editor inside a host's window: kept above the host's top-level window
    // that holds `inner` (any window of that tree). False when the tree cannot be read.
    bool setParentOfEmbedded(unsigned long inner);
    // The top-level window holding `window`: its ancestor just below the root (the window
    // manager's frame when it reparents); `window` itself when it is one; 0 when unknown.
    static unsigned long topLevelOf(unsigned long window);
    // The window the manager keeps this one above (WM_TRANSIENT_FOR); 0 for none.
    unsigned long transientFor() const;
    // What the window manager's frame takes on each side of the window (_NET_FRAME_EXTENTS),
    // as the manager last said; until it has, what it put around the last window of the same
    // kind (nothing before the first). A change raises "update-window-bounds" on the window
    // object.
    CFrameInsets frameInsets() const { return m_frameInsets; }
    static CFrameInsets expectedFrameInsets(Kind kind);
    // Screen points of the window's own top-left corner; the content view takes the size.
    void setFrame(int32_t x, int32_t y, int32_t width, int32_t height);
    void getFrame(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;
    // The window's top-left corner in screen points as the server shows it. Until the window
    // manager has shown the window (mapped), and while a move of ours has not yet been
    // answered (a ConfigureNotify), the place asked for: meanwhile a manager may hold the
    // window in a frame of its own at the screen's corner.
    void getScreenOrigin(double* x, double* y) const;

    unsigned long xid() const { return m_window; }
    Kind kind() const { return m_kind; }

    // The screens (RandR monitors, else the whole screen) and their parts the desktop's
    // panels leave free; `mainIndex` is the primary screen. False without a display.
    static bool getScreens(CArray<CScreenRect, 4>& frames, CArray<CScreenRect, 4>& visible, int* mainIndex);
    // Shows or hides the pointer while it is over the screen (XFixes); nothing without an
    // open window.
    static void setCursorVisible(bool visible);
    // The pointer in screen points, its buttons (bit 0 left, bit 1 right) and modifiers;
    // false without an open window.
    enum : int32_t { kModAlt = 1, kModCtrl = 2, kModShift = 4 };
    static bool queryPointer(double* x, double* y, int32_t* buttons, int32_t* modifiers);
    // Moves the pointer to (x, y) screen points without a pointer event for any window;
    // nothing without an open window.
    static void warpPointer(double x, double y);
    // The X layer is handing an event to a window: closing one now waits for a later turn.
    static bool isDeliveringEvents();

private:
    struct CTarget;
    CX11Window() = default;

    CTarget* m_target = nullptr;
    CX11ContentView* m_contentView = nullptr;
    CObject* m_owner = nullptr;
    unsigned long m_window = 0;
    Kind m_kind = kTool;
    bool m_visible = false;
    // Asked to be shown, and no MapNotify yet.
    bool m_mapPending = false;
    // A move or resize whose answer has not come (the request's serial).
    bool m_movePending = false;
    unsigned long m_moveSerial = 0;
    int32_t m_frame[4] = {0, 0, 0, 0};
    CFrameInsets m_frameInsets;
};

}  // namespace qel
