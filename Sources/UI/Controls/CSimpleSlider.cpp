/*
 * Draws a thumb on a three-part track at the place its parameter's value gives, and turns mouse
 * input into edits on the controller. Values come in through updateParamState, which stores
 * m_value and asks for a redraw; prepareDraw then places the thumb and draw paints it. The mouse
 * handlers don't write m_value themselves: they go to m_controller, which also holds the drag
 * state. handleViewAreaUpdate has to run before prepareDraw, as it sets the thumb's base, size and
 * travel, and the hit tests use the centre the latest prepareDraw left.
 */
#include "UI/Controls/CSimpleSlider.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

CSimpleSlider::~CSimpleSlider()
{
    m_globalSettings.reset();
    m_multiChange.reset();
}

void CSimpleSlider::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "ui-style-shadow-hidden", CSimpleSlider, attrUiStyleShadowHidden);
}

CError* CSimpleSlider::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.required = true;
    m_hovered = m_shadowHidden = false;
    m_vertical = getAttrBool("is-vertical");
    m_value = 0.0;
    // Start cap, middle and end cap get a region each, whose rectangles handleViewAreaUpdate sets
    // later; a negative index means none could be made, and init fails.
    for (int32_t& r : m_trackRegions) {
        r = addRegion();
        if (r < 0)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSimpleSlider_init_NoMemory Out of memory creating the view.");
    }
    return nullptr;
}

CError* CSimpleSlider::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_controller, CString(".ui-param-controller"))) return QEL_PASS(e, getFullName());
    m_multiChange.init(this, CString(), CString(), nullptr, CString("multichange-display"));
    return nullptr;
}

// Activation goes back to the view's own "is-disabled" attribute instead of simply enabling, so a
// slider disabled by its attribute stays disabled. The callback can't return an error, so one is
// printed and released here.
void CSimpleSlider::onUIParamActivate(CUIParam*)
{
    if (CError* e = setDisabled(getAttrBool("is-disabled"))) {
        CError::print(e);
        CError::release(e);
    }
}

void CSimpleSlider::onUIParamDeactivate(CUIParam*)
{
    if (CError* e = setDisabled(true)) {
        CError::print(e);
        CError::release(e);
    }
}

CError* CSimpleSlider::updateParamState(CUIParam* param, int32_t, int32_t)
{
    if (!param) return nullptr;
    const double v = param->getNormalizedValue(0, -1)[0];
    // The tolerance grows with the two values, and the strict comparison keeps 0 against 0 from
    // redrawing. A NaN fails the test too, so the last good value stays.
    if (std::fabs(v - m_value) > (std::fabs(v) + std::fabs(m_value)) * CViewNumbers::kEpsilon) {
        m_value = v;
        invalidate();
    }
    return nullptr;
}

CError* CSimpleSlider::attrUiStyleShadowHidden(CAttrValue& value)
{
    m_shadowHidden = value.getBool();
    invalidate();
    return nullptr;
}

// Publishes the thumb's size as the view's compact size; handlePostLayout runs it after a layout.
CError* CSimpleSlider::updateCompactSize()
{
    double w = 0.0, h = 0.0;
    getImageSize(kThumb, true, &w, &h, false);
    if (CError* e = setAttrDouble(CString("compact-width"), w)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrDouble(CString("compact-height"), h)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSimpleSlider::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    const int a = m_vertical ? 1 : 0;
    getImageSize(kThumb, true, &m_thumbSize[0], &m_thumbSize[1], true);
    const double length = m_vertical ? total.height : total.width;
    // The distance the thumb can move: a view 200 long with a thumb of 20 leaves 180 for values 0
    // to 1.
    m_travel = length - m_thumbSize[a];
    getAlignedImageCoords(kThumb, true, -1, -1, 1, &m_thumbBase[0], &m_thumbBase[1]);
    // Only the centre across the slider is final here; prepareDraw sets the one along it from
    // m_value.
    m_thumbCentre[0] = m_thumbBase[0];
    m_thumbCentre[1] = m_thumbBase[1];
    if (m_vertical)
        m_thumbCentre[0] += CViewNumbers::roundToInt(total.width / 2.0);
    else
        m_thumbCentre[1] += CViewNumbers::roundToInt(total.height / 2.0);

    double sw = 0.0, sh = 0.0, ew = 0.0, eh = 0.0;
    getImageSize(kStart, true, &sw, &sh, true);
    getImageSize(kEnd, true, &ew, &eh, true);
    const double startLen = m_vertical ? sh : sw, endLen = m_vertical ? eh : ew;
    // Caps longer than the view leave a middle of zero length, never a negative one. With a length
    // of 200 and caps of 8, the parts start at 0, 8 and 192 and are 8, 184 and 8 long.
    const double middleLen = std::max(0.0, length - startLen - endLen);
    const double along[3][2] = {{0.0, startLen}, {startLen, middleLen}, {startLen + middleLen, endLen}};
    for (int i = 0; i < 3; ++i) {
        CViewRect r = m_vertical ? CViewRect{0.0, along[i][0], total.width, along[i][1]}
                                 : CViewRect{along[i][0], 0.0, along[i][1], total.height};
        setRegionRect(m_trackRegions[i], r);
        m_trackPositions[i][0] = m_thumbCentre[0];
        m_trackPositions[i][1] = m_thumbCentre[1];
    }
    // The caps are placed by their centres, in the example at 4 and 196 from the base; the middle
    // keeps the base itself along the slider.
    m_trackPositions[0][a] += CViewNumbers::roundToInt(startLen / 2.0);
    m_trackPositions[2][a] += CViewNumbers::roundToInt(length - endLen / 2.0);
    return nullptr;
}

// The stored centre is in the area's coordinates, so the view's origin is taken off first. A thumb
// 20 wide centred at 50 is hit from 42 to 58, both ends included.
bool CSimpleSlider::hitsThumb(double x, double y) const
{
    const double cx = m_thumbCentre[0] - getTotalRect().x, cy = m_thumbCentre[1] - getTotalRect().y;
    const double w = m_thumbSize[0], h = m_thumbSize[1];
    return x >= cx - 0.4 * w && x <= cx + 0.4 * w && y >= cy - 0.4 * h && y <= cy + 0.4 * h;
}

bool CSimpleSlider::prepareDraw()
{
    const int a = m_vertical ? 1 : 0;
    // With a base of 10, a thumb of 20, a travel of 180 and a value of 0.5, the centre is 10 +
    // round(10 + 90) = 110.
    m_thumbCentre[a] = m_thumbBase[a] + CViewNumbers::roundToInt(m_thumbSize[a] / 2.0 + m_value * m_travel);
    CViewColors* colors = getColors();
    for (int32_t i : {kStart, kMiddle, kEnd}) prepareImage(m_prepared[i], i, true, false, nullptr, 1.0);
    if (!m_shadowHidden) prepareImage(m_prepared[kShadow], kShadow, true, false, nullptr, 1.0);
    // The hover state is selected only around the two thumb images; the track and shadow are
    // prepared before it, and it is put back so that later images don't take hover colours.
    if (colors && m_hovered) colors->selectState(CString("Hover"));
    prepareImage(m_prepared[kThumb], kThumb, true, false, nullptr, 1.0);
    prepareImage(m_prepared[kThumbPressed], kThumbPressed, true, false, nullptr, 1.0);
    if (colors && m_hovered) colors->selectState(CString::empty());
    return true;
}

void CSimpleSlider::draw(CRenderJob& job)
{
    // Entries are drawn about their own origin: the images carry the offset to their centre.
    for (int32_t i = 0; i < 3; ++i)
        if (m_prepared[kStart + i].layerCount > 0)
            drawPreparedImage(job, m_prepared[kStart + i], m_trackPositions[i][0], m_trackPositions[i][1],
                              m_trackRegions[i], i == 1 && !m_vertical, i == 1 && m_vertical);
    // While dragging, the pressed thumb replaces the normal one and the shadow is left out.
    const bool dragging = m_controller && m_controller->isDragging();
    if (!dragging && !m_shadowHidden && m_prepared[kShadow].layerCount > 0)
        drawPreparedImage(job, m_prepared[kShadow], m_thumbCentre[0], m_thumbCentre[1], 1, false, false);
    const CPreparedImageLayers& thumb = m_prepared[dragging ? kThumbPressed : kThumb];
    if (thumb.layerCount > 0) drawPreparedImage(job, thumb, m_thumbCentre[0], m_thumbCentre[1], 1, false, false);
}

CError* CSimpleSlider::onMousePress(CAttrMap& params)
{
    if (isDisabledInTree() || !m_controller) return nullptr;
    const double x = params.getDouble("x"), y = params.getDouble("y");
    bool alt = params.getInt("is-alt") != 0;
    CUIParam* param = m_controller->getUIParam();
    // A parameter whose bridge has a single group has no other groups to show, so Alt is ignored
    // for it.
    if (param && param->isActive() && param->bridge() && param->bridge()->isSingleGroup()) alt = false;
    // A press beside the thumb does nothing; the thumb doesn't jump to the pointer.
    if (!hitsThumb(x, y)) return nullptr;
    // The reset returns before beginEdit, so a double-click starts no drag.
    if (params.getInt("is-double-click") != 0) {
        m_controller->resetElements(0, 1);
        return nullptr;
    }
    // Where the thumb was grabbed, relative to its centre; onMouseRelease puts the cursor back at
    // that spot.
    m_grabOffset[0] = x - (m_thumbCentre[0] - getTotalRect().x);
    m_grabOffset[1] = y - (m_thumbCentre[1] - getTotalRect().y);
    m_controller->beginEdit(CUIParamController::kShift, 0, 1, nullptr, false, false);
    CGlobalSettings* settings = m_globalSettings.resolve();
    const double precision =
        settings ? settings->dragSensitivity : CGlobalSettings::dragSensitivityFor(0.5);
    // Without an area or a positive scale 1 is used, which also keeps the division below from
    // dividing by zero. A precision of 1 gives a drag factor of 2 at scale 1 and of 1 at scale 2.
    const double backing = getArea() && getArea()->getBackingScale() > 0.0 ? getArea()->getBackingScale() : 1.0;
    m_controller->setDragFactor(2.0 * precision / backing);
    if (CMultiChangeDisplay* display = m_multiChange.resolve()) {
        if (CError* e = display->show(alt)) return QEL_PASS(e, getFullName());
        if (CError* e = display->updateItems()) return QEL_PASS(e, getFullName());
    }
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseMove(CAttrMap& params)
{
    if (isDisabledInTree() || !m_controller) return nullptr;
    const bool hovered = hitsThumb(params.getDouble("x"), params.getDouble("y"));
    if (hovered != m_hovered) {
        m_hovered = hovered;
        invalidate();
    }
    // Passed on for each move, whether or not a drag is running, as this view keeps no drag flag
    // of its own.
    m_controller->dragEdit(params.getInt("is-shift") != 0, false, true);
    if (CMultiChangeDisplay* display = m_multiChange.resolve())
        if (CError* e = display->updateItems()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSimpleSlider::onMouseRelease(CAttrMap&)
{
    // A release after a press that missed the thumb, or after a reset, has no edit to end.
    if (!m_controller || !m_controller->isDragging()) return nullptr;
    m_controller->endEdit();
    if (CMultiChangeDisplay* display = m_multiChange.resolve())
        if (CError* e = display->show(false)) return QEL_PASS(e, getFullName());
    // Moves the cursor to the grabbed spot of the thumb where it now stands: grabbed 3 right of
    // the centre, with the centre now at 110 in the view, it goes to 113. The hover flag is worked
    // out for that new place.
    const double x = m_thumbCentre[0] - getTotalRect().x + m_grabOffset[0];
    const double y = m_thumbCentre[1] - getTotalRect().y + m_grabOffset[1];
    moveCursorInView(x, y);
    m_hovered = hitsThumb(x, y);
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseCancel()
{
    if (CError* e = CView::onMouseCancel()) return QEL_PASS(e, getFullName());
    // onMouseRelease doesn't read its parameters, so an empty map will do.
    CAttrMap none;
    return onMouseRelease(none);
}

CError* CSimpleSlider::onMouseExit()
{
    if (m_hovered) {
        m_hovered = false;
        invalidate();
    }
    return nullptr;
}

CError* CSimpleSlider::onMouseWheel(CAttrMap& params)
{
    // There is no hit test, so the wheel works anywhere over the view.
    if (isDisabledInTree() || !m_controller) return nullptr;
    m_controller->stepValue(0, 1, params.getInt("is-shift") != 0, params.getDouble("delta"));
    return nullptr;
}

}  // namespace qel
