/*
 * Runs bypass modules, one per channel, in a small harness and checks which of three signals each
 * one puts out: its own input, the matching channel of port 1, or very quiet noise. Channels and
 * the parameter stores are set up before the modules are added, with enable in host parameter 0
 * and solo in parameter 1. Input is then fed and each module is run by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Processes/CModBypassModule.h"
#include "ModuleHarness.h"

using qel::CModBypassModule;
using qeltest::ModuleHarness;

namespace {

enum Out { kOwn, kSource, kNoise };

// The bound of 2^-42 is inclusive on both sides. A block of exact zeros, or an empty one, does not
// count as noise, so a plainly muted output fails.
bool isNoise(const std::vector<double>& y)
{
    bool anyNonZero = false;
    for (double v : y) {
        if (v < -0x1p-42 || v > 0x1p-42) return false;
        anyNonZero = anyNonZero || v != 0.0;
    }
    return anyNonZero;
}

// Channels 0 and 1 in group 0, channels 2 and 3 in group 1; port 0 carries 1.0 + channel,
// port 1 (when linked) 10.0 + channel.
TEST(ModBypassModule, OutputFollowsEnableAndSolo)
{
    // Solo is decided before bypass: once a group is soloed, the others give noise even with a
    // source linked, while the soloed group still follows enable. With every group soloed, none is
    // silenced.
    struct Row {
        const char* name;
        double enable;  // NaN: the store has no values
        bool port1;
        std::vector<std::vector<double>> solo;  // one group per channel group
        Out group0, group1;
    } rows[] = {
        {"all off", 0, true, {{0}, {0}}, kOwn, kOwn},
        {"no values", NAN, true, {}, kOwn, kOwn},
        {"bypass with source", 1, true, {{0}, {0}}, kSource, kSource},
        {"bypass without source", 1, false, {{0}, {0}}, kNoise, kNoise},
        {"group 1 soloed", 0, true, {{0}, {1}}, kNoise, kOwn},
        {"every group soloed", 0, true, {{1}, {1}}, kOwn, kOwn},
        {"solo beats bypass", 1, true, {{0}, {1}}, kNoise, kSource},
        {"0.5 is on", 0, true, {{0.5}, {0}}, kOwn, kNoise},
        {"0.49 is off", 0, true, {{0.49}, {0}}, kOwn, kOwn},
        {"a group without values is not soloed", 0, true, {{}, {0}}, kOwn, kOwn},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ModuleHarness h;
        h.setChannels({0, 0, 1, 1});
        if (r.port1) h.setChannels({0, 0, 1, 1}, 1);
        // NaN picks a store without values, which must act as off.
        auto enable = std::isnan(r.enable) ? std::make_unique<qel::CAudioParamStorage>()
                                           : qeltest::singleOf(r.enable);
        auto solo = qeltest::storeOf(r.solo);
        h.host.params[0] = enable.get();
        h.host.params[1] = solo.get();
        std::vector<CModBypassModule*> m;
        for (int32_t c = 0; c < 4; ++c) m.push_back(h.add<CModBypassModule>(c));
        h.feed({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
        if (r.port1) h.feed({{11, 11}, {12, 12}, {13, 13}, {14, 14}}, 1);
        for (int32_t c = 0; c < 4; ++c) {
            const std::vector<double> y = h.run(m[size_t(c)], 2);
            const Out want = c < 2 ? r.group0 : r.group1;
            if (want == kOwn) {
                // Channel 2 expects {3, 3} here and {13, 13} from port 1. Comparing the buffer's
                // address too rules out a copy with equal samples.
                EXPECT_EQ(y, std::vector<double>(2, 1.0 + c)) << c;
                EXPECT_EQ(h.lastOutput, h.host.mainPort->slots[c].buffer) << "passed by reference";
            } else if (want == kSource) {
                EXPECT_EQ(y, std::vector<double>(2, 11.0 + c)) << c;
                EXPECT_EQ(h.lastOutput, h.host.findPort(1)->slots[c].buffer);
            } else {
                EXPECT_TRUE(isNoise(y)) << c;
            }
        }
    }
}

TEST(ModBypassModule, BypassSourceFallsBackToTheLastChannelOfTheGroup)
{
    ModuleHarness h;
    h.setChannels({0, 0, 1});
    h.setChannels({0, 1, 0}, 1);  // port 1: index 0 and 2 in group 0, index 1 in group 1
    auto enable = qeltest::singleOf(1);
    h.host.params[0] = enable.get();
    auto* same = h.add<CModBypassModule>(0);
    auto* other = h.add<CModBypassModule>(1);  // index 1 of group 0: not on port 1
    auto* lone = h.add<CModBypassModule>(2);   // group 1 has index 1 only
    qel::CAudioProcessPort* port1 = h.host.findPort(1);
    // The source is the address of an entry in the port's pointer table, not of a buffer, so it
    // can be checked before anything is fed.
    EXPECT_EQ(same->bypassSource, &port1->channelPointers[0]);
    EXPECT_EQ(other->bypassSource, &port1->channelPointers[2]);
    EXPECT_EQ(lone->bypassSource, &port1->channelPointers[1]);
}

TEST(ModBypassModule, SilenceIsAntiDenormalNoiseOfItsOwn)
{
    ModuleHarness h;
    h.setChannels({0});
    auto enable = qeltest::singleOf(1);
    h.host.params[0] = enable.get();
    auto* a = h.add<CModBypassModule>(0);
    auto* b = h.add<CModBypassModule>(0);
    h.feed({std::vector<double>(512, 0.25)});
    const std::vector<double> ya = h.run(a, 512);
    const std::vector<double> yb = h.run(b, 512);
    EXPECT_TRUE(isNoise(ya));
    EXPECT_TRUE(isNoise(yb));
    // Both modules serve the same channel with the same input, so only noise state of their own
    // can make them differ.
    EXPECT_NE(ya, yb);
    int zeros = 0;
    for (double v : ya) zeros += v == 0.0;
    EXPECT_LT(zeros, 3);
    // Switching back passes the input again.
    qeltest::setValue(*enable, 0);
    ModuleHarness::changed(a);
    // All 512 samples must equal the input, so the switch here is immediate, without a fade.
    EXPECT_EQ(h.run(a, 512), std::vector<double>(512, 0.25));
}

}  // namespace
