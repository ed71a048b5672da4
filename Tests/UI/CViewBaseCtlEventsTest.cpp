// Control events: which run their bound commands (with or without the event's parameters),
// the "hover" state, the dispatch flags, giving up the key focus, and the registration that
// sends every name to an overridable operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Sends control events to views built from definitions and checks what follows: bound commands,
// the "hover" state, the dispatch flags, the release of focus and the handler registry. A test
// builds a tree, looks a view up by its dotted path, such as "main.v", and calls runEvent on it
// directly, so no real input is involved. Results are read from the trace, the error text or the
// view's own state. The trace lives across the steps of a test, so it has to be emptied with
// takeTrace before the event whose lines are compared.
class CViewEvents : public CViewFixture {};

const char* const kEvents[] = {
    "blur", "focus", "key-press", "key-release", "mouse-cancel", "mouse-cancel-r", "mouse-enter", "mouse-enter-top",
    "mouse-exit", "mouse-exit-top", "mouse-top-exit", "mouse-move", "mouse-press", "mouse-press-r", "mouse-release",
    "mouse-release-r", "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release",
};

}  // namespace

TEST_F(CViewEvents, EventsRunTheirBoundCommands)
{
    // One command per event: it hands the event's "x" on to the recorder.
    std::vector<DefNode> commands;
    // Every name gets a command of its own, even those expected to run none, so a silent event
    // proves that the event skips its commands and not that nothing was bound.
    for (const char* event : kEvents)
        commands.push_back(command(std::string("on-") + event, {{"on-event", event}, {"run-event", "ping-params"},
                                                                 {"run-event-target", "^.rec"}, {"run-event-forward-params", "x"}}));
    // The recorder stands beside "v" under the root, where the target "^.rec" finds it.
    ASSERT_EQ(build(rootView({DefNode::object("objtest:recorder", "rec"), probe("v", {}, commands)})), "");
    CView* v = at("main.v");
    // An empty "x=" means the commands ran without the event's parameters, although 5 was passed
    // in. Only "mouse-press" has two lines, because the probe's own override writes "v press"
    // before the bound command reaches the recorder.
    const std::map<std::string, std::vector<std::string>> kExpected = {
        {"mouse-cancel", {"rec ping-params   x="}},
        {"mouse-cancel-r", {"rec ping-params   x="}},
        {"mouse-enter", {"rec ping-params   x="}},
        {"mouse-exit", {"rec ping-params   x="}},
        {"mouse-move", {"rec ping-params   x=5"}},
        {"mouse-press", {"v press x=5", "rec ping-params   x=5"}},
        {"mouse-press-r", {"rec ping-params   x=5"}},
        {"mouse-release", {"rec ping-params   x=5"}},
        {"mouse-release-r", {"rec ping-params   x=5"}},
    };
    for (const char* event : kEvents) {
        SCOPED_TRACE(event);
        // Drops what the build or the previous event left, so the comparison sees this event
        // alone.
        takeTrace();
        CAttrMap params;
        params.setInt("x", 5);
        ASSERT_EQ(errorText(v->runEvent(event, params)), "");
        // A name missing from the table must leave an empty trace: "blur" has a command bound and
        // still runs nothing.
        auto it = kExpected.find(event);
        EXPECT_EQ(takeTrace(), it == kExpected.end() ? std::vector<std::string>{} : it->second);
    }
}

TEST_F(CViewEvents, HoverFollowsEnterAndExitUnlessTheCommandsFail)
{
    // Both views have view states switched on, so a missing "hover" on "bad" can only come from
    // its command, which runs the unknown event "nope" on its target.
    ASSERT_EQ(build(rootView({view("v", {{"has-view-states", "true"}}),
                              view("bad", {{"has-view-states", "true"}},
                                   {command("c", {{"on-event", "mouse-enter"}, {"run-event", "nope"}, {"run-event-target", "."}})})})),
              "");
    CView* v = at("main.v");
    ASSERT_EQ(errorText(v->runEvent("mouse-enter")), "");
    EXPECT_TRUE(v->isStateActive("hover"));
    ASSERT_EQ(errorText(v->runEvent("mouse-exit")), "");
    EXPECT_FALSE(v->isStateActive("hover"));

    CView* bad = at("main.bad");
    const std::vector<std::string> lines = errorLines(bad->runEvent("mouse-enter"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unknown event 'nope'.");
    // Only the message has a fixed place, at the front. The location line may stand anywhere after
    // it in the chain.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return isLocationLine(l, "Sources/UI/CViewBaseCtlEvents", "ui.main.bad");
    }));
    // The state is set only when the commands succeed, so a failed enter leaves the view as it
    // was.
    EXPECT_FALSE(bad->isStateActive("hover"));
}

TEST_F(CViewEvents, DispatchFlagsAndFocus)
{
    ASSERT_EQ(build(rootView({view("v", {{"is-click-through", "true"}, {"is-intercepting", "true"},
                                         {"is-intercepting-allow-childs", "true"}}),
                              view("w", {{"is-intercepting-hover-other", "true"}})})),
              "");
    CView* v = at("main.v");
    CView* w = at("main.w");
    EXPECT_TRUE(v->isClickThrough());
    EXPECT_TRUE(v->isIntercepting());
    EXPECT_TRUE(v->isInterceptingAllowChilds());
    EXPECT_FALSE(v->isInterceptingHoverOther());
    EXPECT_TRUE(w->isInterceptingHoverOther());
    EXPECT_FALSE(w->isClickThrough());
    // Changing the attribute after the build must reach the flag, unlike "is-focusable" below,
    // which is accepted without error but no longer has an effect.
    ASSERT_EQ(set(v, "is-click-through", "false"), "");
    EXPECT_FALSE(v->isClickThrough()) << "follows its attribute";
    ASSERT_EQ(set(w, "is-focusable", "true"), "");
    EXPECT_FALSE(w->isFocusable()) << "read once, at init";

    ASSERT_EQ(errorText(v->releaseFocus()), "");
    EXPECT_EQ(window->focusLost, 1);
    // This tree is built as a root view of its own, without the window that the first tree reports
    // to, so the counter must stay at 1.
    ASSERT_EQ(build(DefNode::object("ui:view", "lone", {{"is-root-view", "true"}}, {view("v")})), "");
    EXPECT_EQ(errorText(at("lone.v")->releaseFocus()), "") << "no window: nothing to do";
    EXPECT_EQ(window->focusLost, 1);
}

TEST_F(CViewEvents, RegisteredNamesReachOverridesAndTakeTheirParameters)
{
    // The registry is filled without creating a view, so the checks concern the registration
    // alone.
    CClassInfo info;
    CView::registerHandlers(&info);
    ASSERT_NE(info.findEventHandler("release-child-bridged"), nullptr);
    const struct {
        const char* name;
        // Tells whether the handler is registered as one that receives the event's parameters.
        bool params;
    } kEntries[] = {{"timer", false}, {"set-state", true}, {"unset-state", true}, {"blur", false}, {"focus", true},
                    {"mouse-enter", false}, {"mouse-press", true}};
    for (const auto& c : kEntries) {
        const CEventHandlerEntry* entry = info.findEventHandler(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->takesParams, c.params) << c.name;
    }
    for (const char* attr : {"alignment-h", "width", "height", "is-click-through", "color"})
        EXPECT_NE(info.findAttrHandler(attr), nullptr) << attr;

    // The probe registers nothing of its own, yet its override gets the press.
    ASSERT_EQ(build(rootView({probe("v")})), "");
    // Building may already have written to the trace, so it is emptied before the press.
    takeTrace();
    CAttrMap params;
    params.setInt("x", 3);
    ASSERT_EQ(errorText(at("main.v")->runEvent("mouse-press", params)), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"v press x=3"}));
}
