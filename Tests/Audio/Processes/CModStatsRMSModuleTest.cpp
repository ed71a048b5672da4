// RMS and loudness statistics: window lengths, RMS and crest factor of known signals, the
// gated integrated loudness with its partial first blocks and a quiet passage.
#include <gtest/gtest.h>

#include "Audio/Processes/CModStatsRMSModule.h"
#include "AnalysisModuleFixture.h"

using namespace qeltest;
using qel::CModStatsRMSModule;

namespace {

class ModStatsRMSModuleTest : public ModuleFixture {
protected:
    CModStatsRMSModule* loudness(const char* name)
    {
        auto* m = add<CModStatsRMSModule>(name, {{"fps", "10"}});
        set(m, CModStatsRMSModule::kUseEbu128, 1.0);
        return m;
    }
};

TEST_F(ModStatsRMSModuleTest, LengthsFollowTheRate)
{
    auto* m = add<CModStatsRMSModule>("rms44", {{"fps", "10"}}, 1, 44100);
    set(m, CModStatsRMSModule::kUseEbu128, 1.0);
    EXPECT_EQ(m->blockSize, 17640);
    EXPECT_EQ(m->hopLength, 4410);
    EXPECT_EQ(m->crestDelay, 5513);
    EXPECT_EQ(m->windowLength, 2205);
    auto* n = loudness("rms48");
    EXPECT_EQ(n->blockSize, 19200);
    EXPECT_EQ(n->hopLength, 4800);
    // "peak-rms-time" 0 gives a window of one sample, not an empty one.
    set(n, CModStatsRMSModule::kPeakRmsTime, 0.0);
    EXPECT_EQ(n->windowLength, 1);
    run(n, {sine(9600, 1.0, 1000, 48000)});
    for (const auto& r : meters("rms48")) EXPECT_TRUE(std::isfinite(r->value2));
}

TEST_F(ModStatsRMSModuleTest, RmsAndLargestCrestFactor)
{
    auto* m = add<CModStatsRMSModule>("rms", {{"fps", "10"}});
    run(m, {Signal(48000, 0.5)});
    auto steady = lastMeter("rms");
    EXPECT_NEAR(steady.value1, 0.5, 1e-12);
    EXPECT_NEAR(steady.value2, 1.0, 1e-12);

    // 2 s at 0.1, then full scale: the crest peaks when the 50-ms window is first full of it.
    set(m, CModStatsRMSModule::kReset, 1.0);
    Signal s(96000, 0.1);
    s.resize(96000 + 4800, 1.0);
    run(m, {s});
    auto burst = lastMeter("rms");
    EXPECT_NEAR(burst.value2, 1.0 / std::sqrt((96000 * 0.01 + 2400) / 98400.0), 1e-9);
    EXPECT_NEAR(burst.value1, std::sqrt((96000 * 0.01 + 4800) / 100800.0), 1e-9);

    // "gain" rescales the RMS from the next record on; the statistics go on.
    set(m, CModStatsRMSModule::kGain, 2.0);
    run(m, {Signal(4800, 0.0)});
    auto gained = lastMeter("rms");
    EXPECT_NEAR(gained.value1, 2.0 * std::sqrt((96000 * 0.01 + 4800) / 105600.0), 1e-9);
    EXPECT_NEAR(gained.value2, burst.value2, 1e-12);
}

TEST_F(ModStatsRMSModuleTest, LoudnessOfASineBuildsUpFromPartialBlocks)
{
    auto* m = loudness("rms");
    run(m, {sine(48000 * 4, 1.0, 1000, 48000)});
    std::vector<double> values;
    for (const auto& r : meters("rms")) values.push_back(r->value1);
    ASSERT_EQ(values.size(), 40u);
    EXPECT_EQ(values[3], 0.0) << "no integrated value before 500 ms";
    // Blocks 1-3 carry 0.25, 0.5 and 0.75 of the steady power: (0.25 + 0.5 + 0.75 + 1 + 1) / 5.
    EXPECT_NEAR(values[4], std::sqrt(0.5) * std::sqrt(0.7), 0.002);
    // At 4 s, 40 blocks: (1.5 + 37) / 40.
    EXPECT_NEAR(values[39], std::sqrt(0.5) * std::sqrt(38.5 / 40), 0.002);

    auto* silent = loudness("silence");
    run(silent, {Signal(48000 * 2, 0.0)});
    for (const auto& r : meters("silence")) EXPECT_EQ(r->value1, 0.0) << "all below the absolute gate";
}

// A passage 20 dB quieter stays below the relative gate: the integrated value is that of the
// loud passage alone; without the gate it would fall to about 0.5.
TEST_F(ModStatsRMSModuleTest, QuietPassageIsGatedOut)
{
    auto* loudOnly = loudness("loud");
    const Signal loud = sine(48000 * 6, 1.0, 1000, 48000);
    run(loudOnly, {loud});
    const double reference = lastMeter("loud").value1;
    EXPECT_NEAR(reference, std::sqrt(0.5), 0.015);

    auto* m = loudness("mixed");
    Signal s = loud;
    const Signal quiet = sine(48000 * 6, 0.1, 1000, 48000);
    s.insert(s.end(), quiet.begin(), quiet.end());
    run(m, {s});
    // The three blocks that straddle the change still count, slightly diluted.
    EXPECT_NEAR(lastMeter("mixed").value1, reference, 0.015);
}

}  // namespace
