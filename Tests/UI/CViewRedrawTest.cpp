// Hiding and showing, effective and draw opacity, disabling, and the redraw marks that views
// leave on their window's redraw list for the renderer.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Fixture for tests of the redraw marks. Layout and attribute changes leave marks of their own, so
// the tests drain the queue before the step they want to observe.
class CViewRedraw : public CViewFixture {
protected:
    std::vector<std::vector<double>> collect(CView* v)
    {
        CArray<CViewRect, 8> rects;
        // Collecting also takes the marks: a view that was wholly dirty is not afterwards. The
        // result can therefore be compared once for each set of marks.
        v->collectRedrawRects(rects);
        std::vector<std::vector<double>> out;
        for (const CViewRect& r : rects) out.push_back({r.x, r.y, r.width, r.height});
        return out;
    }
};

}  // namespace

TEST_F(CViewRedraw, MarksQueueTheAreaAndAreRefusedWhereTheyMustBe)
{
    ASSERT_EQ(build(rootView({view("v", {{"placement", "top"}, {"width", "100%"}, {"height", "20"}}),
                              view("p", {{"placement", "top"}, {"width", "100%"}, {"height", "30"}}, {view("c")})},
                             {{"width", "200"}, {"height", "100"}})),
              "");
    CView* main = at("main");
    CView* v = at("main.v");
    // Without a layout the views have no area to report. The marks it leaves are drained next, so
    // that v starts unqueued.
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    drainRedraws(main);
    ASSERT_FALSE(queuedForRedraw(v));

    // A value other than 0 is needed here, so that the reset done by invalidate can be seen.
    v->setPreparedFrame(7);
    v->invalidate();
    EXPECT_TRUE(queuedForRedraw(v));
    EXPECT_TRUE(v->isWhollyDirty());
    EXPECT_EQ(v->getPreparedFrame(), 0) << "prepares again next pass";
    v->invalidateRect({1, 1, 5, 5});
    EXPECT_EQ(v->getDirtyRectCount(), 0) << "the whole view is marked already";
    EXPECT_EQ(collect(v), (std::vector<std::vector<double>>{{0, 0, 200, 20}}));
    EXPECT_FALSE(v->isWhollyDirty());
    drainRedraws(main);

    // Rectangles are stored in window pixels, neither merged nor clipped.
    CView* p = at("main.p");
    // The top 20 rows belong to v, so a rectangle at y = 2 inside p is stored at 2 + 20 = 22.
    ASSERT_EQ(p->getArea()->getTotalRect().y, 20.0);
    p->invalidateRect({1, 2, 5, 6});
    // This one covers the rectangle before it and runs far past the window's width of 200, yet
    // both are kept as given.
    p->invalidateRect({1, 2, 500, 6});
    p->invalidateRect({0, 0, 0.000001, 10});
    EXPECT_TRUE(queuedForRedraw(p));
    EXPECT_EQ(collect(p), (std::vector<std::vector<double>>{{1, 22, 5, 6}, {1, 22, 500, 6}}));
    drainRedraws(main);
    // Here the thin rectangle is the only request, which shows that a refused one does not even
    // queue the view.
    p->invalidateRect({0, 0, 10, 0.000001});
    EXPECT_FALSE(queuedForRedraw(p)) << "thinner than 0.00001";

    // A view preparing its drawing refuses every request.
    v->setPreparedFrame(-1);
    v->invalidate();
    v->invalidateRect({0, 0, 10, 10});
    EXPECT_FALSE(queuedForRedraw(v));
    EXPECT_EQ(v->getPreparedFrame(), -1);
    v->setPreparedFrame(3);

    // Under a hidden parent only the whole-view mark looks at the shown flag.
    CView* c = at("main.p.c");
    ASSERT_EQ(set(p, "is-hidden", "true"), "");
    // Hiding p leaves marks too, and they have to be gone before the two requests on c are told
    // apart.
    drainRedraws(main);
    c->invalidate();
    EXPECT_FALSE(queuedForRedraw(c));
    c->invalidateRect({0, 0, 1, 1});
    EXPECT_TRUE(queuedForRedraw(c));
}

TEST_F(CViewRedraw, OpacitiesMultiplyDownTheTree)
{
    ASSERT_EQ(build(rootView({view("p", {{"opacity", "0.5"}, {"draw-opacity", "0.5"}},
                                   {view("c", {{"opacity", "50%"}}, {view("g", {{"draw-opacity", "0.4"}})})})})),
              "");
    CView* p = at("main.p");
    CView* c = at("main.p.c");
    CView* g = at("main.p.c.g");
    // The two opacities are separate products. For c they are 0.5 × 0.5 = 0.25 and 0.5 × 1 = 0.5;
    // g has no opacity of its own and keeps 0.25, while its draw opacity is 0.5 × 0.4 = 0.2.
    EXPECT_EQ(c->getEffectiveOpacity(), 0.25);
    EXPECT_EQ(g->getEffectiveOpacity(), 0.25);
    EXPECT_EQ(c->getEffectiveDrawOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(g->getEffectiveDrawOpacity(), 0.2);

    // A change on p has to reach g two levels down, so a product kept from the earlier reads must
    // not be returned here.
    p->setOpacity(1.0);
    EXPECT_EQ(c->getEffectiveOpacity(), 0.5);
    EXPECT_EQ(g->getEffectiveOpacity(), 0.5);
    p->setDrawOpacity(0.25);
    EXPECT_DOUBLE_EQ(g->getEffectiveDrawOpacity(), 0.1);

    ASSERT_EQ(errorText(at("main")->updateViewArea()), "");
    drainRedraws(p);
    // Both calls repeat the value that c already has: 0.5 from its definition and the default of
    // 1.0.
    c->setOpacity(0.5);
    c->setDrawOpacity(1.0);
    EXPECT_FALSE(queuedForRedraw(c)) << "unchanged values redraw nothing";
    c->setOpacity(0.5 + 1e-17);
    EXPECT_FALSE(queuedForRedraw(c)) << "equal by the relative test";
    c->setOpacity(0.6);
    EXPECT_TRUE(queuedForRedraw(c));
}

TEST_F(CViewRedraw, DisablingLeavesHoverAndRedrawsTheSubtree)
{
    ASSERT_EQ(build(rootView({probe("d", {{"has-view-states", "true"}},
                                    {command("exit", {{"on-event", "mouse-exit"}, {"set-attr", "exited"}, {"set-attr-value", "yes"}}),
                                     probe("d1"), probe("d2", {}, {probe("d3")})}),
                              probe("other")})),
              "");
    CView* d = at("main.d");
    ASSERT_EQ(errorText(at("main")->updateViewArea()), "");
    // The view has to be hovered first, otherwise there would be no active state for disabling to
    // leave.
    ASSERT_EQ(errorText(d->runEvent("mouse-enter")), "");
    ASSERT_TRUE(d->isStateActive("hover"));
    drainRedraws(d);
    takeTrace();

    ASSERT_EQ(set(d, "is-disabled", "true"), "");
    EXPECT_TRUE(d->isDisabled());
    EXPECT_EQ(str(d->getAttrString("exited")), "yes") << "the mouse-exit commands ran";
    EXPECT_FALSE(d->isStateActive("hover"));
    // The children are queued as well because they draw in the disabled colour through their
    // parent, although their own attribute has not changed.
    for (const char* path : {"main.d", "main.d.d1", "main.d.d2", "main.d.d2.d3"}) {
        EXPECT_TRUE(queuedForRedraw(at(path))) << path;
        EXPECT_TRUE(at(path)->isDisabledInTree()) << path;
    }
    EXPECT_FALSE(queuedForRedraw(at("main.other")));
    EXPECT_FALSE(at("main.other")->isDisabledInTree());
    // The call goes to a view before its children, and d2 is finished with d3 before the walk
    // ends.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"d updateDisabled", "d1 updateDisabled", "d2 updateDisabled",
                                                     "d3 updateDisabled"}));

    ASSERT_EQ(set(d, "is-disabled", "true"), "");
    EXPECT_TRUE(takeTrace().empty()) << "the same value changes nothing";

    drainRedraws(d);
    // Resetting the attribute makes the next check meaningful: "yes" can then come only from the
    // exit commands running again while the view is enabled, though hover is no longer active.
    ASSERT_EQ(set(d, "exited", "no"), "");
    ASSERT_EQ(set(d, "is-disabled", "false"), "");
    EXPECT_EQ(str(d->getAttrString("exited")), "yes");
    EXPECT_TRUE(queuedForRedraw(at("main.d.d2.d3")));
    EXPECT_FALSE(at("main.d.d1")->isDisabledInTree());
    EXPECT_EQ(takeTrace().size(), 4u);
}

TEST_F(CViewRedraw, HidingMarksTheRootAndFindsTheHoverAgain)
{
    ASSERT_EQ(build(rootView({probe("h"), probe("dyn", {{"is-dynamic", "true"}}), probe("weak", {{"is-weak-hide", "true"}}),
                              probe("vis")},
                             {}, "viewtest:probe")),
              "");
    CView* h = at("main.h");
    // Drops the calls recorded while the tree was built, so the lists below hold the effect of one
    // attribute change.
    takeTrace();
    ASSERT_EQ(set(h, "is-hidden", "true"), "");
    EXPECT_FALSE(h->getArea()->isVisible());
    // Hiding first tells the root that the area changed and then looks for the view under the
    // mouse. Showing the view again, below, brings only the second call.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"main invalidateChild h", "h updateMouseOver"}));
    ASSERT_EQ(set(h, "is-hidden", "true"), "");
    EXPECT_TRUE(takeTrace().empty()) << "hidden once";
    ASSERT_EQ(set(h, "is-hidden", "false"), "");
    EXPECT_TRUE(h->getArea()->isVisible());
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"h updateMouseOver"}));

    // A dynamic view skips the root's mark but still updates the hover. A weak hide does the
    // reverse.
    ASSERT_EQ(set(at("main.dyn"), "is-hidden", "true"), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"dyn updateMouseOver"})) << "dynamic views are not in the tile caches";
    ASSERT_EQ(set(at("main.weak"), "is-hidden", "true"), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"main invalidateChild weak"})) << "a weak hide leaves the hover";

    // A root view has nothing to hide from, but still marks and finds the hover each time.
    CView* main = at("main");
    // The root stays visible, so the second round is not taken for a repeated value and makes the
    // same two calls, unlike the second hide of h above.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(set(main, "is-hidden", "true"), "");
        EXPECT_TRUE(main->getArea()->isVisible());
        EXPECT_EQ(takeTrace(), (std::vector<std::string>{"main invalidateChild main", "main updateMouseOver"}));
    }

    CView* vis = at("main.vis");
    // Text that is not a bool counts as false, and is-visible writes the same flag as is-hidden
    // with the sense turned round, so is-hidden reads 1 afterwards.
    ASSERT_EQ(set(vis, "is-visible", "maybe"), "");
    EXPECT_FALSE(vis->getArea()->isVisible()) << "no bool form hides";
    EXPECT_EQ(vis->getAttrInt("is-hidden"), 1);
    ASSERT_EQ(set(vis, "is-visible", "true"), "");
    EXPECT_TRUE(vis->getArea()->isVisible());
}
