// The placement layer: set-up under the parent and root views with z-order, clipping level
// and dynamic flag; the placement attributes turned into area settings with the exact
// messages for bad values; the border syntax; the debug line of the area-update handler.
#include <gtest/gtest.h>

#include <functional>

#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Builds view trees from definitions and checks how placement attributes end up in each view's
// area. Values go in as text through set, which returns an empty string on success or the error
// message, and are read back from the area, the view or the captured console. Many tables run in
// order on one tree, so a row can depend on what earlier rows left behind. Lengths are multiplied
// by the root area's scale, which has to be set before the attributes whose scaled values are
// compared. Sizes that depend on the parent, such as percentages, are known only after
// updateViewArea has run the layout.
class CViewPlacement : public CViewFixture {};

}  // namespace

// One build covers z-order, clip levels and dynamic flags, since all three are derived from the
// parent while the tree is being set up.
TEST_F(CViewPlacement, TreeFromDefinitionsGetsItsZOrderClipLevelsAndDynamicFlags)
{
    // Capturing starts before the build because the warning about the missing z-index target is
    // written during it.
    CCaptureConsole console;
    ASSERT_EQ(build(rootView({
                  view("a", {}, {view("a1"), view("a2", {{"is-dynamic", "true"}})}),
                  view("b"),
                  view("c", {{"is-dynamic", "true"}}, {view("c1"), view("c2", {{"is-force-non-dynamic", "true"}})}),
                  view("t", {{"z-index", "topmost 2"}}),
                  view("t0", {{"z-index", "topmost"}}),
                  view("seven", {{"z-index", "7"}}),
                  view("knob"),
                  view("tied", {{"z-index", "5 ^.knob"}}),
                  view("lost", {{"z-index", "5 ^.nothing"}}),
                  view("s", {{"z-index-static-childs", "50"}}, {view("s1")}),
                  view("u", {{"unclip-level", "2"}}, {view("u1", {}, {view("u2")})}),
                  view("n", {{"unclip-level", "-1"}}, {view("n1")}),
                  view("huge", {{"z-index", "topmost 99999"}}),
              })),
              "");
    // A view's z is its base plus its position among its siblings plus 1000, or 1500 if dynamic;
    // directly below the root, 100000 per position is added. So "c1" is 301503 + 1 + 1500 =
    // 303004. An own z-index is added on top, as in "seven": 601006 + 7 = 601013. With a target,
    // the number is added to the target's z instead: "tied" is 701007 + 5 = 701012, whatever its
    // own position. Reordering the definitions above therefore changes most of these numbers.
    const struct {
        const char* path;
        int32_t z;
        bool dynamic;
    } kCases[] = {
        {"main", 0, false},
        {"main.a", 101001, false},       // 0 + 1 + 100000 + 1000
        {"main.a.a1", 102002, false},    // 101001 + 1 + 1000
        {"main.a.a2", 102503, true},     // 101001 + 2 + 1500
        {"main.b", 201002, false},
        {"main.c", 301503, true},
        {"main.c.c1", 303004, true},     // inherits the parent's dynamic flag
        {"main.c.c2", 302505, false},    // ... unless forced off
        {"main.t", 900200000, false},
        {"main.t0", 501005, false},      // "topmost" without a blank is no topmost
        {"main.seven", 601013, false},
        {"main.knob", 701007, false},
        {"main.tied", 701012, false},
        {"main.lost", 901009, false},    // no target: the default, with "5 ^.nothing" read as 0
        {"main.s", 1001010, false},
        {"main.s.s1", 1051, false},      // 50 + 1 + 1000
        {"main.huge", INT32_MAX, false}, // saturates instead of wrapping
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        CView* v = at(c.path);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getZIndex(), c.z);
        EXPECT_EQ(v->isDynamic(), c.dynamic);
        EXPECT_EQ(v->getRootView(), at("main"));
        // The tree of areas must mirror the tree of views. The root is left out because it has no
        // parent view to compare with.
        if (v != at("main")) {
            EXPECT_EQ(v->getArea()->getParent(), v->getParentView()->getArea());
        }
    }
    EXPECT_EQ(at("main")->getArea()->getParent(), nullptr);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "Z-index target not found: ^.nothing // ui.main.lost");
    EXPECT_EQ(console.lines.size(), 2u) << "the other line is the load's timing";

    // A positive level grows by one per generation, 2 to 3 to 4 below "u". A level of -1 is handed
    // down unchanged, and a view without any setting stays at 0.
    const struct {
        const char* path;
        int32_t level;
    } kLevels[] = {{"main.u", 2}, {"main.u.u1", 3}, {"main.u.u1.u2", 4}, {"main.n", -1}, {"main.n.n1", -1}, {"main.b", 0}};
    for (const auto& c : kLevels) EXPECT_EQ(at(c.path)->getArea()->getUnclipLevel(), c.level) << c.path;
}

// Set-up has to fail with a message of its own for each thing it needs and cannot find.
TEST_F(CViewPlacement, SetUpFailsWithoutParentViewOrSharedWindowData)
{
    // The view's parent is a plain object, so the search for a parent view ends without a result.
    EXPECT_EQ(build(DefNode::object("core:object", "box", {}, {view("v")})), "Unable to locate parent view.");

    // The shared object has to go first: the lookup then fails, and the name is free for the
    // object of the wrong type that is added next. The two messages tell a missing object from an
    // unsuitable one.
    shared->release();
    EXPECT_EQ(build(rootView()), "Unable to find object 'ui.window-shared-data' ('ui.window-shared-data')");
    add(bridge, "core:object", "window-shared-data");
    EXPECT_EQ(build(rootView()), "Incompatible type of object 'ui.window-shared-data' ('ui.window-shared-data')");
}

// Each row sets one attribute from text and checks the area or view afterwards. The placements and
// a real layout pass follow on the same tree.
TEST_F(CViewPlacement, AttributesReachTheArea)
{
    // "x" starts in a row because a later row checks that a full height takes it out, and "scr" is
    // the only view here that accepts scroll values.
    ASSERT_EQ(build(rootView({view("x", {{"placement", "inline"}}), view("b"), view("scr", {{"is-scrollable", "true"}})},
                             {{"width", "400"}, {"height", "300"}})),
              "");
    CView* main = at("main");
    // At a horizontal scale of 2 a scaled length comes out doubled, so a value that was not scaled
    // would be noticed.
    main->getArea()->setScale(2.0, 1.0);
    using A = CViewArea;
    struct Case {
        const char* path;
        const char* attr;
        const char* value;
        // Called with the same view once the attribute has been set without error.
        std::function<void(CView*)> check;
    };
    // The order matters, because settings pile up on the three views. "compact-width" set to
    // "auto" still reads 80, the value left by the row before it: switching to automatic does not
    // clear it. Out-of-range numbers are clamped, such as an opacity of "150%" to 1, and text that
    // is no number counts as a default, not as an error.
    const std::vector<Case> kCases = {
        {"main.x", "alignment-h", "left", [](CView* v) { EXPECT_EQ(v->getArea()->getAlignmentH(), -1); }},
        {"main.x", "alignment-h", "right", [](CView* v) { EXPECT_EQ(v->getArea()->getAlignmentH(), 1); }},
        {"main.x", "alignment-h", "center", [](CView* v) { EXPECT_EQ(v->getArea()->getAlignmentH(), 0); }},
        {"main.x", "alignment-v", "bottom", [](CView* v) { EXPECT_EQ(v->getArea()->getAlignmentV(), 1); }},
        {"main.x", "inline-alignment-h", "right", [](CView* v) { EXPECT_EQ(v->getArea()->getInlineAlignmentH(), 1); }},
        {"main.x", "inline-alignment-v", "top", [](CView* v) { EXPECT_EQ(v->getArea()->getInlineAlignmentV(), -1); }},
        {"main.x", "compact-width", "40",
         [](CView* v) {
             // A number given by hand ends the automatic mode, and 40 units become 80 pixels at
             // scale 2.
             EXPECT_FALSE(v->getArea()->isCompactWidthAuto());
             EXPECT_EQ(v->getArea()->getValue(A::kCompactWidth), 80.0);
         }},
        {"main.x", "compact-width", "auto", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kCompactWidth), 80.0); }},
        {"main.x", "compact-height", "abc", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kCompactHeight), 0.0); }},
        {"main.x", "draw-opacity", "0.25", [](CView* v) { EXPECT_EQ(v->getDrawOpacity(), 0.25); }},
        {"main.x", "draw-opacity", "2", [](CView* v) { EXPECT_EQ(v->getDrawOpacity(), 1.0); }},
        {"main.x", "opacity", "50%", [](CView* v) { EXPECT_EQ(v->getOpacity(), 0.5); }},
        {"main.x", "opacity", "150%", [](CView* v) { EXPECT_EQ(v->getOpacity(), 1.0); }},
        {"main.x", "opacity", "-1", [](CView* v) { EXPECT_EQ(v->getOpacity(), 0.0); }},
        {"main.x", "opacity", "0.5", [](CView* v) { EXPECT_EQ(v->getOpacity(), 0.5); }},
        {"main.x", "opacity", "x", [](CView* v) { EXPECT_EQ(v->getOpacity(), 0.0); }},
        // Inner borders are units that follow the scale; outer borders pixels made whole.
        {"main.x", "inner-border", "4 L0",
         [](CView* v) {
             // "4" sets all four sides and "L0" then replaces the left one, so three sides read 4
             // x 2 = 8 and the left one 0.
             EXPECT_EQ(v->getArea()->getValue(A::kInnerTop), 8.0);
             EXPECT_EQ(v->getArea()->getValue(A::kInnerRight), 8.0);
             EXPECT_EQ(v->getArea()->getValue(A::kInnerBottom), 8.0);
             EXPECT_EQ(v->getArea()->getValue(A::kInnerLeft), 0.0);
         }},
        {"main.x", "outer-border", "1.5",
         [](CView* v) {
             // 1.5 x 2 is already the whole number 3, so rounding does not show here; the border
             // syntax test covers it with other scales.
             for (int32_t i : {A::kOuterTop, A::kOuterRight, A::kOuterBottom, A::kOuterLeft})
                 EXPECT_EQ(v->getArea()->getValue(i), 3.0);
         }},
        {"main.x", "spread", "T2 *T3",
         [](CView* v) {
             // The star adds to what the side already holds: (2 + 3) x 2 = 10. Sides that are not
             // named stay 0.
             EXPECT_EQ(v->getArea()->getSpreadTop(), 10.0);
             EXPECT_EQ(v->getArea()->getSpreadLeft(), 0.0);
         }},
        {"main.x", "is-inline-vertical", "true", [](CView* v) { EXPECT_TRUE(v->getArea()->isInlineVertical()); }},
        {"main.x", "is-new-inline-row", "true", [](CView* v) { EXPECT_TRUE(v->getArea()->isNewInlineRow()); }},
        {"main.x", "is-disabled", "true", [](CView* v) { EXPECT_TRUE(v->isDisabled()); }},
        {"main.x", "max-width", "50%", [](CView* v) { EXPECT_EQ(v->getArea()->getMaxWidthMode(), A::kRatio); }},
        {"main.x", "max-height", "120",
         [](CView* v) {
             // A plain number selects the fixed mode and is scaled, 120 x 2 = 240, while a
             // percentage in the row above selects the ratio mode.
             EXPECT_EQ(v->getArea()->getMaxHeightMode(), A::kFixed);
             EXPECT_EQ(v->getArea()->getValue(A::kMaxHeight), 240.0);
         }},
        {"main.x", "min-width", "balanced", [](CView* v) { EXPECT_EQ(v->getArea()->getMinWidthMode(), A::kBalanced); }},
        {"main.x", "min-width", "compact", [](CView* v) { EXPECT_EQ(v->getArea()->getMinWidthMode(), A::kCompact); }},
        {"main.x", "min-width", "25%", [](CView* v) { EXPECT_EQ(v->getArea()->getMinWidthMode(), A::kRatio); }},
        {"main.x", "min-height", "30",
         [](CView* v) {
             EXPECT_EQ(v->getArea()->getMinHeightMode(), A::kFixed);
             EXPECT_EQ(v->getArea()->getValue(A::kMinHeight), 60.0);
         }},
        {"main.x", "min-ratio-x", "5", [](CView* v) { EXPECT_EQ(v->getArea()->getMinRatioX(), 1.0); }},
        {"main.x", "min-ratio-y", "0", [](CView* v) { EXPECT_EQ(v->getArea()->getMinRatioY(), 0.0001); }},
        // Scroll values only take on an area that scrolls.
        {"main.x", "offset-x", "0.25", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kOffsetX), 0.0); }},
        {"main.scr", "offset-x", "0.25", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kOffsetX), 0.25); }},
        {"main.scr", "offset-y", "0.5", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kOffsetY), 0.5); }},
        {"main.scr", "ratio-x", "0.5", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kRatioX), 0.5); }},
        {"main.scr", "ratio-y", "x", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kRatioY), 1.0); }},
        {"main.scr", "scroller-width", "8", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kScrollerWidth), 16.0); }},
        {"main.scr", "scroller-height", "3", [](CView* v) { EXPECT_EQ(v->getArea()->getValue(A::kScrollerHeight), 6.0); }},
        {"main.x", "width", "balanced", [](CView* v) { EXPECT_EQ(v->getArea()->getWidthMode(), A::kBalanced); }},
        {"main.x", "width", "compact", [](CView* v) { EXPECT_EQ(v->getArea()->getWidthMode(), A::kCompact); }},
        {"main.x", "width", "50%", [](CView* v) { EXPECT_EQ(v->getArea()->getWidthMode(), A::kRatio); }},
        {"main.b", "width", "abc",
         [](CView* v) {
             // This text is accepted as a fixed width of 0, so a caller gets no error to notice
             // the bad value by.
             EXPECT_EQ(v->getArea()->getWidthMode(), A::kFixed);
             EXPECT_EQ(v->getArea()->getValue(A::kWidth), 0.0);
         }},
        {"main.b", "width", "%", [](CView* v) { EXPECT_EQ(v->getArea()->getWidthMode(), A::kRatio); }},
        {"main.x", "height", "full-simple",
         [](CView* v) {
             // Setting the height also rewrites the "placement" attribute, so attribute and area
             // keep telling the same story.
             EXPECT_EQ(v->getArea()->getHeightMode(), A::kFullSimple);
             EXPECT_EQ(str(v->getAttrString("placement")), "left") << "an inline view leaves its row";
         }},
        {"main.b", "width", "compact 50%",
         [](CView* v) { EXPECT_EQ(v->getArea()->getWidthMode(), A::kCompactFactor); }},
    };
    // Setting must succeed in every row, including those with unusable numbers; the check then
    // shows which value was taken instead.
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.attr + "='" + c.value + "'");
        CView* v = at(c.path);
        ASSERT_EQ(set(v, c.attr, c.value), "");
        c.check(v);
    }

    static const std::pair<const char*, int32_t> kPlacements[] = {
        {"inline", A::kInline}, {"full", A::kFull},       {"top", A::kTop},         {"bottom", A::kBottom},
        {"left", A::kLeft},     {"right", A::kRight},     {"overlay", A::kOverlay}, {"window-overlay", A::kWindowOverlay},
    };
    // "b" walks through all the placements in turn, so each one is reached from the one before it
    // and not from a fresh view.
    CView* b = at("main.b");
    for (const auto& [name, mode] : kPlacements) {
        ASSERT_EQ(set(b, "placement", name), "") << name;
        EXPECT_EQ(b->getArea()->getPlacement(), mode) << name;
    }
    // The automatic mode stays off although other placements followed "full" in the loop.
    EXPECT_FALSE(b->getArea()->isCompactWidthAuto()) << "\"full\" stops the automatic compact width";
    // Only the root and b take part in the layout below.
    ASSERT_EQ(set(at("main.scr"), "is-hidden", "true"), "");
    // Hiding "x" and "scr" keeps the sizes and borders they collected above from taking room away
    // from "b".
    ASSERT_EQ(set(at("main.x"), "is-hidden", "true"), "");
    // The loop left "b" as a window overlay, so it is brought back into the normal flow before its
    // size is measured.
    ASSERT_EQ(set(b, "placement", "top"), "");
    ASSERT_EQ(set(b, "width", "50%"), "");
    ASSERT_EQ(set(b, "height", "10"), "");
    // The percentage becomes pixels only here; before the layout pass the area holds just the mode
    // and the ratio.
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(b->getArea()->getValue(A::kWidth), 400.0) << "half of the 800 pixels of a 400-unit window at scale 2";
    // A fixed height needs no parent: 10 units x 2 = 20 pixels.
    EXPECT_EQ(b->getArea()->getValue(A::kHeight), 20.0);
}

// A rejected value must name itself in the message and leave the earlier setting in force. The
// compact fraction is the exception, as it changes the placement before it fails.
TEST_F(CViewPlacement, BadValuesFailWithTheirMessagesAndKeepTheSetting)
{
    // The alignment starts as "left", which differs from the centred 0, so the check after the
    // loop can tell a kept setting from a reset one.
    ASSERT_EQ(build(rootView({view("x", {{"placement", "inline"}, {"alignment-h", "left"}}), view("y", {{"placement", "inline"}}),
                              view("b")})),
              "");
    CView* x = at("main.x");
    using A = CViewArea;
    const struct {
        const char* path;
        const char* attr;
        const char* value;
        // The message is compared as a whole, with the rejected text quoted exactly as it was
        // given, including its case.
        const char* message;
    } kCases[] = {
        {"main.x", "alignment-h", "Center", "Invalid alignment-h 'Center'."},
        {"main.x", "alignment-v", "middle", "Invalid alignment-v 'middle'."},
        {"main.x", "inline-alignment-h", "top", "Invalid inline-alignment-h 'top'."},
        {"main.x", "inline-alignment-v", "left", "Invalid inline-alignment-v 'left'."},
        {"main.x", "placement", "middle", "Invalid placement 'middle'."},
        {"main.x", "width", "bold", "Invalid width syntax 'bold'."},
        {"main.x", "width", "cat", "Invalid width syntax 'cat'."},
        {"main.x", "height", "fullsimple", "Invalid width syntax 'fullsimple'."},
        {"main.x", "width", "", "Width cannot be empty."},
        {"main.x", "height", "", "Height cannot be empty."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.attr) + "='" + c.value + "'");
        const std::vector<std::string> lines = errorLines(at(c.path)->setAttr(c.attr, c.value, true));
        // The chain holds the message, the place in the view's code and the place in the
        // registered handler, in this order. Checking the count first keeps the indexed reads
        // below within the vector.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_TRUE(isLocationLine(lines[1], "Sources/UI/CViewBasePlacement", "ui.main.x")) << lines[1];
        EXPECT_TRUE(isLocationLine(lines[2], "Sources/UI/CViewBasePlacement", "")) << "registered handler: " << lines[2];
    }
    EXPECT_EQ(x->getArea()->getAlignmentH(), -1);
    EXPECT_EQ(x->getArea()->getPlacement(), A::kInline);
    // The view was built without a width, so after several rejected ones its mode must still be
    // the initial one.
    EXPECT_EQ(x->getArea()->getWidthMode(), A::kSizeNone);

    // A compact fraction that fails its split has already moved the view out of its row.
    ASSERT_EQ(set(x, "placement", "inline"), "");
    // The second blank is what breaks the split; the form with one blank, "compact 50%", is
    // accepted in the test above.
    EXPECT_EQ(set(x, "width", "compact  50%"), "Invalid compact width syntax 'compact  50%'.");
    // Where the view goes depends on the attribute: a width moves it from its row to "top", a
    // height moves it to "left", as "y" shows below.
    EXPECT_EQ(str(x->getAttrString("placement")), "top");
    EXPECT_EQ(x->getArea()->getPlacement(), A::kTop);
    EXPECT_EQ(set(at("main.y"), "height", "compact 1 2%"), "Invalid compact height syntax 'compact 1 2%'.");
    EXPECT_EQ(at("main.y")->getArea()->getPlacement(), A::kLeft);

    // A path that leads nowhere is accepted while the placement is something else. It is looked
    // up, and fails, when "match" is chosen.
    EXPECT_EQ(set(x, "placement-match", "^.nothing"), "");
    EXPECT_EQ(set(x, "placement", "match"), "Invalid match '^.nothing'.");
    // The failed match keeps the "top" that the broken width left behind.
    EXPECT_EQ(x->getArea()->getPlacement(), A::kTop);
}

// Covers the placements whose result depends on the surroundings: the root view, scrollers and
// their parent, and a view that copies another one.
TEST_F(CViewPlacement, PlacementSpecialCases)
{
    ASSERT_EQ(build(rootView({view("x"), view("b"), view("scr", {{"is-scrollable", "true"}}, {view("in")})})), "");
    CView* main = at("main");
    CView* x = at("main.x");
    using A = CViewArea;

    EXPECT_EQ(set(main, "placement", "nonsense"), "") << "a root view has no placement";
    // The root ignores the text without checking it and keeps filling its window.
    EXPECT_EQ(main->getArea()->getPlacement(), A::kFull);

    {
        // A scroller below a parent that does not scroll is no error for the caller: the view
        // falls back to "inline" and only the console tells of it.
        CCaptureConsole console;
        ASSERT_EQ(set(x, "placement", "scroller-v"), "");
        EXPECT_EQ(x->getArea()->getPlacement(), A::kInline);
        EXPECT_EQ(console.lines, (std::vector<std::string>{"Invalid placement 11, parent view does not support scrolling"}));
    }
    for (const auto& [name, mode] : {std::pair{"scroller-h", A::kScrollerH}, std::pair{"scroller-v", A::kScrollerV},
                                     std::pair{"scroller-p", A::kScrollerP}}) {
        // "in" lies inside the scrollable "scr", so here the three scroller placements are taken
        // as given.
        ASSERT_EQ(set(at("main.scr.in"), "placement", name), "");
        EXPECT_EQ(at("main.scr.in")->getArea()->getPlacement(), mode) << name;
    }

    // The target has to be set before "match" is chosen, because choosing it resolves the path.
    ASSERT_EQ(set(x, "placement-match", "^.b"), "");
    ASSERT_EQ(set(x, "placement", "match"), "");
    EXPECT_EQ(x->getArea()->getPlacement(), A::kMatch);
    // The area refers to the very area of "b", so this compares identity and not equal values.
    EXPECT_EQ(x->getArea()->getMatchArea(), at("main.b")->getArea());
    const int32_t before = x->getArea()->getWidthMode();
    // "bold" is refused as a width elsewhere. Here it passes unread, which shows that a matching
    // view does not even parse its sizes.
    EXPECT_EQ(set(x, "width", "bold"), "") << "sizes are the matched view's";
    EXPECT_EQ(x->getArea()->getWidthMode(), before);
}

// Checks the parser on its own, without an attribute in between, first on raw numbers and then
// with scaling and rounding.
TEST_F(CViewPlacement, BorderSyntax)
{
    ASSERT_EQ(build(rootView({view("x")})), "");
    CView* x = at("main.x");
    // A term without letters applies to all sides, and letters restrict it, so "LT7" sets left and
    // top. A later term replaces the earlier value unless a star makes it add: "*2 *3" gives 5. A
    // letter without a number, as in "T", counts as 0 and is not reported. After a syntax error
    // the sides set so far remain, as "2 x3" shows with its 2.
    const struct {
        const char* text;
        // The order is left, top, right, bottom, the same as that of the pointers handed to
        // parseBorder.
        double l, t, r, b;
        bool logged;
    } kCases[] = {
        {"4", 4, 4, 4, 4, false},       {"4 L0", 0, 4, 4, 4, false},  {"T2 *T3", 0, 5, 0, 0, false},
        {"l1 r2", 1, 0, 2, 0, false},   {"+3", 3, 3, 3, 3, false},    {"LT7", 7, 7, 0, 0, false},
        {"*2 *3", 5, 5, 5, 5, false},   {"  5  ", 5, 5, 5, 5, false}, {"-2.5", -2.5, -2.5, -2.5, -2.5, false},
        {"T", 0, 0, 0, 0, false},       {"2 x3", 2, 2, 2, 2, true},   {"1e3", 0, 0, 0, 0, true},
        {"b+", 0, 0, 0, 0, false},      {"", 0, 0, 0, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        CCaptureConsole console;
        // No row expects -9, so a side that the parser failed to write would show up, even where
        // the expected value is 0.
        double l = -9, t = -9, r = -9, b = -9;
        // The last two arguments ask for whole numbers and for scaling. Both are off, so -2.5
        // comes back unchanged.
        x->parseBorder(c.text, &l, &t, &r, &b, false, false);
        EXPECT_EQ((std::vector<double>{l, t, r, b}), (std::vector<double>{c.l, c.t, c.r, c.b}));
        if (c.logged)
            EXPECT_EQ(console.lines, (std::vector<std::string>{std::string("Invalid border syntax: '") + c.text + "' (2) // ui.main.x"}));
        else
            EXPECT_TRUE(console.lines.empty());
    }
    // Scaled and made whole: 1.5 is 3 pixels at scale 2, and 2 (from 2.25) at 1.5.
    for (const auto& [scale, expected] : {std::pair{2.0, 3.0}, std::pair{1.5, 2.0}, std::pair{1.0, 2.0}}) {
        // The scale is read at each call, so changing it on the root is enough. At scale 1 the
        // value 1.5 is not scaled at all but still rounds to 2.
        at("main")->getArea()->setScale(scale, 1.0);
        double l, t, r, b;
        x->parseBorder("1.5", &l, &t, &r, &b, true, true);
        EXPECT_EQ(t, expected) << "scale " << scale;
        x->parseBorder("1.5", &l, &t, &r, &b, false, true);
        EXPECT_EQ(t, 1.5 * scale) << "spread: scaled, not made whole";
    }
}

// The handler is first called by hand with chosen rectangles and then by a real layout, so both
// the format and the connection are covered.
TEST_F(CViewPlacement, DebugViewsLogTheirAreaUpdates)
{
    ASSERT_EQ(build(rootView({view("dbg", {{"debug", "true"}, {"placement", "top"}, {"width", "100%"}, {"height", "20"}}), view("quiet")},
                             {{"width", "200"}, {"height", "100"}})),
              "");
    CView* dbg = at("main.dbg");
    // Capturing starts after the build, so lines written while loading cannot upset the exact
    // comparison.
    CCaptureConsole console;
    // Equal rectangles are logged as "Clip=no". The second call differs only in the clip height,
    // 40 against 50.25, and that is enough to have the clip rectangle written out.
    ASSERT_EQ(errorText(dbg->handleViewAreaUpdate({10, 20.5, 100, 50.25}, {10, 20.5, 100, 50.25})), "");
    ASSERT_EQ(errorText(dbg->handleViewAreaUpdate({10, 20.5, 100, 50.25}, {10, 20.5, 100, 40})), "");
    // The handler runs just as well for a view without "debug" but must add no line.
    ASSERT_EQ(errorText(at("main.quiet")->handleViewAreaUpdate({1, 2, 3, 4}, {1, 2, 3, 4})), "");
    EXPECT_EQ(console.lines, (std::vector<std::string>{
                                 "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 100.00 x 50.25) Clip=no",
                                 "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 100.00 x 50.25) Clip=(10.00 20.50; 100.00 x 40.00)",
                             }));

    // The layout reports through the same handler.
    console.lines.clear();
    // A new height makes the layout produce a rectangle worth reporting. The width of 100% comes
    // out as the root's 200, and the 30 units stay 30 pixels at the unchanged scale.
    ASSERT_EQ(set(dbg, "height", "30"), "");
    ASSERT_EQ(errorText(dbg->updateViewArea()), "");
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "handleViewAreaUpdate \"ui.main.dbg\" Total=(0.00 0.00; 200.00 x 30.00) Clip=no");

    // Two decimals are kept and halves move away from zero: 0.005 becomes 0.01 and -0.005 becomes
    // -0.01. A negative number that rounds to zero loses its sign, so -0.004 is written as 0.00.
    const struct {
        CViewRect r;
        const char* text;
    } kRects[] = {
        {{0, 0, 0.004, 1}, "(0.00 0.00; 0.00 x 1.00)"},
        {{0, 0, 0.005, 1}, "(0.00 0.00; 0.01 x 1.00)"},
        {{-0.005, 0, 1, 1}, "(-0.01 0.00; 1.00 x 1.00)"},
        {{-0.004, 12345.678, 1, 1}, "(0.00 12345.68; 1.00 x 1.00)"},
    };
    for (const auto& c : kRects) EXPECT_EQ(str(CViewAreaUpdateHandler::formatRect(c.r)), c.text);
}
