// The settings as a user meets them: the title's settings button opens a window of its own,
// whose look switches change the main window's panels, whose scale step sizes the next editor
// and whose colour editor recolours what the main window draws in the edited colour.
#include "EditorAcceptanceSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "../../../Tools/PngWriter.h"
#include "../../Core/CObjectTestSupport.h"
#include "../FileDialogTestSupport.h"

#include "Audio/CAudioPreset.h"
#include "Core/CAppData.h"
#include "UI/CCaptionText.h"
#include "UI/CDynamicColor.h"
#include "UI/CGlobalSettings.h"
#include "UI/CDynamicColorData.h"
#include "UI/CParamBridge.h"
#include "UI/CQuickPresetSelector.h"
#include "UI/CViewArea.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSelector.h"
#include "UI/Controls/CSimpleSlider.h"

namespace {

using qeltest::CEditorImage;
using qeltest::CShippedEditorTest;


class CSettingsWindow : public CShippedEditorTest {
protected:
    void TearDown() override
    {
        CShippedEditorTest::TearDown();
        chooser.uninstall();
    }
    void openLive()
    {
        ASSERT_TRUE(startSine());
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(repaintAll());
    }
    // The rectangles of the shown views of the main window below `v` that `owns` picks.
    void collect(qel::CView* v, const std::function<bool(qel::CView*)>& owns, std::vector<qel::CViewRect>& out)
    {
        if ((v->getArea() && !v->getArea()->isVisible()) || v->getWindow() != window()) return;
        const qel::CViewRect r = v->getTotalRect();
        if (owns(v) && r.width > 0.0 && r.height > 0.0) out.push_back(r);
        for (int i = 0; i < v->childCount(); ++i)
            if (auto* child = dynamic_cast<qel::CView*>(v->childAt(i))) collect(child, owns, out);
    }
    static bool contains(const qel::CViewRect& r, int x, int y, int margin)
    {
        return x >= r.x - margin && x < r.x + r.width + margin && y >= r.y - margin && y < r.y + r.height + margin;
    }
    qel::CString boxText(qel::CWindowRenderer* editor)
    {
        auto* box = dynamic_cast<qel::CTextView*>(in(editor, ".picker.color-editor.color-frame.tone-editor.editbox.readout"));
        if (!box || !box->getWrapper() || box->getWrapper()->paragraphCount() == 0) return qel::CString("-");
        return box->getWrapper()->paragraph(0).text;
    }
    // The colour scheme the editor shows.
    std::string schemeName()
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.uicolor-modename-bridge"));
        if (!bridge) return "<none>";
        qel::CString text;
        bridge->getValueText(0, 0, 0, text, 0);
        return text.cstr();
    }
    // The shades of a palette colour that a pixel shows (within 2 per channel).
    std::vector<int> shadesOf(const char* color, uint32_t pixel) const
    {
        std::vector<int> shades;
        for (int shade = 0; shade < 256; ++shade)
            if (qeltest::channelDistance(paletteRgb(color, shade), pixel) <= 2) shades.push_back(shade);
        return shades;
    }
    // How many top-level windows the X server shows.
    int topLevelWindows()
    {
        std::string why;
        qeltest::CXvfb* server = qeltest::sharedXvfb(why);
        Display* d = server ? XOpenDisplay(server->display.c_str()) : nullptr;
        if (!d) return -1;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        int mapped = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) ++mapped;
            }
            XFree(children);
        }
        XCloseDisplay(d);
        return mapped;
    }

    // A point of the title bar's bare panel: just after the name, before the first controls.
    void titlePanelPoint(int& x, int& y)
    {
        const qel::CViewRect name = rect("ui.main-window.c.title.title-caption");
        x = int(name.x + name.width) + 6;
        y = int(rect("ui.main-window.c.title").y) + 10;
    }

    qeltest::CFakeChooser chooser;
};

// Each look switch, ticked in the settings window, changes the pixels of the views it governs and no others; a
// second tick brings the window back as it was. What's New lists the release notes.
TEST_F(CSettingsWindow, TheSettingsButtonOpensAWindowWhoseLookSwitchesChangeOnlyWhatTheyDrawAndWhatsNewListsTheNotes)
{
    // No signal at first: nothing but the switches changes what the main window shows.
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(repaintAll());
    const int before = topLevelWindows();
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr) << "the settings window opens";
    EXPECT_FALSE(settings->isEmbedded());
    EXPECT_EQ(topLevelWindows(), before + 1) << "a second top-level window";
    // The settings window lies over the main window: its pixels are not the main window's.
    qel::CError::release(settings->updateActualPos(true));
    double sx = 0.0, sy = 0.0;
    settings->getActualPos(&sx, &sy);
    const qel::CViewRect over = settings->getRootView()->getTotalRect();
    const qel::CViewRect hidden{sx + over.x, sy + over.y, over.width, over.height};

    // The views of a type key, by the class record the registry keeps for the key.
    using Owns = std::function<bool(qel::CView*)>;
    auto isKey = [](const char* key) -> Owns {
        qel::CObjectCreator creator = nullptr;
        qel::CClassInfo* info = nullptr;
        qel::CClassInfo::findCreator(qel::CString(key), &creator, &info);
        return [info](qel::CView* v) { return info && v->classInfo() == info; };
    };
    const Owns isGradient = isKey("ui:gradient-base"), isSpotlight = isKey("ui:spotlight-base");
    const Owns isPanel = [&](qel::CView* v) {
        const std::string color(v->getAttrString("color").cstr());
        const std::string set(v->getAttrString("image-set").cstr());
        return color == "Panel" || color == "RealisticPanel" || set == "shared::is.texture" || isGradient(v);
    };
    const Owns isLight = [&](qel::CView* v) { return isSpotlight(v) || isGradient(v); };
    // A meter's look moves its bar, and with it the ruler that labels the bar.
    const Owns isMeter = isKey("ui:level-meter"), isRuler = isKey("ui:ruler");
    const Owns isMeterOrItsRuler = [&](qel::CView* v) {
        if (isMeter(v)) return true;
        auto* ruled = isRuler(v) ? dynamic_cast<qel::CView*>(v->findObject(v->getAttrString("ruled-view"))) : nullptr;
        return ruled && isMeter(ruled);
    };
    struct Switch {
        const char* box;
        const char* setting;
        Owns owns;
        int ring;   // > 0: the views draw only this far in from their edges (and as far out)
        bool live;  // shows only with a signal
    };
    const std::vector<Switch> switches = {
        {".body.look.shadows.checkbox", "ui.global-data.ui-shadows", isKey("ui:shadow"), 12, false},
        {".body.look.spotlight.checkbox", "ui.global-data.ui-spotlight", isLight, 0, false},
        {".body.look.textures.checkbox", "ui.global-data.ui-textures", isPanel, 0, false},
        {".body.look.flat-meters.checkbox", "ui.global-data.ui-flat-meters", isMeterOrItsRuler, 0, true},
    };
    // The pointer rests in the settings window: the main window's hint line stays as it is.
    moveTo(int(hidden.x + hidden.width / 2), int(hidden.y + hidden.height - 20));
    ASSERT_TRUE(renderTicks(3));
    // Pixels that change on their own (the live spectrum and meters' numbers) belong to no switch.
    std::vector<bool> moving;
    for (const Switch& sw : switches) {
        SCOPED_TRACE(sw.setting);
        if (sw.live && moving.empty()) {
            ASSERT_TRUE(startSine());
            runFor(1.5);
        }
        qel::CObject* setting = object(sw.setting);
        ASSERT_NE(setting, nullptr);
        const qel::CString attr = dynamic_cast<qel::CSharedAttribute*>(setting)->attributeName();
        const bool was = setting->getAttrBool(attr.cstr());
        std::vector<qel::CViewRect> owned;
        collect(window()->getRootView(), sw.owns, owned);
        ASSERT_TRUE(repaintAll());
        const CEditorImage start = grab();
        if (sw.live) {
            moving.assign(start.rgb.size(), false);
            for (int k = 0; k < 8; ++k) {
                ASSERT_TRUE(renderTicks(2));
                const CEditorImage later = grab();
                for (int y = 0; y < start.height; ++y)
                    for (int x = 0; x < start.width; ++x)
                        if (later.at(x, y) != start.at(x, y))
                            for (int dy = -2; dy <= 2; ++dy)
                                for (int dx = -2; dx <= 2; ++dx)
                                    if (x + dx >= 0 && x + dx < start.width && y + dy >= 0 && y + dy < start.height)
                                        moving[size_t(y + dy) * size_t(start.width) + size_t(x + dx)] = true;
            }
        }
        auto still = [&](int x, int y) { return moving.empty() || !moving[size_t(y) * size_t(start.width) + size_t(x)]; };

        clickView(settings, in(settings, sw.box));
        ASSERT_TRUE(runUntil([&] { return setting->getAttrBool(attr.cstr()) != was; })) << "the box stores the switch";
        ASSERT_TRUE(renderTicks(3));
        ASSERT_TRUE(repaintAll());
        collect(window()->getRootView(), sw.owns, owned);
        ASSERT_FALSE(owned.empty());
        const CEditorImage switched = grab();
        int inside = 0, outside = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < start.height; ++y)
            for (int x = 0; x < start.width; ++x) {
                if (start.at(x, y) == switched.at(x, y) || contains(hidden, x, y, 0) || !still(x, y)) continue;
                bool mine = false;
                for (const qel::CViewRect& r : owned)
                    mine = mine || (contains(r, x, y, std::max(2, sw.ring)) &&
                                    !(sw.ring > 0 && contains(r, x, y, -sw.ring)));
                if (mine) {
                    ++inside;
                } else if (outside++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        EXPECT_GT(inside, 50) << "the switch changes what its views draw";
        EXPECT_EQ(outside, 0) << "and nothing else; the first other pixel at " << firstX << ", " << firstY;

        clickView(settings, in(settings, sw.box));
        ASSERT_TRUE(runUntil([&] { return setting->getAttrBool(attr.cstr()) == was; })) << "a second click";
        ASSERT_TRUE(renderTicks(3));
        ASSERT_TRUE(repaintAll());
        const CEditorImage back = grab();
        int differ = 0;
        for (int y = 0; y < start.height; ++y)
            for (int x = 0; x < start.width; ++x)
                differ += start.at(x, y) != back.at(x, y) && !contains(hidden, x, y, 0) && still(x, y);
        EXPECT_EQ(differ, 0) << "the window as it was";
    }

    // What's New lists the shipped release notes: a heading per version, a bullet per note.
    clickView(settings, in(settings, ".body.more.row.whatsnew"));
    qel::CWindowRenderer* news = waitForWindow("ui:window-whatsnew");
    ASSERT_NE(news, nullptr) << "What's New... opens its window";
    auto* notes = dynamic_cast<qel::CTextView*>(in(news, ".body.frame.notes"));
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(runUntil([&] { return notes->getWrapper() && notes->getWrapper()->paragraphCount() >= 3; }));
    const qel::CTextWrapper& text = *notes->getWrapper();
    EXPECT_EQ(std::string(text.paragraph(0).text.cstr()), "[B]Version 1.0.0, 2026-12-12[/B]");
    EXPECT_EQ(std::string(text.paragraph(1).text.cstr()).rfind("[IMG=is.button#DynListCircle:ListItemMarker] First release", 0), 0u)
        << text.paragraph(1).text.cstr();
    EXPECT_TRUE(runUntil([&] { return notes->getDrawLineCount() >= 3; }))
        << "its lines are drawn: " << notes->getDrawLineCount() << " after " << news->getPaintCount() << " paints";
}

// 20 frames a second, chosen in the global settings, are at most about 20 paints a second of the live main window;
// the virtual keyboard ticked there reaches the text views' settings; a scale step is stored and the next editor
// asks the host for its size.
TEST_F(CSettingsWindow, TwentyFramesASecondAreCountedAndAScaleStepSizesTheNextEditor)
{
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
    openLive();
    // The frame rate the user had comes back after the test.
    qel::CObject* fps = object("ui.global-data.frames-per-second");
    ASSERT_NE(fps, nullptr);
    ASSERT_TRUE(setSetting("ui.global-data.frames-per-second", fps->getAttrString("frames-per-second").cstr()));
    ASSERT_GT(fps->getAttrDouble("frames-per-second"), 25.0) << "a rate that 20 is fewer than";
    auto paintsInASecond = [&] {
        runFor(0.3);
        const int32_t first = window()->getPaintCount();
        runFor(1.0);
        return window()->getPaintCount() - first;
    };
    const int32_t usual = paintsInASecond();
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    clickView(settings, in(settings, ".body.more.row.global"));
    qel::CWindowRenderer* global = waitForWindow("ui:window-global-settings");
    ASSERT_NE(global, nullptr) << "the global settings open";
    auto* rates = dynamic_cast<qel::CSelector*>(in(global, ".body.display.fps.selector-fps"));
    ASSERT_NE(rates, nullptr);
    ASSERT_TRUE(runUntil([&] { return rates->buttonCount() == 6; }));
    clickView(global, rates->button(0));
    ASSERT_TRUE(runUntil([&] { return fps->getAttrDouble("frames-per-second") == 20.0; })) << "the choice is stored";
    const int32_t twenty = paintsInASecond();
    EXPECT_LE(twenty, 21) << "at most about 20 paints a second; " << usual << " before";
    EXPECT_GE(twenty, qeltest::kInstrumentedBuild ? 5 : 15) << "the live window still paints every frame";
    // The virtual keyboard is offered beside the rate, off until the user ticks it.
    ASSERT_TRUE(setSetting("ui.global-data.show-virtual-keyboard", "0"));
    qel::CObject* keyboard = object("ui.global-data.show-virtual-keyboard");
    clickView(global, in(global, ".body.input.virtual-keyboard.checkbox"));
    EXPECT_TRUE(runUntil([&] { return keyboard->getAttrBool("show-virtual-keyboard"); })) << "the tick is stored";
    auto* shared = dynamic_cast<qel::CGlobalSettings*>(object("ui.global-settings"));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->showVirtualKeyboard) << "and text views read it";
    // Closed as the window manager closes it, it uncovers the scale's steps.
    ASSERT_EQ(qeltest::errorText(global->runEvent(qel::CString("close-window"))), "");
    ASSERT_TRUE(runUntil([&] { return windowOf("ui:window-global-settings") == nullptr; }));

    // 125 %: on this 1280-pixel-wide screen 150 % leaves a host's window no room for a frame.
    clickView(settings, in(settings, ".body.scale.row.ui-scale-selector2.step-125"));
    EXPECT_TRUE(runUntil([] {
        return qel::CAppData::getString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString()) ==
               qel::CString("1.2500");
    })) << "the step is stored";
    EXPECT_TRUE(runUntil([&] {
        return in(settings, ".body.scale.row.ui-scale-selector2.button")->getAttrString("title") == qel::CString("125%");
    }));
    closeEditor();
    ASSERT_TRUE(openEditor());
    Steinberg::ViewRect size;
    ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(size.getWidth(), 1063);
    EXPECT_EQ(size.getHeight(), 688);
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
}

TEST_F(CSettingsWindow, AToneTypedInTheColourEditorRecoloursThePanels)
{
    openLive();
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    clickView(settings, in(settings, ".body.more.row.colors"));
    qel::CWindowRenderer* editor = waitForWindow("ui:uicolor-editor");
    ASSERT_NE(editor, nullptr) << "the colour editor opens";
    auto* panel = dynamic_cast<qel::CDynamicColor*>(object("ui.palette.Panel"));
    ASSERT_NE(panel, nullptr);
    const qel::CString panelTone = panel->getAttrString("tone");
    const std::string scheme = schemeName();

    // The title panel, drawn in the panel colour, above the windows that opened.
    int px = 0, py = 0;
    titlePanelPoint(px, py);
    const uint32_t beforePixel = host.pixel(px, py);
    // The chosen colour's swatch: the picture at the head of its row in the editor's list, drawn in a shade of it.
    auto* list = dynamic_cast<qel::CTextView*>(in(editor, ".picker.color-selector.list"));
    ASSERT_NE(list, nullptr);
    const int chosen = list->getAttrInt("selected-paragraph");
    ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > chosen; }));
    const qel::CTextWrapper::CParagraph& swatchRow = list->getWrapper()->paragraph(chosen);
    ASSERT_GT(swatchRow.lines.count(), 0);
    ASSERT_GT(swatchRow.line(0)->glyphs.count(), 0);
    ASSERT_NE(swatchRow.line(0)->glyphs[0].image, nullptr) << "the row starts with its swatch";
    qel::CError::release(editor->updateActualPos(true));
    double ex = 0.0, ey = 0.0;
    editor->getActualPos(&ex, &ey);
    const qel::CViewRect lr = list->getTotalRect();
    const int sx = int(ex + lr.x + swatchRow.line(0)->x + swatchRow.line(0)->glyphs[0].advance / 2);
    const int sy = int(ey + lr.y + swatchRow.top + swatchRow.height / 2);
    // The list's group headings, which cannot be chosen, are shown dimmed rather than not at all.
    const qel::CTextWrapper::CParagraph& heading = list->getWrapper()->paragraph(0);
    ASSERT_TRUE(heading.notAvailable);
    const std::vector<uint32_t> headingPixels =
        screenPixels(int(ex + lr.x), int(ey + lr.y + heading.top), int(lr.width), int(heading.height));
    ASSERT_FALSE(headingPixels.empty());
    int drawn = 0;
    for (uint32_t p : headingPixels) drawn += qeltest::channelDistance(p, headingPixels[0]) > 24;
    EXPECT_GT(drawn, 20) << "the heading's text is drawn";
    const uint32_t beforeSwatch = screenPixel(sx, sy);
    const std::vector<int> swatchShades = shadesOf("Panel", beforeSwatch);
    ASSERT_FALSE(swatchShades.empty()) << std::hex << "the swatch shows the panel colour, not " << beforeSwatch;

    // Types the tone and, from the Return key on, reads what the screen shows at both places as often as the loop
    // turns; gives the time of the first reading that showed each place as it settled (1e9 when none did).
    struct Seen {
        double at;
        uint32_t title, swatch;
    };
    auto red = [](uint32_t p) { return int(p >> 16) > std::max(int((p >> 8) & 0xFF), int(p & 0xFF)) + 8; };
    uint32_t redTitle = 0, redSwatch = 0;
    auto typeRed = [&](double& titleShown, double& swatchShown) {
        clickView(editor, in(editor, ".picker.color-editor.color-frame.tone-editor.editbox.readout"));
        for (KeySym k : {XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_Delete,
                         XK_Delete, XK_Delete, XK_Delete, XK_Delete, XK_Delete})
            key(k);
        for (KeySym k : {XK_f, XK_f, XK_0, XK_0, XK_0, XK_0}) key(k);
        key(XK_Return);
        const double typed = host::HostFrame::now();
        std::vector<Seen> seen;
        const bool turned = runUntil([&] {
            seen.push_back({host::HostFrame::now() - typed, host.pixel(px, py), screenPixel(sx, sy)});
            return red(seen.back().title) && red(seen.back().swatch);
        }, 2.0);
        ASSERT_EQ(qel::parseHexColor(panel->getAttrString("tone")), 0xFF0000)
            << "the typed tone reaches the colour; it is " << panel->getAttrString("tone").cstr() << ", was "
            << panelTone.cstr() << "; the box reads " << boxText(editor).cstr();
        ASSERT_TRUE(turned) << std::hex << "the panel and the swatch turn red: " << seen.back().title << ", "
                            << seen.back().swatch;
        ASSERT_TRUE(renderTicks(3));
        redTitle = host.pixel(px, py);
        redSwatch = screenPixel(sx, sy);
        auto firstShown = [&](uint32_t Seen::*place, uint32_t settled) {
            for (const Seen& s : seen)
                if (qeltest::channelDistance(s.*place, settled) <= 2) return s.at;
            return 1e9;
        };
        titleShown = firstShown(&Seen::title, redTitle);
        swatchShown = firstShown(&Seen::swatch, redSwatch);
    };
    auto undo = [&] {
        clickView(window(), view_("ui.main-window.c.title.history.button-undo"));
        EXPECT_TRUE(runUntil([&] { return panel->getAttrString("tone") == panelTone; }, 2.0))
            << "undo restores the tone; it is " << panel->getAttrString("tone").cstr() << ", was " << panelTone.cstr();
        EXPECT_TRUE(runUntil([&] { return qeltest::channelDistance(host.pixel(px, py), beforePixel) <= 2; }))
            << std::hex << host.pixel(px, py) << " instead of " << beforePixel;
    };
    // Both places show the settled red within a tenth of a second (sanitizer trees draw several times slower). A
    // machine busy with other work can hold the loop up once: a slow edit is undone and typed again, twice at most.
    const double limit = qeltest::kInstrumentedBuild ? 1.0 : 0.1;
    double titleShown = 0.0, swatchShown = 0.0;
    std::string times;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) undo();
        ASSERT_NO_FATAL_FAILURE(typeRed(titleShown, swatchShown));
        times += " " + std::to_string(titleShown) + "/" + std::to_string(swatchShown);
        if (std::max(titleShown, swatchShown) <= limit) break;
    }
    EXPECT_LE(titleShown, limit) << std::hex << "the panel reads " << redTitle << "; seconds, panel/swatch:" << times;
    EXPECT_LE(swatchShown, limit) << std::hex << "the swatch reads " << redSwatch << "; seconds, panel/swatch:" << times;
    // Settled, the swatch is the red the palette now gives its shade.
    int closest = 255;
    for (int shade : swatchShades)
        closest = std::min(closest, qeltest::channelDistance(redSwatch, paletteRgb("Panel", shade)));
    EXPECT_LE(closest, 2) << std::hex << "the swatch reads " << redSwatch;
    EXPECT_TRUE(runUntil([&] { return schemeName() == "User"; })) << "an edited scheme is the user's: " << schemeName();

    // The typed tone is one step of the history: the title bar's undo brings the scheme's colour and name back.
    undo();
    EXPECT_TRUE(runUntil([&] { return schemeName() == scheme; })) << "the scheme's name comes back: " << schemeName();

    // Each slider the colour offers drags its quantity: a drag of the thumb to the right changes the colour.
    int dragged = 0;
    for (const char* quantity : {"opacity", "brightness", "contrast"}) {
        SCOPED_TRACE(quantity);
        const std::string row = std::string(".picker.color-editor.color-frame.") + quantity + "-slider";
        qel::CView* group = in(editor, row.c_str());
        ASSERT_NE(group, nullptr);
        if (group->getAttrDouble("opacity") < 1.0 || group->getAttrBool("is-hidden")) continue;
        auto* slider = dynamic_cast<qel::CSimpleSlider*>(in(editor, (row + ".slider").c_str()));
        ASSERT_NE(slider, nullptr);
        const double was = panel->getAttrDouble(quantity), shown = slider->value();
        qel::CError::release(editor->updateActualPos(true));
        double ax = 0.0, ay = 0.0;
        editor->getActualPos(&ax, &ay);
        const int x = int(ax + slider->thumbCenterX()), y = int(ay + slider->thumbCenterY());
        const int by = slider->value() < 0.5 ? 40 : -40;
        moveTo(x, y);
        runFor(0.1);
        button(1, true);
        for (int i = 1; i <= 8; ++i) {
            moveTo(x + by * i / 8, y);
            runFor(0.03);
        }
        button(1, false);
        EXPECT_TRUE(runUntil([&] { return slider->value() != shown; })) << "the thumb moves";
        EXPECT_TRUE(runUntil([&] { return panel->getAttrDouble(quantity) != was; })) << "the colour follows";
        ++dragged;
        runFor(0.6);  // the next press is no double-click
    }
    EXPECT_GT(dragged, 0) << "the colour offers a slider";
    // Chosen again, the scheme brings its own colours back (and the next test starts with them). The colour
    // editor, which lies over the settings window, goes first.
    ASSERT_EQ(editor->getRootView()->runEvent(qel::CString("close-window")), nullptr);
    ASSERT_TRUE(runUntil([&] { return windowOf("ui:uicolor-editor") == nullptr; }));
    auto* selector = dynamic_cast<qel::CQuickPresetSelector*>(in(settings, kSchemeSelector));
    ASSERT_NE(selector, nullptr);
    const int row = selector->presetNames().indexOf(qel::CString(scheme.c_str()));
    ASSERT_GE(row, 0) << scheme;
    ASSERT_NO_FATAL_FAILURE(chooseScheme(settings, row));
    EXPECT_TRUE(runUntil([&] { return panel->getAttrString("tone") == panelTone; }))
        << panel->getAttrString("tone").cstr();
}

// Every ready-made colour scheme, chosen from the settings window's list, gives the panels a colour of its own (the
// screenshots are written under the build tree).
TEST_F(CSettingsWindow, EachReadyMadeColourSchemeChosenFromTheListGivesThePanelsItsOwnColour)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* settings = nullptr;
    qel::CQuickPresetSelector* selector = openSchemeSelector(settings);
    ASSERT_NE(selector, nullptr);
    const std::string first = schemeName();
    ASSERT_TRUE(runUntil([&] { return selector->getAttrString("title") == qel::CString(first.c_str()); }))
        << "the button shows the scheme: " << selector->getAttrString("title").cstr();
    const qel::CStringArray schemes = selector->presetNames();  // a copy: the selector goes with its window
    ASSERT_GE(schemes.count(), 5);

    const std::string shots = QEL_EDITOR_SCENE_DIR;
    mkdir(shots.c_str(), 0755);
    int px = 0, py = 0;
    titlePanelPoint(px, py);
    std::vector<uint32_t> panels;
    for (int i = 0; i < schemes.count(); ++i) {
        const std::string name = schemes[i].cstr();
        SCOPED_TRACE(name);
        if (i > 0) {
            ASSERT_NE(settings = openSettings(), nullptr);
            ASSERT_NE(selector = dynamic_cast<qel::CQuickPresetSelector*>(in(settings, kSchemeSelector)), nullptr);
        }
        ASSERT_NO_FATAL_FAILURE(chooseScheme(settings, i));
        ASSERT_TRUE(runUntil([&] { return schemeName() == name; })) << schemeName();
        EXPECT_TRUE(runUntil([&] { return selector->getAttrString("title") == schemes[i]; }));
        // The settings window, which lies over the panels, goes before the picture is taken.
        ASSERT_EQ(settings->getRootView()->runEvent(qel::CString("close-window")), nullptr);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-settings") == nullptr; }));
        ASSERT_TRUE(renderTicks(3));
        ASSERT_TRUE(repaintAll());
        const CEditorImage image = grab();
        std::string file = name;
        for (char& c : file) c = c == ' ' ? '-' : char(std::tolower(c));
        EXPECT_TRUE(image.savePng(shots + "/colour-scheme-" + file + ".png"));
        // The frequency labels read cleanly: no tick mark, a vertical run in the ticks' colour, crosses a label's
        // text. Where the ticks barely differ from the panel or the text, no mark could be seen anyway.
        auto* labels = dynamic_cast<qel::CRulerArea*>(object("ui.main-window.c.spectrum.plot.labels-freq"));
        ASSERT_NE(labels, nullptr);
        const uint32_t tick = paletteRgb("SpectrumGridMajor", 255), text = paletteRgb("SpectrumGridText", 255);
        int shown = 0;
        for (int32_t c = 0; c < labels->captionCount(); ++c) {
            const qel::CCaptionText* label = labels->caption(c);
            if (label->text.isEmpty()) continue;
            const int x0 = int(label->boxX + std::max(0.0, (label->boxWidth - label->textWidth) * 0.5));
            const int y0 = int(label->boxY), x1 = x0 + int(label->textWidth), y1 = y0 + int(label->textHeight);
            ASSERT_TRUE(x0 >= 1 && y0 >= 0 && x1 < image.width && y1 < image.height) << label->text.cstr();
            const uint32_t ground = image.at(x0 - 1, (y0 + y1) / 2);
            if (qeltest::channelDistance(tick, ground) < 24 || qeltest::channelDistance(tick, text) < 24) continue;
            ++shown;
            for (int x = x0; x < x1; ++x)
                for (int y = y0, run = 0; y < y1; ++y) {
                    run = qeltest::channelDistance(image.at(x, y), tick) <= 8 ? run + 1 : 0;
                    EXPECT_LT(run, 3) << "a mark crosses the label " << label->text.cstr() << " at " << x << "," << y;
                    if (run >= 3) break;
                }
        }
        if (name == "Silver") {
            EXPECT_GT(shown, 0) << "the ticks stand out from the light panel";
        }
        for (size_t k = 0; k < panels.size(); ++k)
            EXPECT_GT(qeltest::channelDistance(panels[k], image.at(px, py)), 3)
                << std::hex << "the panel reads " << image.at(px, py) << " as under " << schemes[int(k)].cstr();
        panels.push_back(image.at(px, py));
    }
    ASSERT_NE(settings = openSettings(), nullptr);

    // Save writes the scheme shown to the file the chooser answers; after another scheme, Load of that file brings
    // the saved colours back.
    auto* panel = dynamic_cast<qel::CDynamicColor*>(object("ui.palette.Panel"));
    ASSERT_NE(panel, nullptr);
    const qel::CString savedTone = panel->getAttrString("tone");
    ASSERT_NO_FATAL_FAILURE(chooser.install("zenity"));
    const std::string file = chooser.dir + "/Mine.ccf";
    chooser.answer({file});
    clickView(settings, in(settings, ".body.colors.row.save"));
    qel::CAudioPreset saved;
    EXPECT_TRUE(runUntil([&] { return access(file.c_str(), R_OK) == 0 && saved.loadFile(qeltest::fromUtf8(file)) == nullptr; }))
        << "the scheme file is written; dialogs pending: " << qel::CFileDialog::pendingCount();
    EXPECT_NE(saved.values.count(), 0);

    ASSERT_NO_FATAL_FAILURE(chooseScheme(settings, 0));
    ASSERT_TRUE(runUntil([&] { return schemeName() == first && panel->getAttrString("tone") != savedTone; }))
        << panel->getAttrString("tone").cstr();
    chooser.answer({file});
    clickView(settings, in(settings, ".body.colors.row.load"));
    EXPECT_TRUE(runUntil([&] { return panel->getAttrString("tone") == savedTone; }))
        << panel->getAttrString("tone").cstr() << " instead of " << savedTone.cstr();

    // The next test starts with the scheme this one found.
    ASSERT_NO_FATAL_FAILURE(chooseScheme(settings, 0));
    EXPECT_TRUE(runUntil([&] { return schemeName() == first; }));
}

}  // namespace

namespace {

// A screen the editor fits at 200 % (1700 × 1100); it never opens larger than its screen.
class CSettingsWindowOnALargeScreen : public CSettingsWindow {
protected:
    const char* screen() const override { return "1920x1200x24"; }
};

}  // namespace

// The credits card of the settings window shows its whole text, wrapped at words, at 100 % and
// 200 %; with one plug-in to show it offers no arrows that would do nothing.
TEST_F(CSettingsWindowOnALargeScreen, TheCreditsCardShowsItsWholeTextAndNoIdleArrows)
{
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(openAtScale(scale));
        qel::CWindowRenderer* w = openFromMain("ui:win-settings");
        ASSERT_NE(w, nullptr);
        qel::CObject* list = nullptr;
        std::function<void(qel::CObject*)> find = [&](qel::CObject* o) {
            if (o->getShortName() == "plugin-infolist") list = o;
            for (int i = 0; !list && i < o->childCount(); ++i) find(o->childAt(i));
        };
        find(w->getRootView());
        ASSERT_NE(list, nullptr);
        for (const char* arrow : {".prev", ".next"}) {
            auto* v = dynamic_cast<qel::CView*>(list->findObject(qel::CString(arrow)));
            ASSERT_NE(v, nullptr);
            EXPECT_FALSE(v->getArea() && v->getArea()->isEffectivelyVisible()) << arrow;
        }
        for (const char* part : {".card.text", ".card.more"}) {
            auto* text = dynamic_cast<qel::CTextView*>(list->findObject(qel::CString(part)));
            ASSERT_NE(text, nullptr);
            ASSERT_TRUE(runUntil([&] { return text->getWrapper()->paragraphCount() > 0 && text->getTotalRect().height > 0; }));
            const qel::CTextWrapper::CParagraph& last = text->getWrapper()->paragraph(text->getWrapper()->paragraphCount() - 1);
            const qel::CViewArea* area = text->getArea();
            const double room = text->getTotalRect().height - area->getValue(qel::CViewArea::kInnerTop) -
                                area->getValue(qel::CViewArea::kInnerBottom);
            EXPECT_LE(last.top + last.height, room + 0.5) << part << ": the last line is cut off";
        }
        qel::CError::release(w->getRootView()->runEvent(qel::CString("close-window")));
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:win-settings") == nullptr; }));
    }
}
