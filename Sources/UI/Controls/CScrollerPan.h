// A small button that pans a view along both axes at once ("ui:scroller-pan"): it hands its
// own mouse events, marked "is-pan", to one horizontal and one vertical scroll bar; a right
// drag zooms resizeable bars and a double-click switches both to their other snapshot. UI
// thread, except `draw`.
#pragma once

#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/Controls/CButton.h"

namespace qel {

class CScrollerBar;

class CScrollerPan : public CButton {
public:
    CScrollerPan() = default;
    ~CScrollerPan() override;

    CError* init() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMousePressR(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;

private:
    using Handler = CError* (CScrollerBar::*)(CAttrMap&);
    CError* forward(CAttrMap& params, Handler handler);

    CDragInfo m_panTracker;
    CDragInfo m_zoomTracker;
    CTarget<CScrollerBar*> m_horizontal;
    CTarget<CScrollerBar*> m_vertical;
};

}  // namespace qel
