// The model of the control surface: set-up from its attributes, the layer records the layer
// objects register, the point records mirrored from the layers' UI parameters, the transforms
// between parameter values and view positions, hit tests, point editing and the commit of
// edits to the parameters through one undo group. Every edit is a parameter write; the points
// follow when the parameters report back. UI thread only.
#pragma once

#include "Core/CMap.h"
#include "Core/CStringArray.h"
#include "UI/CDragInfo.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CUIParamValueArray.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CControlSurfaceSweep.h"

namespace qel {

class CAudioInterfaceClient;
class CColorSwatch;
class CDynamicPalette;
class CGlobalSettings;
class CRuler;
class CSpectrumContainer;

class CControlSurfaceBase : public CControlSurfaceStructs {
public:
    // The values a commit writes: per parameter, per element, normalised components.
    using CValueMap = CMap<CUIParam*, CMap<int32_t, CUIParamValue>>;
    struct CXY {
        double x;
        double y;
    };

    CControlSurfaceBase();
    ~CControlSurfaceBase() override;

    CError* init() override;
    CError* initChilds() override;
    void uninit() override;

    bool isPointSelected(CUIParam* param, int32_t element) override;
    bool isColorizedBands() override { return m_colorizedBands; }
    double getPointHue(int32_t point) override;
    bool updateHighlightedPoints(int32_t hovered, CIntArray& current, CIntArray& previous) override;
    CError* updateGraph() override;

    // Copies the scroller views' offsets into the auto-scroll target (the events layer).
    virtual CError* updateScrollOffset();
    // Rebuilds the drawn points, segments and sliders (the drawing layer).
    virtual CError* updateDrawnPoints();
    // Marks for redrawing what the drawing of the surface's present state changes on screen;
    // the whole view where that is not known.
    virtual void redrawChanges() { invalidate(); }

    static void registerHandlers(CClassInfo* info);

    // ---- Layers and points ------------------------------------------------------------------
    int32_t addLayer(const CString& name);
    int32_t findLayer(const CString& name) const;
    int32_t layerCount() const { return m_layers.count(); }
    CLayer* layer(int32_t i) const { return i >= 0 && i < m_layers.count() ? m_layers[i] : nullptr; }
    // Null for a reference beyond the layers or the layer's points in use.
    CPoint* getPoint(const CPointRef& ref);
    CError* getPointCount(int32_t layerIndex, int32_t* count, int32_t* maximum, int32_t group);
    int32_t getPointFilterMode(const CPointRef& ref);
    int32_t getLayerGroup(int32_t layerIndex);
    bool isUsable(int32_t layerIndex) const;
    // Axis 0 is x, 1 is y: between a layer's normalised parameter value and the view position.
    double viewToParam(int32_t axis, int32_t layerIndex, double v);
    double paramToView(int32_t axis, int32_t layerIndex, double p);
    double clampToView(double v) const;

    // ---- Hit tests and hover (view pixels) ---------------------------------------------------
    // The nearest drawn point; rectangles and the editable-only rule as asked; -1 for none.
    int32_t findDrawnPoint(bool editableOnly, bool xOnly, bool ignoreRects, double x, double y, double maxDistance);
    int32_t hitTestSegment(bool usableOnly, double x, double y);
    // The fraction along the segment of the point nearest (x, y), its length in pixels.
    double projectOnSegment(const CSegment& segment, double x, double y, double* px, double* py, double* length);
    void updateHover(double x, double y);
    bool isInRectangle(double x, double y) const;
    bool getPressedAnchor(double* x, double* y);

    // ---- Editing with undo ------------------------------------------------------------------
    CError* addPoint(int32_t layerIndex, bool temporary, int32_t group, double x, double y);
    double getSnapBandwidth(int32_t layerIndex, double xNorm, double fallback);
    CError* toggleBandMode(const CPointRef& ref, bool keepOn, bool submitUndo, bool* reglue);
    // The filter-type list ("popup-list-tag", the layer's value list) at the band under (x, y),
    // which becomes the selection; the choice comes back through "popup-result".
    CError* openFilterTypePopup(double x, double y);
    CError* updateCurrentGraphPoint(bool force);
    // Every parameter of a point (-1: of all points, then the count) back to its default; each
    // its own undo step without an undo id.
    CError* resetPoint(int32_t layerIndex, int32_t point, int32_t undoId);
    // Slider mode: the point under (x, y), and with `alsoLinked` the linked layer's same point.
    CError* resetPointAt(bool alsoLinked, double x, double y);

    // ---- Writing edits to the parameters -------------------------------------------------
    CError* commitEdits();
    CError* removePoint(const CPointRef& ref, bool temporary, int32_t group, bool withUndo, const CIntArray* groups);
    // Simple-xy mode (CControlSurfaceBaseSimpleXY.cpp): an end point's y back to its default
    // instead of being removed, and the xy rows put in ascending x order, with `newPoint`
    // (normalised x, y) inserted when given; written only when the order changed.
    CError* resetEndPointY(const CPointRef& ref);
    CError* sortSimpleXy(int32_t layerIndex, bool write, int32_t group, const CXY* newPoint);
    void refreshLayer(int32_t layerIndex);
    CError* endHold();
    void onLayerParamsActivated(int32_t layerIndex);
    void onLayerParamsDeactivated(int32_t layerIndex);

    // ---- Points from the parameters ------------------------------------------------------
    CError* onLayerParamChanged(int32_t layerIndex, CUIParam* param, int32_t first, int32_t count);
    CError* setPointCount(int32_t layerIndex, int32_t n);
    void readPointFromParams(const CPointRef& ref, CUIParam* param, bool* positionChanged);
    // The layer's records become copies of `points`; positions bound to parameters stay.
    void setPoints(int32_t layerIndex, const CArray<CPoint, 8>& points);
    void sortPoints(int32_t layerIndex);
    void deferParamUpdates();
    CError* startUnholdTimer();
    void markPointChanged(const CPointRef& ref);
    void copyPointToGroups(int32_t layerIndex, int32_t point, CValueMap& values, CMap<int32_t, bool>& changedLayers);

    // ---- Layer settings the layer objects pass on ----------------------------------------
    void setLayerColorSwatch(int32_t layerIndex, CColorSwatch* swatch);
    void setLayerFreeformThreshold(int32_t layerIndex, double v);
    void setLayerFreeformPointCount(int32_t layerIndex, int32_t v);
    void setLayerDragSegments(int32_t layerIndex, bool v);
    void setLayerEditable(int32_t layerIndex, bool v);
    void setLayerSorted(int32_t layerIndex, bool v);
    void setLayerVertical(int32_t layerIndex, bool v);
    void setLayerShown(int32_t layerIndex, bool v);
    void setLayerRange(int32_t layerIndex, int32_t which, const CString& fullName);
    void setLayerFilterModeList(int32_t layerIndex, const CString& fullName);
    void setLayerLinkedLayer(int32_t layerIndex, const CString& name);
    void setLayerMinDistance(int32_t layerIndex, double v);
    void setLayerParam(int32_t layerIndex, int32_t which, CUIParam* param);

    // ---- Selection and readouts ---------------------------------------------------------
    CError* updateSelectionSet();
    CControlSurfaceSelection* selection() const { return m_selection; }
    const CPointRef& currentPoint() const { return m_currentPoint; }
    const CPointRef& requestedPoint() const { return m_requestedPoint; }
    // Posts "update-exported-readouts" once until it has been handled.
    void requestExportedReadouts();
    // Publishes what lies under the pointer as the "curpos-" attributes and places the
    // crosshair lines (CControlSurfaceBaseReadouts.cpp).
    CError* updateReadouts();
    // The level of the second spectrum (the extra group's, else the main one's secondary
    // curve) less the main one's at the pointer's column, as "curpos-db-delta"; run every paint.
    CError* updateDbDelta();
    // "A#4" style: the nearest note of equal temperament (A4 = 440 Hz) and the cents to it.
    static void formatNoteName(double frequency, CString& text, int32_t* detune);
    static void colorToRgb255(const double rgb[3], int32_t* red, int32_t* green, int32_t* blue);
    // Resamples a layer's points into a dense freehand curve or thins them back, one undo step
    // (CControlSurfaceBaseFreeform.cpp).
    CError* setFreeformDrawing(int32_t layerIndex, bool on);
    void refreshSliders();

    // ---- State (tests and the other layers of the surface) ---------------------------------
    int32_t drawnPointCount() const { return m_drawnCount; }
    const CDrawnPoint* drawnPoint(int32_t i) const { return m_drawn[i]; }
    int32_t segmentCount() const { return m_segments.count(); }
    // The main drag tracker: active from the press of a point drag to its release.
    const CDragInfo& dragTracker() const { return m_dragInfo; }
    const CSegment& segment(int32_t i) const { return m_segments[i]; }
    int32_t sliderCount() const { return m_sliderCount; }
    const CSliderBar& slider(int32_t i) const { return m_sliders[i]; }
    const CPointRef& hoveredPoint() const { return m_hoveredPoint; }
    int32_t hoveredSegment() const { return m_hoveredSegment; }
    const CPointRef& newPoint() const { return m_newPoint; }
    double snapAddX() const { return m_snapAdd[0]; }
    double snapAddY() const { return m_snapAdd[1]; }
    bool isGlueValid() const { return m_glueValid; }
    int32_t currentLayer() const { return m_currentLayer; }
    double plotLeft() const { return m_plot[0]; }
    double plotTop() const { return m_plot[1]; }
    double plotWidth() const { return m_plot[2]; }
    double plotHeight() const { return m_plot[3]; }
    bool isSliderMode() const { return m_sliderMode; }
    bool isSimpleXY() const { return m_simpleXY; }
    bool hasPendingEdits() const { return !m_pendingMoves.isEmpty() || !m_changedLayers.isEmpty() || !m_changedPoints.isEmpty(); }
    CUIParamUndoGroup& undoGroup() { return m_undo; }
    const CControlSurfaceSweep& sweep() const { return m_sweep; }

protected:
    friend class CControlSurfaceSelection;
    friend class CControlSurfaceSweep;

    // Pixels of the window per design unit: hit distances, brushes and margins scale with it.
    double windowScale() const;
    // The view's own rectangle, window pixels.
    double viewWidth() const { return getTotalRect().width; }
    double viewHeight() const { return getTotalRect().height; }
    double areaX() const { return getTotalRect().x; }
    double areaY() const { return getTotalRect().y; }
    void markRefresh();
    void clearHover();
    CError* queueAreaUpdate();
    bool validRef(const CPointRef& ref) const;
    // The automatic band type of a normalised x position of the layer's x parameter.
    int32_t autoBandType(int32_t layerIndex, double xParamNorm);
    // The layer's position parameter: xy in simple-xy mode when present, else x.
    CUIParam* positionParam(const CLayer* l) const;
    CError* writeSelectionParam(int32_t layerIndex, int32_t value);
    // Simple-xy mode: the ends of the layer's curve hold its x range (the sweep's own layer
    // has no curve).
    bool isCurveEnd(const CPointRef& ref) const;
    // Simple-xy mode, a layer with no element yet: points at the parameter's default pairs,
    // written out with the first edit; false without defaults.
    bool readDefaultPoints(int32_t layerIndex);
    // The simple-xy part of addPoint: the point inserted into the sorted xy rows.
    CError* addCurvePoint(int32_t layerIndex, int32_t group, double xn, double yn);
    // ---- The response graph (CControlSurfaceBaseGraph.cpp) --------------------------------------
    // Glued mode: the current layer's points stand on the graph's summary curve.
    CError* glueToGraph();
    // Where a band would be added on the graph's curves near the pointer; (0, 0) for nowhere.
    void updateSnapAddTarget();
    void findSnapAddTarget();
    CError* setAttrIntChecked(const char* name, int32_t value);
    // Locks an axis of the main drag tracker: each segment then holds its position there
    // (or 0 with `toZero`), so a locked coordinate stays where it is.
    void setDragLock(int32_t axis, bool on, bool toZero);

    // ---- Members ----------------------------------------------------------------------
    CPointRef m_currentPointAtPress;
    CPointRef m_currentPoint;
    CPointRef m_requestedPoint;
    double m_plot[4] = {0.0, 0.0, 0.0, 0.0};
    CArray<CBandType, 5> m_bandTypes;
    double m_brushHorizon = 0.0;
    double m_brushHovered = 0.0;
    double m_brushSegment = 0.0;
    int32_t m_crosshairRegion[2] = {-1, -1};
    CDragInfo m_dragInfo;
    CPointRef m_pressedPoint;
    int32_t m_pressedSegment = -1;
    CArray<CXY, 8> m_dragStart;
    double m_segmentGrab = 0.0;
    CArray<CDrawnPoint*, 8> m_drawn;  // records kept for reuse; the first m_drawnCount are in use
    int32_t m_drawnCount = 0;
    struct CSnapshot {
        double x;
        double y;
        CPointRef ref;
        bool hovered;
        bool selected;
    };
    CArray<CSnapshot, 2> m_snapshot;
    CTarget<CDynamicPalette*> m_palette;
    const CPointRef m_noPoint{};
    double m_freehandDelta = 0.0;
    CTarget<CGlobalSettings*> m_settings;
    CTarget<CObject*> m_graph;
    CPointRef m_hoveredPoint;
    CPointRefArray m_hoveredPoints;
    int32_t m_hoveredSegment = -1;
    CPointRef m_hoveredSlider;
    CTarget<CAudioInterfaceClient*> m_client;
    CPointRef m_newPoint;
    CArray<CLayer*, 8> m_layers;
    CArray<CPendingMove, 8> m_pendingMoves;
    CTarget<CColorSwatch*> m_colorSwatch;
    int32_t m_currentLayer = 0;
    double m_maxDistSegment = 0.0;
    int32_t m_maxPointNumber = 0;
    int32_t m_maxPointNumberGroups = 0;
    double m_minDistSegmentVertex = 0.0;
    CUIParamUndoGroup m_undo;
    CSliderBar m_sliders[kMaxSliders];
    int32_t m_sliderCount = 0;
    CStringArray m_rulers;  // full names
    CTarget<CView*> m_scrollerX;
    CTarget<CView*> m_scrollerY;
    CTarget<CView*> m_scrollerYAlt;
    CTarget<CSpectrumContainer*> m_spectrumContainer;
    CArray<CSegment, 8> m_segments;
    CControlSurfaceSelection* m_selection = nullptr;
    CString m_selectionKey;
    CString m_requestedKey;
    CMap<CString, CControlSurfaceSelection*> m_selections;
    double m_rect[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t m_rectRegion = -1;
    double m_rectStart[2] = {0.0, 0.0};
    double m_rectCorner[2] = {0.0, 0.0};
    // Where the rectangle's edge pictures start (window pixels): the horizontal edges' at its
    // top-left and bottom-right corners, then the vertical edges' likewise.
    int32_t m_edgeImages[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    double m_snapAdd[2] = {0.0, 0.0};
    double m_pointer[2] = {0.0, 0.0};  // the last hover position
    CMap<int32_t, bool> m_changedLayers;
    CMap<int32_t, CMap<int32_t, bool>> m_changedPoints;
    CTarget<CObject*> m_holdObject;
    bool m_hadSelectionAtPress = false;
    double m_zoomStart[2] = {0.0, 0.0};
    CControlSurfaceSweep m_sweep;

    // Flags (attribute flags read by init or set by the attribute handlers).
    bool m_snapAddPending = false;
    bool m_bandHidingEnabled = false;
    bool m_colorizedBands = false;
    bool m_copyFreqToClipboard = false;
    bool m_crosshairShown = false;
    bool m_releaseSwallowed = false;
    bool m_dblClickAddsPoint = false;
    bool m_segmentEndsChanged = false;
    bool m_moveStarted = false;
    bool m_drawSegments = false;
    bool m_freehandStroke = false;
    bool m_freehandAllowed = false;
    bool m_glued = false;
    bool m_glueValid = false;
    bool m_mouseOutside = true;
    bool m_scaleMultiple = false;
    bool m_rectDrag = false;
    bool m_selectionAreaEnabled = false;
    bool m_shadowHidden = true;
    bool m_simpleXYIgnoreMinMax = false;
    bool m_simpleXY = false;
    bool m_pointsFromDefaults = false;  // simple-xy: the points are the defaults, no element exists
    bool m_sliderMode = false;
    bool m_snapAddBand = false;
    bool m_snapAddBandToCurrent = false;
    bool m_sweepingEnabled = false;
    bool m_zoomRect = false;
    bool m_zoomingEnabled = false;
    bool m_panActive = false;
    // Process flags.
    bool m_autoScrollPending = false;
    bool m_refreshPending = false;
    bool m_readoutsPending = false;
    bool m_drawnStale = false;
    bool m_changesOnly = false;  // the rebuild of the drawn points leaves the redraw marks to its caller

private:
    // What both transforms map an axis through: the layer's range, its parameter for the axis
    // and that parameter's component; false when the value passes unchanged.
    bool axisMapping(int32_t axis, int32_t layerIndex, CMinMax** range, CUIParam** param, int32_t* component);
};

}  // namespace qel
