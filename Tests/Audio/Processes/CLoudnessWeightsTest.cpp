// The weights of an instance's channels in the programme's loudness: by the speaker of the
// first input routed to each, and for the channels a mid/side pair codes, the pair's two weights
// together, with the pairs found as the coder finds them (the first two fed channels of a
// number; a third, or a channel no input feeds, is not coded).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioParamStorage.h"
#include "Audio/Processes/CLoudnessWeights.h"
#include "../AudioParamTestSupport.h"

namespace {

using namespace qeltest;

// One group of values, as the instance's io-params hold them.
void fill(qel::CAudioParamStorage& s, const std::vector<double>& values, int32_t type = 0,
          const qel::CAudioParamData* table = nullptr)
{
    qel::CAudioParamLayout l = layoutOf(1, type);
    l.isSingleGroup = true;
    s.resetLayout(l);
    s.setGroupCount(1);
    s.applyChange(changeOf(0, 0, values, l, true, table));
}

TEST(LoudnessWeightsTest, CodedChannelsCountTheirPairsWeights)
{
    struct Case {
        const char* name;
        std::vector<const char*> speakers;  // of the inputs, routed one to one
        std::vector<double> routing;
        std::vector<double> pairs;
        std::vector<double> weights;  // of channels 0..3
    };
    const Case cases[] = {
        {"stereo, uncoded", {"L", "R"}, {1, 2}, {0, 0}, {1, 1, 1, 1}},
        {"stereo coded", {"L", "R"}, {1, 2}, {1, 1}, {2, 2, 1, 1}},
        {"a surround pair coded", {"L", "R", "Ls", "Rs"}, {1, 2, 3, 4}, {0, 0, 2, 2}, {1, 1, 2.82, 2.82}},
        {"a front and a surround channel", {"L", "R", "Ls", "Rs"}, {1, 2, 3, 4}, {1, 0, 1, 0}, {2.41, 1, 2.41, 1.41}},
        {"a third channel of the number", {"L", "R", "C"}, {1, 2, 3}, {1, 1, 1}, {2, 2, 1, 1}},
        // Channel 1 is fed nothing: channels 0 and 2 make the pair.
        {"a channel no input feeds", {"L", "R"}, {1, 3}, {1, 1, 1}, {2, 1, 2, 1}},
        {"an LFE coded with a front channel", {"C", "Lfe"}, {1, 2}, {3, 3}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::CAudioParamData table;
        std::vector<double> names;
        for (const char* speaker : c.speakers) names.push_back(double(table.addString(speaker)));
        qel::CAudioParamStorage nameStore, routing, pairs;
        fill(nameStore, names, qel::CAudioParamLayout::kString, &table);
        fill(routing, c.routing);
        fill(pairs, c.pairs);
        double weights[4] = {};
        qel::CLoudnessWeights::ofChannels(&nameStore, &routing, weights, 4, &pairs);
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(weights[k], c.weights[size_t(k)]) << "channel " << k;
    }
}

}  // namespace
