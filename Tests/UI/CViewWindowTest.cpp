// A view's window services: finding the window through the root view, cursor positions and
// moves between window pixels and screen points, the window events it passes on and the
// answer to the window closer, popups opened and toggled by tag (local and per top-level
// window), popup results, the error popup, the mouse wheel forwarded to a scroll bar, and
// the debug dump of the tree.
#include <gtest/gtest.h>

#include "PaintTestSupport.h"
#include "UI/CWindowCloser.h"

using namespace qel;
using namespace qeltest;

namespace {

// Notes the answers views give to "pre-close-window".
class CTestCloser : public CWindowCloser {
public:
    // Both answers take the same path and differ just in the word that starts the note.
    CError* onConfirm(CAttrMap& p) { return answer("confirm", p); }
    CError* onDeny(CAttrMap& p) { return answer("deny", p); }
    CError* answer(const char* what, CAttrMap& p)
    {
        // Gives for example "confirm 7 ui.main.v": the queue id and the window name come back from
        // the view in the event's parameters.
        note(std::string(what) + " " + std::to_string(p.getInt("queue-id")) + " " + str(p.getString("window")));
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        // The base class handlers come first, then the two events a view sends as its answer.
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER_PARAMS(info, "confirm-close-window", CTestCloser, onConfirm);
        QEL_EVENT_HANDLER_PARAMS(info, "deny-close-window", CTestCloser, onDeny);
    }
};

// Notes the mouse wheels and popup toggles it receives (the latter after the view's own).
class CNotingView : public CView {
public:
    // The base class is not called, so the wheel ends here and leaves nothing but the note, such
    // as "bar wheel 3".
    CError* onMouseWheel(CAttrMap& p) override
    {
        note(str(getShortName()) + " wheel " + str(p.getString("delta")));
        return nullptr;
    }
    CError* onPopupToggle(CAttrMap& p) override
    {
        // Stored by value before the base class runs, so the copy holds the parameters as they
        // came in, whatever the base then does with the map.
        toggles.push_back(p);
        return CView::onPopupToggle(p);
    }
    std::vector<CAttrMap> toggles;
};

// A window's root view with its window object as child "window-renderer".
DefNode windowRoot(const std::string& name, const std::string& path, std::vector<DefNode> children, Attrs attrs = {})
{
    // The path is the full name of the parent: "main" under "ui" gets the window
    // "ui.main.window-renderer". The child's name here and the end of that path must stay the
    // same, or the view would not find its window.
    children.push_back(DefNode::object("viewtest:window", "window-renderer"));
    // Inserted at the front, so the root flag and the window name stand before the caller's
    // attributes.
    attrs.insert(attrs.begin(), {{"is-root-view", "true"}, {"window", path + "." + name + ".window-renderer"}});
    return DefNode::object("ui:view", name, std::move(attrs), std::move(children));
}

// Adds the closer and the noting view to the creators and offers helpers that build a main window,
// act as the window opener and put popup requests into comparable text.
class CViewServices : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"viewtest:closer", QEL_CREATOR(CTestCloser), CTestCloser::registerHandlers},
                {"viewtest:noting", QEL_CREATOR(CNotingView), CView::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError* e = CClassInfo::registerCreators(table);
            EXPECT_EQ(e, nullptr);
            CError::release(e);
        });
    }
    // "main" (400 × 300 design units at total and backing scale 2) with views "v" at
    // (10, 20) of 100 × 30 and "w" below it, and its window open at (100, 50).
    void buildMain()
    {
        ASSERT_EQ(build(windowRoot("main", "ui",
                                   {box("viewtest:noting", "v", 10, 20, 100, 30), box("viewtest:noting", "w", 10, 60, 80, 30)},
                                   {{"width", "400"}, {"height", "300"}})),
                  "");
        main = at("main");
        win = at<CTestWindow>("main.window-renderer");
        // The pointer is used right below, so a window that was not created has to stop the set-up
        // here.
        ASSERT_NE(win, nullptr);
        // The scale is changed after the build, so a new layout has to follow before rectangles
        // are in pixels at scale 2. A view at design x 10 then starts at pixel 20.
        main->getArea()->setScale(2.0, 2.0);
        ASSERT_EQ(errorText(main->updateViewArea()), "");
        win->setContentOrigin(100, 50);
        // Building and laying out have already sent events to the window; the tests want to see
        // just their own.
        win->events.clear();
    }
    // Turns one recorded request into a single line: opener, tag, name, the window to wait for,
    // the error flag and then the parameters. Whole requests can so be compared at once, and an
    // unexpected parameter shows up too.
    std::string request(int i)
    {
        const CRecordingWindowOpener::CPopupRequest& r = popups->getPopupRequest(i);
        std::string text = str(r.opener) + " " + str(r.tag) + " " + str(r.name) + " wait=" + str(r.waitFor) +
                           (r.showError ? " show-error" : "");
        // The parameters come in the order in which the map is walked, and the expected texts rely
        // on it.
        for (auto& node : r.params) text += " " + str(node.key) + "=" + str(node.value.getString());
        return text;
    }
    // A popup window for `tag` as the window opener would make it under `opener`, announced
    // to the opener.
    std::string openPopupWindow(CView* opener, const std::string& name, const std::string& tag, bool local)
    {
        // The popup's root view becomes a child of the opener, with its own window object below
        // it.
        const std::string err = build(windowRoot(name, str(opener->getFullName()), {}), opener);
        if (!err.empty()) return err;
        CAttrMap p;
        p.setText("window-tag", tag.c_str());
        p.setBool("is-local-popup", local);
        p.setText("window", (str(opener->getFullName()) + "." + name + ".window-renderer").c_str());
        // at() takes names without the leading "ui.", hence substr(3): "ui.main.v" becomes
        // "main.v". The events of the popup's own set-up are dropped, so that a later
        // "close-window" stands alone.
        if (auto* w = at<CTestWindow>((str(opener->getFullName()).substr(3) + "." + name + ".window-renderer").c_str()))
            w->events.clear();
        // This event is what makes the opener, or the top-level window's root view, remember the
        // popup's window under its tag.
        return errorText(opener->runEvent("popup-created", p));
    }
    std::string toggle(CView* v, Attrs attrs)
    {
        CAttrMap p;
        // All values go in as text, also numbers and flags, so the view has to convert them
        // itself.
        for (auto& [k, value] : attrs) p.setString(k.c_str(), value.c_str());
        return errorText(v->runEvent("popup-toggle", p));
    }

    // Both are set by buildMain and belong to the object tree; the fixture does not release them.
    CView* main = nullptr;
    CTestWindow* win = nullptr;
};

}  // namespace

// Screen points become window pixels by subtracting the window's origin (100, 50) and multiplying
// by the backing scale 2; moving the cursor goes the other way.
TEST_F(CViewServices, CursorPositionsConvertBetweenScreenPointsAndWindowPixels)
{
    buildMain();
    CView* v = at("main.v");
    EXPECT_EQ(v->getWindow(), win);
    ASSERT_EQ(v->getTotalRect().x, 20.0) << "design units times 2";
    double x = 0, y = 0;
    // While the window is closed there is no position: the call says false and sets both values to
    // −1.
    EXPECT_FALSE(v->getCursorPos(&x, &y, false, false)) << "not open";
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -1.0);
    v->getWindowPos(&x, &y);
    EXPECT_EQ(x, 0.0);

    win->setOpen(true);
    CHIDInfo& hid = v->getHIDInfo();
    // For the first row x is (110 − 100) · 2 − 20 = 0 and y is (70 − 50) · 2 − 40 = 0. The edges
    // have a small tolerance: 0.005 pixel outside still counts as inside, 0.012 and 0.02 do not.
    // In the last two rows x 200 is the right edge and y 30 lies halfway down.
    const struct {
        double cursorX, cursorY;
        bool useClip;
        double x, y;
        bool inside;
    } kCases[] = {
        {110, 70, false, 0, 0, true},              // the view's top-left corner
        {110 - 0.0025, 70, false, -0.005, 0, true},  // 0.005 pixel left: inside
        {110 - 0.01, 70, false, -0.02, 0, false},   // 0.02 pixel left: outside
        {210, 85, true, 200, 30, true},             // the far corner (plus 0)
        {210.006, 85, true, 200.012, 30, false},
    };
    for (const auto& c : kCases) {
        hid.cursorX = c.cursorX;
        hid.cursorY = c.cursorY;
        // The last argument asks for a position relative to the view; with false, as further
        // below, it is relative to the window.
        const bool inside = v->getCursorPos(&x, &y, c.useClip, true);
        EXPECT_EQ(inside, c.inside) << c.cursorX;
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
    }
    // (101 − 100) · 2 = 2 and (52 − 50) · 2 = 4, without the view's own position taken off.
    hid.cursorX = 101;
    hid.cursorY = 52;
    EXPECT_FALSE(v->getCursorPos(&x, &y, false, false)) << "window-relative: the window's own flag";
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, 4.0);
    // The same cursor position now gives true, so the result follows the window's flag and not the
    // coordinates.
    win->setMouseInside(true);
    EXPECT_TRUE(v->getCursorPos(&x, &y, false, false));
    EXPECT_EQ(win->getAttrDouble("actual-x"), 100.0) << "the origin was refreshed";
    v->getWindowPos(&x, &y);
    EXPECT_EQ(x, 100.0);
    EXPECT_EQ(y, 50.0);
    EXPECT_EQ(v->getWindowDragScale(), 1.0);

    win->events.clear();
    // Pixels back to points: 30 / 2 + 100 = 115 and 40 / 2 + 50 = 70. The second call first adds
    // the view's corner: (2 + 20) / 2 + 100 = 111 and (4 + 40) / 2 + 50 = 72. Each move asks for a
    // fresh origin beforehand, as the window may have been moved.
    v->moveCursor(30, 40);
    v->moveCursorInView(2, 4);
    EXPECT_EQ(win->events, (std::vector<std::string>{"update-window-origin", "move-mouse-cursor 115.000000 70.000000",
                                                     "update-window-origin", "move-mouse-cursor 111.000000 72.000000"}));

    CCaptureConsole console;
    v->showCursor(false);
    v->showCursor(false);
    // Hiding is counted and not just a flag, so each hide needs its own show.
    EXPECT_EQ(hid.cursorHideCount, 2);
    v->showCursor(true);
    v->showCursor(true);
    v->showCursor(true);
    // Two hides and three shows leave 2 − 3 = −1.
    EXPECT_EQ(hid.cursorHideCount, -1) << "an unmatched show is logged and still counted";
    EXPECT_EQ(console.lines,
              (std::vector<std::string>{"ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data"}));
}

TEST_F(CViewServices, WindowEventsPassOnAndTheCloserGetsItsAnswer)
{
    buildMain();
    add<CTestCloser>(bridge, "viewtest:closer", "closer");
    CView* v = at("main.v");
    ASSERT_EQ(errorText(v->runEvent("close-window")), "");
    ASSERT_EQ(errorText(v->runEvent("minimize-window")), "");
    EXPECT_EQ(win->events, (std::vector<std::string>{"close-window", "minimize-window"}));
    // The window now fails this event, and the error has to come back through the view.
    win->failEvent = "close-window";
    const std::vector<std::string> lines = errorLines(v->runEvent("close-window"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Window event failed.");
    // The whole list is searched, as the place of this line among the others does not matter here.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Sources/UI/CViewWindow(", 0) == 0 && l.find(" // ui.main.v") != std::string::npos;
    })) << "with the view's location";

    // The event names the object to answer and carries the queue id, which the answer has to
    // repeat so that the closer can tell requests apart.
    CAttrMap params;
    params.setInt("queue-id", 7);
    params.setText("window-closer", "ui.closer");
    takeTrace();
    // The default answer is to confirm, and it arrives before runEvent returns.
    ASSERT_EQ(errorText(v->runEvent("pre-close-window", params)), "");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"confirm 7 ui.main.v"}));
    // false gives the denial and true has it posted, so nothing is noted until the message loop
    // has run.
    ASSERT_EQ(errorText(v->replyToWindowCloser(params, false, true)), "");
    EXPECT_TRUE(takeTrace().empty()) << "posted";
    loop.runFor(0.02);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"deny 7 ui.main.v"}));
    // This object exists but is no window closer, which is an error and not a missing answer.
    params.setText("window-closer", "ui.win");
    EXPECT_EQ(errorText(v->runEvent("pre-close-window", params)), "Incompatible type of object 'ui.win' ('ui.win')");

    // The wheel reaches the scroll bar of a scrollable view.
    ASSERT_EQ(build(rootView({view("s", {{"is-scrollable", "true"}},
                                   {view("scroller-v", {}, {DefNode::object("viewtest:noting", "bar")})}),
                              view("plain", {}, {view("scroller-v", {}, {DefNode::object("viewtest:noting", "bar")})})}),
                    main),
              "");
    CAttrMap wheel;
    wheel.setInt("delta", 3);
    ASSERT_EQ(errorText(at("main.main.s")->forwardMouseWheel(wheel)), "");
    ASSERT_EQ(errorText(at("main.main.plain")->forwardMouseWheel(wheel)), "");
    // One note for two calls: the view that is not scrollable drops the wheel without an error.
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"bar wheel 3"}));
}

// The tags are kept by the top-level window's root view, so a popup opened from "v" can be closed
// by a toggle from "w".
TEST_F(CViewServices, TogglesOpenPopupsBelowTheViewOrCloseTheOpenOne)
{
    buildMain();
    CView* v = at("main.v");
    CView* w = at("main.w");
    ASSERT_EQ(toggle(v, {}), "");
    EXPECT_EQ(popups->getPopupRequestCount(), 0) << "no tag, nothing open: nothing";

    // Popup positions are in screen points, so the window's origin has to be known before the
    // first toggle.
    ASSERT_EQ(errorText(win->updateActualPos(true)), "");
    ASSERT_EQ(toggle(v, {{"popup-tag", "t"}, {"shift-x", "5"}, {"shift-y", "-1"}, {"tag", "x"}, {"do-showerror", "true"},
                         {"items", "a;b"}}),
              "");
    ASSERT_EQ(popups->getPopupRequestCount(), 1);
    // Below the view: (20 + 5·2, 20·2 + 30·2 − 1·2) pixels, halved to points, plus the origin.
    EXPECT_EQ(request(0), "ui.main.v t popup-1 wait= show-error items=a;b opener=ui.main.v popup-tag=t "
                          "popup-width=compact window-tag=t window-x=115.0000 window-y=99.0000");

    // With manual coordinates the shift counts from the window's origin and not from the view: 100
    // + 3 = 103 and 50 + 4 = 54. The width is 80, as "w" was declared, and not its 160 pixels.
    ASSERT_EQ(toggle(w, {{"popup-tag", "t"}, {"is-same-width", "1"}, {"is-manual-coords", "1"}, {"shift-x", "3"},
                         {"shift-y", "4"}, {"width-modif", "0"}}),
              "");
    EXPECT_EQ(request(1), "ui.main.w t popup-2 wait= is-manual-coords=1 opener=ui.main.w popup-tag=t "
                          "popup-width=80.0000 window-tag=t window-x=103.0000 window-y=54.0000")
        << "as wide as the view, in design units";

    // The popup of "t" exists now: another view's toggle closes it and opens nothing.
    ASSERT_EQ(openPopupWindow(v, "pop", "t", false), "");
    // The map leads from the tag to the full name of the popup's window.
    EXPECT_EQ(str(main->getPopupWindows().find("t")->value), "ui.main.v.pop.window-renderer");
    auto* popWindow = at<CTestWindow>("main.v.pop.window-renderer");
    ASSERT_NE(popWindow, nullptr);
    // The popup has a window of its own, but the top window and the main root view are still those
    // of the window it was opened from.
    EXPECT_EQ(popWindow->getTopWindow(), win);
    EXPECT_EQ(at("main.v.pop")->getMainRootView(), main);
    popups->clearPopupRequests();
    ASSERT_EQ(toggle(w, {{"popup-tag", "t"}}), "");
    EXPECT_EQ(popWindow->events, (std::vector<std::string>{"close-window"}));
    EXPECT_EQ(popups->getPopupRequestCount(), 0);
    // The test window just records "close-window", so the old popup still exists here. The new
    // request therefore names it as the window to wait for.
    ASSERT_EQ(toggle(w, {{"popup-tag", "t"}, {"is-popup-toggle-always-create", "1"}}), "");
    ASSERT_EQ(popups->getPopupRequestCount(), 1);
    EXPECT_EQ(str(popups->getPopupRequest(0).waitFor), "ui.main.v.pop.window-renderer") << "once the old one has gone";

    // The popup goes: its tag no longer names it.
    at("main.v.pop")->release();
    EXPECT_EQ(main->getPopupWindows().find("t"), nullptr);

    // A tag whose window went without leaving: the entry is dropped and a popup opened.
    CAttrMap created;
    // Announces a window that was never built, which stands for an entry left behind. It is
    // accepted at this point; the check comes with the next toggle.
    created.setText("window-tag", "gone");
    created.setText("window", "ui.main.nowhere");
    ASSERT_EQ(errorText(v->runEvent("popup-created", created)), "");
    ASSERT_NE(main->getPopupWindows().find("gone"), nullptr);
    popups->clearPopupRequests();
    ASSERT_EQ(toggle(v, {{"popup-tag", "gone"}}), "");
    EXPECT_EQ(main->getPopupWindows().find("gone"), nullptr);
    EXPECT_EQ(popups->getPopupRequestCount(), 1);

    // The spectrum editor opens for the top-level window's root view.
    ASSERT_EQ(toggle(w, {{"popup-tag", "ui:spectrum-editor"}}), "");
    // Index 1, as the request for "gone" is still in the list.
    EXPECT_EQ(str(popups->getPopupRequest(1).opener), "ui.main");
    // The two toggles at the start took popup-1 and popup-2, the one that always creates took
    // popup-3 and "gone" popup-4. Clearing the recorded requests does not set the counter back.
    EXPECT_EQ(str(popups->getPopupRequest(1).name), "popup-5") << "the counter only grows";
}

// A local popup is remembered by the view that opened it, in a single name, and the map of the
// top-level window stays empty.
TEST_F(CViewServices, LocalPopupsBelongToTheirView)
{
    buildMain();
    CView* v = at("main.v");
    ASSERT_EQ(openPopupWindow(v, "local", "menu", true), "");
    EXPECT_EQ(str(v->getLocalPopupWindow()), "ui.main.v.local.window-renderer");
    EXPECT_EQ(main->getPopupWindows().count(), 0);
    auto* popWindow = at<CTestWindow>("main.v.local.window-renderer");

    ASSERT_EQ(toggle(v, {{"popup-tag", "menu"}}), "");
    EXPECT_EQ(popWindow->events, (std::vector<std::string>{"close-window"}));
    // The name is dropped as soon as the close has been sent, although the popup's view is still
    // in the tree.
    EXPECT_TRUE(v->getLocalPopupWindow().isEmpty());
    EXPECT_EQ(popups->getPopupRequestCount(), 0) << "the toggle closed it";

    ASSERT_EQ(openPopupWindow(v, "local2", "menu", true), "");
    // Closing and opening in one toggle: the request waits for the old window, as with a popup
    // known by its tag.
    ASSERT_EQ(toggle(v, {{"popup-tag", "menu"}, {"is-popup-toggle-always-create", "1"}}), "");
    ASSERT_EQ(popups->getPopupRequestCount(), 1);
    EXPECT_EQ(str(popups->getPopupRequest(0).waitFor), "ui.main.v.local2.window-renderer");

    // Here the popup goes without a toggle, and the next toggle, even with an empty tag, has to
    // clear the name.
    at("main.v.local2")->release();
    ASSERT_EQ(toggle(v, {{"popup-tag", ""}}), "");
    EXPECT_TRUE(v->getLocalPopupWindow().isEmpty()) << "a popup that is gone is forgotten";
}

// A result runs the view's commands, is passed on to the view named by popup-result-target and
// closes the popup. The source parameter names the view it came from and stops loops.
TEST_F(CViewServices, PopupResultsRunCommandsReachTheirTargetAndCloseThePopup)
{
    buildMain();
    // The command sets "picked" when the event arrives, so the attribute shows whether commands
    // have run.
    ASSERT_EQ(build(command("c", {{"on-event", "popup-result"}, {"set-attr", "picked"}, {"set-attr-value", "yes"}}),
                    at("main.v")),
              "");
    ASSERT_EQ(set(at("main.v"), "popup-result-target", "ui.main.w"), "");
    CView* v = at("main.v");
    CCaptureConsole console;
    CAttrMap p;
    p.setText("value", "3");
    // The source is the view itself, so the result has come round in a circle: a line is logged,
    // no error is returned, and neither the command nor the closing takes place.
    p.setText("source", "ui.main.v");
    ASSERT_EQ(errorText(v->runEvent("popup-result", p)), "");
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Infinite loop caused by popup-result-target // ui.main.v"}));
    EXPECT_TRUE(v->getAttrString("picked").isEmpty());
    EXPECT_TRUE(win->events.empty());

    p.setText("source", "ui.main.other");
    ASSERT_EQ(errorText(v->runEvent("popup-result", p)), "");
    EXPECT_EQ(str(v->getAttrString("picked")), "yes");
    // Forwarded with itself as the source; the target's own target is not set.
    EXPECT_EQ(win->events, (std::vector<std::string>{"popup-close", "popup-close"})) << "each view closes its popup";
}

TEST_F(CViewServices, ErrorsShowInTheErrorPopup)
{
    buildMain();
    auto* v = at<CNotingView>("main.v");
    ASSERT_EQ(set(v, "win-error-message-tag", "ui:error-box"), "");
    // Without an error there is nothing to show: false comes back and no toggle is raised.
    EXPECT_FALSE(v->showError(nullptr, "Title", true));
    EXPECT_TRUE(v->toggles.empty());
    // The marker word in front of the text and the spaces around text and title must not reach the
    // user, as the checks below show.
    EXPECT_TRUE(v->showError(QEL_ERROR(nullptr, CString(), "@qelstr_Test_showError_X  Preset not found.  "), "  Load ", false));
    ASSERT_EQ(v->toggles.size(), 1u);
    const CAttrMap& p = v->toggles[0];
    // The default −1 tells a stored 0 from a missing parameter; with 0 a failure to open the error
    // popup does not itself ask for another one.
    EXPECT_EQ(p.getInt("do-showerror", -1), 0);
    EXPECT_EQ(p.getInt("is-popup-toggle-always-create"), 1);
    EXPECT_EQ(str(p.getString("popup-tag")), "ui:error-box");
    EXPECT_EQ(str(p.getString("title")), "Load");
    EXPECT_EQ(str(p.getString("title-message")), "Preset not found.");
    // The false given as the last argument of showError hides the copy button.
    EXPECT_EQ(p.getInt("is-copy-to-clipboard-hidden"), 1);
    EXPECT_EQ(str(p.getString("owner-window")), "ui.main");
}

// Each level is indented by four spaces, and attributes stand one level deeper than their tag.
TEST_F(CViewServices, DumpTreeWritesTheTreeLineByLine)
{
    ASSERT_EQ(build(rootView({view("v", {{"color", "Accent"}}, {DefNode::object("core:object", "note", {{"k", "1"}})})},
                             {{"width", "40"}, {"height", "30"}})),
              "");
    CCaptureConsole console;
    CStringArray extra;
    extra.add("first extra");
    // The extra lines are written right after the opening tag, with the indentation of the
    // attributes.
    ASSERT_EQ(errorText(at("main")->dumpTree(nullptr, 0, &extra)), "");
    const std::vector<std::string>& l = console.lines;
    ASSERT_GE(l.size(), 10u);
    EXPECT_EQ(l.front(), "<ui:view> // ui.main");
    EXPECT_EQ(l[1], "    first extra");
    EXPECT_EQ(l.back(), "</ui:view>");
    // Looks for a whole line anywhere in the output, so the test does not fix the order of the
    // attributes or forbid further ones.
    auto has = [&](const std::string& line) { return std::find(l.begin(), l.end(), line) != l.end(); };
    EXPECT_TRUE(has("    width=\"40\""));
    // Tags of children end in four spaces, which the tag of the view that starts the dump does not
    // have.
    EXPECT_TRUE(has("    <ui:view>    "));
    EXPECT_TRUE(has("        color=\"Accent\""));
    EXPECT_TRUE(has("        <core:object>    "));
    EXPECT_TRUE(has("            k=\"1\"")) << "a plain child is dumped by its view";
    EXPECT_TRUE(has("    </ui:view>    "));
}
