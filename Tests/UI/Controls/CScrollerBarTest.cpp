// The scroll bar against a real instance: offsets clamped to what the ratio leaves, ratios to
// the scrolled view's minimum, the thumb kept at its minimum length and following at half
// speed, the two snapshots, the zoom parameters it writes and a range that follows them, the
// wheel of a zoom bar, its arrow buttons, and the pan button that drags two bars at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EditorControlsSupport.h"
#include "UI/CHIDInfo.h"
#include "UI/CMinMax.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CScrollerBar.h"

using namespace qel;
using namespace qeltest;

namespace {

class CScrollerBarFixture : public CEditorControlsFixture {
protected:
    std::vector<ExtraParam> moreParams() const override
    {
        const auto unit = [](const char* def) {
            return AttrList{{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                            {"max-values", "1"},   {"def-values", def},                           {"is-single-group", "true"}};
        };
        return {{"zoom-offset", "Zoom offset", unit("0")}, {"zoom-scale", "Zoom scale", unit("1")}};
    }
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        bridgeTo("zoom-offset");
        bridgeTo("zoom-scale");
    }
    // A horizontal bar "ui.main.frame.bar", `length` pixels long, over the scrollable view
    // "ui.main.content".
    CScrollerBar* make(double length, Attrs attrs = {}, std::vector<DefNode> params = {}, double minRatio = 0.0001)
    {
        const Attrs base = {{"placement", "top"}, {"width", "100%"}, {"height", "10"}, {"scroll-step-size", "0.1"},
                            {"scroll-frame-size", "0.9"}, {"scroll-timer", ".scroll-timer"}};
        std::vector<DefNode> children = {DefNode::object("core:object", "scroll-timer")};
        children.insert(children.end(), params.begin(), params.end());
        const DefNode content =
            DefNode::object("ui:view", "content",
                            {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}, {"is-scrollable", "true"},
                             {"min-ratio-x", std::to_string(minRatio)}, {"min-ratio-y", std::to_string(minRatio)}});
        const DefNode frame = DefNode::object("ui:view", "frame",
                                              {{"placement", "top"}, {"width", std::to_string(int(length))},
                                               {"height", "10"}, {"scrolled-view", "^content"}},
                                              {DefNode::object("ui:scroller-bar", "bar", withAttrs(base, attrs),
                                                               std::move(children))});
        EXPECT_EQ(load(rootView({content, frame}, {{"width", std::to_string(int(length))}, {"height", "40"}})), "");
        EXPECT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
        content_ = at<CView>("ui.main.content");
        return at<CScrollerBar>("ui.main.frame.bar");
    }
    double viewAttr(const char* name) { return content_->getAttrDouble(name); }
    CView* content_ = nullptr;
};

}  // namespace

TEST_F(CScrollerBarFixture, OffsetsStayWithinWhatTheRatioLeavesAndRatiosAboveTheViewsMinimum)
{
    CScrollerBar* bar = make(200, {{"is-resizeable", "true"}}, {}, 0.1);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(errorText(bar->setRatio(0.25, CScrollerBar::kKeepStart, true)), "");
    EXPECT_DOUBLE_EQ(bar->ratio(), 0.25);
    EXPECT_DOUBLE_EQ(viewAttr("ratio-x"), 0.25) << "written to the scrolled view";
    const struct {
        double request, offset;
    } kOffsets[] = {{-0.3, 0.0}, {0.5, 0.5}, {2.0, 0.75}};
    for (const auto& c : kOffsets) {
        ASSERT_EQ(errorText(bar->setOffset(c.request, true, true)), "");
        EXPECT_DOUBLE_EQ(bar->offset(), c.offset) << c.request;
        EXPECT_DOUBLE_EQ(viewAttr("offset-x"), c.offset);
    }
    ASSERT_EQ(errorText(bar->setRatio(0.05, CScrollerBar::kKeepCentre, true)), "");
    EXPECT_DOUBLE_EQ(bar->ratio(), 0.1) << "the scrolled view's \"min-ratio-x\"";
    EXPECT_DOUBLE_EQ(bar->offset(), 0.75 + 0.075) << "about the centre";
}

TEST_F(CScrollerBarFixture, AShortRatioKeepsTheThumbAtItsMinimumFollowingAtHalfSpeed)
{
    CScrollerBar* bar = make(200);
    ASSERT_EQ(errorText(bar->setRatio(0.05, CScrollerBar::kKeepCentre, false)), "");
    ASSERT_EQ(errorText(bar->setOffset(0.0, false, true)), "");
    EXPECT_DOUBLE_EQ(bar->thumbRatio(), 0.2) << "40 pixels of 200";
    const double thumbAt = bar->thumbOffset();
    ASSERT_EQ(errorText(bar->setOffset(0.1, false, true)), "");
    EXPECT_NEAR(bar->thumbOffset() - thumbAt, 0.05, 1e-12) << "half the view's movement";
    EXPECT_LE(bar->thumbOffset(), bar->offset());
    EXPECT_GE(bar->thumbOffset() + bar->thumbRatio(), bar->offset() + bar->ratio());
}

TEST_F(CScrollerBarFixture, SnapshotsSwitchToTheWholeRangeAndBack)
{
    CScrollerBar* bar = make(200, {{"is-resizeable", "true"}, {"is-snapshots-enabled", "true"}});
    ASSERT_EQ(errorText(bar->setRatio(0.5, CScrollerBar::kKeepStart, true)), "");
    ASSERT_EQ(errorText(bar->setOffset(0.25, true, true)), "");
    ASSERT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
    ASSERT_EQ(run(bar, "switch-snapshot"), "");
    EXPECT_DOUBLE_EQ(viewAttr("offset-x"), 0.0);
    EXPECT_DOUBLE_EQ(viewAttr("ratio-x"), 1.0);
    EXPECT_DOUBLE_EQ(bar->ratio(), 1.0);
    ASSERT_EQ(run(bar, "switch-snapshot"), "");
    EXPECT_DOUBLE_EQ(bar->offset(), 0.25);
    EXPECT_DOUBLE_EQ(bar->ratio(), 0.5);
}

TEST_F(CScrollerBarFixture, TheZoomIsStoredInItsParametersAndTheRangeFollowsThem)
{
    CScrollerBar* bar = make(200, {{"is-resizeable", "true"}},
                             {uiParam("ui-param-offset", {{"bridge", "ui.zoom-offset-bridge"}}),
                              uiParam("ui-param-ratio", {{"bridge", "ui.zoom-scale-bridge"}})});
    ASSERT_EQ(load(DefNode::object("ui:min-max", "range", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}},
                                   {uiParam("ui-param-zoom-offset", {{"bridge", "ui.zoom-offset-bridge"}}),
                                    uiParam("ui-param-zoom-ratio", {{"bridge", "ui.zoom-scale-bridge"}})})),
              "");
    ASSERT_EQ(load(DefNode::object("ui:min-max", "level", {{"min", "-96"}, {"max", "6"}, {"is-zoom-from-max", "true"}},
                                   {uiParam("ui-param-zoom-offset", {{"bridge", "ui.zoom-offset-bridge"}}),
                                    uiParam("ui-param-zoom-ratio", {{"bridge", "ui.zoom-scale-bridge"}})})),
              "");
    auto* range = at<CMinMax>("ui.range");
    auto* level = at<CMinMax>("ui.level");
    EXPECT_DOUBLE_EQ(range->maximum(), 20000.0);

    ASSERT_EQ(errorText(bar->setRatio(0.5, CScrollerBar::kKeepStart, true)), "");
    roundTrip();
    EXPECT_DOUBLE_EQ(num("zoom-scale"), 0.5);
    EXPECT_NEAR(range->maximum(), 632.456, 0.001) << "the geometric middle of 20 Hz to 20 kHz";
    EXPECT_DOUBLE_EQ(range->minimum(), 20.0);
    EXPECT_DOUBLE_EQ(level->maximum(), 6.0) << "a vertical bar's offset counts from the top";
    EXPECT_DOUBLE_EQ(level->minimum(), -45.0);

    ASSERT_EQ(errorText(bar->setOffset(0.5, true, true)), "");
    roundTrip();
    EXPECT_DOUBLE_EQ(num("zoom-offset"), 0.5);
    EXPECT_NEAR(range->minimum(), 632.456, 0.001);
    EXPECT_DOUBLE_EQ(range->maximum(), 20000.0);

    // The stored zoom comes back into the bar and its view (a preset, the host's state).
    setAudio("zoom-offset", 0.0);
    setAudio("zoom-scale", 0.25);
    EXPECT_DOUBLE_EQ(bar->ratio(), 0.25);
    EXPECT_DOUBLE_EQ(bar->offset(), 0.0);
    EXPECT_DOUBLE_EQ(viewAttr("ratio-x"), 0.25);
}

TEST_F(CScrollerBarFixture, TheWheelZoomsAResizeableBarAboutItsMiddle)
{
    CScrollerBar* bar = make(200, {{"is-resizeable", "true"}});
    ASSERT_EQ(errorText(bar->setRatio(0.5, CScrollerBar::kKeepStart, true)), "");
    ASSERT_EQ(errorText(bar->setOffset(0.25, true, true)), "");
    CAttrMap wheel;
    wheel.setDouble("x", 100);
    wheel.setDouble("y", 5);
    wheel.setInt("delta", 1);
    ASSERT_EQ(run(bar, "mouse-wheel", wheel), "");
    EXPECT_DOUBLE_EQ(bar->ratio(), 0.6);
    EXPECT_DOUBLE_EQ(bar->offset(), 0.2);
}

namespace {

// A horizontal bar of 200 pixels and a vertical one of 100 over one scrollable view, each with
// its arrow buttons (views whose commands send "scroll-start" and "scroll-stop" to the bar as
// the definitions' frames do) and a scroll timer of 20 frames a second, and the pan button
// that drives both. The pointer moves in the window's snapshot as the window moves it.
class CScrollerPanFixture : public CEditorControlsFixture {
protected:
    static DefNode arrow(const char* name, const char* delta)
    {
        return DefNode::object(
            "ui:view", name, {{"placement", "left"}, {"width", "10"}, {"height", "10"}},
            {DefNode::object("core:object", "params", {}, {DefNode::object("ui:param-data", "d", {{"attr", "delta"}, {"value", delta}})}),
             DefNode::object("ui:view-command", "start",
                             {{"on-event", "mouse-press"}, {"run-event", "scroll-start"}, {"run-event-target", "^bar"},
                              {"run-event-params", "^params"}}),
             DefNode::object("ui:view-command", "stop",
                             {{"on-event", "mouse-release"}, {"run-event", "scroll-stop"}, {"run-event-target", "^bar"}})});
    }
    static DefNode bar(bool vertical)
    {
        return DefNode::object("ui:scroller-bar", "bar",
                               {{"placement", "left"}, {"width", vertical ? "10" : "200"}, {"height", vertical ? "100" : "10"},
                                {"is-vertical", vertical ? "true" : "false"}, {"is-snapshots-enabled", "true"},
                                {"scroll-step-size", "0.1"}, {"scroll-frame-size", "0.9"},
                                {"scroll-screens-per-second", "4"}, {"scroll-hold-time", "0.2"}, {"scroll-fast-fps", "8"},
                                {"scroll-timer", ".scroll-timer"}},
                               {DefNode::object("ui:update-timer", "scroll-timer", {{"fps", "20"}})});
    }
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        // The scroll timers' system timer, which this test does not let run: it ticks by hand.
        ASSERT_EQ(load(DefNode::templ("ui:update-timer-group", "ui:update-timer-group", {{"timer-tag", "pantest-timer"}})), "");
        ASSERT_EQ(load(DefNode::templ("pantest-timer", "core:object")), "");
        const DefNode content = DefNode::object("ui:view", "content",
                                                {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"},
                                                 {"is-scrollable", "true"}, {"min-ratio-x", "0.01"}, {"min-ratio-y", "0.01"}});
        const DefNode h = DefNode::object("ui:view", "h", {{"placement", "top"}, {"width", "220"}, {"height", "10"}, {"scrolled-view", "^content"}},
                                          {arrow("prev", "-1"), bar(false), arrow("next", "1")});
        const DefNode v = DefNode::object("ui:view", "v", {{"placement", "top"}, {"width", "10"}, {"height", "100"}, {"scrolled-view", "^content"}},
                                          {bar(true)});
        const DefNode pan = DefNode::object("ui:scroller-pan", "pan",
                                            {{"placement", "top"}, {"width", "20"}, {"height", "20"},
                                             {"scroller-h", "^h.bar"}, {"scroller-v", "^v.bar"}});
        ASSERT_EQ(load(rootView({content, h, v, pan}, {{"width", "240"}, {"height", "160"}})), "");
        ASSERT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
        horizontal = at<CScrollerBar>("ui.main.h.bar");
        vertical = at<CScrollerBar>("ui.main.v.bar");
        ASSERT_TRUE(horizontal && vertical);
        for (CScrollerBar* b : {horizontal, vertical}) {
            ASSERT_EQ(errorText(b->setRatio(0.25, CScrollerBar::kKeepStart, true)), "");
            ASSERT_EQ(errorText(b->setOffset(0.0, true, true)), "");
        }
    }
    // The pointer at (x, y) of the window, then the event on `view` with the view's position.
    std::string send(CView* view, const char* event, double x, double y, std::initializer_list<const char*> flags = {})
    {
        CHIDInfo& hid = view->getHIDInfo();
        hid.cursorX = hid.originX = x;
        hid.cursorY = hid.originY = y;
        CAttrMap m;
        m.setDouble("x", x - view->getTotalRect().x);
        m.setDouble("y", y - view->getTotalRect().y);
        m.setInt("button", 'L');
        for (const char* f : flags) m.setInt(f, 1);
        return run(view, event, m);
    }
    CScrollerBar* horizontal = nullptr;
    CScrollerBar* vertical = nullptr;
};

}  // namespace

// The arrows: a press moves a tenth of the visible part at once, then, after the hold time, every
// tick of the scroll timer a fifth (at 20 frames a second); the release stops it, and the other
// arrow goes back.
TEST_F(CScrollerPanFixture, AnArrowScrollsAStepThenEveryTickAfterTheHoldUntilReleased)
{
    CView* next = at<CView>("ui.main.h.next");
    CView* prev = at<CView>("ui.main.h.prev");
    // A tick of the scroll timer, a moment after the last.
    auto tick = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return run(horizontal, "scroll-timer");
    };
    ASSERT_EQ(send(next, "mouse-press", next->getTotalRect().x + 5, 5), "");
    EXPECT_DOUBLE_EQ(horizontal->offset(), 0.1 * 0.25) << "the first step at once";
    ASSERT_EQ(tick(), "");
    EXPECT_DOUBLE_EQ(horizontal->offset(), 0.025) << "held: nothing before the hold time";
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(tick(), "");
    EXPECT_NEAR(horizontal->offset(), 0.025 + 0.2 * 0.25, 1e-12) << "then a fifth of the visible part a tick";
    ASSERT_EQ(tick(), "");
    EXPECT_NEAR(horizontal->offset(), 0.025 + 2 * 0.05, 1e-12);
    ASSERT_EQ(send(next, "mouse-release", next->getTotalRect().x + 5, 5), "");
    ASSERT_EQ(tick(), "");
    EXPECT_NEAR(horizontal->offset(), 0.125, 1e-12) << "released: no more";
    // The other way, and never past the start.
    ASSERT_EQ(send(prev, "mouse-press", prev->getTotalRect().x + 5, 5), "");
    EXPECT_NEAR(horizontal->offset(), 0.1, 1e-12);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(tick(), "");
    EXPECT_NEAR(horizontal->offset(), 0.0, 1e-12);
    ASSERT_EQ(send(prev, "mouse-release", prev->getTotalRect().x + 5, 5), "");
    EXPECT_EQ(vertical->offset(), 0.0) << "the other bar never moved";
}

// The pan button drags both thumbs at once, each by the pointer's motion along its own axis over
// its own length; a double-click switches both bars' snapshots and drags nothing.
TEST_F(CScrollerPanFixture, ThePanButtonDragsBothThumbsAndADoubleClickSwitchesBothSnapshots)
{
    CView* pan = at<CView>("ui.main.pan");
    const double px = pan->getTotalRect().x + 10, py = pan->getTotalRect().y + 10;
    ASSERT_EQ(send(pan, "mouse-press", px, py), "");
    ASSERT_EQ(send(pan, "mouse-move", px + 20, py + 10), "");
    EXPECT_NEAR(horizontal->offset(), 20.0 / 200.0, 1e-12);
    EXPECT_NEAR(vertical->offset(), 10.0 / 100.0, 1e-12);
    ASSERT_EQ(send(pan, "mouse-move", px + 30, py + 10), "");
    EXPECT_NEAR(horizontal->offset(), 30.0 / 200.0, 1e-12) << "across only: the vertical bar stays";
    EXPECT_NEAR(vertical->offset(), 0.1, 1e-12);
    ASSERT_EQ(send(pan, "mouse-release", px + 30, py + 10), "");
    ASSERT_EQ(send(pan, "mouse-move", px + 60, py + 40), "");
    EXPECT_NEAR(horizontal->offset(), 0.15, 1e-12) << "released: the pointer moves nothing";

    // Double-click: both bars show the whole range, and back.
    ASSERT_EQ(send(pan, "mouse-press", px, py, {"is-double-click"}), "");
    EXPECT_EQ(horizontal->ratio(), 1.0);
    EXPECT_EQ(vertical->ratio(), 1.0);
    ASSERT_EQ(send(pan, "mouse-move", px + 20, py + 20), "");
    EXPECT_EQ(horizontal->offset(), 0.0) << "no thumb drag after a double-click";
    ASSERT_EQ(send(pan, "mouse-release", px + 20, py + 20), "");
    ASSERT_EQ(send(pan, "mouse-press", px, py, {"is-double-click"}), "");
    EXPECT_NEAR(horizontal->ratio(), 0.25, 1e-12);
    EXPECT_NEAR(vertical->ratio(), 0.25, 1e-12);
    ASSERT_EQ(send(pan, "mouse-release", px, py), "");
}
