// CScrollerBar's operation: thumb and edge drags, paging beside the thumb with repetition,
// arrow scrolling on the scroll timer, the wheel, hover highlighting and pan events.
#include <cmath>

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "UI/CHIDInfo.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CScrollerBar.h"

namespace qel {

namespace {

// The far edges are excluded, so a point on the border of two neighbouring parts belongs to just
// one, and an empty rectangle is never hit.
bool hitsPart(const CViewRect& r, double x, double y)
{
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

}  // namespace

// Starts dragging the part under the cursor, or pages towards a press beside the thumb. A pan
// takes the body wherever the cursor is. The part already held is skipped, so repeated calls from
// onMouseMove don't restart its drag.
CError* CScrollerBar::beginPartDrag(bool right, bool pan, bool allowBeside, double x, double y)
{
    for (int32_t part = kBody; part <= kStartEdge; ++part) {
        const bool hit = pan ? part == kBody : hitsPart(m_hitRects[part], x, y);
        if (!hit || part == m_dragPart) continue;
        m_dragPart = part;
        // An enlarged thumb moves at half speed, so a visible cursor would drift away from it. A
        // drag begun by mere movement keeps the cursor visible.
        const bool hide =
            (part != kBody || right || pan || m_thumbRatio > m_ratio) && !m_dragFromMove;
        m_dragHidesCursor = hide;
        if (CError* e = m_dragTracker.startDrag(this, nullptr, m_vertical ? 1 : 0, hide, false))
            return QEL_PASS(e, getFullName());
        if (!m_resizeable) {
            const double l = length();
            // Limits the drag to the pixels free on either side: offset 0.25 and ratio 0.5 on a
            // 400-pixel bar allow 100 each way.
            m_dragTracker.setAxisLimit(-m_offset * l, (1.0 - m_ratio - m_offset) * l);
        }
    }
    // Only a press that caught no part gets here, and the right button never pages. The press
    // position, as a fraction of the bar, becomes the point at which paging stops.
    if (allowBeside && m_dragPart == kNoPart && !right) {
        const double c = along(x, y);
        const double bodyStart = m_vertical ? m_hitRects[kBody].y : m_hitRects[kBody].x;
        const double l = length();
        if (CError* e = beginScroll(true, c < bodyStart ? -1 : 1, l > 0.0 ? c / l : 0.0)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Makes the first move at once and sets up the repeats that onScrollTimer carries out after the
// hold time. Without a timer not even the first move happens.
CError* CScrollerBar::beginScroll(bool page, int32_t direction, double target)
{
    CUpdateTimer* timer = m_scrollTimer.resolve();
    if (!timer) return nullptr;
    const double step = m_stepSize;
    const double first = page ? m_frameSize : m_stepSize;
    // Paging repeats a whole frame, while arrows move by the share due per timer period: 20 ms at
    // 2.5 screens per second gives 0.05 of a screen.
    const double perRepeat = page ? m_frameSize : timer->getPeriod() * 0.001 * m_screensPerSecond;
    // Moves are rounded to whole steps and counted in visible ranges: a frame of 0.9 with step 0.1
    // is nine steps, which at ratio 0.5 shifts the offset by 0.45.
    const double firstMove = step * roundHalfAway(first / step);
    const double repeatMove = step * roundHalfAway(perRepeat / step);
    if (CError* e = setOffset(m_offset + firstMove * m_ratio * direction, true, true)) return QEL_PASS(e, getFullName());
    // Arrows get a rate so high that the pause is over by the next tick, leaving the speed to the
    // timer; pages repeat m_fastFps times a second.
    m_scrollRate = page ? m_fastFps : 9999.0;
    m_scrollDelta = repeatMove * direction * m_ratio;
    m_nextRepeatTime = CApplication::secondsSinceLoad() + m_holdTime;
    m_scrollTarget = target;
    m_scrolling = true;
    return nullptr;
}

// Only the sign of the delta counts, and zero scrolls back. The target -1 lies outside the
// possible range, so the scroll doesn't stop by position.
CError* CScrollerBar::onScrollStart(CAttrMap& params)
{
    return beginScroll(false, params.getDouble("delta") > 0.0 ? 1 : -1, -1.0);
}

CError* CScrollerBar::onScrollStop()
{
    m_scrolling = false;
    return nullptr;
}

CError* CScrollerBar::onScrollTimer()
{
    const double t = CApplication::secondsSinceLoad();
    if (!m_scrolling || m_nextRepeatTime >= t) return nullptr;
    // Paging rests once the range covers the target, but m_scrolling stays set, so moving the held
    // mouse further on makes it continue.
    if (m_scrollTarget >= m_offset && m_scrollTarget <= m_offset + m_ratio) return nullptr;
    if (CError* e = setOffset(m_offset + m_scrollDelta, true, true)) return QEL_PASS(e, getFullName());
    // Counted from now rather than from the time that was due, so a late tick doesn't cause a
    // burst of moves.
    m_nextRepeatTime = t + 1.0 / m_scrollRate;
    return nullptr;
}

// ---- Mouse --------------------------------------------------------------------------------------

CError* CScrollerBar::onMousePress(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-press"), &params)) return QEL_PASS(e, getFullName());
    // A drag begun by movement alone is ended first. Its part has to be cleared, or beginPartDrag
    // would skip that part as already held.
    if (m_dragFromMove) {
        m_dragTracker.endDrag();
        m_dragPart = kNoPart;
        if (CView* view = m_scrolledView.resolve()) view->invalidate();
        m_dragFromMove = false;
    }
    // Set even without a view, as it stops onMouseMove from starting drags of its own in popup
    // windows.
    m_pressed = true;
    if (!m_scrolledView.resolve()) return nullptr;
    const bool pan = params.getBool("is-pan");
    // A double-click switches the snapshot instead of starting a drag.
    if (params.getBool("is-double-click") && !pan && m_snapshotsEnabled) return switchSnapshot();
    if (CError* e = beginPartDrag(false, pan, true, params.getDouble("x"), params.getDouble("y")))
        return QEL_PASS(e, getFullName());
    if (pan) {
        m_hoverPart = kBody;
        invalidate();
    }
    return nullptr;
}

// Right drags follow the same path as left ones, but always without paging; onMouseMove tells them
// apart by the button.
CError* CScrollerBar::onMousePressR(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-press-r"), &params)) return QEL_PASS(e, getFullName());
    const bool pan = params.getBool("is-pan");
    if (CError* e = beginPartDrag(true, pan, true, params.getDouble("x"), params.getDouble("y")))
        return QEL_PASS(e, getFullName());
    if (pan) {
        m_hoverPart = kBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMouseRelease(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-release"), &params)) return QEL_PASS(e, getFullName());
    m_pressed = false;
    // A hidden cursor reappears on the part that was dragged, so this must run before m_dragPart
    // is cleared.
    if (getHIDInfo().cursorHidden && m_dragPart != kNoPart) {
        const CViewRect& r = m_hitRects[m_dragPart];
        m_dragTracker.centerCursorOn(r.x, r.y, r.width, r.height);
    }
    m_dragPart = kNoPart;
    if (params.getBool("is-pan")) {
        m_hoverPart = kNoPart;
        invalidate();
    }
    m_dragTracker.endDrag();
    // Releasing the button also ends paging, which has no other stop of its own while the button
    // is held.
    m_scrolling = false;
    return nullptr;
}

CError* CScrollerBar::onMouseReleaseR(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-release-r"), &params)) return QEL_PASS(e, getFullName());
    if (m_dragPart != kNoPart) {
        if (params.getBool("is-pan")) {
            m_hoverPart = kNoPart;
            invalidate();
        } else {
            const CViewRect& r = m_hitRects[m_dragPart];
            m_dragTracker.centerCursorOn(r.x, r.y, r.width, r.height);
        }
        m_dragPart = kNoPart;
    }
    m_dragTracker.endDrag();
    return nullptr;
}

// Leaving the bar ends only a drag that began without a press; one with the button held goes on
// outside.
CError* CScrollerBar::onMouseExit()
{
    if (m_hoverPart >= 0) {
        m_hoverPart = kNoPart;
        invalidate();
    }
    if (m_dragFromMove) {
        m_dragTracker.endDrag();
        m_dragPart = kNoPart;
        if (CView* view = m_scrolledView.resolve()) view->invalidate();
        m_dragFromMove = false;
    }
    return nullptr;
}

CError* CScrollerBar::onMouseMove(CAttrMap& params)
{
    if (CError* e = runCommand(CString("mouse-move"), &params)) return QEL_PASS(e, getFullName());
    const double l = length();
    if (l < 0.1) return nullptr;
    const double x = params.getDouble("x"), y = params.getDouble("y");
    const bool pan = params.getBool("is-pan");
    const int32_t button = params.getInt("button", 'L');
    CView* root = getRootViewAsView();
    // In a popup window the bar follows the cursor before any press. Paging is turned off for
    // this, so moving beside the thumb doesn't scroll.
    if (button == 'L' && root && root->getAttrBool("is-popup-window") && !m_pressed) {
        m_dragFromMove = true;
        if (CError* e = beginPartDrag(false, pan, false, x, y)) return QEL_PASS(e, getFullName());
    }
    bool redraw = false, overPart = false;
    for (int32_t part = kBody; part <= kStartEdge; ++part) {
        if (m_dragPart == kNoPart && !pan && hitsPart(m_hitRects[part], x, y)) {
            overPart = true;
            if (m_hoverPart != part) {
                m_hoverPart = part;
                redraw = true;
            }
        }
        // From here on only the held part is handled, and hover above is tested only while nothing
        // is held.
        if (part != m_dragPart) continue;
        m_dragTracker.update(params.getBool("is-shift"), false);
        if (m_dragHidesCursor) {
            if (pan) {
                // A pan can go on without the cursor leaving the bar, so the cursor is restored on
                // every tenth move; other drags do it when the cursor passes either end.
                if (++m_panMoveCount % 10 == 0) m_dragTracker.restoreCursor();
            } else if (along(x, y) < 0.0 || along(x, y) > l) {
                m_dragTracker.restoreCursor();
            }
        }
        const CDragInfo::CSegment* s = m_dragTracker.segmentCount() > 0 ? m_dragTracker.segment(0) : nullptr;
        // Turns the pixels moved into a fraction of the bar: 20 pixels on a length of 400 give
        // 0.05. Without a segment the delta is 0 and the setters change nothing.
        const double delta = s ? s->step[m_vertical ? 1 : 0] / l : 0.0;
        CError* e = nullptr;
        // The start edge subtracts the delta, since moving it towards the start widens the range
        // while the end stays. A right drag on a resizeable body zooms around the centre, with the
        // direction reversed on vertical bars.
        if (part == kStartEdge)
            e = setRatio(m_ratio - delta, kKeepEnd, true);
        else if (part == kEndEdge)
            e = setRatio(m_ratio + delta, kKeepStart, true);
        else if (m_resizeable && button == 'R')
            e = setRatio(m_vertical ? m_ratio - delta : m_ratio + delta, kKeepCentre, true);
        else
            e = setOffset(m_offset + delta, true, true);
        if (e) return QEL_PASS(e, getFullName());
    }
    if (m_dragPart == kNoPart && !overPart && !pan) {
        m_hoverPart = kNoPart;
        redraw = true;
    }
    // Movement steers a running scroll: the size of each repeat stays, its sign follows the side
    // of the thumb the cursor is on, and the target moves with the cursor.
    if (m_scrolling) {
        const double c = along(x, y);
        const double bodyStart = m_vertical ? m_hitRects[kBody].y : m_hitRects[kBody].x;
        m_scrollDelta = std::fabs(m_scrollDelta) * (c < bodyStart ? -1.0 : 1.0);
        m_scrollTarget = c / l;
    }
    if (redraw) invalidate();
    return nullptr;
}

// Zooms a resizeable bar around its centre and scrolls any other by half the visible range per
// unit: with ratio 0.4 and delta 1 the offset falls by 0.2. The wheel is ignored during a drag.
CError* CScrollerBar::onMouseWheel(CAttrMap& params)
{
    if (m_dragPart != kNoPart) return nullptr;
    if (m_hoverPart >= 0) {
        m_hoverPart = kNoPart;
        invalidate();
    }
    const double delta = params.getDouble("delta");
    if (m_resizeable) {
        if (CError* e = setRatio(m_ratio + 0.1 * delta, kKeepCentre, true)) return QEL_PASS(e, getFullName());
    } else if (CView* view = m_scrolledView.resolve()) {
        double v = 1.0;
        if (CViewArea* area = view->getArea(); area && view->isScrollable())
            v = area->getValue(m_vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
        if (CError* e = setOffset(m_offset - 0.5 * v * delta, true, true)) return QEL_PASS(e, getFullName());
    }
    // The thumb may have moved under a resting cursor, so the hover cleared above is worked out
    // again from the same position.
    if (CError* e = onMouseMove(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
