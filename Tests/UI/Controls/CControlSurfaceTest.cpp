// The control surface against a real instance: its points follow the band parameters, every
// edit is a parameter write gathered into one undo step per gesture, a click on the free area
// restarts the analyser, Alt+drag zooms the scroller view and Alt+double-click zooms out, the
// right button copies the frequency under the pointer, the wheel and a double-click edit the
// band under the pointer, Alt+drag edits the selected bands' bandwidth and both buttons with
// Ctrl their dynamics; beside the bands' response graph a press adds a band on the curve, and
// glued points stand on it; in slider mode every band is a slider; points show their numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "Other/CBrush.h"
#include "Other/CTintedColor.h"
#include "UI/CDynamicPalette.h"
#include "ControlSurfaceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Most of the fixtures further down derive from this one. They fill surfaceAttrs and the with...
// switches in their constructors, because those must stand before SetUp runs and the surface is
// made.
class ControlSurface : public ControlSurfaceFixture {
protected:
    // The plot's place of a frequency on the logarithmic axis from 20 Hz to 20 kHz: 20 Hz gives 0,
    // 20000 Hz gives 1, and 1000 Hz gives ln 50 / ln 1000, about 0.566. Tests go back the other
    // way with 20 * 1000^x.
    double xOf(double hz) { return std::log(hz / 20.0) / std::log(1000.0); }
    // Tests compare this count before and after a gesture, never with a fixed number, since
    // setting up the bands may leave steps of its own.
    size_t steps() { return undoTitles().size(); }
    // A view's redraw marks, taken (window pixels; the whole view when it is wholly marked).
    static std::vector<CViewRect> takeMarks(CView* v)
    {
        // Collecting also uses the marks up, so a test first calls this and drops the result; the
        // next call then holds just what was marked in between.
        CArray<CViewRect, 8> rects;
        v->collectRedrawRects(rects);
        return std::vector<CViewRect>(rects.begin(), rects.end());
    }
    // Whether every pixel of the rectangle lies in one of the marks.
    static bool covered(const std::vector<CViewRect>& marks, double left, double top, double right, double bottom)
    {
        // Rounds outwards, so a pixel that is only partly touched must be marked too: from 10.4 to
        // 11.2 both columns 10 and 11 are checked. A rectangle of no width on a whole pixel checks
        // nothing and counts as covered.
        for (int y = int(std::floor(top)); y < int(std::ceil(bottom)); ++y)
            for (int x = int(std::floor(left)); x < int(std::ceil(right)); ++x) {
                bool in = false;
                // Asks pixel by pixel, so a rectangle may be covered by several marks together.
                // The right and bottom bounds are exclusive: a mark at 10 with width 5 holds
                // columns 10 to 14.
                for (const CViewRect& r : marks) in = in || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
                if (!in) return false;
            }
        return true;
    }
    // The pixels of the view the marks cover.
    static double markedArea(const std::vector<CViewRect>& marks)
    {
        double a = 0.0;
        // Counts each pixel at most once, so overlapping marks do not add up to more than the
        // view. The scan runs from 0 to kWidth and kHeight; marks outside it are not counted.
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x) a += covered(marks, x, y, x + 1, y + 1);
        return a;
    }
};

// Bands are given out of frequency order on purpose: the point records keep the order of the
// parameters' elements, so point 0 stands right of point 1.
TEST_F(ControlSurface, PointsFollowTheBandParameters)
{
    setBands({{1000.0, 0.0}, {100.0, 12.0}, {10000.0, -24.0}});
    const CControlSurfaceStructs::CLayer* l = surface->layer(0);
    ASSERT_EQ(l->pointCount, 3);
    ASSERT_EQ(surface->drawnPointCount(), 3);
    // The gain axis runs from -24 to 24 dB, so y is (dB + 24) / 48: 0 dB gives 0.5, +12 dB gives
    // 0.75 and -24 dB gives 0.
    const struct {
        double x, y;
    } kExpected[] = {{xOf(1000.0), 0.5}, {xOf(100.0), 0.75}, {xOf(10000.0), 0.0}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(point(i)->x, kExpected[i].x, 1e-9);
        EXPECT_NEAR(point(i)->y, kExpected[i].y, 1e-9);
        // The two conversions must undo each other, because a drag writes through one and the echo
        // comes back through the other.
        EXPECT_NEAR(surface->viewToParam(0, 0, surface->paramToView(0, 0, 0.3)), 0.3, 1e-12);
        EXPECT_EQ(point(i)->filterMode, 1);
    }
    // Fewer bands: the records stay, only the count and the drawn points follow.
    setElement("cs-count", 0, 1.0);
    editor.poll();
    ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    EXPECT_EQ(l->pointCount, 1);
    EXPECT_EQ(surface->drawnPointCount(), 1);
    // The record of band 1 is still in memory, yet a reference beyond the count must not reach it.
    // A negative index and a first index that does not exist give null as well.
    EXPECT_EQ(surface->getPoint({0, 1}), nullptr);
    EXPECT_EQ(surface->getPoint({0, -1}), nullptr);
    EXPECT_EQ(surface->getPoint({1, 0}), nullptr);
}

// The points' colours come from the layer's swatch or else the surface's; with neither, the
// rebuild stops with its error and draws nothing, a hidden layer too.
TEST_F(ControlSurface, WithoutAColourSwatchTheRebuildStopsAndTheLayersOwnSwatchSuffices)
{
    setBands({{1000.0, 0.0}, {100.0, 12.0}});
    ASSERT_EQ(surface->drawnPointCount(), 2);
    auto* layer = at<CControlSurfaceLayer>("ui.main.cs.main");
    ASSERT_NE(layer, nullptr);
    // Setting a path that leads to no object succeeds; the error shows only when the points are
    // next rebuilt and the swatch is looked up.
    ASSERT_EQ(errorText(surface->setAttr(CString("color-swatch"), CString("ui.no-swatch"), true)), "");
    for (const char* hidden : {"false", "true"}) {
        SCOPED_TRACE(hidden);
        ASSERT_EQ(errorText(layer->setAttr(CString("is-hidden"), CString(hidden), true)), "");
        EXPECT_EQ(errorText(surface->updateDrawnPoints()), "Unable to locate color swatch");
        // Two points were drawn before, so a count of 0 shows that the failing rebuild does not
        // leave the old points standing.
        EXPECT_EQ(surface->drawnPointCount(), 0);
    }
    ASSERT_EQ(errorText(layer->setAttr(CString("is-hidden"), CString("false"), true)), "");
    // The surface's own path still leads nowhere at this point, so the two points that come back
    // can have taken their colours from the layer alone.
    ASSERT_EQ(errorText(layer->setAttr(CString("color-swatch"), CString("ui.swatch"), true)), "");
    EXPECT_EQ(errorText(surface->updateDrawnPoints()), "");
    EXPECT_EQ(surface->drawnPointCount(), 2);
}

TEST_F(ControlSurface, AddingABandIsOneStepWithTheTypeOfItsFrequency)
{
    // One frequency from each part of the range: the low one gets type 5, the middle one type 1
    // and the high one type 6. The bands are added one after another without clearing, so each
    // case also runs with the earlier bands present.
    const struct {
        double hz;
        int type;
    } kCases[] = {{50.0, 5}, {1000.0, 1}, {12000.0, 6}};
    int32_t n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hz);
        const size_t before = steps();
        // A quarter of the height down from the top is y = 0.75, which is 0.75 * 48 - 24 = +12 dB,
        // the gain expected below.
        ASSERT_EQ(errorText(surface->addPoint(0, false, -1, xOf(c.hz) * kWidth, 0.25 * kHeight)), "");
        editor.poll();
        // Raises n before comparing, so from here on n is the new count and n - 1 the index of the
        // band just added.
        EXPECT_EQ(num("cs-count"), ++n);
        EXPECT_NEAR(num("cs-freq", 0, n - 1), c.hz, c.hz * 0.01);
        EXPECT_NEAR(num("cs-gain", 0, n - 1), 12.0, 0.01);
        EXPECT_EQ(num("cs-mode", 0, n - 1), c.type);
        // This parameter counts from one: the band with index n - 1 is reported as n. The first
        // band added therefore gives 1.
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
    // Removal does not shift the list. With 100, 1000 and 5000 Hz, taking out index 0 copies the
    // last band there and lowers the count, which leaves 5000, 1000. Indexes held by a caller may
    // therefore name another band afterwards.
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
    // No poll runs between these two removals, so the second has to work from the count that the
    // first one left in the surface, not from an echo that arrives later.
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
    // Four moves of 10 pixels right and 5 up end 40 right and 20 up of the press. All four have to
    // end in the same undo step.
    for (int k = 1; k <= 4; ++k) ASSERT_EQ(move(x0 + 10.0 * k, y0 - 5.0 * k), "");
    EXPECT_NEAR(point(0)->x, xOf(1000.0) + 40.0 / (kWidth - 1.0), 1e-9) << "the point follows the pointer";
    ASSERT_EQ(release(x0 + 40.0, y0 - 20.0), "");
    // The inverse of xOf at the dragged place. Horizontal motion is divided by kWidth - 1, so that
    // the last pixel column stands for exactly 20 kHz; vertical motion is divided by kHeight.
    const double hz = 20.0 * std::pow(1000.0, xOf(1000.0) + 40.0 / (kWidth - 1.0));
    EXPECT_NEAR(num("cs-freq", 0, 0), hz, hz * 1e-3);
    // 20 pixels up are 20 / kHeight of the 48 dB range, starting from 0 dB.
    EXPECT_NEAR(num("cs-gain", 0, 0), 48.0 * 20.0 / kHeight, 0.01);
    EXPECT_NEAR(num("cs-freq", 0, 1), 100.0, 0.01) << "the other band stays";
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Control point position change (1)");
    EXPECT_EQ(num("cs-sel"), 1.0);

    // Ctrl holds x, Ctrl+Alt holds y; a held axis goes on from where it was held, without a jump.
    const double x1 = px(0), y1 = py(0);
    ASSERT_EQ(press(x1, y1), "");
    // With Ctrl the 30 pixels across are dropped and the 30 down are taken. Each move counts from
    // the pointer's last place, not from the press, which is what the following moves rely on.
    ASSERT_EQ(move(x1 + 30.0, y1 + 30.0, {"is-ctrl"}), "");
    EXPECT_NEAR(px(0), x1, 1e-9);
    EXPECT_NEAR(py(0), y1 + 30.0, 1e-9);
    // The pointer has not moved since the last event; only the held axis changes. Nothing may
    // move, so the 30 pixels dropped before are not made up.
    ASSERT_EQ(move(x1 + 30.0, y1 + 30.0, {"is-ctrl", "is-alt"}), "");
    EXPECT_NEAR(px(0), x1, 1e-9);
    EXPECT_NEAR(py(0), y1 + 30.0, 1e-9);
    // The pointer goes 10 across and 20 down. Now y is held, so the band is 10 across and still 30
    // down from where the drag began.
    ASSERT_EQ(move(x1 + 40.0, y1 + 50.0, {"is-ctrl", "is-alt"}), "");
    EXPECT_NEAR(px(0), x1 + 10.0, 1e-9);
    EXPECT_NEAR(py(0), y1 + 30.0, 1e-9);
    // The last 5 across and 10 down count on both axes: 10 + 5 = 15 and 30 + 10 = 40, although the
    // pointer itself is 45 and 60 away from the press.
    ASSERT_EQ(move(x1 + 45.0, y1 + 60.0), "");
    EXPECT_NEAR(px(0), x1 + 15.0, 1e-9);
    EXPECT_NEAR(py(0), y1 + 40.0, 1e-9);
    ASSERT_EQ(release(x1 + 45.0, y1 + 60.0), "");

    // A press the window takes back keeps the drag and no longer holds the echoes back.
    const double x2 = px(0), y2 = py(0), before2 = num("cs-reset");
    ASSERT_EQ(press(x2, y2), "");
    ASSERT_EQ(move(x2 - 20.0, y2), "");
    ASSERT_EQ(errorText(surface->onMouseCancel()), "");
    editor.poll();
    EXPECT_FALSE(surface->isPressed());
    EXPECT_FALSE(surface->layer(0)->param(CControlSurfaceStructs::kParamX)->isDeferring());
    // Reads the parameter's own value rather than the point, which shows that the 20 pixels were
    // written to the parameter and are not just drawn.
    EXPECT_NEAR(surface->paramToView(0, 0, surface->layer(0)->param(CControlSurfaceStructs::kParamX)->getNormalizedValue(0)[0]),
                (x2 - 20.0) / (kWidth - 1.0), 1e-6);
    // A cancelled press must not count as a click on the free area either, so the analyser's
    // trigger keeps its value.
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
        // Negative coordinates in the table mean the place of band 0, which is known only once the
        // bands are set.
        const double x = c.x < 0 ? px(0) : c.x, y = c.y < 0 ? py(0) : c.y;
        const double before = num("cs-reset");
        ASSERT_EQ(press(x, y, c.flags), "");
        // The release lies 3 pixels beside the press, so a small slip of the hand still has to
        // count as a click.
        ASSERT_EQ(release(x + 3.0, y, c.flags), "");
        // Only a change of the trigger counts, not its value: the second click turns it back to
        // what it was before the first, and that is a restart too.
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
    // Still 0 because nothing has written the attribute; a zoom of the 5 pixels drawn would have
    // set a small ratio here.
    EXPECT_EQ(zoomed->getAttrDouble("ratio-x"), 0.0);

    ASSERT_EQ(press(100.0, 50.0, {"is-alt"}), "");
    ASSERT_EQ(move(150.0, 100.0, {"is-alt"}), "");
    EXPECT_TRUE(surface->isZoomRect());
    // The width counts both end columns: from 100 to 150 is 150 - 100 + 1 = 51 pixels.
    EXPECT_EQ(surface->rect()[2], 51.0) << "the pointer's column is inside";
    // The release lies 50 pixels beyond the last move, and the zoom uses the release: from 100 to
    // 200 is a distance of 100 pixels. Here the distance counts, without the extra column of the
    // drawn rectangle.
    ASSERT_EQ(release(200.0, 100.0, {"is-alt"}), "");
    EXPECT_NEAR(zoomed->getAttrDouble("ratio-x"), 100.0 / (kWidth - 1.0), 1e-9);
    EXPECT_NEAR(zoomed->getAttrDouble("offset-x"), 100.0 / (kWidth - 1.0), 1e-9);
    EXPECT_EQ(num("cs-reset"), 0.0) << "a zoom is no click";

    // Panning right past the end stops at the end, the ratio kept.
    ASSERT_EQ(errorText(surface->panScrollerViews(2.0, 0.0)), "");
    // Ratio is the part shown and offset its left end, so the offset can be at most 1 - ratio. Any
    // more would show a part beyond the range.
    EXPECT_NEAR(zoomed->getAttrDouble("offset-x"), 1.0 - 100.0 / (kWidth - 1.0), 1e-9);
    EXPECT_NEAR(zoomed->getAttrDouble("ratio-x"), 100.0 / (kWidth - 1.0), 1e-9);

    ASSERT_EQ(press(10.0, 10.0, {"is-alt", "is-double-click"}), "");
    ASSERT_EQ(release(10.0, 10.0, {"is-alt"}), "");
    // Ratio 1 with offset 0 shows the full range; an offset left over from the earlier zoom would
    // push the view past its end.
    EXPECT_EQ(zoomed->getAttrDouble("ratio-x"), 1.0);
    EXPECT_EQ(zoomed->getAttrDouble("offset-x"), 0.0);
    EXPECT_EQ(num("cs-reset"), 0.0);
}

class ControlSurfaceZoomLabel : public ControlSurfaceFixture {
protected:
    void SetUp() override
    {
        // The child and the attribute that names it must be in the lists before the base SetUp,
        // which makes the surface from them. The label itself can be looked up only after that.
        surfaceChildren.push_back(DefNode::object("ui:view", "zoom-in-label", {{"is-hidden", "true"}}));
        surfaceAttrs.push_back({"zoom-in-label", ".zoom-in-label"});
        ControlSurfaceFixture::SetUp();
        label = at<CObject>("ui.main.cs.zoom-in-label");
        ASSERT_NE(label, nullptr);
    }
    CObject* label = nullptr;
};

TEST_F(ControlSurfaceZoomLabel, ShowsInsideTheZoomRectangleOnceItIsWideEnoughToRead)
{
    ASSERT_EQ(press(100.0, 50.0, {"is-alt"}), "");
    // The width includes both end columns: 100 to 106 is 7 pixels and 100 to 107 is 8, the first
    // width at which the label shows.
    ASSERT_EQ(move(106.0, 60.0, {"is-alt"}), "");
    EXPECT_EQ(label->getAttrInt("is-hidden"), 1) << "7 pixels wide";
    ASSERT_EQ(move(107.0, 60.0, {"is-alt"}), "");
    EXPECT_EQ(label->getAttrInt("is-hidden"), 0) << "8 pixels wide";
    // The label stands 4 pixels right of and 1 below the rectangle's top left corner: 100 + 4 and
    // 50 + 1.
    EXPECT_EQ(str(label->getAttrString("outer-border")), "l104 t51");
    // Dragged this way the corner moves with the pointer, so the label's place has to be worked
    // out again at each move: 60 + 4 and 20 + 1.
    ASSERT_EQ(move(60.0, 20.0, {"is-alt"}), "");
    EXPECT_EQ(str(label->getAttrString("outer-border")), "l64 t21") << "dragged up and left: its corner is the pointer's";
    ASSERT_EQ(release(60.0, 20.0, {"is-alt"}), "");
    EXPECT_EQ(label->getAttrInt("is-hidden"), 1);
}

// Keeps the text in memory, so the test can read what was copied without touching the system
// clipboard.
class TextClipboard : public CClipboard {
public:
    void readText(CString& target) override { target = text; }
    // The bytes come with a length and need not end in a zero, so the string is built from both.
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
    // The installed clipboard is a local object, so the previous one has to be put back before
    // this test returns; otherwise the pointer would outlive it.
    CClipboard::install(&clipboard);
    // The two ends of the axis and one place between: two thirds across is 20 * 1000^(2/3) = 20 *
    // 100 = 2000 Hz. The text has two decimals.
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
        // Comparing addresses works because the old notification is released later: it still
        // exists while the new one is made, so the two cannot share an address.
        EXPECT_NE(surface->freqNotifyPopup(), shown);
        // A search from position 0 that gives 0 means the name starts with this text; what may
        // follow it is left open.
        EXPECT_EQ(str(surface->freqNotifyPopup()->getShortName()).rfind("freq-notify", 0), 0u);
        shown = surface->freqNotifyPopup();
    }
    CClipboard::install(previous);
}

TEST_F(ControlSurface, TheWheelAndADoubleClickEditTheBandUnderThePointer)
{
    setBands({{1000.0, 0.0}});
    CAttrMap hover = mouse(px(0), py(0));
    // The wheel acts on the band found by the last pointer move, so the hover has to come first.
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
    // Type 0 is off. The type that was set, 1, is kept in the other parameter, and the second
    // double-click reads it back from there.
    EXPECT_EQ(num("cs-mode"), 0.0);
    EXPECT_EQ(num("cs-prevmode"), 1.0);
    ASSERT_EQ(steps(), before + 1);
    EXPECT_EQ(undoTitles().back(), "Filter type change (1)");
    ASSERT_EQ(press(px(0), py(0), {"is-double-click"}), "");
    ASSERT_EQ(release(px(0), py(0)), "");
    EXPECT_EQ(num("cs-mode"), 1.0) << "and back on";
}

TEST_F(ControlSurface, AltDragEditsTheSelectedBandwidthsAndBothButtonsWithCtrlTheirDynamics)
{
    setBands({{1000.0, 0.0}, {100.0, 0.0}});
    // 2.0 on the range 0 to 4 is 0.5 normalised, while band 0 keeps its default of 1.0, which is
    // 0.25. The different starts show that the drag adds to each band and does not set them to one
    // value.
    setElement("cs-bw", 1, 2.0);
    editor.poll();
    ASSERT_EQ(press(px(0), py(0)), "");
    ASSERT_EQ(release(px(0), py(0)), "");
    // Shift adds the second band to the selection; a plain press would leave that band selected
    // alone.
    ASSERT_EQ(press(px(1), py(1), {"is-shift"}), "");
    ASSERT_EQ(release(px(1), py(1), {"is-shift"}), "");
    ASSERT_EQ(surface->selection()->selected.count(), 2);
    const double x0 = px(0), y0 = py(0), hz = num("cs-freq", 0, 0);
    const size_t before = steps();

    // Only the horizontal motion counts, as plot widths of the normalised bandwidth (0..4 here).
    ASSERT_EQ(press(x0, y0, {"is-alt"}), "");
    ASSERT_EQ(move(x0 + 40.0, y0 - 30.0, {"is-alt"}), "");
    EXPECT_TRUE(surface->isBandwidthDrag());
    EXPECT_NEAR(point(0)->bandwidth, 0.25 + 40.0 / kWidth, 1e-9);
    EXPECT_NEAR(point(1)->bandwidth, 0.5 + 40.0 / kWidth, 1e-9) << "every selected band by the same amount";
    EXPECT_NEAR(px(0), x0, 1e-9) << "the band itself stays";
    EXPECT_NEAR(py(0), y0, 1e-9);
    // Pushed past the end the widest band stays at 1, and turning back acts at once.
    ASSERT_EQ(move(x0 + 400.0, y0, {"is-alt"}), "");
    EXPECT_EQ(point(1)->bandwidth, 1.0);
    EXPECT_NEAR(point(0)->bandwidth, 0.75, 1e-9);
    // The motion beyond the limit is forgotten, not saved up: 20 pixels back narrow the bands at
    // once, with no need to come back over the whole surplus first.
    ASSERT_EQ(move(x0 + 380.0, y0, {"is-alt"}), "");
    EXPECT_NEAR(point(1)->bandwidth, 1.0 - 20.0 / kWidth, 1e-9);
    // Letting go of Alt goes on as a point drag from where the band stood.
    ASSERT_EQ(move(x0 + 390.0, y0, {}), "");
    EXPECT_FALSE(surface->isBandwidthDrag());
    EXPECT_NEAR(px(0), x0, 1e-9);
    ASSERT_EQ(move(x0 + 400.0, y0, {}), "");
    EXPECT_NEAR(px(0), x0 + 10.0, 1e-9);
    ASSERT_EQ(release(x0 + 400.0, y0), "");
    // Times 4 brings the normalised width back to the parameter's range of 0 to 4.
    EXPECT_NEAR(num("cs-bw", 0, 1), 4.0 * (1.0 - 20.0 / kWidth), 1e-6);
    EXPECT_NEAR(num("cs-bw", 0, 0), 4.0 * (0.75 - 20.0 / kWidth), 1e-6);
    EXPECT_GT(num("cs-freq", 0, 0), hz);
    // The gesture changed the bandwidths first and then the position, and still leaves one step,
    // because the step is closed by the release and not by a change of what is dragged.
    ASSERT_EQ(steps(), before + 1) << "one step for the gesture";

    // Both buttons with Ctrl: the dynamics.
    const double x1 = px(0), y1 = py(0), dyn = point(0)->dynamics;
    ASSERT_EQ(press(x1, y1, {"is-ctrl"}), "");
    // The press alone with Ctrl would start a point drag that holds x. The right button reported
    // with the move is what turns the gesture into a dynamics drag.
    ASSERT_EQ(move(x1 - 40.0, y1, {"is-ctrl", "is-button-r"}), "");
    EXPECT_TRUE(surface->isDynamicsDrag());
    EXPECT_NEAR(point(0)->dynamics, dyn - 40.0 / kWidth, 1e-9);
    EXPECT_NEAR(px(0), x1, 1e-9);
    ASSERT_EQ(release(x1 - 40.0, y1), "");
    EXPECT_NEAR(num("cs-dyn", 0, 0), dyn - 40.0 / kWidth, 1e-6);
    // Both bands start from the same default dynamics, so the value read from band 0 serves for
    // band 1 as well.
    EXPECT_NEAR(num("cs-dyn", 0, 1), dyn - 40.0 / kWidth, 1e-6);
}

// Drags as the drag tracker runs them: finer with Shift by the user's setting, several
// selected bands scaled about the middle, neighbours kept apart, segments grabbed between two
// points.
class ControlSurfaceDrags : public ControlSurface {
protected:
    // Assigned, not appended: a fixture derived from this one that assigns its own list drops this
    // attribute, and with it the scaling.
    ControlSurfaceDrags() { surfaceAttrs = {{"is-scale-multiple-points", "true"}}; }
    void SetUp() override
    {
        ControlSurface::SetUp();
        // Shift steps a tenth.
        ASSERT_EQ(load(DefNode::object("ui:global-settings", "global-settings", {{"shift-key-precision", "1"}})), "");
    }
    // y of a gain in dB on the fixture's -24..24 range.
    static double yOf(double db) { return (db + 24.0) / 48.0; }
    void select(std::initializer_list<int32_t> points)
    {
        // Clears first, so that the selection is exactly the bands given, whatever an earlier
        // press left selected.
        surface->selection()->clear(true);
        for (int32_t i : points) surface->selection()->add({0, i}, true);
    }
};

TEST_F(ControlSurfaceDrags, ShiftMovesABandAFineFactorAsFarAndTheTrackerRunsForTheDrag)
{
    setBands({{1000.0, 0.0}});
    const double x0 = px(0), y0 = py(0);
    EXPECT_FALSE(surface->dragTracker().isActive());
    ASSERT_EQ(press(x0, y0), "");
    EXPECT_TRUE(surface->dragTracker().isActive()) << "the readouts follow the dragged band";
    // The factor is applied to the motion of each event: four moves of 10 pixels count 1 pixel
    // each.
    for (int k = 1; k <= 4; ++k) ASSERT_EQ(move(x0 + 10.0 * k, y0 - 10.0 * k, {"is-shift"}), "");
    EXPECT_NEAR(px(0), x0 + 4.0, 1e-9) << "a tenth of 40 px across";
    EXPECT_NEAR(py(0), y0 - 4.0, 1e-9) << "and up";
    // Shift let go: the rest of the motion counts whole again.
    ASSERT_EQ(move(x0 + 50.0, y0 - 40.0), "");
    EXPECT_NEAR(px(0), x0 + 14.0, 1e-9);
    ASSERT_EQ(release(x0 + 50.0, y0 - 40.0), "");
    EXPECT_FALSE(surface->dragTracker().isActive());
    EXPECT_NEAR(num("cs-gain", 0, 0), 48.0 * 4.0 / kHeight, 0.01);
}

TEST_F(ControlSurfaceDrags, SeveralSelectedBandsScaleTheirGainsAboutTheMiddle)
{
    // +12 dB is the farthest from the middle: it follows the pointer; -6 dB and 0 dB scale along.
    setBands({{100.0, 12.0}, {1000.0, -6.0}, {5000.0, 0.0}});
    select({0, 1, 2});
    ASSERT_EQ(press(px(0), py(0)), "");
    ASSERT_EQ(move(px(0), py(0) - 10.0), "");
    // The point's place is read again after the first move, so the two moves add up to 20 pixels.
    ASSERT_EQ(move(px(0), py(0) - 10.0), "");
    const double lifted = yOf(12.0) + 20.0 / kHeight;
    EXPECT_NEAR(point(0)->y, lifted, 1e-9) << "the pressed band, farthest out, follows the pointer";
    // The factor by which the pressed band's distance from 0.5 has grown; the others must grow by
    // the same. If it went from 0.75 to 0.85, g would be 0.35 / 0.25 = 1.4, and -6 dB at 0.375
    // would go to 0.5 - 0.125 * 1.4 = 0.325.
    const double g = (lifted - 0.5) / (yOf(12.0) - 0.5);
    EXPECT_NEAR(point(1)->y, 0.5 + (yOf(-6.0) - 0.5) * g, 1e-9) << "the others in proportion";
    EXPECT_NEAR(point(2)->y, 0.5, 1e-12) << "0 dB never moves";
    EXPECT_NEAR(point(1)->x, xOf(1000.0), 1e-9);
    ASSERT_EQ(release(px(0), py(0)), "");
    EXPECT_EQ(undoTitles().back(), "Control points group position change (1)") << "one step, the gains";

    // Pressed on the band across the middle, the farthest one moves against the pointer: the
    // pointer up brings every gain nearer 0 dB.
    setBands({{100.0, 12.0}, {1000.0, -6.0}, {5000.0, 0.0}});
    select({0, 1, 2});
    ASSERT_EQ(press(px(1), py(1)), "");
    ASSERT_EQ(move(px(1), py(1) - 12.0), "");
    // The farthest band takes the pointer's full 12 pixels, but downwards. The pressed band, half
    // as far from the middle, moves by half of that, so it does not stay under the pointer.
    EXPECT_NEAR(point(0)->y, yOf(12.0) - 12.0 / kHeight, 1e-9);
    EXPECT_GT(point(1)->y, yOf(-6.0)) << "-6 dB rises towards the middle";
    EXPECT_LT(point(1)->y, 0.5);
    ASSERT_EQ(release(px(1), py(1)), "");
}

TEST_F(ControlSurfaceDrags, NeighboursKeepTheLayersMinimumDistance)
{
    // Across (not a vertical layer), 0.1 apart: a band dragged onto its lower neighbour at 0.4
    // stops at 0.5, onto its upper one 0.1 before it.
    auto* layerObject = at<CObject>("ui.main.cs.main");
    ASSERT_NE(layerObject, nullptr);
    ASSERT_EQ(errorText(layerObject->setAttr(CString("is-vertical"), CString("0"), true)), "");
    // The distance is in parts of the plot's width, like the points' x, and not in pixels or Hz.
    ASSERT_EQ(errorText(layerObject->setAttr(CString("min-distance"), CString("0.1"), true)), "");
    // The place 0.4 turned into a frequency, about 317 Hz, because bands are set in Hz while the
    // limits are checked as places.
    const double hz = [](double x) { return 20.0 * std::pow(1000.0, x); }(0.4);
    setBands({{hz, 0.0}, {20.0 * std::pow(1000.0, 0.7), 0.0}, {20.0 * std::pow(1000.0, 0.9), 0.0}});
    ASSERT_NEAR(point(0)->x, 0.4, 1e-6);
    select({1});
    ASSERT_EQ(press(px(1), py(1)), "");
    ASSERT_EQ(move(px(1) - 200.0, py(1)), "");
    EXPECT_NEAR(point(1)->x, 0.5, 1e-6);
    // Starts from where the band stopped, not from where the pointer was. The limit on this side
    // is 0.9 - 0.1 = 0.8.
    ASSERT_EQ(move(px(1) + 200.0, py(1)), "");
    EXPECT_NEAR(point(1)->x, 0.8, 1e-6);
    ASSERT_EQ(release(px(1), py(1)), "");
}

// Without scaling: the two ends of a segment move together.
class ControlSurfaceSegments : public ControlSurfaceDrags {
protected:
    ControlSurfaceSegments()
    {
        // Replaces the list the base constructor filled, so the bands' gains are not scaled
        // together here and both ends of a segment move by the same amount.
        surfaceAttrs = {{"is-draw-segments", "true"}, {"brush-size-segment", "1.8"}, {"brush-size-hovered-segment", "2.5"}};
    }
    // The brushes of the strokes the surface draws, in list order.
    std::vector<const CBrush*> strokes()
    {
        // The draw list is filled by this call. Without it the loop would read the list of an
        // earlier frame and miss a change of the hovered segment.
        surface->prepareDraw();
        std::vector<const CBrush*> out;
        for (int32_t i = 0; i < surface->drawItemCount(); ++i)
            if (surface->drawItem(i).kind == CControlSurfaceVisual::kStroke) out.push_back(surface->drawItem(i).brush);
        return out;
    }
};

TEST_F(ControlSurfaceSegments, SegmentsAreStrokesOfTheirBrushAndTheHoveredOneIsWider)
{
    setBands({{100.0, 0.0}, {1000.0, 6.0}, {5000.0, 0.0}});
    ASSERT_EQ(surface->segmentCount(), 2);
    const CBrush* plain = CBrush::getForRadius(1.8);
    const CBrush* wide = CBrush::getForRadius(2.5);
    // Brushes are compared by address below, so the test relies on one shared brush for each
    // radius. It would prove nothing if both radii gave the same one.
    ASSERT_NE(plain, wide);
    EXPECT_EQ(strokes(), (std::vector<const CBrush*>{plain, plain}));
    // The pointer over the second segment, away from its ends.
    ASSERT_EQ(move((px(1) + px(2)) / 2.0, (py(1) + py(2)) / 2.0), "");
    EXPECT_EQ(strokes(), (std::vector<const CBrush*>{plain, wide}));
}

TEST_F(ControlSurfaceSegments, AGrabbedSegmentMovesItsEndsUpAndDownFreelyWithCtrl)
{
    setBands({{100.0, 0.0}, {5000.0, 0.0}});
    ASSERT_EQ(surface->segmentCount(), 1);
    // The middle of the segment, away from both ends.
    const double mx = (px(0) + px(1)) / 2.0, my = (py(0) + py(1)) / 2.0;
    const double x0 = point(0)->x, x1 = point(1)->x;
    ASSERT_EQ(press(mx, my), "");
    ASSERT_EQ(surface->selection()->selected.count(), 2) << "both ends";
    // The 30 pixels across are ignored and the 20 up move both ends by 20 / kHeight.
    ASSERT_EQ(move(mx + 30.0, my - 20.0), "");
    EXPECT_NEAR(point(0)->x, x0, 1e-9) << "only up and down";
    EXPECT_NEAR(point(1)->x, x1, 1e-9);
    EXPECT_NEAR(point(0)->y, 0.5 + 20.0 / kHeight, 1e-9);
    EXPECT_NEAR(point(1)->y, 0.5 + 20.0 / kHeight, 1e-9);
    // With Ctrl the horizontal motion counts from this event on: 40 - 30 = 10 pixels, and the 30
    // ignored before are not made up.
    ASSERT_EQ(move(mx + 40.0, my - 20.0, {"is-ctrl"}), "");
    EXPECT_NEAR(point(0)->x, x0 + 10.0 / (kWidth - 1.0), 1e-9) << "with Ctrl across as well, from where it was";
    ASSERT_EQ(release(mx + 40.0, my - 20.0), "");
    // Nothing was selected before the press, so the count goes back to 0; the two ends were
    // selected just for the grab.
    EXPECT_EQ(surface->selection()->selected.count(), 0) << "the selection before the grab comes back";
}

// The bands' summed response drawn beside the surface.
class ControlSurfaceOnGraph : public ControlSurface {
protected:
    ControlSurfaceOnGraph() { withGraph = true; }
    // The graph takes the bands as they stand and draws their response.
    void drawGraph()
    {
        // The poll comes first, so that the graph draws the bands as they are now and not as they
        // were before the last change.
        editor.poll();
        graph->prepareDraw();
    }
    double curveY(double x)
    {
        bool found = false;
        const double v = graph->getCurveValue(-1, x, &found, -1.0);
        // Fails at the place asked for if the curve has no value there, so that the fallback of -1
        // is not taken for a real level.
        EXPECT_TRUE(found) << x;
        return v;
    }
    std::string hover(double x, double y)
    {
        CAttrMap m = mouse(x, y);
        return errorText(surface->onMouseMove(m));
    }
};

TEST_F(ControlSurfaceOnGraph, APressBesideTheResponseCurveAddsABandThereAndDragsIt)
{
    setBands({{1000.0, 12.0}});
    drawGraph();
    ASSERT_GT(graph->curveCount(), 0);
    ASSERT_EQ(errorText(surface->onMouseEnter()), "");
    // Curve values grow upwards and pixels downwards, hence 1 minus the value.
    const double x = xOf(4000.0) * (kWidth - 1.0), y = (1.0 - curveY(xOf(4000.0))) * kHeight;
    ASSERT_EQ(hover(x, y - 5.0), "");
    // The target: the curve's point nearest the pointer.
    const double tx = surface->snapAddX() * kWidth, ty = (1.0 - surface->snapAddY()) * kHeight;
    // The curve's point straight below the pointer is 5 pixels away, so the nearest one cannot be
    // farther than that.
    EXPECT_LE(std::hypot(tx - x, ty - (y - 5.0)), 5.0);
    EXPECT_NEAR(ty, (1.0 - curveY(surface->snapAddX())) * kHeight, 1.0) << "on the curve";
    ASSERT_EQ(hover(px(0), py(0) - 3.0), "");
    // 0 here means there is no target. The hover above has set one, so this also shows that it is
    // cleared and not left standing.
    EXPECT_EQ(surface->snapAddX(), 0.0) << "beside a band a press grabs the band";

    ASSERT_EQ(hover(x, y - 5.0), "");
    // Noted before the press, as the new band is measured from this place and not from the
    // pointer's.
    const double target = surface->snapAddX();
    const size_t before = steps();
    ASSERT_EQ(press(x, y - 5.0), "");
    // Half a pixel is too little to count as a drag, so the band is not made yet; a mere click
    // near the curve adds none.
    ASSERT_EQ(move(x + 0.5, y - 5.0), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 1.0) << "nothing yet within a pixel of the press";
    // Measured from the press, this is 20 pixels right and 20 up, from y - 5 to y - 25.
    ASSERT_EQ(move(x + 20.0, y - 25.0), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 2.0);
    EXPECT_EQ(surface->selection()->selected.count(), 1);
    EXPECT_NEAR(point(1)->x, target + 20.0 / (kWidth - 1.0), 1e-6) << "the new band follows the pointer from the press";
    // The band starts at 0 dB, at the middle, and not at the curve's height: the curve is the sum
    // of the bands, and the new one adds nothing to it until it is moved.
    EXPECT_NEAR(point(1)->y, 0.5 + 20.0 / kHeight, 1e-6) << "from the middle level";
    ASSERT_EQ(release(x + 20.0, y - 25.0), "");
    const double hz = 20.0 * std::pow(1000.0, target + 20.0 / (kWidth - 1.0));
    EXPECT_NEAR(num("cs-freq", 0, 1), hz, hz * 1e-3);
    EXPECT_NEAR(num("cs-gain", 0, 1), 48.0 * 20.0 / kHeight, 0.01);
    EXPECT_EQ(num("cs-reset"), 0.0) << "the press was no click";
    // Two steps: the add and then the drag. The title of the add is therefore looked up one before
    // the last.
    ASSERT_EQ(steps(), before + 2);
    EXPECT_EQ(undoTitles()[undoTitles().size() - 2], "Control point add (1)");
}

TEST_F(ControlSurfaceOnGraph, ABandDragMarksTheStripWhereTheCurveMovedAndAnUnchangedCurveNothing)
{
    setBands({{1000.0, 12.0}, {4000.0, -6.0}});
    drawGraph();
    ASSERT_EQ(graph->curveCount(), 1);
    takeMarks(graph);
    // A copy, not a reference: the vertices are changed in place by the drag, and the old ones are
    // needed for the comparison.
    const CArray<CPolyPoint, 4> before = graph->curve(0).vertices;
    const double x0 = px(0), y0 = py(0);
    ASSERT_EQ(press(x0, y0), "");
    ASSERT_EQ(move(x0 + 6.0, y0 - 4.0), "");
    editor.poll();
    // Has to be asked before the marks are taken. If the whole view were marked, the coverage
    // check below would pass without showing anything.
    ASSERT_FALSE(graph->isWhollyDirty()) << "a band drag marks the strip the curve moved in";
    const std::vector<CViewRect> marks = takeMarks(graph);
    const CArray<CPolyPoint, 4>& after = graph->curve(0).vertices;
    // Old and new vertices are compared by index, which needs the same number of them in both
    // curves.
    ASSERT_EQ(after.count(), before.count());
    // Each moved vertex with the segments that reach it, old and new, and the stroke's width.
    int moved = 0;
    for (int32_t k = 0; k < after.count(); ++k) {
        if (after[k].y == before[k].y) continue;
        ++moved;
        // A vertex that moves also moves the two segments that meet in it, so the area reaches
        // from the vertex before to the one after. The first and last vertex have a neighbour on
        // one side only and use themselves on the other.
        const int32_t a = k > 0 ? k - 1 : k, b = k + 1 < after.count() ? k + 1 : k;
        double top = 1e9, bottom = -1e9;
        // Both positions count: the old line has to be wiped and the new one drawn.
        for (int32_t i = a; i <= b; ++i)
            for (double y : {before[i].y, after[i].y}) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        // Two pixels on each side for the stroke's width, cut off at the view's border, where
        // nothing can be marked.
        ASSERT_TRUE(covered(marks, std::max(0.0, after[a].x - 2.0), std::max(0.0, top - 2.0), std::min(kWidth, after[b].x + 2.0),
                            std::min(kHeight, bottom + 2.0)))
            << "vertex " << k;
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(markedArea(marks), 0.75 * kWidth * kHeight) << "the rows the curve never reached stay";
    ASSERT_EQ(release(px(0), py(0)), "");
    editor.poll();
    drawGraph();
    // Drawing and taking the marks first leaves none behind, so whatever is found below comes from
    // the call that follows.
    takeMarks(graph);
    // A change that leaves the curve as it was marks nothing.
    ASSERT_EQ(errorText(graph->onFilterResponseChange()), "");
    EXPECT_FALSE(graph->isWhollyDirty());
    EXPECT_EQ(graph->getDirtyRectCount(), 0);
}

TEST_F(ControlSurfaceOnGraph, GluedPointsStandOnTheResponseCurve)
{
    setBands({{1000.0, 12.0}, {4000.0, -6.0}});
    drawGraph();
    EXPECT_FALSE(surface->isGlueValid());
    ASSERT_EQ(errorText(surface->setAttr(CString("is-glued-mode"), CString("true"), true)), "");
    // Setting the mode is not enough: the heights are read from the curve by this call, and they
    // count as valid after it.
    ASSERT_EQ(errorText(surface->updateGraph()), "");
    ASSERT_TRUE(surface->isGlueValid());
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(point(i)->gluedY, curveY(point(i)->rawX), 1e-9) << i;
        EXPECT_NEAR(surface->drawnPoint(i)->y, (1.0 - point(i)->gluedY) * kHeight, 1e-6) << "drawn on the curve";
        EXPECT_GT(point(i)->slopeFactor, 0.0);
        EXPECT_LE(point(i)->slopeFactor, 1.0);
    }
    // The point at 4 kHz has its own gain of -6 dB, y = 0.375, but the curve there also holds what
    // the +12 dB band adds. Without this difference the checks above could pass with the mode off.
    EXPECT_GT(std::fabs(point(1)->gluedY - point(1)->y), 0.01) << "the summed curve is not the band's own gain";
    ASSERT_EQ(errorText(surface->setAttr(CString("is-glued-mode"), CString("false"), true)), "");
    EXPECT_FALSE(surface->isGlueValid());
    // The points keep their drawn places until they are rebuilt, so the rebuild has to come before
    // the place is checked.
    ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    EXPECT_NEAR(surface->drawnPoint(1)->y, (1.0 - point(1)->y) * kHeight, 1e-6);
}

// The surface in slider mode over pictures of 30 x 30 knobs.
class ControlSurfaceSliders : public ControlSurface {
protected:
    ControlSurfaceSliders()
    {
        withPictures = true;
        surfaceAttrs = {{"is-slider-mode", "true"}};
    }
    void layout()
    {
        // Runs the surface through a new layout with its whole area, after which the plot's
        // margins, the bars and the knobs' places are up to date.
        const CViewRect r{0.0, 0.0, kWidth, kHeight};
        ASSERT_EQ(errorText(surface->handleViewAreaUpdate(r, r)), "");
    }
    double knobX(int32_t i) { return surface->drawnPoint(i)->x; }
    double knobY(int32_t i) { return surface->drawnPoint(i)->y; }
};

TEST_F(ControlSurfaceSliders, EveryBandIsASliderWhoseKnobReachesBothEndsAndADoubleClickResetsIt)
{
    setBands({{1000.0, 12.0}, {100.0, -6.0}});
    // A failed ASSERT inside a helper ends just the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(layout());
    // Two vertical sliders side by side: half a knob of margin around the plot.
    EXPECT_EQ(surface->plotLeft(), 15.0);
    EXPECT_EQ(surface->plotTop(), 15.0);
    // Half of the 30 pixel knob on each side, 15 + 15, so that at either end of its bar the knob
    // still lies wholly inside the view.
    EXPECT_EQ(surface->plotWidth(), kWidth - 30.0);
    EXPECT_EQ(surface->plotHeight(), kHeight - 30.0);
    ASSERT_EQ(surface->sliderCount(), 2);
    const CControlSurfaceStructs::CSliderBar& bar = surface->slider(1);
    EXPECT_EQ(bar.ref, (CControlSurfaceStructs::CPointRef{0, 1}));
    EXPECT_EQ(bar.bar.y, 15.0);
    EXPECT_EQ(bar.bar.height, kHeight - 30.0);
    EXPECT_NEAR(bar.bar.x + bar.bar.width / 2.0, knobX(1), 0.5) << "the bar runs through its knob";
    // The way down is (24 - 12) / 48 = 0.25 of the bar, measured from its top at 15.
    EXPECT_NEAR(knobY(0), 15.0 + (kHeight - 30.0) * 0.25, 1e-6) << "+12 of -24..24 a quarter down";
    // Only 65 % of the knob's width reacts, 19.5 of 30 pixels, which leaves room between
    // neighbouring sliders.
    EXPECT_NEAR(surface->drawnPoint(0)->hit.width, 30.0 * 0.65, 1e-9) << "narrower across its bar";
    EXPECT_EQ(surface->hairlineCount(), 2) << "tick rulers beside each bar";
    // Grooves and knobs are drawn.
    ASSERT_TRUE(surface->prepareDraw());
    int32_t pictures = 0;
    for (int32_t i = 0; i < surface->drawItemCount(); ++i) pictures += surface->drawItem(i).kind == CControlSurfaceVisual::kImage;
    EXPECT_EQ(pictures, 2 * 3 + 2) << "three groove pieces and a knob each (the style hides shadows)";

    // Dragged, a knob moves along its bar only as far as the plot reaches.
    ASSERT_EQ(press(knobX(1), knobY(1)), "");
    // Far above the view and 30 pixels aside: the gain stops at the top of its range, +24 dB, and
    // does not run on beyond it.
    ASSERT_EQ(move(knobX(1) + 30.0, -500.0), "");
    ASSERT_EQ(release(knobX(1) + 30.0, -500.0), "");
    EXPECT_NEAR(num("cs-gain", 0, 1), 24.0, 1e-6);
    EXPECT_TRUE(surface->selection()->selected.isEmpty()) << "a slider is selected only while dragged";
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_NEAR(knobY(1), 15.0, 1e-6);

    const size_t before = steps();
    ASSERT_EQ(press(knobX(1), knobY(1), {"is-double-click"}), "");
    ASSERT_EQ(release(knobX(1), knobY(1)), "");
    EXPECT_EQ(num("cs-gain", 0, 1), 0.0);
    // The reset covers the frequency too: this band stood at 100 Hz and goes to the default of
    // 1000 Hz.
    EXPECT_EQ(num("cs-freq", 0, 1), 1000.0);
    EXPECT_NEAR(num("cs-gain", 0, 0), 12.0, 1e-9) << "the other band stays";
    EXPECT_GT(steps(), before);
}

// The surface over pictures of 20 x 20 points.
class ControlSurfacePictures : public ControlSurface {
protected:
    ControlSurfacePictures() { withPictures = true; }
};

TEST_F(ControlSurfacePictures, ADragMarksWhereTheMovedPointWasAndIsAndNothingElse)
{
    setBands({{1000.0, 12.0}, {100.0, -6.0}});
    const double x0 = px(0), y0 = py(0);
    ASSERT_EQ(press(x0, y0), "");
    // The frame after the press: the point with its outline as the current point.
    ASSERT_TRUE(surface->prepareDraw());
    // The press itself marks the point and its outline; taking those marks now leaves just what
    // the move adds.
    takeMarks(surface);
    // Copied as numbers, since the drawn point is updated by the move and would then give the new
    // place for both checks.
    const int32_t wx = surface->drawnPoint(0)->windowX, wy = surface->drawnPoint(0)->windowY;
    ASSERT_EQ(move(x0 + 30.0, y0 + 10.0), "");
    ASSERT_FALSE(surface->isWhollyDirty()) << "a drag marks the pictures it moves, not the surface";
    const std::vector<CViewRect> marks = takeMarks(surface);
    // The point's picture (20 x 20 from its position) where it was and where it is now.
    EXPECT_TRUE(covered(marks, wx, wy, wx + 20, wy + 20)) << "where it was";
    const CControlSurfaceStructs::CDrawnPoint* d = surface->drawnPoint(0);
    EXPECT_TRUE(covered(marks, d->windowX, d->windowY, d->windowX + 20, d->windowY + 20)) << "where it is";
    // One pixel in the middle of the other point is enough to show that its picture is not drawn
    // again.
    EXPECT_FALSE(covered(marks, px(1), py(1), px(1) + 1.0, py(1) + 1.0)) << "the other point stays";
    EXPECT_LT(markedArea(marks), 0.1 * kWidth * kHeight);
    ASSERT_EQ(release(px(0), py(0)), "");
}

TEST_F(ControlSurfacePictures, ColorizedBandsTurnEachPictureByItsPlaceButNotABandThatIsOff)
{
    setBands({{100.0, 0.0}, {1000.0, 0.0}, {10000.0, 0.0}});
    // Type 0 switches the third band off, so it must be left out of the colouring below.
    setElement("cs-mode", 2, 0.0);
    editor.poll();
    ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    // Finds a band's picture in two steps: first the drawn point that refers to the band, since
    // drawn order need not be band order, then the item with image 0 at that point's window
    // position. Null if either is missing, which the callers check.
    auto pictureOf = [&](int32_t point) -> const CControlSurfaceVisual::CDrawItem* {
        const CControlSurfaceStructs::CDrawnPoint* d = nullptr;
        for (int32_t i = 0; i < surface->drawnPointCount(); ++i)
            if (surface->drawnPoint(i)->ref.point == point) d = surface->drawnPoint(i);
        for (int32_t i = 0; d && i < surface->drawItemCount(); ++i)
            if (surface->drawItem(i).image == 0 && surface->drawItem(i).x1 == d->windowX && surface->drawItem(i).y1 == d->windowY)
                return &surface->drawItem(i);
        return nullptr;
    };
    ASSERT_TRUE(surface->prepareDraw());
    ASSERT_NE(pictureOf(2), nullptr);
    const CColor* offColour = pictureOf(2)->color;

    CColor mod;
    CColor::buildRamp(mod, 200, 120, 40);
    at<CDynamicPalette>("ui.palette")->setColor("PointMod", mod);
    const CColor* modifier = at<CDynamicPalette>("ui.palette")->findColor("PointMod");
    ASSERT_EQ(errorText(surface->setAttr(CString("colorized-bands-color-modifier"), CString("/PointMod"), true)), "");
    ASSERT_EQ(errorText(surface->setAttr(CString("colorized-bands-enable"), CString("true"), true)), "");
    // The colours go into the draw list here, so the items are looked up again afterwards and not
    // kept from the earlier list.
    ASSERT_TRUE(surface->prepareDraw());
    for (int32_t point : {0, 1}) {
        SCOPED_TRACE(point);
        const CControlSurfaceVisual::CDrawItem* item = pictureOf(point);
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->color, nullptr);
        // The hue of the point's place across the view, through the modifier.
        CTintedColor want;
        double r = 0.0, g = 0.0, b = 0.0;
        // The hue comes from the picture's left edge as a part of the view's width, not from the
        // band's frequency: a picture a quarter across gets the hue 0.25.
        CColor::hueToRGB(r, g, b, item->x1 / kWidth);
        updateTintedColor(want, r, g, b, modifier, true);
        // Colours are compared by the pixels they produce at two shades, since the surface and the
        // test each build their own colour object.
        for (int shade : {64, 255}) EXPECT_EQ(item->color->shadePixel(shade), want.color.shadePixel(shade)) << shade;
    }
    EXPECT_NE(pictureOf(0)->color->shadePixel(255), pictureOf(1)->color->shadePixel(255));
    EXPECT_EQ(pictureOf(2)->color, offColour) << "a band that is off keeps its colour";
}

TEST_F(ControlSurfacePictures, BandHidingDrawsOnlyTheMarkedBandsWhileTheyAreDraggedAndTheirOwnPictures)
{
    setBands({{100.0, 0.0}, {1000.0, 0.0}, {10000.0, 6.0}});
    ASSERT_EQ(errorText(surface->setAttr(CString("is-band-hiding-enabled"), CString("true"), true)), "");
    auto images = [&] {
        std::vector<int> out;
        for (int32_t i = 0; i < surface->drawItemCount(); ++i) out.push_back(surface->drawItem(i).image);
        return out;
    };
    const double x0 = px(1), y0 = py(1);
    ASSERT_EQ(press(x0, y0), "");
    ASSERT_TRUE(surface->prepareDraw());
    // Before the band moves every band is drawn, the marked one and its outline in their own pictures.
    EXPECT_EQ(images(), (std::vector<int>{0, 300, 0, 320}));
    ASSERT_EQ(move(x0 + 20.0, y0), "");
    ASSERT_TRUE(surface->prepareDraw());
    EXPECT_EQ(images(), (std::vector<int>{300})) << "the dragged band alone, without outline";
    ASSERT_EQ(release(x0 + 20.0, y0), "");
    ASSERT_TRUE(surface->prepareDraw());
    // The release ends the hiding, so the list is again the one before the move.
    EXPECT_EQ(images(), (std::vector<int>{0, 300, 0, 320}));
}

// A selection rectangle outlines the bands inside it before the release selects them.
class ControlSurfaceArea : public ControlSurfacePictures {
protected:
    ControlSurfaceArea() { surfaceAttrs = {{"is-selection-area-enabled", "true"}}; }
};

TEST_F(ControlSurfaceArea, TheBandsInsideTheRectangleBeingDrawnAreOutlined)
{
    setBands({{100.0, 0.0}, {1000.0, 0.0}, {10000.0, 6.0}});
    auto outlined = [&] {
        // Image 10 is the outline. Its place and opacity are kept, so the result can be matched to
        // the points it surrounds.
        std::vector<std::pair<int, double>> out;
        for (int32_t i = 0; i < surface->drawItemCount(); ++i)
            if (surface->drawItem(i).image == 10) out.push_back({surface->drawItem(i).x1, surface->drawItem(i).opacity});
        return out;
    };
    // From the free area left of the first band to beyond the second.
    ASSERT_EQ(press(px(0) - 20.0, py(0) - 20.0), "");
    ASSERT_EQ(move(px(1) + 20.0, py(1) + 20.0), "");
    // With nothing selected yet, the outlines found below can only come from the rectangle.
    ASSERT_TRUE(surface->selection()->selected.isEmpty());
    ASSERT_TRUE(surface->prepareDraw());
    // Half opacity sets these outlines apart as a preview. The third band, at 10 kHz, lies right
    // of the rectangle and gets none.
    const std::vector<std::pair<int, double>> want = {{surface->drawnPoint(0)->windowX, 0.5}, {surface->drawnPoint(1)->windowX, 0.5}};
    EXPECT_EQ(outlined(), want);
    ASSERT_EQ(release(px(1) + 20.0, py(1) + 20.0), "");
    EXPECT_EQ(surface->selection()->selected.count(), 2) << "the release selects them";
}

// The points as one simple curve.
class ControlSurfaceSimpleCurve : public ControlSurfacePictures {
protected:
    ControlSurfaceSimpleCurve() { surfaceAttrs = {{"is-simple-xy-param-mode", "true"}}; }
};

TEST_F(ControlSurfaceSimpleCurve, TheEndsOfTheCurveAreBiggerAndDrawnInPicturesOfTheirOwn)
{
    // Given in the order 1000, 100, 10000 Hz, but drawn by frequency: the point drawn in the
    // middle is band 0. An end is therefore decided by place, not by band index.
    setBands({{1000.0, 0.0}, {100.0, 0.0}, {10000.0, 0.0}});
    ASSERT_EQ(surface->drawnPointCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const CControlSurfaceStructs::CDrawnPoint* d = surface->drawnPoint(i);
        SCOPED_TRACE(i);
        // The first and the last of the curve's order.
        EXPECT_EQ(d->isEnd, i != 1);
        // The part that reacts is 85 % of the picture, 17 of 20 pixels, and 1.3 times as much at
        // the ends: 22.1.
        EXPECT_NEAR(d->hit.width, 20.0 * 0.85 * (d->isEnd ? 1.3 : 1.0), 1e-9);
    }
    ASSERT_TRUE(surface->prepareDraw());
    std::vector<int> images;
    for (int32_t i = 0; i < surface->drawItemCount(); ++i) images.push_back(surface->drawItem(i).image);
    EXPECT_EQ(images, (std::vector<int>{400, 0, 400}));
}

TEST_F(ControlSurfacePictures, TheZoomRectangleIsEdgedWithItsPicturesAlongEachSide)
{
    // The draw items are in window pixels and the expected rectangle in the view's own, so the
    // view's corner is taken off below.
    const double ax = surface->getTotalRect().x, ay = surface->getTotalRect().y;
    const struct {
        const char* drag;
        double toX, toY;
        double left, top, right, bottom;  // the rectangle's outermost pixels
    } cases[] = {
        {"down and right: the pointer's pixel is the corner", 150.0, 100.0, 100.0, 50.0, 150.0, 100.0},
        {"up and left: likewise", 60.0, 20.0, 60.0, 20.0, 99.0, 49.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drag);
        ASSERT_EQ(press(100.0, 50.0, {"is-alt"}), "");
        ASSERT_EQ(move(c.toX, c.toY, {"is-alt"}), "");
        ASSERT_TRUE(surface->prepareDraw());
        // Each edge picture's row or column and the run it tiles, window pixels.
        std::vector<std::string> edges;
        for (int32_t i = 0; i < surface->drawItemCount(); ++i) {
            const CControlSurfaceVisual::CDrawItem& it = surface->drawItem(i);
            // Picture 50 runs along the top and bottom and picture 60 along the sides; other items
            // in the list are passed over.
            if (it.kind != CControlSurfaceVisual::kImage || (it.image != 50 && it.image != 60)) continue;
            const bool across = it.image == 50;
            EXPECT_EQ(it.repeatX, across);
            EXPECT_EQ(it.repeatY, !across);
            const CViewRect& b = it.bounds;
            // The last pixel is the start plus the length minus one: a run at 100 with width 51
            // ends at 150.
            edges.push_back(across ? "row " + std::to_string(it.y1 - int(ay)) + " from " + std::to_string(int(b.x - ax)) + " to " +
                                         std::to_string(int(b.x + b.width - ax) - 1)
                                   : "column " + std::to_string(it.x1 - int(ax)) + " from " + std::to_string(int(b.y - ay)) +
                                         " to " + std::to_string(int(b.y + b.height - ay) - 1));
        }
        auto n = [](double v) { return std::to_string(int(v)); };
        // Comparing the whole list also checks that there are exactly four edges and that they
        // come as top, bottom, left, right.
        EXPECT_EQ(edges, (std::vector<std::string>{"row " + n(c.top) + " from " + n(c.left) + " to " + n(c.right),
                                                   "row " + n(c.bottom) + " from " + n(c.left) + " to " + n(c.right),
                                                   "column " + n(c.left) + " from " + n(c.top) + " to " + n(c.bottom),
                                                   "column " + n(c.right) + " from " + n(c.top) + " to " + n(c.bottom)}));
        ASSERT_EQ(release(c.toX, c.toY, {"is-alt"}), "");
    }
}

// Point numbers shown for the first group.
class ControlSurfaceNumbers : public ControlSurface {
protected:
    ControlSurfaceNumbers()
    {
        // Points up to number 9 get a label, and the tag names the template that the labels are
        // made from.
        surfaceAttrs = {{"max-point-number-shown", "9"}, {"max-point-number-shown-groups", "1"},
                        {"point-num-tag", "cstest:point-num"}};
    }
    CObject* label(int32_t i) { return at<CObject>(surface->pointNumberLabel(i).cstr()); }
};

TEST_F(ControlSurfaceNumbers, EachPointShowsItsNumberAboveItAndSurplusLabelsHide)
{
    // The template has to be there before the bands are set, because the labels are made when
    // their points are first drawn.
    ASSERT_EQ(load(DefNode::templ("cstest:point-num", "ui:caption", {{"placement", "overlay"}, {"width", "14"}, {"height", "12"}})), "");
    setBands({{1000.0, 12.0}, {100.0, -6.0}});
    ASSERT_EQ(surface->pointNumberCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_NE(label(i), nullptr);
        EXPECT_EQ(str(label(i)->getAttrString("title")), std::to_string(i + 1));
        EXPECT_EQ(label(i)->getAttrInt("is-hidden"), 0);
        const CControlSurfaceStructs::CDrawnPoint* d = surface->drawnPoint(i);
        EXPECT_EQ(str(label(i)->getAttrString("outer-border")),
                  "l" + std::to_string(std::lround(d->x) - 7) + " t" + std::to_string(std::lround(d->y) - 20));
    }
    setElement("cs-count", 0, 1.0);
    editor.poll();
    ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    EXPECT_EQ(surface->pointNumberCount(), 2) << "kept for later";
    EXPECT_EQ(label(0)->getAttrInt("is-hidden"), 0);
    // The surplus label is hidden and not destroyed, so it can be shown again when the count
    // rises.
    EXPECT_EQ(label(1)->getAttrInt("is-hidden"), 1);
}

// Right-button strokes draw the bands' levels.
class ControlSurfaceFreehand : public ControlSurface {
protected:
    ControlSurfaceFreehand() { surfaceAttrs = {{"is-freehand-mode-allowed", "true"}, {"freehand-right-button-delta", "3"}}; }
    std::string right(bool press, double x, double y, std::initializer_list<const char*> flags = {})
    {
        // The flag for the right button is set by hand, since the helper's own flags describe only
        // the keys a test passes in.
        CAttrMap m = mouse(x, y, flags);
        m.setInt("is-button-r", 1);
        std::string e = errorText(press ? surface->onMousePressR(m) : surface->onMouseReleaseR(m));
        editor.poll();
        return e;
    }
    std::string stroke(double x, double y, std::initializer_list<const char*> flags = {})
    {
        CAttrMap m = mouse(x, y, flags);
        m.setInt("is-button-r", 1);
        // No poll here, unlike at the press and the release: the stroke has to work without the
        // echoes of its own writes.
        return errorText(surface->onMouseMove(m));
    }
};

TEST_F(ControlSurfaceFreehand, AStrokeAcrossTheBandsSetsEachToWhereItCrossedAndWithCtrlToItsDefault)
{
    setBands({{100.0, 0.0}, {1000.0, 0.0}, {10000.0, 0.0}});
    const double x0 = px(0) - 20.0, x2 = px(2) + 20.0;
    // A stroke within three pixels changes nothing.
    ASSERT_EQ(right(true, x0, 50.0), "");
    // Two pixels, below the 3 set in the fixture, so the gesture stays a click and selects instead
    // of drawing.
    ASSERT_EQ(stroke(x0 + 2.0, 50.0), "");
    ASSERT_EQ(right(false, x0 + 2.0, 50.0), "");
    EXPECT_EQ(num("cs-gain", 0, 0), 0.0);
    EXPECT_EQ(surface->selection()->selected.count(), 3) << "a right click beside the bands selects them all";

    // One fast segment from left of the first band to right of the last, rising: each band it
    // passed takes the height where it crossed the band's column, the last (in whose cell the
    // pointer now is) the pointer's.
    ASSERT_EQ(right(true, x0, 150.0), "");
    EXPECT_TRUE(surface->isFreehandStroke());
    ASSERT_EQ(stroke(x2, 50.0), "");
    // Counted after the move and before the release, so the one step has to come from the end of
    // the stroke.
    const size_t before = steps();
    ASSERT_EQ(right(false, x2, 50.0), "");
    EXPECT_FALSE(surface->isFreehandStroke());
    for (int32_t i = 0; i < 3; ++i) {
        // The stroke's height at the band's column, by linear interpolation: a band halfway
        // between x0 and x2 gets 150 - 0.5 * 100 = 100. The single move jumps over the bands, so
        // they would be missed if only the pointer's own place counted.
        const double y = i == 2 ? 50.0 : 150.0 + (px(i) - x0) / (x2 - x0) * (50.0 - 150.0);
        // The top of the view is +24 dB and the bottom -24 dB: a stroke at half the height gives
        // 0.
        EXPECT_NEAR(num("cs-gain", 0, i), 24.0 - 48.0 * y / kHeight, 0.02) << i;
    }
    EXPECT_EQ(steps(), before + 1) << "one step for the stroke";

    // With Ctrl the crossed bands go back to their default level.
    ASSERT_EQ(right(true, x0, 100.0, {"is-ctrl"}), "");
    // Ends halfway between the first two bands, so the first one's column is crossed and the third
    // one's is not reached.
    ASSERT_EQ(stroke((px(0) + px(1)) / 2.0, 100.0, {"is-ctrl"}), "");
    // Released without Ctrl: the values were already set during the stroke, so letting go of the
    // key first does not change them.
    ASSERT_EQ(right(false, (px(0) + px(1)) / 2.0, 100.0), "");
    EXPECT_EQ(num("cs-gain", 0, 0), 0.0);
    EXPECT_NE(num("cs-gain", 0, 2), 0.0) << "the band it did not reach keeps its level";
}

}  // namespace
