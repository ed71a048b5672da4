// The editor's windows of their own as a user meets them: each opens whole on the screen, where
// its alignment puts it relative to the editor, is kept above the host's window by the window
// manager (WM_TRANSIENT_FOR), moves by its title bar at any speed and closes by its close box;
// they go when the editor goes and hide while the host hides it; the spectrum mode window holds
// every knob inside itself at 100 % and 200 %, and its BLOCK knob sets the block size; the
// virtual keyboard shows every key at every scale; the progress window opened without an
// operation says so and closes by Cancel; a moved window opens again where it was left; a file
// dialog goes with its editor, and ends when the host hides it. On a desktop (a window manager,
// a panel, a host's window framed by the host and the manager), every window lies whole inside
// the work area, its manager's frame included, at every scale the screen offers, from any place
// kept, and while the user changes the scale with it open: where it asked to be, and that is
// where its alignment puts it as far as the work area allows.
#include "EditorAcceptanceSupport.h"

#include "../../Support/XWindowManager.h"
#include "../FileDialogTestSupport.h"

#include "../../../Tools/TestHost/EditorDefinition.h"
#include "../../Core/CObjectTestSupport.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Platform/CDialogProgram.h"
#include "Platform/CX11Window.h"
#include "UI/CFileDialog.h"
#include "UI/CPresetManager.h"
#include "UI/CViewArea.h"

namespace {

using qeltest::CShippedEditorTest;

// A screen the editor fits at every scale the settings offer (200 %: 1700 × 1100): the editor
// never opens larger than its screen, and these windows are checked at 200 % too.
constexpr int kScreenWidth = 1920, kScreenHeight = 1200;
const char* const kSpectrumModeButton = "ui.main-window.c.controls.knobs.spectrum-editor-button";
const char* const kBlockBridge = "ui.spectrum-block-size-bridge";

class CToolWindows : public CShippedEditorTest {
protected:
    const char* screen() const override { return "1920x1200x24"; }
    // Where a window's content is on the screen, and its size there.
    struct Place {
        double x = 0, y = 0, width = 0, height = 0;
    };
    Place placeOf(qel::CWindowRenderer* w) const
    {
        Place p;
        qel::CError::release(w->updateActualPos(true));
        w->getActualPos(&p.x, &p.y);
        const qel::CViewRect r = w->getRootView()->getTotalRect();
        p.width = r.width;
        p.height = r.height;
        return p;
    }
    // A view's middle on the screen.
    void screenPoint(qel::CWindowRenderer* w, const qel::CView* v, double fx, double fy, int& x, int& y) const
    {
        const Place p = placeOf(w);
        const qel::CViewRect r = v->getTotalRect();
        x = int(std::lround(p.x + r.x + r.width * fx));
        y = int(std::lround(p.y + r.y + r.height * fy));
    }
    // Every window the editor declares that a user works in: not the popup lists and helpers
    // (placed at their opener, closed by a click elsewhere) nor the progress window (its
    // Cancel closes it).
    std::vector<std::string> toolWindows()
    {
        std::vector<std::string> out;
        for (const std::string& tag : host::editorWindowTemplates()) {
            if (tag == "ui:window-app-popup-list" || tag == "ui:virtual-keyboard" || tag == "ui:progress-bar") continue;
            out.push_back(tag);
        }
        return out;
    }
    bool insideScreen(const Place& p) const
    {
        return p.x >= 0 && p.y >= 0 && p.x + p.width <= kScreenWidth && p.y + p.height <= kScreenHeight;
    }
    std::string describe(const Place& p) const
    {
        return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) + "x" +
               std::to_string(p.height);
    }
};

}  // namespace

TEST_F(CToolWindows, TheSpectrumModeWindowHoldsEveryKnobAtEveryScaleAndBlockSetsTheBlockSize)
{
    ASSERT_TRUE(startSine());
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        ASSERT_TRUE(openAtScale(scale));
        // Where the editor reaches past the screen's edge, the user moves it until the button shows.
        const qel::CViewRect b = rect(kSpectrumModeButton);
        ASSERT_GT(b.width, 0.0);
        int hx = 0, hy = 0;
        if (b.x + b.width > kScreenWidth) hx = kScreenWidth - 40 - int(b.x + b.width);
        if (b.y + b.height > kScreenHeight) hy = kScreenHeight - 40 - int(b.y + b.height);
        host.move(hx, hy);
        runFor(0.3);
        moveTo(hx + int(b.x + b.width / 2), hy + int(b.y + b.height / 2));
        ASSERT_TRUE(renderTicks(1));
        click(hx + int(b.x + b.width / 2), hy + int(b.y + b.height / 2));
        qel::CWindowRenderer* modes = waitForWindow("ui:spectrum-editor");
        ASSERT_NE(modes, nullptr) << "the button opens the spectrum mode window";
        ASSERT_TRUE(paints(1));
        const Place p = placeOf(modes);
        EXPECT_TRUE(insideScreen(p)) << describe(p);
        qel::CView* knobs = in(modes, ".c.panel.knobs");
        ASSERT_NE(knobs, nullptr);
        ASSERT_EQ(knobs->childCount(), 8);
        for (int i = 0; i < knobs->childCount(); ++i) {
            auto* group = dynamic_cast<qel::CView*>(knobs->childAt(i));
            ASSERT_NE(group, nullptr);
            for (const char* part : {"title", "knob-base", "readout"}) {
                auto* v = dynamic_cast<qel::CView*>(group->findChild(qel::CString(part)));
                ASSERT_NE(v, nullptr) << part;
                const qel::CViewRect r = v->getTotalRect();
                EXPECT_TRUE(r.width > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= p.width && r.y + r.height <= p.height)
                    << group->getShortName().cstr() << "." << part << " at " << r.x << "," << r.y << " " << r.width << "x"
                    << r.height << " in a window of " << p.width << "x" << p.height;
            }
        }
        // The block size, dragged up on its knob.
        const double before = bridgeValue(kBlockBridge);
        int kx = 0, ky = 0;
        screenPoint(modes, in(modes, ".c.panel.knobs.block-size.knob-base"), 0.5, 0.45, kx, ky);
        drag(kx, ky, 0, -60);
        EXPECT_TRUE(runUntil([&] { return bridgeValue(kBlockBridge) != before; }))
            << "BLOCK at " << kx << "," << ky << " stays at " << before;
        clickView(modes, in(modes, ".title-bar.close"));
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:spectrum-editor") == nullptr; }));
        host.move(0, 0);
    }
}

// Opened with the editor in the middle of the screen and again with it hanging off the bottom right.
TEST_F(CToolWindows, EveryWindowOpensOnTheScreenAboveTheEditorMovesByItsTitleBarAndClosesByItsBox)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    const std::vector<std::string> tags = toolWindows();
    ASSERT_GE(tags.size(), 14u);
    const qel::CViewRect editor = window()->getRootView()->getTotalRect();
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        host.move(200, 150);
        runFor(0.2);
        qel::CWindowRenderer* w = openFromMain(tag);
        ASSERT_NE(w, nullptr) << "opens";
        ASSERT_NE(w->getNativeWindow(), nullptr);
        // What the window manager reads: kept above the host's window that holds the editor.
        EXPECT_EQ(transientFor(w->getNativeWindow()->xid()), host.xid());
        // Centred on the editor, as "center" asks.
        const Place p = placeOf(w);
        ASSERT_EQ(w->getRootView()->getAttrString("window-alignment"), qel::CString("center"));
        EXPECT_NEAR(p.x + p.width / 2, 200 + editor.width / 2, 2.0) << describe(p);
        EXPECT_NEAR(p.y + p.height / 2, 150 + editor.height / 2, 2.0) << describe(p);
        EXPECT_TRUE(insideScreen(p)) << describe(p);

        // The title bar moves it with the pointer, however fast: each step leaves the bar far
        // behind before the window catches up.
        qel::CView* bar = in(w, ".title-bar");
        ASSERT_NE(bar, nullptr) << "a title bar";
        ASSERT_TRUE(runUntil([&] { return bar->getTotalRect().width > 0; }));
        int x = 0, y = 0;
        screenPoint(w, bar, 0.4, 0.5, x, y);
        drag(x, y, 200, 200, 5);
        const Place moved = placeOf(w);
        EXPECT_NEAR(moved.x - p.x, 200.0, 1.0) << describe(moved);
        EXPECT_NEAR(moved.y - p.y, 200.0, 1.0) << describe(moved);

        // Its close box closes it.
        qel::CView* close = in(w, ".title-bar.close");
        ASSERT_NE(close, nullptr) << "a close box";
        clickView(w, close);
        EXPECT_TRUE(runUntil([&] { return windowOf(tag.c_str()) == nullptr; })) << "closed by its box";

        // With the editor hanging off the screen's bottom right corner, it still opens whole.
        host.move(kScreenWidth - 300, kScreenHeight - 200);
        runFor(0.2);
        qel::CWindowRenderer* again = openFromMain(tag);
        ASSERT_NE(again, nullptr);
        const Place q = placeOf(again);
        EXPECT_TRUE(insideScreen(q)) << describe(q);
        ASSERT_EQ(qeltest::errorText(again->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return windowOf(tag.c_str()) == nullptr; }));
    }
    host.move(0, 0);
}

// The progress window opened by itself, with no operation to follow (as the list of windows
// offers it): it names itself and says that nothing runs, and its Cancel closes it.
TEST_F(CToolWindows, TheProgressWindowWithoutAnOperationSaysSoAndCancelClosesIt)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* w = openFromMain("ui:progress-bar");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(paints(1));
    for (const char* part : {".title", ".step"}) {
        auto* caption = in(w, part);
        ASSERT_NE(caption, nullptr) << part;
        std::string text = caption->getAttrString("title").cstr();
        text.erase(0, text.find_first_not_of(' '));
        EXPECT_FALSE(text.empty()) << part << " says nothing";
        EXPECT_TRUE(caption->getArea() && caption->getArea()->isEffectivelyVisible() && caption->getTotalRect().height > 4)
            << part << " is not shown";
    }
    qel::CView* cancel = in(w, ".buttons.cancel");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(runUntil([&] { return cancel->getTotalRect().width > 0; }));
    clickView(w, cancel);
    EXPECT_TRUE(runUntil([&] { return windowOf("ui:progress-bar") == nullptr; })) << "Cancel closes it";
}

// The host hides its window (as hosts close a plug-in's window) and shows it again, then removes
// the editor's view: the editor's windows hide and come back with it, and go with the view.
TEST_F(CToolWindows, TheEditorsWindowsHideWithItAndGoWithItsView)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    ASSERT_NE(openFromMain("ui:win-settings"), nullptr);
    ASSERT_NE(openFromMain("ui:uicolor-editor"), nullptr);
    ASSERT_TRUE(runUntil([&] { return shownWindows().size() == 2; })) << shownWindows().size();

    host.unmap();
    EXPECT_TRUE(runUntil([&] { return shownWindows().empty(); })) << shownWindows().size() << " still shown";
    host.map();
    EXPECT_TRUE(runUntil([&] { return shownWindows().size() == 2; })) << shownWindows().size() << " back";

    view->removed();
    EXPECT_TRUE(runUntil([&] { return shownWindows().empty(); })) << shownWindows().size() << " outlive the view";
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
    host.close();
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(renderTicks(3));
    EXPECT_TRUE(shownWindows().empty()) << shownWindows().size() << " behind the reopened editor";
    EXPECT_EQ(windowOf("ui:win-settings"), nullptr);

    // The host tears its window down without a word to the view first.
    ASSERT_NE(openFromMain("ui:win-settings"), nullptr);
    ASSERT_TRUE(runUntil([&] { return shownWindows().size() == 1; }));
    host.destroy();
    EXPECT_TRUE(runUntil([&] { return shownWindows().empty(); })) << shownWindows().size() << " outlive the host's window";
}

// The virtual keyboard opened from a name box of the Channel Labels window, dragged down until
// the box is just above the screen's bottom: at every scale the keyboard lies whole on the
// screen without covering the box, every key whole inside its row and the window.
TEST_F(CToolWindows, TheVirtualKeyboardShowsEveryKeyAtEveryScale)
{
    ASSERT_TRUE(startSine());
    for (const char* scale : {"1.0", "1.5", "2.0"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        ASSERT_TRUE(openAtScale(scale));
        ASSERT_TRUE(setSetting("ui.global-data.show-virtual-keyboard", "true"));
        host.move(kScreenWidth - 500, 200);
        runFor(0.2);
        qel::CWindowRenderer* labels = openFromMain("ui:window-chanlabels");
        ASSERT_NE(labels, nullptr);
        auto* box = dynamic_cast<qel::CTextView*>(in(labels, ".body.names.object1.box.readout"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(runUntil([&] { return box->getTotalRect().width > 0; }));
        int x = 0, y = 0, bx = 0, by = 0;
        screenPoint(labels, in(labels, ".title-bar"), 0.4, 0.5, x, y);
        screenPoint(labels, box, 0.5, 1.0, bx, by);
        drag(x, y, 0, kScreenHeight - 40 - by, 5);
        clickView(labels, box);
        qel::CWindowRenderer* keyboard = waitForWindow("ui:virtual-keyboard");
        ASSERT_NE(keyboard, nullptr) << "the keyboard opens from the box";
        ASSERT_TRUE(paints(1));
        const Place p = placeOf(keyboard);
        EXPECT_TRUE(insideScreen(p)) << describe(p);
        // The box that takes the keys: the opener of the keyboard.
        auto* opener = dynamic_cast<qel::CView*>(keyboard->getRootView()->findObject(
            keyboard->getRootView()->getAttrString("opener")));
        ASSERT_NE(opener, nullptr);
        const Place at = placeOf(opener->getWindow());
        const qel::CViewRect b = opener->getTotalRect();
        EXPECT_TRUE(p.y >= at.y + b.y + b.height || p.y + p.height <= at.y + b.y)
            << "the keyboard " << describe(p) << " covers the box at " << at.y + b.y << "-" << at.y + b.y + b.height;
        const double s = std::stod(scale);
        EXPECT_GT(p.height, 120 * s) << describe(p);
        int keys = 0;
        for (const char* rowName : {".row1", ".row2", ".row3", ".row4"}) {
            qel::CView* row = in(keyboard, rowName);
            ASSERT_NE(row, nullptr) << rowName;
            const qel::CViewRect r = row->getTotalRect();
            EXPECT_TRUE(r.height > 0 && r.y >= 0 && r.y + r.height <= p.height && r.x + r.width <= p.width)
                << rowName << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
            std::function<void(qel::CObject*)> walk = [&](qel::CObject* o) {
                for (int i = 0; i < o->childCount(); ++i) {
                    qel::CObject* child = o->childAt(i);
                    auto* key = dynamic_cast<qel::CView*>(child);
                    if (key && key->getShortName() != qel::CString("caption") && key->findChild(qel::CString("caption"))) {
                        ++keys;
                        const qel::CViewRect k = key->getTotalRect();
                        EXPECT_TRUE(k.width > 20 * s && k.height > 20 * s && k.x >= r.x && k.y >= r.y &&
                                    k.x + k.width <= r.x + r.width && k.y + k.height <= r.y + r.height)
                            << key->getFullName().cstr() << " at " << k.x << "," << k.y << " " << k.width << "x"
                            << k.height << " in " << rowName;
                    } else {
                        walk(child);
                    }
                }
            };
            walk(row);
        }
        EXPECT_EQ(keys, 45);
        saveScreen(std::string("virtual-keyboard-") + scale + ".png");
        clickView(keyboard, in(keyboard, ".row4.cancel"));
        EXPECT_TRUE(runUntil([&] { return windowOf("ui:virtual-keyboard") == nullptr; })) << "Cancel closes it";
        host.move(0, 0);
    }
}

// Each window opened five times in a row under a window manager, with the editor near the
// screen's top left corner and again near its bottom right: every time inside the screen and
// where its alignment puts it (centred on the editor, kept on the screen).
TEST_F(CToolWindows, EveryWindowOpensWhereItsAlignmentPutsItEveryTime)
{
    qeltest::CXWindowManager manager;
    std::string why;
    if (!manager.start(displayName(), why)) GTEST_SKIP() << why;
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    const qel::CViewRect editor = window()->getRootView()->getTotalRect();
    for (const std::string& tag : toolWindows()) {
        for (const auto& at : {std::pair<int, int>{40, 60}, std::pair<int, int>{kScreenWidth - 700, kScreenHeight - 500}}) {
            host.move(at.first, at.second);
            runFor(0.2);
            // Where the manager shows the editor, below the title bar of its frame.
            double ex = 0.0, ey = 0.0;
            window()->getActualPos(&ex, &ey);
            for (int round = 0; round < 5; ++round) {
                SCOPED_TRACE(tag + " at " + std::to_string(at.first) + "," + std::to_string(at.second) + ", round " +
                             std::to_string(round));
                qel::CWindowRenderer* w = openFromMain(tag);
                ASSERT_NE(w, nullptr);
                ASSERT_TRUE(paints(1));
                runFor(0.1);
                const Place p = placeOf(w);
                EXPECT_TRUE(insideScreen(p)) << describe(p);
                const double wantX = std::clamp(ex + (editor.width - p.width) / 2, 0.0, kScreenWidth - p.width);
                const double wantY = std::clamp(ey + (editor.height - p.height) / 2, 0.0, kScreenHeight - p.height);
                EXPECT_LE(std::hypot(p.x - wantX, p.y - wantY), 100.0) << describe(p) << ", wanted " << wantX << "," << wantY;
                ASSERT_EQ(qeltest::errorText(w->runEvent(qel::CString("close-window"))), "");
                ASSERT_TRUE(runUntil([&] { return windowOf(tag.c_str()) == nullptr; }));
            }
        }
    }
    host.move(0, 0);
}

// Under a window manager: a window moved by its title bar and closed by its box opens again where
// it was left, beside the editor, in the same session and after the editor was closed with the
// window open; a place kept from a larger screen brings it back whole on this one; with
// "Remember window positions" off it opens at its default place.
TEST_F(CToolWindows, AMovedWindowReopensWhereItWasLeftAndAlwaysOnTheScreen)
{
    qeltest::CXWindowManager manager;
    std::string why;
    if (!manager.start(displayName(), why)) GTEST_SKIP() << why;
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    // Where the window lies from the editor's content, which the manager frames.
    const auto offset = [&](qel::CWindowRenderer* w) {
        double ex = 0.0, ey = 0.0;
        window()->getActualPos(&ex, &ey);
        const Place p = placeOf(w);
        return std::pair<double, double>{p.x - ex, p.y - ey};
    };
    const auto placeEditor = [&] {
        host.move(200, 150);
        runFor(0.3);
    };
    placeEditor();
    // One centred on the editor by its alignment, one centred on the window it came from.
    for (const char* tag : {"ui:win-settings", "ui:win-preset-manager"}) {
        SCOPED_TRACE(tag);
        qel::CWindowRenderer* w = openFromMain(tag);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(paints(1));
        const auto opened = offset(w);
        qel::CView* bar = in(w, ".title-bar");
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(runUntil([&] { return bar->getTotalRect().width > 0; }));
        int x = 0, y = 0;
        screenPoint(w, bar, 0.4, 0.5, x, y);
        drag(x, y, 260, -90, 5);
        runFor(0.4);
        const auto left = offset(w);
        ASSERT_NEAR(left.first - opened.first, 260.0, 2.0);
        ASSERT_NEAR(left.second - opened.second, -90.0, 2.0);
        clickView(w, in(w, ".title-bar.close"));
        ASSERT_TRUE(runUntil([&] { return windowOf(tag) == nullptr; }));

        w = openFromMain(tag);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(paints(1));
        runFor(0.2);
        auto again = offset(w);
        EXPECT_NEAR(again.first, left.first, 2.0) << "reopened in the same session";
        EXPECT_NEAR(again.second, left.second, 2.0) << "reopened in the same session";
        if (std::string(tag) == "ui:win-settings") saveScreen("tool-window-reopened-where-left.png");

        // The editor closes with the window open, and opens again.
        closeEditor();
        ASSERT_TRUE(openEditor());
        placeEditor();
        w = openFromMain(tag);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(paints(1));
        runFor(0.2);
        again = offset(w);
        EXPECT_NEAR(again.first, left.first, 2.0) << "reopened with the editor";
        EXPECT_NEAR(again.second, left.second, 2.0) << "reopened with the editor";
        ASSERT_EQ(qeltest::errorText(w->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return windowOf(tag) == nullptr; }));
    }

    // Places kept on a larger screen, or with screens left and above this one.
    for (const char* kept : {"3000 2200", "-2500 -1800", "1700 -40"}) {
        SCOPED_TRACE(kept);
        ASSERT_EQ(qeltest::errorText(qel::CAppData::setString(qel::CAppData::local(), qel::CString("winpos-plugin-settings"),
                                                                qel::CString(kept), nullptr)),
                  "");
        qel::CWindowRenderer* w = openFromMain("ui:win-settings");
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(paints(1));
        runFor(0.2);
        const Place p = placeOf(w);
        EXPECT_TRUE(insideScreen(p)) << describe(p);
        ASSERT_EQ(qeltest::errorText(w->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-settings") == nullptr; }));
    }

    // Not remembered: the default place, centred on the editor, whatever was kept.
    ASSERT_TRUE(setSetting("ui.global-data.winpos-store", "false"));
    ASSERT_EQ(qeltest::errorText(qel::CAppData::setString(qel::CAppData::local(), qel::CString("winpos-plugin-settings"),
                                                            qel::CString("40 30"), nullptr)),
              "");
    const qel::CViewRect editor = window()->getRootView()->getTotalRect();
    qel::CWindowRenderer* w = openFromMain("ui:win-settings");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(paints(1));
    runFor(0.2);
    const Place p = placeOf(w);
    const auto at = offset(w);
    EXPECT_NEAR(at.first + p.width / 2, editor.width / 2, 2.0) << describe(p);
    EXPECT_NEAR(at.second + p.height / 2, editor.height / 2, 2.0) << describe(p);
    host.move(0, 0);
}

// The user leaves the preset manager's "Load bank" dialog open, and the host closes the editor,
// then again closes it to delete the instance: the dialog's program ends with the editor and is
// reaped, its request goes, and the answer it would have given reaches nothing.
TEST_F(CToolWindows, AFileDialogLeftOpenEndsWithItsEditor)
{
    qeltest::CFakeChooser chooser;
    chooser.install("zenity");
    struct CUninstall {
        qeltest::CFakeChooser& chooser;
        ~CUninstall()
        {
            chooser.release();
            chooser.uninstall();
        }
    } uninstall{chooser};
    ASSERT_TRUE(startSine());
    for (const bool deleteInstance : {false, true}) {
        SCOPED_TRACE(deleteInstance ? "the instance deleted" : "the editor closed");
        chooser.forgetRun();
        chooser.answer({"/tmp/qel-never-chosen.cbf"});
        chooser.hold();
        ASSERT_TRUE(openEditor());
        qel::CWindowRenderer* manager = openFromMain("ui:win-preset-manager");
        ASSERT_NE(manager, nullptr);
        qel::CView* load = in(manager, ".c.banks.buttons.load");
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(runUntil([&] { return load->getTotalRect().width > 0; }));
        const pid_t before = chooser.pid();
        clickView(manager, load);
        pid_t dialog = 0;
        ASSERT_TRUE(runUntil([&] { return (dialog = chooser.pid()) > 0 && dialog != before; })) << "Load opens the dialog";
        ASSERT_FALSE(qeltest::CFakeChooser::reaped(dialog));
        EXPECT_EQ(qel::CFileDialog::pendingCount(), 1);

        if (deleteInstance) stopAudio();
        closeEditor();
        if (deleteInstance) {
            instance->setComponentHandler(nullptr);
            component->terminate();
            component->release();
            component = nullptr;
            instance = nullptr;
        }
        EXPECT_TRUE(qeltest::CFakeChooser::reaped(dialog)) << "the dialog outlives its editor";
        EXPECT_EQ(qel::CDialogProgram::runningCount(), 0);
        EXPECT_EQ(qel::CFileDialog::pendingCount(), 0);
        // The user's answer, had the dialog lived to give it.
        chooser.release();
        runFor(0.3);
        EXPECT_TRUE(chooser.argv().empty()) << "the dialog answered after its editor closed";
        ASSERT_TRUE(runUntil([&] { return qel::CDialogProgram::runningCount() == 0 && qel::CFileDialog::pendingCount() == 0; }));
    }
}

// The user leaves the preset manager's "Load bank" dialog open, and the host hides its plug-in
// window (it unmaps it, as hosts close a plug-in's window): the dialog's program ends and is
// reaped, and the bank file it would have answered with is never loaded into the hidden editor,
// which opens a dialog again once the host shows it.
TEST_F(CToolWindows, AFileDialogEndsWhenTheHostHidesTheEditorAndItsAnswerIsDropped)
{
    qeltest::CFakeChooser chooser;
    chooser.install("zenity");
    struct CUninstall {
        qeltest::CFakeChooser& chooser;
        ~CUninstall()
        {
            chooser.release();
            chooser.uninstall();
        }
    } uninstall{chooser};
    ASSERT_TRUE(startSine());
    // A bank file the dialog would answer with: the instance's own bank, as a bank file holds it.
    qel::CByteBuffer bank;
    ASSERT_EQ(instance->getStateBankOrPreset(bank, false, false), nullptr);
    const std::string bankFile = chooser.dir + "/Hidden.cbf";
    std::ofstream(bankFile, std::ios::binary).write(reinterpret_cast<const char*>(bank.data()), bank.length());
    {
        qel::CAudioPresetBank readable;
        ASSERT_EQ(readable.loadFile(qeltest::fromUtf8(bankFile)), nullptr) << "a bank the manager loads";
    }
    chooser.answer({bankFile});
    chooser.hold();
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* window = openFromMain("ui:win-preset-manager");
    ASSERT_NE(window, nullptr);
    auto* manager = dynamic_cast<qel::CPresetManager*>(window->getRootView());
    qel::CView* load = in(window, ".c.banks.buttons.load");
    ASSERT_TRUE(manager && load);
    const int32_t banksBefore = manager->userBanks().count();
    ASSERT_TRUE(runUntil([&] { return load->getTotalRect().width > 0; }));
    clickView(window, load);
    pid_t dialog = 0;
    ASSERT_TRUE(runUntil([&] { return (dialog = chooser.pid()) > 0; })) << "Load opens the dialog";
    ASSERT_FALSE(qeltest::CFakeChooser::reaped(dialog));
    EXPECT_EQ(qel::CFileDialog::pendingCount(), 1);

    host.unmap();
    EXPECT_TRUE(runUntil([&] { return qeltest::CFakeChooser::reaped(dialog); })) << "the dialog outlives the hidden editor";
    EXPECT_EQ(qel::CDialogProgram::runningCount(), 0);
    EXPECT_EQ(qel::CFileDialog::pendingCount(), 0);
    // The user's answer, had the dialog lived to give it.
    chooser.release();
    runFor(0.5);
    EXPECT_TRUE(chooser.argv().empty()) << "the dialog answered into the hidden editor";
    EXPECT_EQ(manager->userBanks().count(), banksBefore) << "the answer loaded a bank into the hidden editor";

    // Shown again, the editor asks anew; the next dialog goes with the editor when it closes.
    host.map();
    ASSERT_TRUE(runUntil([&] { return window->isOpen() && !window->isHidden(); })) << "the manager is back";
    chooser.forgetRun();
    chooser.hold();
    clickView(window, load);
    pid_t again = 0;
    ASSERT_TRUE(runUntil([&] { return (again = chooser.pid()) > 0 && again != dialog; })) << "Load opens a dialog again";
    closeEditor();
    EXPECT_TRUE(qeltest::CFakeChooser::reaped(again));
    EXPECT_EQ(qel::CFileDialog::pendingCount(), 0);
}

namespace {

// A user's desktop: openbox with a panel along the top of the screen, and the host's window
// framed twice: by the host (a bar of 54 pixels above the editor, borders of 4 around it) and
// by the window manager.
constexpr int kDeskBar = 54, kDeskBorder = 4, kDeskPanel = 24;

class CToolWindowsOnADesktop : public CToolWindows, public ::testing::WithParamInterface<const char*> {
protected:
    const char* screen() const override { return GetParam(); }
    void SetUp() override
    {
        CToolWindows::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string why;
        if (!m_manager.start(displayName(), why)) GTEST_SKIP() << why;
        ASSERT_TRUE(m_manager.addPanel(displayName(), kDeskPanel)) << "the work area leaves the panel out";
        host.setFrame(kDeskBar, kDeskBorder);
    }
    void TearDown() override
    {
        m_manager.stop();
        CToolWindows::TearDown();
    }

    // ---- What the server shows ----------------------------------------------------------
    CScreenBox ownBox(unsigned long xid) const
    {
        CScreenBox box;
        ownArea(xid, &box);
        return box;
    }
    CScreenBox wholeBox(unsigned long xid) const
    {
        CScreenBox box;
        wholeWindow(xid, &box);
        return box;
    }
    // Until a window of the editor stands still where the manager shows it; its whole box.
    CScreenBox settledWhole(qel::CWindowRenderer* w)
    {
        const unsigned long xid = w->getNativeWindow()->xid();
        CScreenBox last{-1, -1, -1, -1};
        int same = 0;
        runUntil([&] {
            const CScreenBox now = wholeBox(xid);
            same = now.width > 0 && now.x == last.x && now.y == last.y && now.width == last.width &&
                           now.height == last.height
                       ? same + 1
                       : 0;
            last = now;
            if (same >= 3) return true;
            // The editor may be covered whole by the window: it renders nothing then.
            runFor(0.03);
            return false;
        });
        return last;
    }
    // The window manager frames the window, title bar and borders, as it frames every other.
    void frameByTheManager(qel::CWindowRenderer* w)
    {
        const unsigned long xid = w->getNativeWindow()->xid();
        letTheManagerFrame(xid);
        ASSERT_TRUE(runUntil([&] { return frameExtents(xid).top > 0; })) << "the manager frames the window";
    }
    // The window lies whole, its frame included, inside the work area; its own top-left corner
    // is where it asked to be, and that is (wantX, wantY) moved as little as it takes to keep
    // it whole there.
    void expectWholeAt(qel::CWindowRenderer* w, double wantX, double wantY, const std::string& what)
    {
        const CScreenBox whole = settledWhole(w);
        const CScreenBox own = ownBox(w->getNativeWindow()->xid());
        const CScreenBox work = workArea();
        ASSERT_GT(whole.width, 0) << what << ": shown";
        EXPECT_TRUE(whole.inside(work)) << what << ": the window " << whole.text() << " (its own area " << own.text()
                                        << ") leaves the work area " << work.text();
        EXPECT_LE(std::abs(own.x - w->getAttrDouble("x")), 1.0) << what << ": shown at " << own.text() << ", asked at "
                                                                << w->getAttrDouble("x") << "," << w->getAttrDouble("y");
        EXPECT_LE(std::abs(own.y - w->getAttrDouble("y")), 1.0) << what << ": shown at " << own.text() << ", asked at "
                                                                << w->getAttrDouble("x") << "," << w->getAttrDouble("y");
        const long left = own.x - whole.x, top = own.y - whole.y;
        const long right = whole.x + whole.width - (own.x + own.width), bottom = whole.y + whole.height - (own.y + own.height);
        const double x = std::clamp(wantX, double(work.x + left), double(work.x + work.width - own.width - right));
        const double y = std::clamp(wantY, double(work.y + top), double(work.y + work.height - own.height - bottom));
        EXPECT_LE(std::hypot(own.x - x, own.y - y), 3.0) << what << ": at " << own.text() << ", wanted at " << x << "," << y;
    }
    // Centred on the editor as the server shows it.
    void expectCentredOnTheEditor(qel::CWindowRenderer* w, const std::string& what)
    {
        const CScreenBox editor = ownBox(host.xid()), own = ownBox(w->getNativeWindow()->xid());
        expectWholeAt(w, editor.x + (editor.width - own.width) / 2.0, editor.y + (editor.height - own.height) / 2.0, what);
    }
    void close(qel::CWindowRenderer* w, const std::string& tag)
    {
        ASSERT_EQ(qeltest::errorText(w->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return windowOf(tag.c_str()) == nullptr; }));
    }

    qeltest::CXWindowManager m_manager;
};

}  // namespace

// Each window the editor declares (but the drop-down lists and the keyboard, which open at the
// view they belong to), opened at every scale offered on the screen (a stored 200 % opens as
// far as it fits), with the editor where the manager put it and hanging off the screen's
// bottom right: it lies whole inside the work area, centred on the editor as far as that
// allows, where it asked to be, and stays so when the manager frames it. A place the user kept
// partly off the screen (below its bottom right, above its top left) brings it back whole, as
// near the place as the work area allows.
TEST_P(CToolWindowsOnADesktop, EveryWindowLiesWholeInsideTheWorkAreaWhereItsAlignmentPutsIt)
{
    ASSERT_TRUE(startSine());
    std::vector<std::string> tags = toolWindows();
    tags.push_back("ui:progress-bar");
    std::vector<double> scales;
    for (const char* stored : {"1.0", "1.5", "2.0"}) {
        ASSERT_TRUE(openAtScale(stored));
        ASSERT_NO_FATAL_FAILURE(settle());
        const double scale = window()->getVisualScale();
        if (std::find(scales.begin(), scales.end(), scale) != scales.end()) continue;
        scales.push_back(scale);
        const CScreenBox work = workArea();
        for (const bool offScreen : {false, true}) {
            if (offScreen) {
                host.move(int(work.x + work.width - 300), int(work.y + work.height - 200));
                runFor(0.3);
            }
            const CScreenBox editor = ownBox(host.xid());
            for (const std::string& tag : tags) {
                const std::string at = tag + " at " + std::to_string(scale) + (offScreen ? ", the editor off the screen" : "");
                SCOPED_TRACE(at);
                // Where the last round left it is where it would open again.
                forgetWindowPositions();
                qel::CWindowRenderer* w = openFromMain(tag);
                ASSERT_NE(w, nullptr);
                ASSERT_NO_FATAL_FAILURE(expectCentredOnTheEditor(w, "opened"));
                if (tag == "ui:win-settings" && !offScreen)
                    saveScreen("settings-at-" + std::to_string(std::lround(scale * 100)) + "-on-a-desktop-" + GetParam() + ".png");
                ASSERT_NO_FATAL_FAILURE(frameByTheManager(w));
                ASSERT_NO_FATAL_FAILURE(expectCentredOnTheEditor(w, "framed by the manager"));
                const qel::CString id = w->getRootView()->getAttrString("window-position-id");
                const CScreenBox own = ownBox(w->getNativeWindow()->xid());
                ASSERT_NO_FATAL_FAILURE(close(w, tag));
                if (offScreen || id.isEmpty()) continue;
                // Kept by the user hanging off the screen's bottom right, and above its top left
                // (beside the editor, at the editor's scale).
                qel::CString key("winpos-plugin-");
                key.append(id);
                const long kept[2][2] = {{std::lround((work.x + work.width - own.width / 3.0 - editor.x) / scale),
                                          std::lround((work.y + work.height - own.height / 3.0 - editor.y) / scale)},
                                         {std::lround((work.x - own.width / 3.0 - editor.x) / scale),
                                          std::lround((work.y - 10.0 - editor.y) / scale)}};
                for (const auto& place : kept) {
                    const std::string text = std::to_string(place[0]) + " " + std::to_string(place[1]);
                    SCOPED_TRACE("kept at " + text);
                    ASSERT_EQ(qeltest::errorText(qel::CAppData::setString(qel::CAppData::local(), key,
                                                                            qel::CString(text.c_str()), nullptr)),
                              "");
                    w = openFromMain(tag);
                    ASSERT_NE(w, nullptr);
                    ASSERT_NO_FATAL_FAILURE(expectWholeAt(w, editor.x + place[0] * scale, editor.y + place[1] * scale, "kept"));
                    ASSERT_NO_FATAL_FAILURE(close(w, tag));
                }
            }
        }
    }
    EXPECT_FALSE(scales.empty());
}

// The settings window open while the user picks, in it, each scale the screen offers, one after
// the other as the steps go and back to 100 %, as it opens and framed by the window manager,
// with "Remember window positions" on and off: the editor grows and moves, and the window stays
// whole inside the work area, where it asked to be; remembering positions, it keeps its place
// beside the editor at each scale, centred on it as far as the work area allows.
TEST_P(CToolWindowsOnADesktop, TheOpenSettingsWindowFollowsEveryScaleChosenInIt)
{
    ASSERT_TRUE(startSine());
    for (const auto& [framed, remember] : {std::pair{false, true}, std::pair{true, true}, std::pair{false, false},
                                           std::pair{true, false}}) {
        SCOPED_TRACE(std::string(framed ? "framed by the manager" : "as it opens") +
                     (remember ? ", positions remembered" : ", positions not remembered"));
        ASSERT_TRUE(openAtScale("1.0"));
        ASSERT_NO_FATAL_FAILURE(settle());
        // The user moves the host's window to the top left of the work area first: grown where
        // it stands it takes every scale the screen holds.
        const CScreenBox work = workArea();
        host.move(int(work.x), int(work.y));
        ASSERT_TRUE(runUntil([&] {
            const CScreenBox whole = wholeBox(host.topLevel());
            return whole.x == work.x && whole.y == work.y;
        }));
        runFor(0.3);
        ASSERT_TRUE(setSetting("ui.global-data.winpos-store", remember ? "true" : "false"));
        qel::CWindowRenderer* settings = openSettings();
        ASSERT_NE(settings, nullptr);
        if (framed) {
            ASSERT_NO_FATAL_FAILURE(frameByTheManager(settings));
        }
        int chosen = 0;
        for (const int percent : {80, 90, 100, 110, 125, 150, 175, 200, 100}) {
            SCOPED_TRACE(percent);
            const std::string path = ".body.scale.row.ui-scale-selector2.step-" + std::to_string(percent);
            qel::CView* step = in(settings, path.c_str());
            ASSERT_NE(step, nullptr);
            if (step->getAttrBool("is-disabled")) continue;
            ++chosen;
            clickView(settings, step);
            ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == percent / 100.0; }));
            ASSERT_NO_FATAL_FAILURE(settle());
            const std::string what = "at " + std::to_string(percent) + " %";
            if (remember) {
                ASSERT_NO_FATAL_FAILURE(expectCentredOnTheEditor(settings, what));
            } else {
                ASSERT_NO_FATAL_FAILURE(expectWholeAt(settings, settings->getAttrDouble("x"), settings->getAttrDouble("y"), what));
            }
        }
        EXPECT_GE(chosen, 5);
        closeEditor();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, CToolWindowsOnADesktop, ::testing::Values("1600x1000x24", "1280x1024x24"));
