// The meter view base: the summary texts and the per-slot value list that the statistics
// tables show, its number format, surround weighting, the Hold switch's freeze and the group
// change that lets go of it, the show-all-channels parameter and the threshold map.
#include <gtest/gtest.h>

#include "LevelMeterTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CLevelMeterBaseTest : public CMeterFixture {
protected:
    // A base view "main.<name>" listening to "m", with `extra` attributes and more children.
    CLevelMeterBase* makeBase(const std::string& name, Attrs extra = {}, std::vector<DefNode> more = {},
                              std::vector<DefNode> listenerChildren = {})
    {
        if (!at("main")) {
            EXPECT_EQ(buildWindow({}), "");
        }
        EXPECT_EQ(build(meterView("ui:level-meter-base", name, 0, 0, 10, 10, std::move(extra), "m", std::move(more),
                                  std::move(listenerChildren)),
                        at("main")),
                  "");
        return at<CLevelMeterBase>(("main." + name).c_str());
    }
    static std::string attr(CObject* o, const char* name) { return str(o->getAttrString(name)); }
};

}  // namespace

TEST_F(CLevelMeterBaseTest, SummarisesItsChannelsAndExportsOneTextPerSlot)
{
    CValueList* values = valueList("values");
    CLevelMeterBase* sum = makeBase("sum", {{"out-value-list", "ui.values"}}, {}, {groupList()});
    CLevelMeterBase* rms = makeBase("rms", {{"combo-mode", "rms"}});
    ASSERT_TRUE(sum && rms);
    EXPECT_EQ(attr(sum, "sum-value"), "-inf") << "no valid channel yet";
    EXPECT_EQ(attr(sum, "sum-peak"), "-inf");

    deliver("m", {{0, 0.5, 0.5}, {1, 0.25, 0.4}});
    EXPECT_EQ(attr(sum, "sum-value"), "-8.5") << "20·log10((0.5 + 0.25)/2)";
    EXPECT_EQ(attr(sum, "sum-peak"), "-6.0");
    EXPECT_EQ(attr(rms, "sum-value"), "-8.1") << "20·log10(sqrt((0.25 + 0.0625)/2))";
    EXPECT_EQ(items(values), (std::vector<std::string>{"-6.0", "-12.0"}));

    // A slot without data shows another slot of its group; a slot beyond the group list
    // shows nothing.
    CLevelMeterListener* l = listenerOf(sum);
    CValueList* groups = groupListOf(sum);
    ASSERT_NE(groups, nullptr);
    setItems(groups, {"0", "0", "0"});
    l->onVizInactive();
    l->setChannelCount(4);
    deliver("m", {{1, 0.25, 0.25}});
    EXPECT_EQ(items(values), (std::vector<std::string>{"-12.0", "-12.0", "-12.0", ""}));
}

TEST_F(CLevelMeterBaseTest, FormatsValuesWithoutANegativeZeroAndRefusesUnsafeFormats)
{
    CLevelMeterBase* oneDecimal = makeBase("a");
    CLevelMeterBase* whole = makeBase("b", {{"out-format", "%0.0f"}});
    CLevelMeterBase* unsafe = makeBase("c", {{"out-format", "%s"}});
    ASSERT_TRUE(oneDecimal && whole && unsafe);
    EXPECT_EQ(str(oneDecimal->formatValue(-0.04)), "0.0");
    EXPECT_EQ(str(oneDecimal->formatValue(-12.25)), "-12.2");
    EXPECT_EQ(str(oneDecimal->formatValue(-222.0)), "-222.0");
    EXPECT_EQ(str(oneDecimal->formatValue(-222.2)), "-inf");
    EXPECT_EQ(str(whole->formatValue(-0.4)), "0");
    EXPECT_EQ(str(unsafe->formatValue(1.0)), "") << "a format that would read a string pointer";
}

TEST_F(CLevelMeterBaseTest, SurroundWeightingLeavesOutTheLfeAndWeighsTheRearChannels)
{
    valueList("names", {"L", "R", "LFE", "Ls", "Rs"});
    CLevelMeterBase* base = makeBase("surround", {{"combo-mode", "rms"},
                                                   {"is-surround-combo", "true"},
                                                   {"use-channel-routing", "true"},
                                                   {"audio-channels-names", "ui.names"}});
    ASSERT_NE(base, nullptr);
    deliver("m", {{0, 0.5, 0.5}, {1, 0.5, 0.5}, {2, 1.0, 1.0}, {3, 0.25, 0.25}, {4, 0.25, 0.25}});
    const double expected = std::sqrt((0.25 + 0.25 + 1.41 * 0.0625 * 2) / 4.0);
    EXPECT_NEAR(base->sumValue(), toDb(expected), 1e-9);
    EXPECT_NEAR(base->sumPeak(), toDb(0.5), 1e-9) << "the LFE's peak does not count";
}

// Every surround pair counts 1.41 times, as the test host's programme loudness and the
// reference meters count it: the back pair and the side pair of 7.1 alike (named as a host's
// 7.1 bus names them); the centre surround, at 180 degrees, 1.0 as BS.1770-4 gives it.
TEST_F(CLevelMeterBaseTest, SurroundWeightingCountsEverySurroundPairAlike)
{
    struct Channel {
        const char* name;
        double weight;  // 0: left out
    };
    const Channel layout[] = {{"L", 1.0},    {"R", 1.0},  {"C", 1.0},  {"Lfe", 0.0}, {"Ls", 1.41}, {"Rs", 1.41},
                              {"Sl", 1.41},  {"Sr", 1.41}, {"S", 1.0}, {"Lfe2", 0.0}, {"Tfl", 1.0}};
    std::vector<std::string> names;
    std::vector<MeterRecord> records;
    double sum = 0.0;
    int counted = 0;
    for (size_t i = 0; i < std::size(layout); ++i) {
        names.push_back(layout[i].name);
        const double level = 0.05 * double(i + 1);
        records.push_back({int32_t(i), level, level});
        if (layout[i].weight == 0.0) continue;
        sum += layout[i].weight * level * level;
        ++counted;
    }
    valueList("names71", names);
    CLevelMeterBase* base = makeBase("surround71", {{"combo-mode", "rms"},
                                                     {"is-surround-combo", "true"},
                                                     {"use-channel-routing", "true"},
                                                     {"audio-channels-names", "ui.names71"}});
    ASSERT_NE(base, nullptr);
    deliver("m", records);
    EXPECT_NEAR(base->sumValue(), toDb(std::sqrt(sum / counted)), 1e-9);
    for (const Channel& c : layout)
        EXPECT_EQ(CLevelMeterBase::loudnessWeight(CString(c.name)), c.weight) << c.name;
}

// A loudness type's level is the programme's, which every loudness record holds (the audio side
// sums the channels of every group): the latest record's, whatever the group's own channels
// read, and "n/a" while the records say they hold no programme (a group measures no loudness).
// The peak stays the group's highest sample. Without loudness readings the level is the
// channels' mean.
TEST_F(CLevelMeterBaseTest, LoudnessReadsTheProgrammeTheRecordsHold)
{
    CLevelMeterBase* base = makeBase("base");
    ASSERT_NE(base, nullptr);
    const double levels[] = {0.1, 0.2, 0.3};
    const auto records = [&](bool loudness, double programme, bool covers) {
        std::vector<MeterRecord> out;
        for (int32_t c = 0; c < 3; ++c)
            out.push_back({c, levels[c], c == 1 ? 0.95 : levels[c], 0, 0, loudness, programme, covers});
        return out;
    };
    deliver("m", records(true, 0.7, true));
    EXPECT_NEAR(base->sumValue(), toDb(0.7), 1e-9);
    EXPECT_EQ(attr(base, "sum-value"), "-3.1");
    EXPECT_NEAR(base->sumPeak(), toDb(0.95), 1e-9);
    deliver("m", records(true, 0.7, false));
    EXPECT_EQ(attr(base, "sum-value"), "n/a");
    EXPECT_NEAR(base->sumPeak(), toDb(0.95), 1e-9) << "the peak is the group's";
    deliver("m", records(false, 0.0, false));
    EXPECT_NEAR(base->sumValue(), toDb(0.2), 1e-9);
}

TEST_F(CLevelMeterBaseTest, HoldFreezesTheListenersUntilReleasedOrTheGroupChanges)
{
    CLevelMeterBase* base = makeBase("base");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(build(DefNode::object("core:object", "hold")), "");
    CObject* hold = at<CObject>("hold");
    CLevelMeterListener* l = listenerOf(base);
    auto freeze = [&](const char* state) {
        CAttrMap p;
        p.setText("source", hold->getFullName());
        if (state) p.setText("state", CString(state));
        EXPECT_EQ(errorText(base->runEvent(CString("freeze"), p)), "");
    };
    deliver("m", {{0, 0.5, 0.5}});
    // The switch was off before the press: hold.
    freeze("false");
    deliver("m", {{0, 0.25, 0.25}});
    EXPECT_TRUE(l->isPaused());
    EXPECT_EQ(attr(base, "sum-value"), "-6.0") << "the held value";
    freeze("true");
    EXPECT_FALSE(l->isPaused());
    EXPECT_FALSE(l->isChannelValid(0)) << "released listeners start afresh";

    // Without a state the freeze holds; a group change switches the source off and lets go.
    freeze(nullptr);
    EXPECT_TRUE(l->isPaused());
    ASSERT_EQ(errorText(hold->setAttrInt(CString("is-active"), 1)), "");
    ASSERT_EQ(errorText(groupSelector->setIndex(1)), "");
    EXPECT_FALSE(l->isPaused());
    EXPECT_EQ(hold->getAttrInt("is-active"), 0);

    // A meter that goes while holding switches its source off too.
    freeze("false");
    ASSERT_EQ(errorText(hold->setAttrInt(CString("is-active"), 1)), "");
    base->release();
    EXPECT_EQ(hold->getAttrInt("is-active"), 0);
}

TEST_F(CLevelMeterBaseTest, TheShowAllChannelsParameterDecidesOnOtherGroups)
{
    const DefNode param = meterParam("ui-param-show-all-channels", "0");
    CLevelMeterBase* base = makeBase("base", {}, {param});
    CLevelMeterBase* always = makeBase("always", {{"is-always-show-all-channels", "true"}}, {param});
    ASSERT_TRUE(base && always);
    auto* p = dynamic_cast<CUIParam*>(base->findChild("ui-param-show-all-channels"));
    auto* q = dynamic_cast<CUIParam*>(always->findChild("ui-param-show-all-channels"));
    ASSERT_TRUE(p && q);
    EXPECT_FALSE(base->isAcceptingOtherGroups());
    EXPECT_TRUE(always->isAcceptingOtherGroups());
    ASSERT_EQ(errorText(p->setStringValue(CString("1"))), "");
    ASSERT_EQ(errorText(q->setStringValue(CString("0"))), "");
    EXPECT_TRUE(base->isAcceptingOtherGroups());
    EXPECT_TRUE(always->isAcceptingOtherGroups());
    deliver("m", {{0, 0.5, 0.5, 1}});
    EXPECT_TRUE(listenerOf(base)->isChannelValid(0)) << "a record of group 1 while group 0 is selected";
}

TEST_F(CLevelMeterBaseTest, ThresholdsOnePerSlotThatHasAGroup)
{
    const std::vector<DefNode> params = {meterParam("ui-param-threshold", "-6.5"),
                                         meterParam("ui-param-threshold-enabled", "1")};
    CLevelMeterBase* base = makeBase("base", {{"threshold-bridge", "x"}}, params, {groupList()});
    CLevelMeterBase* inverse =
        makeBase("inverse", {{"threshold-bridge", "x"}, {"is-threshold-inverse", "true"}}, params, {groupList()});
    CLevelMeterBase* none = makeBase("none", {}, params, {groupList()});
    ASSERT_TRUE(base && inverse && none);
    for (CLevelMeterBase* b : {base, inverse, none}) {
        listenerOf(b)->setChannelCount(3);
        setItems(groupListOf(b), {"0", "1"});
    }
    auto map = [](CLevelMeterBase* b) {
        std::vector<std::pair<int32_t, double>> out;
        for (const auto& node : b->thresholds()) out.emplace_back(node.key, node.value);
        return out;
    };
    using Map = std::vector<std::pair<int32_t, double>>;
    EXPECT_EQ(map(base), (Map{{0, -6.5}, {1, -6.5}})) << "slot 2 has no group";
    EXPECT_EQ(map(inverse), (Map{{0, 6.5}, {1, 6.5}}));
    EXPECT_TRUE(map(none).empty()) << "no threshold bridge";
    EXPECT_EQ(base->currentThresholdKey(), 0);
    ASSERT_EQ(errorText(groupSelector->setIndex(1)), "");
    EXPECT_EQ(base->currentThresholdKey(), 1);

    auto* threshold = dynamic_cast<CUIParam*>(base->findChild("ui-param-threshold"));
    auto* enabled = dynamic_cast<CUIParam*>(base->findChild("ui-param-threshold-enabled"));
    ASSERT_EQ(errorText(threshold->setStringValue(CString("abc"))), "");
    EXPECT_EQ(map(base), (Map{{0, 0.0}, {1, 0.0}})) << "a text that is no number counts as 0";
    ASSERT_EQ(errorText(enabled->setStringValue(CString("0"))), "");
    EXPECT_TRUE(map(base).empty());
}

TEST_F(CLevelMeterBaseTest, AMeterWithoutListenersFails)
{
    ASSERT_EQ(buildWindow({}), "");
    CCaptureConsole quiet;
    EXPECT_EQ(build(box("ui:level-meter-base", "empty", 0, 0, 10, 10, {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}}),
                    at("main")),
              "At least one listener object is required.");
}

// The texts are written only when they change, so what they are compared with must be what is
// shown now: a frame with the same values after a change made elsewhere, or after an unchanged
// frame, must still leave the new texts in place.
TEST_F(CLevelMeterBaseTest, UnchangedTextsAreKeptAndChangesStillReachTheReadouts)
{
    CValueList* values = valueList("values");
    CLevelMeterBase* base = makeBase("base", {{"out-value-list", "ui.values"}}, {}, {groupList()});
    ASSERT_TRUE(values && base);
    const std::vector<MeterRecord> a = {{0, 0.5, 0.5}, {1, 0.25, 0.4}};
    deliver("m", a);
    deliver("m", a);
    EXPECT_EQ(items(values), (std::vector<std::string>{"-6.0", "-12.0"}));
    EXPECT_EQ(attr(base, "sum-value"), "-8.5");

    // One slot changes alone, after an unchanged frame.
    deliver("m", {{0, 0.5, 0.5}, {1, 0.125, 0.4}});
    EXPECT_EQ(items(values), (std::vector<std::string>{"-6.0", "-18.1"}));
    EXPECT_EQ(attr(base, "sum-value"), "-10.1") << "20·log10((0.5 + 0.125)/2)";

    // Overwritten elsewhere: the same values write their texts again.
    setItems(values, {"x", "y"});
    ASSERT_EQ(errorText(base->setAttr("sum-value", "z", true)), "");
    ASSERT_EQ(errorText(base->setAttr("sum-peak", "z", true)), "");
    deliver("m", {{0, 0.5, 0.5}, {1, 0.125, 0.4}});
    EXPECT_EQ(items(values), (std::vector<std::string>{"-6.0", "-18.1"}));
    EXPECT_EQ(attr(base, "sum-value"), "-10.1");
    EXPECT_EQ(attr(base, "sum-peak"), "-6.0");
}
