// The layout pass (docking, inline rows, overlays, compact sizes) and the drain that runs
// layout passes, area updates and post-layout hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ViewAreaTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

using A = CViewArea;
using Q = CViewLayoutQueues;
using V = std::vector<double>;

std::vector<double> at(const A* a)
{
    return {a->getValue(A::kX), a->getValue(A::kY)};
}

// Counts occurrences rather than lines: two matches on one line count as two. The search resumes
// one character after each match.
int countLines(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// A container P of 200 x 100 at (0, 0) with one child of each kind: T top, L left, I1 and
// I2 inline, O overlay.
struct Example {
    // Has to stay the first member: members are initialised in the order of declaration, and the
    // areas below are created through tree.
    CAreaTree tree;
    A* p = tree.root(200, 100);
    A* t = tree.add(p, "T", A::kTop, 40, 10);
    A* l = tree.add(p, "L", A::kLeft, 30, 20);
    A* i1 = tree.add(p, "I1", A::kInline, 20, 10);
    A* i2 = tree.add(p, "I2", A::kInline, 30, 16);
    A* o = tree.add(p, "O", A::kOverlay, 10, 10);
    // Puts L at the top of its region, at y = 10. Centred like the others it would be at 10 + (90
    // - 20) / 2 = 45.
    Example() { l->setAlignmentV(-1); }
};

}  // namespace

// T takes 10 from the top and L 30 from the left, which leaves (30, 10, 170, 90) for the row. The
// row is 20 + 30 = 50 long and 16 thick, so it starts at x = 30 + (170 - 50) / 2 = 90 and y = 10 +
// (90 - 16) / 2 = 47. I1 is centred within the row's thickness: 47 + (16 - 10) / 2 = 50.
TEST(CViewAreaLayout, DocksRowsAndOverlaysInOneContainer)
{
    Example x;
    ASSERT_EQ(x.tree.process(), nullptr);
    EXPECT_EQ(at(x.t), V({80, 0}));
    EXPECT_EQ(placementRect(x.l), V({0, 10, 200, 90}));
    EXPECT_EQ(offered(x.l), V({200, 90}));
    EXPECT_EQ(at(x.l), V({0, 10}));
    ASSERT_EQ(x.p->getRowCount(), 1);
    EXPECT_EQ(x.p->getRowValue(0, A::kRowLength), 50.0);
    EXPECT_EQ(x.p->getRowValue(0, A::kRowThickness), 16.0);
    EXPECT_EQ(at(x.i1), V({90, 50}));
    EXPECT_EQ(at(x.i2), V({110, 47}));
    for (const A* i : {x.i1, x.i2}) {
        // Inline children of one row share a placement rectangle that starts at the row's y but
        // keeps the region's full height of 90.
        EXPECT_EQ(placementRect(i), V({30, 47, 170, 90}));
        EXPECT_EQ(offered(i), V({170, 90}));
    }
    EXPECT_EQ(at(x.o), V({0, 0}));
    EXPECT_EQ(placementRect(x.o), V({0, 0, 200, 100}));
    // The overlay takes no part in the flow count or the compact sizes. The width is the larger of
    // T's 40 and L plus row, 30 + 50 = 80. The height is T plus row, 10 + 16 = 26; L's 20 is
    // compared with that sum, not added to T's 10.
    EXPECT_EQ(x.p->getValue(A::kFlowChildCount), 4.0);
    EXPECT_EQ(x.p->getValue(A::kCompactWidth), 80.0);
    EXPECT_EQ(x.p->getValue(A::kCompactHeight), 26.0);
}

// The window scale reaches every size and position through the store alone.
TEST(CViewAreaLayout, ScaleChangesPropagateWithoutLayoutPasses)
{
    Example x;
    ASSERT_EQ(x.tree.process(), nullptr);
    x.p->setScale(2.0, 1.0);
    // The new positions are read before process() runs, which shows that no pass is needed for
    // them. The owner learns its new rectangle later, from the area update that process() runs.
    EXPECT_FALSE(x.tree.store()->hasPending(Q::kLayoutList));
    EXPECT_EQ(at(x.t), V({160, 0}));
    EXPECT_EQ(at(x.l), V({0, 20}));
    EXPECT_EQ(at(x.i1), V({180, 100}));
    EXPECT_EQ(at(x.i2), V({220, 94}));
    EXPECT_EQ(x.p->getValue(A::kCompactWidth), 160.0);
    ASSERT_EQ(x.tree.process(), nullptr);
    EXPECT_EQ(rect(x.tree.owner(x.i2).total), V({220, 94, 60, 32})) << "reported by the area update";
}

TEST(CViewAreaLayout, UnchangedPassesReportNothing)
{
    Example x;
    ASSERT_EQ(x.tree.process(), nullptr);
    // The first pass left redraw requests and journal entries behind. Both have to be emptied, or
    // the checks below would see them instead of what the second pass does.
    Q::releaseList(x.tree.store()->takeList(Q::kRedrawList));
    x.tree.journal.clear();
    // The value is the one already set, but this setter queues a pass regardless. The pass then
    // recomputes identical values, which must reach neither an owner nor the redraw list.
    x.p->setInlineAlignmentH(0);  // queues P's own pass
    ASSERT_EQ(x.tree.process(), nullptr);
    EXPECT_TRUE(x.tree.journal.empty());
    EXPECT_FALSE(x.tree.store()->hasPending(Q::kRedrawList));
}

TEST(CViewAreaLayout, DockedChildrenShareOfferedSizesByKindAndModes)
{
    {
        CAreaTree tree;
        A* p = tree.root(200, 100);
        A* top = tree.add(p, "top", A::kTop, 50, 10);
        A* left = tree.add(p, "left", A::kLeft, 30, 20);
        A* full = tree.add(p, "full", A::kFull, 60, 30);
        ASSERT_EQ(tree.process(), nullptr);
        EXPECT_EQ(placementRect(top), V({0, 0, 200, 100}));
        EXPECT_EQ(offered(top), V({200, 100}));
        EXPECT_EQ(placementRect(left), V({0, 10, 200, 90}));
        EXPECT_EQ(offered(left), V({200, 90}));
        // The full child gets what top and left leave, (30, 10, 170, 90), and is centred in it: x
        // = 30 + (170 - 60) / 2 = 85 and y = 10 + (90 - 30) / 2 = 40.
        EXPECT_EQ(placementRect(full), V({30, 10, 170, 90}));
        EXPECT_EQ(offered(full), V({170, 90}));
        EXPECT_EQ(at(full), V({85, 40}));
        EXPECT_EQ(p->getValue(A::kCompactWidth), 90.0) << "left + full against top";
        // left + full falls to 30 + 10 = 40, so top's 50 becomes the larger term. The compact
        // width is an expression over the children's sizes, so it is right before the next
        // process().
        full->setFixedWidth(10);
        EXPECT_EQ(p->getValue(A::kCompactWidth), 50.0) << "follows without a pass";
    }
    {
        CAreaTree tree;
        A* p = tree.root(200, 100);
        A* first = tree.add(p, "first", A::kTop, 50, 10);
        A* second = tree.add(p, "second", A::kTop, 60, 10);
        A* bottom = tree.add(p, "bottom", A::kBottom, 70, 10);
        ASSERT_EQ(tree.process(), nullptr);
        EXPECT_EQ(offered(second), V({200, 100})) << "equal modes share the first's offered size";
        // The placement rectangle and the offered size are separate: second is placed in the 90
        // left below first, while its size modes still work against the 100 offered to first.
        EXPECT_EQ(placementRect(second), V({0, 10, 200, 90}));
        EXPECT_EQ(at(bottom), V({65, 90}));
        // A ratio differs from first's width mode, so second no longer shares the offered size and
        // takes its own, 200 x 90. Its width is 0.5 * 200 = 100.
        second->setWidthRatio(0.5);
        first->setAlignmentH(-1);  // the mode change alone does not lay the parent out again
        ASSERT_EQ(tree.process(), nullptr);
        EXPECT_EQ(offered(second), V({200, 90})) << "another width mode takes the region below";
        EXPECT_EQ(second->getValue(A::kWidth), 100.0);
        EXPECT_EQ(at(first), V({0, 0}));
    }
    {
        // top, full, bottom with equal modes: the bottom child shares what the full one took.
        CAreaTree tree;
        A* p = tree.root(200, 100);
        tree.add(p, "top", A::kTop, 50, 10);
        A* full = tree.add(p, "full", A::kFull, 50, 10);
        A* bottom = tree.add(p, "bottom", A::kBottom, 50, 10);
        ASSERT_EQ(tree.process(), nullptr);
        EXPECT_EQ(offered(full), V({200, 90}));
        EXPECT_EQ(offered(bottom), V({200, 90}));
        // A full child does not reduce the region, so bottom is placed in the same 90 that
        // remained after top.
        EXPECT_EQ(placementRect(bottom), V({0, 10, 200, 90}));
    }
}

TEST(CViewAreaLayout, InlineRowsBreakAlignAndSkipDockedChildren)
{
    {
        // Two rows centred: the block of rows with a whole-pixel offset, each row on its own.
        CAreaTree tree;
        A* p = tree.root(200, 100);
        A* a = tree.add(p, "a", A::kInline, 40, 10);
        A* b = tree.add(p, "b", A::kInline, 60, 20);
        A* c = tree.add(p, "c", A::kInline, 30, 31);
        // Splits the children into a row of a and b, 100 x 20, and a row of c, 30 x 31. The block
        // is 51 high, so its offset is 24.5, rounded to 25. In the first row a is centred at 25 +
        // (20 - 10) / 2 = 30; the second row starts at 25 + 20 = 45.
        c->setNewInlineRow(true);
        ASSERT_EQ(tree.process(), nullptr);
        ASSERT_EQ(p->getRowCount(), 2);
        EXPECT_EQ(at(a), V({50, 30}));
        EXPECT_EQ(at(b), V({90, 25}));
        EXPECT_EQ(at(c), V({85, 45}));
        // The height of 80 is the container's 100 less the 20 of the row before, whereas the
        // offered size stays the full 200 x 100.
        EXPECT_EQ(placementRect(c), V({0, 45, 200, 80}));
        EXPECT_EQ(offered(c), V({200, 100}));
        EXPECT_EQ(p->getValue(A::kCompactWidth), 100.0);
        EXPECT_EQ(p->getValue(A::kCompactHeight), 51.0);

        // The inline alignment moves rows, not the children within a row's thickness: with the
        // block at the top, a is still centred in the 20 thick row, at y = 5.
        p->setInlineAlignmentH(1);
        p->setInlineAlignmentV(-1);
        ASSERT_EQ(tree.process(), nullptr);
        EXPECT_EQ(at(a), V({100, 5}));
        EXPECT_EQ(at(c), V({170, 20}));

        // Columns: the same children flowing down, side by side.
        p->setInlineVertical(true);
        // The vertical alignment is still -1 from above, so columns start at y = 0. The first
        // column is 60 wide, b's width, with a centred in it at x = 10. The second begins at x =
        // 60. The compact height is the longer column: c's 31 against 10 + 20 = 30.
        p->setInlineAlignmentH(-1);
        ASSERT_EQ(tree.process(), nullptr);
        EXPECT_EQ(at(a), V({10, 0}));
        EXPECT_EQ(at(b), V({0, 10}));
        EXPECT_EQ(at(c), V({60, 0}));
        EXPECT_EQ(placementRect(c), V({60, 0, 140, 100}));
        EXPECT_EQ(p->getValue(A::kCompactWidth), 90.0);
        EXPECT_EQ(p->getValue(A::kCompactHeight), 31.0);
    }
    {
        // A hidden child with a row break still breaks; a docked child does not.
        CAreaTree tree;
        A* p = tree.root(200, 100);
        A* a = tree.add(p, "a", A::kInline, 40, 10);
        A* hidden = tree.add(p, "hidden", A::kInline, 40, 10);
        A* top = tree.add(p, "top", A::kTop, 200, 20);
        A* b = tree.add(p, "b", A::kInline, 40, 10);
        A* c = tree.add(p, "c", A::kInline, 40, 10);
        // The hidden child opens the second row but adds no length to it: b and c make 80, so b
        // starts at (200 - 80) / 2 = 60. The docked top child sits between them in child order and
        // only takes 20 off the region, so two rows of 10 start at 20 + (80 - 20) / 2 = 50.
        hidden->setNewInlineRow(true);
        hidden->setVisible(false);
        ASSERT_EQ(tree.process(), nullptr);
        ASSERT_EQ(p->getRowCount(), 2);
        EXPECT_EQ(at(a), V({80, 50}));
        EXPECT_EQ(at(b), V({60, 60}));
        EXPECT_EQ(at(c), V({100, 60}));
        EXPECT_EQ(at(top), V({0, 0}));
    }
}

TEST(CViewAreaLayout, CompactSizesLeaveOutRelativeSizes)
{
    CAreaTree tree;
    A* p = tree.root(200, 100);
    A* fixed = tree.add(p, "fixed", A::kInline, 40, 10);
    A* ratio = tree.add(p, "ratio", A::kInline, -1, 10);
    ratio->setWidthRatio(0.5);
    A* balanced = tree.add(p, "balanced", A::kTop, -1, 5);
    balanced->setWidthBalanced();
    ASSERT_EQ(tree.process(), nullptr);
    // The row is laid out with its real length, 40 + 0.5 * 200 = 140, while the fixed length
    // leaves the ratio child out. The compact width uses the fixed one, since a share of the
    // container's width says nothing about how small the container can get. Fixed heights still
    // count: 5 + 10 = 15.
    EXPECT_EQ(p->getRowValue(0, A::kRowLength), 140.0);
    EXPECT_EQ(p->getRowValue(0, A::kRowFixedLength), 40.0);
    EXPECT_EQ(p->getValue(A::kCompactWidth), 40.0);
    EXPECT_EQ(p->getValue(A::kCompactHeight), 15.0);
    (void)fixed;

    CAreaTree lone;
    A* q = lone.root(200, 100);
    A* empty = lone.add(q, "empty", A::kTop, 60, 30);
    empty->setOuterBorderLeft(3);
    empty->setOuterBorderBottom(2);
    ASSERT_EQ(lone.process(), nullptr);
    // An area without children has compact sizes of 0 even when its own size is fixed. Its parent
    // measures the fixed size plus the outer borders: 60 + 3 = 63 and 30 + 2 = 32.
    EXPECT_EQ(empty->getValue(A::kCompactWidth), 0.0);
    EXPECT_EQ(empty->getValue(A::kCompactHeight), 0.0);
    EXPECT_EQ(q->getValue(A::kCompactWidth), 63.0) << "the only child, placed top";
    EXPECT_EQ(q->getValue(A::kCompactHeight), 32.0);
}

TEST(CViewAreaLayout, OverlayScrollerAndMatchChildren)
{
    CAreaTree tree;
    A* root = tree.root(400, 300);
    A* s = tree.add(root, "s", A::kTop, 200, 100, true);
    s->setAlignmentH(-1);
    // The scrollers leave a view of 190 x 88. A ratio of 0.5 makes the content 190 / 0.5 = 380
    // wide, and an offset of 0.5 moves it left by half of that, to x = -190. With its border of 7
    // the overlay is then at -183.
    s->setScrollerWidth(10);
    s->setScrollerHeight(12);
    s->setOffsetX(0.5);
    s->setRatioX(0.5);
    A* bar = tree.add(s, "bar", A::kScrollerH, -1, 12);
    bar->setWidthFullSimple();
    A* corner = tree.add(s, "corner", A::kScrollerP, 10, 12);
    A* overlay = tree.add(s, "overlay", A::kOverlay, 5, 5);
    overlay->setOuterBorderLeft(7);
    A* window = tree.add(s, "window", A::kWindowOverlay, 5, 5);
    window->setOuterBorderTop(9);
    A* match = tree.add(s, "match", A::kMatch, 3, 3);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(pos(bar), V({0, 88, 190, 12})) << "bottom of the outer rectangle, whatever the offset";
    EXPECT_EQ(at(corner), V({190, 88}));
    EXPECT_EQ(placementRect(overlay), V({-190, 0, 380, 88})) << "the scrolled content";
    EXPECT_EQ(at(overlay), V({-183, 0}));
    // A window overlay is placed against the whole window of 400 x 300, so neither the scroll
    // offset nor the scrollers affect it.
    EXPECT_EQ(at(window), V({0, 9}));
    EXPECT_EQ(offered(window), V({400, 300}));
    EXPECT_EQ(pos(match), V({0, 0, 3, 3})) << "nothing to match: only the placement rectangle is set";
    EXPECT_EQ(placementRect(match), V({0, 0, 400, 300}));
}

// --- The drain ------------------------------------------------------------------------------

TEST(CViewAreaLayout, DrainRunsPassesThenUpdatesThenHooksLastQueuedFirst)
{
    CAreaTree tree;
    A* root = tree.root(400, 300);
    A* p1 = tree.add(root, "P1", A::kLeft, 100, 100);
    A* p2 = tree.add(root, "P2", A::kLeft, 100, 100);
    A* c1 = tree.add(p1, "c1", A::kTop, 10, 10);
    A* c2 = tree.add(p2, "c2", A::kTop, 10, 10);
    ASSERT_EQ(tree.process(), nullptr);
    tree.journal.clear();
    Q& q = *tree.store();
    // Each alignment change queues a pass for the parent, and the area updates follow from the
    // passes that move c1 and c2. Both hooks wait until both updates are done.
    c1->setAlignmentH(1);  // queues P1's pass
    c2->setAlignmentH(1);  // then P2's
    q.queuePostLayout(c1);
    q.queuePostLayout(c2);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.journal, std::vector<std::string>({"update c2", "update c1", "post c2", "post c1"}));

    // A hook that changes the structure makes the drain run again before it returns.
    tree.journal.clear();
    tree.owner(c1).onPostLayout = [&] {
        c1->setAlignmentH(-1);
        return nullptr;
    };
    q.queuePostLayout(c1);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.journal, std::vector<std::string>({"post c1", "update c1"}));
    // Positions are measured from the window's origin, not the parent's: P1 is 100 high, centred
    // in 300, so its child at the top left has y = 100.
    EXPECT_EQ(at(c1), V({0, 100}));
    EXPECT_FALSE(q.hasPending(Q::kLayoutList));

    // A layout requested by an area update waits for the next call unless values changed.
    tree.journal.clear();
    // The hook from the step above has to be removed first, or it would stay active in the steps
    // that follow.
    tree.owner(c1).onPostLayout = nullptr;
    tree.owner(c2).onUpdate = [&] {
        c2->setAlignmentH(-1);
        return nullptr;
    };
    // The width change alone moves c2 to 200 - 20 = 180, with no layout pass, and gets it
    // reported. Its owner then asks for a new alignment during that report, which leaves P2's pass
    // pending when process() returns.
    c2->setFixedWidth(20);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_TRUE(q.hasPending(Q::kLayoutList));
    EXPECT_EQ(at(c2), V({180, 100}));
    tree.owner(c2).onUpdate = nullptr;
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(at(c2), V({100, 100}));
}

TEST(CViewAreaLayout, AnOwnerErrorStopsTheDrainAndDropsTheRestOfTheBatch)
{
    CAreaTree tree;
    A* root = tree.root(400, 300);
    A* a = tree.add(root, "a", A::kTop, 10, 10);
    A* b = tree.add(root, "b", A::kTop, 10, 10);
    ASSERT_EQ(tree.process(), nullptr);
    tree.owner(a).onUpdate = [] { return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_update_Fails Refused."); };
    a->setAlignmentH(-1);
    b->setAlignmentH(-1);
    // Taken after both changes are queued, so the later comparisons cover just the two drains that
    // follow.
    const int before = tree.owner(b).updates;
    CError* error = tree.process();
    ASSERT_NE(error, nullptr);
    const std::string text = errorText(error, true);
    EXPECT_EQ(text.substr(0, 8), "Refused.");
    // Counts the places in the source that the error text names, as a measure of how far the error
    // was handed up.
    EXPECT_EQ(countLines(text, "Sources/UI/CViewArea("), 3) << text;
    EXPECT_EQ(tree.owner(b).updates, before) << "dropped from the failed batch";
    tree.owner(a).onUpdate = nullptr;
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.owner(b).updates, before) << "and not updated later unless queued again";
    // A dropped area must not keep its mark of belonging to a batch that is gone.
    EXPECT_FALSE(b->isInDrainBatch(Q::kAreaUpdateList));

    // A failure in a nested drain passes through every level.
    int calls = 0;
    tree.owner(a).onPostLayout = [&]() -> CError* {
        // The first call succeeds and queues the hook again, so the second call, which fails,
        // happens one drain deeper. That level adds one more place to the error text.
        if (++calls == 1) {
            tree.store()->queuePostLayout(a);
            return nullptr;
        }
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_post_Fails Refused again.");
    };
    tree.store()->queuePostLayout(a);
    error = tree.process();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(countLines(errorText(error, true), "Sources/UI/CViewArea("), 3) << "2 without the nested drain";
}

// Hooks that keep queuing work for each other would nest drains without end.
TEST(CViewAreaLayout, DrainsThatDoNotSettleStopAfterABoundedNumberOfRounds)
{
    CCaptureConsole console;
    CAreaTree tree;
    A* root = tree.root(400, 300);
    A* a = tree.add(root, "a", A::kTop, 10, 10);
    ASSERT_EQ(tree.process(), nullptr);
    int hooks = 0;
    tree.owner(a).onPostLayout = [&] {
        ++hooks;
        tree.store()->queuePostLayout(a);
        return nullptr;
    };
    tree.store()->queuePostLayout(a);
    // Giving up is not an error: process() returns null, writes one console line and leaves the
    // remaining work queued.
    EXPECT_EQ(tree.process(), nullptr);
    EXPECT_EQ(hooks, A::kMaxDrainRounds);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Layout updates did not settle after 64 rounds");
    EXPECT_TRUE(tree.store()->hasPending(Q::kPostLayoutList)) << "the work waits for the next update";
    // The leftover request is still handled by the next call, but with the hook removed the
    // counter stays where it was.
    tree.owner(a).onPostLayout = nullptr;
    EXPECT_EQ(tree.process(), nullptr);
    EXPECT_EQ(hooks, A::kMaxDrainRounds);

    // The same for an owner whose every report moves it again.
    double width = 10;
    tree.owner(a).onUpdate = [&] {
        // The width has to be new in each report, since an area whose values did not change would
        // not be reported again and the drain would settle.
        a->setFixedWidth(++width);
        return nullptr;
    };
    const int reports = tree.owner(a).updates;
    a->setFixedWidth(++width);
    EXPECT_EQ(tree.process(), nullptr);
    EXPECT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(tree.owner(a).updates - reports, A::kMaxDrainRounds) << "one report per round";
}

// --- Long lists -------------------------------------------------------------------------------

// Rows and docked stacks of many children: maxima beyond the 256 values of an inline
// evaluation stack.
TEST(CViewAreaLayout, LongRowsAndStacksMeasureEveryChild)
{
    CAreaTree tree;
    A* root = tree.root(4000, 4000);
    A* row = tree.add(root, "row", A::kTop);
    row->setWidthCompact();
    row->setHeightCompact();
    A* stack = tree.add(root, "stack", A::kTop);
    stack->setWidthCompact();
    stack->setHeightCompact();
    // The factors 7 and 13 share no divisor with 97 and 89, so 600 steps reach every remainder and
    // the largest sizes are exactly 97 and 89. The tallest and widest children are spread through
    // the lists instead of sitting at an end. The sums are 600 * 2 = 1200 and 600 * 1 = 600.
    for (int i = 0; i < 600; ++i) {
        tree.add(row, "item", A::kInline, 2, (i * 7) % 97 + 1);
        tree.add(stack, "entry", A::kTop, (i * 13) % 89 + 1, 1);
    }
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(row->getValue(A::kCompactHeight), 97.0);
    EXPECT_EQ(row->getValue(A::kCompactWidth), 1200.0);
    EXPECT_EQ(stack->getValue(A::kCompactWidth), 89.0);
    EXPECT_EQ(stack->getValue(A::kCompactHeight), 600.0);
}

// A maximum's count is an interned constant; neighbouring counts above a few thousand
// would share one entry. Two lists of 5,000 and 5,001 items each measure their own.
TEST(CViewAreaLayout, MaximaOfThousandsOfChildrenKeepTheirCounts)
{
    CAreaTree tree;
    A* root = tree.root(20000, 20000);
    for (int n : {5000, 5001}) {
        A* list = tree.add(root, "list", A::kTop);
        list->setHeightCompact();
        // The last item alone is 9 high. A maximum over one item too few, as when the list of
        // 5,001 used the count of 5,000, would give 2.
        for (int i = 0; i < n; ++i) tree.add(list, "item", A::kInline, 1, i == n - 1 ? 9 : 2);
    }
    ASSERT_EQ(tree.process(), nullptr);
    for (int k = 0; k < 2; ++k) {
        const A* list = root->getChild(k);
        EXPECT_EQ(list->getRowValue(0, A::kRowThickness), 9.0) << k;
        EXPECT_EQ(list->getValue(A::kHeight), 9.0) << k;
    }
}

// Each item of a list is placed after the one before it, so scrolling moves a chain of
// nodes as long as the list.
TEST(CViewAreaLayout, ScrollingALongListMovesItsLastItem)
{
    CCaptureConsole console;
    CAreaTree tree;
    A* root = tree.root(100, 200);
    A* list = tree.add(root, "list", A::kTop, 100, 200, true);
    list->setInlineVertical(true);
    list->setInlineAlignmentV(-1);
    list->setInlineAlignmentH(-1);
    const int kItems = 400;
    A* last = nullptr;
    for (int i = 0; i < kItems; ++i) last = tree.add(list, "item", A::kInline, 100, 20);
    // The content is 400 * 20 = 8000 high and the view 200, so the ratio is 0.025. The offset of
    // 0.5 below then moves the content up by 4000, and the last item goes from 7980 to 3980.
    list->setRatioY(200.0 / (20.0 * kItems));
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(last->getValue(A::kY), 20.0 * (kItems - 1));
    list->setOffsetY(0.5);
    // The position is right as soon as the offset is set. The owner's rectangle is checked after
    // process(), which delivers the report.
    EXPECT_EQ(last->getValue(A::kY), 20.0 * (kItems - 1) - 4000.0);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(tree.owner(last).total.y, 20.0 * (kItems - 1) - 4000.0);
    EXPECT_TRUE(console.lines.empty());
}

// --- The constants table ------------------------------------------------------------------

// Scale changes alone add nothing to the table. A control that places a sub-view in pixels
// after each report (as sliders place their thumbs) adds a constant for nearly every new
// scale; entries no expression uses any more are reused, so the table stays bounded.
TEST(CViewAreaLayout, ConstantsTableStaysBoundedAcrossScaleChanges)
{
    // The first run measures the layout by itself; the second adds a control that interns
    // constants of its own.
    for (bool control : {false, true}) {
        CAreaTree tree;
        A* root = tree.root(400, 300);
        A* panel = tree.add(root, "panel", A::kTop, 120, 90);
        panel->setInnerBorderLeft(4);
        panel->setOuterBorderRight(2);
        for (int i = 0; i < 4; ++i) tree.add(panel, "item", A::kInline, 11 + i, 7.25 + i);
        A* slider = tree.add(panel, "slider", A::kInline, 37, 9);
        A* thumb = tree.add(slider, "thumb", A::kOverlay, 3, 3);
        if (control)
            tree.owner(slider).onUpdate = [slider, thumb] {
                // The border is given in pixels but stored in design units, so the rounded pixel
                // count is divided by the current scale. That quotient differs for nearly every
                // step, even where the pixel count stays the same.
                thumb->setOuterBorderLeft(std::round(0.1 * slider->getValue(A::kWidth)));
                return nullptr;
            };
        ASSERT_EQ(tree.process(), nullptr);
        // Read after the first pass, so constants needed to build the tree do not count as growth.
        const int32_t start = tree.store()->getConstantCount();
        double scale = 1.0;
        for (int i = 1; i <= 2000; ++i) {
            scale = 1.0 + i * 0.001;
            root->setScale(scale, 1.0);
            ASSERT_EQ(tree.process(), nullptr);
        }
        const int32_t end = tree.store()->getConstantCount();
        if (!control) {
            EXPECT_EQ(end, start) << "the layout itself interns nothing per scale";
        } else {
            // The bound depends on the reclaim step and not on the 2000 scale changes, so a table
            // that never reused entries would be expected to exceed it.
            EXPECT_LE(end, start + 2 * Q::kReclaimStep) << "grew with the changes";
        }
        // Reused entries did not disturb the constants still in use.
        EXPECT_EQ(slider->getValue(A::kWidth), std::round(37 * scale));
        // The loop ends at scale 3, where the slider is 37 * 3 = 111 wide and the thumb sits
        // round(11.1) = 11 pixels into it. A constant reclaimed while still in use would show up
        // as a wrong number here.
        if (control) {
            EXPECT_EQ(thumb->getValue(A::kX) - slider->getValue(A::kX), std::round(0.1 * std::round(37 * scale)));
        }
        EXPECT_EQ(panel->getValue(A::kInnerLeft), std::round(4 * scale));
    }
}
