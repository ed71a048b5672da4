// The IIR filter family in the graph: a band stack of filter terminals sized by a count
// parameter, as the equaliser runs it, and its audio thread while the bands move.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "../ModuleTestSupport.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "RealtimeProbe.h"

using namespace qeltest;

namespace {

// Loads a stacked filter terminal whose "band-count" of 3 sets the number of stages. Each
// parameter lists one value per band, and stage k takes the k-th of each list: the first band is
// 1000 Hz with gain 2 and bw 1, the second 700 Hz with 0.5 and 2.
class ModFilterIIRTest : public ModuleGraphFixture {
protected:
    void SetUp() override
    {
        ModuleGraphFixture::SetUp();
        ASSERT_EQ(loadGraph(R"(
  <audio:fltgen-bypass name="bypass"/>
  <audio:fltgen-magnus name="bp" type="3"/>
  <audio:fltgen-array name="bpfilter">
    <audio:fltgen-array-item name="i0" index="0" fltgen="shared::graph.bypass"/>
    <audio:fltgen-array-item name="i1" index="1" fltgen="shared::graph.bp"/>
  </audio:fltgen-array>
  <audio:modFilterIIR name="modFilter" gen-array="/graph.bpfilter" xfade-length="0.015" is-stacked="true"
                      stack-param="band-count" bypass-state-id="-1">)" +
                            param("band-count", "3") + param("index", "1,1,1") + param("freq", "1000,700,400") +
                            param("gain", "2,0.5,1") + param("bw", "1,2,3") +
                            R"(<audio:param-alloc param-name="index" index="0" is-smooth-update="true"/>
    <audio:param-alloc param-name="freq" index="1"/>
    <audio:param-alloc param-name="gain" index="2"/>
    <audio:param-alloc param-name="bw" index="3"/>
  </audio:modFilterIIR>)"),
                  "");
    }
    // |H| of the band-pass designed for these values.
    static double designed(double freq, double gain, double bw, double f, double rate)
    {
        // c holds the numerator in 0 to 2 and the denominator in 3 to 5, by rising powers of the
        // one-sample delay, which is z below. The generator takes the frequency as a fraction of
        // the rate.
        double c[6];
        EXPECT_TRUE(qel::CAudioFilterMagnusGen::coefficients(3, freq / rate, gain, bw, c));
        const double w = 2 * M_PI * f / rate;
        const std::complex<double> z = std::polar(1.0, -w);
        return std::abs((c[0] + c[1] * z + c[2] * z * z) / (c[3] + c[4] * z + c[5] * z * z));
    }
};

TEST_F(ModFilterIIRTest, BandStackFollowsTheAnalyticResponse)
{
    const double rate = 48000;
    ASSERT_EQ(build("graph.modFilter", 1, rate), "");
    for (double f : {150.0, 1000.0, 2250.0, 6000.0}) {
        SCOPED_TRACE(f);
        // Clears what the previous frequency left in the filters, so each measurement starts from
        // the same state.
        root->reset();
        std::vector<double> y;
        for (int b = 0; b < 100; ++b) {
            // One block of the sine, continuing its phase.
            feedInput(0.0, 480);
            for (int k = 0; k < 480; ++k) inputLink->channels[0].buffer[k] = std::sin(2 * M_PI * f * (b * 480 + k) / rate);
            root->process();
            sink->processGraph();
            const double* out = sink->mainPort->channelPointers[0]->buffer;
            // The samples must be copied out before the block buffers are released on the next
            // line.
            y.insert(y.end(), out, out + 480);
            sink->releaseBlockBuffers();
        }
        double re = 0, im = 0;
        // The last half second: the filters have settled by then, and it holds whole cycles of
        // each test frequency, for example 75 at 150 Hz.
        const int n = 24000;
        for (int i = 0; i < n; ++i) {
            const size_t at = y.size() - size_t(n) + size_t(i);
            re += y[at] * std::cos(2 * M_PI * f * double(at) / rate);
            im += y[at] * std::sin(2 * M_PI * f * double(at) / rate);
        }
        const double measured = 2 * std::hypot(re, im) / n;
        // The stages run in series, so their magnitudes multiply. The values repeat the parameter
        // lists of SetUp and must change along with them.
        const double analytic =
            designed(1000, 2, 1, f, rate) * designed(700, 0.5, 2, f, rate) * designed(400, 1, 3, f, rate);
        EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(analytic), 0.01);
    }
    auto* stack = dynamic_cast<qel::CAudioProcessStack*>(root);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->groups[0]->stages.count(), 3);
    EXPECT_NE(dynamic_cast<qel::CModFilterIIR*>(stack->groups[0]->stages[2]->cells[0]->process), nullptr);
    // The filter states go back on the audio thread, before the builder may destroy the stack.
    root->unlinkAll();
    root->releasePoolBlocks();
    sink->releasePoolBlocks();
    EXPECT_EQ(pool->outstanding, 0);
    destroyGraph();
}

// Every block moves the first band: its section glides, its terminal updates the module, and
// the audio thread allocates nothing once warm.
TEST_F(ModFilterIIRTest, MovingBandsDoNotAllocate)
{
    ASSERT_EQ(build("graph.modFilter", 2, 48000.0), "");
    qel::CAudioParamEntry* freq = collector->getParam("plugin.modMain.freq");
    ASSERT_NE(freq, nullptr);
    CRealtimeCounts total;
    for (int b = 0; b < 400; ++b) {
        // The first band climbs 1 Hz a block, from 500 to 899 Hz. A block of 256 samples lasts
        // about 5.3 ms, shorter than a 25 ms glide, so a new target arrives while the section is
        // still moving.
        const std::vector<double> values = {500.0 + 1.0 * b, 700, 400};
        // The change is built before the probe starts, so allocations made by the test itself are
        // not counted.
        freq->setValue(changeOf(0, 0, values, layoutOf(1), true), nullptr, {});
        // The first 50 blocks are warm-up and go uncounted; the remaining 350 cover both applying
        // the change and processing the block.
        if (b >= 50) CRealtimeProbe::start();
        applyChanges();
        const double v = blockValue(0.5, 256);
        if (b >= 50) {
            const CRealtimeCounts c = CRealtimeProbe::stop();
            total.allocations += c.allocations;
            total.blockingLocks += c.blockingLocks;
            total.fileOps += c.fileOps;
        }
        ASSERT_TRUE(std::isfinite(v));
    }
    // The counts mean something only where the probe works. Elsewhere the test still checks for
    // finite output and for pool blocks that were not returned.
    if (CRealtimeProbe::available()) {
        EXPECT_EQ(total.allocations, 0);
        EXPECT_EQ(total.blockingLocks, 0);
        EXPECT_EQ(total.fileOps, 0);
    }
    destroyGraph();
    EXPECT_EQ(pool->outstanding, 0);
}

}  // namespace
