// The Global Settings window as a user meets it: every setting it offers is ticked or dragged
// there, stored for every editor and taken up by what it names; circular knob drag, turned on
// there, makes a drag around a knob's rim turn the knob, and the Shift slider sets how fine a
// Shift drag is.
#include "EditorAcceptanceSupport.h"

#include <cmath>
#include <cstring>

#include "../../Core/CObjectTestSupport.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpectrum.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kSlopeKnob = "ui.main-window.c.controls.knobs.slope.knob-base";

class CGlobalSettingsWindow : public CShippedEditorTest {
protected:
    void openGlobalSettings()
    {
        ASSERT_TRUE(startSine());
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(repaintAll());
        clickView(window(), view_("ui.main-window.c.controls.settings-button"));
        qel::CWindowRenderer* settings = waitForWindow("ui:win-settings");
        ASSERT_NE(settings, nullptr);
        clickView(settings, in(settings, ".body.more.row.global"));
        global = waitForWindow("ui:window-global-settings");
        ASSERT_NE(global, nullptr) << "the global settings open";
    }
    // Both settings windows closed as the window manager closes them: the main window takes
    // the pointer again.
    void closeSettings()
    {
        for (const char* tag : {"ui:window-global-settings", "ui:win-settings"})
            if (qel::CWindowRenderer* w = windowOf(tag)) {
                ASSERT_EQ(qeltest::errorText(w->runEvent(qel::CString("close-window"))), "");
                ASSERT_TRUE(runUntil([&] { return windowOf(tag) == nullptr; }));
            }
        global = nullptr;
    }
    qel::CGlobalSettings* settings() const { return dynamic_cast<qel::CGlobalSettings*>(object("ui.global-settings")); }
    std::string graphPath(const char* below) const { return std::string(kSpectrumGraphPath) + "." + below; }
    // The first view of the main window of a class, in tree order.
    template <class T>
    T* first(qel::CObject* o) const
    {
        if (auto* t = dynamic_cast<T*>(o)) return t;
        for (int i = 0; o && i < o->childCount(); ++i)
            if (T* t = first<T>(o->childAt(i))) return t;
        return nullptr;
    }
    // The slope knob's parameter at a value typed as text, whatever it held before.
    void slopeAt(const char* text)
    {
        if (setParamText("ui.spectrum-slope-bridge", text)) return;
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.spectrum-slope-bridge"));
        ASSERT_NE(bridge, nullptr);
        qel::CUIParamValue v;
        bridge->getValues(0, 0, v);
        ASSERT_NEAR(v[0], std::atof(text), 1e-6) << "it held " << text << " already";
    }
    double slopeValue() const
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.spectrum-slope-bridge"));
        qel::CUIParamValue v;
        if (bridge) bridge->getNormalizedValues(0, 0, v);
        return v[0];
    }
    // A left drag through the points, one render tick each, Shift held when asked.
    void dragThrough(const std::vector<std::pair<double, double>>& points, bool shift = false)
    {
        // Apart from the last press by more than a double-click's time.
        runFor(0.6);
        if (shift) holdKey(XK_Shift_L, true);
        moveTo(int(std::lround(points[0].first)), int(std::lround(points[0].second)));
        ASSERT_TRUE(renderTicks(1));
        button(1, true);
        ASSERT_TRUE(renderTicks(1));
        for (size_t i = 1; i < points.size(); ++i) {
            moveTo(int(std::lround(points[i].first)), int(std::lround(points[i].second)));
            ASSERT_TRUE(renderTicks(1));
        }
        button(1, false);
        if (shift) holdKey(XK_Shift_L, false);
        ASSERT_TRUE(renderTicks(2));
    }
    // Half a turn over the top of the slope knob's rim, from its left to its right.
    void turnOverTheTop()
    {
        const qel::CViewRect r = rect(kSlopeKnob);
        const double cx = r.x + r.width * 0.5, cy = r.y + r.height * 0.4527, radius = r.width * 0.42;
        std::vector<std::pair<double, double>> arc;
        for (int k = 0; k <= 12; ++k) {
            const double a = M_PI - M_PI * k / 12.0;
            arc.emplace_back(cx + radius * std::cos(a), cy - radius * std::sin(a));
        }
        dragThrough(arc);
    }

    qel::CWindowRenderer* global = nullptr;
};

// Each tick box, ticked and unticked again by the user: the shared setting follows, and so does what it names.
TEST_F(CGlobalSettingsWindow, EveryTickBoxReachesTheSettingAndWhatReadsIt)
{
    openGlobalSettings();
    qel::CGlobalSettings* s = settings();
    ASSERT_NE(s, nullptr);
    qel::CObject* surface = object(graphPath("control-surface").c_str());
    ASSERT_NE(surface, nullptr);
    auto* meter = first<qel::CLevelMeter>(object("ui.main-window"));
    ASSERT_NE(meter, nullptr);
    auto* spectrum = first<qel::CSpectrum>(object(graphPath("switched-view").c_str()));
    ASSERT_NE(spectrum, nullptr);
    const qel::CObject* mainWindow = object("ui.main-window");
    const std::string holder = graphPath("cursor-readouts.control-surface-readouts.layer-labels.holder");
    struct Case {
        const char* box;
        const char* setting;
        std::function<bool()> taken;
    };
    const std::vector<Case> cases = {
        {".body.display.knob-labels", "ui.global-data.show-knob-labels", [&] { return s->showKnobLabels; }},
        {".body.display.meter-density", "ui.local-data.is-meter-density-mode", [&] { return meter->isDensityMode(); }},
        {".body.display.crosshair", "ui.global-data.is-crosshair-shown",
         [&] { return surface->getAttrBool("is-crosshair-shown"); }},
        // The large readouts are made from their own template: their row is taller.
        {".body.display.large-readouts", "ui.local-data.large-cursor-readouts",
         [&] { return rect(holder.c_str()).height > 20.0; }},
        {".body.display.colorized-bands", "ui.global-data.colorized-bands-enable",
         [&] { return surface->getAttrBool("colorized-bands-enable"); }},
        {".body.display.import-filling", "ui.global-data.import-spectrum-filling",
         [&] { return spectrum->getAttrBool("is-import-spectrum-filling"); }},
        {".body.display.filter-shapes", "ui.global-data.show-all-filter-shapes",
         [&] { return object(graphPath("filter-graph").c_str())->getAttrBool("is-show-all-graphs"); }},
        {".body.display.window-positions", "ui.global-data.winpos-store",
         [&] { return mainWindow->getAttrBool("is-window-position-storing-enabled"); }},
        {".body.input.radial-knobs", "ui.global-data.radial-knob-mode", [&] { return s->radialKnobMode; }},
        {".body.input.tablet-mode", "ui.global-data.tablet-mode", [&] { return s->tabletMode; }},
        {".body.input.wheel-on-lists", "ui.global-data.is-mouse-wheel-on-lists", [&] { return s->mouseWheelOnLists; }},
        {".body.input.virtual-keyboard", "ui.global-data.show-virtual-keyboard", [&] { return s->showVirtualKeyboard; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        qel::CObject* setting = object(c.setting);
        ASSERT_NE(setting, nullptr);
        const char* attr = std::strrchr(c.setting, '.') + 1;
        // The user's own value comes back after the test.
        ASSERT_TRUE(setSetting(c.setting, setting->getAttrString(attr).cstr()));
        const bool before = setting->getAttrBool(attr);
        ASSERT_TRUE(runUntil([&] { return c.taken() == before; })) << "read as stored at the start";
        qel::CView* box = in(global, (std::string(c.box) + ".checkbox").c_str());
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->getAttrString("hint").isEmpty() && box->owner()->getAttrString("hint").isEmpty());
        clickView(global, box);
        EXPECT_TRUE(runUntil([&] { return setting->getAttrBool(attr) != before; })) << "the tick is stored";
        EXPECT_TRUE(runUntil([&] { return c.taken() != before; })) << "and taken up";
        clickView(global, box);
        EXPECT_TRUE(runUntil([&] { return setting->getAttrBool(attr) == before && c.taken() == before; }))
            << "a second click takes it back";
    }
}

// With circular knob drag ticked, half a turn over the top of a knob's rim turns it by about half its travel;
// without it the same gesture, which ends as high as it began, moves it little.
TEST_F(CGlobalSettingsWindow, CircularKnobDragTickedThereTurnsAKnobAlongItsRim)
{
    openGlobalSettings();
    ASSERT_TRUE(setSetting("ui.global-data.radial-knob-mode", "0"));
    clickView(global, in(global, ".body.input.radial-knobs.checkbox"));
    ASSERT_TRUE(runUntil([&] { return settings()->radialKnobMode; }));
    closeSettings();
    ASSERT_NO_FATAL_FAILURE(slopeAt("-6"));
    const double start = slopeValue();
    turnOverTheTop();
    runFor(0.2);
    // The knob follows the pointer's angle: at the rim's right it stands well past its middle.
    const double radial = slopeValue();
    EXPECT_GT(radial, 0.6) << "from " << start;

    // Without it the same gesture, which ends as high as it began, moves the knob little.
    ASSERT_TRUE(setSetting("ui.global-data.radial-knob-mode", "0"));
    ASSERT_NO_FATAL_FAILURE(slopeAt("-6"));
    turnOverTheTop();
    runFor(0.2);
    EXPECT_LT(std::fabs(slopeValue() - start), 0.15) << "linear; radial went to " << radial;
}

// The three precisions are sliders from coarse to fine: dragged to the fine end the Shift slider
// makes Shift steps a tenth, the wheel slider makes a notch its finest; a Shift drag of a knob then
// moves it about a tenth as far as a plain one.
TEST_F(CGlobalSettingsWindow, ThePrecisionSlidersSetHowFarDragsWheelsAndShiftMove)
{
    openGlobalSettings();
    for (const char* setting : {"ui.global-data.shift-key-precision", "ui.global-data.mouse-wheel-precision",
                                "ui.global-data.drag-precision"}) {
        qel::CObject* o = object(setting);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(setSetting(setting, o->getAttrString(std::strrchr(setting, '.') + 1).cstr()));
    }
    ASSERT_TRUE(setSetting("ui.global-data.shift-key-precision", "0.5"));
    ASSERT_TRUE(setSetting("ui.global-data.mouse-wheel-precision", "0.5"));
    ASSERT_TRUE(setSetting("ui.global-data.radial-knob-mode", "0"));
    auto fineEnd = [&](const char* row) {
        auto* slider = dynamic_cast<qel::CSimpleSlider*>(in(global, (std::string(row) + ".slider").c_str()));
        ASSERT_NE(slider, nullptr) << row;
        double ax = 0.0, ay = 0.0;
        qel::CError::release(global->updateActualPos(true));
        global->getActualPos(&ax, &ay);
        // From the thumb (window pixels) far to the right: the thumb stops at the fine end.
        const double x = ax + slider->thumbCenterX(), y = ay + slider->thumbCenterY();
        dragThrough({{x, y}, {x + 10, y}, {x + 100, y}, {x + 200, y}, {x + 300, y}});
    };
    fineEnd(".body.input.shift-precision");
    EXPECT_TRUE(runUntil([&] { return std::fabs(settings()->fineFactor - 0.1) < 1e-6; }))
        << "the fine end: a tenth; " << settings()->fineFactor;
    fineEnd(".body.input.wheel-precision");
    EXPECT_TRUE(runUntil([&] { return std::fabs(settings()->mouseWheelStep - 0.005) < 1e-6; }))
        << settings()->mouseWheelStep;
    closeSettings();

    // A drag up the slope knob, plain and then with Shift, from the same value.
    const qel::CViewRect r = rect(kSlopeKnob);
    const double cx = r.x + r.width * 0.5, cy = r.y + r.height * 0.4527;
    ASSERT_NO_FATAL_FAILURE(slopeAt("-6"));
    const double start = slopeValue();
    dragThrough({{cx, cy}, {cx, cy - 10}, {cx, cy - 20}, {cx, cy - 30}});
    const double plain = slopeValue() - start;
    ASSERT_GT(plain, 0.02);
    ASSERT_NO_FATAL_FAILURE(slopeAt("-6"));
    dragThrough({{cx, cy}, {cx, cy - 10}, {cx, cy - 20}, {cx, cy - 30}}, true);
    const double fine = slopeValue() - start;
    EXPECT_NEAR(fine / plain, 0.1, 0.04) << plain << " plain, " << fine << " with Shift";
}

}  // namespace
