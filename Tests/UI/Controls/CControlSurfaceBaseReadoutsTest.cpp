// The control surface's cursor readouts: note names with their detune, and the "curpos-"
// attributes for a hovered band (its frequency as its bridge writes it, its note, its gain
// only while shown, the spectrum level on the level range), hidden when the pointer leaves;
// the row stays at the top when fixed. Over a live spectrum, the crosshair lines through the
// pointer and the level difference of a second spectrum over the first.
#include <gtest/gtest.h>

#include <memory>

#include "ControlSurfaceTestSupport.h"
#include "SpectrumPanelTestSupport.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"

using namespace qel;
using namespace qeltest;

namespace {

TEST(ControlSurfaceNoteNames, NearestNoteAndCents)
{
    const struct {
        double hz;
        const char* note;
        int32_t cents;
    } kCases[] = {{440.0, "A4", 0},    {450.0, "A4", 39},   {430.0, "A4", -40}, {261.6, "C4", 0},  {246.9, "B3", 0},
                  {27.5, "A0", 0},     {16.35, "C0", 0},    {8.0, "C-1", -38},  {466.2, "A#4", 0}, {1000.0, "B5", 21},
                  {12543.9, "G9", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hz);
        CString text;
        int32_t cents = 99;
        CControlSurfaceBase::formatNoteName(c.hz, text, &cents);
        EXPECT_EQ(str(text), c.note);
        EXPECT_EQ(cents, c.cents);
    }
}

class ControlSurfaceReadouts : public ControlSurfaceFixture {
protected:
    std::string attr(const char* name) { return str(surface->getAttrString(name)); }
    std::string update()
    {
        CAttrMap none;
        return errorText(surface->runEvent("update-exported-readouts", none));
    }
};

TEST_F(ControlSurfaceReadouts, AHoveredBandShowsItsFrequencyNoteGainAndLevel)
{
    for (const char* name : {"is-export-x", "is-export-y", "is-export-bw", "is-readout-position-fixed"})
        ASSERT_EQ(errorText(surface->setAttr(CString(name), CString("true"), true)), "");
    ASSERT_EQ(errorText(at<CObject>("ui.main.cs.main")->setAttr(CString("min-max-y-alt"), CString("ui.range-gain"), true)), "");
    setBands({{1000.0, 6.0}});
    ASSERT_EQ(update(), "");
    EXPECT_EQ(attr("curpos-hide-labels"), "1") << "nothing to show while the pointer is away";
    EXPECT_EQ(attr("curpos-x"), "");

    ASSERT_EQ(errorText(surface->onMouseEnter()), "");
    CAttrMap hover = mouse(px(0), py(0));
    ASSERT_EQ(errorText(surface->onMouseMove(hover)), "");
    ASSERT_EQ(update(), "");
    EXPECT_EQ(attr("curpos-hide-labels"), "0");
    EXPECT_EQ(attr("curpos-hide-spectrum"), "0");
    EXPECT_EQ(attr("curpos-x"), "1.00k");
    EXPECT_EQ(attr("curpos-note"), "B5");
    EXPECT_EQ(attr("curpos-detune"), "21");
    EXPECT_EQ(attr("curpos-y"), "") << "the gain only while shown";
    EXPECT_EQ(surface->getAttrDouble("curpos-y-opacity"), 0.0);
    EXPECT_EQ(attr("curpos-y-hidden"), "1") << "and takes no room in the row";
    EXPECT_EQ(attr("curpos-y-alt"), "6.0") << "the level range at the band's height";
    EXPECT_EQ(attr("curpos-alignment"), "top") << "a fixed row stays at the top";
    EXPECT_NE(attr("curpos-bw"), "");
    EXPECT_EQ(surface->getAttrDouble("curpos-bw-opacity"), 1.0);
    EXPECT_EQ(attr("curpos-bw-hidden"), "0");

    ASSERT_EQ(errorText(surface->setAttr(CString("is-gain-shown"), CString("true"), true)), "");
    ASSERT_EQ(update(), "");
    EXPECT_NEAR(std::atof(attr("curpos-y").c_str()), 6.0, 0.05) << attr("curpos-y");
    EXPECT_EQ(surface->getAttrDouble("curpos-y-opacity"), 1.0);
    EXPECT_EQ(attr("curpos-y-hidden"), "0");

    ASSERT_EQ(errorText(surface->onMouseExit()), "");
    ASSERT_EQ(update(), "");
    EXPECT_EQ(attr("curpos-hide-labels"), "1");
    EXPECT_EQ(attr("curpos-hide-spectrum"), "1");
    EXPECT_EQ(attr("curpos-x"), "1.00k") << "the texts keep their last values";
}

}  // namespace

// ---- Over a live spectrum: the crosshair and the level difference of two spectra ----------------

namespace {

class ControlSurfaceOverSpectra : public CSpectrumPanelFixture {
protected:
    void SetUp() override
    {
        CSpectrumPanelFixture::SetUp();
        crosshair = paletteColor("CrosshairLine", 200, 200, 60);
        ASSERT_EQ(build(DefNode::templ("ui:spectrum", "ui:spectrum",
                                       {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}, {"viz-name", "spectrum-main"},
                                        {"export-slot", "-1"}, {"export-group", "-1"}, {"min-max", "ui.range-db"},
                                        {"min-max-freq", "ui.range-f"}, {"color-swatch", "ui.swatch"}, {"inactive-timeout", "0"}},
                                       {DefNode::object("ui:value-list-manual", "audio-channel-list")})),
                  "");
        ASSERT_EQ(buildPanel({box("ui:spectrum-container", "switched-view", 0, 0, 400, 200,
                                  {{"spectrum-tag", "ui:spectrum"}, {"viz-name-extra", "spectrum-second"},
                                   {"color-swatch", "ui.swatch"}, {"import-slot-count", "-1"}}),
                              box("ui:control-surface", "cs", 0, 0, 400, 200,
                                  {{"spectrum-container", "ui.main.switched-view"}, {"is-export-x", "true"},
                                   {"is-export-y", "true"}, {"is-crosshair-shown", "true"}, {"color-swatch", "ui.swatch"}},
                                  {DefNode::object("ui:control-surface-layer", "layer",
                                                   {{"min-max-x", "ui.range-f"}, {"min-max-y", "ui.range-db"}})})},
                             400, 200),
                  "");
        main = at<CView>("main");
        container = at<CSpectrumContainer>("main.switched-view");
        surface = at<CControlSurface>("main.cs");
        ASSERT_NE(container, nullptr);
        ASSERT_NE(surface, nullptr);
        layout(main, 400, 200);
        window->setOpen(true);
    }
    // A 48 kHz spectrum with its floor at `floorDb` into a view with two channels.
    static void feed(CSpectrum* v, double floorDb)
    {
        setItems(dynamic_cast<CValueList*>(v->findChild(CString("audio-channel-list"))), {"1", "2"});
        std::unique_ptr<CAudioVizDataSpectrum> r(spectrumRecord(0, 1, -1, 1000.0, -20.0, floorDb));
        v->onVizData(v->getAttrString("viz-name"), *r);
    }
    // The pointer to (x, y) of the surface, and the readouts updated as the event loop would.
    void pointAt(double x, double y)
    {
        CHIDInfo& hid = surface->getHIDInfo();
        hid.cursorX = x;
        hid.cursorY = y;
        CAttrMap none;
        ASSERT_EQ(errorText(surface->runEvent("update-exported-readouts", none)), "");
    }
    bool isLine(int x, int y) { return pixelAt(main, x, y) == rgb(crosshair); }

    CColor* crosshair = nullptr;
    CView* main = nullptr;
    CSpectrumContainer* container = nullptr;
    CControlSurface* surface = nullptr;
};

TEST_F(ControlSurfaceOverSpectra, TheCrosshairFollowsThePointerAndTheDeltaReadsTheSecondSpectrumAboveTheFirst)
{
    CCaptureConsole quiet;
    feed(container->mainSlot().primary, -90.0);
    ASSERT_EQ(errorText(surface->onMouseEnter()), "");
    pointAt(100.0, 60.0);
    paintFrame(main, 0);
    paintFrame(main, 0);
    EXPECT_EQ(surface->getAttrDouble("curpos-db-delta-opacity"), 0.0) << "one spectrum has nothing to compare";
    // Both lines through the pointer, over the spectrum; nothing of them beside it.
    EXPECT_TRUE(isLine(100, 150));
    EXPECT_TRUE(isLine(100, 5));
    EXPECT_TRUE(isLine(300, 60));
    EXPECT_TRUE(isLine(10, 60));
    EXPECT_FALSE(isLine(101, 150));
    EXPECT_FALSE(isLine(300, 61));

    // The secondary curve 30 dB above the main one over the floor; 1 kHz stands alike in both.
    feed(container->mainSlot().secondary, -60.0);
    pointAt(50.0, 60.0);
    paintFrame(main, 0);
    paintFrame(main, 0);
    EXPECT_EQ(str(surface->getAttrString("curpos-db-delta")), "30.0");
    EXPECT_EQ(surface->getAttrDouble("curpos-db-delta-opacity"), 1.0);
    EXPECT_TRUE(isLine(50, 150)) << "the line moved with the pointer";
    EXPECT_FALSE(isLine(100, 150));
    // Against the level ruler of the main view: the level each curve reads at that column.
    EXPECT_NEAR(container->mainSlot().primary->levelAtColumn(50), -90.0, 0.01);
    EXPECT_EQ(container->mainSlot().primary->levelAtColumn(400), -300.0) << "beyond the curve";

    ASSERT_EQ(errorText(surface->setAttr(CString("is-crosshair-shown"), CString("false"), true)), "");
    paintFrame(main, 0);
    EXPECT_FALSE(isLine(50, 150)) << "switched off";

    ASSERT_EQ(errorText(surface->onMouseExit()), "");
    pointAt(50.0, 60.0);
    paintFrame(main, 0);
    EXPECT_EQ(surface->getAttrDouble("curpos-db-delta-opacity"), 0.0);
    EXPECT_EQ(str(surface->getAttrString("curpos-db-delta")), "30.0") << "the text stays, only its holder fades";
}

}  // namespace
