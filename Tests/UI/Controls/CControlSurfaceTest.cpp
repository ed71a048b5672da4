// The control surface against a real instance: its points follow the band parameters, every
// edit is a parameter write gathered into one undo step per gesture, a click on the free area
// restarts the analyser, Alt+drag zooms the scroller view and Alt+double-click zooms out, the
// right button copies the frequency under the pointer, the wheel and a double-click edit the
// band under the pointer.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/CClipboard.h"
#include "ControlSurfaceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class ControlSurface : public ControlSurfaceFixture {
protected:
    double xOf(double hz) { return std::log(hz / 20.0) / std::log(1000.0); }
    size_t steps() { return undoTitles().size(); }
};

TEST_F(ControlSurface, PointsFollowTheBandParameters)
{
    setBands({{1000.0, 0.0}, {100.0, 12.0}, {10000.0, -24.0}});
    const CControlSurfaceStructs::CLayer* l = surface->layer(0);
    ASSERT_EQ(l->pointCount, 3);
    ASSERT_EQ(surface->drawnPointCount(), 3);
    const struct {
        double x, y;
    } kExpected[] = {{xOf(1000.0), 0.5}, {xOf(100.0), 0.75}, {xOf(10000.0), 0.0}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(point(i)->x, kExpected[i].x, 1e-9);
        EXPECT_NEAR(point(i)->y, kExpected[i].y, 1e-9);
        EXPECT_NEAR(surface->viewToParam(0, 0, surface->paramToView(0, 0, 0.3)), 0.3, 1e-12);
        EXPECT_EQ(point(i)->filterMode, 1);
    }
    // Fewer bands: the records stay, only the count and the drawn points follow.
    setElement("cs-count", 0, 1.0);
    editor.poll();
    ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    EXPECT_EQ(l->pointCount, 1);
    EXPECT_EQ(surface->drawnPointCount(), 1);
    EXPECT_EQ(surface->getPoint({0, 1}), nullptr);
    EXPECT_EQ(surface->getPoint({0, -1}), nullptr);
    EXPECT_EQ(surface->getPoint({1, 0}), nullptr);
}

TEST_F(ControlSurface, AddingABandIsOneStepWithTheTypeOfItsFrequency)
{
    const struct {
        double hz;
        int type;
    } kCases[] = {{50.0, 5}, {1000.0, 1}, {12000.0, 6}};
    int32_t n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hz);
        const size_t before = steps();
        ASSERT_EQ(errorText(surface->addPoint(0, false, -1, xOf(c.hz) * kWidth, 0.25 * kHeight)), "");
        editor.poll();
        EXPECT_EQ(num("cs-count"), ++n);
        EXPECT_NEAR(num("cs-freq", 0, n - 1), c.hz, c.hz * 0.01);
        EXPECT_NEAR(num("cs-gain", 0, n - 1), 12.0, 0.01);
        EXPECT_EQ(num("cs-mode", 0, n - 1), c.type);
        EXPECT_EQ(num("cs-sel"), n) << "the new band is the selected one";
        ASSERT_EQ(steps(), before + 1);
        EXPECT_EQ(undoTitles().back(), "Control point add (1)");
        EXPECT_EQ(surface->newPoint(), (CControlSurfaceStructs::CPointRef{0, n - 1}));
    }
}

TEST_F(ControlSurface, RemovingABandMovesTheLastIntoItsPlace)
{
    setBands({{100.0, 1.0}, {1000.0, 2.0}, {5000.0, 3.0}});
    const size_t before = steps();
    ASSERT_EQ(errorText(surface->removePoint({0, 0}, false, -1, true, nullptr)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 2.0);
    EXPECT_NEAR(num("cs-freq", 0, 0), 5000.0, 1.0);
    EXPECT_NEAR(num("cs-gain", 0, 0), 3.0, 1e-9);
    EXPECT_NEAR(num("cs-freq", 0, 1), 1000.0, 1.0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Control point remove (1)");
    // The last one going leaves none, never fewer.
    ASSERT_EQ(errorText(surface->removePoint({0, 1}, false, -1, true, nullptr)), "");
    ASSERT_EQ(errorText(surface->removePoint({0, 0}, false, -1, true, nullptr)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 0.0);
}

TEST_F(ControlSurface, ADragMovesTheBandAndIsOneUndoStep)
{
    setBands({{1000.0, 0.0}, {100.0, 0.0}});
    const double x0 = px(0), y0 = py(0);
    const size_t before = steps();
    ASSERT_EQ(press(x0, y0), "");
    for (int k = 1; k <= 4; ++k) ASSERT_EQ(move(x0 + 10.0 * k, y0 - 5.0 * k), "");
    EXPECT_NEAR(point(0)->x, xOf(1000.0) + 40.0 / (kWidth - 1.0), 1e-9) << "the point follows the pointer";
    ASSERT_EQ(release(x0 + 40.0, y0 - 20.0), "");
    const double hz = 20.0 * std::pow(1000.0, xOf(1000.0) + 40.0 / (kWidth - 1.0));
    EXPECT_NEAR(num("cs-freq", 0, 0), hz, hz * 1e-3);
    EXPECT_NEAR(num("cs-gain", 0, 0), 48.0 * 20.0 / kHeight, 0.01);
    EXPECT_NEAR(num("cs-freq", 0, 1), 100.0, 0.01) << "the other band stays";
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Control point position change (1)");
    EXPECT_EQ(num("cs-sel"), 1.0);

    // Ctrl holds x, Ctrl+Alt holds y.
    const double x1 = px(0), y1 = py(0);
    ASSERT_EQ(press(x1, y1), "");
    ASSERT_EQ(move(x1 + 30.0, y1 + 30.0, {"is-ctrl"}), "");
    EXPECT_NEAR(px(0), x1, 1e-9);
    EXPECT_NEAR(py(0), y1 + 30.0, 1e-9);
    ASSERT_EQ(move(x1 + 30.0, y1 + 30.0, {"is-ctrl", "is-alt"}), "");
    EXPECT_NEAR(px(0), x1 + 30.0, 1e-9);
    EXPECT_NEAR(py(0), y1, 1e-9);
    ASSERT_EQ(release(x1 + 30.0, y1 + 30.0), "");

    // A press the window takes back keeps the drag and no longer holds the echoes back.
    const double x2 = px(0), y2 = py(0), before2 = num("cs-reset");
    ASSERT_EQ(press(x2, y2), "");
    ASSERT_EQ(move(x2 - 20.0, y2), "");
    ASSERT_EQ(errorText(surface->onMouseCancel()), "");
    editor.poll();
    EXPECT_FALSE(surface->isPressed());
    EXPECT_FALSE(surface->layer(0)->param(CControlSurfaceStructs::kParamX)->isDeferring());
    EXPECT_NEAR(surface->paramToView(0, 0, surface->layer(0)->param(CControlSurfaceStructs::kParamX)->getNormalizedValue(0)[0]),
                (x2 - 20.0) / (kWidth - 1.0), 1e-6);
    EXPECT_EQ(num("cs-reset"), before2);
}

TEST_F(ControlSurface, AClickOnTheFreeAreaRestartsTheAnalyser)
{
    setBands({{1000.0, 0.0}});
    const struct {
        const char* name;
        double x, y;
        std::initializer_list<const char*> flags;
        bool restarts;
    } kCases[] = {
        {"plain click", 20.0, 20.0, {}, true},
        {"again: the trigger changes back", 30.0, 180.0, {}, true},
        {"with Alt", 20.0, 20.0, {"is-alt"}, false},
        {"on a band", -1.0, -1.0, {}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const double x = c.x < 0 ? px(0) : c.x, y = c.y < 0 ? py(0) : c.y;
        const double before = num("cs-reset");
        ASSERT_EQ(press(x, y, c.flags), "");
        ASSERT_EQ(release(x + 3.0, y, c.flags), "");
        EXPECT_EQ(num("cs-reset") != before, c.restarts);
    }
}

TEST_F(ControlSurface, AltDragZoomsTheScrollerViewAndAltDoubleClickZoomsOut)
{
    ASSERT_EQ(load(DefNode::object("ui:view", "zoomed", {}), at<CObject>("ui.main")), "");
    ASSERT_EQ(errorText(surface->setAttr(CString("scroller-base-view-x"), CString("ui.main.zoomed"), true)), "");
    ASSERT_EQ(errorText(surface->init()), "") << "the scroller target is read at set-up";
    const qel::CViewRect r{0.0, 0.0, kWidth, kHeight};
    ASSERT_EQ(errorText(surface->handleViewAreaUpdate(r, r)), "");
    CObject* zoomed = at<CObject>("ui.main.zoomed");

    // A rectangle under 10 pixels is no zoom.
    ASSERT_EQ(press(100.0, 50.0, {"is-alt"}), "");
    ASSERT_EQ(move(105.0, 55.0, {"is-alt"}), "");
    ASSERT_EQ(release(105.0, 55.0, {"is-alt"}), "");
    EXPECT_EQ(zoomed->getAttrDouble("ratio-x"), 0.0);

    ASSERT_EQ(press(100.0, 50.0, {"is-alt"}), "");
    ASSERT_EQ(move(150.0, 100.0, {"is-alt"}), "");
    EXPECT_TRUE(surface->isZoomRect());
    EXPECT_EQ(surface->rect()[2], 50.0);
    ASSERT_EQ(release(200.0, 100.0, {"is-alt"}), "");
    EXPECT_NEAR(zoomed->getAttrDouble("ratio-x"), 100.0 / (kWidth - 1.0), 1e-9);
    EXPECT_NEAR(zoomed->getAttrDouble("offset-x"), 100.0 / (kWidth - 1.0), 1e-9);
    EXPECT_EQ(num("cs-reset"), 0.0) << "a zoom is no click";

    // Panning right past the end stops at the end, the ratio kept.
    ASSERT_EQ(errorText(surface->panScrollerViews(2.0, 0.0)), "");
    EXPECT_NEAR(zoomed->getAttrDouble("offset-x"), 1.0 - 100.0 / (kWidth - 1.0), 1e-9);
    EXPECT_NEAR(zoomed->getAttrDouble("ratio-x"), 100.0 / (kWidth - 1.0), 1e-9);

    ASSERT_EQ(press(10.0, 10.0, {"is-alt", "is-double-click"}), "");
    ASSERT_EQ(release(10.0, 10.0, {"is-alt"}), "");
    EXPECT_EQ(zoomed->getAttrDouble("ratio-x"), 1.0);
    EXPECT_EQ(zoomed->getAttrDouble("offset-x"), 0.0);
    EXPECT_EQ(num("cs-reset"), 0.0);
}

class TextClipboard : public CClipboard {
public:
    void readText(CString& target) override { target = text; }
    void writeText(const CByteBuffer& utf8) override { text = CString(reinterpret_cast<const char*>(utf8.data()), utf8.length()); }
    CString text;
};

TEST_F(ControlSurface, TheRightButtonCopiesTheFrequencyAndShowsANotification)
{
    ASSERT_EQ(load(DefNode::templ("cstest:notify", "core:object", {}, {DefNode::object("core:object", "timer")})), "");
    for (const auto& [name, value] :
         {std::pair{"copy-freq-to-clipboard", "true"}, {"freq-notify-parent", "ui"}, {"freq-notify-tag", "cstest:notify"}})
        ASSERT_EQ(errorText(surface->setAttr(CString(name), CString(value), true)), "");
    ASSERT_EQ(errorText(surface->init()), "");
    const qel::CViewRect r{0.0, 0.0, kWidth, kHeight};
    ASSERT_EQ(errorText(surface->handleViewAreaUpdate(r, r)), "");

    TextClipboard clipboard;
    CClipboard* previous = CClipboard::installed();
    CClipboard::install(&clipboard);
    const struct {
        double x;
        const char* text;
    } kCases[] = {{0.0, "20.00"}, {kWidth - 1.0, "20000.00"}, {(kWidth - 1.0) * 2.0 / 3.0, "2000.00"}};
    CObject* shown = nullptr;
    for (const auto& c : kCases) {
        CAttrMap m = mouse(c.x, 50.0);
        ASSERT_EQ(errorText(surface->onMousePressR(m)), "");
        EXPECT_EQ(str(clipboard.text), c.text);
        // Each click replaces the notification; the one going is released later.
        ASSERT_NE(surface->freqNotifyPopup(), nullptr);
        EXPECT_NE(surface->freqNotifyPopup(), shown);
        EXPECT_EQ(str(surface->freqNotifyPopup()->getShortName()).rfind("freq-notify", 0), 0u);
        shown = surface->freqNotifyPopup();
    }
    CClipboard::install(previous);
}

TEST_F(ControlSurface, TheWheelAndADoubleClickEditTheBandUnderThePointer)
{
    setBands({{1000.0, 0.0}});
    CAttrMap hover = mouse(px(0), py(0));
    ASSERT_EQ(errorText(surface->onMouseMove(hover)), "");
    ASSERT_EQ(surface->hoveredPoint(), (CControlSurfaceStructs::CPointRef{0, 0}));
    const double bw = num("cs-bw");
    size_t before = steps();
    CAttrMap wheel = mouse(px(0), py(0));
    wheel.setDouble("delta", 1.0);
    ASSERT_EQ(errorText(surface->onMouseWheel(wheel)), "");
    editor.poll();
    EXPECT_GT(num("cs-bw"), bw);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Band width change (1)");

    // The band is selected now; a double-click on it switches it off and remembers its type.
    ASSERT_EQ(press(px(0), py(0)), "");
    ASSERT_EQ(release(px(0), py(0)), "");
    before = steps();
    ASSERT_EQ(press(px(0), py(0), {"is-double-click"}), "");
    ASSERT_EQ(release(px(0), py(0)), "");
    EXPECT_EQ(num("cs-mode"), 0.0);
    EXPECT_EQ(num("cs-prevmode"), 1.0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Filter type change (1)");
    ASSERT_EQ(press(px(0), py(0), {"is-double-click"}), "");
    ASSERT_EQ(release(px(0), py(0)), "");
    EXPECT_EQ(num("cs-mode"), 1.0) << "and back on";
}

}  // namespace
