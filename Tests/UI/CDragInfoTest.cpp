// The drag tracker on a view of a window that is not open (pointer positions are the
// snapshot's origin): steps in fine mode, limits on the raw movement and on the position,
// locks, segment scales and linked drags; the cursor hidden once and shown once, moved back
// at the end, and left alone in tablet mode.
#include <gtest/gtest.h>

#include <cmath>

#include "UI/CDragInfo.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

std::vector<bool>& dragTestCursorCalls()
{
    static std::vector<bool> calls;
    return calls;
}

class CDragTracking : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        ASSERT_EQ(build(DefNode::object("ui:global-settings", "global-settings",
                                        {{"shift-key-precision", "0.5"}, {"tablet-mode", "false"}})),
                  "");
        settings = at<CGlobalSettings>("global-settings");
        ASSERT_EQ(build(rootView({view("v")})), "");
        v = at("main.v");
        dragTestCursorCalls().clear();
        m_oldProc = CHIDInfo::s_cursorProc;
        CHIDInfo::s_cursorProc = [](bool visible) { dragTestCursorCalls().push_back(visible); };
    }
    void TearDown() override
    {
        CHIDInfo::s_cursorProc = m_oldProc;
        CViewFixture::TearDown();
    }
    // The pointer moves by (dx, dy) points and the tracker hears of it.
    void move(CDragInfo& d, double dx, double dy, bool fine = false)
    {
        shared->getHIDInfo().originX += dx;
        shared->getHIDInfo().originY += dy;
        d.update(fine, false);
    }

    CGlobalSettings* settings = nullptr;
    CView* v = nullptr;

private:
    CHIDInfo::CCursorProc m_oldProc = nullptr;
};

}  // namespace

TEST_F(CDragTracking, StepsFollowThePointerFinerInFineMode)
{
    CDragInfo d;
    move(d, 5, 5);
    EXPECT_EQ(d.segment(0)->position[0], 0.0) << "nothing before the drag starts";
    EXPECT_EQ(d.factor, 0.0);

    ASSERT_EQ(errorText(d.startDrag(v, nullptr, 0, false, false)), "");
    EXPECT_EQ(d.factor, 1.0);
    move(d, 10, 0, true);
    EXPECT_NEAR(d.segment(0)->step[0], 2.58199, 1e-5) << "\"shift-key-precision\" 0.5";
    move(d, 3, -4);
    EXPECT_EQ(d.segment(0)->step[0], 3.0);
    EXPECT_EQ(d.segment(0)->step[1], -4.0);
    EXPECT_NEAR(d.getDistance(), std::hypot(13.0, 4.0), 1e-12);

    // A segment scaled (1, 0) never moves in y; a locked axis keeps its held values.
    CDragInfo::CSegment* flat = d.addSegment();
    flat->scale[1] = 0.0;
    move(d, 2, 7);
    EXPECT_EQ(flat->position[0], 2.0);
    EXPECT_EQ(flat->position[1], 0.0);
    d.lockX = true;
    flat->heldPosition[0] = 1.5;
    move(d, 4, 4);
    EXPECT_EQ(flat->position[0], 1.5);
    EXPECT_EQ(flat->step[0], 0.0);

    // A linked drag repeats the other's steps.
    d.lockX = false;
    CDragInfo linked;
    ASSERT_EQ(errorText(linked.startDrag(v, &d, 0, false, false)), "");
    EXPECT_EQ(linked.originX(), d.originX());
    move(d, 6, 1);
    linked.update(false, false);
    EXPECT_EQ(linked.segment(0)->step[0], 6.0);
    EXPECT_EQ(linked.segment(0)->position[0], 6.0);
    linked.endDrag();
    d.endDrag();
    EXPECT_EQ(d.segmentCount(), 1) << "one fresh segment after the end";
}

TEST_F(CDragTracking, LimitsHoldTheRawMovementOrThePosition)
{
    CDragInfo d;
    ASSERT_EQ(errorText(d.startDrag(v, nullptr, 0, false, false)), "");
    d.setAxisLimit(-10, 20);
    const double kMoves[][3] = {{15, 15, 15}, {10, 5, 20}, {3, 0, 20}, {-5, 0, 20}, {-5, -5, 15}};
    for (const auto& m : kMoves) {
        SCOPED_TRACE(m[0]);
        move(d, m[0], 0);
        EXPECT_EQ(d.segment(0)->step[0], m[1]);
        EXPECT_EQ(d.segment(0)->position[0], m[2]);
    }

    // A position of 0 turned into a one-sided limit is a lower limit.
    ASSERT_EQ(errorText(d.startDrag(v, nullptr, 0, false, false)), "");
    EXPECT_EQ(d.limitToCurrentDelta(), 0.0);
    EXPECT_TRUE(d.hasLimit(CDragInfo::kLowerX));
    EXPECT_FALSE(d.hasLimit(CDragInfo::kUpperX));

    // An object of 20 × 20 at (10, 10) kept touching a 100 × 50 rectangle.
    d.setLimitRect(CViewRect{0, 0, 100, 50}, CViewRect{10, 10, 20, 20});
    move(d, 500, 500);
    EXPECT_EQ(d.segment(0)->position[0], 90.0);
    EXPECT_EQ(d.segment(0)->position[1], 40.0);
    move(d, -1000, -1000);
    EXPECT_EQ(d.segment(0)->position[0], -30.0);
    EXPECT_EQ(d.segment(0)->position[1], -30.0);
    d.endDrag();
}

TEST_F(CDragTracking, TheCursorIsHiddenOnceShownOnceAndMovedBackAtTheEnd)
{
    CDragInfo d;
    shared->getHIDInfo().originX = 40;
    shared->getHIDInfo().originY = 30;
    ASSERT_EQ(errorText(d.startDrag(v, nullptr, 0, true, true)), "");
    EXPECT_TRUE(dragTestCursorCalls().empty()) << "hidden at the first move, not at the press";
    move(d, 5, 0);
    move(d, 5, 0);
    // A restart keeps the cursor it hid: shown once, at the end.
    ASSERT_EQ(errorText(d.startDrag(v, nullptr, 0, true, true)), "");
    move(d, 5, 0);
    window->events.clear();
    d.endDrag();
    EXPECT_EQ(dragTestCursorCalls(), (std::vector<bool>{false, true}));
    EXPECT_EQ(shared->getHIDInfo().cursorHideCount, 0);
    EXPECT_FALSE(d.isCursorHidden());
    ASSERT_FALSE(window->events.empty());
    EXPECT_EQ(window->events.back(), "move-mouse-cursor 50.000000 30.000000") << "back where the restarted drag began";

    // In tablet mode the cursor is never hidden, restored, centred or wrapped.
    ASSERT_EQ(errorText(settings->setAttr(CString("tablet-mode"), CString("true"), true)), "");
    dragTestCursorCalls().clear();
    window->events.clear();
    ASSERT_EQ(errorText(d.startDrag(v, nullptr, 0, true, true)), "");
    move(d, 5, 0);
    d.restoreCursor();
    d.centerCursorOn(0, 0, 10, 10);
    d.wrapMouseCursor();
    d.endDrag();
    EXPECT_TRUE(dragTestCursorCalls().empty());
    EXPECT_EQ(window->events, std::vector<std::string>{});
}
