// The view base class: its set-up and the failures of it, colour tables shared between
// views, the reaction to layout (regions, window bounds, "view-area-update", automatic
// scroll ratios), the image-set and gradient attributes, and the names every view answers
// through its class registration.
#include <gtest/gtest.h>

#include <cmath>

#include "PaintTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// A placement layer that is not a CView: views below it have no view as owner.
class CBareView : public CViewBase {
public:
    // Both overrides do nothing, as the tests need this class just as a node in the tree that is
    // not a CView.
    void invalidateChild(const CViewRect&, CViewBasePlacement*) override {}
    CError* updateMouseOver() override { return nullptr; }
};

// Counts the frames of its gradient animation; its popup-closed override is reached without
// a registration of its own.
class CGradientView : public CView {
public:
    // The tick is counted before the base class does its step, so a frame counts even if that step
    // returns an error.
    CError* onGradientTimer() override
    {
        ++ticks;
        return CView::onGradientTimer();
    }
    // The class is registered with CView's own handlers, so this runs just because the registered
    // handler makes a virtual call. The base version is not called.
    CError* onPopupClosed() override
    {
        ++closed;
        return nullptr;
    }
    int ticks = 0;
    int closed = 0;
};

// Adds the two view classes above to the creators, so that test trees can name them by
// "viewtest:bare" and "viewtest:gradient".
class CViewBaseClass : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        // gtest makes a new fixture object for each test, while the registration is to happen once
        // per process; hence the static flag.
        static std::once_flag once;
        std::call_once(once, [] {
            // The entry with the empty name and null pointers ends the table.
            static const CCreatorTableEntry table[] = {
                {"viewtest:bare", QEL_CREATOR(CBareView), CViewBaseCtlEvents::registerHandlers},
                {"viewtest:gradient", QEL_CREATOR(CGradientView), CView::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError* e = CClassInfo::registerCreators(table);
            // EXPECT and not ASSERT: an ASSERT would return from the lambda before the error is
            // released.
            EXPECT_EQ(e, nullptr);
            CError::release(e);
        });
    }
};

}  // namespace

// First the trees whose build must fail, each with its message, then one tree that builds and
// shows the defaults of a root view and of a plain child.
TEST_F(CViewBaseClass, SetUpFailsWithoutItsViewsAndObjects)
{
    // "ui.main.none" names no object, while "ui.win" names one that exists but is not a view; both
    // give the same message.
    const struct {
        const char* what;
        DefNode tree;
        const char* error;
    } kCases[] = {
        {"owner not a view", rootView({DefNode::object("viewtest:bare", "bare", {}, {view("v")})}),
         "Unable to find sector map."},
        {"root not a view", DefNode::object("viewtest:bare", "bare", {{"is-root-view", "true"}}, {view("v")}),
         "Unable to find root view."},
        {"no such shared colour", rootView({view("v", {{"shared-color", "ui.main.none"}})}), "Unable to find shared color."},
        {"shared colour not a view", rootView({view("v", {{"shared-color", "ui.win"}})}), "Unable to find shared color."},
    };
    for (const auto& c : kCases) EXPECT_EQ(build(c.tree), c.error) << c.what;

    // The root's "ui.nothing" does not exist either, so this build would fail with "Unable to find
    // shared color." if the root looked at the attribute.
    EXPECT_EQ(build(rootView({view("own", {{"shared-color", ""}})}, {{"shared-color", "ui.nothing"}})), "")
        << "a root view ignores shared-color; an empty one gives a view its own table";
    CView* main = at("main");
    EXPECT_FALSE(main->sharesColors());
    EXPECT_FALSE(at("main.own")->sharesColors());
    EXPECT_NE(at("main.own")->getColors(), main->getColors());
    EXPECT_EQ(main->getRootViewAsView(), main);
    EXPECT_EQ(at("main.own")->getParentViewAsView(), main);
    EXPECT_NE(main->getRenderTileGrid(), nullptr) << "a root view owns the tile grid";
    EXPECT_EQ(at("main.own")->getRenderTileGrid(), nullptr);
    EXPECT_EQ(at("main.own")->getRegionCount(), 2);
    // No colour attribute was given, so this is the default path.
    EXPECT_EQ(str(at("main.own")->getColors()->getColorPath()), "Panel");
}

// The colour table is reference counted, and each view using it holds one reference. Releasing the
// view that made it must therefore leave it usable for the other.
TEST_F(CViewBaseClass, ASharedColourTableOutlivesTheViewThatMadeIt)
{
    CColor* owner = paletteColor("PanelOwner", 200, 10, 10);
    ASSERT_EQ(build(rootView({view("owner", {{"color", "PanelOwner"}}),
                              view("user", {{"shared-color", "ui.main.owner"}, {"color", "Ignored"}})})),
              "");
    CView* user = at("main.user");
    CViewColors* table = at("main.owner")->getColors();
    ASSERT_TRUE(user->sharesColors());
    ASSERT_EQ(user->getColors(), table);
    // One reference from the view that made the table and one from the sharer.
    EXPECT_EQ(table->getReferenceCount(), 2);
    EXPECT_EQ(str(table->getColorPath()), "PanelOwner") << "the sharer's colour attribute changes nothing";

    // The lookup by name gives null afterwards, which proves that the view itself is gone and not
    // merely detached; the count then drops from 2 to 1.
    at("main.owner")->release();
    ASSERT_EQ(at("main.owner"), nullptr);
    EXPECT_EQ(user->getColors(), table);
    EXPECT_EQ(table->getReferenceCount(), 1);
    EXPECT_EQ(table->getColorSlot(0), owner) << "the table is still there, and still resolves";
    // Asking again after markDirty shows that the slot does not depend on a result kept from the
    // time when the first view existed.
    table->markDirty();
    EXPECT_EQ(table->getColorSlot(0), owner);
    user->release();
}

TEST_F(CViewBaseClass, LayoutResultsReachRegionsWindowAndListeners)
{
    // The fractions are there for the rounding to whole pixels checked below: 10.4 becomes 10 and
    // 20.6 becomes 21.
    ASSERT_EQ(build(rootView({box("ui:view", "v", 10.4, 20.6, 100.25, 50)}, {{"width", "400"}, {"height", "300"}})), "");
    CView* main = at("main");
    CView* v = at("main.v");
    EXPECT_EQ(window->events, (std::vector<std::string>{"update-window-bounds", "content-ready"}))
        << "the root's first layout, then its content is ready";
    const CViewRegion* r0 = v->getRegion(0);
    const CViewRegion* r1 = v->getRegion(1);
    EXPECT_EQ(r0->own.x, 10);
    EXPECT_EQ(r0->own.y, 21);
    // The view ends near 111 × 71, well inside the 400 × 300 root, so clipping takes nothing away.
    EXPECT_EQ(r1->clipped.width, r1->own.width);
    EXPECT_EQ(r1->parent, r0);

    auto* recorder = add<CRecorder>(bridge, "objtest:recorder", "rec");
    recorder->listenObject(v->getFullName(), "view-area-update", "ping");
    // The trace and the window's events are emptied here, so that the checks below see just what
    // the following calls cause.
    takeTrace();
    window->events.clear();
    // Copies of the current rectangles, handed back unchanged: the view must compare the values,
    // and neither a repeated call nor a request for updates in between may raise the event.
    const CViewRect total = v->getTotalRect(), clip = v->getClipRect();
    ASSERT_EQ(errorText(v->handleViewAreaUpdate(total, clip)), "");
    ASSERT_EQ(errorText(v->runEvent("request-view-area-updates")), "");
    ASSERT_EQ(errorText(v->handleViewAreaUpdate(total, clip)), "");
    EXPECT_TRUE(takeTrace().empty()) << "unchanged rectangles raise nothing";
    ASSERT_EQ(errorText(main->handleViewAreaUpdate(main->getTotalRect(), main->getClipRect())), "");
    EXPECT_EQ(window->events, (std::vector<std::string>{"update-window-bounds"})) << "a root view always tells its window";

    // Setting the attribute is followed by a layout from the root; the new width then differs from
    // the old one and the event goes out once.
    ASSERT_EQ(set(v, "width", "120"), "");
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"rec ping on main"}));
    EXPECT_EQ(v->getRegion(0)->own.width, 120);

    // Makes the test window fail this one event, so that the error's way back through the view can
    // be followed.
    window->failEvent = "update-window-bounds";
    // The first line is the message and the later ones are places the error passed. rfind with
    // position 0 tests for a prefix, so the last line must come from CView and name the root view.
    const std::vector<std::string> lines = errorLines(main->handleViewAreaUpdate(main->getTotalRect(), main->getClipRect()));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Window event failed.");
    EXPECT_EQ(lines.back().rfind("Sources/UI/CView(", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(" // ui.main"), std::string::npos);
}

// With the automatic ratio on, ratio-x is the clip width over the compact width, at most 1, and
// offset-x is held to the range 0 to 1 − ratio.
TEST_F(CViewBaseClass, AutomaticScrollRatiosFollowClipAndCompactSize)
{
    // 198 of 200 gives 0.99, but 199 of 200 gives 1 and not 0.995: a shortfall of one pixel still
    // counts as fitting. For 50 of 100 the ratio is 0.5, so offset 0.7 is cut to 0.5 while 0.3
    // stays. With ratio 1 there is nothing to scroll and offset 0.2 becomes 0.
    const struct {
        const char* compact;
        const char* width;
        const char* offset;
        double ratio, offsetAfter;
    } kCases[] = {
        {"0.5", "100", "0", 1.0, 0.0},     {"200", "199", "0", 1.0, 0.0},  {"200", "198", "0", 0.99, 0.0},
        {"100", "50", "0.7", 0.5, 0.5},    {"100", "50", "0.3", 0.5, 0.3}, {"40", "80", "0.2", 1.0, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.compact) + " / " + c.width);
        ASSERT_EQ(build(rootView({box("ui:view", "s", 0, 0, std::stod(c.width), 20,
                                      {{"is-scrollable", "true"}, {"is-auto-ratio-x", "true"}, {"compact-width", c.compact},
                                       {"offset-x", c.offset}})},
                                 {{"width", "400"}, {"height", "300"}})),
                  "");
        CView* s = at("main.s");
        ASSERT_EQ(errorText(at("main")->updateViewArea()), "");
        EXPECT_NEAR(s->getAttrDouble("ratio-x"), c.ratio, 1e-12);
        EXPECT_NEAR(s->getAttrDouble("offset-x"), c.offsetAfter, 1e-12);
        EXPECT_EQ(s->getAttrString("ratio-y").length(), 0) << "the other axis is left alone";
        // Each row builds a new "main", so the old tree has to go first.
        at("main")->release();
    }
}

TEST_F(CViewBaseClass, ImageSetAttributeNamesAnImageSetObject)
{
    // The file is written first because the image-set object built next loads it by this path.
    const std::string file = writeTestImageSet("view-attr");
    ASSERT_EQ(build(DefNode::object("imageset", "is", {{"file", file}})), "");
    ASSERT_EQ(build(rootView({view("v")})), "");
    CView* v = at("main.v");
    EXPECT_EQ(set(v, "image-set", "ui.nothing"),
              "Name attribute 'image-set' refers to a non-existent object 'ui.nothing' ('ui.nothing')");
    EXPECT_EQ(set(v, "image-set", "ui.win"),
              "Name attribute 'image-set' refers to object 'ui.win' ('ui.win') of incompatible type.");
    // Neither refused name has left an image set behind.
    EXPECT_EQ(v->getImageSet(), nullptr);
    ASSERT_EQ(set(v, "image-set", "ui.is"), "");
    ASSERT_NE(v->getImageSet(), nullptr);
    EXPECT_EQ(v->getImageSet()->imageCount(), 4);
    // An empty name is no error: it takes the image set away.
    ASSERT_EQ(set(v, "image-set", ""), "");
    EXPECT_EQ(v->getImageSet(), nullptr);
}

// The phase rises from 0 to 1 and falls back within π²/10 seconds, about 0.987, counted from the
// moment the animation is switched on.
TEST_F(CViewBaseClass, GradientAnimationStepsThePhaseUntilSwitchedOff)
{
    // A fixed start time lets the later frame times be written as 10.0 plus a part of the period.
    shared->setCurrentTime(10.0);
    ASSERT_EQ(build(rootView({DefNode::object("viewtest:gradient", "g", {}, {DefNode::object("viewtest:gradient", "child")})})),
              "");
    auto* g = at<CGradientView>("main.g");
    auto* child = at<CGradientView>("main.g.child");
    ASSERT_EQ(set(g, "is-gradient-animated", "true"), "");
    EXPECT_TRUE(child->isGradientAnimated()) << "passed down to the child views";
    ASSERT_EQ(frame(10.0 + M_PI * M_PI / 20), "");
    EXPECT_NEAR(g->getColors()->getGradientPhase(), 1.0, 1e-12) << "half a period: the peak";
    EXPECT_TRUE(g->getColors()->isDirty());
    ASSERT_EQ(frame(10.0 + M_PI * M_PI / 10), "");
    EXPECT_NEAR(g->getColors()->getGradientPhase(), 0.0, 1e-12);
    // One tick for each of the two frames so far.
    EXPECT_EQ(g->ticks, 2);

    // On and off within one frame: the next frame returns the phase to 0 and the ticks stop.
    ASSERT_EQ(frame(11.0), "");
    // 11.0 is about 0.013 seconds past the first full period, so the phase is small but not 0.
    // Without this the return to 0 below would prove nothing.
    ASSERT_NE(g->getColors()->getGradientPhase(), 0.0);
    ASSERT_EQ(set(g, "is-gradient-animated", "false"), "");
    ASSERT_EQ(set(g, "is-gradient-animated", "true"), "");
    ASSERT_EQ(set(g, "is-gradient-animated", "false"), "");
    EXPECT_FALSE(child->isGradientAnimated());
    ASSERT_EQ(frame(11.1), "");
    EXPECT_EQ(g->getColors()->getGradientPhase(), 0.0);
    // The count is taken after the frame that resets the phase, as that frame may itself have
    // ticked; from here on it must stand still.
    const int ticks = g->ticks;
    ASSERT_EQ(frame(11.2), "");
    EXPECT_EQ(g->ticks, ticks) << "no longer listening";
    ASSERT_EQ(set(g, "is-gradient-animated", "maybe"), "") << "a value that is no bool, with the flag off: nothing";
}

TEST_F(CViewBaseClass, EveryViewAnswersItsNamesThroughOverridableOperations)
{
    // The handlers are registered into a local class info, so the names can be looked up without
    // creating a view.
    CClassInfo info;
    CView::registerHandlers(&info);
    for (const char* attr : {"color", "debug-area", "image-set", "image-set-range", "is-gradient-animated", "placement",
                             "is-click-through"})
        EXPECT_NE(info.findAttrHandler(attr), nullptr) << attr;
    // params says whether the handler takes the event's attribute map.
    const struct {
        const char* name;
        bool params;
    } kEvents[] = {{"close-window", false},     {"drop-files", true},         {"dynamic-palette-updated", false},
                   {"gradient-timer", false},   {"minimize-window", false},   {"pre-close-window", true},
                   {"popup-closed", false},     {"popup-created", true},      {"popup-toggle", true},
                   {"popup-result", true},      {"request-view-area-updates", false},
                   {"release-child-bridged", true}};
    for (const auto& e : kEvents) {
        const CEventHandlerEntry* entry = info.findEventHandler(e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->takesParams, e.params) << e.name;
    }

    ASSERT_EQ(build(rootView({DefNode::object("viewtest:gradient", "g"), view("v")})), "");
    // The event goes in by name and must end in the override of the derived class, although CView
    // registered the handler.
    ASSERT_EQ(errorText(at("main.g")->runEvent("popup-closed")), "");
    EXPECT_EQ(at<CGradientView>("main.g")->closed, 1);

    // A placement error gets one more line, the placement layer's, naming no object.
    const std::vector<std::string> lines = errorLines(at("main.v")->setAttr("placement", "sideways", true));
    // Guards the fixed indices below: message, place in the placement layer with the view's name,
    // then the forwarding entry without one.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Invalid placement 'sideways'.");
    EXPECT_EQ(lines[1].rfind("Sources/UI/CViewBasePlacement(", 0), 0u);
    EXPECT_NE(lines[1].find(" // ui.main.v"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("Sources/UI/CViewBasePlacement(", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].find(" // "), std::string::npos) << "the forwarding entry names no object";
}
