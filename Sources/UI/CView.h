// The class every control derives from, and a plain container view in its own right
// ("ui:view"): the view's link to its window and the shared window state, its colour table,
// image set and drawing regions, its reaction to layout, the window, cursor and popup
// services, and painting into render tiles. UI thread, except `paint`, `draw` and the drawing
// calls, which render workers run on several tiles of one view at once.
#pragma once

#include "Core/CMap.h"
#include "Core/CStringArray.h"
#include "Other/CPixelRect.h"
#include "UI/CViewBase.h"

namespace qel {

class CColor;
class CImage;
class CImageLayer;
class CImageSet;
class CLinearBitmap;
class CRenderTileGrid;
class CTintedTexture;
class CViewColors;
class CWindowRenderer;
class CWindowSharedData;
struct CHIDInfo;
struct CPolyFill;
struct CPreparedImage;
struct CPreparedImageLayers;
struct CRenderJob;
struct CViewRegion;

class CView : public CViewBase {
public:
    CView() = default;
    ~CView() override;

    CError* init() override;
    CError* initAttrs() override;
    CError* initChilds() override;
    void detach() override;

    // Marks the tiles under the view's whole total rectangle and drops `child` from their
    // backdrops; `rect` is not used (a hidden view repaints the whole window).
    void invalidateChild(const CViewRect& rect, CViewBasePlacement* child) override;
    // Runs pending layout, then makes this view the top of the hover chain when it is the
    // view under the cursor.
    CError* updateMouseOver() override;
    // The editor's frame time.
    double getCurrentTime() override;

    // Writes the tree below `object` (none: this view) to the log, for debugging.
    virtual CError* dumpTree(CObject* object, int32_t level, const CStringArray* extraLines);

    virtual CError* attrColor(CAttrValue& value);
    virtual CError* attrDebugArea(CAttrValue& value);
    virtual CError* attrImageSet(CAttrValue& value);
    virtual CError* attrImageSetRange(CAttrValue& value);
    virtual CError* attrIsGradientAnimated(CAttrValue& value);

    virtual CError* onCloseWindow();
    virtual CError* onDropFiles(CAttrMap& params);
    virtual CError* onDynamicPaletteUpdated();
    virtual CError* onGradientTimer();
    virtual CError* onMinimizeWindow();
    // A plain view agrees to the closing of its window at once.
    virtual CError* onPreCloseWindow(CAttrMap& params);
    virtual CError* onPopupClosed();
    virtual CError* onPopupCreated(CAttrMap& params);
    virtual CError* onPopupToggle(CAttrMap& params);
    virtual CError* onPopupResult(CAttrMap& params);
    virtual CError* onRequestViewAreaUpdates();

    // Takes the layout's new rectangles: regions, the tile grid's filing, the window's
    // bounds (root views), "view-area-update" when asked for, and automatic scroll ratios.
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    // Draws the view into `job`'s target, clipped to its repaint rectangle; a plain view
    // draws nothing. Render workers, several tiles of one view at once: read shared state only.
    virtual void draw(CRenderJob& job);
    // Prepares a frame's drawing on the UI thread before the workers start (images, curves);
    // false when there is nothing to draw.
    virtual bool prepareDraw();

    static void registerHandlers(CClassInfo* info);

    // ---- Painting (render workers) ---------------------------------------------------------
    // Paints the view into one tile: through the translucency bitmap when the view is
    // translucent, twice and cross-faded while its look morphs, with the debug marking.
    void paint(CRenderJob& job);
    // The UI thread's part of a frame for this view: the disabled-in-tree flag, the colour
    // states the frame draws (both looks of a morph) listed and resolved, then prepareDraw.
    void prepareForFrame(int32_t frame);
    // Lists the colour states this frame draws in the colour table and resolves it, so that
    // painting only reads the table.
    void prepareColorStates();
    // Colours of the state `job` draws in: named colours by index, colour slots by number;
    // the palette's fallback colour outside the table.
    CColor* getColor(const CRenderJob& job, int32_t index) const;
    CColor* getSlotColor(const CRenderJob& job, int32_t slot) const;

    // ---- Regions -------------------------------------------------------------------------
    // Region 0 is the clip rectangle, region 1 the total rectangle clipped by it; controls
    // add their own, set in view coordinates.
    int32_t addRegion();
    void setRegionRect(int32_t index, const CViewRect& rect);
    void clearRegionRect(int32_t index);
    int32_t getRegionCount() const { return m_regions.count(); }
    const CViewRegion* getRegion(int32_t index) const { return m_regions[index]; }

    // ---- Drawing calls (render workers; region 1 is the repaint rectangle itself) -------
    void fillRegion(CRenderJob& job, int32_t index, const CColor* color, int32_t shade);
    void highlightRegion(CRenderJob& job, int32_t index);
    void drawPreparedImage(CRenderJob& job, const CPreparedImageLayers& prepared, int32_t x, int32_t y, int32_t index,
                           bool repeatAcross, bool repeatDown);
    // A kept texture repeated across and down from (x, y) over the region: what
    // drawPreparedImage draws repeating the record it was kept from, when the copies abut.
    void drawKeptTexture(CRenderJob& job, const CTintedTexture& texture, int32_t x, int32_t y, int32_t index);
    void drawPolyFill(CRenderJob& job, const CPolyFill& fill);
    void drawStraightLine(CRenderJob& job, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CColor* color,
                          int32_t shade, double opacity);

    // ---- Opaque cover ------------------------------------------------------------------------
    // The region (index; -1: none) whose pixels the view's drawing sets without regard to
    // what lies beneath, so that the tile grid may leave out what it hides; prepareDraw sets it,
    // each frame starts without one.
    void setOpaqueRegion(int32_t index) { m_opaqueRegion = index; }
    int32_t getOpaqueRegion() const { return m_opaqueRegion; }
    // What of `repaint` (tile coordinates) the view's paint into `tile` covers opaquely: its
    // opaque region there, when the view paints straight into the tile (not translucent, not
    // cross-fading). False when it covers nothing.
    bool opaqueOnTile(const CRenderJob& tile, const CPixelRect& repaint, CPixelRect* out) const;
    // Whether fillRegion with `color` replaces the pixels (the disabled colour in a disabled
    // tree, the draw opacity); UI thread, after the frame's disabled flag is set.
    bool fillsOpaquely(const CColor* color) const;

    // ---- Preparing calls (UI thread, from prepareDraw) -----------------------------------
    void prepareImage(CPreparedImageLayers& out, int32_t number, bool useRange, bool ignoreColorOpacity,
                      const CColor* tint, double opacity);
    void prepareImageLayer(CPreparedImage** slot, CImageLayer* layer, const CColor* color, bool useDisabledTextColor,
                           bool ignoreColorOpacity, double opacity);
    void setupPolyFill(CPolyFill& fill, bool onePixel, bool perColumn, bool gradientArea, bool opacityGradient,
                       double edge, double peak, double split);
    // Images by number (relative to the current image-set range with `useRange`).
    CImage* getImage(int32_t number, bool useRange) const;
    void getAlignedImageCoords(int32_t number, bool useRange, int32_t alignH, int32_t alignV, int32_t index,
                               int32_t* x, int32_t* y);
    void getImageSize(int32_t number, bool useRange, double* width, double* height, bool scaled);
    // The colour and shade layer 0 of the image is drawn with.
    void getImageTint(int32_t number, bool useRange, CColor** color, int32_t* shade);

    // ---- Window, cursor and popups -------------------------------------------------------
    CWindowRenderer* getWindow() const;
    CHIDInfo& getHIDInfo();
    // The content origin in screen points; (0, 0) without an open window.
    void getWindowPos(double* x, double* y);
    // The cursor in window pixels (relative to the view's clip or total rectangle with
    // `relative`); whether it is over the window, or inside the rectangle. (-1, -1) and
    // false without an open window.
    bool getCursorPos(double* x, double* y, bool useClip, bool relative);
    void moveCursor(double x, double y);
    void moveCursorInView(double x, double y);
    void showCursor(bool show);
    // Runs `handler` of this view on each "render" of the window.
    void listenWindowRender(const CString& handler);
    CError* updateScroller();
    double getWindowDragScale();
    CView* getMainRootView() const;
    // Shows a failure in the error popup, consuming it; whether there was one. A popup that is
    // not modal leaves every other window working while it is open.
    bool showError(CError* error, const CString& title, bool allowCopy, bool modal = true);
    CError* forwardMouseWheel(CAttrMap& params);
    CError* replyToWindowCloser(CAttrMap& params, bool confirm, bool post);

    // ---- State ---------------------------------------------------------------------------
    CViewColors* getColors() const { return m_colors; }
    bool sharesColors() const { return m_sharesColors; }
    CWindowSharedData* getWindowSharedData() const { return m_windowSharedData; }
    CRenderTileGrid* getRenderTileGrid() const { return m_renderTileGrid; }
    CImageSet* getImageSet() const { return m_imageSet; }
    CView* getRootViewAsView() const { return m_rootView; }
    CView* getParentViewAsView() const { return m_parentView; }
    const CViewRect& getClipRect() const { return m_clipRect; }
    const CViewRect& getTotalRect() const { return m_totalRect; }
    bool isDebugArea() const { return m_debugArea; }
    bool isGradientAnimated() const { return m_gradientAnimated; }
    bool isWindowDraggable() const { return m_windowDraggable; }
    bool wantsViewAreaUpdates() const { return m_wantsViewAreaUpdates; }
    // Set on the UI thread each frame before painting; the drawing calls read it.
    bool isDisabledInTreeFlag() const { return m_disabledInTree; }
    void setDisabledInTreeFlag(bool disabled) { m_disabledInTree = disabled; }
    bool hasDrawing() const { return m_hasDrawing; }
    void setHasDrawing(bool has) { m_hasDrawing = has; }
    // Empty when the view has no local popup open.
    const CString& getLocalPopupWindow() const { return m_localPopupWindow; }
    const CMap<CString, CString>& getPopupWindows() const { return m_popupWindows; }
    // The window opened for `tag` is going (registry of a top-level root view).
    void forgetWindowTag(const CString& tag);

private:
    void releaseColors();
    void updateRegionsFromRects(const CViewRect& total, const CViewRect& clip);
    void clipRegion(CViewRegion* region) const;
    bool regionOnTile(const CRenderJob& job, int32_t index, bool viaClip, CPixelRect* out) const;
    void drawPass(CRenderJob& job, CLinearBitmap& base, CLinearBitmap& scratch, const CString& colorState,
                  double weight);
    int32_t paintState(const CString& colorState) const;
    CError* applyAutoRatio(bool vertical);
    CError* forgetPopupWindowsOf(const CString& windowRoot);
    double totalScale() const;
    double backingScale() const;
    const CString& imageSetRange() const;

    bool m_debugArea = false;
    CWindowSharedData* m_windowSharedData = nullptr;
    CRenderTileGrid* m_renderTileGrid = nullptr;
    CArray<CViewRegion*, 8> m_regions;
    CViewColors* m_colors = nullptr;
    double m_gradientStart = 0.0;
    CImageSet* m_imageSet = nullptr;
    bool m_autoRatioX = false;
    bool m_autoRatioY = false;
    bool m_sharesColors = false;
    bool m_disabledInTree = false;
    bool m_gradientAnimated = false;
    bool m_hasDrawing = false;
    int32_t m_opaqueRegion = -1;
    bool m_wantsViewAreaUpdates = false;
    bool m_windowDraggable = false;
    CViewRect m_clipRect;
    CViewRect m_totalRect;
    CMap<CString, CString> m_popupWindows;
    CView* m_parentView = nullptr;
    CString m_localPopupWindow;
    CView* m_rootView = nullptr;
};

}  // namespace qel
