// The shipped editor's panels as a user sees them: drawn, textured and lit as the look
// switches say, with hints in the status line, at the user's scale.
#include "EditorAcceptanceSupport.h"

#include "Core/CAppData.h"
#include "UI/Controls/CSpotlightBase.h"

namespace {

using qeltest::CEditorImage;
using qeltest::CShippedEditorTest;

const char* const kPanels[] = {"ui.main-window.c.title", "ui.main-window.c.spectrum", "ui.main-window.c.meters",
                               "ui.main-window.c.controls"};

int centreX(const qel::CViewRect& r) { return int(r.x + r.width / 2); }
int centreY(const qel::CViewRect& r) { return int(r.y + r.height / 2); }

class CShippedEditorPanels : public CShippedEditorTest {
protected:
    // The editor open on a live sine, its whole window painted once more.
    void openLive()
    {
        ASSERT_TRUE(startSine());
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(repaintAll());
    }
    // A look switch changed as the settings window changes it, then the whole window painted.
    void setLook(const char* name, const char* value)
    {
        ASSERT_TRUE(setSetting((std::string("ui.global-data.") + name).c_str(), value)) << name;
        // The style takes the switch over and the views bound to it follow on their ticks.
        qel::CObject* style = object("ui.style");
        ASSERT_NE(style, nullptr);
        ASSERT_TRUE(runUntil([&] { return style->getAttrString(name) == qel::CString(value); })) << name;
        ASSERT_TRUE(renderTicks(2));
        ASSERT_TRUE(repaintAll());
    }
};

TEST_F(CShippedEditorPanels, TheWindowShowsItsFourPanelsOnTheBackground)
{
    openLive();
    const CEditorImage image = grab();
    ASSERT_EQ(image.width, 850);
    ASSERT_EQ(image.height, 550);
    EXPECT_FALSE(image.uniform());
    // The window background shows in the gap between the title and the spectrum.
    const qel::CViewRect title = rect(kPanels[0]);
    const uint32_t background = image.at(centreX(title), int(title.y + title.height) + 2);
    for (const char* panel : kPanels) {
        const qel::CViewRect r = rect(panel);
        ASSERT_GT(r.width, 20.0) << panel;
        ASSERT_GT(r.height, 20.0) << panel;
        EXPECT_GT(qeltest::channelDistance(image.at(centreX(r), centreY(r)), background), 4)
            << panel << std::hex << " " << image.at(centreX(r), centreY(r)) << " on " << background;
    }
    // The spectrum is the largest panel.
    const qel::CViewRect spectrum = rect(kPanels[1]);
    for (const char* panel : {kPanels[0], kPanels[2], kPanels[3]}) {
        const qel::CViewRect r = rect(panel);
        EXPECT_GT(spectrum.width * spectrum.height, r.width * r.height) << panel;
    }
    EXPECT_TRUE(runUntil([this] { return feed.blocks() > 10; })) << "the host's audio thread plays while the editor is open";
}

TEST_F(CShippedEditorPanels, TexturesGrainThePanelsAndWithoutThemAPanelIsItsColour)
{
    openLive();
    // A free square of the display panel: under its caption, left of its first knob.
    const qel::CViewRect caption = rect("ui.main-window.c.controls.controls-caption");
    const qel::CViewRect first = rect("ui.main-window.c.controls.knobs.range-low");
    const qel::CViewRect controls{caption.x, caption.y + caption.height + 8.0, 32.0, 32.0};
    ASSERT_LT(controls.x + controls.width, first.x);
    ASSERT_LT(controls.y + controls.height, first.y + first.height);
    const int x = centreX(controls) - 16, y = centreY(controls) - 16;
    EXPECT_GT(grab().variance(x, y, 32), 0.5) << "textured panels have grain";

    setLook("ui-textures", "0");
    setLook("ui-spotlight", "0");
    // Without texture and light a panel without gradient shows its frame's centre colour: the
    // style's panel colour at the frame's centre shade.
    auto* frame = view_("ui.main-window.c.controls");
    ASSERT_NE(frame, nullptr);
    qel::CColor* color = nullptr;
    int32_t shade = 0;
    frame->getImageTint(5, true, &color, &shade);
    auto* palette = dynamic_cast<qel::CDynamicPalette*>(object("ui.palette"));
    ASSERT_NE(palette, nullptr);
    const qel::CString panelColor = object("ui.style")->getAttrString("panel-color");
    EXPECT_EQ(color, palette->getColor(panelColor, 0.0)) << panelColor.cstr();
    const uint32_t expected = paletteRgb(panelColor.cstr(), shade);
    // A loaded machine may show the switch a frame later: wait for it.
    CEditorImage image;
    runUntil([&] {
        image = grab();
        return image.variance(x, y, 32) < 0.5;
    });
    EXPECT_LE(qeltest::channelDistance(image.at(centreX(controls), centreY(controls)), expected), 2)
        << std::hex << image.at(centreX(controls), centreY(controls)) << " against " << expected;
    // What the window showed, should it still have grain: the style's switches and the pixel
    // that stands out most.
    qel::CObject* style = object("ui.style");
    const auto* flat = dynamic_cast<qel::CDynamicColor*>(object("ui.palette.FlatPanels"));
    uint32_t odd = image.at(x, y);
    int oddX = x, oddY = y, oddDistance = 0;
    for (int j = y; j < y + 32; ++j)
        for (int i = x; i < x + 32; ++i)
            if (const int d = qeltest::channelDistance(image.at(i, j), expected); d > oddDistance) {
                oddDistance = d;
                odd = image.at(i, j);
                oddX = i;
                oddY = j;
            }
    EXPECT_LT(image.variance(x, y, 32), 0.5)
        << "no grain without textures; flat panels " << (flat ? int(flat->isEnabled) : -1) << ", texture opacity "
        << style->getAttrString("overlay-texture-opacity").cstr() << "/"
        << style->getAttrString("overlay-texture-opacity-bg").cstr() << ", panel colour " << panelColor.cstr()
        << ", the most different pixel " << std::hex << odd << " at " << std::dec << oddX << "," << oddY << " ("
        << oddDistance << " from " << std::hex << expected << "), window " << std::dec << image.width << "x"
        << image.height;
}

TEST_F(CShippedEditorPanels, TurningTheSpotlightOffChangesOnlyPixelsWithinItsReach)
{
    openLive();
    stopAudio();  // a still window: only the switch changes what it shows
    runFor(0.3);
    ASSERT_TRUE(repaintAll());
    // Where each light falls, while the lights are on.
    struct Spot {
        double x, y, radius;
    };
    std::vector<Spot> spots;
    std::function<void(qel::CObject*)> collect = [&](qel::CObject* o) {
        if (auto* s = dynamic_cast<qel::CSpotlightBase*>(o)) {
            const qel::CViewRect& r = s->getTotalRect();
            spots.push_back({r.x + s->getCenterX(), r.y + s->getCenterY(), s->getRadius()});
        }
        for (int i = 0; i < o->childCount(); ++i) collect(o->childAt(i));
    };
    collect(object("ui.main-window"));
    ASSERT_GE(spots.size(), 4u);
    const CEditorImage lit = grab();
    setLook("ui-spotlight", "0");
    const CEditorImage dark = grab();
    ASSERT_EQ(lit.rgb.size(), dark.rgb.size());
    // The title bar's gradient follows the switch too (stronger without the light): its pixels
    // are not the light's.
    const qel::CViewRect title = rect(kPanels[0]);
    int changed = 0, outside = 0;
    for (int y = 0; y < lit.height; ++y)
        for (int x = 0; x < lit.width; ++x) {
            if (lit.at(x, y) == dark.at(x, y)) continue;
            if (x >= title.x && x < title.x + title.width && y >= title.y && y < title.y + title.height) continue;
            ++changed;
            // The light falls off as exp(-(1.5 d / radius)^2): at its radius it still has a tenth
            // of its strength, and beyond 1.6 radii less than 1/255 of it, too little to move
            // any pixel by a level.
            bool near = false;
            for (const Spot& s : spots) near = near || std::hypot(x + 0.5 - s.x, y + 0.5 - s.y) <= 1.6 * s.radius;
            if (!near) ++outside;
        }
    EXPECT_GT(changed, 1000) << "the light lit the panels";
    EXPECT_EQ(outside, 0) << "pixels beyond every light's reach changed";
}

TEST_F(CShippedEditorPanels, PointingAtAViewShowsItsHintInTheStatusLine)
{
    openLive();
    qel::CObject* status = object("ui.main-window.c.window-status");
    ASSERT_NE(status, nullptr);
    const qel::CViewRect caption = rect("ui.main-window.c.title.title-caption");
    const qel::CViewRect line = rect("ui.main-window.c.window-status.frame");
    const CEditorImage before = grab();

    moveTo(centreX(caption), centreY(caption));
    const qel::CString hint = view_("ui.main-window.c.title.title-caption")->getAttrString("hint");
    ASSERT_FALSE(hint.isEmpty());
    ASSERT_TRUE(renderTicks(3));
    EXPECT_EQ(std::string(status->getAttrString("title").cstr()), std::string(hint.cstr()))
        << "the hint shows within three render ticks";
    // On the screen with the next frames (the window paints after its render tick). The line
    // is as tall as its text: it grows when the hint comes.
    const qel::CViewRect shownLine = rect("ui.main-window.c.window-status.frame");
    const int top = int(std::min(line.y, shownLine.y)), bottom = int(std::max(line.y + line.height, shownLine.y + shownLine.height));
    int most = 0;
    auto drawn = [&] {
        const CEditorImage shown = grab();
        int differs = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = int(line.x); x < int(line.x + line.width); ++x) differs += shown.at(x, y) != before.at(x, y);
        most = std::max(most, differs);
        return differs;
    };
    EXPECT_TRUE(runUntil([&] { return drawn() > 50; }, 2.0))
        << "the hint's text is drawn in the status line: at most " << most << " pixels changed in rows " << top
        << "-" << bottom << "; the line was " << line.y << "+" << line.height << ", is " << shownLine.y << "+"
        << shownLine.height << "; " << window()->getPaintCount() << " paints";

    // The window background between the panels has no hint: the line empties.
    const qel::CViewRect title = rect(kPanels[0]);
    moveTo(centreX(title), int(title.y + title.height) + 2);
    ASSERT_TRUE(renderTicks(3));
    EXPECT_TRUE(status->getAttrString("title").isEmpty());
}

TEST_F(CShippedEditorTest, AtTheUsersScaleTheEditorAsksForItsScaledSize)
{
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
    ASSERT_TRUE(openEditor());
    const double captionHeight = rect("ui.main-window.c.title.title-caption").height;
    closeEditor();

    // 125 %: on this 1280-pixel-wide screen 150 % leaves a host's window no room for a frame.
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.25"), nullptr),
              nullptr);
    ASSERT_TRUE(openEditor());
    Steinberg::ViewRect size;
    ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(size.getWidth(), 1063);
    EXPECT_EQ(size.getHeight(), 688);
    EXPECT_NEAR(rect("ui.main-window.c.title.title-caption").height, captionHeight * 1.25, 1.0);
    closeEditor();
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
}

}  // namespace
