// The segment meter: where lamp 0 lies, its value range, the density accumulation and its
// decay, the UI parameters and switches, the rulers it lines up and maps with, and the mouse
// it hands to a threshold knob.
#include <gtest/gtest.h>

#include "../LevelMeterTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// The tests here compare numbers, not painted pixels. They build a meter, give it a size with
// layout(), feed it timed records through deliver(), and read back the positions, weights and
// spans it works out. Geometry such as lamp counts and the ends of the scale is read only after a
// layout followed by updateLamps() or prepareDraw().
class CLevelMeterTest : public CMeterFixture {
protected:
    // A vertical 20 × h meter "main.<name>" listening to "m".
    CLevelMeter* makeMeter(const std::string& name, Attrs extra = {}, double h = 40, std::vector<DefNode> more = {},
                           std::vector<DefNode> listenerChildren = {})
    {
        // Only the first call builds the window, so several meters of one test become siblings in
        // it. A test that needs rulers or a knob builds "main" itself beforehand, and that window
        // is then kept.
        if (!at("main")) {
            EXPECT_EQ(buildWindow({}), "");
        }
        EXPECT_EQ(build(meterView("ui:level-meter", name, 0, 0, 20, h, std::move(extra), "m", std::move(more),
                                  std::move(listenerChildren)),
                        at("main")),
                  "");
        return at<CLevelMeter>(("main." + name).c_str());
    }
};

}  // namespace

// The four cases amount to one rule: lamp 0 lies at the start of the axis exactly when
// "is-vertical" and "is-inverted" are equal. Pixel rows count downwards, so an upright meter that
// isn't inverted has its low end at the far end of the axis.
TEST_F(CLevelMeterTest, LampZeroLiesAtTheLowEndOfTheAxis)
{
    const struct {
        const char* vertical;
        const char* inverted;
        bool originAtStart;
    } kCases[] = {{"true", "false", false}, {"false", "false", true}, {"true", "true", true}, {"false", "true", false}};
    int i = 0;
    for (const auto& c : kCases) {
        // Each meter needs a name of its own, m0 to m3, because makeMeter() finds it again by its
        // path under the shared window.
        CLevelMeter* m = makeMeter("m" + std::to_string(i++), {{"is-vertical", c.vertical}, {"is-inverted", c.inverted}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->isOriginAtStart(), c.originAtStart) << c.vertical << " " << c.inverted;
    }
}

TEST_F(CLevelMeterTest, FollowsItsRangeObject)
{
    CLevelMeter* meter = makeMeter("meter");
    CLevelMeter* inverted = makeMeter("inverted", {{"is-inverted", "true"}});
    ASSERT_TRUE(meter && inverted);
    layout(at("main"), 240, 144);
    // With a record delivered and a first prepareDraw() that succeeds, the refusal further down
    // can only come from the range, not from a lack of data.
    deliver("m", {{0, 0.5, 0.5}});
    EXPECT_TRUE(meter->isRangeValid());
    // The position is the zero's share of the range from -48 to 18: 48 / 66, about 0.727.
    // Inverted, it is counted from the other end: 18 / 66, about 0.273.
    EXPECT_NEAR(meter->zeroPos(), 48.0 / 66.0, 1e-12);
    EXPECT_NEAR(inverted->zeroPos(), 18.0 / 66.0, 1e-12);
    EXPECT_TRUE(meter->prepareDraw());

    // A maximum equal to the minimum leaves a span of 0, by which no position can be divided. The
    // zero position then becomes a value just below 0, outside the axis.
    ASSERT_EQ(set(range, "max", "-48"), "");
    EXPECT_FALSE(meter->isRangeValid());
    EXPECT_EQ(meter->zeroPos(), -0.0001);
    EXPECT_FALSE(meter->prepareDraw()) << "an empty range draws nothing";
    // The meter recovers as soon as the range has a span again, without being rebuilt. From -48 to
    // 0 the zero is the top end, hence 1.0.
    ASSERT_EQ(set(range, "max", "0"), "");
    EXPECT_TRUE(meter->isRangeValid());
    EXPECT_NEAR(meter->zeroPos(), 1.0, 1e-12);
}

TEST_F(CLevelMeterTest, DensityGrowsWithTheTimeSpentAtALevelAndDecaysTenfoldPerPeakTime)
{
    CLevelMeter* meter = makeMeter("meter", {{"is-density-mode", "true"}});
    ASSERT_NE(meter, nullptr);
    layout(at("main"), 240, 144);
    ASSERT_EQ(errorText(meter->updateLamps()), "");
    const double level = -20.0;
    // A single level is shared between two neighbouring lamps. Here -20 dB lies 28 / 66 * 39 =
    // 16.55 pixels up; divided by the pitch of 4, less half a lamp, that is 3.64. So lo is 3 with
    // a share of 0.36, and hi is 4 with 0.64.
    const CLevelMeter::CLampSpan span = meter->lampInterval(level, level);
    ASSERT_EQ(span.hi, span.lo + 1);
    const int32_t lamp = span.lo;
    auto weight = [&] { return meter->densityWeight(0, lamp); };

    // The step a record adds is the one measured at the record before: the first two add nothing.
    deliver("m", {{0, fromDb(level), fromDb(level)}}, 10.0);
    deliver("m", {{0, fromDb(level), fromDb(level)}}, 10.05);
    EXPECT_EQ(weight(), 0.0);
    deliver("m", {{0, fromDb(level), fromDb(level)}}, 10.10);
    // The third record adds the 0.05 s measured at the second: 0.05 * 9 * 0.364 = 0.164 for lamp
    // 3, and 0.05 * 9 * 0.636 = 0.286 for lamp 4. Nothing has gathered before, so no decay shows
    // in these numbers.
    EXPECT_NEAR(weight(), 0.05 * 9.0 * span.fracLo, 1e-9);
    EXPECT_NEAR(meter->densityWeight(0, lamp + 1), 0.05 * 9.0 * span.fracHi, 1e-9);
    // This is lamp 0, still a valid index because lo is 3. A lower test level would push the index
    // below zero.
    EXPECT_EQ(meter->densityWeight(0, lamp - 3), 0.0);

    // A second between the next two records: the weight decays to a tenth before it grows.
    deliver("m", {{0, fromDb(level), fromDb(level)}}, 11.10);
    // The record at 11.10 measures the one-second step but still adds the 0.05 s from the record
    // before it, so the weight is read only now. The next record adds the full second, 1.0 * 9 *
    // 0.364 = 3.27, on top of a tenth of this value. Both gaps are one second, which keeps growth
    // and decay easy to tell apart.
    const double before = weight();
    deliver("m", {{0, fromDb(level), fromDb(level)}}, 12.10);
    EXPECT_NEAR(weight(), before * 0.1 + 1.0 * 9.0 * span.fracLo, 1e-9);

    // The listener's reset drops it all.
    listenerOf(meter)->onVizInactive();
    EXPECT_EQ(weight(), 0.0);
}

TEST_F(CLevelMeterTest, ParametersAndSwitchesSetZonesPeakTimeAndLayout)
{
    // The attributes and the parameters disagree on purpose, 0 against 3 and -12 against -6, so
    // the values read below show that the parameters win.
    CLevelMeter* meter = makeMeter("meter", {{"zone-red", "0"}, {"zone-yellow", "-12"}},  40,
                                   {meterParam("ui-param-zone-red", "3"), meterParam("ui-param-zone-yellow", "-6"),
                                    meterParam("ui-param-peaktime", "0")});
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->zoneRed(), 3.0);
    EXPECT_EQ(meter->zoneYellow(), -6.0);
    EXPECT_EQ(meter->peakTime(), 0.01) << "a decay time of 0 would divide by nothing";
    layout(at("main"), 240, 144);
    // Preparing a drawing brings the layout up to date and clears the changed flag. Without this
    // call the flag checked after the "is-flat" switch would prove nothing.
    meter->prepareDraw();
    EXPECT_FALSE(meter->isLayoutChanged());
    // The red zone's place follows the parameter: (3 + 48) / 66. The attribute's 0 would have
    // given 48 / 66.
    EXPECT_NEAR(meter->redPos(), 51.0 / 66.0, 1e-12);

    // Setting "is-flat" to what it is changes nothing; a change clears the values.
    deliver("m", {{0, 0.5, 0.5}});
    ASSERT_EQ(set(meter, "is-flat", "false"), "");
    EXPECT_TRUE(listenerOf(meter)->isBandValid(0));
    ASSERT_EQ(set(meter, "is-flat", "true"), "");
    EXPECT_FALSE(listenerOf(meter)->isBandValid(0));
    EXPECT_TRUE(meter->isLayoutChanged());
    meter->prepareDraw();
    // A flat lamp is one pixel high, so the 40 pixel meter holds 40 lamps instead of ten with a
    // pitch of 4.
    EXPECT_EQ(meter->pitch(), 1);
    EXPECT_EQ(meter->lampCount(), 40);
}

TEST_F(CLevelMeterTest, LinesUpItsRulersAndMapsWithTheirScale)
{
    valueList("channels", {"1", "2"});
    // The window is built here because the meters name their rulers by relative path, as siblings.
    // The scale ruler starts with the same limits as the meter's range, so the two can't be told
    // apart until the test changes one of them.
    ASSERT_EQ(buildWindow({box("metertest:ruler", "scale", 100, 0, 10, 100, {{"min", "-48"}, {"max", "18"}}),
                           box("metertest:ruler", "names", 0, 120, 20, 10),
                           box("metertest:ruler", "names2", 40, 120, 20, 10),
                           meterView("ui:level-meter", "minimal", 40, 0, 20, 100,
                                     {{"ruler-channels", "^names2"}, {"is-minimal", "true"}, {"is-update-ruler-scale", "true"}},
                                     "m"),
                           meterView("ui:level-meter", "meter", 0, 0, 20, 100,
                                     {{"ruler-scale", "^scale"},
                                      {"ruler-channels", "^names"},
                                      {"is-update-ruler-scale", "true"},
                                      {"use-channel-routing", "true"},
                                      {"audio-channels-list", "ui.channels"}},
                                     "m")}),
              "");
    auto* meter = at<CLevelMeter>("main.meter");
    auto* scale = at<CTestRuler>("main.scale");
    auto* names = at<CTestRuler>("main.names");
    ASSERT_TRUE(meter && scale && names);
    layout(at("main"), 240, 144);
    ASSERT_GE(scale->endsSet, 1);
    // 25 lamps of 4 pixels fill the 100: the maximum at the top, the minimum at the bottom.
    EXPECT_EQ(scale->range.pos0, 0.0);
    // The ends are pixel positions, so 100 pixels run from 0 to 99.
    EXPECT_EQ(scale->range.pos1, 99.0);
    ASSERT_GE(names->endsSet, 1);
    // Two columns share the 20 pixels, 10 each, which puts their centres at 5 and 15.
    EXPECT_EQ(names->range.pos0, 5.0) << "the centres of the first and the last column";
    EXPECT_EQ(names->range.pos1, 15.0);
    EXPECT_EQ(str(names->getAttrString("titles")), "ui.channels");
    EXPECT_EQ(names->getAttrDouble("label-size"), 9.0);
    loop.runFor(0.02);
    EXPECT_EQ(at("main.names2")->getAttrInt("is-hidden"), 1) << "a minimal meter has no channel columns";
    EXPECT_FALSE(names->getAttrBool("is-hidden"));

    // The lamps follow the ruler's scale, not the meter's range.
    const double before = meter->lampInterval(-12.0, -12.0).fracLo;
    // Only the ruler's limits are written, while the meter's range object keeps its maximum of 18.
    // No layout follows, so lampInterval() has to read the ruler at the time of the call.
    scale->range.max = 6.0;
    const double d = CAxisScale::map(scale->range, -12.0, true, false);
    // Pixels become lamps by the pitch of 4. The half is taken off because lamp positions count
    // from lamp centres. The fraction above the whole number is the upper lamp's share, and the
    // lower lamp gets the rest.
    const double f = d / 4.0 - 0.5;
    EXPECT_NEAR(meter->lampInterval(-12.0, -12.0).fracLo, 1.0 - (f - std::floor(f)), 1e-12);
    EXPECT_NE(meter->lampInterval(-12.0, -12.0).fracLo, before);
}

TEST_F(CLevelMeterTest, HandsTheMouseToItsThresholdKnobAndSnapsTheCursorAfterADrag)
{
    // "target-knob" names the holder, not the knob; the mouse still has to reach the "knob-base"
    // inside it.
    ASSERT_EQ(buildWindow({view("holder", {}, {DefNode::object("metertest:knob", "knob-base")})}), "");
    const std::vector<DefNode> params = {meterParam("ui-param-threshold", "-12"),
                                         meterParam("ui-param-threshold-enabled", "1")};
    CLevelMeter* meter =
        makeMeter("meter", {{"threshold-bridge", "x"}, {"target-knob", "^holder"}}, 100, params, {groupList()});
    // This meter differs from the other only in lacking "threshold-bridge". It has the same knob,
    // parameters and group, so its silence at the end comes from that alone.
    CLevelMeter* plain = makeMeter("plain", {{"target-knob", "^holder"}}, 100, params, {groupList()});
    auto* knob = at<CKnobProbe>("main.holder.knob-base");
    ASSERT_TRUE(meter && plain && knob);
    layout(at("main"), 240, 144);
    deliver("m", {{0, 0.5, 0.5}});
    setItems(groupListOf(meter), {"0"});
    setItems(groupListOf(plain), {"0"});
    ASSERT_EQ(meter->thresholds().count(), 1);
    meter->prepareDraw();

    CAttrMap press, move, release;
    // Building and laying out may have left events in the window's log, which would blur the
    // search for a cursor jump.
    window->events.clear();
    ASSERT_EQ(errorText(meter->onMousePress(press)), "");
    ASSERT_EQ(errorText(meter->onMouseRelease(release)), "");
    EXPECT_EQ(knob->events, (std::vector<std::string>{"press 101", "release 000"}));
    for (const std::string& e : window->events) EXPECT_EQ(e.find("move-mouse-cursor"), std::string::npos) << "no drag, no jump";

    knob->events.clear();
    ASSERT_EQ(errorText(meter->onMousePress(press)), "");
    ASSERT_EQ(errorText(meter->onMouseMove(move)), "");
    ASSERT_EQ(errorText(meter->onMouseRelease(release)), "");
    EXPECT_EQ(knob->events, (std::vector<std::string>{"press 101", "move 101", "release 000"}));
    // The cursor lands on the threshold line: -12 dB of 25 lamps over 100 pixels.
    ASSERT_FALSE(window->events.empty());
    // -12 dB is 36 of 66 up the range, so 99 * (1 - 36 / 66) = 45 pixels from the top. The jump
    // must be the last event the window gets, after the drag has ended.
    EXPECT_EQ(window->events.back(), "move-mouse-cursor 0.000000 " + std::to_string(99.0 * (1.0 - 36.0 / 66.0)));

    // Without thresholds the mouse reaches no knob.
    knob->events.clear();
    ASSERT_EQ(errorText(plain->onMousePress(press)), "");
    EXPECT_TRUE(knob->events.empty());
}
