// Switching a control-surface layer to freehand drawing and back through the surface's
// commands: on, its points become evenly spaced samples of a spline through them; off, the
// points that lie on the chord of their neighbours go; each way one undo step, and a switch
// to the state the layer has does nothing.
#include <gtest/gtest.h>

#include "ControlSurfaceTestSupport.h"
#include "UI/CUIParam.h"

using namespace qel;
using namespace qeltest;

namespace {

class ControlSurfaceFreeform : public ControlSurfaceFixture {
protected:
    std::vector<ExtraParam> moreParams() const override
    {
        std::vector<ExtraParam> v = ControlSurfaceFixture::moreParams();
        v.push_back({"cs-curve", "Curve",
                     {{"element-size", "2"}, {"converter", "shared::audio.paramcvt.real"},
                      {"converter2", "shared::audio.paramcvt.real"}, {"min-values", "0 0"}, {"max-values", "1 1"},
                      {"def-values", "0 0"}}});
        v.push_back({"cs-freehand", "Freehand",
                     {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                      {"max-values", "1"}, {"def-values", "0"}}});
        return v;
    }
    void SetUp() override
    {
        ControlSurfaceFixture::SetUp();
        bridgeTo("cs-curve");
        bridgeTo("cs-freehand");
        ASSERT_EQ(load(DefNode::object(
                      "ui:view", "free", {{"is-root-view", "true"}, {"window", "ui.win"}, {"width", "401"}, {"height", "201"}},
                      {DefNode::object("ui:control-surface", "cs",
                                       {{"color-swatch", "ui.swatch"}, {"interface-client", "ui.interface-client"},
                                        {"is-simple-xy-param-mode", "true"}, {"width", "401"}, {"height", "201"}},
                                       {DefNode::object("ui:control-surface-layer", "curve",
                                                        {{"is-editable", "true"}, {"color", "1"}},
                                                        {uiParam("ui-param-xy", {{"bridge", "ui.cs-curve-bridge"}}),
                                                         uiParam("ui-param-freeform-drawing", {{"bridge", "ui.cs-freehand-bridge"}})})})})),
                  "");
        curve = at<CControlSurface>("ui.free.cs");
        ASSERT_NE(curve, nullptr);
        editor.poll();
    }
    CUIParam* xy() { return curve->layer(0)->param(CControlSurfaceStructs::kParamXY); }
    void setRows(const std::vector<std::pair<double, double>>& points)
    {
        ASSERT_EQ(writeXYRows(xy(), points), "");
        editor.poll();
    }
    std::string toggle()
    {
        CAttrMap none;
        std::string e = errorText(curve->runEvent("toggle-freeform-drawing", none));
        editor.poll();
        return e;
    }

    CControlSurface* curve = nullptr;
};

TEST_F(ControlSurfaceFreeform, OnResamplesTheCurveOffThinsItEachOneStep)
{
    setRows({{0.0, 0.0}, {1.0, 1.0}});
    const size_t steps = undoTitles().size();
    ASSERT_EQ(toggle(), "");
    EXPECT_TRUE(curve->layer(0)->freeformOn);
    EXPECT_EQ(num("cs-freehand"), 1.0);
    const int32_t n = xy()->getElementCount();
    ASSERT_EQ(n, 60);
    for (int32_t j = 0; j < n; ++j) {
        SCOPED_TRACE(j);
        const CUIParamValue v = xy()->getNormalizedValue(j);
        EXPECT_NEAR(v[0], j / 59.0, 1e-6);
        EXPECT_NEAR(v[1], j / 59.0, 1.0 / 59.0) << "the spline through two points stays on their line";
    }
    ASSERT_EQ(undoTitles().size(), steps + 1);
    EXPECT_EQ(undoTitles().back(), "Freeform drawing mode toggle (1)");

    // Off: the straight run keeps only its ends.
    ASSERT_EQ(toggle(), "");
    EXPECT_FALSE(curve->layer(0)->freeformOn);
    EXPECT_EQ(num("cs-freehand"), 0.0);
    ASSERT_EQ(xy()->getElementCount(), 2);
    EXPECT_NEAR(xy()->getNormalizedValue(1)[0], 1.0, 1e-6);
    ASSERT_EQ(undoTitles().size(), steps + 2);

    // Already off: nothing is written.
    CAttrMap none;
    ASSERT_EQ(errorText(curve->runEvent("disable-freeform-drawing", none)), "");
    editor.poll();
    EXPECT_EQ(undoTitles().size(), steps + 2);
}

TEST_F(ControlSurfaceFreeform, OffKeepsThePointsThatBendTheCurve)
{
    CUIParamValue on;
    on[0] = 1.0;
    ASSERT_EQ(errorText(curve->layer(0)->param(CControlSurfaceStructs::kParamFreeform)->setValue(0, -1, on)), "");
    editor.poll();
    ASSERT_TRUE(curve->layer(0)->freeformOn);
    setRows({{0.2, 0.2}, {0.5, 0.8}, {0.2, 0.2}, {0.7, 0.2}, {0.8, 0.205}, {1.0, 0.2}});
    ASSERT_EQ(toggle(), "");
    // The peak between two equal neighbours stays (they measure no distance); (0.7, 0.2) and
    // then (0.8, 0.205) lie within 0.05 of the chord from (0.2, 0.2) and go.
    const double kept[4][2] = {{0.2, 0.2}, {0.5, 0.8}, {0.2, 0.2}, {1.0, 0.2}};
    ASSERT_EQ(xy()->getElementCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(xy()->getNormalizedValue(i)[0], kept[i][0], 1e-6);
        EXPECT_NEAR(xy()->getNormalizedValue(i)[1], kept[i][1], 1e-6);
    }
}

}  // namespace
