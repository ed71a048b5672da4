// Area updates: total and clip rectangles, clipping by ancestors and the window, reports
// and redraw requests.
#include <gtest/gtest.h>

#include "ViewAreaTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

using A = CViewArea;
using Q = CViewLayoutQueues;
using V = std::vector<double>;

// Puts an area that the layout does not place at a position of our choosing.
void moveTo(A* a, double x, double y)
{
    a->getLayoutQueues()->setConstant(a->getValueId(A::kX), x);
    a->getLayoutQueues()->setConstant(a->getValueId(A::kY), y);
}

}  // namespace

// A root of 800 x 600 (unless the case says otherwise) at total scale 1 and one child A.
TEST(CViewAreaUpdate, ClipTable)
{
    struct Case {
        const char* what;
        double rootWidth;
        bool rootScrollable;
        V rootInner;  // bottom, left, right, top
        int32_t placement;
        bool scrollable;
        V at;      // x, y, width, height
        V spread;  // bottom, left, right, top
        int32_t unclip;
        V total;
        V clip;
    } cases[] = {
        {"inside", 800, false, {}, 0, false, {10, 20, 100, 50}, {}, 0, {10, 20, 100, 50}, {10, 20, 100, 50}},
        {"past the right edge", 800, false, {}, 0, false, {750, 20, 100, 50}, {}, 0, {750, 20, 100, 50},
         {750, 20, 50, 50}},
        {"before the origin", 800, false, {}, 0, false, {-30, -40, 100, 50}, {}, 0, {-30, -40, 100, 50},
         {0, 0, 70, 10}},
        {"inner borders", 800, false, {5, 7, 11, 13}, 0, false, {0, 0, 100, 50}, {}, 0, {0, 0, 100, 50},
         {7, 13, 93, 37}},
        {"inner borders, overlay", 800, false, {5, 7, 11, 13}, A::kOverlay, false, {0, 0, 100, 50}, {}, 0,
         {0, 0, 100, 50}, {0, 0, 100, 50}},
        {"spread", 800, false, {}, 0, false, {10, 20, 100, 50}, {1, 2, 3, 4}, 0, {8, 16, 105, 55},
         {8, 16, 105, 55}},
        {"unclip 1", 800, false, {}, 0, false, {750, 20, 100, 50}, {}, 1, {750, 20, 100, 50}, {750, 20, 100, 50}},
        {"unclip -2", 800, false, {}, 0, false, {750, 20, 100, 50}, {}, -2, {750, 20, 100, 50},
         {750, 20, 50, 50}},
        {"unclip -1", 800, false, {}, 0, false, {750, 20, 100, 50}, {}, -1, {750, 20, 100, 50},
         {750, 20, 100, 50}},
        {"unclip -1, scrollable root", 800, true, {}, 0, false, {750, 20, 100, 50}, {}, -1, {750, 20, 100, 50},
         {750, 20, 50, 50}},
        {"window overlay", 700, false, {}, A::kWindowOverlay, false, {750, 20, 100, 50}, {}, 0,
         {750, 20, 100, 50}, {700, 20, 0, 50}},
        {"scrolled content", 800, false, {}, 0, true, {100, 100, 200, 100}, {}, 0, {5, -60, 380, 320},
         {100, 100, 190, 80}},
    };
    for (const Case& c : cases) {
        CAreaTree tree;
        A* root = tree.root(c.rootWidth, 600, c.rootScrollable);
        if (!c.rootInner.empty()) {
            root->setInnerBorderBottom(c.rootInner[0]);
            root->setInnerBorderLeft(c.rootInner[1]);
            root->setInnerBorderRight(c.rootInner[2]);
            root->setInnerBorderTop(c.rootInner[3]);
        }
        A* a = tree.add(root, "A", c.placement, c.at[2], c.at[3], c.scrollable);
        if (c.placement != 0) {
            a->setOuterBorderLeft(c.at[0]);
            a->setOuterBorderTop(c.at[1]);
        } else {
            moveTo(a, c.at[0], c.at[1]);
        }
        if (c.scrollable) {
            a->setOffsetX(0.25);
            a->setOffsetY(0.5);
            a->setRatioX(0.5);
            a->setRatioY(0.25);
            a->setScrollerWidth(10);
            a->setScrollerHeight(20);
        }
        if (!c.spread.empty()) {
            a->setSpreadBottom(c.spread[0]);
            a->setSpreadLeft(c.spread[1]);
            a->setSpreadRight(c.spread[2]);
            a->setSpreadTop(c.spread[3]);
        }
        if (c.unclip) a->setUnclipLevel(c.unclip);
        ASSERT_EQ(tree.process(), nullptr) << c.what;
        EXPECT_EQ(rect(root->getClipRect()), V({0, 0, c.rootWidth, 600})) << c.what;
        EXPECT_EQ(rect(tree.owner(a).total), c.total) << c.what;
        EXPECT_EQ(rect(tree.owner(a).clip), c.clip) << c.what;
        EXPECT_EQ(rect(a->getClipRect()), c.clip) << c.what;
        EXPECT_TRUE(tree.store()->isQueued(a, Q::kRedrawList)) << c.what;
    }
}

TEST(CViewAreaUpdate, ReportsOnlyChangesUnlessForced)
{
    CAreaTree tree;
    A* root = tree.root(800, 600);
    A* a = tree.add(root, "A", 0, 100, 50);
    moveTo(a, 10, 20);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.owner(a).updates, 1);
    Q::releaseList(tree.store()->takeList(Q::kRedrawList));

    // Values that move and come back end in the same rectangles: no report, no redraw.
    moveTo(a, 11, 20);
    moveTo(a, 10, 20);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.owner(a).updates, 1);
    EXPECT_FALSE(tree.store()->hasPending(Q::kRedrawList));

    a->setUnclipLevel(0);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.owner(a).updates, 2) << "a new unclip level forces the report";
    EXPECT_FALSE(a->isUpdateForced());
    EXPECT_TRUE(tree.store()->isQueued(a, Q::kRedrawList));
    Q::releaseList(tree.store()->takeList(Q::kRedrawList));

    // Hidden: zero rectangles reported, nothing to redraw, the clip rectangle kept.
    a->setVisible(false);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.owner(a).updates, 3);
    EXPECT_EQ(rect(tree.owner(a).total), V({0, 0, 0, 0}));
    EXPECT_EQ(rect(tree.owner(a).clip), V({0, 0, 0, 0}));
    EXPECT_EQ(rect(a->getTotalRect()), V({0, 0, 0, 0}));
    EXPECT_EQ(rect(a->getClipRect()), V({10, 20, 100, 50}));
    EXPECT_FALSE(tree.store()->hasPending(Q::kRedrawList));

    a->setVisible(true);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.owner(a).updates, 4) << "shown again: the total rectangle differs from the zeros";
    EXPECT_EQ(rect(tree.owner(a).total), V({10, 20, 100, 50}));
}

// A child's values may change before its parent's within one propagation; the clip walk
// reports the parent first so that the child is cut by the parent's new rectangles.
TEST(CViewAreaUpdate, ParentsAreReportedBeforeTheirChildren)
{
    CAreaTree tree;
    A* root = tree.root(800, 600);
    A* p = tree.add(root, "P", A::kOverlay, 100, 100);
    A* c = tree.add(p, "C", A::kOverlay, 50, 50);
    c->setOuterBorderLeft(80);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(rect(tree.owner(c).clip), V({80, 0, 20, 50}));
    tree.journal.clear();
    p->setOuterBorderLeft(500);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.journal, std::vector<std::string>({"update P", "update C"}));
    EXPECT_EQ(rect(tree.owner(c).clip), V({580, 0, 20, 50}));

    // Scrollers of a scrolling parent are bounded by its viewport plus the scrollers' room.
    A* s = tree.add(root, "S", A::kOverlay, 200, 100, true);
    s->setOuterBorderTop(300);
    s->setScrollerHeight(10);
    s->setOffsetX(0.5);
    s->setRatioX(0.5);
    A* bar = tree.add(s, "bar", A::kScrollerH, 200, 10);
    A* item = tree.add(s, "item", A::kOverlay, 50, 50);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(rect(tree.owner(bar).clip), V({0, 390, 200, 10}));
    EXPECT_EQ(rect(tree.owner(item).clip), V({0, 300, 0, 50})) << "scrolled out of the viewport";
}
