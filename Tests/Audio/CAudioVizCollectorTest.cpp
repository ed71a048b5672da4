// Visualisation collector of one instance (no export slots): what reaches the reply, the
// enable parameters and their listener counts, the queue cap, refused input and the
// non-blocking parameter writes of the audio thread.
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/CAudioVizDataSpectrum.h"
#include "VizCollectorFixture.h"

using namespace qeltest;

namespace {

class VizCollectorTest : public VizCollectorFixture {
protected:
    void SetUp() override
    {
        VizCollectorFixture::SetUp();
        addViz(a, false);
        ASSERT_NE(a.viz, nullptr);
        entry = a.viz->getVizEntry("plugin.modMeter");
    }
    qel::CAudioVizCollector::CVizEntry* entry = nullptr;
};

TEST_F(VizCollectorTest, OnlyListenedNamesQueueAndTheReplyCarriesThemInOrder)
{
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 0.0) << "a registered name starts switched off";
    a.viz->postVizData(entry, meter(1));
    EXPECT_EQ(CCountedMeter::s_live, 0) << "nobody listens: destroyed at once";

    a.viz->addOwnListener(entry);
    a.viz->postVizData(entry, meter(2));
    EXPECT_EQ(CCountedMeter::s_live, 0) << "the listener counts from the next host block";
    block(a, 2.5);
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 1.0);

    auto* first = meter(-6.0);
    first->channel = 1;
    first->time = 0.5;
    auto* second = new qel::CAudioVizDataSpectrum();
    second->setBinCount(1);
    second->bins()[0] = 0.25;
    second->sampleRate = 48000;
    a.viz->postVizData(entry, first);
    a.viz->postVizData(entry, second);
    VizReply r = reply(a);
    // Block time, one group of two framed records, end marker.
    const Bytes expected = cat({f64(2.5), i32(2), strField(std::string("plugin.modMeter")),                                //
                                i32(0), i32(40), i32(1), i32(0), i32(0), f64(0.5), i32(-1), f64(-6.0), f64(0),  //
                                i32(3), i32(64), i32(0), i32(0), i32(0), f64(0), i32(-1), i32(1), f64(0.25),
                                f64(48000), i32(0), i32(0), f64(0), i32(0),  //
                                i32(0)});
    EXPECT_EQ(r.bytes, expected);
    EXPECT_EQ(CCountedMeter::s_live, 0) << "written records are destroyed";
    EXPECT_EQ(reply(a).bytes, cat({f64(2.5), i32(0)})) << "everything queued was taken";

    a.viz->removeOwnListener(entry);
    a.viz->postVizData(entry, meter(3));
    EXPECT_EQ(a.viz->ownQueueLength(entry), 1) << "still listened to until the next block";
    block(a);
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 0.0);
    EXPECT_EQ(a.viz->ownQueueLength(entry), 0);
    EXPECT_EQ(CCountedMeter::s_live, 1) << "the audio thread leaves the dropped record to the main thread";
    a.viz->freeRetired();
    EXPECT_EQ(CCountedMeter::s_live, 0) << "the name's queue went with its last listener";
}

// Listener changes of one block are summed; the name switches whenever the count reaches or
// leaves 0, including when a removal overshoots.
TEST_F(VizCollectorTest, ListenerChangesSwitchTheNameWhenTheCountCrossesZero)
{
    struct Step {
        int adds;
        int removes;
        double enable;
        bool queues;
    } steps[] = {
        {2, 1, 1.0, true},   // two listen and one unlisten: one listener, on
        {0, 2, 0.0, false},  // one more unlisten than listeners: off, and the queue gone
        {0, 1, 0.0, false},  // removing below zero changes nothing
        {1, 0, 1.0, true},   // and the next listener switches it on again
        {1, 1, 1.0, true},   // a net change of zero leaves it on
    };
    int n = 0;
    for (const Step& s : steps) {
        a.viz->postVizData(entry, meter(++n));
        for (int i = 0; i < s.adds; ++i) a.viz->addOwnListener(entry);
        for (int i = 0; i < s.removes; ++i) a.viz->removeOwnListener(entry);
        block(a);
        EXPECT_EQ(enableValue(a, "plugin.modMeter"), s.enable) << "step " << n;
        if (!s.queues) {
            EXPECT_EQ(a.viz->ownQueueLength(entry), 0) << "step " << n;
        }
        a.viz->postVizData(entry, meter(++n));
        EXPECT_EQ(a.viz->ownQueueLength(entry) > 0, s.queues) << "step " << n;
        reply(a);
    }
    EXPECT_EQ(CCountedMeter::s_live, 0);
}

TEST_F(VizCollectorTest, FullQueueKeepsTheNewestRecordsInPostingOrder)
{
    a.viz->addOwnListener(entry);
    block(a);
    for (int i = 0; i < 1100; ++i) a.viz->postVizData(entry, meter(i));
    EXPECT_EQ(CCountedMeter::s_live, 1024);
    VizReply r = reply(a);
    std::vector<double> expected;
    for (int i = 1100 - 1024; i < 1100; ++i) expected.push_back(i);
    EXPECT_EQ(r.values("plugin.modMeter"), expected);
    EXPECT_EQ(CCountedMeter::s_live, 0);
}

TEST_F(VizCollectorTest, RecordsOfGroupsOutsideTheTableAreRefused)
{
    a.viz->addOwnListener(entry);
    block(a);
    for (int32_t group : {-1, 8, 1 << 30}) a.viz->postVizData(entry, meter(group, group));
    EXPECT_EQ(CCountedMeter::s_live, 0);
    a.viz->postVizData(entry, meter(7, 7));
    EXPECT_EQ(reply(a).values("plugin.modMeter"), std::vector<double>{7});
}

TEST_F(VizCollectorTest, RequestedFrameRateReachesTheEnvironment)
{
    EXPECT_EQ(a.env->requestedVizRate, 30.0);
    reply(a, 25.0);
    EXPECT_EQ(a.env->requestedVizRate, 25.0);
    // A rate the modules could not divide by is not taken.
    for (double bad : {0.0, -5.0, std::nan(""), double(INFINITY)}) {
        reply(a, bad);
        EXPECT_EQ(a.env->requestedVizRate, 25.0) << bad;
    }
}

// The audio thread never waits for the enable parameter: while the user interface holds it
// the switch is kept, and the first block after it is free applies it.
TEST_F(VizCollectorTest, BusyEnableParameterIsWrittenAtALaterBlock)
{
    CLockHolder ui(a.params->getParam("plugin.modMeter-enable"));
    a.viz->addOwnListener(entry);
    block(a);
    a.viz->postVizData(entry, meter(1));
    EXPECT_EQ(a.viz->ownQueueLength(entry), 1) << "the name is on even though its parameter waits";
    ui.release();
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 0.0);
    block(a);
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 1.0);
    reply(a);
}

// A module made on the audio thread registers its name without waiting for the parameter
// model; the enable parameter is bound at the next request and switched at the next block.
TEST_F(VizCollectorTest, NameRegisteredInRealTimeGetsItsSwitchLater)
{
    auto* late = a.viz->getVizEntry("plugin.late", true);
    a.viz->addOwnListener(late);
    block(a);
    a.viz->postVizData(late, meter(1));
    EXPECT_EQ(a.viz->ownQueueLength(late), 1);
    EXPECT_EQ(enableValue(a, "plugin.late"), -1.0) << "no description yet";
    EXPECT_EQ(reply(a).values("plugin.late"), std::vector<double>{1});
    EXPECT_EQ(enableValue(a, "plugin.late"), 0.0);
    block(a);
    EXPECT_EQ(enableValue(a, "plugin.late"), 1.0);
}

TEST_F(VizCollectorTest, SlotListenersNeedASlotTable)
{
    for (int32_t bad : {-1, 48, 1000}) EXPECT_FALSE(a.viz->addSlotListener(bad, "plugin.modMeter")) << bad;
    EXPECT_TRUE(a.viz->addSlotListener(3, "plugin.modMeter"));
    block(a);
    a.viz->postVizData(entry, meter(1));
    EXPECT_EQ(reply(a).recordCount(), 0u);
    VectorOutput names;
    EXPECT_EQ(takeMessage(a.viz->writeExportSlotNames(names)), "");
    EXPECT_EQ(names.bytes, i32(0));
    EXPECT_EQ(a.viz->slotManager(), nullptr);
}

TEST_F(VizCollectorTest, InitNeedsTheEnableDeclarationAndItsObjects)
{
    qel::CObject* out = nullptr;
    EXPECT_EQ(errorText(tryBuild(a.plugin, "audio:viz-collector", "bad-env",
                                 {{"env", "^nothing"}, {"param-collector", "^param-collector"}}, &out)),
              "Name attribute 'env' refers to a non-existent object '^nothing' ('plugin.nothing')");
    enableDef->release();
    EXPECT_EQ(errorText(tryBuild(a.plugin, "audio:viz-collector", "no-def",
                                 {{"env", "^audio-env"}, {"param-collector", "^param-collector"}}, &out)),
              "Unable to find object 'audio.param-enable-viz' ('audio.param-enable-viz')");
}

}  // namespace
