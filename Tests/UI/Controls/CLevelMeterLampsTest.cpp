// The segment meter's lamps: how many fit the axis and where the value scale's ends go, the
// columns across, the zone colours, the runs a bar is drawn with, and whole frames painted:
// a stereo bar meter with peak lamps, the density display and flat lamps.
#include <gtest/gtest.h>

#include "../LevelMeterTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CLevelMeterLampsTest : public CMeterFixture {
protected:
    // A meter "main.<name>" of w × h listening to "m".
    CLevelMeter* makeMeter(const std::string& name, double w, double h, Attrs extra = {}, double x = 0)
    {
        if (!at("main")) {
            EXPECT_EQ(buildWindow({}, 300, 200), "");
        }
        EXPECT_EQ(build(meterView("ui:level-meter", name, x, 0, w, h, std::move(extra), "m"), at("main")), "");
        return at<CLevelMeter>(("main." + name).c_str());
    }
    static double channel(uint32_t pixel, int i) { return double((pixel >> (8 * i)) & 255); }
    // The pixel's red, green and blue each within `tolerance` of the lamp colour times `factor`.
    static void expectColour(uint32_t pixel, const double* rgb, double factor, double tolerance, const char* what)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(channel(pixel, i), std::round(rgb[i] * 255.0) * factor, tolerance) << what << " component " << i;
    }
};

}  // namespace

TEST_F(CLevelMeterLampsTest, FitsLampsToTheAxisAndGivesTheScaleTheirEnds)
{
    const struct {
        const char* name;
        double w, h;
        Attrs attrs;
        int32_t lamps, partial, startOffset;
        double pos0, pos1;
    } kCases[] = {
        // The last lamp is cut when more than a third of it would be missing.
        {"l130", 20, 130, {}, 33, 2, 0, 2, 129},
        {"l129", 20, 129, {}, 33, 1, 0, 1, 128},
        {"l128", 20, 128, {}, 32, 0, 0, 0, 127},
        // Zero base: the zero lamp in the middle, as many on either side.
        {"zero", 101, 20, {{"is-vertical", "false"}, {"is-zerobase", "true"}}, 25, 0, 1, 99, 0},
        // Flat lamps are pixels; around a zero lamp their count is odd.
        {"flat101", 20, 101, {{"is-flat", "true"}, {"is-zerobase", "true"}}, 101, 0, 0, 0, 100},
        {"flat100", 20, 100, {{"is-flat", "true"}, {"is-zerobase", "true"}}, 99, 0, 0, 1, 99},
    };
    double x = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CLevelMeter* m = makeMeter(c.name, c.w, c.h, c.attrs, x);
        x += c.w + 2;
        ASSERT_NE(m, nullptr);
        layout(at("main"), 300, 200);
        ASSERT_EQ(errorText(m->updateLamps()), "");
        EXPECT_EQ(m->lampCount(), c.lamps);
        EXPECT_EQ(m->partialLamp(), c.partial);
        EXPECT_EQ(m->startOffset(), c.startOffset);
        EXPECT_EQ(m->scalePos0(), c.pos0);
        EXPECT_EQ(m->scalePos1(), c.pos1);
    }
    CLevelMeter* tiny = makeMeter("tiny", 20, 40, {{"lamp-size", "0.2"}}, x);
    ASSERT_NE(tiny, nullptr);
    layout(at("main"), 300, 200);
    EXPECT_EQ(errorText(tiny->updateLamps()), "Invalid lamp height.");
}

TEST_F(CLevelMeterLampsTest, ColumnsShareTheCrossSize)
{
    CLevelMeter* plain = makeMeter("plain", 10, 40);
    CLevelMeter* half = makeMeter("half", 10, 40, {{"is-half-lamp-margin", "true"}}, 20);
    CLevelMeter* minimal = makeMeter("minimal", 10, 40, {{"is-minimal", "true"}}, 40);
    ASSERT_TRUE(plain && half && minimal);
    for (CLevelMeter* m : {plain, half, minimal}) listenerOf(m)->setChannelCount(3);
    // Ten pixels over three columns: 3, 4 and 3 wide.
    EXPECT_EQ(plain->computeColumns(10), 3);
    ASSERT_EQ(plain->columnCount(), 3);
    EXPECT_EQ(std::vector<int32_t>({plain->columnExtra(0), plain->columnExtra(1), plain->columnExtra(2)}),
              (std::vector<int32_t>{0, 1, 0}));
    // Half a column more, so that the outer columns can be cut in half.
    EXPECT_EQ(half->computeColumns(10), 4);
    EXPECT_EQ(std::vector<int32_t>({half->columnExtra(0), half->columnExtra(1), half->columnExtra(2)}),
              (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(minimal->computeColumns(10), 10);
    EXPECT_EQ(minimal->columnCount(), 1);
}

TEST_F(CLevelMeterLampsTest, ZoneColoursRunFromTheFirstZoneToTheThird)
{
    ASSERT_EQ(build(DefNode::object("ui:min-max", "corr", {{"min", "-1"}, {"max", "1"}})), "");
    CLevelMeter* level = makeMeter("level", 20, 132, {{"zone-yellow", "-12"}, {"zone-red", "0"}});
    CLevelMeter* corr = makeMeter("corr", 100, 20,
                                  {{"min-max", "ui.corr"},
                                   {"is-vertical", "false"},
                                   {"is-zerobase", "true"},
                                   {"zone-yellow", "0.75"},
                                   {"zone-red", "-0.25"}},
                                  30);
    ASSERT_TRUE(level && corr);
    layout(at("main"), 300, 200);
    for (CLevelMeter* m : {level, corr}) ASSERT_EQ(errorText(m->relayout()), "");
    auto near = [](const double* c, int r, int g, int b, double tolerance) {
        return std::fabs(c[0] * 255 - r) <= tolerance && std::fabs(c[1] * 255 - g) <= tolerance &&
               std::fabs(c[2] * 255 - b) <= tolerance;
    };
    ASSERT_EQ(level->lampCount(), 33);
    EXPECT_TRUE(near(level->lampColour(0), 0, 200, 0, 1e-9)) << "the bottom lamp in Zone1";
    EXPECT_TRUE(near(level->lampColour(32), 240, 0, 0, 1e-9)) << "above the red zone Zone3";
    // Lamp 18 lies just above -12 dB: Zone2 with a trace of Zone3.
    EXPECT_TRUE(near(level->lampColour(18), 200, 200, 0, 3.0));
    // Zone1 to Zone2 by the square of the way to the yellow zone.
    const double m8 = (8.0 / 32.0) / (36.0 / 66.0);
    EXPECT_NEAR(level->lampColour(8)[0] * 255, 200 * m8 * m8, 1e-9);

    // The correlation meter: Zone3 at -1, Zone2 at the red zone, Zone1 above the yellow one.
    ASSERT_EQ(corr->lampCount(), 25);
    EXPECT_TRUE(near(corr->lampColour(0), 240, 0, 0, 1e-9));
    EXPECT_TRUE(near(corr->lampColour(24), 0, 200, 0, 1e-9));
    EXPECT_TRUE(near(corr->lampColour(9), 200, 200, 0, 1e-9)) << "lamp 9 of 24 lies at -0.25";
}

TEST_F(CLevelMeterLampsTest, ABarLightsItsLampsToTheLevel)
{
    CLevelMeter* meter = makeMeter("meter", 20, 40, {{"is-peak-shown", "true"}, {"zone-red", "0"}});
    CLevelMeter* minimal = makeMeter("minimal", 20, 40, {{"is-minimal", "true"}}, 30);
    ASSERT_TRUE(meter && minimal);
    layout(at("main"), 300, 200);
    // Ten lamps over 40 pixels: a level 2.7 lamps up (from the centre of lamp 0, which is at
    // -0.5) lights lamps 0 to 2, lamp 3 to 70 %.
    const double level = -48.0 + 66.0 * 12.8 / 39.0;
    deliver("m", {{1, fromDb(level), fromDb(24.0)}});
    ASSERT_TRUE(meter->prepareDraw());
    struct Run {
        int32_t column, first, last;
        double brightness;
        bool operator==(const Run&) const = default;
    };
    std::vector<Run> runs;
    std::vector<const CLevelMeter::CDrawItem*> peaks;
    for (int32_t i = 0; i < meter->drawItemCount(); ++i) {
        const CLevelMeter::CDrawItem& item = meter->drawItem(i);
        if (item.kind == CLevelMeter::CDrawItem::kLampRun)
            runs.push_back({item.column, item.firstLamp, item.lastLamp, std::round(item.brightness * 1000) / 1000});
        if (item.kind == CLevelMeter::CDrawItem::kPeak) peaks.push_back(&item);
    }
    // Column 0 has no data and no earlier slot of its group: nothing, not dim lamps.
    EXPECT_EQ(runs, (std::vector<Run>{{1, -1, -1, 0.5}, {1, 0, 2, 1.0}, {1, 3, 3, 0.7}, {1, 4, 9, 0.0}}));
    for (int32_t i = 0; i < meter->drawItemCount(); ++i) {
        if (meter->drawItem(i).kind == CLevelMeter::CDrawItem::kLampRun && meter->drawItem(i).firstLamp == 4) {
            EXPECT_NEAR(meter->drawItem(i).opacity, 0.1, 1e-12) << "unlit lamps show at 10 %";
        }
    }
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0]->colour, palette->findColor("LevelMeterPeakRed")) << "a peak above the red zone";
    EXPECT_EQ(peaks[0]->imageY, 0) << "held at the top end";

    deliver("m", {{1, fromDb(level), fromDb(-6.0)}});
    ASSERT_TRUE(meter->prepareDraw());
    for (int32_t i = 0; i < meter->drawItemCount(); ++i) {
        if (meter->drawItem(i).kind == CLevelMeter::CDrawItem::kPeak) {
            EXPECT_EQ(meter->drawItem(i).colour, palette->findColor("LevelMeterPeak"));
        }
    }

    // A minimal meter without a valid channel: its one column dim from end to end.
    listenerOf(minimal)->onVizInactive();
    listenerOf(minimal)->setChannelCount(1);
    ASSERT_TRUE(minimal->prepareDraw());
    ASSERT_EQ(minimal->drawItemCount(), 1);
    EXPECT_EQ(minimal->drawItem(0).firstLamp, -1);
    EXPECT_EQ(minimal->drawItem(0).lastLamp, 10);
    EXPECT_EQ(minimal->drawItem(0).brightness, 0.0);
}

TEST_F(CLevelMeterLampsTest, PaintsBarsPeakLampsDensityAndFlatLamps)
{
    ASSERT_EQ(buildWindow({meterView("ui:level-meter", "bar", 10, 4, 20, 132,
                                     {{"is-peak-shown", "true"}, {"zone-yellow", "-12"}, {"zone-red", "0"}}, "m"),
                           meterView("ui:level-meter", "density", 40, 4, 20, 132,
                                     {{"is-density-mode", "true"}, {"zone-yellow", "-12"}, {"zone-red", "0"}}, "m"),
                           meterView("ui:level-meter", "flat", 70, 4, 20, 132,
                                     {{"is-flat", "true"}, {"zone-yellow", "-12"}, {"zone-red", "0"}}, "m")},
                          100, 140),
              "");
    auto* bar = at<CLevelMeter>("main.bar");
    auto* density = at<CLevelMeter>("main.density");
    auto* flat = at<CLevelMeter>("main.flat");
    ASSERT_TRUE(bar && density && flat);
    CView* root = at("main");
    layout(root, 100, 140);
    // The first records bring the channels, which lays the meters out again (and drops what
    // the density display had); then a stereo signal at -20 dB for half a second.
    deliver("m", {{0, 0.1, 0.1}, {1, 0.1, 0.1}}, 9.95);
    paintFrame(root, 2);
    for (int i = 0; i <= 10; ++i) deliver("m", {{0, 0.1, 0.1}, {1, 0.1, 0.1}}, 10.0 + 0.05 * i);
    paintFrame(root, 2);
    CLinearBitmap out;
    compose(root, out);
    writeScene("level-meters", out);

    // 33 lamps of 4 rows, lamp k from y = 132 - 4k: a separator row, then the shaded rows
    // (255, 224, 192); two columns of 10 pixels, their outer pixels the rim.
    ASSERT_EQ(bar->lampCount(), 33);
    auto lampRow = [](int lamp, int row) { return 132 - 4 * lamp + row; };
    // -20 dB lies 13.4 lamps up: lamp 2 is lit in its zone colour, lamp 30 shows at 10 %.
    expectColour(out.pixel(15, lampRow(2, 1)), bar->lampColour(2), 1.0, 1.0, "lit lamp");
    expectColour(out.pixel(25, lampRow(2, 1)), bar->lampColour(2), 1.0, 1.0, "lit lamp, right channel");
    expectColour(out.pixel(15, lampRow(2, 0)), bar->lampColour(2), 100.0 / 255.0, 1.0, "separator row");
    expectColour(out.pixel(15, lampRow(30, 1)), bar->lampColour(30), 0.1, 2.0, "unlit lamp");
    // The peak lamp: -20 dB is 75 pixels from the top of the scale, the lamp centred on it.
    const double white[3] = {1.0, 1.0, 1.0};
    expectColour(out.pixel(15, 4 + 75 - 2 + 1), white, 1.0, 1.0, "peak lamp");
    expectColour(out.pixel(25, 4 + 75 - 2 + 1), white, 1.0, 1.0, "peak lamp, right channel");

    // Density: only where the level stayed is lit; the lamps below it are not.
    const int32_t stayed = density->lampInterval(-20.0, -20.0).lo;
    EXPECT_EQ(stayed, 13);
    EXPECT_GE(density->densityWeight(0, stayed), 1.0);
    expectColour(out.pixel(45, lampRow(stayed, 1)), density->lampColour(stayed), 1.0, 1.0, "density lamp");
    expectColour(out.pixel(45, lampRow(2, 1)), density->lampColour(2), 0.1, 2.0, "no density below the level");

    // Flat lamps: one per pixel row, no separators, in the shade of the flat mask.
    ASSERT_EQ(flat->lampCount(), 132);
    const int32_t row = 4 + 131 - 10;
    expectColour(out.pixel(75, row), flat->lampColour(10), 240.0 / 255.0, 1.0, "flat lamp 10");
    expectColour(out.pixel(75, row - 1), flat->lampColour(11), 240.0 / 255.0, 1.0, "flat lamp 11");
}

// A meter is marked for a repaint only when its lamps would be drawn otherwise; whatever it
// skipped, the window must show what a full repaint of the meter shows.
TEST_F(CLevelMeterLampsTest, RepaintsOnlyAChangedDrawingAndThenAsAFullRepaintWould)
{
    ASSERT_EQ(buildWindow({meterView("ui:level-meter", "bar", 10, 4, 20, 132, {{"is-peak-shown", "true"}}, "m")}, 100, 140),
              "");
    auto* bar = at<CLevelMeter>("main.bar");
    ASSERT_NE(bar, nullptr);
    CView* root = at("main");
    layout(root, 100, 140);
    deliver("m", {{0, 0.1, 0.1}, {1, 0.1, 0.1}}, 10.0);
    paintFrame(root, 0);
    const struct {
        double left, right;
        bool repainted;
        const char* what;
    } kSteps[] = {
        {0.1, 0.1, false, "the same levels"},
        {0.105, 0.1, true, "the lamp at the level a little brighter"},
        {0.105, 0.1, false, "the same again"},
        {0.105, 0.3, true, "more lamps lit on the right"},
        {0.1, 0.1, true, "back"},
    };
    for (const auto& s : kSteps) {
        deliver("m", {{0, s.left, s.left}, {1, s.right, s.right}}, 10.0);
        EXPECT_EQ(paintFrame(root, 0) > 0, s.repainted) << s.what;
        CLinearBitmap shown, full;
        compose(root, shown);
        bar->invalidate();
        paintFrame(root, 0);
        compose(root, full);
        ASSERT_EQ(shown.width(), full.width());
        int differing = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) differing += shown.pixel(x, y) != full.pixel(x, y);
        EXPECT_EQ(differing, 0) << s.what;
    }
}
