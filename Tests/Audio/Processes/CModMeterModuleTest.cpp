// Level meter: ballistics and the held peak of the plain meter, the difference, compression
// and loudness kernels, and what restarts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CModMeterModule.h"
#include "AnalysisModuleFixture.h"

using namespace qeltest;
using qel::CModMeterModule;

namespace {

class ModMeterModuleTest : public ModuleFixture {
protected:
    // The output meter's declared defaults that differ from the module's own.
    void declaredDefaults(CModMeterModule* m)
    {
        set(m, CModMeterModule::kRmsTime, 0.1);
        set(m, CModMeterModule::kRelease, 0.5);
        set(m, CModMeterModule::kBiasTime, 2.0);
    }
};

// Uniform noise whose loudness alternates: one period of length `period` at full amplitude, then
// two at `quiet`, so the meters attack and release; t counts the samples made.
double burstNoise(uint32_t& seed, int32_t& t, int32_t period, double quiet)
{
    seed = seed * 1664525u + 1013904223u;
    const double burst = (t++ / period) % 3 == 0 ? 1.0 : quiet;
    return burst * (double(seed >> 8) / double(1 << 24) - 0.5);
}

TEST_F(ModMeterModuleTest, SineSettlesAtItsRmsWithItsPeakHeld)
{
    auto* m = add<CModMeterModule>("meter", {{"fps", "10"}});
    declaredDefaults(m);
    run(m, {sine(48000, 1.0, 997, 48000)});
    const auto r = lastMeter("meter");
    EXPECT_NEAR(r.value1, std::sqrt(0.5), 0.005);
    EXPECT_NEAR(r.value2, 1.0, 1e-6);
}

// Attack is instant; release follows its one-pole coefficient, and a release of 0 (the
// module's default) follows the mean square down at once.
TEST_F(ModMeterModuleTest, InstantAttackAndOnePoleRelease)
{
    for (double releaseTime : {0.0, 0.05}) {
        auto* m = add<CModMeterModule>(releaseTime > 0 ? "slow" : "fast", {{"fps", "1000"}});
        set(m, CModMeterModule::kRmsTime, 0.0);  // the mean square is the sample's square
        set(m, CModMeterModule::kRelease, releaseTime);
        run(m, {Signal(480, 0.5)});
        EXPECT_DOUBLE_EQ(m->level, 0.25) << "attack";
        run(m, {Signal(480, 0.0)});
        const double k = qel::CModStatsModule::onePoleCoefficient(releaseTime, 48000, 1.362);
        const double expected = releaseTime > 0 ? 0.25 * std::pow(1.0 - k, 480) : 0.0;
        EXPECT_NEAR(m->level, expected, 1e-12) << releaseTime;
        if (releaseTime > 0) {
            EXPECT_GT(expected, 0.01);
        }
    }
}

// The kernel's shortcuts (samples by fours, the average alone without a release) against the
// ballistics sample by sample: the level and the held peak after runs of uneven lengths that
// end inside and across hold steps, on a signal whose bursts make the level attack and release.
TEST_F(ModMeterModuleTest, BallisticsMatchTheSampleBySampleModel)
{
    struct Case {
        const char* name;
        double rmsTime, release;
    };
    const Case cases[] = {{"average, no release", 0.01, 0.0}, {"average and release", 0.01, 0.05}, {"release only", 0.0, 0.05}};
    for (const Case& c : cases) {
        auto* m = add<CModMeterModule>(c.name, {{"fps", "6"}});
        set(m, CModMeterModule::kRmsTime, c.rmsTime);
        set(m, CModMeterModule::kRelease, c.release);
        const double cRms = c.rmsTime > 0 ? qel::CModStatsModule::onePoleCoefficient(c.rmsTime, 48000, 1.362) : 1.0;
        const double cRelease = qel::CModStatsModule::onePoleCoefficient(c.release > 0 ? c.release : 1.0, 48000, 1.362);
        // An average takes the splitter's power, an instant one the square.
        EXPECT_EQ(m->useSplitter, c.rmsTime > 0) << c.name;
        qel::CQuadratureSplitter splitter = m->splitter;
        splitter.clearStates();
        double ms = 0, level = 0, stepPeak = 0, held = 0;
        int32_t countdown = 1200;
        uint32_t seed = 12345;
        const int32_t lengths[] = {5, 1195, 37, 2400, 1, 999, 3, 4000, 7};
        int32_t t = 0;
        for (int32_t length : lengths) {
            Signal x(static_cast<size_t>(length));
            for (double& v : x) {
                v = burstNoise(seed, t, 700, 0.05);
                double p = v * v;
                stepPeak = std::max(stepPeak, p);
                if (c.rmsTime > 0) splitter.power(&v, &p, 1);
                ms += (p - ms) * cRms;
                level = c.release > 0 && ms <= level ? level + (ms - level) * cRelease : ms;
                stepPeak = std::max(stepPeak, level);
                if (--countdown == 0) {
                    held = std::max(held, stepPeak);
                    stepPeak = level;
                    countdown = 1200;
                }
            }
            run(m, {x}, length);
            EXPECT_NEAR(m->level, level, 1e-9 * level) << c.name << " after " << t;
            EXPECT_NEAR(m->heldPeak, held, 1e-9 * held) << c.name << " after " << t;
            EXPECT_NEAR(m->stepPeak, stepPeak, 1e-9 * stepPeak) << c.name << " after " << t;
        }
        EXPECT_GT(held, 0.2) << "the bursts reached the held peak";
    }
}

// The averages slow enough step once a block of the decimated splitter, on the block's power
// (that of the block CDecimatedSplitter::kLateBlocks before the one that ends, weighed with its
// neighbours'), held to the largest square up to the block kBandLate back, falling 1 dB a second;
// the short ones and the quasi-peak meter step sample by sample on the full-rate splitter's. The
// kernel against the splitter's powers taken a sample at a time and the ballistics block by
// block, the held peak from every sample's square, through runs of uneven lengths that end inside
// and across blocks and hold steps.
TEST_F(ModMeterModuleTest, DecimatedBallisticsMatchTheBlockByBlockModel)
{
    struct Case {
        const char* name;
        double rmsTime, release;
        int32_t factor;
    };
    const Case cases[] = {{"0.1 s and release", 0.1, 0.5, 16}, {"0.6 s", 0.6, 0.0, 32}};
    for (const Case& c : cases) {
        auto* m = add<CModMeterModule>(c.name, {{"fps", "6"}});
        set(m, CModMeterModule::kRmsTime, c.rmsTime);
        set(m, CModMeterModule::kRelease, c.release);
        ASSERT_EQ(m->splitterFactor, c.factor) << c.name;
        qel::CDecimatedSplitter splitter = m->lowSplitter;
        splitter.clearStates();
        // The one-pole steps over a block, from the sample's, and the largest square's fall.
        const double k = 1.0 - std::pow(1.0 - m->cRms, c.factor);
        const double kr = c.release > 0 ? 1.0 - std::pow(1.0 - m->cRelease, c.factor) : 1.0;
        const double fall = std::pow(10.0, -0.1 * c.factor / 48000.0);
        double ms = 0, level = 0, stepPeak = 0, held = 0, top = 0;
        std::vector<double> blockLargest(qel::CDecimatedSplitter::kBandLate, 0.0);
        int32_t countdown = 1200;
        uint32_t seed = 777;
        const int32_t lengths[] = {24000, 5, 1195, 37, 2400, 1, 999, 3, 4000, 7, 512, 33};
        int32_t t = 0, blocks = 0;
        double reached = 0.0;
        for (int32_t length : lengths) {
            Signal x(static_cast<size_t>(length));
            for (double& v : x) {
                // A DC that stops abruptly, then bursts of noise over a low tone that now and then
                // stops abruptly.
                const double tone = (t / 3000) % 4 == 3 ? 0.0 : 0.3 * std::sin(2.0 * M_PI * 47.0 * t / 48000.0);
                if (t < 24000) {
                    v = 0.6;
                    ++t;
                } else {
                    v = burstNoise(seed, t, 700, 0.05) + tone;
                }
                double power[qel::CDecimatedSplitter::kOutLength], largest[qel::CDecimatedSplitter::kOutLength];
                stepPeak = std::max(stepPeak, v * v);
                if (splitter.take(&v, 1, power, largest) == 1) {
                    ++blocks;
                    top = std::max(blockLargest.front(), top * fall);
                    blockLargest.erase(blockLargest.begin());
                    blockLargest.push_back(largest[0]);
                    const double unheld = ms + (power[0] - ms) * k;
                    ms = std::min(unheld, top);
                    if (unheld > top) reached = std::max(reached, unheld / top);
                    level = ms > level ? ms : level + (ms - level) * kr;
                    stepPeak = std::max(stepPeak, level);
                }
                if (--countdown == 0) {
                    held = std::max(held, stepPeak);
                    stepPeak = level;
                    countdown = 1200;
                }
            }
            run(m, {x}, length);
            EXPECT_NEAR(m->level, level, 1e-9 * level) << c.name << " after " << t;
            EXPECT_NEAR(m->ms1, ms, 1e-9 * ms) << c.name << " after " << t;
            EXPECT_NEAR(m->heldPeak, held, 1e-9 * held) << c.name << " after " << t;
            EXPECT_NEAR(m->stepPeak, stepPeak, 1e-9 * stepPeak) << c.name << " after " << t;
        }
        EXPECT_EQ(blocks, t / c.factor) << c.name;
        EXPECT_GT(held, 0.2) << "the bursts reached the held peak";
        if (c.rmsTime < 0.5) {
            EXPECT_GT(reached, 1.01) << c.name << ": the largest square held the average after the DC";
        }
    }
    // What needs its chains at the full rate keeps them there: a short average, and the
    // quasi-peak meter, whose every power is held to its peak.
    auto* shortAverage = add<CModMeterModule>("short", {{"fps", "6"}});
    set(shortAverage, CModMeterModule::kRmsTime, 0.01);
    EXPECT_EQ(shortAverage->splitterFactor, 1);
    auto* quasiPeak = add<CModMeterModule>("quasi-peak", {{"fps", "6"}});
    set(quasiPeak, CModMeterModule::kRmsTime, 0.1);
    set(quasiPeak, CModMeterModule::kBallistics, double(CModMeterModule::kQuasiPeak));
    EXPECT_EQ(quasiPeak->splitterFactor, 1);
}

// The builds the processor runs (where the baseline's lanes of four groups are AVX's and
// AVX-512F's too) give the baseline's bits, so a reading does not depend on the processor.
std::vector<int32_t> builds()
{
    std::vector<int32_t> lanes = {1};
    if (qel::CAnalysisKernels::avx()) lanes.push_back(4);
    if (qel::CAnalysisKernels::avx512()) lanes.push_back(8);
    return lanes;
}

TEST(ModMeterPlainChunks, EveryBuildGivesTheBaselinesBits)
{
    if (builds().size() < 2) GTEST_SKIP() << "AVX code cannot run here";
    CModMeterModule m;
    m.rmsTime = 0.01;
    m.release = 0.05;
    m.setupKernel(48000);
    Signal x = noise(4096, 5, 0.9);
    for (size_t i = 0; i < x.size(); ++i) x[i] *= x[i] * ((i / 512) % 2 ? 0.0004 : 1.0);  // the powers
    double ms0 = 0.01, level0 = 0.02, largest0 = 0.0;
    CModMeterModule::plainChunks(m, x.data(), 4096, ms0, level0, largest0, 1);
    EXPECT_GT(largest0, 0.1) << "the loud parts attacked";
    EXPECT_GT(level0, ms0) << "the quiet end is in the release";
    for (const int32_t lanes : builds()) {
        double ms = 0.01, level = 0.02, largest = 0.0;
        CModMeterModule::plainChunks(m, x.data(), 4096, ms, level, largest, lanes);
        EXPECT_EQ(ms, ms0) << lanes;
        EXPECT_EQ(level, level0) << lanes;
        EXPECT_EQ(largest, largest0) << lanes;
    }
}

// A chunk that skips its attacks gives the bits of looking at them, in every build: chunk by
// chunk from a running state, on signals whose average hovers just under the level (a tone in
// noise, where the skipping test is tightest), closes on it slowly, falls to silence or dips
// within chunks, or whose squares are subnormal or near overflow.
TEST(ModMeterPlainChunks, ReleaseOnlyChunksGiveTheBitsOfTheAttacks)
{
    struct Ballistics {
        double rmsTime, release;
    };
    // Down to ballistics so fast that the averages fall far within a chunk.
    const Ballistics ballistics[] = {{0.1, 0.5}, {0.01, 0.05}, {0.002, 0.3}, {0.4, 3.0}, {0.0003, 0.0006}};
    const int32_t n = 24000;
    const Signal hiss = noise(n, 11, 0.5);
    struct Shape {
        const char* name;
        double (*at)(double hiss, int32_t i);
    };
    const Shape shapes[] = {
        {"tone in noise", [](double h, int32_t i) { return 0.6 * std::sin(2.0 * M_PI * 441.0 * i / 48000.0) + h; }},
        {"swelling noise", [](double h, int32_t i) { return h * (1.0 + 0.8 * std::sin(i * 2.0 * M_PI / 9000.0)); }},
        {"noise then silence", [](double h, int32_t i) { return i < 12000 ? h : 0.0; }},
        {"gated noise", [](double h, int32_t i) { return (i * 7 / 45) % 3 ? 0.05 * h : h; }},
        {"subnormal squares", [](double h, int32_t i) { return h * (i % 4000 < 2000 ? 1e-160 : 3e-161); }},
        {"near overflow", [](double h, int32_t i) { return h * (i % 4000 < 2000 ? 1e153 : 2e152); }},
    };
    for (const Ballistics& b : ballistics) {
        CModMeterModule m;
        m.rmsTime = b.rmsTime;
        m.release = b.release;
        m.setupKernel(48000);
        for (const Shape& shape : shapes) {
            Signal x(size_t(n), 0.0);
            for (int32_t i = 0; i < n; ++i) {
                const double v = shape.at(hiss[size_t(i)], i);
                x[size_t(i)] = v * v;  // the powers
            }
            for (const int32_t lanes : builds()) {
                double ms = 0.0, level = 0.0, largest = 0.0, ms0 = 0.0, level0 = 0.0, largest0 = 0.0;
                // The highest level: where a chunk started, or the largest average of those whose
                // attacks were looked at. A skipped chunk's averages stay below its level.
                double highest = 0.0, highest0 = 0.0;
                for (int32_t i = 0; i < n; i += 16) {
                    highest = std::max(highest, level);
                    highest0 = std::max(highest0, level0);
                    CModMeterModule::plainChunks(m, x.data() + i, 16, ms, level, largest, lanes);
                    CModMeterModule::plainChunksUnskipped(m, x.data() + i, 16, ms0, level0, largest0);
                    ASSERT_EQ(level, level0) << shape.name << ", " << b.rmsTime << " s, " << lanes << " lanes, at " << i;
                    ASSERT_EQ(ms, ms0) << shape.name << ", " << b.rmsTime << " s, " << lanes << " lanes, at " << i;
                }
                EXPECT_EQ(std::max(highest, largest), std::max(highest0, largest0)) << shape.name;
                // Whole runs too: the state carried from chunk to chunk inside the kernel.
                double wms = 0.0, wlevel = 0.0, wlargest = 0.0;
                CModMeterModule::plainChunks(m, x.data(), n, wms, wlevel, wlargest, lanes);
                EXPECT_EQ(wlevel, level0) << shape.name << ", " << lanes << " lanes";
                EXPECT_EQ(wms, ms0) << shape.name << ", " << lanes << " lanes";
            }
        }
    }
}

// Without an average (the sample-peak meter) the chunks take the samples and square them
// themselves: the bits of the general steps on the squares looking at every chunk's attacks, in
// every build, chunk by chunk and over whole runs, on signals that hold under the level, fall to
// silence, gate, or whose squares are subnormal or near overflow; `largest` is the largest square.
TEST(ModMeterInstantChunks, GiveTheBitsOfTheGeneralStepsOnTheSquares)
{
    const int32_t n = 24000;
    const Signal hiss = noise(n, 17, 0.5);
    struct Shape {
        const char* name;
        double (*at)(double hiss, int32_t i);
    };
    const Shape shapes[] = {
        {"tone in noise", [](double h, int32_t i) { return 0.6 * std::sin(2.0 * M_PI * 441.0 * i / 48000.0) + h; }},
        {"noise then silence", [](double h, int32_t i) { return i < 12000 ? h : 0.0; }},
        {"gated noise", [](double h, int32_t i) { return (i * 7 / 45) % 3 ? 0.05 * h : h; }},
        {"subnormal squares", [](double h, int32_t i) { return h * (i % 4000 < 2000 ? 1e-160 : 3e-161); }},
        {"near overflow", [](double h, int32_t i) { return h * (i % 4000 < 2000 ? 1e153 : 2e152); }},
    };
    for (const double release : {0.0, 0.05, 1.7}) {
        CModMeterModule m;
        m.rmsTime = 0.0;
        m.release = release;
        m.setupKernel(48000);
        ASSERT_EQ(m.cRms, 1.0);
        for (const Shape& shape : shapes) {
            Signal x(static_cast<size_t>(n)), squares(static_cast<size_t>(n));
            double top = 0.0;
            for (int32_t i = 0; i < n; ++i) {
                x[size_t(i)] = shape.at(hiss[size_t(i)], i);
                squares[size_t(i)] = x[size_t(i)] * x[size_t(i)];
                top = std::max(top, squares[size_t(i)]);
            }
            for (const int32_t lanes : builds()) {
                double ms = 0.0, level = 0.0, largest = 0.0, ms0 = 0.0, level0 = 0.0, largest0 = 0.0;
                for (int32_t i = 0; i < n; i += 16) {
                    CModMeterModule::instantChunks(m, x.data() + i, 16, ms, level, largest, lanes);
                    CModMeterModule::plainChunksUnskipped(m, squares.data() + i, 16, ms0, level0, largest0);
                    ASSERT_EQ(level, level0) << shape.name << ", release " << release << ", " << lanes << " lanes, at " << i;
                    ASSERT_EQ(ms, ms0) << shape.name << ", release " << release << ", " << lanes << " lanes, at " << i;
                }
                EXPECT_EQ(largest, top) << shape.name;
                double wms = 0.0, wlevel = 0.0, wlargest = 0.0;
                CModMeterModule::instantChunks(m, x.data(), n, wms, wlevel, wlargest, lanes);
                EXPECT_EQ(wlevel, level0) << shape.name << ", " << lanes << " lanes";
                EXPECT_EQ(wms, ms0) << shape.name << ", " << lanes << " lanes";
                EXPECT_EQ(wlargest, top) << shape.name << ", " << lanes << " lanes";
            }
        }
    }
}

// Where the level only releases, a chunk skips its attacks: after every chunk of 16 the level
// and the average against the ballistics sample by sample, on noise whose loudness swells and
// fades slowly, so the average keeps closing on the falling level and crossing it.
TEST(ModMeterPlainChunks, ReleaseOnlyChunksMatchTheSampleBySampleModel)
{
    struct Case {
        double rmsTime, release, swell;
    };
    // A fast average against a short release, and the output meter's slow one.
    const Case cases[] = {{0.02, 0.3, 6000.0}, {0.15, 0.5, 24000.0}};
    for (const Case& c : cases)
        for (const int32_t lanes : builds()) {
            CModMeterModule m;
            m.rmsTime = c.rmsTime;
            m.release = c.release;
            m.setupKernel(48000);
            Signal x = noise(48000, 9, 0.9);
            for (size_t i = 0; i < x.size(); ++i) {
                const double v = x[i] * (1.0 + 0.8 * std::sin(double(i) * 2.0 * M_PI / c.swell));
                x[i] = v * v;  // the powers
            }
            double ms = 0.0, level = 0.0, largest = 0.0, modelMs = 0.0, modelLevel = 0.0, modelTop = 0.0;
            int32_t releasing = 0;
            for (size_t i = 0; i < x.size(); i += 16) {
                CModMeterModule::plainChunks(m, x.data() + i, 16, ms, level, largest, lanes);
                for (size_t k = i; k < i + 16; ++k) {
                    modelMs += (x[k] - modelMs) * m.cRms;
                    modelLevel = modelMs > modelLevel ? modelMs : modelLevel + (modelMs - modelLevel) * m.cRelease;
                    modelTop = std::max(modelTop, modelLevel);
                }
                ASSERT_NEAR(std::max(largest, level), modelTop, 1e-12 * modelTop) << "the highest level";
                ASSERT_NEAR(level, modelLevel, 1e-12 * modelLevel) << c.rmsTime << " after " << i + 16 << ", " << lanes << " lanes";
                ASSERT_NEAR(ms, modelMs, 1e-12 * modelMs) << "after " << i + 16;
                releasing += modelLevel > modelMs;
            }
            EXPECT_GT(releasing, 500) << c.rmsTime << ": the level released";
            EXPECT_LT(releasing, 2900) << c.rmsTime << ": and attacked";
        }
}

// A DC and tones below 20 Hz as the RMS types read them, at the output meter's averaging and
// release times and at the K-system's: a DC, from the first sample or after silence and of either
// sign, reads its level once settled and never above it (its RMS is its peak), nor after it stops
// abruptly; tones from 10 Hz read their RMS within 0.02 dB once settled (7 Hz within 0.05 dB, 5 Hz
// within 0.3 dB), and none reads above its peak, not even as it stops at it. The peak marker reads
// the peak.
TEST_F(ModMeterModuleTest, DcAndLowTonesReadTheirRms)
{
    struct Case {
        const char* name;
        double hz, amplitude, silence, tolerance;
    };
    const Case cases[] = {{"DC from the start", 0.0, 0.8, 0.0, 0.02},
                          {"negative DC after silence", 0.0, -0.8, 0.5, 0.02},
                          {"5 Hz", 5.0, 0.5, 0.5, 0.3},
                          {"7 Hz", 7.0, 0.5, 0.5, 0.05},
                          {"10 Hz", 10.0, 0.5, 0.5, 0.02},
                          {"15 Hz", 15.0, 0.5, 0.5, 0.02}};
    const auto db = [](double v) { return 20.0 * std::log10(v); };
    int32_t made = 0;
    for (const double rmsTime : {0.1, 0.6})
        for (const Case& c : cases) {
            const std::string name = "dc" + std::to_string(made++);
            auto* m = add<CModMeterModule>(name.c_str(), {{"fps", "50"}});
            set(m, CModMeterModule::kRmsTime, rmsTime);
            set(m, CModMeterModule::kRelease, rmsTime < 0.5 ? 0.5 : 0.0);
            ASSERT_GT(m->splitterFactor, 1);
            // Three seconds of the signal, a tone ending at its peak, then a second of silence.
            const double seconds = c.hz > 0 ? (std::round(3.0 * c.hz) + 0.25) / c.hz : 3.0;
            const size_t lead = size_t(c.silence * 48000), length = size_t(seconds * 48000);
            Signal x(lead + length + 48000, 0.0);
            for (size_t i = 0; i < length; ++i)
                x[lead + i] = c.hz > 0 ? c.amplitude * std::sin(2.0 * M_PI * c.hz * double(i) / 48000.0) : c.amplitude;
            const double peak = std::fabs(c.amplitude), rms = c.hz > 0 ? peak / std::sqrt(2.0) : peak;
            const std::vector<Signal> signals{x};
            double highest = 0.0, highestPeak = 0.0, steadyLow = HUGE_VAL, steadyHigh = 0.0;
            for (size_t at = 0; at < x.size(); at += 512) {
                runBlock({m}, signals, at, int32_t(std::min<size_t>(512, x.size() - at)));
                const double t = double(at + 512) / 48000.0 - c.silence;
                for (const auto& r : meters(name)) {
                    highest = std::max(highest, r->value1);
                    highestPeak = std::max(highestPeak, r->value2);
                    if (t > 1.5 && t <= seconds) {
                        steadyLow = std::min(steadyLow, r->value1);
                        steadyHigh = std::max(steadyHigh, r->value1);
                    }
                }
            }
            const std::string what = std::string(c.name) + ", " + std::to_string(rmsTime) + " s";
            EXPECT_LE(highest, (c.hz > 0 ? peak : rms) * (1.0 + 1e-9)) << what << ": the level, never above " << (c.hz > 0 ? "the peak" : "the DC");
            EXPECT_NEAR(db(steadyLow), db(rms), c.tolerance) << what << ": settled, lowest";
            EXPECT_NEAR(db(steadyHigh), db(rms), c.tolerance) << what << ": settled, highest";
            EXPECT_NEAR(highestPeak, peak, 1e-6 * peak) << what << ": the peak marker";
        }
}

// A click holds the peak for the peak time: H steps of round(0.025 R) samples after the
// step that took it; then the largest step still in the window shows.
TEST_F(ModMeterModuleTest, ClickIsHeldForThePeakTime)
{
    auto* m = add<CModMeterModule>("meter", {{"fps", "6"}}, 1, 44100);
    set(m, CModMeterModule::kRmsTime, 0.0);
    ASSERT_EQ(m->step, 1103);
    ASSERT_EQ(m->holdSteps, 40);
    Signal s(size_t(1103 * 60), 0.0);
    s[1103 * 2 + 17] = 1.0;   // in step 2
    s[1103 * 12 + 5] = -0.5;  // in step 12
    std::vector<double> held;
    for (int stepIndex = 0; stepIndex < 60; ++stepIndex) {
        run(m, {Signal(s.begin() + 1103 * stepIndex, s.begin() + 1103 * (stepIndex + 1))});
        held.push_back(m->heldPeak);
    }
    EXPECT_EQ(held[1], 0.0);
    EXPECT_EQ(held[2], 1.0);
    EXPECT_EQ(held[41], 1.0) << "39 further steps still hold it";
    EXPECT_EQ(held[42], 0.25) << "40 further steps: gone; the click of step 12 is the largest left";
    EXPECT_EQ(held[51], 0.25);
    EXPECT_EQ(held[52], 0.0);
    double v1 = 0, v2 = 0;
    m->heldPeak = 0.25;
    m->stepPeak = 0.0;
    m->computeLevels(&v1, &v2);
    EXPECT_DOUBLE_EQ(v2, 0.5) << "the peak is reported as an amplitude";
}

TEST_F(ModMeterModuleTest, DifferenceOfTwoSignals)
{
    struct Row {
        const char* name;
        bool inverted;
        bool bias;
        double factor;  // second input = factor x first
        double expected;
    } rows[] = {
        {"same", false, false, 1.0, 1.0},         {"same-inverted", true, false, 1.0, 1.0},
        {"louder", false, false, 2.0, 0.5},       {"louder-inverted", true, false, 2.0, 2.0},
        {"bias", false, true, 2.0, 1.0},  // the slow reference absorbs a constant difference
    };
    const Signal x = noise(48000 * 6, 7);
    for (const Row& r : rows) {
        AttrList attrs = {{"fps", "6"}, {"is-diff", "true"}};
        if (r.inverted) attrs.push_back({"is-inverted", "true"});
        auto* m = add<CModMeterModule>(r.name, attrs, 2);
        set(m, CModMeterModule::kRmsTime, 0.2);
        set(m, CModMeterModule::kUseBias, r.bias ? 1.0 : 0.0);
        set(m, CModMeterModule::kBiasTime, 0.5);
        run(m, {x, scaled(x, r.factor)});
        const auto v = lastMeter(r.name);
        EXPECT_NEAR(v.value1, r.expected, 0.01 * r.expected) << r.name;
    }
}

// A silent side is infinitely far below the other from the first record on, and stays so:
// neither a start from equal averages nor a floor puts it at a level that depends on the time
// since the start or on the live side's level. Two silent sides read alike. Silence as the
// host's silent inputs arrive (the graph's anti-denormal noise, about -253 dBFS, on each side
// its own) is silence too: two such sides must not read a balance of their noise.
TEST_F(ModMeterModuleTest, ADifferenceWithASilentSideIsInfiniteAtOnce)
{
    struct Row {
        const char* name;
        bool inverted;
        double first, second;  // amplitudes of the two inputs
        double expected;
        bool noiseFloor = false;  // a silent side carries noise far below any signal
    } rows[] = {
        {"second silent", false, 1.0, 0.0, HUGE_VAL},
        {"second silent, inverted", true, 1.0, 0.0, 0.0},
        {"first silent", false, 0.0, 0.5, 0.0},
        {"first silent, inverted", true, 0.0, 0.5, HUGE_VAL},
        {"both silent", true, 0.0, 0.0, 1.0},
        {"both at the noise floor", false, 0.0, 0.0, 1.0, true},
        {"second at the noise floor", false, 1.0, 0.0, HUGE_VAL, true},
    };
    const Signal x = noise(48000 * 4, 11);
    const Signal floorA = scaled(noise(48000 * 4, 12), 2e-13), floorB = scaled(noise(48000 * 4, 13), 3e-13);
    for (const Row& r : rows) {
        AttrList attrs = {{"fps", "6"}, {"is-diff", "true"}};
        if (r.inverted) attrs.push_back({"is-inverted", "true"});
        auto* m = add<CModMeterModule>(r.name, attrs, 2);
        set(m, CModMeterModule::kRmsTime, 3.0);
        for (int seconds : {0, 3}) {
            SCOPED_TRACE(seconds);
            // 0.2 s, then 3.2 s of both inputs (three seconds more the second time).
            const Signal a(x.begin(), x.begin() + 9600 + seconds * 48000);
            Signal first = scaled(a, r.first), second = scaled(a, r.second);
            if (r.noiseFloor) {
                if (r.first == 0.0) first.assign(floorA.begin(), floorA.begin() + long(a.size()));
                if (r.second == 0.0) second.assign(floorB.begin(), floorB.begin() + long(a.size()));
            }
            run(m, {first, second});
            EXPECT_EQ(lastMeter(r.name).value1, r.expected) << r.name;
        }
    }
}

TEST_F(ModMeterModuleTest, CompareInputComesFromPortOne)
{
    auto* m = add<CModMeterModule>("io", {{"fps", "6"}, {"is-diff", "true"}}, 1);
    Hosted* h = hostOf(m);
    qel::CAudioProcessPort* port = h->host->getPort(1);
    ASSERT_NE(port, nullptr);
    qel::CAudioChannel other[2];
    other[0].index = 1;  // another channel of the same tag
    other[1].index = 0;  // the matching one
    port->channelPointers[0] = &other[0];
    port->channelPointers[1] = &other[1];
    port->channelCount = 2;
    set(m, CModMeterModule::kRmsTime, 0.1);  // a restart looks the compared signal up again
    EXPECT_EQ(m->compareInput, &port->channelPointers[1]);
    port->channelCount = 1;
    set(m, CModMeterModule::kRmsTime, 0.2);
    EXPECT_EQ(m->compareInput, &port->channelPointers[0]) << "the last channel of the same tag";
    port->channelCount = 0;
    set(m, CModMeterModule::kRmsTime, 0.1);
    EXPECT_EQ(m->compareInput, m->inputs[0]) << "a single input compares with itself";
}

// The level against its own slow average: a drop shows at once and recovers as the average
// follows; silence afterwards leaves a finite reading.
TEST_F(ModMeterModuleTest, CompressionFallsAtOnceAndRecovers)
{
    auto* m = add<CModMeterModule>("comp", {{"fps", "20"}, {"is-compression", "true"}});
    set(m, CModMeterModule::kRmsTime, 0.05);
    set(m, CModMeterModule::kRelease, 0.2);
    set(m, CModMeterModule::kBiasTime, 0.5);
    set(m, CModMeterModule::kUseBias, 1.0);
    auto reading = [m] {
        double v1 = 0, v2 = 0;
        m->computeLevels(&v1, &v2);
        return v1;
    };
    const Signal loud = noise(48000 * 4, 3, 0.5);
    run(m, {loud});
    EXPECT_NEAR(reading(), 1.0, 0.05) << "steady: the level is its own average";
    run(m, {scaled(Signal(loud.begin(), loud.begin() + 1440), 0.5)});
    EXPECT_LT(reading(), 0.65) << "30 ms after a 6 dB drop";
    run(m, {scaled(Signal(loud.begin(), loud.begin() + 48000 * 3), 0.5)});
    EXPECT_NEAR(reading(), 1.0, 0.06) << "recovered once the average followed";
    run(m, {Signal(48000 * 4, 0.0)});
    for (const auto& r : meters("comp"))
        EXPECT_TRUE(std::isfinite(r->value1) && std::isfinite(r->value2)) << r->value1 << " " << r->value2;
}

TEST_F(ModMeterModuleTest, LoudnessOfAFullScaleSineIsMinus3Lufs)
{
    auto* m = add<CModMeterModule>("loud", {{"fps", "10"}});
    set(m, CModMeterModule::kRmsTime, 0.4);
    set(m, CModMeterModule::kUseEbu128, 1.0);
    ASSERT_EQ(m->windowLength, 19200);
    run(m, {sine(48000, 1.0, 1000, 48000)});
    const auto r = lastMeter("loud");
    EXPECT_NEAR(r.value1, std::sqrt(0.5), 0.0005);
    EXPECT_NEAR(20 * std::log10(r.value1), -3.01, 0.01);
    EXPECT_NEAR(r.value2, 1.0, 1e-3) << "the sample peak";

    // A loudness type's gain puts its target at 0 LU: it moves the loudness, while the peak
    // stays a sample peak in dBFS (the peak's own trim still applies).
    const double target = std::pow(10.0, 23.0 / 20.0);
    set(m, CModMeterModule::kGain, target);
    set(m, CModMeterModule::kPeakGain, 0.5);
    run(m, {sine(48000, 1.0, 1000, 48000)});
    const auto shifted = lastMeter("loud");
    EXPECT_NEAR(shifted.value1, std::sqrt(0.5) * target, 0.0005 * target);
    EXPECT_NEAR(shifted.value2, 0.5, 1e-3);
}

// The loudness meter's window and held peak against the definition sample by sample: the
// window sum of the last W weighted squares (all of them while it fills), the step's largest
// magnitude, the largest of the last H steps; runs of uneven lengths that end inside and
// across hold steps, window wraps and fills, on a signal whose bursts rise and fall.
TEST_F(ModMeterModuleTest, LoudnessWindowMatchesTheSampleBySampleModel)
{
    auto* m = add<CModMeterModule>("loud", {{"fps", "6"}});
    set(m, CModMeterModule::kRmsTime, 0.01);
    set(m, CModMeterModule::kPeakTime, 0.1);
    set(m, CModMeterModule::kUseEbu128, 1.0);
    ASSERT_EQ(m->windowLength, 480);
    ASSERT_EQ(m->holdSteps, 4);
    qel::CKWeightingFilter model = m->weighting;
    model.clearStates();
    std::vector<double> squares;
    std::vector<double> steps(4, 0.0);
    double stepPeak = 0;
    int32_t countdown = 1200;
    uint32_t seed = 99;
    const int32_t lengths[] = {5, 1195, 37, 2400, 1, 479, 3, 4000, 481, 7, 960, 1300};
    int32_t t = 0;
    for (int32_t length : lengths) {
        Signal x(static_cast<size_t>(length));
        for (double& v : x) {
            v = burstNoise(seed, t, 900, 0.03);
            const double y = model.run(v);
            squares.push_back(y * y);
            stepPeak = std::max(stepPeak, std::fabs(v));
            if (--countdown == 0) {
                steps.erase(steps.begin());
                steps.push_back(stepPeak);
                stepPeak = 0;
                countdown = 1200;
            }
        }
        run(m, {x}, length);
        double sum = 0;
        for (size_t i = squares.size() > 480 ? squares.size() - 480 : 0; i < squares.size(); ++i) sum += squares[i];
        const double held = *std::max_element(steps.begin(), steps.end());
        EXPECT_NEAR(m->level, sum, 1e-9 * sum) << "after " << t;
        EXPECT_EQ(m->heldPeak, held) << "after " << t;
        EXPECT_EQ(m->stepPeak, stepPeak) << "after " << t;
    }
}

// "rms-time" 0 is inside the declared range: the loudness window is one sample, not zero
// (which divided by zero and wrapped its index below the buffer).
TEST_F(ModMeterModuleTest, ZeroLoudnessWindowIsOneSample)
{
    auto* m = add<CModMeterModule>("loud", {{"fps", "100"}});
    set(m, CModMeterModule::kUseEbu128, 1.0);
    set(m, CModMeterModule::kRmsTime, 0.0);
    EXPECT_EQ(m->windowLength, 1);
    run(m, {sine(4800, 1.0, 1000, 48000)});
    for (const auto& r : meters("loud")) {
        EXPECT_TRUE(std::isfinite(r->value1));
        EXPECT_LE(r->value1, 1.05);
    }
}

TEST_F(ModMeterModuleTest, GainKeepsTheHeldPeakAndTimingRestarts)
{
    auto* m = add<CModMeterModule>("meter", {{"fps", "10"}});
    run(m, {sine(9600, 1.0, 997, 48000)});
    const double held = m->heldPeak;
    ASSERT_NEAR(held, 1.0, 1e-3);
    set(m, CModMeterModule::kGain, 2.0);
    set(m, CModMeterModule::kPeakGain, 0.25);
    EXPECT_EQ(m->heldPeak, held);
    double v1 = 0, v2 = 0;
    m->computeLevels(&v1, &v2);
    EXPECT_NEAR(v2, 0.5, 1e-3) << "a full-scale peak x 2 x 0.25";
    set(m, CModMeterModule::kPeakTime, 2.0);
    EXPECT_EQ(m->heldPeak, 0.0);
    EXPECT_EQ(m->holdSteps, 80);
}

// While the builder defers, a restart that needs other memory leaves the meter silent until
// the builder has made it; the records then start from a fresh restart.
TEST_F(ModMeterModuleTest, MemoryForARestartComesFromTheBuilder)
{
    qel::CAudioProcessBuilder builder;
    builder.setDeferred(true);
    context.builder = &builder;
    auto* m = add<CModMeterModule>("meter", {{"fps", "100"}});
    EXPECT_EQ(m->kernel, nullptr);
    run(m, {sine(4800, 1.0, 1000, 48000)});
    EXPECT_TRUE(meters("meter").empty());
    std::thread([&builder] { builder.runPending(); }).join();
    run(m, {sine(4800, 1.0, 1000, 48000)});
    EXPECT_EQ(meters("meter").size(), 10u);
    set(m, CModMeterModule::kUseEbu128, 1.0);  // a 0.15-s window on top of the hold history
    EXPECT_EQ(m->kernel, nullptr);
    run(m, {sine(4800, 1.0, 1000, 48000)});
    EXPECT_TRUE(meters("meter").empty());
    std::thread([&builder] { builder.runPending(); }).join();
    run(m, {sine(4800, 1.0, 1000, 48000)});
    EXPECT_EQ(meters("meter").size(), 10u);
    EXPECT_EQ(m->kernel, &CModMeterModule::meterKernelLoudness);
    set(m, CModMeterModule::kUseEbu128, 0.0);
    EXPECT_EQ(m->kernel, &CModMeterModule::meterKernelPlain) << "less memory: no wait";
    for (Hosted* h : hosted) destroy(h);
    hosted.clear();
    builder.runPending();
    context.builder = nullptr;
}

}  // namespace
