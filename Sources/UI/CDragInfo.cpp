/*
 * Measures a drag as the difference between the pointer now and at the last update, scales it and
 * adds it to every segment under locks and limits. startDrag takes the origin and listens to the
 * view's pointer data; until then update and endDrag do nothing. Pointer jumps are kept out of the
 * steps by reading the last position anew. A linked drag copies the other's results, so the other
 * one has to be updated first.
 */
#include "UI/CDragInfo.h"

#include <cmath>

#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

CDragInfo::CDragInfo() { resetSegments(); }

CDragInfo::~CDragInfo()
{
    // Has to run first: it still needs the view and the settings, and it leaves a fresh segment
    // that the loop below frees.
    endDrag();
    m_settings.reset();
    for (CSegment* s : m_segments) delete s;
    m_segments.clear();
}

void CDragInfo::clearLimits()
{
    for (int i = 0; i < 4; ++i) {
        m_limitOn[i] = false;
        m_limit[i] = 0.0;
    }
}

// Frees the old segments, so pointers from addSegment or segment do not outlive a startDrag or
// endDrag.
void CDragInfo::resetSegments()
{
    for (CSegment* s : m_segments) delete s;
    m_segments.clear();
    addSegment();
}

CDragInfo::CSegment* CDragInfo::addSegment()
{
    auto* s = new CSegment();
    if (s) m_segments.append(s);
    return s;
}

bool CDragInfo::tabletMode()
{
    // Without the settings object the drag behaves as with a mouse.
    CGlobalSettings* settings = m_view ? m_settings.resolve() : nullptr;
    return settings && settings->tabletMode;
}

// The flag pairs one hide with the one showCursor(true) in endDrag, however often this is called.
void CDragInfo::hideCursorOnce()
{
    if (!m_hideCursor || m_cursorHidden || !m_view) return;
    m_view->showCursor(false);
    m_cursorHidden = true;
}

void CDragInfo::getMousePosition(double* x, double* y)
{
    if (!m_view) {
        *x = *y = 0.0;
        return;
    }
    const CHIDInfo& hid = m_view->getHIDInfo();
    double wx = 0.0, wy = 0.0;
    m_view->getWindowPos(&wx, &wy);
    // With the pointer at 150, the window at 100 and a scale of 2, the result is 100 pixels.
    double s = m_view->getArea() ? m_view->getArea()->getBackingScale() : 1.0;
    if (!(s > 0.0)) s = 1.0;
    *x = (hid.originX - wx) * s;
    *y = (hid.originY - wy) * s;
}

CError* CDragInfo::startDrag(CView* view, CDragInfo* linked, int32_t mainAxis, bool hideCursor, bool restoreAtEnd)
{
    // A restart keeps a cursor this drag hid: it is shown once, at the end.
    const bool keepHidden = m_active && m_cursorHidden && view == m_view;
    clearLimits();
    factor = 1.0;
    m_view = view;
    m_limitMode = false;
    lockX = lockY = false;
    m_cursorHidden = keepHidden;
    m_restoreAtEnd = restoreAtEnd;
    m_mainAxis = uint8_t(mainAxis == 1 ? 1 : 0);
    m_linked = linked;
    m_hideCursor = hideCursor;
    // Scales and extra segments are lost here, so callers set them after startDrag.
    resetSegments();
    if (view) {
        m_settings.init(view, CString("ui.global-settings"));
        m_settings.required = true;
    }
    if (linked) {
        m_origin[0] = linked->m_origin[0];
        m_origin[1] = linked->m_origin[1];
    } else {
        getMousePosition(&m_origin[0], &m_origin[1]);
    }
    if (view) view->getHIDInfo().addListener(this);
    m_lastPosition[0] = m_origin[0];
    m_lastPosition[1] = m_origin[1];
    m_active = true;
    return nullptr;
}

void CDragInfo::update(bool fine, bool scaled)
{
    if (!m_active) return;
    CSegment* first = m_segments.isEmpty() ? nullptr : m_segments[0];
    if (m_linked) {
        if (first && !m_linked->m_segments.isEmpty()) {
            // The copied step already went through the other drag's limits and locks; this
            // segment's own scale is not applied to it.
            first->step[0] = m_linked->m_segments[0]->step[0];
            first->step[1] = m_linked->m_segments[0]->step[1];
        }
        m_lastPosition[0] = m_linked->m_lastPosition[0];
        m_lastPosition[1] = m_linked->m_lastPosition[1];
    } else {
        double f = 1.0;
        if (fine) {
            CGlobalSettings* settings = m_view ? m_settings.resolve() : nullptr;
            f = settings ? settings->fineFactor : 1.0;
        }
        if (scaled) f *= m_view ? m_view->getWindowDragScale() : 1.0;
        double p[2];
        getMousePosition(&p[0], &p[1]);
        const double r[2] = {(p[0] - m_lastPosition[0]) * f, (p[1] - m_lastPosition[1]) * f};
        // A move of 10 pixels with f = 0.1 and a scale of -1 gives a step of -1.
        for (CSegment* s : m_segments)
            for (int a = 0; a < 2; ++a) s->step[a] = s->scale[a] * r[a];
        m_lastPosition[0] = p[0];
        m_lastPosition[1] = p[1];
    }
    for (CSegment* s : m_segments) {
        for (int a = 0; a < 2; ++a) {
            s->total[a] += s->step[a];
            s->sum[a] += s->step[a];
        }
        // With an upper limit of 50, position 45 and a total of 58, the step becomes 5. While the
        // total stays above 50 the position rests there, and the 0.0 bound keeps the step from
        // turning back.
        if (m_limitMode) {
            // The limits hold the raw total: a step only goes as far as the limit allows.
            for (int a = 0; a < 2; ++a)
                if (m_limitOn[kUpperX + a] && s->total[a] > m_limit[kUpperX + a])
                    s->step[a] = std::max(0.0, m_limit[kUpperX + a] - s->position[a]);
            for (int a = 0; a < 2; ++a)
                if (m_limitOn[kLowerX + a] && s->total[a] < m_limit[kLowerX + a])
                    s->step[a] = std::min(0.0, m_limit[kLowerX + a] - s->position[a]);
        }
        // Locks come after the limits, so a locked axis returns to its held position whatever the
        // limits gave.
        const bool locks[2] = {lockX, lockY};
        for (int a = 0; a < 2; ++a)
            if (locks[a]) {
                s->step[a] = 0.0;
                s->position[a] = s->heldPosition[a];
                s->sum[a] = s->heldSum[a];
            }
        for (int a = 0; a < 2; ++a) s->position[a] += s->step[a];
        // Here the position itself is clamped and the excess dropped, so turning back moves it at
        // once: at a limit of 50, a step of -3 gives 47. The upper limit is applied last and wins
        // if the two cross.
        if (!m_limitMode) {
            for (int a = 0; a < 2; ++a)
                if (m_limitOn[kLowerX + a] && s->position[a] < m_limit[kLowerX + a]) s->position[a] = m_limit[kLowerX + a];
            for (int a = 0; a < 2; ++a)
                if (m_limitOn[kUpperX + a] && s->position[a] > m_limit[kUpperX + a]) s->position[a] = m_limit[kUpperX + a];
        }
    }
    if (!tabletMode()) hideCursorOnce();
}

void CDragInfo::endDrag()
{
    if (!m_active) return;
    // Removed before the cursor moves back, so that this jump no longer calls onHIDInfoUpdate.
    if (m_view) m_view->getHIDInfo().removeListener(this);
    m_linked = nullptr;
    resetSegments();
    if (m_restoreAtEnd && m_view && !tabletMode()) {
        // Hidden before the jump and shown again below, so a drag that hides its cursor does not
        // show it jumping.
        hideCursorOnce();
        m_view->moveCursor(m_origin[0], m_origin[1]);
    }
    if (m_cursorHidden) {
        if (m_view) m_view->showCursor(true);
        m_cursorHidden = false;
    }
    m_active = false;
}

void CDragInfo::restoreCursor()
{
    if (!m_active || !m_view || tabletMode()) return;
    hideCursorOnce();
    m_view->moveCursor(m_origin[0], m_origin[1]);
}

void CDragInfo::centerCursorOn(double x, double y, double width, double height)
{
    if (!m_view || tabletMode()) return;
    m_view->moveCursorInView(x + 0.5 * width, y + 0.5 * height);
    // The rectangle is in view coordinates but the origin is in window pixels, so the origin is
    // read back from the pointer.
    getMousePosition(&m_origin[0], &m_origin[1]);
}

void CDragInfo::wrapMouseCursor()
{
    if (!m_active || !m_view || tabletMode()) return;
    if (CWindowRenderer* window = m_view->getWindow())
        CError::report(window->runEvent(CString("wrap-around-mouse-cursor")));
    // Keeps the wrap jump out of the next step. Movement not yet taken by update is dropped too,
    // so update has to come first.
    getMousePosition(&m_lastPosition[0], &m_lastPosition[1]);
}

double CDragInfo::getDistance()
{
    if (!m_view) return 0.0;
    double x = 0.0, y = 0.0;
    getMousePosition(&x, &y);
    return std::hypot(x - m_origin[0], y - m_origin[1]);
}

void CDragInfo::setAxisLimit(double lower, double upper)
{
    m_limitMode = true;
    clearLimits();
    // Adding the main axis to the x index selects the y entry for axis 1.
    m_limitOn[kLowerX + m_mainAxis] = m_limitOn[kUpperX + m_mainAxis] = true;
    m_limit[kLowerX + m_mainAxis] = lower;
    m_limit[kUpperX + m_mainAxis] = upper;
}

double CDragInfo::limitToCurrentDelta()
{
    const double v = m_segments.isEmpty() ? 0.0 : m_segments[0]->position[m_mainAxis];
    m_limitMode = false;
    clearLimits();
    // A position of 12 becomes an upper limit of 12 and -7 a lower limit of -7; 0 becomes a lower
    // limit, leaving only positive movement.
    const int which = v > 0.0 ? kUpperX + m_mainAxis : kLowerX + m_mainAxis;
    m_limitOn[which] = true;
    m_limit[which] = v;
    return v;
}

void CDragInfo::setLimitRect(const CViewRect& limit, const CViewRect& object)
{
    m_limitMode = false;
    for (bool& on : m_limitOn) on = true;
    // With a limit from 0 to 100 and an object at 20, 10 wide, x may move from -30 to 80, where
    // the edges just meet.
    m_limit[kLowerX] = limit.x - object.x - object.width;
    m_limit[kLowerY] = limit.y - object.y - object.height;
    m_limit[kUpperX] = limit.x + limit.width - object.x;
    m_limit[kUpperY] = limit.y + limit.height - object.y;
}

// After a jump from 300 to 100 and this call, a move to 104 counts as 4, not -196.
void CDragInfo::onHIDInfoUpdate() { getMousePosition(&m_lastPosition[0], &m_lastPosition[1]); }

}  // namespace qel
