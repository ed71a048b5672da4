// What the meters that set two channels against each other (correlation, balance) take, per
// channel group: its first two channels, or where one of them carries mid or side, the left and
// right that pair is coded from; a group of one other channel gets none, since a channel
// compared with itself tells nothing. Made by "audio:modMSCoder" with "is-pair-sources"; it takes the
// channels before the coder, with the same "pairs", and hands them on by reference. Audio
// thread of the instance.
#pragma once

#include "Audio/Processes/CModMSCoder.h"

namespace qel {

class CModMSCoderSources : public CModMSCoder {
public:
    // Two outputs per group: at most as many groups as the outputs hold.
    static constexpr int32_t kMaxGroups = kMaxChannels / 2;

    struct CChosen {
        int32_t group;
        int32_t positions[2];  // in the main port's channel list: left (or first), right
    };

    void update() override;
    void process() override;

    // The pair of each group present, in group order, from `pairs` and the channel list.
    void choose();
    // Outputs 2k and 2k + 1 carry the k-th chosen pair in its group: those of a group are
    // the two lowest it has, so whatever takes the first two of a group takes left, right.
    void describeChosen();

    CChosen chosen[kMaxGroups] = {};
    int32_t chosenCount = 0;
};

}  // namespace qel
