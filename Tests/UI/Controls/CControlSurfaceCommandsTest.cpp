// The control surface's named commands against a real instance: "reset" brings every editable
// layer back to its defaults as one undo step, titled after the group when asked; "update-fps"
// makes, retunes and removes the surface's update timer; "copy-group" copies the bands with
// their values into another channel group; the filter-type list's answer sets the type of
// every selected band or removes the first; a range that changes re-reads the points on it;
// the scroller view follows a band dragged to its edge.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlSurfaceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class ControlSurfaceCommands : public ControlSurfaceFixture {};

TEST_F(ControlSurfaceCommands, ResetIsOneStepBackToTheDefaults)
{
    setBands({{100.0, 6.0}, {5000.0, -12.0}});
    const size_t steps = undoTitles().size();
    CAttrMap untitled;
    ASSERT_EQ(errorText(surface->runEvent("reset", untitled)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 0.0);
    EXPECT_EQ(num("cs-gain", 0, 0), 0.0);
    EXPECT_EQ(num("cs-freq", 0, 1), 1000.0);
    ASSERT_EQ(undoTitles().size(), steps + 1);
    EXPECT_EQ(undoTitles().back(), "Control surface reset");

    setBands({{100.0, 6.0}});
    CAttrMap titled;
    titled.setString("title", CString("Bands"));
    titled.setInt("group", 0);
    ASSERT_EQ(errorText(surface->runEvent("reset", titled)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 0.0);
    EXPECT_EQ(undoTitles().back().rfind("Bands (", 0), 0u) << undoTitles().back();
    EXPECT_NE(undoTitles().back().find(") reset"), std::string::npos) << undoTitles().back();
}

TEST_F(ControlSurfaceCommands, UpdateFpsMakesRetunesAndRemovesTheTimer)
{
    ASSERT_EQ(load(DefNode::templ("cstest:timer", "core:object")), "");
    ASSERT_EQ(errorText(surface->setAttr(CString("timer-tag"), CString("cstest:timer"), true)), "");
    ASSERT_EQ(errorText(surface->setAttr(CString("update-fps"), CString("15"), true)), "");
    CObject* timer = surface->updateTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(str(timer->getShortName()), "update-timer");
    EXPECT_EQ(timer->getAttrInt("fps"), 15);
    ASSERT_EQ(errorText(surface->setAttr(CString("update-fps"), CString("30"), true)), "");
    EXPECT_EQ(surface->updateTimer(), timer) << "retuned, not made again";
    EXPECT_EQ(timer->getAttrInt("fps"), 30);
    ASSERT_EQ(errorText(surface->setAttr(CString("update-fps"), CString("0"), true)), "");
    EXPECT_EQ(surface->updateTimer(), nullptr);
    EXPECT_EQ(surface->findChild(CString("update-timer")), nullptr);

    ASSERT_EQ(errorText(surface->setAttr(CString("timer-tag"), CString("cstest:nothing"), true)), "");
    EXPECT_NE(errorText(surface->setAttr(CString("update-fps"), CString("15"), true)), "") << "a missing template fails";
    EXPECT_EQ(surface->updateTimer(), nullptr);
}

TEST_F(ControlSurfaceCommands, CopyGroupTakesTheBandsWithTheirValuesIntoTheOtherGroup)
{
    setBands({{100.0, 6.0}, {5000.0, -12.0}});
    const struct {
        const char* text;
        int32_t group;  // the group that receives the bands; -1 for none
    } kCases[] = {{"2", 1}, {"x", -1}, {"1", -1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::string before = dumpValues("cs-count") + dumpValues("cs-freq") + dumpValues("cs-gain");
        CAttrMap params;
        params.setString("text", CString(c.text));
        ASSERT_EQ(errorText(surface->runEvent("copy-group", params)), "");
        editor.poll();
        if (c.group < 0) {
            EXPECT_EQ(dumpValues("cs-count") + dumpValues("cs-freq") + dumpValues("cs-gain"), before) << "nothing changes";
            continue;
        }
        EXPECT_EQ(num("cs-count", c.group), 2.0);
        EXPECT_NEAR(num("cs-freq", c.group, 0), 100.0, 0.01);
        EXPECT_NEAR(num("cs-freq", c.group, 1), 5000.0, 0.5);
        EXPECT_NEAR(num("cs-gain", c.group, 0), 6.0, 1e-6);
        EXPECT_NEAR(num("cs-gain", c.group, 1), -12.0, 1e-6);
        EXPECT_EQ(num("cs-mode", c.group, 1), 1.0);
    }
}

TEST_F(ControlSurfaceCommands, TheTypeListSetsEverySelectedBandOrRemovesTheFirst)
{
    // An empty item leads the list: the types start at index 1, the remove item stands before it.
    ASSERT_EQ(load(DefNode::object("ui:value-list-manual", "modes", {{"add-empty-value", "true"}})), "");
    surface->setLayerFilterModeList(0, CString("ui.modes"));
    setBands({{100.0, 6.0}, {1000.0, 0.0}, {5000.0, -12.0}});
    surface->selection()->add({0, 0}, true);
    surface->selection()->add({0, 2}, true);
    const size_t steps = undoTitles().size();
    CAttrMap pick;
    pick.setInt("index", 1 + 4);
    ASSERT_EQ(errorText(surface->runEvent("popup-result", pick)), "");
    editor.poll();
    EXPECT_EQ(num("cs-mode", 0, 0), 4.0);
    EXPECT_EQ(num("cs-mode", 0, 1), 1.0) << "not selected";
    EXPECT_EQ(num("cs-mode", 0, 2), 4.0);
    EXPECT_EQ(undoTitles().size(), steps + 2) << "a step per band";

    pick.setInt("index", 1 - 1);
    ASSERT_EQ(errorText(surface->runEvent("popup-result", pick)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 3.0) << "the empty item is no command";

    surface->selection()->add({0, 0}, true);
    surface->selection()->add({0, 2}, true);
    pick.setInt("index", 1 - 2);
    ASSERT_EQ(errorText(surface->runEvent("popup-result", pick)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 2.0) << "only the first selected band goes";
    EXPECT_NEAR(num("cs-freq", 0, 0), 5000.0, 0.5) << "the last band took its place";
    EXPECT_NEAR(num("cs-freq", 0, 1), 1000.0, 0.1);
}

TEST_F(ControlSurfaceCommands, ARangeChangeRereadsItsPointsAndAnUnknownSenderIsLogged)
{
    setBands({{1000.0, 12.0}});
    const double before = point(0)->y;
    auto* gain = at<CMinMax>("ui.range-gain");
    ASSERT_EQ(errorText(gain->setAttr(CString("max"), CString("48"), true)), "");
    ASSERT_EQ(errorText(gain->setAttr(CString("min"), CString("-48"), true)), "");
    CAttrMap changed;
    changed.setString("sender", CString("ui.range-gain"));
    ASSERT_EQ(errorText(surface->runEvent("min-max-update", changed)), "");
    EXPECT_NEAR(point(0)->y, 0.625, 1e-9) << "12 dB on a range of +-48, was " << before;

    CCaptureConsole log;
    changed.setString("sender", CString("ui.no-such-range"));
    EXPECT_EQ(errorText(surface->runEvent("min-max-update", changed)), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Unable to find min/max object: ui.no-such-range // ui.main.cs");
}

class ControlSurfaceAutoScroll : public ControlSurfaceFixture {
protected:
    void SetUp() override
    {
        // A scroller showing the left quarter of its range, which the plot is drawn over.
        surfaceChildren.push_back(DefNode::object("ui:view", "zoom", {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"},
                                                                      {"is-scrollable", "true"}, {"ratio-x", "0.25"}, {"offset-x", "0"}}));
        surfaceAttrs.push_back({"scroller-base-view-x", "ui.main.cs.zoom"});
        ControlSurfaceFixture::SetUp();
        zoom = at<CView>("ui.main.cs.zoom");
        ASSERT_NE(zoom, nullptr);
        ASSERT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
        // Its content: four times the part the plot shows.
        ASSERT_NEAR(zoom->getTotalRect().width, 4.0 * kWidth, 1e-9);
    }
    static constexpr double kContent = 4.0 * kWidth;
    double offset() { return zoom->getAttrDouble("offset-x"); }
    CView* zoom = nullptr;
};

TEST_F(ControlSurfaceAutoScroll, ABandNearTheEdgeScrollsTheViewAtAnEvenPaceUpToItsEnd)
{
    // 10 pixels inside the right edge of the visible quarter: the target puts it 20 inside.
    setBands({{1000.0, 0.0}});
    point(0)->x = 1.0 - 10.0 / kWidth;
    surface->keepPositionVisible(true, point(0)->x, 0.5);
    EXPECT_NEAR(surface->autoScrollTarget(0), 10.0 / kContent, 1e-12);
    surface->keepPositionVisible(false, 0.5, 0.5);
    EXPECT_NEAR(surface->autoScrollTarget(0), 10.0 / kContent, 1e-12) << "the middle leaves the target alone";

    // A band in the middle: the view stays where it is, and the auto-scroll ends.
    surface->selection()->add({0, 0}, true);
    point(0)->x = 0.5;
    ASSERT_EQ(errorText(surface->updateScrollOffset()), "");
    ASSERT_TRUE(surface->isAutoScrollPending());
    ASSERT_EQ(errorText(surface->onAutoScrollTimer()), "");
    EXPECT_EQ(offset(), 0.0);
    EXPECT_FALSE(surface->isAutoScrollPending());

    // Held at the edge, each paint scrolls 15 % of its 10 pixels further: 1.5 pixels a paint.
    point(0)->x = 1.0 - 10.0 / kWidth;
    ASSERT_EQ(errorText(surface->updateScrollOffset()), "");
    double previous = 0.0;
    for (int paint = 1; paint <= 3; ++paint) {
        ASSERT_EQ(errorText(surface->onAutoScrollTimer()), "");
        EXPECT_NEAR((offset() - previous) * kContent, 1.5, 1e-9) << paint;
        previous = offset();
    }
    for (int paint = 0; paint < 2000 && surface->isAutoScrollPending(); ++paint) ASSERT_EQ(errorText(surface->onAutoScrollTimer()), "");
    EXPECT_FALSE(surface->isAutoScrollPending());
    EXPECT_NEAR(offset(), 0.75, 1e-12) << "never beyond the end of the range";
}

}  // namespace
