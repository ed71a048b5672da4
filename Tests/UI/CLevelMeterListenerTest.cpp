// The level-meter listener fed through the visualisation exchange: values kept per channel slot
// and band and combined both ways, the records it drops, channel routing, raw mode, expiry,
// pausing, the exchange's resets and the group-per-channel list.
#include <gtest/gtest.h>

#include "Audio/CAudioVizDataSpectrum.h"
#include "LevelMeterTestSupport.h"
#include "UI/CIntervalTimer.h"

using namespace qel;
using namespace qeltest;

namespace {

class CLevelMeterListenerTest : public CMeterFixture {
protected:
    // An owner "main.<name>" (sum of levels, largest peak) with one listener to "m".
    CRecordingMeterOwner* makeOwner(const std::string& name, Attrs ownerAttrs = {}, Attrs listenerAttrs = {},
                                    std::vector<DefNode> listenerChildren = {})
    {
        Attrs a = {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}};
        a.insert(a.end(), ownerAttrs.begin(), ownerAttrs.end());
        if (!at("main")) {
            EXPECT_EQ(buildWindow({}), "");
        }
        EXPECT_EQ(build(box("metertest:owner", name, 0, 0, 10, 10, a, {meterListener("m", listenerAttrs, listenerChildren)}),
                        at("main")),
                  "");
        auto* owner = at<CRecordingMeterOwner>(("main." + name).c_str());
        if (owner) owner->take();
        return owner;
    }
};

}  // namespace

TEST_F(CLevelMeterListenerTest, KeepsEachChannelsBandsAndCombinesThemBothWays)
{
    CRecordingMeterOwner* owner = makeOwner("owner");
    ASSERT_NE(owner, nullptr);
    CLevelMeterListener* l = listenerOf(owner);
    EXPECT_EQ(l->bandCount(), 1) << "init-band-count after the reset";

    // Channel 1 arrives first: the slots grow to two, slot 0 stays invalid at -300 dB.
    deliver("m", {{1, 0.5, 0.5}});
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"channels 0", "value 0 1", "values 0 0", "update"}));
    ASSERT_EQ(l->channelCount(), 2);
    EXPECT_FALSE(l->isChannelValid(0));
    EXPECT_EQ(l->channelLevel(0), -300.0);
    EXPECT_NEAR(l->channelLevel(1), toDb(0.5), 1e-12);

    // Channel 0 on positions 0 and 1: its levels add up (sum), its peaks take the largest;
    // band 1 has only channel 0, band 0 both channels.
    deliver("m", {{0, 0.25, 0.25, 0, 1}, {0, 0.5, 0.125, 0, 0}});
    EXPECT_EQ(l->bandCount(), 2);
    EXPECT_NEAR(l->channelLevel(0), toDb(0.75), 1e-12);
    EXPECT_NEAR(l->channelPeak(0), toDb(0.25), 1e-12);
    EXPECT_NEAR(l->bandLevel(0), 1.0, 1e-12) << "bands stay linear";
    EXPECT_NEAR(l->bandPeak(0), 0.5, 1e-12);
    EXPECT_NEAR(l->bandLevel(1), 0.25, 1e-12);
    double v = 0.0;
    EXPECT_TRUE(l->getChannelValue(0, true, &v));
    EXPECT_NEAR(v, toDb(0.25), 1e-12);
    EXPECT_FALSE(l->getChannelValue(-1, false, &v));
    EXPECT_EQ(v, -300.0);

    // A band whose records expired no longer counts in its channel.
    l->clearValues();
    double peak = 1.0, level = 1.0;
    EXPECT_FALSE(l->getChannelValues(0, &peak, &level));
    EXPECT_EQ(level, 0.0) << "the reset value, not the last level";
}

TEST_F(CLevelMeterListenerTest, DropsRecordsItIsNotFor)
{
    CRecordingMeterOwner* owner = makeOwner("owner");
    CRecordingMeterOwner* accepting = makeOwner("accepting", {{"accept-other-groups", "true"}});
    CRecordingMeterOwner* ignoring =
        makeOwner("ignoring", {{"accept-other-groups", "true"}}, {{"is-ignore-all-channel-meters", "true"}});
    CRecordingMeterOwner* single = makeOwner("single", {{"position-filter", "2"}});
    ASSERT_TRUE(owner && accepting && ignoring && single);

    // Another name, and a spectrum record under the listener's own name.
    CAudioVizDataMeter other;
    listenerOf(owner)->onVizData(CString("n"), other);
    CAudioVizData* spectrum = CAudioVizData::create(CAudioVizData::kTypeSpectrum);
    ASSERT_NE(spectrum, nullptr);
    listenerOf(owner)->onVizData(CString("m"), *spectrum);
    delete spectrum;
    EXPECT_TRUE(owner->take().empty());

    // Group 1 while group 0 is selected: only the owner that accepts other groups takes it,
    // and not when its listener ignores every other group.
    deliver("m", {{0, 0.5, 0.5, 1, 0}});
    EXPECT_FALSE(listenerOf(owner)->isChannelValid(0));
    EXPECT_TRUE(listenerOf(accepting)->isChannelValid(0));
    EXPECT_FALSE(listenerOf(ignoring)->isChannelValid(0));

    // One position only, kept as band 0.
    deliver("m", {{0, 0.5, 0.5, 0, 1}});
    EXPECT_FALSE(listenerOf(single)->isChannelValid(0));
    deliver("m", {{0, 0.25, 0.5, 0, 2}});
    EXPECT_TRUE(listenerOf(single)->isBandValid(0));
    EXPECT_EQ(listenerOf(single)->bandCount(), 1);
    EXPECT_NEAR(listenerOf(single)->bandLevel(0), 0.25, 1e-12);

    // A fixed band count: a later position grows the channel's entries, stores nothing.
    CRecordingMeterOwner* fixed = makeOwner("fixed");
    ASSERT_NE(fixed, nullptr);
    CLevelMeterListener* l = listenerOf(fixed);
    l->setBandCount(1, true);
    fixed->take();
    deliver("m", {{0, 0.5, 0.5, 0, 1}});
    EXPECT_EQ(l->channelBandCount(0), 2);
    EXPECT_FALSE(l->isChannelValid(0));
    for (const std::string& call : fixed->take()) EXPECT_NE(call.rfind("value", 0), 0u) << call;

    // Malformed records: no slot is made for them.
    deliver("m", {{5000, 0.5, 0.5}, {-1, 0.5, 0.5}, {0, 0.5, 0.5, 0, 1 << 20}});
    EXPECT_EQ(l->channelCount(), 1);
}

TEST_F(CLevelMeterListenerTest, RoutedChannelsMatchTheirKeysAndTheirListResets)
{
    CValueList* channels = valueList("channels", {"1", "3"});
    CRecordingMeterOwner* owner =
        makeOwner("owner", {{"use-channel-routing", "true"}, {"audio-channels-list", "ui.channels"}});
    ASSERT_NE(owner, nullptr);
    CLevelMeterListener* l = listenerOf(owner);
    EXPECT_EQ(l->channelCount(), 2) << "one slot per key, from the reset at attaching";

    deliver("m", {{0, 0.5, 0.5}, {2, 0.25, 0.25}, {1, 1.0, 1.0}});
    EXPECT_NEAR(l->channelLevel(0), toDb(0.5), 1e-12);
    EXPECT_NEAR(l->channelLevel(1), toDb(0.25), 1e-12);
    EXPECT_EQ(l->channelCount(), 2) << "channel 1 has no slot";

    // The tenth channel's key is "10", as the routing lists write it.
    owner->take();
    setItems(channels, {"10"});
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"channels 0", "value 0 -1", "values 0 -1", "update"}));
    EXPECT_FALSE(l->isChannelValid(0));
    deliver("m", {{9, 0.5, 0.5}});
    EXPECT_TRUE(l->isChannelValid(0));
}

TEST_F(CLevelMeterListenerTest, RawModeForwardsEachRecordAndStoresNothing)
{
    CRecordingMeterOwner* owner = makeOwner("owner", {}, {{"is-raw-mode", "true"}});
    ASSERT_NE(owner, nullptr);
    deliver("m", {{0, 0.5, 0.75}});
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"channels 0", "direct 0 0 0.5 0.75"}));
    EXPECT_FALSE(listenerOf(owner)->isChannelValid(0));
    EXPECT_FALSE(listenerOf(owner)->isBandValid(0));
}

TEST_F(CLevelMeterListenerTest, ExpiresAfterTheInactiveTimeoutAndResetsOnTheExchangesWord)
{
    CRecordingMeterOwner* owner = makeOwner("owner");
    CRecordingMeterOwner* lasting = makeOwner("lasting", {}, {{"inactive-timeout", "0.01"}});
    ASSERT_TRUE(owner && lasting);
    CLevelMeterListener* l = listenerOf(owner);
    auto* timer = dynamic_cast<CIntervalTimer*>(l->intervalTimer());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getInterval(), 0.35);
    EXPECT_EQ(listenerOf(lasting)->intervalTimer(), nullptr) << "0.01 s or less: no expiry";

    deliver("m", {{0, 0.5, 0.5}});
    owner->take();
    const double now = CProcessState::secondsSinceLoad();
    ASSERT_EQ(errorText(l->expire(now + 0.2)), "");
    EXPECT_TRUE(owner->take().empty());
    EXPECT_TRUE(l->isChannelValid(0));

    // A stopped exchange lets nothing expire.
    exchange->onStopViz();
    ASSERT_EQ(errorText(l->expire(now + 1.0)), "");
    EXPECT_TRUE(l->isChannelValid(0));
    exchange->onStartViz();

    // Bands first, then the channels, whose expiry resets the listener.
    ASSERT_EQ(errorText(l->expire(now + 0.36)), "");
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"values 0 -1", "update", "value 0 -1", "values 0 -1", "update"}));
    EXPECT_FALSE(l->isChannelValid(0));
    EXPECT_FALSE(l->isBandValid(0));
    ASSERT_EQ(errorText(listenerOf(lasting)->expire(now + 100.0)), "");
    EXPECT_TRUE(listenerOf(lasting)->isChannelValid(0));

    // The exchange's reset ("clear-client").
    exchange->onClearClient();
    EXPECT_FALSE(listenerOf(lasting)->isChannelValid(0));
}

TEST_F(CLevelMeterListenerTest, APausedListenerIgnoresRecordsAndResetsWhenResumed)
{
    CRecordingMeterOwner* owner = makeOwner("owner");
    ASSERT_NE(owner, nullptr);
    CLevelMeterListener* l = listenerOf(owner);
    deliver("m", {{0, 0.5, 0.5}});
    l->setPaused(true);
    owner->take();
    deliver("m", {{0, 0.25, 0.25}});
    l->onVizInactive();
    EXPECT_TRUE(owner->take().empty());
    EXPECT_NEAR(l->channelLevel(0), toDb(0.5), 1e-12) << "held";
    EXPECT_TRUE(l->isChannelValid(0));
    // Held values outlast the inactive timeout: no record comes while the hold lasts.
    ASSERT_EQ(errorText(l->expire(CProcessState::secondsSinceLoad() + 100.0)), "");
    EXPECT_TRUE(owner->take().empty());
    EXPECT_TRUE(l->isChannelValid(0));
    EXPECT_TRUE(l->isBandValid(0));

    l->setPaused(false);
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"value 0 -1", "values 0 -1", "update"}));
    EXPECT_FALSE(l->isChannelValid(0));
    deliver("m", {{0, 0.25, 0.25}});
    EXPECT_NEAR(l->channelLevel(0), toDb(0.25), 1e-12);
}

TEST_F(CLevelMeterListenerTest, TheGroupPerChannelListDropsSlotsOfOtherGroups)
{
    CRecordingMeterOwner* owner =
        makeOwner("owner", {}, {}, {DefNode::object("ui:value-list-manual", "group-per-channel-values")});
    ASSERT_NE(owner, nullptr);
    CLevelMeterListener* l = listenerOf(owner);
    deliver("m", {{0, 0.5, 0.5}, {1, 0.5, 0.5}});
    owner->take();
    auto* list = dynamic_cast<CValueList*>(l->findChild("group-per-channel-values"));
    ASSERT_NE(list, nullptr);
    setItems(list, {"0", "x", "1"});
    EXPECT_EQ(std::vector<int32_t>(l->groupPerChannel().begin(), l->groupPerChannel().end()), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(owner->take(), (std::vector<std::string>{"groups", "values 0 -1"}));
    EXPECT_TRUE(l->isChannelValid(0));
    EXPECT_FALSE(l->isChannelValid(1)) << "slot 1 belongs to group 1, not the selected 0";
}
