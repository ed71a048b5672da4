// The shipped editor's knobs, readouts and zoom bars under the user's hands: a drag on the
// slope knob (its readout, the parameter, undo and redo, the wheel, the double-click reset), a
// value typed into the range readout's box, the frequency zoom bar's edge relabelling the ruler,
// the pan button restoring the whole range and the thumb's share of a decade, and the spectrum
// editor's own window.
#include "EditorAcceptanceSupport.h"

#include <cmath>
#include <cstdlib>

#include "UI/CMinMax.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CWinErrorMessage.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kSlope = "ui.main-window.c.controls.knobs.slope";
const char* const kLow = "ui.main-window.c.controls.knobs.range-low";
const char* const kFreqBar = "ui.main-window.c.spectrum.plot.scroller-freq.bar";
const char* const kPan = "ui.main-window.c.spectrum.plot.scroller-spectrum.corner.scroller-p";
const char* const kZoomRulerFreq = "ui.main-window.c.spectrum.plot.ruler-freq";
const char* const kZoomRulerLevel = "ui.main-window.c.spectrum.plot.ruler-level";

class CKnobsAndZoom : public CShippedEditorTest {
protected:
    void openLive()
    {
        ASSERT_TRUE(startSine());
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(repaintAll());
    }
    std::string path(const char* group, const char* child) const { return std::string(group) + "." + child; }
    std::string readoutText(const char* group) const
    {
        const qel::CObject* r = object(path(group, "readout").c_str());
        return r ? std::string(r->getAttrString("title").cstr()) : std::string("<none>");
    }
    // The knob's centre on the screen.
    void knobCentre(const char* group, int& x, int& y) const
    {
        const qel::CViewRect r = rect(path(group, "knob-base").c_str());
        x = int(r.x + r.width * 0.5);
        y = int(r.y + r.height * 0.4527);
    }
    void doubleClick(int x, int y)
    {
        moveTo(x, y);
        ASSERT_TRUE(renderTicks(1));
        click(x, y);
        click(x, y);
        ASSERT_TRUE(renderTicks(2));
    }
    void clickCentre(const char* viewPath)
    {
        const qel::CViewRect r = rect(viewPath);
        ASSERT_GT(r.width, 0.0) << viewPath;
        moveTo(int(r.x + r.width / 2), int(r.y + r.height / 2));
        ASSERT_TRUE(renderTicks(1));
        click(int(r.x + r.width / 2), int(r.y + r.height / 2));
        ASSERT_TRUE(renderTicks(2));
    }
    void wheel(int x, int y, bool up)
    {
        moveTo(x, y);
        ASSERT_TRUE(renderTicks(1));
        click(x, y, up ? 4 : 5);
        ASSERT_TRUE(renderTicks(2));
    }
    // Types `text` into a knob group's readout as a user does: a double-click opens its box,
    // the keys go to the view with the key focus as the window hands them on, `last` ends it.
    // The group may be in any of the editor's windows.
    void typeInto(const char* group, const char* text, int32_t last)
    {
        auto* readout = dynamic_cast<qel::CTextView*>(object(path(group, "readout").c_str()));
        ASSERT_NE(readout, nullptr) << group;
        const qel::CObject* w = readout->getWindow();
        ASSERT_NE(w, nullptr) << group;
        const qel::CViewRect r = rect(path(group, "readout").c_str());
        const int x = int(w->getAttrDouble("actual-x") + r.x + r.width / 2);
        const int y = int(w->getAttrDouble("actual-y") + r.y + r.height / 2);
        auto* shared = readout->getWindowSharedData();
        auto press = [&](int32_t code) {
            qel::CView* focus = shared->getKeyFocusView();
            ASSERT_NE(focus, nullptr);
            qel::CAttrMap p;
            p.setInt("keycode", code);
            qel::CString said;
            EXPECT_FALSE(qel::CError::takeText(focus->runEvent(qel::CString("key-press"), p), said, true)) << said.cstr();
        };
        // The pointer comes from elsewhere, as a user's does.
        moveTo(x, y - 40);
        ASSERT_TRUE(renderTicks(2));
        doubleClick(x, y);
        ASSERT_TRUE(runUntil([&] { return !readout->getEditBoxName().isEmpty(); })) << "a double-click opens the box";
        ASSERT_TRUE(runUntil([&] { return shared->getKeyFocusView() != nullptr; }));
        EXPECT_EQ(std::string(shared->getKeyFocusView()->getFullName().cstr()),
                  std::string(readout->getEditBoxName().cstr()) + ".readout");
        for (int i = 0; i < 12; ++i) press(qel::CTextWrapper::kKeyBackspace);
        for (const char* c = text; *c; ++c) press(*c);
        press(last);
        ASSERT_TRUE(renderTicks(3));
    }
    // The error window's words, once it has painted (and is saved as `screenshot`, when one is
    // named); it is closed after.
    std::string takeErrorWindow(const char* screenshot = nullptr)
    {
        qel::CWinErrorMessage* w = nullptr;
        if (!waitForWindow("ui:win-error-message") || !(w = errorWindow())) return "<no window>";
        if (screenshot) saveScreen(screenshot);
        const std::string said = w->getAttrString("title-message").cstr();
        qel::CError::release(w->getWindow()->runEvent(qel::CString("close-window")));
        EXPECT_TRUE(runUntil([&] { return errorWindow() == nullptr; }));
        return said;
    }
    qel::CRuler* ruler(const char* p) const { return dynamic_cast<qel::CRuler*>(object(p)); }
    // The frequency at the graph's right edge, as the ruler maps it.
    double rulerEnd() const
    {
        auto* range = dynamic_cast<qel::CMinMax*>(object("ui.range-freq"));
        return range ? range->maximum() : -1.0;
    }
};

}  // namespace

TEST_F(CKnobsAndZoom, DraggingTheSlopeKnobUpRaisesItsReadoutAndParameterTheWheelAndResetFollow)
{
    openLive();
    const std::string before = readoutText(kSlope);
    EXPECT_EQ(std::atof(before.c_str()), 0.0) << before;
    int x = 0, y = 0;
    knobCentre(kSlope, x, y);
    drag(x, y, 0, -50);
    const double raised = bridgeValue("ui.spectrum-slope-bridge");
    EXPECT_GT(raised, 0.5) << "a 50 px drag up";
    ASSERT_TRUE(runUntil([&] { return std::atof(readoutText(kSlope).c_str()) > 0.0; }));
    EXPECT_NEAR(std::atof(readoutText(kSlope).c_str()), raised, 0.01) << readoutText(kSlope);

    // The whole drag is one step: the title bar's undo takes it back, redo brings it again.
    clickCentre("ui.main-window.c.title.history.button-undo");
    ASSERT_TRUE(runUntil([&] { return bridgeValue("ui.spectrum-slope-bridge") == 0.0; }))
        << bridgeValue("ui.spectrum-slope-bridge") << " raised " << raised << " undo disabled "
        << object("ui.main-window.c.title.history.button-undo")->getAttrBool("is-disabled");
    EXPECT_TRUE(runUntil([&] { return readoutText(kSlope) == before; })) << readoutText(kSlope);
    clickCentre("ui.main-window.c.title.history.button-redo");
    ASSERT_TRUE(runUntil([&] { return bridgeValue("ui.spectrum-slope-bridge") == raised; }))
        << bridgeValue("ui.spectrum-slope-bridge");

    // A double-click on the knob sets it back to its default; the wheel steps it.
    doubleClick(x, y);
    ASSERT_TRUE(runUntil([&] { return std::atof(readoutText(kSlope).c_str()) == 0.0; })) << readoutText(kSlope);
    EXPECT_EQ(bridgeValue("ui.spectrum-slope-bridge"), 0.0);
    wheel(x, y, true);
    ASSERT_TRUE(runUntil([&] { return std::atof(readoutText(kSlope).c_str()) != 0.0; }));
    const double once = std::atof(readoutText(kSlope).c_str());
    wheel(x, y, true);
    ASSERT_TRUE(runUntil([&] { return std::fabs(std::atof(readoutText(kSlope).c_str())) > std::fabs(once); }))
        << once << " then " << readoutText(kSlope);
    EXPECT_GT(std::atof(readoutText(kSlope).c_str()) * once, 0.0) << "the same way twice";
}

TEST_F(CKnobsAndZoom, ATypedRangeRelabelsTheLevelRulerLettersAreRefusedAndEscapeChangesNothing)
{
    openLive();
    auto* level = dynamic_cast<qel::CMinMax*>(object("ui.range-level"));
    ASSERT_NE(level, nullptr);
    ASSERT_NO_FATAL_FAILURE(typeInto(kLow, "-60", qel::CTextWrapper::kKeyReturn));
    ASSERT_TRUE(runUntil([&] { return level->minimum() == -60.0; })) << level->minimum();
    EXPECT_EQ(readoutText(kLow), "-60.0");
    auto* levelRuler = ruler(kZoomRulerLevel);
    ASSERT_NE(levelRuler, nullptr);
    EXPECT_NEAR(levelRuler->mapValueToPos(-60.0, false, true), rect(kSpectrumGraphPath).height, 1.0)
        << "the ruler's bottom is the typed level";

    ASSERT_NO_FATAL_FAILURE(typeInto(kLow, "abc", qel::CTextWrapper::kKeyReturn));
    EXPECT_EQ(takeErrorWindow(), "'abc' cannot be read: type a number in dB, or with dB or dBFS after it.");
    EXPECT_EQ(level->minimum(), -60.0) << "letters are not taken";
    EXPECT_EQ(readoutText(kLow), "-60.0");
    ASSERT_NO_FATAL_FAILURE(typeInto(kLow, "-30", qel::CTextWrapper::kKeyEscape));
    runFor(0.3);
    EXPECT_EQ(level->minimum(), -60.0) << "Escape keeps the value";
    EXPECT_EQ(readoutText(kLow), "-60.0");
    EXPECT_EQ(errorWindow(), nullptr);
}

// Values typed with the units the readouts and their hints use: a time in s or ms, a level in
// dB, an overlap in %; a bare number is in the unit the readout shows (ms for times). What no
// reading takes is refused in a window that says what is taken, and the value stays.
TEST_F(CKnobsAndZoom, TypedValuesTakeTheirUnitsAndWhatCannotBeReadIsSaid)
{
    openLive();
    const char* const kKnobs = "ui.main-window.c.controls.knobs.";
    const struct {
        const char* group;
        const char* bridge;
        const char* typed;
        const char* shown;    // the readout after it
        double plain;         // the parameter's value after it
        const char* refusal;  // null: taken
    } cases[] = {
        {"avg-time", "ui.spectrum-avg-time-bridge", "2 s", "2000", 2.0, nullptr},
        {"avg-time", "ui.spectrum-avg-time-bridge", "750ms", "750", 0.75, nullptr},
        {"avg-time", "ui.spectrum-avg-time-bridge", "2s", "2000", 2.0, nullptr},
        {"avg-time", "ui.spectrum-avg-time-bridge", "2", "5.00", 0.005, nullptr},
        {"avg-time", "ui.spectrum-avg-time-bridge", "1,5 S", "1500", 1.5, nullptr},
        {"avg-time", "ui.spectrum-avg-time-bridge", "2 h", "1500", 1.5,
         "'2 h' cannot be read: type a number in ms, or with ms or s after it."},
        {"release", "ui.meter-releasetime-bridge", "0.25 s", "250", 0.25, nullptr},
        {"range-high", "ui.spectrum-rangehigh-bridge", "-6 dB", "-6.0", std::pow(10.0, -6.0 / 20.0), nullptr},
        {"slope", "ui.spectrum-slope-bridge", " 3 ", "3.00", 3.0, nullptr},
        {"slope", "ui.spectrum-slope-bridge", "4.5 dB/oct", "4.50", 4.5, nullptr},
        {"range-low", "ui.spectrum-rangelow-bridge", "-70dBFS", "-70.0", std::pow(10.0, -70.0 / 20.0), nullptr},
        {"smoothing", "ui.spectrum-smoothing-bridge", "1/3 octave", "1/3 oct", 4.0, nullptr},
        {"overlap", "ui.spectrum-overlap-bridge", "75 %", "75.0", 0.75, nullptr},
        {"overlap", "ui.spectrum-overlap-bridge", "75 ms", "75.0", 0.75,
         "'75 ms' cannot be read: type a number in %, or with % after it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " '" + c.typed + "'");
        const std::string group = std::string(kKnobs) + c.group;
        ASSERT_NO_FATAL_FAILURE(typeInto(group.c_str(), c.typed, qel::CTextWrapper::kKeyReturn));
        if (c.refusal) {
            EXPECT_EQ(takeErrorWindow((std::string("typed-refused-") + c.group + ".png").c_str()), c.refusal);
            runFor(0.2);
        }
        EXPECT_TRUE(runUntil([&] { return readoutText(group.c_str()) == c.shown; })) << readoutText(group.c_str());
        EXPECT_NEAR(bridgeValue(c.bridge), c.plain, c.plain * 1e-9);
        EXPECT_EQ(errorWindow(), nullptr) << "nothing more is said";
    }
}

// BLOCK in the spectrum editor takes the sizes it shows and, as before, state numbers in its range;
// a number that is neither is refused in a window that lists the sizes, and the block stays.
TEST_F(CKnobsAndZoom, TypedBlockSizesAreTheSizesShownAndOthersAreRefused)
{
    openLive();
    qel::CWindowRenderer* editor = openFromMain("ui:spectrum-editor");
    ASSERT_NE(editor, nullptr);
    const std::string group = std::string(editor->getRootView()->getFullName().cstr()) + ".c.panel.knobs.block-size";
    const char* const kSizes =
        "cannot be read: type one of 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 or 65536.";
    const struct {
        const char* typed;
        const char* shown;  // the readout after it
        const char* refusal;  // null: taken
    } cases[] = {
        {"4096 samples", "4096", nullptr},
        {"4000", "4096", kSizes},
        {"1000", "4096", kSizes},
        {"3", "512", nullptr},
        {"11", "512", kSizes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_NO_FATAL_FAILURE(typeInto(group.c_str(), c.typed, qel::CTextWrapper::kKeyReturn));
        if (c.refusal) {
            EXPECT_EQ(takeErrorWindow(), std::string("'") + c.typed + "' " + c.refusal);
            runFor(0.2);
        }
        EXPECT_TRUE(runUntil([&] { return readoutText(group.c_str()) == c.shown; })) << readoutText(group.c_str());
        EXPECT_EQ(errorWindow(), nullptr) << "nothing more is said";
    }
}

TEST_F(CKnobsAndZoom, TheFrequencyBarsRightEdgeAtHalfItsTrackEndsTheRulerAtTheRangesMiddle)
{
    openLive();
    auto* bar = dynamic_cast<qel::CScrollerBar*>(object(kFreqBar));
    ASSERT_NE(bar, nullptr);
    const qel::CViewRect track = rect(kFreqBar);
    const qel::CViewRect edge = bar->hitRect(qel::CScrollerBar::kEndEdge);
    ASSERT_GT(edge.width, 0.0);
    // Grabbed a pixel inside the thumb's end, moved by the way from that end to the middle.
    const double end = track.x + edge.x + edge.width;
    const int x = int(end) - 1, y = int(track.y + track.height / 2);
    drag(x, y, int(std::lround(track.x + track.width / 2 - end)), 0, 20);
    ASSERT_TRUE(runUntil([&] { return std::fabs(bridgeValue("ui.scroller-freq-scale-bridge") - 0.5) < 0.02; }))
        << bridgeValue("ui.scroller-freq-scale-bridge");
    // The ruler's last pixel: the geometric middle of 20 Hz .. 20 kHz, within a pixel.
    const double middle = std::sqrt(20.0 * 20000.0);
    const double graphWidth = rect(kSpectrumGraphPath).width;
    const double perPixel = std::log(20000.0 / 20.0) / graphWidth * 0.5;
    EXPECT_NEAR(std::log(rulerEnd() / middle), 0.0, perPixel) << rulerEnd();
    EXPECT_DOUBLE_EQ(bridgeValue("ui.scroller-freq-offset-bridge"), 0.0);
    auto* freq = ruler(kZoomRulerFreq);
    ASSERT_NE(freq, nullptr);
    EXPECT_NEAR(freq->mapValueToPos(rulerEnd(), false, true), graphWidth, 1.0) << "the ruler relabels to the new end";

    // A double-click on the pan button shows both axes whole again.
    const qel::CViewRect pan = rect(kPan);
    doubleClick(int(pan.x + pan.width / 2), int(pan.y + pan.height / 2));
    ASSERT_TRUE(runUntil([&] { return bridgeValue("ui.scroller-freq-scale-bridge") > 0.999; }));
    EXPECT_NEAR(rulerEnd(), 20000.0, 1e-6);
    EXPECT_GT(rect(kZoomRulerLevel).height, 0.0);

    // One decade of the range's three, 100 Hz .. 1 kHz: the thumb covers a third of its track.
    ASSERT_TRUE(setParamText("ui.scroller-freq-scale-bridge", "0.333333"));
    ASSERT_TRUE(setParamText("ui.scroller-freq-offset-bridge", std::to_string(std::log(5.0) / std::log(1000.0)).c_str()));
    auto* range = dynamic_cast<qel::CMinMax*>(object("ui.range-freq"));
    ASSERT_NE(range, nullptr);
    EXPECT_TRUE(runUntil([&] {
        return std::fabs(range->minimum() - 100.0) < 0.1 && std::fabs(range->maximum() - 1000.0) < 1.0;
    })) << range->minimum() << " .. " << range->maximum();
    ASSERT_TRUE(renderTicks(2));
    const double thumbStart = bar->hitRect(qel::CScrollerBar::kStartEdge).x;
    const double thumbEnd = bar->hitRect(qel::CScrollerBar::kEndEdge).x + bar->hitRect(qel::CScrollerBar::kEndEdge).width;
    EXPECT_NEAR(thumbEnd - thumbStart, track.width / 3.0, 1.0) << thumbStart << " .. " << thumbEnd << " of " << track.width;
    EXPECT_NEAR(thumbStart, track.width * std::log(5.0) / std::log(1000.0), 1.0);
}

TEST_F(CKnobsAndZoom, TheSpectrumEditorOpensAsASecondWindowAndClosesWithNothingLeft)
{
    openLive();
    const qel::CViewRect b = rect("ui.main-window.c.controls.knobs.spectrum-editor-button");
    ASSERT_GT(b.width, 0.0);
    click(int(b.x + b.width / 2), int(b.y + b.height / 2));
    auto* main = view_("ui.main-window");
    ASSERT_NE(main, nullptr);
    auto editorWindow = [&]() -> qel::CWindowRenderer* {
        const auto* node = main->getPopupWindows().find(qel::CString("ui:spectrum-editor"));
        return node ? dynamic_cast<qel::CWindowRenderer*>(object(node->value.cstr())) : nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return editorWindow() && editorWindow()->isOpen() && editorWindow()->getPaintCount() > 0; }));
    qel::CWindowRenderer* second = editorWindow();
    EXPECT_NE(second, window()) << "a window of its own";
    const std::string root(second->getRootView()->getFullName().cstr());
    EXPECT_NE(object((root + ".c.panel.knobs.block-size.knob-base").c_str()), nullptr);
    EXPECT_NE(object((root + ".c.panel.knobs.smoothing.readout").c_str()), nullptr);

    click(int(b.x + b.width / 2), int(b.y + b.height / 2));
    ASSERT_TRUE(runUntil([&] { return editorWindow() == nullptr && object(root.c_str()) == nullptr; }))
        << "the second click closes it";
}

namespace {

// The editor at 200 % (1700 × 1100) fits this screen.
class CKnobReadouts : public CKnobsAndZoom {
protected:
    const char* screen() const override { return "1920x1200x24"; }
    // What a readout shows (its first line, as drawn) and whether all of it fits inside it.
    static std::string shown(qel::CTextView* r) { return r->getWrapper() ? r->getWrapper()->paragraph(0).text.cstr() : ""; }
    static bool fits(qel::CTextView* r)
    {
        double width = 0.0, height = 0.0;
        r->getWrapper()->getTextSize(width, height);
        const qel::CViewArea* area = r->getArea();
        const double room = r->getTotalRect().width - area->getValue(qel::CViewArea::kInnerLeft) -
                            area->getValue(qel::CViewArea::kInnerRight);
        return width > 0.0 && width <= room + 0.5;
    }
};

}  // namespace

// The knobs' readouts show the whole entry, not its first seven letters, and it fits under the
// knob at 100 % and at 200 %: the longest names of the spectrum editor's knobs and of the
// display's smoothing knob.
TEST_F(CKnobReadouts, ReadoutsShowTheWholeEntryAtOneAndTwoTimesTheSize)
{
    const struct {
        const char* knob;    // in the spectrum editor's row ("" for the main window's)
        const char* bridge;
        const char* entry;
    } kEntries[] = {
        {"window", "ui.spectrum-window-bridge", "Blackman"},
        {"smoothing", "ui.spectrum-smoothing-bridge", "1/12 oct"},
        {"smoothing", "ui.spectrum-smoothing-bridge", "1/48 oct"},
        {"type", "ui.spectrum-type-bridge", "RT Sigma"},
        {"sec-type", "ui.spectrum-sec-type-bridge", "RT Sigma"},
        {"block-size", "ui.spectrum-block-size-bridge", "65536"},
        {"", "ui.spectrum-smoothing-bridge", "1/24 oct"},
    };
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        ASSERT_TRUE(openAtScale(scale));
        qel::CWindowRenderer* editor = openFromMain("ui:spectrum-editor");
        ASSERT_NE(editor, nullptr);
        for (const auto& e : kEntries) {
            SCOPED_TRACE(std::string(e.knob) + " " + e.entry);
            qel::CString now;
            if (auto* b = dynamic_cast<qel::CParamBridge*>(object(e.bridge))) b->getValueText(0, 0, 0, now, 0);
            if (now != qel::CString(e.entry)) {
                ASSERT_TRUE(setParamText(e.bridge, e.entry));
            }
            auto* readout = e.knob[0]
                                ? dynamic_cast<qel::CTextView*>(in(editor, (std::string(".c.panel.knobs.") + e.knob + ".readout").c_str()))
                                : dynamic_cast<qel::CTextView*>(object("ui.main-window.c.controls.knobs.smoothing.readout"));
            ASSERT_NE(readout, nullptr);
            EXPECT_TRUE(runUntil([&] { return shown(readout) == e.entry; })) << "shows '" << shown(readout) << "'";
            EXPECT_TRUE(fits(readout)) << "'" << shown(readout) << "' is wider than its readout";
        }
        saveScreen(std::string("knob-readouts-") + scale + ".png");
        qel::CError::release(editor->getRootView()->runEvent(qel::CString("close-window")));
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:spectrum-editor") == nullptr; }));
    }
}
