// The editor's shared window state without a display: registry and modal blocking, closing
// order, key focus, hint line, hover chain, cursor balance, the hit test across windows and
// the nested pump on our own run loop.
#include <gtest/gtest.h>

#include "PaintTestSupport.h"
#include "UI/CWindowCloser.h"

using namespace qel;
using namespace qeltest;

namespace {

// One log serves all views, because the tests check the order of events between different views,
// which a log per view would lose. SetUp() clears it and take() empties it.
std::vector<std::string> g_events;

// A view that logs the focus and hover events it gets; "reenter" names a view to move the
// hover to from inside its "mouse-enter".
class CEventView : public CView {
public:
    // The tab flag becomes part of the entry: "focus1" when the focus came by tab, "focus0"
    // otherwise.
    CError* onFocus(CAttrMap& p) override { return log("focus" + std::to_string(p.getInt("is-tab"))); }
    CError* onBlur() override { return log("blur"); }
    // The event is logged before the hover is moved, so the log shows "mouse-enter" ahead of
    // whatever the inner call causes. An error from that inner call is returned as this handler's
    // own.
    CError* onMouseEnter() override
    {
        CError* e = log("mouse-enter");
        const CString& target = getAttrString("reenter");
        // The cast gives null for an object that is not a view, and setMouseTopView() with null
        // ends the hover, so "reenter" has to name a view.
        if (!e && !target.isEmpty())
            e = getWindowSharedData()->setMouseTopView(dynamic_cast<CView*>(findObject(target)));
        return e;
    }
    CError* onMouseExit() override { return log("mouse-exit"); }
    CError* onMouseTopExit() override { return log("mouse-top-exit"); }
    CError* onMouseEnterTop() override { return log("mouse-enter-top"); }
    CError* onMouseExitTop() override { return log("mouse-exit-top"); }
    // Entries carry the short name, without the path, so views within one test need different
    // short names. The null it returns means no error, which lets the handlers return the call
    // directly.
    CError* log(const std::string& what)
    {
        g_events.push_back(str(getShortName()) + " " + what);
        return nullptr;
    }
};

// Notes the queue it is handed and closes nothing.
class CRecordingCloser : public CWindowCloser {
public:
    // Each request overwrites the one before, so the fields describe the last closeWindow() only.
    // The views are noted in queue order, which is what the modal test compares.
    CError* queueClose(int32_t id) override
    {
        requester = str(getQueueWindow(id));
        closed.clear();
        const CStringArray views = getQueueViews(id);
        for (int i = 0; i < views.count(); ++i) closed.push_back(str(views[i]));
        return nullptr;
    }
    std::string requester;
    std::vector<std::string> closed;
};

// Builds small view trees under "ui", each root view with a window object of its own, and
// registers the windows by hand through addWindow(). Tests can therefore choose the order of
// registration, on which modal blocking depends.
class CSharedData : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        static std::once_flag once;
        // SetUp() runs for every test, but the class registration lasts for the whole process, so
        // the flag lets only the first test do it.
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"wsdtest:view", QEL_CREATOR(CEventView), CView::registerHandlers},
                {"wsdtest:closer", QEL_CREATOR(CRecordingCloser), CWindowCloser::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
        closer = add<CRecordingCloser>(shared, "wsdtest:closer", "window-closer");
        // Cleared last, so that nothing logged during the set-up reaches the first take().
        g_events.clear();
    }

    // A root view `path` (under "ui") with its own window object "window-renderer".
    static DefNode window(const std::string& path, Attrs attrs = {}, std::vector<DefNode> children = {})
    {
        // For "dlg.box" this gives "box". For "a" there is no dot: rfind returns npos, and npos +
        // 1 wraps to 0, so the whole path is the name.
        const std::string name = path.substr(path.rfind('.') + 1);
        // The window reference is a full path built from `path`, "ui.dlg.box.window-renderer" for
        // "dlg.box". A nested window must therefore be built under the parent its path names, or
        // the reference points to nothing.
        attrs.insert(attrs.begin(), {{"is-root-view", "true"}, {"window", "ui." + path + ".window-renderer"}});
        children.push_back(DefNode::object("viewtest:window", "window-renderer"));
        return DefNode::object("wsdtest:view", name, std::move(attrs), std::move(children));
    }
    CWindowRenderer* win(const std::string& path) { return at<CWindowRenderer>((path + ".window-renderer").c_str()); }
    // The view must exist, as the result of the lookup is used without a check.
    int blocked(const std::string& path) { return at(path.c_str())->getAttrInt("is-blocked"); }
    // Swapping hands over the events and leaves the log empty, so each check sees only what
    // happened since the previous one.
    static std::vector<std::string> take()
    {
        std::vector<std::string> e;
        e.swap(g_events);
        return e;
    }

    CRecordingCloser* closer = nullptr;
};

}  // namespace

// "dlg" is modal and holds the plain "sub" and the modal "box", while "a" stands outside. The
// windows are registered in the order a, dlg, dlg.sub, dlg.box, so "box" is the newest modal one.
// The blocked flags are read straight after addWindow(), which has to bring them up to date
// itself.
TEST_F(CSharedData, ModalWindowsBlockAllButTheirOwnAndCloseFirst)
{
    ASSERT_EQ(build(window("a")), "");
    ASSERT_EQ(build(window("dlg", {{"is-modal-window", "true"}})), "");
    ASSERT_EQ(build(window("dlg.sub"), at("dlg")), "");
    ASSERT_EQ(build(window("dlg.box", {{"is-modal-window", "true"}}), at("dlg")), "");
    ASSERT_EQ(errorText(shared->addWindow(win("a"))), "");
    EXPECT_EQ(blocked("a"), 0);
    ASSERT_EQ(errorText(shared->addWindow(win("dlg"))), "");
    ASSERT_EQ(errorText(shared->addWindow(win("dlg.sub"))), "");
    EXPECT_EQ(blocked("a"), 1);
    EXPECT_EQ(blocked("dlg"), 0);
    EXPECT_EQ(blocked("dlg.sub"), 0) << "inside the modal window";

    // The newest modal window blocks even the older modal one it sits in.
    ASSERT_EQ(errorText(shared->addWindow(win("dlg.box"))), "");
    EXPECT_EQ(blocked("dlg"), 1);
    EXPECT_EQ(blocked("dlg.sub"), 1);
    EXPECT_EQ(blocked("dlg.box"), 0);

    // Closing "dlg": the root views of its modal windows are asked first, newest first, then
    // the others.
    ASSERT_EQ(errorText(shared->closeWindow(win("dlg"))), "");
    EXPECT_EQ(closer->requester, "ui.dlg.window-renderer");
    // "box" and "dlg" are the modal ones, newest first, and the plain "sub" follows. "a" is not in
    // the queue because it does not belong to "dlg".
    EXPECT_EQ(closer->closed, (std::vector<std::string>{"ui.dlg.box", "ui.dlg", "ui.dlg.sub"}));

    // The recording closer closed nothing, so all three are still registered and are taken out
    // here by hand. With the last modal window gone, "a" is free again.
    for (const char* w : {"dlg.box", "dlg.sub", "dlg"}) ASSERT_EQ(errorText(shared->removeWindow(win(w))), "");
    EXPECT_EQ(blocked("a"), 0);
    EXPECT_EQ(shared->getWindows().count(), 1);

    // A registered window that went without leaving the registry is reported, not skipped.
    ASSERT_EQ(errorText(shared->addWindow(win("dlg"))), "");
    // Releasing the view takes its window object along, while the registry still holds the path.
    // The update then fails to resolve that path and names it in the error.
    at("dlg")->release();
    EXPECT_NE(errorText(shared->updateModalState()).find("Unable to find object 'ui.dlg.window-renderer'"),
              std::string::npos);
}

// The main window is set separately from the registry, so a single removeWindow() has to clear
// both.
TEST_F(CSharedData, RemovingTheMainWindowOnlyForgetsIt)
{
    ASSERT_EQ(build(window("a")), "");
    ASSERT_EQ(errorText(shared->addWindow(win("a"))), "");
    shared->setMainWindow(win("a"));
    ASSERT_EQ(shared->getMainWindow(), win("a"));
    ASSERT_EQ(errorText(shared->removeWindow(win("a"))), "");
    EXPECT_EQ(shared->getMainWindow(), nullptr);
    EXPECT_EQ(shared->getWindows().count(), 0);
    // The editor's loop still runs what is posted to it: nothing ended the process's loop.
    bool ran = false;
    // The callback writes through a pointer to a local variable, so the loop must run it before
    // the test returns.
    service->post([](void* flag, uint64_t) { *static_cast<bool*>(flag) = true; }, &ran, 0);
    loop.runFor(0.02);
    EXPECT_TRUE(ran);
}

TEST_F(CSharedData, KeyFocusBlursTheOldViewAndFocusesOnlyEnabledFocusableViews)
{
    ASSERT_EQ(build(window("w", {}, {DefNode::object("wsdtest:view", "f1", {{"is-focusable", "true"}}),
                                     DefNode::object("wsdtest:view", "f2", {{"is-focusable", "true"}}),
                                     DefNode::object("wsdtest:view", "plain"),
                                     DefNode::object("wsdtest:view", "off", {{"is-disabled", "true"}},
                                                     {DefNode::object("wsdtest:view", "in", {{"is-focusable", "true"}})})})),
              "");
    ASSERT_EQ(errorText(shared->addWindow(win("w"))), "");
    take();  // what building the disabled view ran
    // The steps build on each other: each starts with the focus the previous one left. That is why
    // the second expects no events, its view already having the focus, and why "w.off.in" expects
    // no blur, "plain" having cleared the focus before.
    const struct {
        const char* view;
        bool tab;
        std::vector<std::string> events;
        const char* focus;
    } kSteps[] = {
        {"w.f1", true, {"f1 focus1"}, "ui.w.f1"},
        {"w.f1", false, {}, "ui.w.f1"},
        {"w.f2", false, {"f1 blur", "f2 focus0"}, "ui.w.f2"},
        {"w.plain", false, {"f2 blur"}, ""},  // not focusable: cleared, old still blurred
        {"w.off.in", false, {}, ""},          // inside a disabled view: no focus
        {"w.f1", false, {"f1 focus0"}, "ui.w.f1"},
    };
    for (const auto& s : kSteps) {
        ASSERT_EQ(errorText(shared->setKeyFocus(at(s.view), s.tab)), "");
        EXPECT_EQ(take(), s.events) << s.view;
        CView* focus = shared->getKeyFocusView();
        // No focus view compares as an empty path.
        EXPECT_EQ(focus ? str(focus->getFullName()) : "", s.focus) << s.view;
        EXPECT_EQ(str(shared->getKeyFocusWindow()), "ui.w.window-renderer") << "the window is kept" << s.view;
    }
}

// One update logs in a fixed order: exits of views left, enters of new ones from the innermost
// outwards, "mouse-top-exit" for views in the chain below the top one, then "mouse-exit-top" for
// the old top view and "mouse-enter-top" for the new one.
TEST_F(CSharedData, HoverChainRunsEnterAndExitEventsAndDefersReentrantUpdates)
{
    ASSERT_EQ(build(window("w", {}, {DefNode::object("wsdtest:view", "a", {}, {DefNode::object("wsdtest:view", "b")}),
                                     DefNode::object("wsdtest:view", "c", {{"reenter", "ui.w.a"}})})),
              "");
    ASSERT_EQ(errorText(shared->setMouseTopView(at("w.a"))), "");
    EXPECT_EQ(take(), (std::vector<std::string>{"a mouse-enter", "w mouse-enter", "w mouse-top-exit", "a mouse-enter-top"}));

    // Into the child: only B enters; A stays under the pointer and hands the top over.
    ASSERT_EQ(errorText(shared->setMouseTopView(at("w.a.b"))), "");
    EXPECT_EQ(take(), (std::vector<std::string>{"b mouse-enter", "a mouse-top-exit", "w mouse-top-exit",
                                                "a mouse-exit-top", "b mouse-enter-top"}));
    // Entry 0 of the chain is the top view, the innermost one under the pointer.
    EXPECT_EQ(str(shared->getHoverChain()[0]), "ui.w.a.b");
    ASSERT_EQ(errorText(shared->setMouseTopView(at("w.a.b"))), "");
    EXPECT_TRUE(take().empty()) << "the same top view changes nothing";

    // C's "mouse-enter" moves the hover back to A: that runs after C's update has finished.
    ASSERT_EQ(errorText(shared->setMouseTopView(at("w.c"))), "");
    // The first six entries are the complete update to C, the last five the one back to A. Run at
    // once, the inner update would have put A's events right after "c mouse-enter".
    EXPECT_EQ(take(), (std::vector<std::string>{"b mouse-exit", "a mouse-exit", "c mouse-enter", "w mouse-top-exit",
                                                "b mouse-exit-top", "c mouse-enter-top", "c mouse-exit",
                                                "a mouse-enter", "w mouse-top-exit", "c mouse-exit-top",
                                                "a mouse-enter-top"}));
    EXPECT_EQ(str(shared->getHoverChain()[0]), "ui.w.a");

    ASSERT_EQ(errorText(shared->setMouseTopView(nullptr)), "");
    // Ending the hover sends exits only, and the root view leaves as well, since nothing of the
    // chain remains.
    EXPECT_EQ(take(), (std::vector<std::string>{"a mouse-exit", "w mouse-exit", "a mouse-exit-top"}));
    EXPECT_EQ(shared->getHoverChain().count(), 0);
}

// "b" has no hint, so the text comes from its owner "a". The window's "window-status-path" names
// the object whose "title" receives it; a plain object is enough for that.
TEST_F(CSharedData, HintOfTheViewOrItsOwnersGoesToTheWindowStatusLine)
{
    ASSERT_EQ(build(window("w", {{"window-status-path", "status"}},
                           {DefNode::object("core:object", "status"),
                            DefNode::object("wsdtest:view", "a", {{"hint", "Gain"}},
                                            {DefNode::object("wsdtest:view", "b")})})),
              "");
    ASSERT_EQ(build(window("bare", {{"window-status-path", "nowhere"}})), "");
    ASSERT_EQ(errorText(shared->setHintSource(at("w.a.b"), nullptr)), "");
    EXPECT_EQ(str(at<CObject>("w.status")->getAttrString("title")), "Gain") << "the owner's hint";
    // A null source names no window, so the line to empty is that of the window used last.
    ASSERT_EQ(errorText(shared->setHintSource(nullptr, nullptr)), "");
    EXPECT_EQ(str(at<CObject>("w.status")->getAttrString("title")), "") << "the same window, now empty";
    EXPECT_EQ(errorText(shared->setHintSource(at("bare"), nullptr)), "Unable to find window status object.");
}

TEST_F(CSharedData, CursorIsHiddenOnceAndShownWhenEveryHideIsMatched)
{
    // Static, because a lambda without captures is what converts to the plain function pointer of
    // the hook, and such a lambda can only reach static data.
    static std::vector<bool> s_calls;
    s_calls.clear();
    CHIDInfo::s_cursorProc = [](bool visible) { s_calls.push_back(visible); };
    CCaptureConsole console;
    CHIDInfo& hid = shared->getHIDInfo();
    // The system cursor is touched only when the count goes from 0 to 1 or from 1 to 0. One show
    // too many takes it to -1, which logs the mismatch and calls nothing; the next hide only
    // brings it back to 0, so it takes another to hide the cursor. The forced show resets a count
    // of 2 to 0 in one step.
    const struct {
        int op;  // 0 hide, 1 show, 2 force
        int count;
        bool hidden;
        std::vector<bool> calls;
    } kSteps[] = {
        {0, 1, true, {false}}, {0, 2, true, {}},    {1, 1, true, {}},  {1, 0, false, {true}},
        {1, -1, false, {}},    {0, 0, false, {}},   {0, 1, true, {false}},
        {0, 2, true, {}},      {2, 0, false, {true}},
    };
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const auto& s = kSteps[i];
        s_calls.clear();
        if (s.op == 2)
            shared->unhideCursor();
        else
            shared->showCursor(s.op == 1);
        EXPECT_EQ(hid.cursorHideCount, s.count) << i;
        EXPECT_EQ(hid.cursorHidden, s.hidden) << i;
        EXPECT_EQ(s_calls, s.calls) << i;
    }
    // The hook is static and would outlive the test, so it is taken out again.
    CHIDInfo::s_cursorProc = nullptr;
    // Just two of the nine steps may log: the surplus show and the forced show with the cursor
    // still hidden.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data",
                                                       "Cursor is hidden in showCursorForced() // ui.window-shared-data"}));
}

// In screen coordinates "w" covers x 100 to 300 and y 50 to 150, and its popup x 110 to 170 and y
// 60 to 100, with "p" on the left 30 units. The point (125, 75) thus lies over "a", "p" and both
// windows at once, and the popup state decides which answers.
TEST_F(CSharedData, FindViewAtSearchesTheOpenPopupFirstAndSkipsBordersAndBlockedWindows)
{
    ASSERT_EQ(build(window("w", {{"width", "200"}, {"height", "100"}}, {box("ui:view", "a", 20, 20, 50, 30)})), "");
    ASSERT_EQ(build(window("pop", {{"width", "60"}, {"height", "40"}}, {box("ui:view", "p", 0, 0, 30, 40)})), "");
    layout(at("w"), 200, 100);
    layout(at("pop"), 60, 40);
    win("w")->setContentOrigin(100, 50);
    win("pop")->setContentOrigin(110, 60);
    at("w")->getArea()->setOuterBorderLeft(4);
    at("w")->getArea()->setOuterBorderTop(4);

    // The hit test reads the pointer position from the shared HID info, so the point is stored
    // there first. "-" stands for no view.
    auto hit = [&](double x, double y) {
        CHIDInfo& hid = shared->getHIDInfo();
        hid.cursorX = x;
        hid.cursorY = y;
        CView* v = shared->findViewAt(win("w"), false, false);
        return v ? str(v->getShortName()) : "-";
    };
    EXPECT_EQ(hit(125, 75), "a");
    EXPECT_EQ(hit(110, 75), "w");
    EXPECT_EQ(hit(103, 75), "-") << "within the outer border";
    EXPECT_EQ(hit(150, 52), "-");
    // "w" starts at 100 and is 200 wide, so 300 is the first position outside.
    EXPECT_EQ(hit(300, 75), "-");

    shared->setPopup(at("w.a"), win("pop"));
    EXPECT_EQ(hit(125, 75), "p") << "the popup lies over it";
    EXPECT_EQ(hit(165, 95), "pop");
    EXPECT_EQ(hit(175, 75), "w") << "beside the popup";
    ASSERT_EQ(set(at("w"), "is-blocked", "1"), "");
    EXPECT_EQ(hit(125, 75), "p") << "even from a blocked window";
    EXPECT_EQ(hit(175, 75), "-");
    shared->setPopup(nullptr, nullptr);
    // With the popup gone, the same point falls to "w", which is still blocked, so nothing is hit.
    EXPECT_EQ(hit(125, 75), "-");
}

TEST_F(CSharedData, PumpRunsWaitingEventsDoesNotNestAndTellsWhetherAWindowIsOpen)
{
    ASSERT_EQ(build(window("w")), "");
    ASSERT_EQ(errorText(shared->addWindow(win("w"))), "");
    // Passed to the callbacks by address, so it must live until the last of them has run. The
    // callbacks run on the pumping thread, so the counter needs no lock.
    struct Ctx {
        CWindowSharedData* shared;
        int ran = 0;
        bool nested = false;
    } ctx{shared};
    for (int i = 0; i < 3; ++i)
        service->post(
            [](void* user, uint64_t) {
                auto* c = static_cast<Ctx*>(user);
                ++c->ran;
                // The nested pump has to return true although no window is open yet, whereas the
                // outer one reports false. Each callback overwrites the flag, so it holds the
                // answer the last one got.
                c->nested = c->shared->pumpEvents(false, 10) && c->shared->isPumpDispatching();
            },
            &ctx, 0);
    EXPECT_FALSE(shared->pumpEvents(false, 10)) << "no window open";
    EXPECT_EQ(ctx.ran, 3) << "all three in one pump, none from inside";
    EXPECT_TRUE(ctx.nested) << "a pump from inside answers at once";
    EXPECT_FALSE(shared->isPumpDispatching());

    win("w")->setOpen(true);
    // The delay gives the pump time to start waiting, so the post has to wake it. The other thread
    // only posts; the increment is made by the pump.
    std::thread poster([this, &ctx] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        service->post([](void* user, uint64_t) { ++static_cast<Ctx*>(user)->ran; }, &ctx, 0);
    });
    EXPECT_TRUE(shared->pumpEvents(true, 10)) << "waits for the post from the other thread";
    // A std::thread destroyed while still joinable ends the program, so the join must be reached.
    // The check before it is an EXPECT, which carries on after a failure.
    poster.join();
    EXPECT_EQ(ctx.ran, 4);
}
