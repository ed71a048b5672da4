/*
 * Relays the mouse events of a pan button to two scroll bars. The handlers for move, press and
 * release run the button's own part first, then call forward(), which marks the parameter map and
 * calls the same handler on each bar that resolves, the horizontal one first. Two drag trackers,
 * one for each mouse button, start at the press and end at the matching release, after the bars
 * have handled it.
 */
#include "UI/Controls/CScrollerPan.h"

#include "Core/CAttrMap.h"
#include "UI/CViewColors.h"
#include "UI/Controls/CScrollerBar.h"

namespace qel {

CScrollerPan::~CScrollerPan()
{
    m_horizontal.reset();
    m_vertical.reset();
}

CError* CScrollerPan::init()
{
    if (CError* e = CButton::init()) return QEL_PASS(e, getFullName());
    m_horizontal.init(this, CString(), CString(), nullptr, CString("scroller-h"));
    m_horizontal.required = true;
    m_vertical.init(this, CString(), CString(), nullptr, CString("scroller-v"));
    m_vertical.required = true;
    // A shared colour set is left alone, since a slot path written there would reach the other
    // views that share it.
    if (CViewColors* colors = getColors(); colors && !sharesColors()) colors->setSlotPath(1, CString("Glyph"));
    return nullptr;
}

CError* CScrollerPan::forward(CAttrMap& params, Handler handler)
{
    // The mark goes into the caller's own map, so both bars read the same map and the mark is
    // still there after the call.
    params.setInt("is-pan", 1);
    for (CTarget<CScrollerBar*>* bar : {&m_horizontal, &m_vertical})
        if (CScrollerBar* b = bar->resolve())
            if (CError* e = (b->*handler)(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CScrollerPan::onMouseMove(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-move"), &params)) return QEL_PASS(e, getFullName());
    return forward(params, &CScrollerBar::onMouseMove);
}

CError* CScrollerPan::onMousePress(CAttrMap& params)
{
    if (CError* e = CButton::onMousePress(params)) return QEL_PASS(e, getFullName());
    if (CError* e = m_panTracker.startDrag(this, nullptr, 0, true, true)) return QEL_PASS(e, getFullName());
    // A double-click returns before forward(), so the bars get the snapshot event in place of a
    // press. The pan drag has already started by then; onMouseRelease() ends it.
    if (params.getInt("is-double-click") != 0) {
        for (CTarget<CScrollerBar*>* bar : {&m_horizontal, &m_vertical})
            if (CScrollerBar* b = bar->resolve())
                if (CError* e = b->runEvent(CString("switch-snapshot"))) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    return forward(params, &CScrollerBar::onMousePress);
}

CError* CScrollerPan::onMousePressR(CAttrMap& params)
{
    if (CError* e = CButton::onMousePressR(params)) return QEL_PASS(e, getFullName());
    if (CError* e = m_zoomTracker.startDrag(this, nullptr, 0, true, true)) return QEL_PASS(e, getFullName());
    return forward(params, &CScrollerBar::onMousePressR);
}

CError* CScrollerPan::onMouseRelease(CAttrMap& params)
{
    if (CError* e = CButton::onMouseRelease(params)) return QEL_PASS(e, getFullName());
    // The cursor comes back before the bars see the release, but the drag ends only after them.
    m_panTracker.restoreCursor();
    if (CError* e = forward(params, &CScrollerBar::onMouseRelease)) return QEL_PASS(e, getFullName());
    m_panTracker.endDrag();
    return nullptr;
}

CError* CScrollerPan::onMouseReleaseR(CAttrMap& params)
{
    if (CError* e = CButton::onMouseReleaseR(params)) return QEL_PASS(e, getFullName());
    m_zoomTracker.restoreCursor();
    if (CError* e = forward(params, &CScrollerBar::onMouseReleaseR)) return QEL_PASS(e, getFullName());
    m_zoomTracker.endDrag();
    return nullptr;
}

}  // namespace qel
