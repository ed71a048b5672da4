// The bypass and solo family in the graph: its terminal, the bypass source linked from a
// junction node at port 1, and the raised-cosine crossfade of its smooth updates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../ModuleTestSupport.h"
#include "Audio/Processes/CModBypass.h"

using namespace qeltest;

namespace {

class ModBypassTest : public ModuleGraphFixture {
protected:
    // Input node, a gain of 3, the bypass; port 1 linked from the input node when `linked`.
    std::string graph(const char* name, bool linked)
    {
        return std::string("<audio:process-def name=\"") + name +
               R"(" is-auto-links="true" bypass-state-id="-1">
  <audio:modNode name="modInputNode" bypass-state-id="-1"/>
  <test:proc name="modGain" gain="3" bypass-state-id="-1"/>
  <audio:modBypass name="modBypass" is-smooth-update="true" xfade-length="0.015" bypass-state-id="-1">)" +
               param("enable", "0", "is-single-group=\"true\"") + param("group-solo", "0") +
               R"(<audio:param-alloc param-name="enable" index="0"/>
    <audio:param-alloc param-name="group-solo" index="1" use-all-groups="true"/>
  </audio:modBypass>)" +
               (linked ? R"(<audio:process-link name="side" src="modInputNode" dst="modBypass/1"/>)" : "") +
               "</audio:process-def>";
    }
};

TEST_F(ModBypassTest, HostBypassFadesToTheUnprocessedInput)
{
    ASSERT_EQ(loadGraph(graph("main", true)), "");
    ASSERT_EQ(build("graph.main", 1, 48000.0), "");
    EXPECT_EQ(blockSamples(1.0, 256), std::vector<double>(256, 3.0));
    setParam("plugin.modMain.modBypass.enable", 1.0);
    std::vector<double> out;
    for (int b = 0; b < 4; ++b) {
        const std::vector<double> s = blockSamples(1.0, 256);
        out.insert(out.end(), s.begin(), s.end());
    }
    // 0.015 s at 48 kHz: 720 samples from the processed signal to the bypass source.
    for (int s = 0; s < 1024; ++s) {
        const double c = std::cos(M_PI * s / 720.0);
        const double expected = s < 720 ? 0.5 * (1 + c) * 3.0 + 0.5 * (1 - c) * 1.0 : 1.0;
        ASSERT_NEAR(out[size_t(s)], expected, 1e-9) << "sample " << s;
    }
    setParam("plugin.modMain.modBypass.enable", 0.0);
    for (int b = 0; b < 4; ++b) blockSamples(1.0, 256);
    EXPECT_EQ(blockSamples(1.0, 256), std::vector<double>(256, 3.0));
    destroyGraph();
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(ModBypassTest, BypassWithoutSourceFadesToNoise)
{
    ASSERT_EQ(loadGraph(graph("main", false)), "");
    ASSERT_EQ(build("graph.main", 2, 44100.0), "");
    blockSamples(1.0, 64);
    setParam("plugin.modMain.modBypass.enable", 1.0);
    for (int b = 0; b < 3; ++b) blockSamples(1.0, 256);  // 662 samples of fade
    for (double v : blockSamples(1.0, 256)) {
        ASSERT_LE(std::fabs(v), 0x1p-42);
    }
    destroyGraph();
    EXPECT_EQ(pool->outstanding, 0);
}

}  // namespace
