// View states on a fake frame clock: which names are active, how the colour states and
// image-set ranges of several states combine, eased value morphs (the cosine ease, percent
// texts, the cap at the target), the cross-fade of looks that ends above a blend of 0.95,
// immediate changes, "state-ready", base values restored, and the state definitions' errors.
#include <gtest/gtest.h>

#include <cmath>

#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Maps elapsed time from 0 to 1 onto a half sine wave from 0 to 1, slow at both ends: ease(0) =
// (-1 + 1) / 2 = 0, ease(0.25) = 0.1464, ease(0.5) = 0.5, ease(1) = 1. The tests compare morph
// values and blends with it, so it has to keep the same curve as the views.
double ease(double t)
{
    return (std::sin(M_PI * t - M_PI / 2) + 1) / 2;
}

// Helpers for the state tests. The recorder path is fixed, so readyCount() needs a tree built by
// rootView() with readyCounter() directly under "main".
class CViewStates : public CViewFixture {
protected:
    // A recorder "rec" beside the views counts the "state-ready" runs of those that bind it
    // (targets are found from the view).
    static DefNode readyCounter() { return DefNode::object("objtest:recorder", "rec"); }
    static DefNode onReady()
    {
        // The target path goes up one level from the view that holds this command and then down to
        // "rec", so that view must be a sibling of the recorder. Nested any deeper, it would not
        // reach the recorder.
        return command("ready", {{"on-event", "state-ready"}, {"run-event", "ping"}, {"run-event-target", "^.rec"}});
    }
    int readyCount() { return at<CRecorder>("main.rec")->pings.load(); }
    // Dereferences without a check, so the view must already have a state record. Several tests
    // keep the returned reference across frames and read the record live through it.
    const CViewStateData& data(const char* path) { return *at(path)->getStateData(); }
};

}  // namespace

TEST_F(CViewStates, ActiveNamesFollowSetUnsetAndToggle)
{
    // build() returns the error text, and "" means success. Only "s" asks for a state record;
    // "plain" has neither the attribute nor a state child.
    ASSERT_EQ(build(rootView({view("plain"), view("s", {{"has-view-states", "true"}})})), "");
    CView* plain = at("main.plain");
    EXPECT_EQ(errorText(plain->setState("hover", false)), "");
    EXPECT_EQ(plain->getStateData(), nullptr) << "a view without a record ignores states";
    EXPECT_FALSE(plain->isStateActive("hover"));

    CView* s = at("main.s");
    ASSERT_NE(s->getStateData(), nullptr);
    ASSERT_EQ(errorText(s->setState("", false)), "");
    EXPECT_EQ(s->getStateData()->activeStates.count(), 0);
    ASSERT_EQ(errorText(s->setState("hover pushed", false)), "");
    // The double space leaves an empty piece between "a" and "b" that must not be counted: two
    // names from the call before plus two from this one make 4.
    ASSERT_EQ(errorText(s->setState("a  b", false)), "");
    EXPECT_EQ(s->getStateData()->activeStates.count(), 4) << "hover, pushed, a, b; no empty name";
    // "nothing" was never active; unsetting it is no error and does not keep "pushed" from being
    // removed.
    ASSERT_EQ(errorText(s->unsetState("pushed nothing", false)), "");
    EXPECT_FALSE(s->isStateActive("pushed"));

    // Toggling looks the whole text up: "x y" is no name, so both are set.
    ASSERT_EQ(errorText(s->toggleState("x y", false)), "");
    EXPECT_TRUE(s->isStateActive("x") && s->isStateActive("y"));
    // Now "x" is an active name by itself, so the same call that set it before takes it away.
    ASSERT_EQ(errorText(s->toggleState("x", false)), "");
    EXPECT_FALSE(s->isStateActive("x"));

    // The events take the names from the "state" parameter, and the same map serves for setting
    // and unsetting.
    CAttrMap params;
    params.setText("state", "z");
    ASSERT_EQ(errorText(s->runEvent("set-state", params)), "");
    EXPECT_TRUE(s->isStateActive("z"));
    ASSERT_EQ(errorText(s->runEvent("unset-state")), "") << "no \"state\" parameter: nothing to do";
    EXPECT_TRUE(s->isStateActive("z"));
    ASSERT_EQ(errorText(s->runEvent("unset-state", params)), "");
    EXPECT_FALSE(s->isStateActive("z"));
}

TEST_F(CViewStates, LooksOfSeveralStatesCombine)
{
    // "state-attrs" lists the attributes a state takes over, and the attribute of the same name
    // beside it gives the value. The leading "/" in the second set is the only difference between
    // the two hover definitions.
    const Attrs hover = {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "Hover"}};
    const Attrs hoverAbs = {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "/Hover"}};
    const Attrs error = {{"state-name", "error"}, {"state-attrs", "color-state"}, {"color-state", "Error"}};
    // The views "base" and "img" do not ask for a state record, yet states work on them: their
    // state children are enough to give them one.
    ASSERT_EQ(build(rootView({
                  view("sum", {{"has-view-states", "true"}}, {viewState("e", error), viewState("h", hover)}),
                  view("abs", {{"has-view-states", "true"}}, {viewState("e", error), viewState("h", hoverAbs)}),
                  view("base", {{"color-state", "Base"}}, {viewState("h", hover)}),
                  view("img", {{"image-set-range", "Idle"}},
                       {viewState("a", {{"state-name", "active"}, {"state-attrs", "image-set-range"}, {"image-set-range", "Active"}}),
                        viewState("p", {{"state-name", "pushed"}, {"state-attrs", "image-set-range"}, {"image-set-range", "Pushed"}})}),
              })),
              "");
    const struct {
        const char* path;
        const char* states;
        const char* colorState;
        const char* imageSetRange;
    } kCases[] = {
        {"main.sum", "hover error", "ErrorHover", ""},  // ascending names, no separator
        {"main.abs", "hover error", "Hover", ""},       // "/" starts afresh
        {"main.base", "hover", "BaseHover", ""},        // from the view's own colour state
        {"main.img", "pushed active", "", "Pushed"},    // the later name wins
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        // Passing true applies the look within the call, so "current" can be checked without
        // moving the clock or running a frame.
        ASSERT_EQ(errorText(at(c.path)->setState(c.states, true)), "");
        EXPECT_EQ(str(data(c.path).current.colorState), c.colorState);
        EXPECT_EQ(str(data(c.path).current.imageSetRange), c.imageSetRange);
    }
    // The names were set as "hover error" but are kept sorted. The combined look depends on that
    // order, not on the order of the calls or of the state children.
    EXPECT_EQ(str(data("main.sum").current.names), "error hover");
    ASSERT_EQ(errorText(at("main.img")->unsetState("pushed active", true)), "");
    EXPECT_EQ(str(data("main.img").current.imageSetRange), "Idle");
}

TEST_F(CViewStates, ValueMorphsEaseTowardsLargerValuesAndLandOnSmallerOnesAtOnce)
{
    // The clock is set before anything starts, since a morph measures its time from the moment it
    // begins: 10.0 here, so 0.2 s end at 10.2.
    shared->setCurrentTime(10.0);
    ASSERT_EQ(build(rootView({readyCounter(),
                              view("fade", {{"opacity", "0.0"}, {"duration", "0.2"}},
                                   {viewState("show", {{"state-name", "show"}, {"state-attrs", "opacity"}, {"opacity", "1.0"},
                                                       {"duration", "0.2"}}),
                                    onReady()})})),
              "");
    CView* fade = at("main.fade");
    // Later checks count from here, so it does not matter whether building the tree already ran
    // "state-ready".
    const int readyAfterBuild = readyCount();
    const CViewValueMorph& m = data("main.fade").morphs[CViewStateData::kOpacity];

    // The first step is taken within the call, at ease(0) = 0, so the opacity has not moved yet
    // although the morph is running.
    ASSERT_EQ(errorText(fade->setState("show", false)), "");
    EXPECT_EQ(fade->getOpacity(), 0.0);
    EXPECT_TRUE(data("main.fade").valueMorphsRunning);
    for (double t : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(t);
        // For t = 0.25 the frame is at 10.05, a quarter of the way through, and the opacity should
        // be about 0.1464.
        ASSERT_EQ(frame(10.0 + 0.2 * t), "");
        EXPECT_NEAR(m.current, ease(t), 1e-9);
        // The morph keeps full precision, while the attribute is only compared to half a unit of
        // the fourth decimal: 0.146447 may read back as 0.1464.
        EXPECT_NEAR(fade->getOpacity(), ease(t), 0.5e-4) << "written as an attribute";
        EXPECT_NEAR(fade->getEffectiveOpacity(), ease(t), 0.5e-4);
        if (t == 0.5) {
            EXPECT_EQ(fade->getOpacity(), 0.5) << "the middle of the ease";
        }
    }
    EXPECT_EQ(readyCount(), readyAfterBuild);
    // This frame comes after the end at 10.2, so the value must land exactly on the target and not
    // on some point of the curve beyond it.
    ASSERT_EQ(frame(10.25), "");
    EXPECT_EQ(fade->getOpacity(), 1.0);
    EXPECT_TRUE(m.done);
    EXPECT_EQ(readyCount(), readyAfterBuild + 1) << "state-ready once the morphs are over";
    ASSERT_EQ(frame(10.3), "");
    EXPECT_EQ(readyCount(), readyAfterBuild + 1) << "no longer listening to the window";

    // Towards a smaller value (over the view's own 0.2 s) the ease is capped at the target:
    // the first step lands there.
    ASSERT_EQ(errorText(fade->unsetState("show", false)), "");
    EXPECT_EQ(fade->getOpacity(), 0.0);
    EXPECT_FALSE(m.done) << "the morph still runs its time out";
    ASSERT_EQ(frame(10.35), "");
    EXPECT_EQ(fade->getOpacity(), 0.0);
    ASSERT_EQ(frame(10.6), "");
    EXPECT_TRUE(m.done);
    EXPECT_EQ(readyCount(), readyAfterBuild + 2);
}

TEST_F(CViewStates, PercentMorphsWritePercentTextsAndUnitChangesJumpToTheTarget)
{
    shared->setCurrentTime(0.0);
    ASSERT_EQ(build(rootView({
                  view("bar", {{"width", "50%"}},
                       {viewState("w", {{"state-name", "wide"}, {"state-attrs", "width"}, {"width", "100%"}, {"duration", "1"}})}),
                  view("mix", {{"width", "100"}},
                       {viewState("w", {{"state-name", "wide"}, {"state-attrs", "width"}, {"width", "50%"}, {"duration", "1"}})}),
              })),
              "");
    CView* bar = at("main.bar");
    ASSERT_EQ(errorText(bar->setState("wide", false)), "");
    EXPECT_EQ(str(bar->getAttrString("width")), "50.0000%");
    // Halfway through, 50 + (100 - 50) * ease(0.5) = 75. The text keeps its percent sign and four
    // decimals at each step, so the area stays in ratio mode during the morph.
    ASSERT_EQ(frame(0.5), "");
    EXPECT_EQ(str(bar->getAttrString("width")), "75.0000%");
    EXPECT_EQ(bar->getArea()->getWidthMode(), CViewArea::kRatio);
    ASSERT_EQ(frame(1.5), "");
    EXPECT_EQ(str(bar->getAttrString("width")), "100.0000%");

    // Pixels do not ease into a percentage: the target is written at the first step.
    CView* mix = at("main.mix");
    ASSERT_EQ(errorText(mix->setState("wide", false)), "");
    EXPECT_EQ(str(mix->getAttrString("width")), "50.0000%");
    EXPECT_EQ(mix->getArea()->getWidthMode(), CViewArea::kRatio);
}

TEST_F(CViewStates, CrossFadeEndsAboveNinetyFivePercentThenShowsTheQueuedLook)
{
    shared->setCurrentTime(0.0);
    // The cross-fade of looks takes its length from "morph-duration", separate from the "duration"
    // that value morphs use. With 1 s, the frame times below can be read directly as arguments of
    // ease().
    const Attrs common = {{"state-attrs", "color-state"}, {"morph-duration", "1"}};
    Attrs hover = common, pushed = common;
    hover.insert(hover.end(), {{"state-name", "hover"}, {"color-state", "Hover"}});
    pushed.insert(pushed.end(), {{"state-name", "pushed"}, {"color-state", "Pushed"}});
    ASSERT_EQ(build(rootView({readyCounter(), view("cf", {{"has-view-states", "true"}},
                                                   {viewState("h", hover), viewState("p", pushed), onReady()})})),
              "");
    CView* cf = at("main.cf");
    const CViewStateData& d = data("main.cf");
    const int ready = readyCount();

    ASSERT_EQ(errorText(cf->setState("hover", false)), "");
    // During a fade "current" is the old look and "target" the new one; "blend" tells how far the
    // view has gone from one to the other.
    EXPECT_EQ(str(d.current.colorState), "");
    EXPECT_EQ(str(d.target.colorState), "Hover");
    EXPECT_EQ(d.blend, 0.0);
    ASSERT_EQ(frame(0.5), "");
    EXPECT_DOUBLE_EQ(d.blend, 0.5);

    // A request during the fade waits for it; the fade keeps its timing.
    ASSERT_EQ(errorText(cf->setState("pushed", false)), "");
    EXPECT_EQ(str(d.target.colorState), "Hover");
    // The queued look is built from all active names, hover and pushed, not just from the one in
    // the last request.
    EXPECT_EQ(str(d.queued.colorState), "HoverPushed");
    EXPECT_DOUBLE_EQ(d.blend, 0.5);
    // ease(0.85) is about 0.9455, just below the limit of 0.95, so the old look has to stay for
    // one more frame.
    ASSERT_EQ(frame(0.85), "");
    EXPECT_NEAR(d.blend, ease(0.85), 1e-12);
    EXPECT_LT(d.blend, 0.95);
    EXPECT_EQ(str(d.current.colorState), "");
    ASSERT_EQ(frame(0.9), "");  // ease(0.9) = 0.9755
    EXPECT_EQ(str(d.current.colorState), "Hover");
    EXPECT_EQ(str(d.target.colorState), "HoverPushed");
    EXPECT_EQ(d.blend, 0.0);
    // Half a second after 0.9 the blend is ease(0.5) = 0.5. Had the second fade kept the first
    // one's start, it would be over by now.
    ASSERT_EQ(frame(1.4), "");
    EXPECT_NEAR(d.blend, 0.5, 1e-9) << "the next fade started at 0.9";
    // A full second after 0.9 the look switches, with nothing left in the queue. The running flag
    // drops one frame later, and only then does "state-ready" run, so the checks need both frames.
    ASSERT_EQ(frame(1.9), "");
    EXPECT_EQ(str(d.current.colorState), "HoverPushed");
    EXPECT_TRUE(d.visualMorphRunning);
    EXPECT_EQ(readyCount(), ready);
    ASSERT_EQ(frame(2.0), "");
    EXPECT_FALSE(d.visualMorphRunning);
    EXPECT_EQ(readyCount(), ready + 1);

    // Immediately: the look switches within the call and the morph ends next frame.
    ASSERT_EQ(errorText(cf->unsetState("pushed", true)), "");
    EXPECT_EQ(str(d.current.colorState), "Hover");
    EXPECT_TRUE(d.visualMorphRunning);
    ASSERT_EQ(frame(2.1), "");
    EXPECT_FALSE(d.visualMorphRunning);
    EXPECT_EQ(readyCount(), ready + 2);

    // A state name nobody registered still changes the names: an identical look fades in.
    ASSERT_EQ(errorText(cf->setState("unknown", false)), "");
    EXPECT_EQ(str(d.target.names), "hover unknown");
    EXPECT_EQ(str(d.target.colorState), "Hover");
    // The time limit keeps a fade that never ends from hanging the test. Started at 2.1, the fade
    // passes 0.95 at about 3.0, since ease(0.8) = 0.9045 is still too low, and ends on the frame
    // after that.
    for (double t = 2.2; t < 3.4 && d.visualMorphRunning; t += 0.1) ASSERT_EQ(frame(t), "");
    EXPECT_EQ(str(d.current.names), "hover unknown");
    EXPECT_EQ(readyCount(), ready + 3);
}

TEST_F(CViewStates, UnsettingRestoresTheRecordedBaseValues)
{
    shared->setCurrentTime(0.0);
    ASSERT_EQ(build(rootView({view("r", {{"width", "100"}, {"label", "A"}},
                                   {viewState("big", {{"state-name", "big"}, {"state-attrs", "width label"}, {"width", "200"},
                                                      {"label", "B"}})})})),
              "");
    CView* r = at("main.r");
    // Neither the view nor the state sets a duration, so the width also reaches 200 within the
    // call, without a frame.
    ASSERT_EQ(errorText(r->setState("big", false)), "");
    EXPECT_EQ(str(r->getAttrString("label")), "B") << "plain attributes apply at once";
    EXPECT_EQ(r->getAttrDouble("width"), 200.0);
    // Written while the state holds the attribute. Unsetting goes back to the value recorded
    // before the state, "A", so this text is lost.
    ASSERT_EQ(set(r, "label", "changed meanwhile"), "");
    ASSERT_EQ(errorText(r->unsetState("big", false)), "");
    EXPECT_EQ(str(r->getAttrString("label")), "A");
    EXPECT_EQ(r->getAttrDouble("width"), 100.0);
    EXPECT_EQ(str(data("main.r").baseValues.getString("duration")), "") << "the view's own duration is recorded too";
}

TEST_F(CViewStates, TheLastActiveStateGivesTheDuration)
{
    shared->setCurrentTime(0.0);
    ASSERT_EQ(build(rootView({view("v", {{"opacity", "0"}},
                                   {viewState("a", {{"state-name", "a"}, {"state-attrs", "opacity"}, {"opacity", "1"}, {"duration", "5"}}),
                                    viewState("b", {{"state-name", "b"}, {"state-attrs", "tag"}, {"tag", "b"}})})})),
              "");
    CView* v = at("main.v");
    ASSERT_EQ(errorText(v->setState("a b", false)), "");
    EXPECT_EQ(v->getOpacity(), 1.0) << "b comes later and sets no duration: 0, not a's 5 s";
    // Both states are taken off so that the next call starts from opacity 0 with "a" as the only
    // active state.
    ASSERT_EQ(errorText(v->unsetState("b", false)), "");
    ASSERT_EQ(errorText(v->unsetState("a", false)), "");
    ASSERT_EQ(errorText(v->setState("a", false)), "");
    EXPECT_EQ(v->getOpacity(), 0.0);
    // "end" is a point on the clock, not a length: start 0.0 plus the 5 s of "a".
    EXPECT_EQ(data("main.v").morphs[CViewStateData::kOpacity].end, 5.0);
}

TEST_F(CViewStates, WithoutAWindowMorphsEndAtOnce)
{
    // This tree is built on its own root view and not through rootView(). Both durations are 3 s,
    // so the immediate result cannot come from a duration of zero.
    ASSERT_EQ(build(DefNode::object(
                  "ui:view", "lone", {{"is-root-view", "true"}},
                  {view("v", {{"opacity", "0"}, {"color-state", "Base"}},
                        {viewState("s", {{"state-name", "show"}, {"state-attrs", "opacity color-state"}, {"opacity", "1"},
                                         {"color-state", "On"}, {"duration", "3"}, {"morph-duration", "3"}})})})),
              "");
    CView* v = at("lone.v");
    ASSERT_EQ(errorText(v->setState("show", false)), "");
    EXPECT_EQ(v->getOpacity(), 1.0);
    EXPECT_EQ(str(v->getStateData()->current.colorState), "BaseOn");
    EXPECT_FALSE(v->getStateData()->isMorphing());
}

TEST_F(CViewStates, StateDefinitionsAreChecked)
{
    // Each case breaks one rule: no attributes listed, a reserved name in the list (twice), no
    // state name. Where a path appears in the message, it is the full name of the state child.
    const struct {
        Attrs attrs;
        const char* message;
    } kCases[] = {
        {{{"state-name", "x"}}, "The state-attrs attribute is empty in ui.main.v.s"},
        {{{"state-name", "x"}, {"state-attrs", "opacity duration"}}, "Reserved attribute name specified in state-attrs in ui.main.v.s"},
        {{{"state-name", "x"}, {"state-attrs", "full-name"}}, "Reserved attribute name specified in state-attrs in ui.main.v.s"},
        {{{"state-attrs", "opacity"}}, "State name is empty."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(build(rootView({view("v", {}, {viewState("s", c.attrs)})})), c.message);
        // A failed build can leave "main" behind; it is released so that the next case can build a
        // view of the same name.
        if (CView* main = at("main")) main->release();
    }
    // The definition itself has a name and a list, so the parent is the only thing left to refuse.
    EXPECT_EQ(build(DefNode::object("core:object", "box", {}, {viewState("s", {{"state-name", "x"}, {"state-attrs", "a"}})})),
              "Parent object is not a view.");
}
