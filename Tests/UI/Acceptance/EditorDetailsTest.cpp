// Details of the shipped editor a user meets in a host: the knob's ring of value labels beside
// its name, the spectrum-mode window without an empty band, and a check for updates that says
// when it could not check.
#include "EditorAcceptanceSupport.h"

#include "Core/CAppData.h"
#include "Platform/CDesktopLauncher.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnobLabels.h"

namespace {

using qeltest::CShippedEditorTest;

class CEditorDetails : public CShippedEditorTest {
protected:
    // The editor fits it at 200 % (1700 × 1100); it never opens larger than its screen.
    const char* screen() const override { return "1920x1200x24"; }
    qel::CKnobLabels* ringOf(const std::string& group) const
    {
        return dynamic_cast<qel::CKnobLabels*>(object((group + ".knob-base.knob-labels").c_str()));
    }
};

// Hovered, a knob shows its ring of values and keeps its name in sight where it was: the ring
// writes the name over its own background, in the caption's place, and leaves out the values
// that would fall on it. Every knob of the main window, at 100 % and at 200 %.
TEST_F(CEditorDetails, AHoveredKnobKeepsItsNameInSight)
{
    const char* const groups[] = {"range-low", "range-high", "slope", "smoothing", "avg-time", "overlap", "release"};
    ASSERT_TRUE(startSine());
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(openAtScale(scale));
        for (const char* g : groups) {
            SCOPED_TRACE(g);
            const std::string group = std::string("ui.main-window.c.controls.knobs.") + g;
            const qel::CViewRect k = rect((group + ".knob-base").c_str());
            ASSERT_GT(k.width, 0.0);
            moveTo(int(k.x + k.width / 2), int(k.y + k.height * 0.45));
            qel::CKnobLabels* ring = nullptr;
            ASSERT_TRUE(runUntil([&] { return (ring = ringOf(group)) != nullptr && ring->getOpacity() > 0.99; }))
                << "the ring shows";
            ASSERT_TRUE(renderTicks(2));
            auto* name = dynamic_cast<qel::CView*>(ring->findChild(qel::CString("name")));
            ASSERT_NE(name, nullptr) << "the ring names the knob";
            const qel::CObject* caption = object((group + ".title").c_str());
            EXPECT_EQ(std::string(name->getAttrString("title").cstr()), std::string(caption->getAttrString("title").cstr()));
            const qel::CViewRect n = name->getTotalRect(), c = rect((group + ".title").c_str());
            EXPECT_NEAR(n.y + n.height / 2, c.y + c.height / 2, 1.0) << "in the caption's place";
            EXPECT_NEAR(n.x + n.width / 2, c.x + c.width / 2, 1.0);
            int shown = 0;
            for (int i = 0; i < ring->slotCount(); ++i) {
                const qel::CView* label = ring->slot(i);
                if (!label || label->getOpacity() < 0.5) continue;
                ++shown;
                const qel::CViewRect l = label->getTotalRect();
                const bool apart = l.x + l.width <= n.x || n.x + n.width <= l.x || l.y + l.height <= n.y ||
                                   n.y + n.height <= l.y;
                EXPECT_TRUE(apart) << "value " << label->getAttrString("title").cstr() << " covers the name";
            }
            EXPECT_GE(shown, ring->slotCount() - 3) << "the ring still shows most of its values";
            if (std::string(g) == "overlap") saveScreen(std::string("knob-hover-") + scale + ".png");
            moveTo(0, 0);
            ASSERT_TRUE(runUntil([&] { return ringOf(group) == nullptr; })) << "the ring goes with the pointer";
        }
    }
}

// The spectrum-mode window is its panel of knobs and, close under it, the hint line: no empty
// band between them, and each knob's hint fits the line (a second line would cover the panel).
TEST_F(CEditorDetails, TheSpectrumModeWindowHasNoEmptyBand)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* w = openFromMain("ui:spectrum-editor");
    ASSERT_NE(w, nullptr);
    const qel::CViewRect panel = in(w, ".c.panel")->getTotalRect();
    qel::CView* line = in(w, ".c.window-status.frame");
    ASSERT_NE(line, nullptr);
    qel::CError::release(w->updateActualPos(true));
    double ax = 0.0, ay = 0.0;
    w->getActualPos(&ax, &ay);
    const char* const knobs[] = {"block-size", "window", "overlap", "avg-time", "type", "sec-type", "slope", "smoothing"};
    for (const char* k : knobs) {
        SCOPED_TRACE(k);
        qel::CView* knob = in(w, (std::string(".c.panel.knobs.") + k + ".knob-base").c_str());
        ASSERT_NE(knob, nullptr);
        const qel::CViewRect r = knob->getTotalRect();
        moveTo(int(ax + r.x + r.width / 2), int(ay + r.y + r.height * 0.45));
        ASSERT_TRUE(runUntil([&] { return std::string(line->findChild(qel::CString("label"))->getAttrString("title").cstr()) ==
                                          std::string(knob->getAttrString("hint").cstr()); }))
            << "the line shows the knob's hint";
        ASSERT_TRUE(renderTicks(2));
        const qel::CViewRect l = line->getTotalRect();
        EXPECT_GE(l.y, panel.y + panel.height) << "the hint covers the panel";
        EXPECT_LE(l.y - (panel.y + panel.height), 8.0) << "an empty band between the panel and the hint line";
    }
    saveScreen("spectrum-mode-window.png");
}

// Check for updates on a computer without a network: the settings say it could not check and
// keep the date of the last check.
TEST_F(CEditorDetails, CheckForUpdatesWithoutANetworkSaysItCouldNotCheck)
{
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("last-check-date"), qel::CString("Feb 29, 2024"),
                                       nullptr),
              nullptr);
    qel::CDesktopLauncher::setOnlineProbe([] { return false; });
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    qel::CWindowRenderer* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    qel::CView* sentence = in(settings, ".body.credits.version.last-check-date");
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(std::string(sentence->getAttrString("title").cstr()), "(last checked on Feb 29, 2024)");
    clickView(settings, in(settings, ".body.credits.version.check"));
    EXPECT_TRUE(runUntil([&] {
        return std::string(sentence->getAttrString("title").cstr()) == "(could not check: no network connection)";
    })) << sentence->getAttrString("title").cstr();
    EXPECT_EQ(std::string(qel::CAppData::getString(qel::CAppData::local(), qel::CString("last-check-date"), qel::CString()).cstr()),
              "Feb 29, 2024");
    saveScreen("check-for-updates-offline.png");
    qel::CDesktopLauncher::setOnlineProbe(nullptr);
}

}  // namespace
