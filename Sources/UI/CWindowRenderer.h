// The window object of a view tree ("ui:window-renderer", a child of the window's root
// view): binds the tree to one native content view, embedded in the host's window (the main
// editor window) or inside an own native window; keeps the window scale; places the window
// and stores its position; turns the view's pointer and key events into control events of
// the views; turns redraw marks into dirty tiles on its render timer and paints them on
// render workers beside the UI thread when the view asks for a "paint". UI thread only,
// except the tile painting of `takeRenderJob`, which render workers share while the UI
// thread waits for them.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "Other/CPixelRect.h"
#include "Platform/CScreenRect.h"
#include "UI/CViewRect.h"

namespace qel {

class CEditorHost;
class CGlobalSettings;
class CIntervalTimer;
class CRenderTileGrid;
class CUpdateTimer;
class CView;
class CWindowSharedData;
class CX11ContentView;
class CX11Window;

class CWindowRenderer : public CObject {
public:
    CWindowRenderer();
    ~CWindowRenderer() override;

    CError* init() override;
    CError* initAttrs() override;
    CError* initChilds() override;
    void detach() override;

    // ---- Attributes and events (one handler each) ---------------------------------------
    virtual CError* attrIsRetinaMode(CAttrValue& value);
    virtual CError* attrPosition(CAttrValue& value);
    virtual CError* onActivateWindow();
    virtual CError* onCloseApp();
    virtual CError* onCloseWindow();
    virtual CError* onConstrainWindow();
    virtual CError* onContentReady();
    virtual CError* onDeactivateTimer();
    virtual CError* onDeactivateWindow();
    virtual CError* onMinimizeWindow();
    virtual CError* onPaint(CAttrMap& params);
    virtual CError* onPerformCloseWindow();
    virtual CError* onPopupChanged(CAttrMap& params);
    virtual CError* onPopupClose();
    virtual CError* onPopupPositionTimer();
    virtual CError* onRenderTimer();
    virtual CError* onUpdateActualPosTimer();
    virtual CError* onUpdatePixelSize();
    virtual CError* onUpdateWindowBounds(CAttrMap& params);
    // The host's window holding the main window took a size ("width", "height") the host did
    // not tell the editor: the editor's host follows it.
    virtual CError* onUpdateHostSize(CAttrMap& params);
    virtual CError* onUpdateWindowOrigin();
    virtual CError* onUpdateWindowScale(CAttrMap& params);
    // The content view can be seen again ("is-visible" 1: one full paint follows) or no
    // longer (no frame is rendered meanwhile). The editor inside the host's window takes
    // its own windows off the screen while the host has it unmapped ("is-viewable" 0).
    virtual CError* onUpdateVisibility(CAttrMap& params);
    static void registerHandlers(CClassInfo* info);

    // ---- Input ----------------------------------------------------------------------------
    virtual CError* onAutoClickTimer();
    virtual CError* onChangeKeyFocus(CAttrMap& params);
    virtual CError* onDropFiles(CAttrMap& params);
    // Honours the focus-lost guard that text views set while they hand the focus on.
    virtual CError* onFocusLost();
    virtual CError* onKeyPress(CAttrMap& params);
    virtual CError* onKeyRelease(CAttrMap& params);
    virtual CError* onMouseButton(CAttrMap& params);
    virtual CError* onMouseExit();
    virtual CError* onMouseMove(CAttrMap& params);
    virtual CError* onMouseWheel(CAttrMap& params);
    virtual CError* onMouseXButton(CAttrMap& params);
    // Moves the pointer to "x", "y" (screen points) without a pointer event; the drag
    // trackers take the new place as their reference.
    virtual CError* onMoveMouseCursor(CAttrMap& params);
    virtual CError* onResetAutoClick();
    // A pointer within 70 points of an edge of the visible screen jumps to 70 points inside
    // the opposite edge.
    virtual CError* onWrapAroundMouseCursor();
    // The host's wheel: a step at the last known pointer position; always true.
    bool onHostMouseWheel(bool negative);
    // A key the host passes on from its own window while the editor leaves the keyboard to
    // it: Control+Z, Control+Shift+Z and Control+Y step the history as they do from the
    // editor's keys; true when taken, every other key stays the host's.
    bool onHostKey(int32_t keycode, bool shift, bool ctrl, bool press);
    // Maps Control combinations to the editing codes and delivers the key to the key-focus
    // view ("key-press" or "key-release"); undo and redo outside edited text run "undo-clicked"
    // or "redo-clicked" on the object the root view's "undo-history" names.
    CError* dispatchKey(CAttrMap& params, bool press);
    // The history that undo and redo keys step with `focus` holding the keys: none when the
    // root view names none, or in text being edited, which keeps its own undo.
    CObject* keyHistory(CView* focus);

    // ---- Scale and native side ------------------------------------------------------------
    // Visual scale × backing scale into the root area; a real change also restores the
    // position, lays out, updates the geometry, repaints everything and tells the window's
    // listeners ("scale-changed").
    CError* updateScale(bool initial);
    // Opens the native side once the root area is at least one pixel in each direction.
    CError* openWindow();
    CError* createNativeView();
    CError* createNativeWindow();
    // Position (0, 0 when embedded) and the root area's size in points, rounded.
    CPixelRect getNativeFrame() const;
    CError* updateWindowGeometry();
    void resizeNativeWindow();
    void closeNativeWindow(bool unhookTimers);
    // A window of its own leaves the screen while the editor it belongs to cannot be there
    // (the host hid or tore down its window), and comes back with it.
    void setHiddenWithEditor(bool hidden);

    // ---- Frame loop -----------------------------------------------------------------------
    CError* processRedrawList();
    // After the window was off the screen: everything painted and shown once more.
    CError* showAgain();
    // Takes the last pending tile and paints it; false when none was left, true when more
    // than one was pending. Render workers and the UI thread; `show` (UI thread only) also
    // shows what the tile painted.
    bool takeRenderJob(bool show = false);
    // The dirty union widened to the alignment unit and clipped to the surface (window
    // pixels); a width and height of 0 when nothing is left.
    CPixelRect getDirtyBounds() const;
    static CPixelRect dirtyBoundsOf(const CViewRect& dirty, double unit, const CPixelRect& surface);
    // Asks the content view to redraw a rectangle given in window pixels.
    void setNeedsDisplay(const CPixelRect& r);
    // Extra render threads a paint may use on a machine: min(ceil(0.37 × processors), 9) − 1.
    static int32_t renderThreadLimit(int32_t processors);
    // Render workers for a paint's estimated work (400 per view entry plus one per pixel):
    // one per 600 000, rounded half up, at most `limit`.
    static int32_t renderWorkersFor(int64_t work, int32_t limit);
    // Replaces the machine's limit of extra render threads (benchmarks and tests emulating
    // another machine); -1 restores it.
    void setRenderThreadLimit(int32_t limit) { m_renderThreadLimit = limit; }

    // ---- Placement ------------------------------------------------------------------------
    // Places the window by its root view's "window-alignment" relative to its anchor and
    // opener; a stand-alone main window is centred on the main screen.
    virtual CError* createWindow();
    // A drop-down popup without room below its opener opens above it.
    virtual CError* placeAboveOpenerIfNoRoom();
    // Centres the window on its parent window.
    CError* centerOnParent();
    // Pulls a window that hangs too far off its screen's visible part back onto it.
    virtual CError* constrainWindow();
    // Moves a window of its own about to open wholly inside the visible part of its screen
    // (a helper only sideways; popups not at all).
    CError* placeInsideScreen();
    // Reads the content origin from the native view and, unless quiet, publishes it as
    // "actual-x", "actual-y" and the position as "x", "y".
    virtual CError* updateActualPos(bool quiet);
    void getActualPos(double* x, double* y);
    // The stored position of the window ("winpos-" + id, or + parent id + "-" + id), written
    // while it is open: when it closes (or the editor goes with it open) and before a scale
    // change; read when it opens and after one.
    virtual void storeWindowPosition();
    virtual CError* restoreWindowPosition();
    // The visible part of the first screen whose frame holds the point; false when none does.
    static bool getScreenVisibleRect(double x, double y, CScreenRect* visible);
    // The content in screen points and the visible part of the screen showing it; false
    // without a content view.
    bool getContentAndScreenRects(CViewRect* content, CViewRect* screen);
    static CScreenRect getMainScreenVisibleRect();
    // Visual scale of the window: total ÷ backing scale.
    double getVisualScale() const;

    // ---- Other windows and views use --------------------------------------------------------
    // The view tree this window shows: its owner.
    CView* getRootView() const;
    // The top-level window above this one: a popup's root view hangs under a view of the
    // window that opened it, so the owners lead to the main window. This window when none.
    CWindowRenderer* getTopWindow();
    // The window of the view under which this window's root view hangs; none for a
    // top-level window.
    CWindowRenderer* getParentWindow() const;
    // Factor for drag distances.
    double getDragScale() const { return 1.0; }
    // "focus-lost" is ignored until the shared current time passes this (seconds; 0: never ignored).
    double getFocusLostGuard() const { return m_focusLostGuard; }
    void setFocusLostGuard(double seconds) { m_focusLostGuard = seconds; }
    // The scales the user can choose from.
    static constexpr double kMinUIScale = 0.8;
    static constexpr double kMaxUIScale = 2.0;
    // The stored user-interface scale ("ui-scale" of the local store), within the
    // selectable scales; 1.0 when absent or not a number.
    static double storedUIScale();
    // Stores it, as the settings do: four decimals (`uiScaleText`).
    static CError* storeUIScale(double scale, void* sender);
    static CString uiScaleText(double scale);
    // The editor's tree's host window, when the plug-in shell gave it one (the root's "EditorHost").
    static CEditorHost* editorHostOf(const CObject* inTree);
    // Runs "update-window-scale" with `mode` on every window of `inTree`'s editor that is not
    // closing, in registration order: 1 stores their positions before a scale change, 2 makes
    // them take the tree's scale. The first error ends the walk.
    static CError* rescaleWindows(CObject* inTree, int32_t mode);
    // Module start and end (loading thread): the windows' cursor hiding is installed for
    // the shared window state, and taken back.
    static CError* initProcess();
    static void releaseProcess();

    bool isOpen() const { return m_open; }
    // The host hid the window (unmapped or wholly covered it): frames wait until it shows.
    bool isHidden() const { return m_hidden; }
    bool isClosing() const { return m_closing; }
    bool hasMouseMoved() const { return m_mouseMoved; }
    void setOpen(bool open) { m_open = open; }
    bool isMouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside) { m_mouseInside = inside; }
    bool isEmbedded() const { return m_embedded; }
    bool isMainWindow() const { return m_mainWindow; }
    bool isPopupWindow() const { return m_popupWindow; }
    bool isHelperWindow() const { return m_helperWindow; }
    // Top-left corner of the content in screen points, y downwards.
    double getContentX() const { return m_actualPos[0]; }
    double getContentY() const { return m_actualPos[1]; }
    // The wanted position, screen points.
    double getPositionX() const { return m_position[0]; }
    double getPositionY() const { return m_position[1]; }
    void setContentOrigin(double x, double y)
    {
        m_actualPos[0] = x;
        m_actualPos[1] = y;
    }
    int32_t getPaintCount() const { return m_paintCount; }
    // Frames the render timer has raised "render" for (none before the first paint).
    int32_t getRenderCount() const { return m_renderCount; }
    bool isResizePending() const { return m_resizePending; }
    const CPixelRect& getAppliedFrame() const { return m_appliedFrame; }
    CX11ContentView* getContentView() const { return m_contentView; }
    CX11Window* getNativeWindow() const { return m_nativeWindow; }
    CRenderTileGrid* getTileGrid() const { return m_tileGrid; }
    // Render workers the last paint started (0: the UI thread painted alone).
    int32_t getLastPaintWorkers() const { return m_lastPaintWorkers; }

private:
    CError* sendRender();
    // `showAsPainted`: each tile the UI thread paints goes to the content view at once, while
    // its pixels are still in the processor's cache, instead of after all of them.
    CError* paintPendingTiles(int32_t frame, bool showAsPainted);
    // Draws the tiles' bitmaps into the content view within `clip` (window pixels).
    void showTiles(const CPixelRect& clip);
    CWindowSharedData* sharedData();
    // "x" (handler queued) and "y" (handler applied when `apply`): the native window moves once.
    CError* setPosition(double x, double y, bool apply);
    // The screen position of the top-left corner of this window's outside: the own window's
    // frame, or where the host's window shows the embedded view; false when unknown.
    bool getOuterOrigin(double* x, double* y);
    CError* deliverPointer(CView* target, const char* event, CAttrMap& params, bool withButtons);
    void viewPosition(CView* view, CAttrMap& out);

    double m_focusLostGuard = 0.0;
    CX11Window* m_nativeWindow = nullptr;
    CX11ContentView* m_contentView = nullptr;
    double m_openerPositionSeen[2] = {0.0, 0.0};
    bool m_openerPositionKnown = false;
    double m_nextAutoClick = 0.0;
    CObject* m_popupPositionTimer = nullptr;
    bool m_mouseMoved = false;
    bool m_closing = false;
    // The host's window the content view lives in (an X window id); 0 unless embedded.
    double m_centredSize[2] = {0.0, 0.0};  // the root's size when last centred on the parent
    unsigned long m_hostParent = 0;
    CUpdateTimer* m_autoClickTimer = nullptr;
    CPixelRect m_appliedFrame;
    CUpdateTimer* m_deactivateTimer = nullptr;
    bool m_resizePending = false;
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_helperWindow = false;
    bool m_embedded = false;
    bool m_mainWindow = false;
    bool m_mouseInside = false;
    bool m_popupWindow = false;
    bool m_open = false;
    bool m_hidden = false;
    bool m_hiddenWithEditor = false;
    // The host has the editor's view mapped (only the main window inside the host's window).
    bool m_viewable = true;
    bool m_positionStored = false;
    bool m_positionStoredGlobally = false;
    // Opened where its stored position put it: no longer centred on its parent.
    bool m_positionRestored = false;
    int32_t m_paintCount = 0;
    int32_t m_renderCount = 0;
    CUpdateTimer* m_renderTimer = nullptr;
    CView* m_rootView = nullptr;
    CRenderTileGrid* m_tileGrid = nullptr;
    CIntervalTimer* m_updateActualPosTimer = nullptr;
    double m_actualPos[2] = {0.0, 0.0};
    double m_anchor[2] = {0.0, 0.0};
    double m_position[2] = {0.0, 0.0};
    CTarget<CWindowSharedData*> m_windowSharedData;
    int32_t m_renderThreadLimit = -1;
    int32_t m_lastPaintWorkers = 0;
    // What paints drew into the tiles and the view does not show yet (window pixels); the
    // next paint shows only these unless the whole view must be shown (a new or resized
    // view, one shown again, or pixels the server exposed).
    CArray<CPixelRect, 8> m_unshown;
    bool m_showAll = true;
    // This paint showed tiles as they were painted: the view's requests need finishing.
    bool m_shownWhilePainting = false;
};

}  // namespace qel
