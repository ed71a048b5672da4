// Follows one mouse drag for a control (a member of knobs, scroll bars, the control surface
// and the like): startDrag at the press, update at every move, endDrag at the release or
// cancel. Each move becomes a step per axis (finer in fine mode, by the "shift-key-precision"
// setting), summed into one or more segments under limits and per-axis locks. The tracker can
// hide the cursor, put it back where the drag started, centre it on a rectangle and let the
// window wrap it around the screen; the window's own pointer moves are not counted. UI thread
// only.
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/CHIDInfoUpdateHandler.h"
#include "UI/CViewRect.h"

namespace qel {

class CGlobalSettings;
class CView;

class CDragInfo : public CHIDInfoUpdateHandler {
public:
    // Pairs are x then y. The caller sets the scales after addSegment and the held values when
    // it turns a lock on.
    struct CSegment : CCheckedObject {
        double step[2] = {0.0, 0.0};
        double scale[2] = {1.0, 1.0};
        double position[2] = {0.0, 0.0};
        // Every step, never limited.
        double total[2] = {0.0, 0.0};
        // Every step; the locks reset it to the held sum.
        double sum[2] = {0.0, 0.0};
        double heldPosition[2] = {0.0, 0.0};
        double heldSum[2] = {0.0, 0.0};
    };
    enum Limit : int32_t { kLowerX = 0, kLowerY = 1, kUpperX = 2, kUpperY = 3 };

    CDragInfo();
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    // Starts (or restarts) tracking for `view` on main axis 0 (x) or 1 (y); with `linked`, the
    // drag repeats that one's movement and starts from its origin.
    CError* startDrag(CView* view, CDragInfo* linked, int32_t mainAxis, bool hideCursor, bool restoreAtEnd);
    // The movement since the last update, as steps of every segment.
    void update(bool fine, bool scaled);
    void endDrag();
    // Moves the cursor back to where the drag started.
    void restoreCursor();
    // Moves the cursor to the rectangle's centre (view coordinates), which becomes the origin.
    void centerCursorOn(double x, double y, double width, double height);
    // Lets the window wrap the cursor at the screen edges.
    void wrapMouseCursor();
    // Moves the point the cursor returns to at the end (window pixels), for a view that moved
    // under the drag.
    void offsetOrigin(double dx, double dy)
    {
        m_origin[0] += dx;
        m_origin[1] += dy;
    }
    // Pixels between the origin and the pointer; 0 without a view.
    double getDistance();
    // Limits the raw total movement on the main axis.
    void setAxisLimit(double lower, double upper);
    // Turns the first segment's position on the main axis into a one-sided limit.
    double limitToCurrentDelta();
    // Keeps `object`, moved by a segment's position, touching `limit`.
    void setLimitRect(const CViewRect& limit, const CViewRect& object);
    CSegment* addSegment();
    // The pointer in the window's pixels.
    void getMousePosition(double* x, double* y);
    void onHIDInfoUpdate() override;

    // Callers multiply it into the main-axis step; 1.0 from every start.
    double factor = 0.0;
    bool lockX = false;
    bool lockY = false;

    bool isActive() const { return m_active; }
    bool isCursorHidden() const { return m_cursorHidden; }
    int32_t getMainAxis() const { return m_mainAxis; }
    int32_t segmentCount() const { return m_segments.count(); }
    CSegment* segment(int32_t i) const { return m_segments[i]; }
    double originX() const { return m_origin[0]; }
    double originY() const { return m_origin[1]; }
    bool hasLimit(Limit which) const { return m_limitOn[which]; }
    double limit(Limit which) const { return m_limit[which]; }

private:
    void clearLimits();
    void resetSegments();
    bool tabletMode();
    void hideCursorOnce();

    bool m_limitOn[4] = {false, false, false, false};
    double m_limit[4] = {0.0, 0.0, 0.0, 0.0};
    CArray<CSegment*, 2> m_segments;
    CTarget<CGlobalSettings*> m_settings;
    bool m_limitMode = false;
    bool m_cursorHidden = false;
    bool m_restoreAtEnd = false;
    bool m_active = false;
    uint8_t m_mainAxis = 0;
    double m_lastPosition[2] = {0.0, 0.0};
    CDragInfo* m_linked = nullptr;
    bool m_hideCursor = false;
    double m_origin[2] = {0.0, 0.0};
    CView* m_view = nullptr;
};

}  // namespace qel
