// What other views ask of the control surface they are linked to: the UI parameter controller
// whether a point is in the surface's selection (and, its "update-fps" attribute, the rate at
// which it holds back its writes); the filter-response graph the bands' colours and which
// bands it highlights. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "UI/CView.h"

namespace qel {

class CUIParam;

class CControlSurfaceExtern : public CView {
public:
    // True when `element` of `param` is selected, or when nothing is.
    virtual bool isPointSelected(CUIParam* param, int32_t element) = 0;

    // ---- For the filter-response graph ---------------------------------------------------
    // Whether bands are drawn as coloured areas in their points' hues.
    virtual bool isColorizedBands() { return false; }
    // The hue (0..1) of the point of `band`.
    virtual double getPointHue(int32_t) { return 0.0; }
    // Brings the graph's highlighted bands (and those fading out) up to date for its current
    // band; false when nothing changed.
    virtual bool updateHighlightedPoints(int32_t, CIntArray&, CIntArray&) { return false; }
    // The graph rebuilt its curves: points glued to them follow.
    virtual CError* updateGraph() { return nullptr; }
};

}  // namespace qel
