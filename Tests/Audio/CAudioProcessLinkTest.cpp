/*
 * Feeds channel descriptions through updateChannelConfig into a link and checks what the link
 * keeps: channels, code table, rate and the consumer's change counter. The link gets the counter's
 * address when it is built, so the tests read changes from their own variable. A link carries its
 * state from one call to the next, which makes the order of pushes matter wherever a test pushes
 * more than once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/CAudioProcessLink.h"
#include "Core/CError.h"

using qel::CAudioChannelRecord;
using qel::CAudioProcessLink;

namespace {

struct Push {
    std::vector<CAudioChannelRecord> records;
    double rate;
    int raises;  // change counter steps this push must cause
};

TEST(ChannelConfig, OnlyARealDifferenceRaisesTheConsumersCounter)
{
    const std::vector<CAudioChannelRecord> stereo = {{0, 0, 0}, {1, 0, 0}};
    // Each row is compared with what the rows above left in the one link, so moving a row changes
    // its expected count. The first 44100 row raises the counter only because the same records
    // came in at 48000 just before.
    const Push pushes[] = {
        {stereo, 48000.0, 1},                       // a new link always changes
        {stereo, 48000.0, 0},                       // the same again
        {{{0, 0, 0}, {1, 0, 64}}, 48000.0, 1},      // one latency
        {{{0, 0, 0}, {1, 0, 64}}, 44100.0, 1},      // the rate alone
        {{{0, 0, 0}, {1, 0, 64}}, NAN, 0},          // an unordered rate compares equal
        {{{0, 0, 0}, {1, 3, 64}}, 44100.0, 1},      // one tag
        {{{0, 0, 0}, {17, 3, 64}}, 44100.0, 1},     // another group
        {{}, 44100.0, 1},
        {{}, 44100.0, 0},                           // nothing into nothing
    };
    int32_t counter = 0;
    CAudioProcessLink link(0, &counter);
    int expected = 0;
    for (const Push& p : pushes) {
        SCOPED_TRACE(expected);
        qel::CError* e = qel::updateChannelConfig(&link, p.records.data(), int32_t(p.records.size()), p.rate);
        EXPECT_EQ(e, nullptr);
        expected += p.raises;
        EXPECT_EQ(counter, expected);
        EXPECT_EQ(link.channelCount, int32_t(p.records.size()));
    }
}

TEST(ChannelConfig, CodesSplitIntoIndexAndGroupAndTheCodeTableKeepsOldEntries)
{
    int32_t counter = 0;
    CAudioProcessLink link(1, &counter);
    const CAudioChannelRecord five[] = {{5, 7, 10}, {17, 8, 11}, {0, 0, 0}, {31, 1, 2}, {2, 0, 0}};
    EXPECT_EQ(qel::updateChannelConfig(&link, five, 5, 48000.0), nullptr);
    EXPECT_EQ(link.channels[0].index, 5);
    EXPECT_EQ(link.channels[0].group, 0);
    EXPECT_EQ(link.channels[0].tag, 7);
    EXPECT_EQ(link.channels[0].latency, 10);
    // Code 17 is 16 + 1, giving group 1 and index 1, while code 5 stays below 16 and lands in
    // group 0. The table is looked up by the whole code, not by the index.
    EXPECT_EQ(link.channels[1].index, 1);
    EXPECT_EQ(link.channels[1].group, 1);
    EXPECT_EQ(link.codeTable[17], &link.channels[1]);
    EXPECT_EQ(link.codeTable[31], &link.channels[3]);

    const CAudioChannelRecord three[] = {{2, 0, 0}, {5, 7, 10}, {17, 8, 11}};
    qel::CError::release(qel::updateChannelConfig(&link, three, 3, 48000.0));
    EXPECT_EQ(link.channelCount, 3);
    EXPECT_EQ(link.codeTable[2], &link.channels[0]);
    EXPECT_EQ(link.codeTable[5], &link.channels[1]);
    // Codes no longer described keep pointing where they pointed.
    EXPECT_EQ(link.codeTable[31], &link.channels[3]);
    // Code 0 stood third in the first push, so its entry still points to channels[2], which now
    // holds code 17. An entry alone does not prove that its code is present.
    EXPECT_EQ(link.codeTable[0], &link.channels[2]);
    EXPECT_EQ(link.rate, 48000.0);
}

// A link has room for 32 channels of codes 0..31: anything beyond is left out with an
// error, never written past the tables.
TEST(ChannelConfig, DescriptionsBeyondTheLinkAreCutWithAnError)
{
    struct Row {
        std::vector<CAudioChannelRecord> records;
        int32_t taken;
    };
    std::vector<CAudioChannelRecord> many;
    for (int32_t i = 0; i < 40; ++i) many.push_back({i % 32, i, 0});
    // The 40 records all have valid codes and are cut at 32 by their number alone. Code 32 is
    // skipped by itself: the record after it is still taken, which leaves two.
    const Row rows[] = {
        {many, 32},
        {{{0, 0, 0}, {32, 0, 0}, {1, 0, 0}}, 2},
        {{{-1, 0, 0}, {1000, 0, 0}}, 0},
    };
    for (const Row& r : rows) {
        int32_t counter = 0;
        CAudioProcessLink link(0, &counter);
        qel::CError* e = qel::updateChannelConfig(&link, r.records.data(), int32_t(r.records.size()), 48000.0);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(qel::CError::getText(e).find("A link holds at most 32 channels"), -1);
        qel::CError::release(e);
        EXPECT_EQ(link.channelCount, r.taken);
        EXPECT_EQ(counter, 1);
    }
}

// Holders keep more after each record (a module's output keeps its buffer there).
TEST(ChannelConfig, StrideSkipsWhatHoldersKeepAfterEachRecord)
{
    struct Wide {
        CAudioChannelRecord record;
        double* buffer;
    } outputs[] = {{{3, 1, 5}, nullptr}, {{4, 2, 6}, nullptr}};
    int32_t counter = 0;
    CAudioProcessLink link(0, &counter);
    // The stride is the distance from one record to the next. Stepping by the record's own size
    // would read the second one from the first holder's padding or buffer.
    EXPECT_EQ(qel::updateChannelConfig(&link, &outputs[0].record, 2, 48000.0, sizeof(Wide)), nullptr);
    EXPECT_EQ(link.channels[1].index, 4);
    EXPECT_EQ(link.channels[1].tag, 2);
    EXPECT_EQ(link.channels[1].latency, 6);
}

}  // namespace
