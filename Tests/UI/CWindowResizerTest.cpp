// The window resizer against a real instance's window-size parameter: its changes are applied
// at the next tick of the update timer, snapped to layout units and clamped to the root view's
// limits (an absent maximum being none), sizes of the resizer's own are written back, and a
// failed size change leaves later ones working.
#include <gtest/gtest.h>

#include "UI/CUIParam.h"
#include "UI/CWindowResizer.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CWindowResizing : public UIParamFixture {
protected:
    std::vector<ExtraParam> moreParams() const override
    {
        return {{"winsize", "Window size",
                 {{"element-size", "1"}, {"is-single-group", "true"}, {"converter", "shared::audio.paramcvt.real"},
                  {"min-values", "1"}, {"max-values", "8192"}, {"def-values", "850,550"}}}};
    }
    void SetUp() override
    {
        UIParamFixture::SetUp();
        ASSERT_EQ(load(DefNode::object("viewtest:window-shared-data", "window-shared-data")), "");
        ASSERT_EQ(load(testPalette()), "");
        ASSERT_EQ(load(DefNode::object("viewtest:window", "win")), "");
        window = at<CTestWindow>("ui.win");
        bridgeTo("winsize");
    }
    // The editor's root view "main" with its resizer; `limits` are root view attributes.
    void makeEditor(Attrs limits = {})
    {
        Attrs attrs = {{"is-root-view", "true"}, {"window", "ui.win"}, {"width", "850"}, {"height", "550"}};
        attrs.insert(attrs.end(), limits.begin(), limits.end());
        ASSERT_EQ(load(DefNode::object(
                      "ui:view", "main", attrs,
                      {DefNode::object("ui:window-resizer", "window-resizer", {{"root-view", "^"}, {"update-timer", ".update-timer"}},
                                       {DefNode::object("ui:interval-timer", "update-timer", {{"interval", "0"}}),
                                        uiParam("ui-param-winsize", {{"bridge", "ui.winsize-bridge"}})})})),
                  "");
        main = at<CView>("ui.main");
        resizer = at<CWindowResizer>("ui.main.window-resizer");
        ASSERT_NE(resizer, nullptr);
        sizeParam = at<CUIParam>("ui.main.window-resizer.ui-param-winsize");
        window->events.clear();
    }
    // Two pixels per layout unit from now on.
    void scaleTwo()
    {
        main->getArea()->setScale(2.0, 1.0);
        ASSERT_EQ(errorText(main->updateViewArea()), "");
    }
    // The editor's size parameter moves (a preset, the host, undo): in layout units.
    void setParam(double width, double height)
    {
        CUIParamValue w, h;
        w[0] = width;
        h[0] = height;
        sizeParam->beginChange();
        ASSERT_EQ(errorText(sizeParam->setValue(0, -1, w)), "");
        ASSERT_EQ(errorText(sizeParam->setValue(1, -1, h)), "");
        sizeParam->endChange();
        roundTrip();
    }
    std::string tick() { return errorText(window->sendEvent("render")); }
    std::pair<double, double> size() const
    {
        const CViewRect& r = main->getArea()->getTotalRect();
        return {r.width, r.height};
    }
    std::pair<double, double> param() { return {sizeParam->getValue(0)[0], sizeParam->getValue(1)[0]}; }

    CTestWindow* window = nullptr;
    CView* main = nullptr;
    CWindowResizer* resizer = nullptr;
    CUIParam* sizeParam = nullptr;
};

using Size = std::pair<double, double>;

}  // namespace

TEST_F(CWindowResizing, AParameterChangeIsAppliedSnappedAtTheNextTick)
{
    makeEditor();
    EXPECT_EQ(size(), Size(850, 550)) << "the parameter's size from the start";
    scaleTwo();
    window->events.clear();

    // 500.5 × 300.5 units at two pixels per unit: 1001 × 601 pixels, snapped to 1002 × 602.
    setParam(500.5, 300.5);
    EXPECT_TRUE(resizer->isPending());
    EXPECT_EQ(size(), Size(1700, 1100)) << "nothing before the tick";
    ASSERT_EQ(tick(), "");
    EXPECT_EQ(size(), Size(1002, 602));
    EXPECT_FALSE(window->events.empty()) << "the window follows";
    for (const std::string& e : window->events) EXPECT_EQ(e, "update-window-bounds");
    EXPECT_EQ(param(), Size(500.5, 300.5)) << "a size from the parameter is not written back";

    // Two changes within one period: the last one counts; the same size again does nothing.
    setParam(600, 400);
    setParam(700, 450);
    ASSERT_EQ(tick(), "");
    EXPECT_EQ(size(), Size(1400, 900));
    window->events.clear();
    setParam(700.2, 450.2);
    ASSERT_EQ(tick(), "");
    EXPECT_EQ(size(), Size(1400, 900));
    EXPECT_EQ(window->events, std::vector<std::string>{}) << "a size that rounds to the current one does nothing";
}

TEST_F(CWindowResizing, SizesStayWithinTheRootViewsLimits)
{
    const struct {
        Attrs limits;
        double width, height;
        Size want;
        const char* why;
    } kCases[] = {
        {{{"min-window-width", "400"}, {"min-window-height", "300"}}, 300, 200, {400, 300}, "below the minimum"},
        {{{"max-window-width", "900"}, {"max-window-height", "600"}}, 1000, 700, {900, 600}, "above the maximum"},
        {{{"min-window-width", "800"}, {"max-window-width", "600"}}, 700, 500, {800, 500}, "the minimum wins"},
        {{{"min-window-width", "400"}, {"min-window-height", "300"}}, 3000, 2000, {3000, 2000}, "no maximum: no limit"},
        {{{"max-window-width", "0"}}, 2500, 1500, {2500, 1500}, "a maximum of 0: no limit"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        makeEditor(c.limits);
        setParam(c.width, c.height);
        ASSERT_EQ(tick(), "");
        EXPECT_EQ(size(), c.want);
        main->release();
    }
}

TEST_F(CWindowResizing, TheHostsStoredSizeIsWrittenBackInLayoutUnits)
{
    root->setAttrInt("AUWindowWidth", 960);
    root->setAttrInt("AUWindowHeight", 640);
    makeEditor();
    EXPECT_EQ(size(), Size(960, 640));
    roundTrip();
    EXPECT_EQ(param(), Size(960, 640)) << "and the audio side has it";
}

TEST_F(CWindowResizing, AFailedSizeChangeLeavesLaterOnesWorking)
{
    makeEditor();
    window->failEvent = "update-window-bounds";
    EXPECT_EQ(errorText(resizer->setSize(true, false, 900, 600)), "Window event failed.");
    window->failEvent.clear();
    ASSERT_EQ(errorText(resizer->setSize(true, false, 1000, 700)), "");
    EXPECT_EQ(size(), Size(1000, 700));
}
