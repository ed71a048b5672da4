// The decimated splitter's block powers (a block's mean square plus the band's correction): a
// tone's mean square without the ripple an average of 0.1 s would keep, any signal's mean square
// on average, never above the recent peak, and the same bits however the stream is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CDecimatedSplitter.h"
#include "Audio/Processes/CModStatsModule.h"

namespace {

using qel::CDecimatedSplitter;

// The block powers the splitter gives for x, cut into calls of the lengths `cuts` cycles through.
std::vector<double> powersOf(CDecimatedSplitter& s, const std::vector<double>& x, const std::vector<int32_t>& cuts,
                             int32_t lanes = 0)
{
    std::vector<double> p;
    double powers[CDecimatedSplitter::kOutLength], largest[CDecimatedSplitter::kOutLength];
    size_t cut = 0;
    for (size_t at = 0; at < x.size();) {
        const int32_t n = int32_t(std::min<size_t>(size_t(cuts[cut++ % cuts.size()]), x.size() - at));
        const int32_t blocks = s.take(x.data() + at, n, powers, largest, nullptr, lanes);
        p.insert(p.end(), powers, powers + blocks);
        at += size_t(n);
    }
    return p;
}

CDecimatedSplitter designed(double rate, int32_t factor)
{
    CDecimatedSplitter s;
    s.design(rate, factor);
    s.clearStates();
    return s;
}

// A tone's power averaged as the RMS meter's 0.1 s average takes it, a step a block, stays at its
// mean square within 0.02 dB (where the squares alone ripple by up to 0.7 dB at 20 Hz), from
// 20 Hz to 15 kHz, at the rates and factors the meter uses.
TEST(DecimatedSplitter, TonesKeepTheirMeanSquareThroughTheAverage)
{
    struct Case {
        double rate;
        int32_t factor;
    };
    for (const Case c : {Case{44100.0, 16}, Case{48000.0, 16}, Case{96000.0, 32}, Case{192000.0, 32}}) {
        const double k = qel::CModStatsModule::onePoleCoefficient(0.1, c.rate, 1.362);
        const double blockK = 1.0 - std::pow(1.0 - k, c.factor);
        for (double hz = 20.0; hz <= 15000.0; hz *= std::pow(2.0, 1.0 / 3.0)) {
            CDecimatedSplitter s = designed(c.rate, c.factor);
            const int32_t n = int32_t(1.5 * c.rate);
            std::vector<double> x(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 0.5 * std::sin(2.0 * M_PI * hz * i / c.rate + 0.3);
            const std::vector<double> p = powersOf(s, x, {512});
            double average = 0.0, lo = HUGE_VAL, hi = -HUGE_VAL;
            for (size_t b = 0; b < p.size(); ++b) {
                average += (p[b] - average) * blockK;
                if (b > p.size() * 2 / 3) {
                    lo = std::min(lo, average);
                    hi = std::max(hi, average);
                }
            }
            const double limit = 0.125 * (std::pow(10.0, 0.02 / 10.0) - 1.0);
            EXPECT_NEAR(lo, 0.125, limit) << hz << " Hz at " << c.rate;
            EXPECT_NEAR(hi, 0.125, limit) << hz << " Hz at " << c.rate;
        }
    }
}

// Noise, a loud low tone in noise that sinks below 10 Hz, and clicks: the block powers sum to the
// squares (the chains keep the band's power, the corrections only move it), once the chains have
// rung out after the signal.
TEST(DecimatedSplitter, EverySignalKeepsItsPower)
{
    const int32_t n = 48000 * 4;
    std::mt19937 gen(5);
    std::normal_distribution<double> white(0.0, 0.3);
    std::vector<std::vector<double>> signals(3, std::vector<double>(static_cast<size_t>(n + 48000 * 4), 0.0));
    double brown = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double w = white(gen);
        brown = 0.999 * brown + 0.05 * w;
        signals[0][size_t(i)] = w;
        signals[1][size_t(i)] = 0.8 * std::sin(2.0 * M_PI * 37.0 * i / 48000.0) + brown + 0.1 * w;
        signals[2][size_t(i)] = i % 4800 == 0 ? 1.0 : 0.0;
    }
    for (const std::vector<double>& x : signals) {
        CDecimatedSplitter s = designed(48000.0, 16);
        const std::vector<double> p = powersOf(s, x, {512, 300, 17});
        double power = 0.0, square = 0.0;
        for (const double v : p) power += 16.0 * v;
        for (const double v : x) square += v * v;
        EXPECT_NEAR(power / square, 1.0, 1e-6);
    }
}

// A stream cut one way or another gives each block the same power to the bit, and leaves the
// same state behind.
TEST(DecimatedSplitter, CutsDoNotChangeTheBits)
{
    const int32_t n = 20000;
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 0.6 * std::sin(2.0 * M_PI * 61.0 * i / 44100.0) + d(gen);
    for (const int32_t factor : {16, 32}) {
        CDecimatedSplitter whole = designed(44100.0, factor), cut = designed(44100.0, factor);
        const std::vector<double> a = powersOf(whole, x, {512});
        const std::vector<double> b = powersOf(cut, x, {1, 7, 16, 33, 250, 3, 512, 15});
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
        EXPECT_EQ(whole.position, cut.position);
        EXPECT_TRUE(std::equal(whole.blockSums, whole.blockSums + CDecimatedSplitter::kTaps - 1, cut.blockSums));
        EXPECT_EQ(whole.largest, cut.largest);
    }
}

// Every build the processor runs gives the baseline's bits, so a reading does not depend on the
// processor; on a loud tone in noise, and on samples subnormal or near overflow.
TEST(DecimatedSplitter, EveryBuildGivesTheBaselinesBits)
{
    std::vector<int32_t> builds;
    if (qel::CAnalysisKernels::avx()) builds.push_back(4);
    if (qel::CAnalysisKernels::avx512()) builds.push_back(8);
    if (builds.empty()) GTEST_SKIP() << "AVX code cannot run here";
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    for (const double scale : {1.0, 1e-160, 1e150}) {
        std::vector<double> x(20000);
        for (size_t i = 0; i < x.size(); ++i) x[i] = scale * (0.7 * std::sin(2.0 * M_PI * 53.0 * double(i) / 48000.0) + d(gen));
        for (const int32_t factor : {16, 32}) {
            CDecimatedSplitter base = designed(48000.0, factor);
            const std::vector<double> a = powersOf(base, x, {512, 77}, 1);
            for (const int32_t lanes : builds) {
                CDecimatedSplitter other = designed(48000.0, factor);
                const std::vector<double> b = powersOf(other, x, {512, 77}, lanes);
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i << ", " << lanes << " lanes, scale " << scale;
            }
        }
    }
}

}  // namespace
