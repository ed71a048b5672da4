// The parameter edit engine against a real instance: a drag across the range (finer with
// Shift, stopping at the ends when asked), discrete parameters on whole steps, wheel notches,
// edits of one element across all active groups, resets, the scale readout, writes held back
// to a rate, linked parameters; each gesture one undo step.
#include <gtest/gtest.h>

#include <cmath>

#include "EditorControlsSupport.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"

using namespace qel;
using namespace qeltest;

namespace {

// Fixture that drives one controller and its UI parameter through real bridges. A test calls make
// first, then edits through the controller. normalized() reads the UI parameter and shows a write
// at once, while num() reads the parameter behind the bridge, so the tests call roundTrip() before
// relying on it.
class CEditEngine : public CEditorControlsFixture {
protected:
    std::vector<ExtraParam> moreParams() const override
    {
        // Five values, 0 to 4, so one whole step is 1/4 = 0.25 of the normalized range.
        return {{"steps", "Steps",
                 {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"},
                  {"max-values", "4"}, {"def-values", "0"}}}};
    }
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        bridgeTo("type");
        bridgeTo("steps");
        bridgeTo("freq");
    }
    // A control "knob" holding its UI parameter "p" on `bridge` and its controller "ctl".
    CUIParamController* make(const char* bridge, Attrs attrs = {}, std::vector<DefNode> more = {})
    {
        // The controller finds its partners as siblings through "^" paths: "^p" here, and
        // "^groups", "^scale.readout" or "^count" when a test adds such a view through `more`.
        // Entries in `attrs` are merged over these defaults.
        std::vector<DefNode> children = {uiParam("p", {{"bridge", bridge}}),
                                         DefNode::object("ui:ui-param-controller", "ctl",
                                                         withAttrs({{"ui-param", "^p"},
                                                                    {"interface-client", "ui.interface-client"},
                                                                    {"is-vertical", "true"},
                                                                    {"timer-tag", "core:object"},
                                                                    {"active-audio-groups", "^groups"}},
                                                                   attrs))};
        children.insert(children.end(), more.begin(), more.end());
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so can't
        // be used in a function that returns a pointer.
        EXPECT_EQ(load(rootView({DefNode::object("uiptest:indexed", "knob", {}, children)})), "");
        ctl = at<CUIParamController>("ui.main.knob.ctl");
        param = at<CUIParam>("ui.main.knob.p");
        return ctl;
    }
    // The pointer moves up by `points` in steps of at most `step`, the controller told of each.
    void moveUp(double points, bool fine = false, bool stopAtEnds = false, double step = 1e9)
    {
        // Upward travel lowers originY, so negative `points` move down and decrease the value. The
        // default step makes one single move; moveUp(560, false, stop, 10) makes 56 calls to
        // dragEdit. The 1e-9 limit ends the loop despite rounding left over from the subtractions.
        for (double left = points; std::fabs(left) > 1e-9;) {
            const double d = std::fabs(left) < step ? left : std::copysign(step, left);
            shared->getHIDInfo().originY -= d;
            left -= d;
            ctl->dragEdit(fine, false, stopAtEnds);
        }
    }
    double normalized(int32_t group = -1) { return param->getNormalizedValue(0, group)[0]; }
    std::string lastUndo()
    {
        const std::vector<std::string> t = undoTitles();
        return t.empty() ? "" : t.back();
    }

    // Both are null until make runs and point into the tree it loaded last, so moveUp and
    // normalized need make first.
    CUIParamController* ctl = nullptr;
    CUIParam* param = nullptr;
};

}  // namespace

TEST_F(CEditEngine, ADragOf457PointsCoversTheRangeAndShiftMakesItFiner)
{
    make("ui.type-bridge");
    const size_t steps = undoTitles().size();
    CAttrMap start, fine;
    ASSERT_EQ(run(ctl, "start-shift", start), "");
    moveUp(457);
    EXPECT_NEAR(normalized(), 1.0, 0.001);
    ASSERT_EQ(run(ctl, "finish-shift"), "");
    roundTrip();
    EXPECT_NEAR(num("type"), 4.0, 0.004);
    EXPECT_EQ(undoTitles().size(), steps + 1) << "the gesture is one step";
    EXPECT_EQ(lastUndo(), "Type change (1)");

    ASSERT_EQ(run(ctl, "start-shift", start), "");
    fine.setInt("is-shift", 1);
    // Moved by hand and not through moveUp, since the drag has to arrive as an "advance-shift"
    // event carrying "is-shift". The pointer goes down the same 457 points that covered the whole
    // range before, but the value drops by only 0.2582, from 1 to about 0.742.
    shared->getHIDInfo().originY += 457;
    ASSERT_EQ(run(ctl, "advance-shift", fine), "");
    ASSERT_EQ(run(ctl, "finish-shift"), "");
    EXPECT_NEAR(normalized(), 1.0 - 0.2582, 0.002) << "\"shift-key-precision\" 0.5";
}

TEST_F(CEditEngine, StoppingAtTheEndsMakesTheWayBackActAtOnce)
{
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        make("ui.type-bridge");
        ctl->beginEdit(CUIParamController::kShift, -1, -1, nullptr, false, false);
        // The top is reached after 457 points, which leaves about 103 points of overshoot. Going
        // back 10 points gives about 1 - 10/457 = 0.978 when the drag stops at the ends; otherwise
        // the travel still stands at 550, beyond the range, and the value stays 1.
        moveUp(560, false, stop, 10);
        EXPECT_DOUBLE_EQ(normalized(), 1.0);
        moveUp(-10, false, stop);
        if (stop)
            EXPECT_LT(normalized(), 0.99);
        else
            EXPECT_DOUBLE_EQ(normalized(), 1.0) << "the overshoot must be taken back first";
        ctl->endEdit();
        // The next pass loads a tree with the same names and must start its drag from 0 again, so
        // both the view tree and the parameter's value are reset.
        at<CObject>("ui.main")->release();
        setNum("type", 0);
        roundTrip();
    }
}

TEST_F(CEditEngine, DiscreteParametersLandOnWholeStepsAndTheWheelMovesOneStep)
{
    make("ui.steps-bridge");
    ctl->beginEdit(CUIParamController::kShift, -1, -1, nullptr, false, false);
    moveUp(100);  // about 0.22 of the range
    // 100/457 is 0.219, or 0.875 of a step on the 0 to 4 range, which lands on step 1, normalized
    // 0.25.
    EXPECT_DOUBLE_EQ(normalized(), 0.25);
    ctl->endEdit();
    roundTrip();
    EXPECT_EQ(num("steps"), 1.0);

    ctl->stepValue(0, 1, false, 1.0);
    roundTrip();
    EXPECT_EQ(num("steps"), 2.0);
    // The delta is positive and still steps down from 2 to 1: the direction depends on the 0.01
    // threshold, not on the sign.
    ctl->stepValue(0, 1, false, 0.005);
    roundTrip();
    EXPECT_EQ(num("steps"), 1.0) << "a delta of 0.01 or less steps down";
}

TEST_F(CEditEngine, TheWheelActsOnlyBeforeADragHasWritten)
{
    make("ui.type-bridge");
    ctl->beginEdit(CUIParamController::kShift, -1, -1, nullptr, false, false);
    ctl->stepValue(0, 1, false, 1.0);
    const double stepped = normalized();
    EXPECT_NEAR(stepped, 0.2 * std::pow(0.025, 0.5), 1e-9) << "\"mouse-wheel-precision\" 0.5";
    // 45.7 points are a tenth of the 457-point range, added to the stepped value of about 0.032.
    moveUp(45.7);
    EXPECT_NEAR(normalized(), stepped + 0.1, 0.001) << "the drag goes on from the stepped value";
    ctl->stepValue(0, 1, false, 1.0);
    EXPECT_NEAR(normalized(), stepped + 0.1, 0.001) << "ignored once the drag has written";
    ctl->endEdit();
}

TEST_F(CEditEngine, EditsAndResetsReachEveryActiveGroup)
{
    // Three items make three active groups, which the controller reads through its "^groups"
    // attribute.
    make("ui.type-bridge", {}, {itemList("groups", {"A;1", "B;2", "C;3"})});
    const double plain[] = {2, 1, 3};
    for (int g = 0; g < 3; ++g) setNum("type", plain[g], nullptr, g);
    roundTrip();
    ctl->setMultiGroupEdit(true);
    ctl->beginEdit(CUIParamController::kAbsolute, 0, 1, nullptr, false, false);
    // 0.6 of the 0 to 4 range is 2.4, a change of +0.4 for the current group 0. The same +0.4
    // takes the others from 1 to 1.4 and from 3 to 3.4.
    ctl->setEditValue(0.6);
    ctl->endEdit();
    roundTrip();
    EXPECT_NEAR(num("type", 0), 2.4, 1e-9);
    EXPECT_NEAR(num("type", 1), 1.4, 1e-9) << "the other groups keep their distance";
    EXPECT_NEAR(num("type", 2), 3.4, 1e-9);
    EXPECT_EQ(lastUndo(), "Type change (1)") << "titled by the current group";

    const size_t before = undoTitles().size();
    // -1 for both arguments resets without naming an element. Unlike the edit above, which was one
    // undo step for all three groups, the reset records one for each.
    ctl->resetElements(-1, -1);
    roundTrip();
    for (int g = 0; g < 3; ++g) EXPECT_EQ(num("type", g), 0.0) << g;
    EXPECT_EQ(undoTitles().size(), before + 3) << "one step per group";

    // Without the multi-group flag only the current group moves.
    ctl->setMultiGroupEdit(false);
    ctl->beginEdit(CUIParamController::kAbsolute, 0, 1, nullptr, false, false);
    ctl->setEditValue(0.5);
    ctl->endEdit();
    roundTrip();
    EXPECT_EQ(num("type", 0), 2.0);
    // Still 0 from the reset, which shows that the edit did not reach group 1.
    EXPECT_EQ(num("type", 1), 0.0);
}

TEST_F(CEditEngine, TheScaleReadoutShowsTheFactorInPercent)
{
    // The readout sits in a hidden holder. Starting the scale gesture shows the holder and
    // finishing hides it again.
    make("ui.type-bridge", {{"scale-readout", "^scale.readout"}},
         {view("scale", {{"is-hidden", "1"}}, {view("readout")})});
    setNum("type", 2);
    roundTrip();
    CView* holder = at<CView>("ui.main.knob.scale");
    CObject* readout = at<CObject>("ui.main.knob.scale.readout");
    CAttrMap start;
    ASSERT_EQ(run(ctl, "start-scale", start), "");
    EXPECT_EQ(str(readout->getAttrString("title")), "100%");
    EXPECT_EQ(holder->getAttrInt("is-hidden"), 0);
    // Down a tenth of the 457 points takes the factor from 100% to 90%.
    moveUp(-45.7);
    EXPECT_EQ(str(readout->getAttrString("title")), "90%");
    ASSERT_EQ(run(ctl, "finish-scale"), "");
    EXPECT_EQ(holder->getAttrInt("is-hidden"), 1);
    EXPECT_NEAR(normalized(), 0.5, 1e-9) << "one element scales around itself";
}

TEST_F(CEditEngine, HeldBackWritesWaitForTheTimer)
{
    make("ui.type-bridge", {{"update-fps", "15"}});
    CObject* timer = ctl->updateTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getAttrInt("fps"), 15);
    ctl->beginEdit(CUIParamController::kShift, -1, -1, nullptr, false, false);
    // The two moves add up to 91.4 points, 0.2 of the range. Nothing is written until the tick,
    // which then writes the sum in one go. The tick is sent by hand, so the test does not depend
    // on real time.
    moveUp(45.7);
    moveUp(45.7);
    EXPECT_EQ(normalized(), 0.0) << "held back";
    ASSERT_EQ(errorText(timer->sendEvent("tick")), "");
    EXPECT_NEAR(normalized(), 0.2, 0.001);
    moveUp(45.7);
    ctl->endEdit();
    EXPECT_NEAR(normalized(), 0.3, 0.001) << "the end writes what waits";
    roundTrip();
    EXPECT_EQ(lastUndo(), "Type change (1)");

    // A rate of 0 turns the holding back off and removes the timer child too, so `timer` must not
    // be used from here on.
    ASSERT_EQ(errorText(ctl->setAttrInt("update-fps", 0)), "");
    EXPECT_EQ(ctl->updateTimer(), nullptr);
    EXPECT_EQ(ctl->findChild("update-timer"), nullptr);
}

TEST_F(CEditEngine, LinkedParametersShareTheGesturesStep)
{
    make("ui.type-bridge", {}, {uiParam("linked", {{"bridge", "ui.freq-bridge"}})});
    auto* linked = at<CUIParam>("ui.main.knob.linked");
    const size_t before = undoTitles().size();
    ctl->beginEdit(CUIParamController::kShift, -1, -1, nullptr, false, false);
    moveUp(45.7);
    // Written in the parameter's own unit, not normalized, and while the gesture is still open.
    // Linking it before endEdit is what puts both changes into one undo step.
    CUIParamValue hz;
    hz[0] = 500;
    ASSERT_EQ(errorText(linked->setValue(0, -1, hz)), "");
    ctl->addLinkedParam(linked);
    ctl->endEdit();
    roundTrip();
    EXPECT_EQ(num("freq"), 500.0);
    EXPECT_EQ(undoTitles().size(), before + 1);
}

TEST_F(CEditEngine, ACountParameterSetsTheDefaultRange)
{
    make("ui.freq-bridge", {{"ui-param-count", "^count"}}, {uiParam("count", {{"bridge", "ui.type-bridge"}})});
    EXPECT_EQ(ctl->getElementCount(), 0);
    // 2.5 tells the rounding rules apart: rounding half to even would give 2. The count reaches
    // the controller through its own UI parameter, hence the round trip before reading it.
    setNum("type", 2.5);
    roundTrip();
    EXPECT_EQ(ctl->getElementCount(), 3) << "2.5 rounds away from zero";
}
