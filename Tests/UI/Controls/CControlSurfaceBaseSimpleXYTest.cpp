// A control-surface layer in simple-xy mode against a real instance: its points are the x-y
// pairs of one parameter, kept in ascending x order by every edit and by the release; the
// ends hold the curve's x range (a drag moves them only up or down, a removal puts their level
// back to its default, nothing is added outside them); a curve with no pair yet shows its
// defaults, which the first edit writes; the wheel lifts the point at the pointer's column;
// a lone point shows the level line, and a sweep draws nothing (Alt+drag widens its band).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ControlSurfaceTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"

using namespace qel;
using namespace qeltest;

namespace {

using Rows = std::vector<std::pair<double, double>>;

class ControlSurfaceCurve : public ControlSurfaceFixture {
protected:
    ControlSurfaceCurve()
    {
        // Plain 0..1 pairs shown as they are, so view and parameter positions agree.
        surfaceAttrs = {{"is-simple-xy-param-mode", "true"}, {"is-simple-xy-ignore-minmax", "true"}};
        layerParams = {uiParam("ui-param-xy", {{"bridge", "ui.cs-curve-bridge"}})};
        moreBridges = {"cs-curve"};
    }
    std::vector<ExtraParam> moreParams() const override
    {
        std::vector<ExtraParam> v = ControlSurfaceFixture::moreParams();
        v.push_back({"cs-curve", "Curve",
                     {{"element-size", "2"}, {"converter", "shared::audio.paramcvt.real"},
                      {"converter2", "shared::audio.paramcvt.real"}, {"min-values", "0 0"}, {"max-values", "1 1"},
                      {"def-values", "0 0.5,0.5 0.25,1 0.75"}}});
        return v;
    }
    CUIParam* xy() { return surface->layer(0)->param(CControlSurfaceStructs::kParamXY); }
    void setRows(const Rows& points)
    {
        ASSERT_EQ(writeXYRows(xy(), points), "");
        editor.poll();
        ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    }
    // The pairs as the audio side sent them back.
    Rows rows()
    {
        editor.poll();
        Rows out;
        for (int32_t i = 0; i < xy()->getElementCount(); ++i) {
            const CUIParamValue v = xy()->getNormalizedValue(i);
            out.emplace_back(v[0], v[1]);
        }
        return out;
    }
    static void expectRows(const Rows& got, const Rows& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i].first, want[i].first, 1e-6) << "x of " << i;
            EXPECT_NEAR(got[i].second, want[i].second, 1e-6) << "y of " << i;
        }
    }
    // A view position in the surface's pixels.
    double xPixel(double x) { return x * (kWidth - 1.0); }
    double yPixel(double y) { return (1.0 - y) * kHeight; }
    std::string wheel(double x, double y, double delta)
    {
        CAttrMap m = mouse(x, y);
        m.setDouble("delta", delta);
        return errorText(surface->onMouseWheel(m));
    }
    size_t steps() { return undoTitles().size(); }
};

TEST_F(ControlSurfaceCurve, AnEditThatCarriesAPointPastAnotherSortsTheCurveAndTheSelectionFollows)
{
    const struct {
        const char* name;
        int32_t point;
        double x;
        Rows want;
        int32_t selectedAfter;
    } kCases[] = {
        {"past its neighbour", 1, 0.7, {{0, .5}, {.6, .8}, {.7, .2}, {1, .5}}, 2},
        {"onto its neighbour's x: the earlier stays first", 2, 0.3, {{0, .5}, {.3, .2}, {.3, .8}, {1, .5}}, 2},
        {"back before its neighbour", 2, 0.1, {{0, .5}, {.1, .8}, {.3, .2}, {1, .5}}, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(setRows({{0, .5}, {.3, .2}, {.6, .8}, {1, .5}}));
        surface->selection()->clear(false);
        surface->selection()->add({0, c.point}, true);
        CControlSurfaceStructs::CPoint* p = point(c.point);
        ASSERT_NE(p, nullptr);
        p->x = p->rawX = c.x;
        surface->markPointChanged({0, c.point});
        ASSERT_EQ(errorText(surface->commitEdits()), "");
        expectRows(rows(), c.want);
        ASSERT_EQ(surface->selection()->selected.count(), 1);
        EXPECT_EQ(surface->selection()->selected[0].point, c.selectedAfter);
    }
}

TEST_F(ControlSurfaceCurve, APointIsAddedInXOrderAndOnlyInsideTheEnds)
{
    const struct {
        const char* name;
        double x, y;  // view-normalised
        Rows want;
        int32_t newPoint;
    } kCases[] = {
        {"between the first two", 0.25, 0.9, {{0, .5}, {.25, .9}, {.5, .5}, {1, .5}}, 1},
        {"between the last two", 0.75, 0.1, {{0, .5}, {.5, .5}, {.75, .1}, {1, .5}}, 2},
        {"on the first end", 0.0005, 0.9, {{0, .5}, {.5, .5}, {1, .5}}, -1},
        {"on the last end", 0.9995, 0.9, {{0, .5}, {.5, .5}, {1, .5}}, -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(setRows({{0, .5}, {.5, .5}, {1, .5}}));
        const size_t before = steps();
        ASSERT_EQ(errorText(surface->addPoint(0, false, -1, c.x * kWidth, (1.0 - c.y) * kHeight)), "");
        expectRows(rows(), c.want);
        EXPECT_EQ(surface->newPoint().point, c.newPoint);
        // The gesture that added it submits the step.
        EXPECT_EQ(steps(), before);
        surface->undoGroup().submit(CString::empty());
    }
}

TEST_F(ControlSurfaceCurve, RemovingAnEndPutsItsLevelBackAndAMiddlePointMovesTheLaterOnesDown)
{
    // Defaults: 0.5 at the first pair, 0.75 at the third.
    const struct {
        const char* name;
        int32_t point;
        Rows want;
    } kCases[] = {
        {"the first", 0, {{0, .5}, {.4, .2}, {1, .4}}},
        {"the last", 2, {{0, .1}, {.4, .2}, {1, .75}}},
        {"the middle", 1, {{0, .1}, {1, .4}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(setRows({{0, .1}, {.4, .2}, {1, .4}}));
        ASSERT_EQ(errorText(surface->removePoint({0, c.point}, false, -1, true, nullptr)), "");
        expectRows(rows(), c.want);
    }

    // A double-click on a selected point removes every selected one as one step; Ctrl puts
    // the selected ends' levels back.
    ASSERT_NO_FATAL_FAILURE(setRows({{0, .1}, {.2, .2}, {.4, .3}, {1, .4}}));
    surface->selection()->add({0, 1}, true);
    surface->selection()->add({0, 2}, true);
    const size_t before = steps();
    ASSERT_EQ(press(px(1), py(1), {"is-double-click"}), "");
    ASSERT_EQ(release(px(1), py(1)), "");
    expectRows(rows(), {{0, .1}, {1, .4}});
    ASSERT_EQ(steps(), before + 1);
    // The one parameter written names the step.
    EXPECT_EQ(undoTitles().back().rfind("Curve change", 0), 0u) << undoTitles().back();
    ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    surface->selection()->clear(false);
    surface->selection()->add({0, 0}, true);
    ASSERT_EQ(press(px(0), py(0), {"is-double-click", "is-ctrl"}), "");
    ASSERT_EQ(release(px(0), py(0)), "");
    expectRows(rows(), {{0, .5}, {1, .4}});
}

TEST_F(ControlSurfaceCurve, ACurveWithoutPairsShowsItsDefaultsAndTheFirstEditWritesThem)
{
    ASSERT_NO_FATAL_FAILURE(setRows({}));
    ASSERT_EQ(xy()->getElementCount(), 0);
    ASSERT_EQ(surface->layer(0)->pointCount, 3);
    const Rows defaults = {{0, .5}, {.5, .25}, {1, .75}};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(point(i)->x, defaults[size_t(i)].first, 1e-9) << i;
        EXPECT_NEAR(point(i)->y, defaults[size_t(i)].second, 1e-9) << i;
    }
    ASSERT_EQ(errorText(surface->addPoint(0, false, -1, 0.25 * kWidth, (1.0 - 0.9) * kHeight)), "");
    expectRows(rows(), {{0, .5}, {.25, .9}, {.5, .25}, {1, .75}});
    // Removing a point of the defaults on show writes them out first; the next removes it.
    ASSERT_NO_FATAL_FAILURE(setRows({}));
    ASSERT_EQ(errorText(surface->removePoint({0, 1}, false, -1, true, nullptr)), "");
    expectRows(rows(), defaults);
    ASSERT_EQ(errorText(surface->removePoint({0, 1}, false, -1, true, nullptr)), "");
    expectRows(rows(), {{0, .5}, {1, .75}});
}

TEST_F(ControlSurfaceCurve, ADragMovesTheEndsOnlyUpOrDownAndKeepsThePointsBetweenInsideThem)
{
    const struct {
        const char* name;
        int32_t point;
        double dx, dy;  // pixels
        Rows want;
    } kCases[] = {
        {"the first end", 0, 40.0, -20.1, {{0, .6}, {.5, .5}, {1, .5}}},
        {"the last end", 2, -40.0, 20.1, {{0, .5}, {.5, .5}, {1, .4}}},
        {"a middle point to the right", 1, 300.0, 0.0, {{0, .5}, {.999, .5}, {1, .5}}},
        {"a middle point to the left", 1, -300.0, 0.0, {{0, .5}, {.001, .5}, {1, .5}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(setRows({{0, .5}, {.5, .5}, {1, .5}}));
        surface->selection()->clear(false);
        const double x = px(c.point), y = py(c.point);
        ASSERT_EQ(press(x, y), "");
        ASSERT_EQ(move(x + c.dx / 2.0, y + c.dy / 2.0), "");
        ASSERT_EQ(move(x + c.dx, y + c.dy), "");
        ASSERT_EQ(release(x + c.dx, y + c.dy), "");
        expectRows(rows(), c.want);
    }
}

TEST_F(ControlSurfaceCurve, TheReleaseSortsACurveThatCameOutOfOrder)
{
    // An automation may send the pairs in any order; the next gesture puts them right.
    ASSERT_NO_FATAL_FAILURE(setRows({{0, .5}, {.6, .8}, {.3, .2}, {1, .5}}));
    ASSERT_EQ(press(xPixel(0.8), yPixel(0.05)), "");
    ASSERT_EQ(release(xPixel(0.8), yPixel(0.05)), "");
    expectRows(rows(), {{0, .5}, {.3, .2}, {.6, .8}, {1, .5}});
}

TEST_F(ControlSurfaceCurve, TheWheelLiftsThePointAtThePointersColumnAsOneStep)
{
    ASSERT_NO_FATAL_FAILURE(setRows({{0, .5}, {.5, .5}, {1, .5}}));
    const size_t before = steps();
    // Far above the point, a little right of it: the column decides.
    ASSERT_EQ(wheel(px(1) + 10.0, 5.0, 1.0), "");
    expectRows(rows(), {{0, .5}, {.5, .7}, {1, .5}});
    EXPECT_EQ(steps(), before + 1);
    ASSERT_EQ(wheel(px(2) - 5.0, 5.0, -1.0), "");
    expectRows(rows(), {{0, .5}, {.5, .7}, {1, .3}});
    // A drag holds the curve.
    ASSERT_EQ(press(px(1), py(1)), "");
    ASSERT_EQ(wheel(px(1), py(1), 1.0), "");
    ASSERT_EQ(release(px(1), py(1)), "");
    expectRows(rows(), {{0, .5}, {.5, .7}, {1, .3}});
}

// The curve drawn with its segments, beside a layer of bands that a sweep puts its band in.
class ControlSurfaceCurveSweep : public ControlSurfaceCurve {
protected:
    ControlSurfaceCurveSweep()
    {
        surfaceAttrs.push_back({"is-draw-segments", "true"});
        surfaceAttrs.push_back({"is-dblclick-add-point", "true"});
        surfaceAttrs.push_back({"is-sweeping-enabled", "true"});
        surfaceAttrs.push_back({"temp-point-filter-mode", "2"});
        surfaceAttrs.push_back({"temp-point-layer-name", "bands"});
        surfaceAttrs.push_back({"temp-point-audio-groups", "ui.groups"});
        surfaceAttrs.push_back({"label-units-x", "ui.units-x"});
        surfaceAttrs.push_back({"label-units-y", "ui.units-y"});
        auto p = [](const char* name, const char* bridge) { return uiParam(name, {{"bridge", bridge}}); };
        surfaceChildren = {DefNode::object("ui:control-surface-layer", "bands", {{"is-editable", "true"}, {"color", "1"}},
                                           {p("ui-param-count", "ui.cs-count-bridge"), p("ui-param-x", "ui.cs-freq-bridge"),
                                            p("ui-param-y", "ui.cs-gain-bridge"), p("ui-param-bw", "ui.cs-bw-bridge"),
                                            p("ui-param-filter-mode", "ui.cs-mode-bridge")})};
    }
    void SetUp() override
    {
        ControlSurfaceCurve::SetUp();
        // The active groups as the editor lists them; the sweep puts its band in group 1.
        ASSERT_EQ(load(DefNode::object("ui:value-list-manual", "groups")), "");
        ASSERT_EQ(load(DefNode::object("core:object", "units-x", {{"title", "x"}})), "");
        ASSERT_EQ(load(DefNode::object("core:object", "units-y", {{"title", "y"}})), "");
        CStringArray items;
        items.add(CString("Main;1"));
        ASSERT_EQ(errorText(at<CValueList>("ui.groups")->setValues(items)), "");
    }
    // The straight lines across the plot's middle.
    int horizons()
    {
        int n = 0;
        for (int32_t i = 0; i < surface->drawItemCount(); ++i) {
            const CControlSurfaceVisual::CDrawItem& d = surface->drawItem(i);
            n += d.kind == CControlSurfaceVisual::kStroke && d.vertex[0].y == kHeight / 2.0 &&
                 d.vertex[1].y == kHeight / 2.0 && d.vertex[0].x == 0.0 && d.vertex[1].x == kWidth;
        }
        return n;
    }
};

TEST_F(ControlSurfaceCurveSweep, ALonePointShowsTheLevelLineAndASweepDrawsNothing)
{
    ASSERT_NO_FATAL_FAILURE(setRows({{.5, .8}}));
    ASSERT_EQ(surface->segmentCount(), 0);
    ASSERT_TRUE(surface->prepareDraw());
    EXPECT_EQ(horizons(), 1);
    ASSERT_NO_FATAL_FAILURE(setRows({{0, .8}, {1, .8}}));
    ASSERT_GT(surface->segmentCount(), 0);
    ASSERT_TRUE(surface->prepareDraw());
    EXPECT_EQ(horizons(), 0) << "a curve with segments has no level line";

    ASSERT_EQ(press(xPixel(0.5), yPixel(0.2), {"is-ctrl"}), "");
    editor.poll();
    ASSERT_TRUE(surface->sweep().isActive());
    EXPECT_EQ(num("cs-count"), 1.0) << "the sweep's band is in the band layer";
    EXPECT_FALSE(surface->prepareDraw());
    // After that frame the band is still the one dragged: Alt+drag widens it, though a
    // curve's points have no width.
    ASSERT_EQ(move(xPixel(0.5) + 40.0, yPixel(0.2), {"is-alt"}), "");
    editor.poll();
    EXPECT_GT(num("cs-bw"), 0.8);
    ASSERT_EQ(release(xPixel(0.5) + 40.0, yPixel(0.2)), "");
    EXPECT_FALSE(surface->sweep().isActive());
    EXPECT_EQ(num("cs-count"), 0.0);
    expectRows(rows(), {{0, .8}, {1, .8}});
    EXPECT_TRUE(surface->prepareDraw());
}

TEST_F(ControlSurfaceCurveSweep, PointsOfTheCurveDraggedTogetherMoveOnlySidewaysOrWithCtrlOnlyUpOrDown)
{
    const struct {
        const char* name;
        bool ctrl;
        Rows want;
    } kCases[] = {
        {"without Ctrl", false, {{0, .5}, {.4, .5}, {.7, .5}, {1, .5}}},
        {"with Ctrl", true, {{0, .5}, {.3, .6}, {.6, .6}, {1, .5}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(setRows({{0, .5}, {.3, .5}, {.6, .5}, {1, .5}}));
        surface->selection()->clear(false);
        surface->selection()->add({0, 1}, true);
        surface->selection()->add({0, 2}, true);
        const double x = px(1), y = py(1);
        ASSERT_EQ(press(x, y), "");
        if (c.ctrl) {
            ASSERT_EQ(move(x + 40.0, y - 20.1, {"is-ctrl"}), "");
        } else {
            ASSERT_EQ(move(x + 40.0, y - 20.1), "");
        }
        ASSERT_EQ(release(x + 40.0, y - 20.1), "");
        expectRows(rows(), c.want);
    }
    // A double-click adds a point, and the click that ends it selects nothing.
    surface->selection()->clear(false);
    ASSERT_EQ(press(0.8 * kWidth, yPixel(0.9), {"is-double-click"}), "");
    ASSERT_EQ(release(0.8 * kWidth, yPixel(0.9)), "");
    expectRows(rows(), {{0, .5}, {.3, .6}, {.6, .6}, {.8, .9}, {1, .5}});
    EXPECT_TRUE(surface->selection()->selected.isEmpty());
}

}  // namespace
