// The UI scale chosen in the settings window while the editor is open in a host, on a 1920 ×
// 1080 screen: applied to the open editor through the host's frame where the host takes the
// new size, said under the scale's steps where it keeps its own; and no scale the settings
// offer, nor the one the editor opens at, larger than the screen.
#include "EditorAcceptanceSupport.h"

#include <cmath>

namespace {

using qeltest::CShippedEditorTest;

constexpr int kFullHDWidth = 1920, kFullHDHeight = 1080;
const char* const kSelector = ".body.scale.row.ui-scale-selector2";
const char* const kNote = ".body.scale.note";

class CEditorScale : public CShippedEditorTest {
protected:
    const char* screen() const override { return "1920x1080x24"; }

    qel::CView* step(qel::CWindowRenderer* settings, int percent)
    {
        return in(settings, (std::string(kSelector) + ".step-" + std::to_string(percent)).c_str());
    }
    // The editor as the host and the server show it: the view's size, the host window's, the
    // window's scale.
    struct Shown {
        int viewWidth, viewHeight, hostWidth, hostHeight;
        double scale;
    };
    Shown shown()
    {
        Steinberg::ViewRect size;
        view->getSize(&size);
        const qeltest::CEditorImage image = grab();
        return {size.getWidth(), size.getHeight(), image.width, image.height, window()->getVisualScale()};
    }
    // The view, the host's window and the editor's window all at that size and scale.
    void expectShownAt(int width, int height, double scale)
    {
        ASSERT_TRUE(repaintAll());
        const Shown s = shown();
        EXPECT_EQ(s.viewWidth, width);
        EXPECT_EQ(s.viewHeight, height);
        EXPECT_EQ(s.hostWidth, width);
        EXPECT_EQ(s.hostHeight, height);
        EXPECT_EQ(s.scale, scale);
        const qel::CViewRect root = window()->getRootView()->getTotalRect();
        EXPECT_EQ(root.width, double(width));
        EXPECT_EQ(root.height, double(height));
    }
    std::string note(qel::CWindowRenderer* settings) { return in(settings, kNote)->getAttrString("title").cstr(); }
    static std::string stored()
    {
        return qel::CAppData::getString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString()).cstr();
    }
};

}  // namespace

// The host takes the new size: the editor's window, the host's and the view's grow at once, and
// everything is drawn at the new scale.
TEST_F(CEditorScale, A150PercentStepResizesTheOpenEditorThroughTheHostsFrame)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    frame.resizes.clear();
    clickView(settings, step(settings, 150));
    ASSERT_TRUE(runUntil([&] { return !frame.resizes.empty(); })) << "the editor asks the host for its new size";
    EXPECT_EQ(frame.resizes.back(), (std::pair<Steinberg::int32, Steinberg::int32>{1275, 825}));
    EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.5; })) << "the open editor takes the scale";
    expectShownAt(1275, 825, 1.5);
    EXPECT_EQ(stored(), "1.5000");
    EXPECT_EQ(note(settings), "Larger scales do not fit on this screen.") << "only 200 % is not offered";
    saveScreen("scale-150-in-the-open-editor.png");

    // And back: the host asked again, the editor as it was.
    settings = windowOf("ui:win-settings");
    ASSERT_NE(settings, nullptr);
    clickView(settings, step(settings, 100));
    EXPECT_TRUE(runUntil([&] { return window()->getVisualScale() == 1.0; }));
    EXPECT_EQ(frame.resizes.back(), (std::pair<Steinberg::int32, Steinberg::int32>{850, 550}));
}

// A host that keeps its size: the editor stays as it is, the settings say when the scale comes,
// and the next opening has it.
TEST_F(CEditorScale, AHostThatKeepsItsSizeLeavesTheEditorAndTheSettingsSayWhenTheScaleComes)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    frame.keepsSize = true;
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    frame.resizes.clear();
    clickView(settings, step(settings, 150));
    ASSERT_TRUE(runUntil([&] { return !frame.resizes.empty(); })) << "the host was asked";
    EXPECT_TRUE(runUntil([&] { return note(settings).find("opened again") != std::string::npos; })) << note(settings);
    expectShownAt(850, 550, 1.0);
    EXPECT_EQ(stored(), "1.5000") << "the choice is kept for the next opening";
    saveScreen("scale-kept-by-the-host.png");

    closeEditor();
    frame.keepsSize = false;
    ASSERT_TRUE(openEditor());
    expectShownAt(1275, 825, 1.5);
}

// On a 1920 × 1080 screen 200 % (1700 × 1100) does not fit: its step is not offered, and an
// editor stored at 200 % opens at the largest scale that fits. Every step offered fits.
TEST_F(CEditorScale, OnAFullHDScreenNoOfferedScaleOpensTheEditorLargerThanTheScreen)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openAtScale("1.0"));
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    for (const int percent : {80, 90, 100, 110, 125, 150, 175, 200}) {
        SCOPED_TRACE(percent);
        settings = windowOf("ui:win-settings");
        ASSERT_NE(settings, nullptr);
        qel::CView* button = step(settings, percent);
        ASSERT_NE(button, nullptr);
        const double scale = percent / 100.0;
        const bool fits = std::lround(850 * scale) <= kFullHDWidth && std::lround(550 * scale) <= kFullHDHeight;
        EXPECT_EQ(!button->getAttrBool("is-disabled"), fits) << "offered exactly when it fits";
        const size_t asked = frame.resizes.size();
        clickView(settings, button);
        runFor(0.3);
        if (!fits) {
            EXPECT_EQ(frame.resizes.size(), asked) << "a step that does not fit asks nothing";
            EXPECT_NE(stored(), "2.0000");
            EXPECT_NE(note(settings), "") << "the settings say why the step is not offered";
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return window()->getVisualScale() == scale; }));
        const Shown s = shown();
        EXPECT_LE(s.viewWidth, kFullHDWidth);
        EXPECT_LE(s.viewHeight, kFullHDHeight);
        EXPECT_EQ(s.hostHeight, std::lround(550 * scale));
    }
    saveScreen("scale-175-on-a-full-hd-screen.png");

    // A scale stored on a larger screen.
    ASSERT_TRUE(openAtScale("2.0"));
    const Shown s = shown();
    EXPECT_LE(s.viewWidth, kFullHDWidth);
    EXPECT_LE(s.viewHeight, kFullHDHeight);
    EXPECT_GE(s.viewHeight, kFullHDHeight - 30) << "the largest that fits, not the next step down";
    EXPECT_EQ(s.hostHeight, s.viewHeight);
    EXPECT_EQ(stored(), "1.9500") << "and the settings show the scale the editor has";
}
