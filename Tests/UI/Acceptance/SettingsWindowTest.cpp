// The settings as a user meets them: the title's settings button opens a window of its own,
// whose look switches change the main window's panels, whose scale step sizes the next editor
// and whose colour editor recolours what the main window draws in the edited colour.
#include "EditorAcceptanceSupport.h"

#include "Core/CAppData.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CWindowSharedData.h"

namespace {

using qeltest::CEditorImage;
using qeltest::CShippedEditorTest;

class CSettingsWindow : public CShippedEditorTest {
protected:
    void openLive()
    {
        ASSERT_TRUE(startSine());
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(repaintAll());
    }
    qel::CString boxText(qel::CWindowRenderer* editor)
    {
        auto* box = dynamic_cast<qel::CTextView*>(in(editor, ".picker.color-editor.color-frame.tone-editor.editbox.readout"));
        if (!box || !box->getWrapper() || box->getWrapper()->paragraphCount() == 0) return qel::CString("-");
        return box->getWrapper()->paragraph(0).text;
    }
    qel::CWindowRenderer* openSettings()
    {
        clickView(window(), view_("ui.main-window.c.controls.settings-button"));
        return waitForWindow("ui:window-settings");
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
};

TEST_F(CSettingsWindow, TheSettingsButtonOpensAWindowWhoseTexturesBoxChangesThePanelsAndWhatsNewListsTheNotes)
{
    openLive();
    const int before = topLevelWindows();
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr) << "the settings window opens";
    EXPECT_FALSE(settings->isEmbedded());
    EXPECT_EQ(topLevelWindows(), before + 1) << "a second top-level window";

    const qel::CViewRect controls = rect("ui.main-window.c.controls");
    // Beside the settings window, which opens over the main window's centre.
    const int x = int(controls.x) + 40, y = int(controls.y + controls.height / 2) - 16;
    const double grain = grab().variance(x, y, 32);
    EXPECT_GT(grain, 0.5) << "textured panels have grain";

    qel::CObject* textures = object("ui.global-data.ui-textures");
    ASSERT_NE(textures, nullptr);
    clickView(settings, in(settings, ".body.look.textures.checkbox"));
    ASSERT_TRUE(runUntil([&] { return !textures->getAttrBool("ui-textures"); })) << "the box stores the switch";
    CEditorImage image;
    EXPECT_TRUE(runUntil([&] {
        image = grab();
        return image.variance(x, y, 32) < grain / 4;
    })) << "the panels lose their grain";
    clickView(settings, in(settings, ".body.look.textures.checkbox"));
    EXPECT_TRUE(runUntil([&] { return textures->getAttrBool("ui-textures"); })) << "and a second click brings it back";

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

TEST_F(CSettingsWindow, AScaleStepIsStoredAndTheNextEditorAsksForItsSize)
{
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
    openLive();
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    clickView(settings, in(settings, ".body.scale.row.ui-scale-selector2.step-150"));
    EXPECT_TRUE(runUntil([] {
        return qel::CAppData::getString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString()) ==
               qel::CString("1.5000");
    })) << "the step is stored";
    EXPECT_TRUE(runUntil([&] {
        return in(settings, ".body.scale.row.ui-scale-selector2.button")->getAttrString("title") == qel::CString("150%");
    }));
    closeEditor();
    ASSERT_TRUE(openEditor());
    Steinberg::ViewRect size;
    ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(size.getWidth(), 1275);
    EXPECT_EQ(size.getHeight(), 825);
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

    // The title panel, drawn in the panel colour, above the windows that opened.
    const qel::CViewRect title = rect("ui.main-window.c.title");
    const int px = int(title.x + title.width / 2), py = int(title.y) + 10;
    const uint32_t beforePixel = grab().at(px, py);

    clickView(editor, in(editor, ".picker.color-editor.color-frame.tone-editor.editbox.readout"));
    for (KeySym k : {XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_Delete,
                     XK_Delete, XK_Delete, XK_Delete, XK_Delete, XK_Delete})
        key(k);
    for (KeySym k : {XK_f, XK_f, XK_0, XK_0, XK_0, XK_0}) key(k);
    key(XK_Return);
    ASSERT_TRUE(runUntil([&] { return qel::parseHexColor(panel->getAttrString("tone")) == 0xFF0000; }, 2.0))
        << "the typed tone reaches the colour; it is " << panel->getAttrString("tone").cstr() << ", was "
        << panelTone.cstr() << "; the box reads " << boxText(editor).cstr();
    uint32_t now = 0;
    EXPECT_TRUE(runUntil([&] {
        now = grab().at(px, py);
        return int(now >> 16) > int((now >> 8) & 0xFF) + 8;
    })) << std::hex << "the panel turns red: " << beforePixel << " became " << now;
}

}  // namespace
