// The scroll bar against a real instance: offsets clamped to what the ratio leaves, ratios to
// the scrolled view's minimum, the thumb kept at its minimum length and following at half
// speed, the two snapshots, the zoom parameters it writes and a range that follows them, and the
// wheel of a zoom bar.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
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
