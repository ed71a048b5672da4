/*
 * Runs the channel router on small blocks and checks which buffers arrive, with which value and
 * group, and which channel counts per group it publishes. The fixture loads a definition and
 * builds it, the tests then overwrite the routing and grouping parameters, and a block is run so
 * that the router picks them up. Input channels carry distinct values, so a result tells which of
 * them went into it. The later tests cover table limits, repeated counts and a counts entry held
 * by another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Audio/CAudioParamLock.h"
#include "Audio/Processes/CModRouter.h"
#include "SignalPathFixture.h"

using qeltest::Seen;

namespace {

class ModRouterTest : public qeltest::SignalPathFixture {
protected:
    // "plugin.modMain" is the router; its counts go to "plugin.modMain.channel-counts".
    void buildRouter(bool isOutput, int32_t inputs, const char* routing = "1,2,0,0,0,0,0,0",
                     const char* grouping = "0,0,1,1,2,2,3,3")
    {
        // Only the input router names a parameter for its counts; the output router gets is-output
        // instead. The param-alloc indices put routing at 0 and grouping at 1.
        const std::string xml =
            std::string("<defs><core:object name=\"r\"><audio:modRouter name=\"router\" bypass-state-id=\"-1\" ") +
            (isOutput ? "is-output=\"true\"" : "channel-counts-param=\"plugin.modMain.channel-counts\"") + ">" +
            qeltest::paramXml("routing", routing) + qeltest::paramXml("grouping", grouping) +
            qeltest::paramXml("channel-counts", "0;0;0;0;0;0;0;0") +
            R"(<audio:param-alloc param-name="routing" index="0" use-all-elements="true"/>
               <audio:param-alloc param-name="grouping" index="1" use-all-elements="true"/>
               </audio:modRouter></core:object></defs>)";
        ASSERT_EQ(load(xml), "");
        ASSERT_EQ(build("r.router", inputs), "");
        router = dynamic_cast<qel::CModRouter*>(root);
        ASSERT_NE(router, nullptr);
    }
    std::vector<double> counts() { return groupValues("channel-counts"); }

    qel::CModRouter* router = nullptr;
};

// Channel c of the host carries 1 + c unless the row gives values. `ref` is the input whose
// own buffer must arrive (no copy), -1 for a new buffer.
struct Expect {
    // The index is the zero-based channel after routing and the tag its group: {1, 5, 2, -1} is
    // the second channel, in group 5, with value 2 in a new buffer.
    int32_t index, tag;
    double value;
    int ref;
};

// Routing entries count from 1, and 0 means unrouted. For an input router, entry i names the
// internal channel that host channel i goes to, and several sources of one target are averaged:
// {2, 2, 2, 1, 1} with 1, 2, 3, 10, 20 gives 15 on the first channel and 2 on the second. For an
// output router, entry i names the internal channel that output i reads.
TEST_F(ModRouterTest, RoutesAverageAndGroupChannels)
{
    struct Row {
        const char* name;
        bool isOutput;
        int32_t inputs;
        std::vector<double> routing, grouping;
        std::vector<double> values;
        std::vector<Expect> want;
        std::vector<double> counts;
    } rows[] = {
        {"mono", false, 1, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, {}, {{0, 0, 1, 0}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"stereo", false, 2, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, {}, {{0, 0, 1, 0}, {1, 0, 2, 1}},
         {2, 0, 0, 0, 0, 0, 0, 0}},
        {"stereo averaged into one", false, 2, {1, 1}, {0}, {1.0, 0.0}, {{0, 0, 0.5, -1}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"eight channels in four groups", false, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 1, 1, 2, 2, 3, 3}, {},
         {{0, 0, 1, 0}, {1, 0, 2, 1}, {2, 1, 3, 2}, {3, 1, 4, 3}, {4, 2, 5, 4}, {5, 2, 6, 5}, {6, 3, 7, 6}, {7, 3, 8, 7}},
         {2, 2, 2, 2, 0, 0, 0, 0}},
        {"eight channels averaged into one", false, 8, {1, 1, 1, 1, 1, 1, 1, 1}, {0}, {}, {{0, 0, 4.5, -1}},
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"five into two", false, 5, {2, 2, 2, 1, 1}, {0, 5}, {1, 2, 3, 10, 20}, {{0, 0, 15, -1}, {1, 5, 2, -1}},
         {1, 0, 0, 0, 0, 1, 0, 0}},
        {"an unrouted host channel", false, 2, {0, 2}, {0}, {}, {{1, 0, 2, 1}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"nothing routed: one silent channel", false, 2, {0, 0}, {0}, {}, {{0, 0, 0, -1}}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"output router: one internal channel twice", true, 2, {2, 2}, {0}, {}, {{0, 0, 2, 1}, {1, 0, 2, 1}}, {}},
        {"output router: a missing internal channel", true, 2, {3}, {0}, {}, {{0, 0, 0, -1}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The test framework sets up the first row and tears down the last; the rows between need
        // a fresh fixture by hand, because each builds its own graph.
        if (&r != rows) {
            TearDown();
            SetUp();
        }
        buildRouter(r.isOutput, r.inputs);
        setValues("routing", r.routing);
        setValues("grouping", r.grouping);
        std::vector<double> values = r.values;
        // Channels without a value in the row get 1 + c, so eight of them averaged give 36 / 8 =
        // 4.5.
        for (int32_t c = int32_t(values.size()); c < r.inputs; ++c) values.push_back(1.0 + c);
        const std::vector<Seen> seen = runBlock(values);
        ASSERT_EQ(seen.size(), r.want.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            const Expect& w = r.want[i];
            // The nullptr can match a real buffer only because comparing two Seen leaves the
            // buffer out; its identity is checked separately below.
            EXPECT_EQ(seen[i], (Seen{w.index, w.tag, w.value, nullptr})) << i;
            if (w.ref >= 0) {
                EXPECT_EQ(seen[i].buffer, fed[size_t(w.ref)]) << i;
            } else {
                for (const double* in : fed) EXPECT_NE(seen[i].buffer, in) << i;
            }
        }
        // Output rows leave the counts empty, as their router has no parameter to publish them to.
        if (!r.counts.empty()) {
            EXPECT_EQ(counts(), r.counts);
        }
        EXPECT_EQ(pool->outstanding, 0);
    }
}

// Channel indices beyond 15 and groups beyond 0..7 have no place in the router's tables:
// such routes are refused, the others stay.
TEST_F(ModRouterTest, RoutesBeyondTheTablesAreRefused)
{
    // Host channel 0 is refused for target 17, channel 2 for group 8 and channel 4 for group -1.
    // Channel 1 stays as index 0 in group 0 and channel 3 as index 2 in group 7, so these two
    // groups count one channel each.
    buildRouter(false, 5);
    setValues("routing", {17, 1, 2, 3, 4});
    setValues("grouping", {0, 8, 7, -1});
    EXPECT_EQ(runBlock({1, 2, 3, 4, 5}), (std::vector<Seen>{{0, 0, 2, nullptr}, {2, 7, 4, nullptr}}));
    EXPECT_EQ(counts(), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 1}));

    TearDown();
    SetUp();
    buildRouter(true, 2);
    std::vector<double> out(20, 0.0);
    out[0] = 1;
    out[16] = 2;  // a 17th output channel
    setValues("routing", out);
    EXPECT_EQ(runBlock({1, 2}), (std::vector<Seen>{{0, 0, 1, nullptr}}));
}

TEST_F(ModRouterTest, CountsArePublishedOnlyWhenTheyChange)
{
    buildRouter(false, 2);
    runBlock({1, 2});
    EXPECT_EQ(counts(), (std::vector<double>{2, 0, 0, 0, 0, 0, 0, 0}));
    // The swap keeps both channels in group 0, so its count stays 2.
    setValues("routing", {2, 1});  // other routes, the same counts
    runBlock({1, 2});
    const std::vector<std::string> published = processBlock();
    for (const std::string& change : published) EXPECT_EQ(change.find("channel-counts"), std::string::npos) << change;
    // Both inputs now share one channel and the count falls from 2 to 1, which shows that a real
    // change is still published.
    setValues("routing", {1, 1});
    runBlock({1, 2});
    EXPECT_EQ(counts(), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}));
}

// The audio thread only tries the counts entry: while another thread holds it, the counts
// wait and arrive at the next block after it is free.
TEST_F(ModRouterTest, BusyCountsEntryIsRetriedNextBlock)
{
    buildRouter(false, 2);
    runBlock({1, 2});
    qel::CAudioParamEntry* entry = collector->getParam("plugin.modMain.channel-counts");
    std::atomic<int> stage{0};
    // The stage goes from 0 to 1 once the lock is held, and to 2 when the holder may leave.
    // Waiting for 1 makes sure that the next block meets a held entry.
    std::thread holder([&] {
        qel::CAudioParamLock lock(entry, nullptr);
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    setValues("routing", {1, 1});
    // The new routing already applies to the audio, one averaged channel, although its count can't
    // be published yet.
    EXPECT_EQ(runBlock({1, 2}).size(), 1u);
    stage = 2;
    // The lock ends with the thread's function, so after the join the entry is certainly free for
    // the next block.
    holder.join();
    EXPECT_EQ(counts(), (std::vector<double>{2, 0, 0, 0, 0, 0, 0, 0}));
    runBlock({1, 2});
    EXPECT_EQ(counts(), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
