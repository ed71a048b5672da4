// Where windows open on a private X server of 1280 × 1024 points: the eight alignments
// relative to the opener, drop-downs that open above their opener when there is no room
// below, windows pulled back onto the screen, centring on the parent window, and positions
// stored in the application data and restored the next time.
#include <gtest/gtest.h>

#include "../Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Platform/CX11ContentView.h"
#include "UI/CHIDInfo.h"
#include "UI/CWindowSharedData.h"
#include "WindowTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CWindowPlacement : public CWindowTestFixture {
protected:
    void SetUp() override
    {
        CWindowTestFixture::SetUp();
        if (IsSkipped()) return;
        useRealOpenerAndCloser();
    }
    // The editor's window in the host's window at (x, y) of the screen, with an opener view
    // "o" at (100, oy) of 60 × 20.
    void openMain(int x, int y, double width, double height, double oy = 40)
    {
        makeHostWindow(int(width), int(height), x, y);
        ASSERT_EQ(build(window("main", width, height, {box("viewtest:swatch", "o", 100, oy, 60, 20)}, {},
                               {{"is-main-window", "true"}})),
                  "");
        ASSERT_TRUE(renderer("main")->isOpen());
    }
    // A window "w" of width × height hung under the opener, made as the opener's popups are.
    std::string openFromOpener(double width, double height, Attrs attrs)
    {
        attrs.push_back({"opener", "ui.main.o"});
        return build(window("w", width, height, {}, attrs), at("main.o"));
    }
    CPixelRect frameOf(const std::string& name) { return renderer(name)->getAppliedFrame(); }
};

}  // namespace

TEST_F(CWindowPlacement, TheAlignmentsPlaceAWindowByItsOpener)
{
    openMain(0, 0, 600, 400);
    shared->getHIDInfo().cursorX = 700;
    shared->getHIDInfo().cursorY = 300;
    // Opener (100, 40) 60 × 20 in a 600 × 400 window, a 200 × 100 window anchored at (300, 500).
    const struct {
        const char* alignment;
        int x, y;
    } kCases[] = {
        {"bottom", 300, 500},          {"bottom-center", 400, 500}, {"bottom-local-center", 230, 500},
        {"center", 400, 590},          {"center-overlay", 230, 460}, {"left", 0, 440},
        {"right", 800, 440},           {"cursor", 705, 303},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.alignment);
        ASSERT_EQ(openFromOpener(200, 100, {{"window-alignment", c.alignment}, {"window-x", "300"}, {"window-y", "500"}}),
                  "");
        EXPECT_EQ(frameOf("main.o.w").x, c.x);
        EXPECT_EQ(frameOf("main.o.w").y, c.y);
        // Where the server has it.
        double x = 0, y = 0;
        ASSERT_TRUE(renderer("main.o.w")->getContentView()->getScreenOrigin(&x, &y));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        at("main.o.w")->release();
    }
    for (const char* bad : {"", "top"}) {
        EXPECT_EQ(openFromOpener(200, 100, {{"window-alignment", bad}}),
                  std::string("Invalid window alignment '") + bad + "'");
        if (CObject* w = at("main.o.w")) w->release();
    }
}

TEST_F(CWindowPlacement, ADropDownWithoutRoomBelowOpensAboveItsOpener)
{
    // The editor at y = 600 with its opener at 204 in the upper half: the popup's anchor, the
    // opener's bottom-left corner, is 824, 200 points above the bottom of the screen.
    openMain(0, 600, 600, 500, 204);
    const struct {
        double height;
        Attrs attrs;
        int y;
        const char* why;
    } kCases[] = {
        {100, {}, 824, "room below"},
        {300, {}, 600 + 204 - 300, "the popup's bottom on the opener's top"},
        {850, {}, 824, "above would come nearer than 50 points to the top: stays below"},
        {300, {{"is-manual-coords", "true"}}, 824 - 300, "manual coordinates: its height above the anchor"},
        {300, {{"window-alignment", "center"}}, 824 + (250 - 224) - 150, "other alignments are never flipped"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Attrs attrs = {{"is-popup-window", "true"}, {"window-x", "100"}, {"window-y", "824"}};
        attrs.insert(attrs.end(), c.attrs.begin(), c.attrs.end());
        ASSERT_EQ(openFromOpener(80, c.height, attrs), "");
        EXPECT_EQ(frameOf("main.o.w").y, c.y);
        at("main.o.w")->release();
    }

    // An opener in the lower half of its window flips the popup even with room below.
    at("main")->release();
    XDestroyWindow(host, hostWindow);
    hostWindow = 0;
    openMain(0, 0, 600, 400, 300);
    ASSERT_EQ(openFromOpener(80, 100, {{"is-popup-window", "true"}, {"window-x", "100"}, {"window-y", "320"}}), "");
    EXPECT_EQ(frameOf("main.o.w").y, 300 - 100);
}

TEST_F(CWindowPlacement, WindowsArePulledBackOntoTheirScreen)
{
    openMain(0, 0, 400, 300);
    // Moved (as a drag moves it) and then constrained, as the drag's release asks.
    const struct {
        double width, height, x, y;
        int wantX, wantY;
        const char* why;
    } kCases[] = {
        {300, 100, 1280 - 90, 200, 1280 - 300, 200, "70 % over the right edge"},
        {300, 100, 1280 - 120, 200, 1280 - 120, 200, "60 % over the right edge stays"},
        {300, 100, -210, 200, 0, 200, "70 % over the left edge"},
        {300, 100, -180, 200, -180, 200, "60 % over the left edge stays"},
        {300, 100, 100, -10, 100, 0, "any part above the top"},
        {300, 100, 100, 1024 - 30, 100, 1024 - 100, "70 % below the bottom"},
        {1100, 100, 900, 200, 900, 200, "wider than 80 % of the screen: left alone"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(openFromOpener(c.width, c.height, {{"window-x", "100"}, {"window-y", "200"}}), "");
        CWindowRenderer* w = renderer("main.o.w");
        ASSERT_EQ(errorText(w->setAttrDouble(CString("x"), c.x, false)), "");
        ASSERT_EQ(errorText(w->setAttrDouble(CString("y"), c.y, true)), "");
        ASSERT_EQ(errorText(w->runEvent(CString("constrain-window"))), "");
        EXPECT_EQ(frameOf("main.o.w").x, c.wantX);
        EXPECT_EQ(frameOf("main.o.w").y, c.wantY);
        at("main.o.w")->release();
    }
    // A window of its own opens whole on the screen, wherever its alignment put it; a popup
    // keeps to its opener.
    const struct {
        double x, y;
        Attrs attrs;
        int wantX, wantY;
        const char* why;
    } kOpened[] = {
        {1280 - 120, 200, {}, 1280 - 300, 200, "60 % over the right edge"},
        {-180, 1024 - 30, {}, 0, 1024 - 100, "over the left and the bottom edges"},
        {1280 - 120, 200, {{"is-popup-window", "true"}}, 1280 - 120, 200, "a popup"},
    };
    for (const auto& c : kOpened) {
        SCOPED_TRACE(c.why);
        Attrs attrs = {{"window-x", std::to_string(c.x)}, {"window-y", std::to_string(c.y)}};
        attrs.insert(attrs.end(), c.attrs.begin(), c.attrs.end());
        ASSERT_EQ(openFromOpener(300, 100, attrs), "");
        EXPECT_EQ(frameOf("main.o.w").x, c.wantX);
        EXPECT_EQ(frameOf("main.o.w").y, c.wantY);
        at("main.o.w")->release();
    }
}

TEST_F(CWindowPlacement, AWindowCentredOnItsParentOpensInItsMiddle)
{
    // A main window of its own, centred on the screen, and a window centred on it.
    ASSERT_EQ(build(window("main", 400, 300, {box("viewtest:swatch", "o", 100, 40, 60, 20)}, {},
                           {{"is-main-window", "true"}})),
              "");
    EXPECT_EQ(frameOf("main").x, (1280 - 400) / 2);
    EXPECT_EQ(frameOf("main").y, (1024 - 300) / 2);
    ASSERT_EQ(openFromOpener(100, 50, {{"is-window-centered-at-parent", "true"}}), "");
    EXPECT_EQ(frameOf("main.o.w").x, 440 + 150);
    EXPECT_EQ(frameOf("main.o.w").y, 362 + 125);
    // Moved away by its title bar, it stays where it was put; grown, it is centred again.
    CWindowRenderer* w = renderer("main.o.w");
    ASSERT_EQ(errorText(w->setAttrDouble(CString("x"), 100, false)), "");
    ASSERT_EQ(errorText(w->setAttrDouble(CString("y"), 120, true)), "");
    EXPECT_EQ(frameOf("main.o.w").x, 100);
    EXPECT_EQ(frameOf("main.o.w").y, 120);
    ASSERT_EQ(errorText(at("main.o.w")->setAttr(CString("height"), CString("70"), true)), "");
    ASSERT_EQ(errorText(w->getRootView()->updateViewArea()), "");
    EXPECT_EQ(frameOf("main.o.w").x, 440 + 150);
    EXPECT_EQ(frameOf("main.o.w").y, 362 + 115);
}

TEST_F(CWindowPlacement, StoredPositionsComeBackFromTheApplicationData)
{
    CAppDataSandbox sandbox;
    sandbox.setUp();
    ASSERT_EQ(errorText(CAppData::initProcess()), "");
    {
        // A window of its own ("settings"), stored globally, opened from the editor ("plugin")
        // whose visual scale is 2: stored relative to it in its layout units.
        root->setAttrDouble("VisualScale", 2.0);
        openMain(0, 0, 300, 200);
        at("main")->setAttr(CString("window-position-id"), CString("plugin"), true);
        const Attrs stored = {{"is-window-position-stored", "true"},
                              {"is-window-position-stored-globally", "true"},
                              {"is-window-position-storing-enabled", "true"},
                              {"window-position-id", "settings"},
                              {"window-x", "247"},
                              {"window-y", "379"}};
        ASSERT_EQ(openFromOpener(50, 40, stored), "");
        // The parent's content is at (0, 0): half-way positions round away from zero.
        at("main.o.w")->release();
        EXPECT_EQ(str(CAppData::getString(CAppData::global(), "winpos-plugin-settings", "")), "124 190");

        // It opens there again, wherever its anchor says.
        Attrs again = stored;
        again.push_back({"window-alignment", "center"});
        ASSERT_EQ(openFromOpener(50, 40, again), "");
        EXPECT_EQ(frameOf("main.o.w").x, 248);
        EXPECT_EQ(frameOf("main.o.w").y, 380);
        at("main.o.w")->release();

        // Entries that are not two numbers, and an entry that storing is off for, change nothing.
        for (const char* text : {"12", "a b", "1 2 3"}) {
            SCOPED_TRACE(text);
            ASSERT_EQ(errorText(CAppData::setString(CAppData::global(), "winpos-plugin-settings", text, nullptr)), "");
            ASSERT_EQ(openFromOpener(50, 40, stored), "");
            EXPECT_EQ(frameOf("main.o.w").x, 247);
            EXPECT_EQ(frameOf("main.o.w").y, 379);
            at("main.o.w")->release();
        }

        // A window without a parent window: screen points, clamped into the visible part of the
        // screen under them; a place on no screen is ignored (the window stays).
        ASSERT_EQ(build(window("top", 100, 80, {},
                               {{"is-window-position-stored", "true"},
                                {"is-window-position-storing-enabled", "true"},
                                {"window-position-id", "routing"},
                                {"window-x", "10"},
                                {"window-y", "10"}})),
                  "");
        CWindowRenderer* top = renderer("top");
        for (const auto& [text, x, y] : std::vector<std::tuple<const char*, int, int>>{
                 {"1250 1000", 1280 - 200, 1024 - 160}, {"-11 30", 1280 - 200, 1024 - 160}, {"40 30", 40, 30},
                 {"5000 5000", 40, 30}}) {
            SCOPED_TRACE(text);
            ASSERT_EQ(errorText(CAppData::setString(CAppData::local(), "winpos-routing", text, nullptr)), "");
            ASSERT_EQ(errorText(top->restoreWindowPosition()), "");
            EXPECT_EQ(top->getAppliedFrame().x, x);
            EXPECT_EQ(top->getAppliedFrame().y, y);
        }

        // An empty id fails; a parent with an empty id is only logged.
        ASSERT_EQ(errorText(at("top")->setAttr(CString("window-position-id"), CString(), true)), "");
        EXPECT_EQ(errorText(top->restoreWindowPosition()), "Window position ID is empty.");
        at("main")->setAttr(CString("window-position-id"), CString(), true);
        CCaptureConsole console;
        ASSERT_EQ(openFromOpener(50, 40, stored), "");
        bool logged = false;
        for (const std::string& line : console.lines) logged |= line.find("Parent window position ID is empty.") == 0;
        EXPECT_TRUE(logged);
        at("main.o.w")->release();
        at("top")->release();
        at("main")->release();
    }
    CAppData::releaseProcess();
    sandbox.tearDown();
}

// A window centred on its parent that opens at its stored place stays there: not centred again
// as it opens, and when it grows it is only kept on its screen.
TEST_F(CWindowPlacement, AStoredPlaceWinsOverCentringOnTheParent)
{
    CAppDataSandbox sandbox;
    sandbox.setUp();
    ASSERT_EQ(errorText(CAppData::initProcess()), "");
    {
        openMain(0, 0, 300, 200);
        at("main")->setAttr(CString("window-position-id"), CString("plugin"), true);
        ASSERT_EQ(errorText(CAppData::setString(CAppData::local(), "winpos-plugin-presets", "1000 700", nullptr)), "");
        ASSERT_EQ(openFromOpener(200, 100,
                                 {{"is-window-position-stored", "true"},
                                  {"is-window-position-storing-enabled", "true"},
                                  {"window-position-id", "presets"},
                                  {"window-alignment", "center"},
                                  {"is-window-centered-at-parent", "true"}}),
                  "");
        EXPECT_EQ(frameOf("main.o.w").x, 1000);
        EXPECT_EQ(frameOf("main.o.w").y, 700);
        ASSERT_EQ(errorText(at("main.o.w")->setAttr(CString("height"), CString("400"), true)), "");
        ASSERT_EQ(errorText(renderer("main.o.w")->getRootView()->updateViewArea()), "");
        EXPECT_EQ(frameOf("main.o.w").x, 1000);
        EXPECT_EQ(frameOf("main.o.w").y, 1024 - 400);
        at("main.o.w")->release();
        at("main")->release();
    }
    CAppData::releaseProcess();
    sandbox.tearDown();
}

#include "../Support/XlibMacrosEnd.h"
