// What a UI parameter controller asks of the control surface it is linked to: whether a point
// is in the surface's selection, and (its "update-fps" attribute) the rate at which the
// controller holds back its writes. User-interface thread only.
#pragma once

#include "UI/CView.h"

namespace qel {

class CUIParam;

class CControlSurfaceExtern : public CView {
public:
    // True when `element` of `param` is selected, or when nothing is.
    virtual bool isPointSelected(CUIParam* param, int32_t element) = 0;
};

}  // namespace qel
