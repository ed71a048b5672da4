// The decimated splitter's powers (the mean of the two squares around a sample plus its block's
// correction): a tone's mean square without the ripple an average of 0.1 s would keep, any
// signal's mean square on average, and the same bits however the stream is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Audio/Processes/CDecimatedSplitter.h"
#include "Audio/Processes/CModStatsModule.h"

namespace {

using qel::CDecimatedSplitter;

// The powers the splitter gives for x, cut into calls of the lengths `cuts` cycles through,
// p[i] being the power paired with x[i] (that of the sample delay() before it).
std::vector<double> powersOf(CDecimatedSplitter& s, const std::vector<double>& x, const std::vector<int32_t>& cuts)
{
    std::vector<double> p(x.size());
    double corrections[CDecimatedSplitter::kMaxCorrections];
    size_t cut = 0;
    for (size_t at = 0; at < x.size();) {
        const int32_t n = int32_t(std::min<size_t>(size_t(cuts[cut++ % cuts.size()]), x.size() - at));
        const int32_t phase = s.position, lead = s.leadingDelay(), trail = s.trailingDelay();
        const std::vector<double> before(s.history, s.history + trail);
        s.take(x.data() + at, n, corrections);
        const auto sample = [&](int64_t t) { return t < 0 ? before[size_t(t + trail)] : x[at + size_t(t)]; };
        for (int32_t i = 0; i < n; ++i) {
            const double a = sample(i - lead), b = sample(i - trail);
            p[at + size_t(i)] = 0.5 * (a * a + b * b) + corrections[(phase + i) / s.factor];
        }
        s.advance(x.data() + at, n);
        at += size_t(n);
    }
    return p;
}

// A tone's power averaged as the RMS meter's 0.1 s average takes it stays at its mean square
// within 0.02 dB (where the squares alone ripple by up to 0.7 dB at 20 Hz), from 20 Hz to
// 15 kHz, at the rates and factors the meter uses.
TEST(DecimatedSplitter, TonesKeepTheirMeanSquareThroughTheAverage)
{
    struct Case {
        double rate;
        int32_t factor;
    };
    for (const Case c : {Case{44100.0, 16}, Case{48000.0, 16}, Case{96000.0, 32}, Case{192000.0, 32}}) {
        const double k = qel::CModStatsModule::onePoleCoefficient(0.1, c.rate, 1.362);
        for (double hz = 20.0; hz <= 15000.0; hz *= std::pow(2.0, 1.0 / 3.0)) {
            CDecimatedSplitter s;
            s.design(c.rate, c.factor);
            s.clearStates();
            const int32_t n = int32_t(1.5 * c.rate);
            std::vector<double> x(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 0.5 * std::sin(2.0 * M_PI * hz * i / c.rate + 0.3);
            const std::vector<double> p = powersOf(s, x, {512});
            double average = 0.0, lo = HUGE_VAL, hi = -HUGE_VAL;
            for (int32_t i = 0; i < n; ++i) {
                average += (p[size_t(i)] - average) * k;
                if (i > n * 2 / 3) {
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

// Noise, a loud low tone in noise that sinks below 10 Hz, and clicks: the powers sum to the
// squares (the chains keep the band's power, the comb and the corrections only move it), once
// the chains have rung out after the signal.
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
        CDecimatedSplitter s;
        s.design(48000.0, 16);
        s.clearStates();
        const std::vector<double> p = powersOf(s, x, {512, 300, 17});
        double power = 0.0, square = 0.0;
        for (const double v : p) power += v;
        for (const double v : x) square += v * v;
        EXPECT_NEAR(power / square, 1.0, 1e-6);
    }
}

// A stream cut one way or another gives each sample the same power to the bit, and leaves the
// same state behind.
TEST(DecimatedSplitter, CutsDoNotChangeTheBits)
{
    const int32_t n = 20000;
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 0.6 * std::sin(2.0 * M_PI * 61.0 * i / 44100.0) + d(gen);
    CDecimatedSplitter whole, cut;
    whole.design(44100.0, 16);
    cut.design(44100.0, 16);
    whole.clearStates();
    cut.clearStates();
    const std::vector<double> a = powersOf(whole, x, {512});
    const std::vector<double> b = powersOf(cut, x, {1, 7, 16, 33, 250, 3, 512, 15});
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_EQ(whole.correction, cut.correction);
    EXPECT_TRUE(std::equal(whole.history, whole.history + whole.trailingDelay(), cut.history));
}

}  // namespace
