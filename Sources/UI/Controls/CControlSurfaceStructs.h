// The records of the control surface: point references, the points of a layer as view
// positions mirrored from their UI parameters, the surface's record of each layer, pending
// moves, segments between points, drawn points and slider bars. Plain records of the
// surface, used on the UI thread only (drawing reads only what the UI thread prepared).
#pragma once

#include "Core/CArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CViewRect.h"
#include "UI/CControlSurfaceExtern.h"

namespace qel {

class CColorSwatch;
class CMinMax;
class CUIParam;

class CControlSurfaceStructs : public CControlSurfaceExtern {
public:
    // (-1, -1) is no point.
    struct CPointRef {
        int32_t layer = -1;
        int32_t point = -1;

        bool operator==(const CPointRef& o) const { return layer == o.layer && point == o.point; }
        bool operator!=(const CPointRef& o) const { return !(*this == o); }
        bool isSet() const { return layer != -1 && point != -1; }
    };
    using CPointRefArray = CArray<CPointRef, 8>;

    // One point of a layer: x and y are view-normalised (0 left/bottom, 1 right/top) and
    // clamped; the raw values are before clamping.
    struct CPoint {
        double bandwidth = 0.0;
        int32_t baseChar = 49;
        int32_t colorIndex = 0;
        int32_t dragSegment = 0;
        int32_t filterMode = -1;
        double dynamics = 0.0;
        double slopeFactor = 1.0;
        double gluedY = 0.0;
        int32_t kind = 0;
        bool fixedX = false;
        bool fixedY = false;
        bool pendingSelection = false;
        double x = 0.0;
        double y = 0.0;
        double rawX = 0.0;
        double rawY = 0.0;
    };
    static constexpr int32_t kKindPoint = 0;
    static constexpr int32_t kKindAnchor = 3;
    // Pictures of the zoom or selection rectangle's horizontal and vertical edges.
    static constexpr int32_t kEdgeImageH = 50;
    static constexpr int32_t kEdgeImageV = 60;

    // The UI parameters a layer may bind, in their order.
    enum Param : int32_t {
        kParamCount = 0, kParamXY, kParamX, kParamY, kParamBW, kParamDyn, kParamFilterMode, kParamPrevFilterMode,
        kParamSel, kParamHover, kParamReset, kParamFreeform, kParamHidePoints, kParamSlots
    };

    // The surface's record of one layer; owns its points.
    struct CLayer : CCheckedObject {
        CLayer() = default;
        ~CLayer() override
        {
            for (CPoint* p : points) delete p;
        }
        CLayer(const CLayer&) = delete;
        CLayer& operator=(const CLayer&) = delete;

        CUIParam* param(int32_t which) const { return params[which]; }
        // The point's record, the array grown from the template as far as needed.
        CPoint* pointAt(int32_t index);

        CTarget<CColorSwatch*> colorSwatch;
        CPoint pointTemplate;
        CString filterModeList;
        double freeformThreshold = 0.05;
        int32_t freeformPointCount = 60;
        bool paramsIncomplete = false;
        bool dragSegments = false;
        bool editable = false;
        bool freeformOn = false;
        bool pointsHidden = false;
        bool sorted = false;
        bool vertical = false;
        bool shown = true;
        CString linkedLayer;
        double minDistance = -1.0;
        CTarget<CMinMax*> xRange;
        CTarget<CMinMax*> yRange;
        CTarget<CMinMax*> yAltRange;
        CString name;
        int32_t pointCount = 0;
        CIntArray order;
        CUIParam* params[kParamSlots] = {};
        CArray<CPoint*, 8> points;
    };

    // One entry of "add-band-auto-types": the type for x display values from..to.
    struct CBandType {
        int32_t type = 0;
        int32_t from = 0;
        int32_t to = 0;
    };

    // A move waiting to be written to the parameters (view-normalised offsets).
    struct CPendingMove {
        double dx = 0.0;
        double dy = 0.0;
        bool moveX = false;
        bool moveY = false;
        int32_t layer = -1;
        int32_t point = -1;
    };

    // A segment between two consecutive points; vertices in window pixels.
    struct CSegment {
        int32_t colorSlot = 2;
        CPointRef first;
        CPointRef second;
        double v[4] = {0.0, 0.0, 0.0, 0.0};
    };

    // Where a point is drawn: view pixels before rounding, window pixels rounded, and its
    // hit rectangle in view pixels.
    struct CDrawnPoint : CCheckedObject {
        double x = 0.0;
        double y = 0.0;
        CString colorName;
        int32_t windowX = 0;
        int32_t windowY = 0;
        bool isAnchor = false;
        int32_t image = 0;
        bool isEnd = false;
        bool isOffColor = false;
        bool inRange = false;
        CPointRef ref;
        CViewRect hit;
    };

    // A slider bar of slider mode: knob and groove of one point of an editable layer.
    struct CSliderBar {
        int32_t baseImage = 100;
        int32_t endX = 0, endY = 0;
        int32_t startX = 0, startY = 0;
        int32_t grooveRegion = -1;
        CViewRect bar;
        int32_t knobX = 0, knobY = 0;
        CPointRef ref;
    };
    static constexpr int32_t kMaxSliders = 30;

    // Hit rectangles hold their left and top edges, not their right and bottom ones.
    static bool insideRect(const CViewRect& r, double x, double y)
    {
        return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
    }
};

}  // namespace qel
