// The window lifecycle events on a private X server: popups deactivated and reactivated,
// closed by their deactivate timer or when the window they were opened from moves; closing
// deferred while the nested pump dispatches; the application close that spares the editor in
// the host's window; the scale and bounds events.
#include <gtest/gtest.h>

#include "Core/CMainLoop.h"
#include "Platform/CX11Window.h"
#include "UI/CKeyFocusOwner.h"
#include "UI/CWindowSharedData.h"
#include "WindowTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CWindowLifecycle : public CWindowTestFixture {
protected:
    void SetUp() override
    {
        CWindowTestFixture::SetUp();
        if (IsSkipped()) return;
        useRealOpenerAndCloser();
    }
    // The editor in the host's window at (x, y), a view "o" in it, and a popup opened from "o".
    void openEditorWithPopup(int x, int y, Attrs popupAttrs = {{"is-popup-window", "true"}})
    {
        makeHostWindow(300, 200, x, y);
        ASSERT_EQ(build(window("main", 300, 200, {box("viewtest:swatch", "o", 10, 10, 60, 20, {{"is-focusable", "true"}})}, {},
                               {{"is-main-window", "true"}})),
                  "");
        popupAttrs.push_back({"opener", "ui.main.o"});
        popupAttrs.push_back({"window-x", "500"});
        popupAttrs.push_back({"window-y", "500"});
        ASSERT_EQ(build(window("pop", 60, 40, {}, popupAttrs), at("main.o")), "");
        ASSERT_NE(renderer("main.o.pop"), nullptr);
    }
    bool gone(const char* path) { return runUntil([&] { return !at(path); }); }
};

}  // namespace

TEST_F(CWindowLifecycle, APopupLosingActivationClosesAtItsNextDeactivateTickUnlessReactivated)
{
    openEditorWithPopup(0, 0);
    CWindowRenderer* main = renderer("main");
    CWindowRenderer* popup = renderer("main.o.pop");
    EXPECT_EQ(shared->getPopupWindow(), popup);

    // Only the current popup is deactivated.
    ASSERT_EQ(errorText(main->runEvent("deactivate-window")), "");
    EXPECT_EQ(popup->getAttrInt("popup-deactivated"), 0);
    ASSERT_EQ(errorText(popup->runEvent("deactivate-window")), "");
    EXPECT_EQ(popup->getAttrInt("popup-deactivated"), 1);
    // Activating the popup (or a window inside it) in time keeps it open.
    ASSERT_EQ(errorText(popup->runEvent("activate-window")), "");
    EXPECT_EQ(popup->getAttrInt("popup-deactivated"), 0);
    runFor(0.1);
    ASSERT_NE(at("main.o.pop"), nullptr) << "its deactivate timer ticked and found it active";

    ASSERT_EQ(errorText(popup->runEvent("deactivate-window")), "");
    ASSERT_TRUE(gone("main.o.pop")) << "the next tick closes it";
    EXPECT_EQ(shared->getPopupWindow(), nullptr);
}

TEST_F(CWindowLifecycle, APopupClosedLateLeavesItsSuccessorCurrent)
{
    openEditorWithPopup(0, 0);
    CWindowRenderer* first = renderer("main.o.pop");
    ASSERT_EQ(build(window("next", 60, 40, {}, {{"is-popup-window", "true"}, {"opener", "ui.main.o"}}), at("main.o")), "");
    EXPECT_EQ(shared->getPopupWindow(), renderer("main.o.next"));
    ASSERT_EQ(errorText(first->runEvent("perform-close-window")), "");
    ASSERT_TRUE(gone("main.o.pop"));
    EXPECT_EQ(shared->getPopupWindow(), renderer("main.o.next")) << "the popup open now stays the current one";
}

TEST_F(CWindowLifecycle, APopupClosesWhenTheWindowItWasOpenedFromMoves)
{
    openEditorWithPopup(0, 0);
    runFor(0.1);
    ASSERT_NE(at("main.o.pop"), nullptr) << "it stays while the host's window stays";
    XMoveWindow(host, hostWindow, 40, 30);
    XSync(host, 0);
    ASSERT_TRUE(gone("main.o.pop"));

    // A helper window first takes the key focus from the window it was opened from.
    ASSERT_EQ(build(window("keys", 60, 40, {}, {{"is-helper-window", "true"}, {"window-x", "500"}, {"window-y", "500"}}),
                    at("main.o")),
              "");
    ASSERT_EQ(errorText(shared->setKeyFocus(at("main.o"), false)), "");
    EXPECT_EQ(CKeyFocusOwner::owner(), renderer("main"));
    runFor(0.1);
    XMoveWindow(host, hostWindow, 80, 30);
    XSync(host, 0);
    ASSERT_TRUE(gone("main.o.keys"));
    EXPECT_EQ(shared->getKeyFocusView(), nullptr);
    EXPECT_EQ(CKeyFocusOwner::owner(), nullptr);
}

TEST_F(CWindowLifecycle, AClosingDuringTheNestedPumpWaitsForALaterTurn)
{
    ASSERT_EQ(build(window("main", 300, 200, {}, {}, {{"is-main-window", "true"}})), "");
    ASSERT_EQ(build(window("tool", 60, 40, {}, {{"window-x", "500"}, {"window-y", "500"}}), at("main")), "");
    CWindowRenderer* tool = renderer("main.tool");
    ASSERT_TRUE(runUntil([&] { return tool->getNativeWindow()->isVisible(); }));

    // A long operation pumps the loop; an event it dispatches asks for the close.
    static CWindowRenderer* s_closing = nullptr;
    s_closing = tool;
    CMainLoop::installed()->post([](void*, uint64_t) { CError::release(s_closing->runEvent("perform-close-window")); },
                                 nullptr, 0);
    EXPECT_TRUE(shared->pumpEvents(false, 10));
    ASSERT_NE(at("main.tool"), nullptr) << "not torn down inside the event";
    EXPECT_TRUE(tool->isClosing());
    EXPECT_TRUE(tool->isOpen());
    syncEditor();
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(host, Window(tool->getNativeWindow()->xid()), &attrs));
    EXPECT_NE(attrs.map_state, 2) << "ordered out at once";
    ASSERT_TRUE(gone("main.tool")) << "closed on a later turn";
}

TEST_F(CWindowLifecycle, TheApplicationCloseSparesTheEditorInTheHostsWindow)
{
    makeHostWindow(300, 200);
    ASSERT_EQ(build(window("main", 300, 200, {}, {}, {{"is-main-window", "true"}})), "");
    ASSERT_EQ(errorText(renderer("main")->runEvent("close-app")), "");
    ASSERT_EQ(errorText(renderer("main")->runEvent("minimize-window")), "");
    runFor(0.05);
    ASSERT_NE(at("main"), nullptr);
    EXPECT_TRUE(renderer("main")->isOpen());
    at("main")->release();

    // A main window of its own closes (asked through its root view, as every close is).
    root->setAttrPtr("ParentWindow", nullptr);
    ASSERT_EQ(build(window("own", 300, 200, {}, {}, {{"is-main-window", "true"}})), "");
    ASSERT_EQ(errorText(renderer("own")->runEvent("close-app")), "");
    EXPECT_TRUE(gone("own"));
}

TEST_F(CWindowLifecycle, ScaleAndBoundsEventsCheckTheirParameters)
{
    ASSERT_EQ(build(window("main", 300, 200, {}, {}, {{"is-main-window", "true"}})), "");
    ASSERT_EQ(build(window("tool", 100, 80, {}, {{"window-x", "100"}, {"window-y", "100"}}), at("main")), "");
    CWindowRenderer* tool = renderer("main.tool");
    for (auto [mode, error] : std::vector<std::pair<const char*, const char*>>{
             {nullptr, "Invalid mode."}, {"0", "Invalid mode."}, {"x", "Invalid mode."}, {"1", ""}, {"2", ""}}) {
        SCOPED_TRACE(mode ? mode : "none");
        CAttrMap params;
        if (mode) params.setText("mode", mode);
        EXPECT_EQ(errorText(tool->runEvent("update-window-scale", params)), error);
    }

    // A window dragged off the screen stays where it is on a plain bounds update, and is pulled
    // back when the bounds come from a size change.
    ASSERT_EQ(errorText(tool->setAttrDouble("x", 1250.0, false)), "");
    ASSERT_EQ(errorText(tool->setAttrDouble("y", 100.0, true)), "");
    CAttrMap plain;
    ASSERT_EQ(errorText(tool->runEvent("update-window-bounds", plain)), "");
    EXPECT_EQ(tool->getAppliedFrame().x, 1250);
    CAttrMap size;
    size.setInt("is-winsize", 1);
    ASSERT_EQ(errorText(tool->runEvent("update-window-bounds", size)), "");
    EXPECT_EQ(tool->getAppliedFrame().x, 1280 - 100);
}

#include "../Support/XlibMacrosEnd.h"
