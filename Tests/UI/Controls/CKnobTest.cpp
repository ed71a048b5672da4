// The knob against a real instance: the circular value of a point in its zone, a relative drag
// as one undo step, the double-click reset, the wheel anywhere on the view, circular drags in
// radial mode, presses outside the ring, a knob without an element, the ring of value labels
// placed on its circle while hovered, and the pointer colour's shade ramp.
#include <gtest/gtest.h>

#include <cmath>

#include "EditorControlsSupport.h"
#include "Other/CColor.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"

using namespace qel;
using namespace qeltest;

namespace {

// Builds one small knob with its parameter and controller, and drives it with hand-made mouse
// events in the knob's own coordinates. A gesture changes the parameter, roundTrip() carries the
// change to the instance, and num() reads it there, while value() and dragMode() show the knob's
// own side.
class CKnobFixture : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        bridgeTo("type");
        // Both templates are loaded before any knob because they are referred to by name: the knob
        // names the ring through "knob-labels-tag", and the ring names its captions through
        // "label-tag".
        ASSERT_EQ(load(DefNode::templ("knobtest-labels", "ui:knob-labels",
                                      {{"placement", "overlay"}, {"width", "116"}, {"height", "116"},
                                       {"label-radius", "38.5"}, {"label-tag", "knobtest-label"}},
                                      {DefNode::object("ui:value-list", "scale",
                                                       {{"mode", "audio-min-max"}, {"value-count", "{/^ knob-label-count}"},
                                                        {"format", "%1.0f"}, {"bridge", "{/^ bridge}"},
                                                        {"ui-param-tag", "ui:ui-param"}})})),
                  "");
        ASSERT_EQ(load(DefNode::templ("knobtest-label", "ui:caption",
                                      {{"placement", "overlay"}, {"width", "compact"}, {"height", "compact"}})),
                  "");
    }
    // The knob "ui.main.k", 74 × 74 at the window's top left, on the parameter "type" (0 to 4).
    CKnob* make(Attrs attrs = {})
    {
        // The radii are fractions of the 74-pixel size: 0.27 gives about 20 pixels and 0.44 about
        // 32.6, around a centre at (37, 37). The border of 60 leaves room for the 116-pixel label
        // ring, which reaches 21 pixels past the knob on each side.
        const Attrs base = {{"placement", "left"}, {"width", "74"}, {"height", "74"}, {"outer-border", "l60 t60"}, {"center-x", "0.5"},
                            {"center-y", "0.5"}, {"inner-radius", "0.27"}, {"outer-radius", "0.44"},
                            {"zone-start", "0.89"}, {"zone-end", "0.60"}, {"knob-labels-tag", "knobtest-labels"},
                            {"knob-label-count", "5"}, {"bridge", "ui.type-bridge"}};
        const DefNode knob = DefNode::object(
            "ui:knob", "k", withAttrs(base, attrs),
            {uiParam("ui-param", {{"bridge", "ui.type-bridge"}}),
             DefNode::object("ui:ui-param-controller", "ui-param-controller",
                             {{"ui-param", "^ui-param"}, {"interface-client", "ui.interface-client"},
                              {"is-vertical", "true"}, {"timer-tag", "core:object"}})});
        EXPECT_EQ(load(rootView({knob}, {{"width", "200"}, {"height", "200"}})), "");
        EXPECT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
        return at<CKnob>("ui.main.k");
    }
    // Builds a left-button event. The extra attributes are stored as text, so flags and numbers
    // such as "is-double-click" or "delta" are passed as strings.
    static CAttrMap at_(double x, double y, Attrs more = {})
    {
        CAttrMap p;
        p.setDouble("x", x);
        p.setDouble("y", y);
        p.setInt("button", 'L');
        p.setInt("is-button-l", 1);
        for (const auto& [k, v] : more) p.setText(k.c_str(), v.c_str());
        return p;
    }
    // A relative drag from the knob's centre, `up` points upwards.
    void dragUp(CKnob* k, double up)
    {
        CAttrMap press = at_(37, 37);
        ASSERT_EQ(run(k, "mouse-press", press), "");
        // The shared pointer origin moves along with the event's own y, and only after the press,
        // so that press and move differ by the drag distance. Screen y grows downwards, so moving
        // up subtracts.
        shared->getHIDInfo().originY -= up;
        CAttrMap move = at_(37, 37 - up);
        ASSERT_EQ(run(k, "mouse-move", move), "");
        CAttrMap release = at_(37, 37 - up);
        ASSERT_EQ(run(k, "mouse-release", release), "");
        roundTrip();
    }
};

// The point at fraction `a` of a turn about (0, 0), as the knob measures it.
void pointAt(double a, double& x, double& y)
{
    // The half-turn offset puts fraction 0 at the left, 0.25 at the top, 0.5 at the right and 0.75
    // at the bottom, with y growing downwards. For 0.25 the angle is -90 degrees and the point is
    // (0, -10).
    const double angle = 2.0 * M_PI * (a - 0.5);
    x = std::cos(angle) * 10.0;
    y = std::sin(angle) * 10.0;
}

}  // namespace

TEST(CKnobCircular, TheZoneRunsFromItsStartThroughTheTopToItsEnd)
{
    // The zone wraps past 1: 0.11 from 0.89 to the full turn plus 0.60 makes 0.71. The top, 0.25,
    // therefore gives (0.11 + 0.25) / 0.71, about 0.507. The gap between 0.60 and 0.89 has its
    // middle at 0.745, so 0.74 snaps to the end and 0.75 to the start.
    const struct {
        double a;
        double value;
    } kCases[] = {
        {0.89, 0.0}, {0.60, 1.0}, {0.25, 0.36 / 0.71}, {0.75, 0.0}, {0.74, 1.0}, {0.95, 0.06 / 0.71}, {0.0, 0.11 / 0.71},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.a);
        double x = 0.0, y = 0.0;
        pointAt(c.a, x, y);
        EXPECT_NEAR(CKnob::circularValue(x, y, 0.0, 0.0, 0.89, 0.60), c.value, 1e-9);
    }
}

TEST_F(CKnobFixture, ADragUpRaisesTheValueInOneStepAndADoubleClickResetsIt)
{
    CKnob* k = make();
    ASSERT_NE(k, nullptr);
    EXPECT_DOUBLE_EQ(k->value(), 0.0);
    EXPECT_EQ(k->dragMode(), CKnob::kNoDrag);
    // Counted after the knob is built, so that only entries added by the drag make a difference.
    const size_t steps = undoTitles().size();
    dragUp(k, 100);
    EXPECT_GT(num("type"), 0.5);
    EXPECT_NEAR(k->value(), k->uiParam()->getNormalizedValue(0)[0], 1e-12) << "the knob follows its parameter";
    EXPECT_EQ(undoTitles().size(), steps + 1) << "the gesture is one step";
    EXPECT_EQ(k->dragMode(), CKnob::kNoDrag);

    // The preceding drag left the value above 0, which is what makes the reset to 0 visible.
    CAttrMap twice = at_(37, 37, {{"is-double-click", "1"}});
    ASSERT_EQ(run(k, "mouse-press", twice), "");
    EXPECT_EQ(k->dragMode(), CKnob::kNoDrag) << "a double-click starts no drag";
    roundTrip();
    EXPECT_EQ(num("type"), 0.0);
    EXPECT_DOUBLE_EQ(k->value(), 0.0);
}

TEST_F(CKnobFixture, TheWheelStepsAnywhereOnTheViewUnlessTheKnobHasNoElement)
{
    CKnob* k = make();
    // The point (1, 1) lies about 51 pixels from the centre, well beyond the outer ring at 32.6.
    CAttrMap corner = at_(1, 1, {{"delta", "1"}});
    ASSERT_EQ(run(k, "mouse-wheel", corner), "");
    roundTrip();
    const double stepped = num("type");
    EXPECT_GT(stepped, 0.0) << "outside the ring, still on the view";

    // Element -1 disables the knob. The wheel event must still return without an error, but the
    // parameter keeps the value of the earlier step.
    ASSERT_EQ(set(k, "element", "-1"), "");
    EXPECT_TRUE(k->isDisabled());
    ASSERT_EQ(run(k, "mouse-wheel", corner), "");
    roundTrip();
    EXPECT_EQ(num("type"), stepped);
    ASSERT_EQ(set(k, "element", "0"), "");
    EXPECT_FALSE(k->isDisabled());
}

TEST_F(CKnobFixture, RadialModeSetsThePointedValueAndTheRingBoundsThePress)
{
    settings->radialKnobMode = true;
    CKnob* k = make();
    // Straight up, between the inner (20 px) and the outer ring (32.6 px).
    CAttrMap up = at_(37, 37 - 26);
    ASSERT_EQ(run(k, "mouse-press", up), "");
    EXPECT_EQ(k->dragMode(), CKnob::kCircular);
    ASSERT_EQ(run(k, "mouse-release", up), "");
    roundTrip();
    // The press alone sets the value, as no move is sent. Straight up is 0.36 / 0.71 of the range
    // 0 to 4, about 2.03, so the result is not rounded to a whole number.
    EXPECT_NEAR(num("type"), 4.0 * 0.36 / 0.71, 1e-6);

    // 34 pixels is just past the outer ring at 32.6, so the press starts nothing; the release that
    // follows must still succeed.
    CAttrMap outside = at_(37, 37 - 34);
    ASSERT_EQ(run(k, "mouse-press", outside), "");
    EXPECT_EQ(k->dragMode(), CKnob::kNoDrag);
    ASSERT_EQ(run(k, "mouse-release", outside), "");

    CAttrMap inner = at_(37 + 10, 37);
    ASSERT_EQ(run(k, "mouse-press", inner), "");
    EXPECT_EQ(k->dragMode(), CKnob::kLinear) << "inside the inner ring the drag is relative";
    ASSERT_EQ(run(k, "mouse-release", inner), "");
}

TEST_F(CKnobFixture, HoveringShowsTheLabelsOnTheirCircleAndLeavingReleasesThem)
{
    CKnob* k = make({{"is-knob-labels", "true"}});
    CAttrMap over = at_(37, 37);
    ASSERT_EQ(run(k, "mouse-move", over), "");
    ASSERT_TRUE(k->areLabelsShown());
    CKnobLabels* labels = k->labelsView();
    ASSERT_NE(labels, nullptr);
    // The labels appeared after the layout done in make(), so another layout pass comes before
    // their rectangles are read.
    ASSERT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
    ASSERT_EQ(labels->slotCount(), 5);
    // The middle item stands straight above the knob's centre, the ends 126 degrees to either side.
    const CViewRect& kr = k->getTotalRect();
    const double cx = kr.x + 37.0, cy = kr.y + 37.0;
    const CViewRect& box = labels->getTotalRect();
    EXPECT_NEAR(box.x + box.width / 2.0, cx, 1.0) << "the ring is centred on the knob";
    EXPECT_NEAR(box.y + box.height / 2.0, cy, 1.0);
    const CViewRect& middle = labels->slot(2)->getTotalRect();
    EXPECT_NEAR(middle.x + middle.width / 2.0, cx, 1.0);
    EXPECT_NEAR(middle.y + middle.height / 2.0, cy - 38.5, 1.0);
    const CViewRect& first = labels->slot(0)->getTotalRect();
    // This angle is 54 - 90 = -36 degrees. Subtracting its cosine and sine puts the first label
    // about 31 pixels left of the centre and 23 below it, which is 126 degrees anticlockwise from
    // the top.
    const double a = 2.0 * M_PI * 0.15 - M_PI / 2.0;
    EXPECT_NEAR(first.x + first.width / 2.0, cx - 38.5 * std::cos(a), 1.0);
    EXPECT_NEAR(first.y + first.height / 2.0, cy - 38.5 * std::sin(a), 1.0);

    ASSERT_EQ(run(k, "mouse-exit"), "");
    EXPECT_FALSE(k->areLabelsShown());
    EXPECT_EQ(k->labelsView(), nullptr);
    // The knob drops its pointer at once, but the object is looked up in the tree only after the
    // pending work has run.
    drain();
    EXPECT_EQ(at<CObject>("ui.main.k.knob-labels"), nullptr) << "released through the bridge";
}

TEST(CKnobShadeRamp, DarkShadesAreMoreSaturatedBrightOnesBrighterInRedGreenBlueOrder)
{
    CColor c;
    // Equal channels have no saturation to raise, so grey shows the brightness factor alone: 0.675
    // × 255 is about 172, or 0xAC.
    CKnobLabels::buildKnobShadeRamp(c, 0.5, 0.5, 0.5);
    EXPECT_EQ(c.shadePixel(0), 0xFF000000u);
    EXPECT_EQ(c.shadePixel(255), 0xFFACACACu) << "0.5 × 1.35 of 255";
    const int32_t count = c.changeCount();

    // Orange: red in the low byte, then green, then blue.
    CKnobLabels::buildKnobShadeRamp(c, 1.0, 0.5, 0.0);
    EXPECT_GT(c.changeCount(), count);
    // Red would reach 1.35 and is capped at 255, green becomes 172 as in the grey ramp, and blue
    // stays 0. Read from the low byte up, that is FF, AC, 00 and then the opaque alpha.
    EXPECT_EQ(c.shadePixel(255), 0xFF00ACFFu);
    // Shade 120: value 120/255, saturation 1.65, so green is 120 × (1 - 1.65 / 2) and blue below 0.
    EXPECT_EQ(c.shadePixel(120), 0xFF001578u);
}
