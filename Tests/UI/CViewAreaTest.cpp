// The view area: values that follow the window scale, size-mode expressions, flags,
// placement, visibility and the dump.
#include <gtest/gtest.h>

#include <cmath>

#include "ViewAreaTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

using A = CViewArea;
using Q = CViewLayoutQueues;

// Returns a reference into the layout store, so fetch it again after calling a setter instead of
// keeping it. The value must have a node, as the result of findNode is not checked.
const CViewExpr& expressionOf(const A* a, int32_t index)
{
    return a->getLayoutQueues()->findNode(a->getValueId(index))->expression;
}

// Walks the expression one instruction at a time. OP_CONST and OP_REF are followed by an operand,
// which is skipped because its number could equal the opcode searched for. The comparison comes
// before the skip, so those two opcodes can be found as well.
bool hasOpcode(const CViewExpr& e, int32_t code)
{
    for (int32_t i = 0; i < e.count(); ++i) {
        if (e[i] == code) return true;
        if (e[i] == OP_CONST || e[i] == OP_REF) ++i;
    }
    return false;
}

// The design-unit constant of a scale-following value: const(v), scaleA, OP_MUL, ...
double designConstant(const A* a, int32_t index)
{
    // e[1] is an index into the store's constants table, not the value itself, hence the second
    // lookup.
    const CViewExpr& e = expressionOf(a, index);
    EXPECT_GE(e.count(), 5);
    EXPECT_EQ(e[0], OP_CONST);
    return a->getLayoutQueues()->getConstant(e[1]);
}

}  // namespace

TEST(CViewArea, ScaledValuesKeepDesignUnitsAndFollowTheScale)
{
    CAreaTree tree;
    A* root = tree.root(800, 600);
    A* child = tree.add(root, "child", A::kTop);
    root->setScale(2.0, 1.0);
    // Fixed sizes and outer borders are given in pixels and divided by the scale: 200 at scale 2
    // is kept as 100. Inner borders are given in design units, so 3 reads back as 6 pixels.
    child->setFixedWidth(200);
    EXPECT_EQ(child->getValue(A::kWidth), 200.0);
    EXPECT_EQ(designConstant(child, A::kWidth), 100.0);
    child->setOuterBorderLeft(6);
    child->setInnerBorderLeft(3);
    EXPECT_EQ(child->getValue(A::kOuterLeft), 6.0);
    EXPECT_EQ(child->getValue(A::kInnerLeft), 6.0);

    root->setScale(3.0, 1.5);
    EXPECT_EQ(child->getValue(A::kWidth), 300.0);
    const double* block = child->getScaleBlock();
    EXPECT_EQ(block, root->getScaleBlock()) << "one block per window";
    // The block holds the backing scale, its inverse, the total scale and its inverse, in that
    // order. setScale takes the total scale first.
    EXPECT_EQ(std::vector<double>(block, block + 4), std::vector<double>({1.5, 1 / 1.5, 3.0, 1 / 3.0}));
    EXPECT_EQ(child->getValue(A::kOuterLeft), 9.0);
    root->setScale(1.0, 1.0);
    EXPECT_EQ(child->getValue(A::kOuterLeft), 3.0) << "6 pixels set at scale 2";
    EXPECT_EQ(child->getValue(A::kInnerLeft), 3.0) << "3 design units";

    // Zero, not-a-number and infinity are stored as a plain 0 that no longer follows the scale.
    for (double v : {0.0, double(NAN), double(INFINITY)}) {
        child->setOuterBorderTop(v);
        EXPECT_EQ(child->getValue(A::kOuterTop), 0.0);
        // An empty expression means that nothing recomputes the value, so a later scale change
        // leaves it at 0.
        EXPECT_TRUE(expressionOf(child, A::kOuterTop).isEmpty());
    }
    // A scale that is not finite and positive is refused.
    root->setScale(0.0, 1.0);
    root->setScale(2.0, -1.0);
    root->setScale(NAN, 1.0);
    EXPECT_EQ(root->getTotalScale(), 1.0);
    EXPECT_EQ(root->getBackingScale(), 1.0);
}

TEST(CViewArea, NewAreasHaveTheirDefaults)
{
    CAreaTree tree;
    A* root = tree.root();
    root->setScale(2.0, 1.0);
    A* child = tree.add(root, "child", A::kPlacementNone, -1, -1, true);
    // The default maximum is 999999 pixels at the scale in force when the area is created. Here
    // that is scale 2, so the step to scale 4 doubles it.
    EXPECT_EQ(child->getValue(A::kMaxWidth), 999999.0);
    EXPECT_EQ(child->getValue(A::kMaxHeight), 999999.0);
    EXPECT_EQ(child->getMaxWidthMode(), A::kFixed);
    EXPECT_EQ(child->getMaxHeightMode(), A::kFixed);
    EXPECT_EQ(child->getMinRatioX(), 0.0001);
    EXPECT_EQ(child->getValue(A::kRatioX), 1.0);
    EXPECT_EQ(child->getValue(A::kRatioY), 1.0);
    EXPECT_TRUE(child->isCompactWidthAuto() && child->isCompactHeightAuto());
    EXPECT_TRUE(child->isVisible() && child->isEffectivelyVisible());
    root->setScale(4.0, 1.0);
    EXPECT_EQ(child->getValue(A::kMaxWidth), 1999998.0) << "the bound follows the scale like a fixed size";
    EXPECT_EQ(root->getPlacement(), A::kFull);
    root->setPlacement(A::kTop);
    EXPECT_EQ(root->getPlacement(), A::kFull) << "the root keeps its placement";
    A* plain = tree.add(root, "plain", A::kPlacementNone);
    EXPECT_EQ(plain->getValue(A::kOffsetX), 0.0) << "an area that does not scroll reads offset 0";
    EXPECT_EQ(plain->getValue(A::kRatioX), 1.0) << "and ratio 1";
}

TEST(CViewArea, RootSizesAreWholePointsOfTheBackingScale)
{
    CAreaTree tree;
    A* root = tree.root();
    root->setScale(1.0, 2.0);
    // At a backing scale of 2 one point is two pixels, so odd sizes go up to the next even one:
    // 101 becomes 102 and the height of 75 becomes 76.
    root->setCompactWidth(101);
    root->setWidthCompact();
    EXPECT_EQ(root->getValue(A::kWidth), 102.0);
    root->setFixedHeight(75);
    EXPECT_EQ(root->getValue(A::kHeight), 76.0);
    EXPECT_EQ(root->getClipRect().height, 75.0) << "the requested window height is kept as asked";
}

// A container of 200 x 100 with one child T placed top: the size modes against the space
// it is offered (200 x 100) and the container's flow count.
TEST(CViewArea, SizeModesFollowTheOfferedSpace)
{
    // The outer borders take 4 + 6 = 10 off the offered 200, which leaves 190. A ratio applies
    // before the borders, 0.25 * 200 - 10 = 40, a compact factor after them, 0.5 * 190 = 95.
    // Compact without children is the inner borders, 5 + 9 = 14. The two flags describe the
    // expression: whether it multiplies at all and whether it ends in a rounding step.
    struct Case {
        const char* what;
        std::function<void(A*)> set;
        double width;
        bool multiplies;
        bool rounds;
    } cases[] = {
        {"balanced", [](A* a) { a->setWidthBalanced(); }, 190.0, false, true},
        {"ratio above 1 acts as 1", [](A* a) { a->setWidthRatio(1.5); }, 190.0, false, true},
        {"ratio", [](A* a) { a->setWidthRatio(0.25); }, 40.0, true, true},
        {"full-simple", [](A* a) { a->setWidthFullSimple(); }, 190.0, false, true},
        {"compact-factor 1", [](A* a) { a->setWidthCompactFactor(1.0); }, 190.0, false, true},
        {"compact-factor 0.5", [](A* a) { a->setWidthCompactFactor(0.5); }, 95.0, true, false},
        {"compact-factor 0.3 keeps fractions", [](A* a) { a->setWidthCompactFactor(0.3); }, 57.0, true, false},
        {"compact", [](A* a) { a->setWidthCompact(); }, 14.0, false, true},
        {"fixed", [](A* a) { a->setFixedWidth(33.4); }, 33.0, true, true},
        {"fixed below 0", [](A* a) { a->setFixedWidth(-5); }, 0.0, true, true},
    };
    for (const Case& c : cases) {
        CAreaTree tree;
        A* root = tree.root(200, 100);
        A* t = tree.add(root, "t", A::kTop, -1, 20);
        t->setOuterBorderLeft(4);
        t->setOuterBorderRight(6);
        t->setInnerBorderLeft(5);
        t->setInnerBorderRight(9);
        c.set(t);
        ASSERT_EQ(tree.process(), nullptr);
        // Compared with a tolerance because 0.3 * 190 need not come out as exactly 57 in binary
        // floating point.
        EXPECT_NEAR(t->getValue(A::kWidth), c.width, 1e-9) << c.what;
        const CViewExpr& e = expressionOf(t, A::kWidth);
        EXPECT_EQ(hasOpcode(e, OP_MUL), c.multiplies) << c.what;
        EXPECT_EQ(e[e.count() - 1] == OP_ROUND, c.rounds) << c.what;
    }
}

TEST(CViewArea, BalancedSharesAmongFlowChildren)
{
    CAreaTree tree;
    A* root = tree.root(300, 100);
    A* l1 = tree.add(root, "l1", A::kLeft, -1, 10);
    A* l2 = tree.add(root, "l2", A::kLeft, -1, 10);
    A* overlay = tree.add(root, "o", A::kOverlay, -1, 10);
    l1->setWidthBalanced();
    l2->setWidthBalanced();
    l2->setMinWidth(120);
    overlay->setWidthBalanced();
    ASSERT_EQ(tree.process(), nullptr);
    // The overlay is not counted among the flow children, yet its own balanced width is divided by
    // that count too: 300 / 2 = 150.
    EXPECT_EQ(root->getValue(A::kFlowChildCount), 2.0);
    EXPECT_EQ(l1->getValue(A::kWidth), 150.0);
    EXPECT_EQ(l2->getValue(A::kWidth), 150.0) << "both share the offered size of the first";
    EXPECT_EQ(overlay->getValue(A::kWidth), 150.0);
    // Minimum and maximum are part of the width expression, so both changes show without a
    // process() call. The maximum is 0.1 * 300 = 30 and is applied after the minimum of 170.
    l2->setMinWidth(170);
    EXPECT_EQ(l2->getValue(A::kWidth), 170.0) << "clamped to the minimum";
    l2->setMaxWidthRatio(0.1);
    EXPECT_EQ(l2->getValue(A::kWidth), 30.0) << "the maximum wins over the minimum";
    EXPECT_EQ(l2->getMaxWidthMode(), A::kRatio);

    // With no flow child counted the whole offered size is taken.
    A* lone = tree.add(tree.add(root, "box", A::kOverlay, 80, 40), "lone", A::kOverlay);
    // The box holds an overlay only, so its flow count is 0. Dividing by that must not happen; the
    // width is the full 80 less the border of 3.
    lone->setWidthBalanced();
    lone->setOuterBorderLeft(3);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(lone->getValue(A::kWidth), 77.0);
}

TEST(CViewArea, MinimaMaximaAndScrollSettings)
{
    CAreaTree tree;
    A* root = tree.root(200, 100);
    A* s = tree.add(root, "s", A::kTop, -1, -1, true);
    s->setMaxWidth(0);
    EXPECT_EQ(s->getValue(A::kMaxWidth), 0.0);
    EXPECT_TRUE(expressionOf(s, A::kMaxWidth).isEmpty()) << "a zero maximum is a plain constant";
    s->setMaxWidth(-4);
    EXPECT_EQ(s->getValue(A::kMaxWidth), 0.0);
    // The minimum ratio is kept between 0.0001 and 1, so a ratio can never become 0.
    s->setMinRatioX(0);
    EXPECT_EQ(s->getMinRatioX(), 0.0001);
    s->setMinRatioX(2);
    EXPECT_EQ(s->getMinRatioX(), 1.0);
    s->setMinRatioX(0.8);
    // The lower bound is applied when a ratio is set: 0.5 becomes 0.8. Raising the bound
    // afterwards does not touch the stored ratio.
    s->setRatioX(0.5);
    EXPECT_EQ(s->getValue(A::kRatioX), 0.8);
    s->setMinRatioX(0.9);
    EXPECT_EQ(s->getValue(A::kRatioX), 0.8) << "the current ratio is not checked again";
    // Offsets have no such bound; a negative one is stored as given.
    s->setOffsetY(-0.25);
    EXPECT_EQ(s->getValue(A::kOffsetY), -0.25);
    s->setScrollerHeight(12);
    EXPECT_EQ(s->getValue(A::kScrollerHeight), 12.0);

    A* plain = tree.add(root, "plain", A::kTop);
    // Scroll settings on an area created without scrolling are ignored without an error, and the
    // neutral values stay.
    plain->setRatioX(0.5);
    plain->setOffsetX(0.5);
    plain->setScrollerWidth(10);
    EXPECT_EQ(plain->getValue(A::kRatioX), 1.0);
    EXPECT_EQ(plain->getValue(A::kOffsetX), 0.0);
    EXPECT_EQ(plain->getValue(A::kScrollerWidth), 0.0);

    // A width ratio of 1 or more drops its multiplication, as the size-mode test shows, but a
    // minimum ratio keeps it.
    plain->setMinWidthRatio(1.0);
    EXPECT_TRUE(hasOpcode(expressionOf(plain, A::kMinWidth), OP_MUL)) << "applied even when it is 1";
    root->setMinWidthBalanced();
    EXPECT_TRUE(expressionOf(root, A::kMinWidth).isEmpty()) << "the root keeps its minimum";
    // The mode is recorded even though the root's minimum itself is left alone, so mode and value
    // can disagree on the root.
    EXPECT_EQ(root->getMinWidthMode(), A::kBalanced);
}

TEST(CViewArea, CompactSizesStopBeingAutomaticForGood)
{
    CAreaTree tree;
    A* root = tree.root(200, 100);
    A* a = tree.add(root, "a", A::kTop);
    // The negative size is stored as 0 but still counts as an explicit size. It ends the automatic
    // mode for the height alone.
    a->setCompactHeight(-3);
    EXPECT_FALSE(a->isCompactHeightAuto());
    EXPECT_TRUE(a->isCompactWidthAuto());
    EXPECT_EQ(a->getValue(A::kCompactHeight), 0.0);
    // Choosing the full placement has the same effect on the width as setting a size, although no
    // size is given.
    a->setPlacement(A::kFull);
    EXPECT_FALSE(a->isCompactWidthAuto());
    a->setPlacement(A::kTop);
    EXPECT_FALSE(a->isCompactWidthAuto()) << "nothing sets it again";
    // Left automatic, the compact width would become the inner child's 40 in the next pass, so 25
    // shows that the pass did not overwrite it.
    A* inner = tree.add(a, "inner", A::kTop, 40, 10);
    a->setCompactWidth(25);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(a->getValue(A::kCompactWidth), 25.0) << "the layout pass leaves an explicit size alone";
    (void)inner;
}

TEST(CViewArea, FlagSettersQueueTheLayoutTheyAffect)
{
    CCaptureConsole console;
    CAreaTree tree;
    A* root = tree.root(200, 100);
    A* a = tree.add(root, "a", A::kTop);
    ASSERT_EQ(tree.process(), nullptr);
    Q& q = *tree.store();
    // The cases run in order on the same two areas, and some depend on an earlier one: "same
    // visibility" needs the case before it to have hidden the area. Settings for an area's place
    // in its parent queue the parent; settings for how it arranges its children queue the area
    // itself, even with an unchanged inline alignment.
    struct Case {
        const char* what;
        std::function<void()> set;
        A* queued;  // null: nothing queued
    } cases[] = {
        {"same alignment", [&] { a->setAlignmentH(0); }, nullptr},
        {"new alignment", [&] { a->setAlignmentV(1); }, root},
        {"same inline alignment", [&] { a->setInlineAlignmentH(0); }, a},
        {"inline vertical", [&] { a->setInlineVertical(true); }, a},
        {"new inline row", [&] { a->setNewInlineRow(true); }, root},
        {"placement", [&] { a->setPlacement(A::kLeft); }, root},
        {"root placement", [&] { root->setPlacement(A::kLeft); }, nullptr},
        {"visibility", [&] { a->setVisible(false); }, root},
        {"same visibility", [&] { a->setVisible(false); }, nullptr},
        {"root visibility", [&] { root->setVisible(false); }, nullptr},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(q.hasPending(Q::kLayoutList), c.queued != nullptr) << c.what;
        if (c.queued) {
            EXPECT_TRUE(q.isQueued(c.queued, Q::kLayoutList)) << c.what;
        }
        // Empties the queue, so that a request from one case is not taken for the next one's.
        ASSERT_EQ(tree.process(), nullptr);
    }
    EXPECT_TRUE(root->isVisible());

    // The root does not scroll, so the area falls back to inline and a line is written to the
    // console. It is still marked as a scroll child.
    a->setPlacement(A::kScrollerV);
    EXPECT_EQ(a->getPlacement(), A::kInline);
    EXPECT_TRUE(a->isScrollChild());
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Invalid placement 11, parent view does not support scrolling");

    a->setUnclipLevel(2);
    EXPECT_TRUE(a->isUpdateForced());
    EXPECT_TRUE(q.isQueued(a, Q::kAreaUpdateList));
}

// Two states are kept apart: isVisible is the area's own setting, isEffectivelyVisible also
// depends on the areas above it. Hiding the parent therefore leaves the child's own setting true
// while two levels below it become effectively hidden.
TEST(CViewArea, VisibilityIsInheritedDownTheTree)
{
    CAreaTree tree;
    A* root = tree.root(200, 100);
    A* parent = tree.add(root, "parent", A::kTop);
    A* child = tree.add(parent, "child", A::kTop);
    A* grandchild = tree.add(child, "grandchild", A::kTop);
    parent->setVisible(false);
    EXPECT_FALSE(child->isEffectivelyVisible());
    EXPECT_FALSE(grandchild->isEffectivelyVisible());
    EXPECT_TRUE(child->isVisible());
    child->setVisible(false);
    // Showing the child again has to look at the parent, or the child would appear inside a hidden
    // area.
    child->setVisible(true);
    EXPECT_FALSE(child->isEffectivelyVisible()) << "shown under a hidden parent";
    A* late = tree.add(parent, "late", A::kTop);
    EXPECT_FALSE(late->isEffectivelyVisible()) << "a new area takes its parent's visibility";
    parent->setVisible(true);
    EXPECT_TRUE(child->isEffectivelyVisible());
    EXPECT_TRUE(grandchild->isEffectivelyVisible());
    EXPECT_TRUE(late->isEffectivelyVisible());
}

// A match follows an area of the same window only, and forgets it when it goes away.
TEST(CViewArea, MatchAreasAreDroppedWithTheAreaTheyMatch)
{
    CAreaTree tree, other;
    A* root = tree.root(200, 100);
    A* target = tree.add(root, "target", A::kTop, 50, 20);
    A* follower = tree.add(root, "follower", A::kMatch);
    A* elsewhere = other.add(other.root(100, 100), "elsewhere", A::kTop, 10, 10);
    // An area of another window and the area itself are both refused, which leaves the match empty
    // rather than raising an error.
    follower->setMatchArea(elsewhere);
    EXPECT_EQ(follower->getMatchArea(), nullptr);
    follower->setMatchArea(follower);
    EXPECT_EQ(follower->getMatchArea(), nullptr);
    follower->setMatchArea(target);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(pos(follower), pos(target));

    // Destroying the target has to clear the follower's pointer, or the next pass would read a
    // deleted area. With nothing left to match, the pass does not reset the size.
    tree.destroy(target);
    EXPECT_EQ(follower->getMatchArea(), nullptr);
    ASSERT_EQ(tree.process(), nullptr);
    EXPECT_EQ(follower->getValue(A::kWidth), 50.0) << "keeps the last values";
}

TEST(CViewArea, DumpWritesFiveLines)
{
    CCaptureConsole console;
    CAreaTree tree;
    A* root = tree.root(200, 100);
    A* a = tree.add(root, "a", A::kTop, 40, 10);
    a->setInnerBorderTop(1);
    a->setOuterBorderRight(2);
    ASSERT_EQ(tree.process(), nullptr);
    a->dump("  ");
    ASSERT_EQ(console.lines.size(), 5u);
    EXPECT_EQ(console.lines[0], "  * COMPACT-SIZE: 0.0 0.0 (AUTO 1 1)");
    // The right outer border of 2 counts in the centring: (200 - 2 - 40) / 2 = 79.
    EXPECT_EQ(console.lines[1], "  * CLIP-AREA: 79.0 0.0 40.0 10.0");
    // Borders are written with top first and right second, as the 1 here and the 2 in the next
    // line show.
    EXPECT_EQ(console.lines[2], "  * INNER-BORDER: 1.0 0.0 0.0 0.0");
    EXPECT_EQ(console.lines[3], "  * OUTER-BORDER: 0.0 2.0 0.0 0.0");
    // The placement rectangle comes before the bar and the offered size after it.
    EXPECT_EQ(console.lines[4], "  * PLACEMENT: 0.0 0.0 200.0 100.0 | 200.0 100.0");
}

TEST(CViewArea, ReservedStorageKeepsTheEntriesInUse)
{
    CAreaTree tree;
    CViewArea* root = tree.root(100, 100);
    root->reserveChildAreas(20);
    EXPECT_EQ(root->getChildAreaCapacity(), 20);
    std::vector<CViewArea*> kids;
    for (int i = 0; i < 12; ++i) kids.push_back(tree.add(root, "k" + std::to_string(i), CViewArea::kInline, 10, 10));
    // A smaller reservation gives unused capacity back, but it stops at the 12 areas in use and
    // keeps their order.
    root->reserveChildAreas(1);
    EXPECT_EQ(root->getChildAreaCapacity(), 12) << "never below the areas listed";
    for (int i = 0; i < 12; ++i) EXPECT_EQ(root->getChild(i), kids[size_t(i)]);
    ASSERT_EQ(errorText(tree.process()), "");
    const int32_t rows = root->getRowCount();
    ASSERT_GT(rows, 0);
    // Rows exist only after a pass, so process() has to run before their storage can be tested.
    // The same rule holds for them: 0 shrinks the capacity to the rows in use, and a further pass
    // still works.
    root->reserveInlineRows(rows + 40);
    EXPECT_EQ(root->getInlineRowCapacity(), rows + 40);
    root->reserveInlineRows(0);
    EXPECT_EQ(root->getInlineRowCapacity(), rows);
    ASSERT_EQ(errorText(tree.process()), "");
}
