// The window object of a view tree ("ui:window-renderer", a child of the window's root
// view): binds the tree to one native content view, embedded in the host's window (the main
// editor window) or inside an own native window; keeps the window scale; turns redraw marks
// into dirty tiles on its render timer and paints them on render workers beside the UI
// thread when the view asks for a "paint". UI thread only, except the tile painting of
// `takeRenderJob`, which render workers share while the UI thread waits for them.
#pragma once

#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "Other/CPixelRect.h"
#include "UI/CViewRect.h"

namespace qel {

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
    virtual CError* onCloseWindow();
    virtual CError* onContentReady();
    virtual CError* onFocusLost() { return nullptr; }
    virtual CError* onMinimizeWindow();
    virtual CError* onMoveMouseCursor(CAttrMap&) { return nullptr; }
    virtual CError* onPaint(CAttrMap& params);
    virtual CError* onPopupClose() { return nullptr; }
    virtual CError* onRenderTimer();
    virtual CError* onResetAutoClick() { return nullptr; }
    virtual CError* onUpdateActualPosTimer();
    virtual CError* onUpdatePixelSize();
    virtual CError* onUpdateWindowBounds(CAttrMap& params);
    virtual CError* onUpdateWindowOrigin();
    static void registerHandlers(CClassInfo* info);

    // ---- Scale and native side ------------------------------------------------------------
    // Visual scale × backing scale into the root area; a real change also restores the
    // position, lays out, updates the geometry and repaints everything.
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

    // ---- Frame loop -----------------------------------------------------------------------
    CError* processRedrawList();
    // Takes the last pending tile and paints it; false when none was left, true when more
    // than one was pending. Render workers and the UI thread.
    bool takeRenderJob();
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
    // The window opens at its anchor; placement relative to the opener, stored positions and
    // keeping windows on their screen are not done yet.
    virtual CError* createWindow();
    virtual CError* restoreWindowPosition() { return nullptr; }
    virtual void storeWindowPosition() {}
    virtual CError* constrainWindow() { return nullptr; }
    virtual CError* placeAboveOpenerIfNoRoom() { return nullptr; }
    // Reads the content origin from the native view and, unless quiet, publishes it as
    // "actual-x", "actual-y" and the position as "x", "y".
    virtual CError* updateActualPos(bool quiet);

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
    // The stored user-interface scale ("ui-scale" of the local store), within the
    // selectable scales; 1.0 when absent or not a number.
    static double storedUIScale();
    // Module start and end (loading thread): the windows' cursor hiding is installed for
    // the shared window state, and taken back.
    static CError* initProcess();
    static void releaseProcess();

    bool isOpen() const { return m_open; }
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
    void setContentOrigin(double x, double y)
    {
        m_actualPos[0] = x;
        m_actualPos[1] = y;
    }
    int32_t getPaintCount() const { return m_paintCount; }
    bool isResizePending() const { return m_resizePending; }
    const CPixelRect& getAppliedFrame() const { return m_appliedFrame; }
    CX11ContentView* getContentView() const { return m_contentView; }
    CX11Window* getNativeWindow() const { return m_nativeWindow; }
    CRenderTileGrid* getTileGrid() const { return m_tileGrid; }
    // Render workers the last paint started (0: the UI thread painted alone).
    int32_t getLastPaintWorkers() const { return m_lastPaintWorkers; }

private:
    CError* sendRender();
    CError* paintPendingTiles(int32_t frame);

    double m_focusLostGuard = 0.0;
    CX11Window* m_nativeWindow = nullptr;
    CX11ContentView* m_contentView = nullptr;
    // The host's window the content view lives in (an X window id); 0 unless embedded.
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
    bool m_positionStored = false;
    bool m_positionStoredGlobally = false;
    int32_t m_paintCount = 0;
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
};

}  // namespace qel
