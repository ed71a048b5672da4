// The input of a window on a private X server, with the user's hands played through XTest:
// buttons, the wheel, moves and leaving the window reach the views as control events
// (capture, cancel, hover, hint, clicks counted by us), keys reach the view with the key focus
// through the key table and the shortcuts, the views' own pointer moves produce no pointer
// event, and drag trackers hide, restore, centre and wrap the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "TextTestSupport.h"
#include "UI/CDragInfo.h"
#include "UI/CTextView.h"
#include "UI/CHIDInfo.h"
#include "UI/CKeyFocusOwner.h"
#include "UI/CWindowSharedData.h"
#include "WindowTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

std::vector<std::string>& inputTestEvents()
{
    static std::vector<std::string> events;
    return events;
}

// Notes the control events it hears ("<name> <event> ..."); moves only when asked to. With
// "is-drag" it drags: a press starts its tracker (hiding the pointer, putting it back at the
// end), moves update it, the release ends it.
class CInputTestView : public CSwatchView {
public:
    static inline bool s_recordMoves = false;

    CError* onMousePress(CAttrMap& p) override
    {
        if (getAttrBool("is-drag")) drag.startDrag(this, nullptr, 0, true, true);
        return note("press", p, true);
    }
    CError* onMouseRelease(CAttrMap& p) override
    {
        if (getAttrBool("is-drag")) drag.endDrag();
        return note("release", p, false);
    }
    CError* onMousePressR(CAttrMap& p) override { return note("press-r", p, true); }
    CError* onMouseReleaseR(CAttrMap& p) override { return note("release-r", p, false); }
    CError* onMouseCancel() override { return noteLine("cancel"); }
    CError* onMouseCancelR() override { return noteLine("cancel-r"); }
    CError* onMouseXButtonPress(CAttrMap& p) override
    {
        return noteLine("xbutton-press " + std::to_string(p.getInt("xbutton")));
    }
    CError* onMouseEnter() override
    {
        noteLine("enter");
        return CSwatchView::onMouseEnter();
    }
    CError* onMouseExit() override
    {
        noteLine("exit");
        return CSwatchView::onMouseExit();
    }
    CError* onMouseMove(CAttrMap& p) override
    {
        if (getAttrBool("is-drag")) drag.update(false, false);
        if (s_recordMoves) note("move", p, false);
        return nullptr;
    }
    CError* onMouseWheel(CAttrMap& p) override { return noteLine("wheel " + std::to_string(p.getInt("delta"))); }
    CError* onFocus(CAttrMap&) override { return noteLine("focus"); }
    // "takes-keys" stands for a view that edits text.
    bool takesKeys() const override { return getAttrBool("takes-keys"); }
    CError* onKeyPress(CAttrMap& p) override
    {
        char code[16];
        std::snprintf(code, sizeof code, "%X", unsigned(p.getInt("keycode")));
        return noteLine(std::string("key ") + code);
    }

    CError* note(const char* what, CAttrMap& p, bool press)
    {
        char line[128];
        std::snprintf(line, sizeof line, "%s x=%g y=%g", what, p.getDouble("x"), p.getDouble("y"));
        std::string text = line;
        if (press) text += p.getBool("is-double-click") ? " double" : "";
        return noteLine(text);
    }
    CError* noteLine(const std::string& what)
    {
        inputTestEvents().push_back(str(getShortName()) + " " + what);
        return nullptr;
    }
    CDragInfo drag;
};

// A text view that notes the auto-clicks it gets.
class CInputTestText : public CTextView {
public:
    CError* onAutoClick(CAttrMap&) override
    {
        inputTestEvents().push_back(str(getShortName()) + " auto-click");
        return nullptr;
    }
};

// The history control a window's keys step: notes the steps it is asked for.
class CInputTestHistory : public CSwatchView {
public:
    CError* onUndo()
    {
        inputTestEvents().push_back("history undo");
        return nullptr;
    }
    CError* onRedo()
    {
        inputTestEvents().push_back("history redo");
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CView::registerHandlers(info);
        QEL_VIEW_EVENT_HANDLER(info, "undo-clicked", CInputTestHistory, onUndo);
        QEL_VIEW_EVENT_HANDLER(info, "redo-clicked", CInputTestHistory, onRedo);
    }
};

class CWindowInput : public CWindowTestFixture {
protected:
    void SetUp() override
    {
        CWindowTestFixture::SetUp();
        if (IsSkipped()) return;
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"inputtest:view", QEL_CREATOR(CInputTestView), CView::registerHandlers},
                {"inputtest:text", QEL_CREATOR(CInputTestText), CTextView::registerHandlers},
                {"inputtest:history", QEL_CREATOR(CInputTestHistory), CInputTestHistory::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
        useRealOpenerAndCloser();
        inputTestEvents().clear();
        CInputTestView::s_recordMoves = false;
        // The editor's window at the top-left of the screen, inside the host's window: screen
        // points are window pixels.
        makeHostWindow(400, 300);
        ASSERT_EQ(build(window("main", 400, 300,
                               {box("inputtest:view", "a", 10, 10, 100, 50, {}, {box("inputtest:view", "inner", 20, 10, 40, 20)}),
                                box("inputtest:view", "b", 200, 10, 100, 50),
                                box("inputtest:view", "field", 10, 100, 100, 30,
                                    {{"is-focusable", "true"}, {"takes-keys", "true"}}),
                                box("inputtest:view", "button", 200, 200, 80, 30, {{"is-focusable", "true"}}),
                                box("inputtest:view", "hinted", 200, 100, 80, 30, {{"hint", "Hint text"}}),
                                box("inputtest:view", "drag", 10, 200, 100, 40, {{"is-intercepting", "true"}, {"is-drag", "true"}}),
                                DefNode::object("core:object", "status")},
                               {{"window-status-path", "status"}, {"auto-click-timeout", "0.05"}},
                               {{"is-main-window", "true"}})),
                  "");
        main = renderer("main");
        ASSERT_TRUE(waitForPaints(main, 1));
        // The pointer starts outside the window.
        moveTo(600, 600);
        runFor(0.05);
        inputTestEvents().clear();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            moveTo(600, 600);
            for (unsigned int b : {1u, 2u, 3u}) button(b, false);
        }
        CWindowTestFixture::TearDown();
    }

    // Waits until `n` events were noted, then hands them over.
    std::vector<std::string> events(size_t n)
    {
        runUntil([n] { return inputTestEvents().size() >= n; }, 5.0);
        // Whatever else would come with them.
        runFor(0.02);
        std::vector<std::string> out;
        out.swap(inputTestEvents());
        return out;
    }
    // Every event noted until nothing more comes.
    std::vector<std::string> quietEvents()
    {
        runFor(0.1);
        std::vector<std::string> out;
        out.swap(inputTestEvents());
        return out;
    }
    std::string status() { return str(at<CObject>("main.status")->getAttrString("title")); }

    CWindowRenderer* main = nullptr;
};

using Events = std::vector<std::string>;

}  // namespace

TEST_F(CWindowInput, ButtonsArePressedReleasedCancelledAndCounted)
{
    // A click: press and release at the view's own coordinates.
    moveTo(30, 40);
    click();
    EXPECT_EQ(events(3), (Events{"a enter", "a press x=20 y=30", "a release x=20 y=30"}));

    // Released over another view: the pressed one is cancelled, the other hears nothing.
    // (Each press lands far enough from the one before to start a new series of clicks.)
    moveTo(50, 40);
    button(1, true);
    moveTo(250, 30);
    button(1, false);
    Events got = events(3);
    EXPECT_EQ(got.front(), "a press x=40 y=30");
    EXPECT_EQ(got.back(), "a cancel");
    for (const std::string& e : got) EXPECT_EQ(e.find("b release"), std::string::npos) << e;

    // Released over a child of the pressed view: cancelled there, then released on it.
    moveTo(30, 40);
    runFor(0.05);
    inputTestEvents().clear();
    button(1, true);
    moveTo(45, 30);
    button(1, false);
    got = events(3);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "a press x=20 y=30");
    EXPECT_EQ(got[got.size() - 2], "a cancel");
    EXPECT_EQ(got.back(), "a release x=35 y=20");

    // One button at a time: a right press while the left is held is ignored.
    moveTo(250, 30);
    runFor(0.05);
    inputTestEvents().clear();
    button(1, true);
    button(3, true);
    button(1, false);
    button(3, false);
    EXPECT_EQ(quietEvents(), (Events{"b press x=50 y=20", "b release x=50 y=20"}));

    // Clicks counted here: every second press of a quick series is a double click.
    moveTo(260, 30);
    for (int i = 0; i < 4; ++i) click();
    EXPECT_EQ(events(8), (Events{"b press x=60 y=20", "b release x=60 y=20", "b press x=60 y=20 double",
                                 "b release x=60 y=20", "b press x=60 y=20", "b release x=60 y=20",
                                 "b press x=60 y=20 double", "b release x=60 y=20"}));
    // Another button starts a new series; the right, middle and extra buttons have their events.
    click(3);
    click(2);
    click(8);
    click(9);
    EXPECT_EQ(quietEvents(), (Events{"b press-r x=60 y=20", "b release-r x=60 y=20", "b press-r x=60 y=20",
                                     "b release-r x=60 y=20", "b xbutton-press 2", "b xbutton-press 1"}));
}

TEST_F(CWindowInput, MovesKeepHoverAndHintAndTheWheelReachesTheViewUnderThePointer)
{
    moveTo(30, 40);
    EXPECT_EQ(events(1), (Events{"a enter"}));
    EXPECT_EQ(status(), "");
    moveTo(220, 110);
    EXPECT_EQ(events(2), (Events{"a exit", "hinted enter"}));
    EXPECT_EQ(status(), "Hint text") << "the hint of the view under the pointer";

    click(4);
    click(5);
    EXPECT_EQ(quietEvents(), (Events{"hinted wheel 1", "hinted wheel -1"}));

    // Leaving the window empties the hover chain and the hint.
    moveTo(500, 110);
    EXPECT_EQ(events(1), (Events{"hinted exit"}));
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(main->isMouseInside());

    // An intercepting view holds the pointer from its press to its release, wherever it goes.
    moveTo(20, 210);
    runFor(0.05);
    CInputTestView::s_recordMoves = true;
    inputTestEvents().clear();
    button(1, true);
    moveTo(700, 700);
    button(1, false);
    Events got = events(3);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), "drag press x=10 y=10");
    EXPECT_EQ(got[1], "drag move x=690 y=500") << "outside the window, still the drag's";
    EXPECT_EQ(got.back(), "drag release x=690 y=500");
}

TEST_F(CWindowInput, KeysReachTheFocusedViewThroughTheKeyTableAndTheShortcuts)
{
    // Nobody holds the keyboard: keys are the host's.
    moveTo(30, 110);
    runFor(0.05);
    inputTestEvents().clear();
    key(XK_a);
    EXPECT_EQ(quietEvents(), Events{});

    click();
    EXPECT_EQ(events(3), (Events{"field focus", "field press x=20 y=10", "field release x=20 y=10"}));
    EXPECT_EQ(CKeyFocusOwner::owner(), main);

    const struct {
        KeySym keysym;
        std::vector<KeySym> modifiers;
        const char* code;  // none: nothing is delivered
    } kKeys[] = {
        {XK_Escape, {}, "E001"},         {XK_Delete, {}, "E003"},       {XK_BackSpace, {}, "E004"},
        {XK_Tab, {}, "E005"},            {XK_Return, {}, "E006"},       {XK_KP_Enter, {}, "E006"},
        {XK_Home, {}, "E007"},           {XK_End, {}, "E008"},          {XK_Page_Up, {}, "E009"},
        {XK_Page_Down, {}, "E00A"},      {XK_Left, {}, "E00B"},         {XK_Right, {}, "E00C"},
        {XK_Up, {}, "E00D"},             {XK_Down, {}, "E00E"},         {XK_a, {}, "61"},
        {XK_a, {XK_Shift_L}, "41"},      {XK_Tab, {XK_Shift_L}, "E005"},
        // The shortcuts: Control with a letter, Insert with Control or Shift.
        {XK_a, {XK_Control_L}, "E014"},  {XK_c, {XK_Control_L}, "E016"}, {XK_v, {XK_Control_L}, "E017"},
        {XK_x, {XK_Control_L}, "E015"},  {XK_y, {XK_Control_L}, "E019"}, {XK_z, {XK_Control_L}, "E018"},
        {XK_z, {XK_Control_L, XK_Shift_L}, "E019"}, {XK_Insert, {XK_Control_L}, "E016"},
        {XK_Insert, {XK_Shift_L}, "E017"}, {XK_Left, {XK_Control_L}, "E00B"},
        {XK_b, {XK_Control_L}, nullptr},  {XK_Page_Up, {XK_Control_L}, nullptr},
    };
    // All at once: the keys that deliver nothing leave no gap in the list.
    Events want;
    for (const auto& k : kKeys) {
        key(k.keysym, k.modifiers);
        if (k.code) want.push_back(std::string("field key ") + k.code);
    }
    EXPECT_EQ(events(want.size()), want);

    // The focus gone, the keys are the host's again.
    ASSERT_EQ(errorText(shared->setKeyFocus(nullptr, false)), "");
    EXPECT_EQ(CKeyFocusOwner::owner(), nullptr);
    key(XK_a);
    EXPECT_EQ(quietEvents(), Events{});

    // A view that edits nothing takes the focus but leaves the keys with the host; Tab brings
    // it the keys.
    moveTo(230, 210);
    runFor(0.05);
    inputTestEvents().clear();
    click();
    EXPECT_EQ(events(3), (Events{"button focus", "button press x=30 y=10", "button release x=30 y=10"}));
    EXPECT_EQ(CKeyFocusOwner::owner(), main);
    EXPECT_FALSE(CKeyFocusOwner::takesKeys());
    key(XK_space);
    EXPECT_EQ(quietEvents(), Events{});
    ASSERT_EQ(errorText(shared->setKeyFocus(nullptr, false)), "");
    ASSERT_EQ(errorText(shared->setKeyFocus(at<CView>("main.button"), true)), "");
    EXPECT_TRUE(CKeyFocusOwner::takesKeys());
    key(XK_space);
    EXPECT_EQ(events(2), (Events{"button focus", "button key 20"}));
}

// With a history named by the root view, undo and redo step it from any view that holds the keys
// but text being edited, which keeps them for its own undo; the other shortcuts go on as before.
TEST_F(CWindowInput, UndoAndRedoKeysStepTheRootsHistoryOutsideEditedText)
{
    addTextResources(CObject::sharedRoot());
    ASSERT_EQ(build(box("inputtest:history", "history", 320, 250, 20, 20), at("main")), "");
    ASSERT_EQ(build(box("inputtest:text", "txt", 300, 200, 80, 30,
                        {{"font-name", "shared::font.test"}, {"title", "text"}, {"is-focusable", "true"}}),
                    at("main")),
              "");
    ASSERT_EQ(errorText(main->getRootView()->setAttr(CString("undo-history"), CString(".history"), true)), "");
    moveTo(30, 110);
    runFor(0.05);
    click();
    runFor(0.1);
    inputTestEvents().clear();
    key(XK_z, {XK_Control_L});
    key(XK_z, {XK_Control_L, XK_Shift_L});
    key(XK_y, {XK_Control_L});
    key(XK_a, {XK_Control_L});
    EXPECT_EQ(events(4), (Events{"history undo", "history redo", "history redo", "field key E014"}));

    // An edited text takes the same keys itself.
    moveTo(320, 210);
    runFor(0.05);
    click();
    runFor(0.1);
    ASSERT_EQ(shared->getKeyFocusView(), at<CView>("main.txt"));
    inputTestEvents().clear();
    key(XK_z, {XK_Control_L});
    key(XK_y, {XK_Control_L});
    for (const std::string& e : quietEvents()) EXPECT_EQ(e.find("history"), std::string::npos) << e;
}

TEST_F(CWindowInput, TheViewsOwnPointerMovesAreNoPointerEvents)
{
    moveTo(30, 40);
    runFor(0.05);
    CInputTestView::s_recordMoves = true;
    inputTestEvents().clear();
    // A view moves the pointer (window pixels) onto another view: the pointer goes there, the
    // snapshot follows, and no view hears of a move.
    at("main.a")->moveCursor(250, 30);
    int x = 0, y = 0;
    pointerAfterWarp(250, 30, &x, &y);
    EXPECT_EQ(x, 250);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(shared->getHIDInfo().cursorX, 250.0);
    EXPECT_EQ(quietEvents(), Events{});
    // The user's next move is one, and the hover follows it.
    moveTo(255, 30);
    EXPECT_EQ(events(3), (Events{"b move x=55 y=20", "a exit", "b enter"}));
}

TEST_F(CWindowInput, ADragHidesRestoresCentresAndWrapsThePointer)
{
    CHIDInfo& hid = shared->getHIDInfo();
    auto* view = at<CInputTestView>("main.drag");
    moveTo(20, 210);
    runFor(0.05);
    CInputTestView::s_recordMoves = true;
    inputTestEvents().clear();
    button(1, true);
    moveTo(35, 214);
    ASSERT_TRUE(runUntil([&] { return view->drag.segment(0)->position[0] == 15.0; }));
    EXPECT_EQ(view->drag.segment(0)->position[1], 4.0);
    EXPECT_TRUE(view->drag.isCursorHidden());
    EXPECT_TRUE(hid.cursorHidden) << "hidden once, through the shared balance";
    EXPECT_EQ(hid.cursorHideCount, 1);

    // Centred on a rectangle of the view: the pointer goes to its middle, which becomes the origin.
    view->drag.centerCursorOn(0, 0, 60, 20);
    int x = 0, y = 0;
    pointerAfterWarp(10 + 30, 200 + 10, &x, &y);
    EXPECT_EQ(x, 10 + 30);
    EXPECT_EQ(y, 200 + 10);
    EXPECT_EQ(view->drag.originX(), 40.0);

    // Near the right edge of the screen the window wraps it to the left.
    moveTo(1275, 500);
    ASSERT_TRUE(runUntil([&] { return hid.cursorX == 1275.0; }));
    const double before = view->drag.segment(0)->position[0];
    view->drag.wrapMouseCursor();
    pointerAfterWarp(1275 - 1280 + 140, 500, &x, &y);
    EXPECT_EQ(x, 1275 - 1280 + 140);
    EXPECT_EQ(y, 500);
    // The jump is not movement; the next move counts from where the pointer landed.
    moveTo(145, 500);
    ASSERT_TRUE(runUntil([&] { return view->drag.segment(0)->position[0] != before; }));
    EXPECT_EQ(view->drag.segment(0)->position[0], before + 10);

    // The release puts the pointer back where the drag started and shows it again; no move is
    // heard for the jumps.
    inputTestEvents().clear();
    button(1, false);
    Events got = events(1);
    EXPECT_EQ(got, (Events{"drag release x=135 y=300"}));
    pointerAfterWarp(40, 210, &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 210);
    EXPECT_FALSE(hid.cursorHidden);
    EXPECT_EQ(hid.cursorHideCount, 0);
    EXPECT_EQ(quietEvents(), Events{});
}

TEST_F(CWindowInput, APopupClosesOnAPressOutsideItAndAModalWindowBlocksTheRest)
{
    // A popup opened from "b" (placed below it) and a press beside it on "a".
    ASSERT_EQ(build(window("pop", 60, 40, {box("inputtest:view", "item", 0, 0, 60, 40)},
                           {{"is-popup-window", "true"}, {"opener", "ui.main.b"}, {"window-x", "200"}, {"window-y", "60"}}),
                    at("main.b")),
              "");
    CWindowRenderer* popup = renderer("main.b.pop");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(shared->getPopupWindow(), popup);
    ASSERT_TRUE(waitForPaints(popup, 1));
    moveTo(220, 70);
    click();
    // The popup hangs under its opener: the opener is hovered with it.
    EXPECT_EQ(events(4), (Events{"item enter", "b enter", "item press x=20 y=10", "item release x=20 y=10"}))
        << "the popup's own views take its clicks";
    moveTo(30, 40);
    click();
    ASSERT_TRUE(runUntil([&] { return !at("main.b.pop"); })) << "closed and released";
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
    Events got = quietEvents();
    EXPECT_NE(std::find(got.begin(), got.end(), "a press x=20 y=30"), got.end()) << "the press goes on to its view";

    // A modal window: the others take no input until it goes.
    ASSERT_EQ(build(window("dialog", 80, 60, {}, {{"is-modal-window", "true"}, {"window-x", "600"}, {"window-y", "400"}}),
                    at("main")),
              "");
    EXPECT_EQ(at("main")->getAttrInt("is-blocked"), 1);
    inputTestEvents().clear();
    moveTo(250, 30);
    click();
    EXPECT_EQ(quietEvents(), Events{});
    ASSERT_EQ(errorText(renderer("main.dialog")->runEvent("close-window")), "");
    ASSERT_TRUE(runUntil([&] { return !at("main.dialog"); }));
    EXPECT_EQ(at("main")->getAttrInt("is-blocked"), 0);
    moveTo(251, 30);
    click();
    Events after = events(2);
    EXPECT_EQ(after.back(), "b release x=51 y=20");
}

TEST_F(CWindowInput, DispatchRulesForSimulatedRightClicksDropDownsAutoClicksAndTheHostsWheel)
{
    // Events as a content view raises them, at screen points of the window.
    auto raise = [&](const char* event, int32_t button, bool down, double x, double y, bool simulated = false) {
        CAttrMap p;
        p.setInt("button", button);
        p.setInt("is-button-down", down ? 1 : 0);
        if (simulated) p.setInt("is-right-click-simulated", 1);
        p.setDouble("x", x);
        p.setDouble("y", y);
        return errorText(main->runEvent(event, p));
    };
    // A Control-click made a right click: its plain left release is the right release.
    ASSERT_EQ(raise("mouse-button", 82, true, 250, 30, true), "");
    ASSERT_EQ(raise("mouse-button", 76, false, 250, 30), "");
    EXPECT_EQ(quietEvents(), (Events{"b press-r x=50 y=20", "b release-r x=50 y=20"}));

    // A press on a drop-down button opens its popup; released on an item of the popup, the
    // item takes the release and the button is not cancelled.
    ASSERT_EQ(raise("mouse-button", 76, true, 250, 30), "");
    ASSERT_EQ(build(window("pop", 60, 40, {box("inputtest:view", "item", 0, 0, 60, 40)},
                           {{"is-popup-window", "true"}, {"opener", "ui.main.b"}, {"window-x", "200"}, {"window-y", "60"}}),
                    at("main.b")),
              "");
    ASSERT_EQ(raise("mouse-button", 76, false, 220, 70), "");
    EXPECT_EQ(quietEvents(), (Events{"b press x=50 y=20", "item release x=20 y=10"}));

    // The host's wheel is a step where the pointer was last seen.
    moveTo(220, 110);
    ASSERT_TRUE(runUntil([&] { return shared->getHIDInfo().cursorY == 110.0; }));
    inputTestEvents().clear();
    EXPECT_TRUE(main->onHostMouseWheel(true));
    EXPECT_TRUE(main->onHostMouseWheel(false));
    EXPECT_EQ(quietEvents(), (Events{"hinted wheel -1", "hinted wheel 1"}));

    // A text view under a resting pointer is clicked again and again; other views are not.
    addTextResources(CObject::sharedRoot());
    ASSERT_EQ(build(box("inputtest:text", "txt", 300, 200, 80, 30,
                        {{"font-name", "shared::font.test"}, {"title", "text"}, {"is-read-only", "true"}}),
                    at("main")),
              "");
    moveTo(320, 210);
    ASSERT_TRUE(runUntil([&] {
        return std::count(inputTestEvents().begin(), inputTestEvents().end(), "txt auto-click") >= 2;
    }));
    moveTo(30, 40);
    runFor(0.05);
    inputTestEvents().clear();
    runFor(0.2);
    for (const std::string& e : inputTestEvents()) EXPECT_EQ(e.find("auto-click"), std::string::npos) << e;
}

#include "../Support/XlibMacrosEnd.h"
