// What other views ask of a control surface (the response graph, the UI-parameter
// controller): whether a band is selected, the band colours, the points to stress and a
// refresh after the curves changed. UI thread only.
#pragma once

#include "Core/CArray.h"
#include "UI/CView.h"

namespace qel {

class CUIParam;

class CControlSurfaceExtern : public CView {
public:
    // True for every element while nothing is selected.
    virtual bool isPointSelected(CUIParam* param, int32_t element) = 0;
    virtual bool isColorizedBands() = 0;
    // The point's x (0..1) on the current layer; 0 for an index without a record.
    virtual double getPointHue(int32_t point) = 0;
    // The selected points of the current layer that are on, then the hovered one; `previous`
    // gets the old list when it changed.
    virtual bool updateHighlightedPoints(int32_t hovered, CIntArray& current, CIntArray& previous) = 0;
    virtual CError* updateGraph() = 0;
};

}  // namespace qel
