// Stacked processes: one group of copies per channel tag, stages in series from a count
// parameter (growing and shrinking without disturbing the surviving stages), columns per
// channel index, element and group indices of the copies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessStack.h"
#include "ModuleTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class StackTest : public ModuleGraphFixture {
protected:
    void SetUp() override
    {
        ModuleGraphFixture::SetUp();
        ASSERT_EQ(loadGraph(R"(
            <test:proc name="perGroup" is-stacked="true" gain="2" bypass-state-id="-1"/>
            <test:proc name="columns" is-stacked="true" is-channel-stack="true" gain="2" bypass-state-id="-1"/>
            <test:proc name="eq" is-stacked="true" gain="2" stack-param="band-count" stack-index-shift="1"
                       bypass-state-id="-1">)" + param("band-count", "0") +
                            "</test:proc>"),
                  "");
    }
    CAudioProcessStack* stack() { return dynamic_cast<CAudioProcessStack*>(root); }
    std::vector<CAudioProcessBase*> stage(int group, int s)
    {
        std::vector<CAudioProcessBase*> out;
        for (auto* cell : stack()->groups[group]->stages[s]->cells) out.push_back(cell->process);
        return out;
    }
};

TEST_F(StackTest, OneGroupOfCopiesPerChannelTag)
{
    // Copies made in place, and by the builder (new groups then fill their place later).
    for (bool deferred : {false, true}) {
        context.builder = &builder;
        builder.setDeferred(deferred);
        ASSERT_EQ(build("graph.perGroup", 1, 48000.0), "");
        setInputChannels({{0, 0}, {1, 0}, {2, 2}}, 48000.0);
        EXPECT_EQ(settledBlock(1.0), std::vector<double>({2.0, 2.0, 2.0}));
        ASSERT_EQ(stack()->groups.count(), 2);
        EXPECT_EQ(stack()->groups[0]->group, 0);
        EXPECT_EQ(stack()->groups[1]->group, 2);
        ASSERT_EQ(stack()->groups[0]->stages.count(), 1);  // no stack parameter: one stage
        CAudioProcessBase* zero = stage(0, 0)[0];
        ASSERT_NE(zero, nullptr);
        const int zeroSerial = serialOf(zero);
        EXPECT_EQ(zero->groupIndex, 0);
        EXPECT_EQ(zero->elementIndex, 0);
        EXPECT_EQ(stage(1, 0)[0]->groupIndex, 2);
        // One column per group: its first-stage link carries both channels of group 0.
        EXPECT_EQ(stack()->groups[0]->columnCount, 1);
        EXPECT_EQ(stack()->groups[0]->stages[0]->cells[0]->links[0]->channelCount, 2);

        // Group 2 goes; group 0 keeps its copy.
        const int made = counters().made;
        setInputChannels({{0, 0}, {1, 0}}, 48000.0);
        EXPECT_EQ(settledBlock(1.0), std::vector<double>({2.0, 2.0}));
        ASSERT_EQ(stack()->groups.count(), 1);
        EXPECT_EQ(serialOf(stage(0, 0)[0]), zeroSerial);
        EXPECT_EQ(counters().made, made);
        builder.setDeferred(false);
        destroyGraph();
        EXPECT_EQ(counters().made, counters().destroyed);
        EXPECT_EQ(pool->outstanding, 0);
    }
}

TEST_F(StackTest, ChannelStacksMakeAColumnPerChannel)
{
    ASSERT_EQ(build("graph.columns", 2, 48000.0), "");
    EXPECT_EQ(block(1.0), std::vector<double>({2.0, 2.0}));
    auto* g = stack()->groups[0];
    ASSERT_EQ(g->columnCount, 2);
    for (auto* cell : g->stages[0]->cells) EXPECT_EQ(cell->links[0]->channelCount, 1);
    EXPECT_EQ(g->columnOfIndex[1], 1);
    // Channel 0 goes: column 1 moves down to 0 and keeps its copy.
    const int second = serialOf(stage(0, 0)[1]);
    setInputChannels({{1, 0}}, 48000.0);
    EXPECT_EQ(block(1.0), std::vector<double>({2.0}));
    ASSERT_EQ(g->columnCount, 1);
    EXPECT_EQ(serialOf(stage(0, 0)[0]), second);
    EXPECT_EQ(g->columnOfIndex[1], 0);
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(StackTest, StagesFollowTheCountParameterAndSurvivorsStay)
{
    ASSERT_EQ(build("graph.eq", 1, 48000.0), "");
    // No stage: the stack passes its input through.
    EXPECT_EQ(block(1.0), std::vector<double>({1.0}));
    EXPECT_TRUE(stack()->groups[0]->stages.isEmpty());

    // Beyond the shipped range of 0..32 the count is taken as it is, up to the stack's limit;
    // a damaged value (infinite, not a number) makes no more copies than that.
    const int top = CAudioProcessStack::kMaxStages;
    struct Step {
        double value;
        int stages;
    } steps[] = {{3, 3},    {32, 32}, {2.4, 2},  {2.5, 3},         {1, 1},           {0, 0},
                 {-4, 0},   {5, 5},   {33, 33},  {top - 0.5, top}, {top + 1.0, top}, {1000, top},
                 {4, 4},    {HUGE_VAL, top},     {NAN, 0},         {6, 6}};
    std::vector<int> firsts;  // serial of each stage's copy
    int blocksOfFirst = 0;
    for (const Step& step : steps) {
        setParam("plugin.modMain.band-count", step.value);
        EXPECT_EQ(block(1.0), std::vector<double>({std::pow(2.0, step.stages)})) << step.value;
        auto* g = stack()->groups[0];
        ASSERT_EQ(g->stages.count(), step.stages) << step.value;
        // Copies keep their place: every stage that stayed has the same process.
        for (int s = 0; s < step.stages && s < int(firsts.size()); ++s)
            EXPECT_EQ(serialOf(stage(0, s)[0]), firsts[size_t(s)]);
        firsts.resize(size_t(step.stages));
        for (int s = 0; s < step.stages; ++s) {
            firsts[size_t(s)] = serialOf(stage(0, s)[0]);
            EXPECT_EQ(stage(0, s)[0]->elementIndex, s + 1) << "stage index plus the shift";
        }
        if (step.stages > 0) {
            auto* first = dynamic_cast<TestProcess*>(stage(0, 0)[0]);
            EXPECT_GT(first->blocks, 0);
            if (step.value == 32) blocksOfFirst = first->blocks;
            if (step.value == 2.4) {
                EXPECT_EQ(first->blocks, blocksOfFirst + 1);
            }
        }
    }
    EXPECT_EQ(pool->outstanding, 0);
}

}  // namespace
