// The measuring modules' shared framework: publishing periods from the definition's rate or
// the interface's, records per period with their time stamps, a module that has not had its
// first update, and records that do not depend on how the host slices its blocks.
#include <gtest/gtest.h>

#include <functional>

#include "Audio/Processes/CModMeterCorrModule.h"
#include "Audio/Processes/CModMeterModule.h"
#include "Audio/Processes/CModStatsModule.h"
#include "Audio/Processes/CModStatsPeakModule.h"
#include "Audio/Processes/CModStatsRMSModule.h"
#include "AnalysisModuleFixture.h"

using namespace qeltest;

namespace {

// Counts what it measured; each record carries the samples of its period.
class CountingModule : public qel::CModStatsModule {
public:
    void update() override
    {
        if (!isConfigChanged) return;
        enabled = true;
        CModStatsModule::prepare();
    }
    void resetStats() override
    {
        ++resets;
        measured = 0;
    }
    void measure() override { measured += runLength; }
    qel::CAudioVizData* makeVizData() override
    {
        auto* m = new qel::CAudioVizDataMeter();
        m->value1 = measured;
        measured = 0;
        return m;
    }
    int resets = 0;
    int measured = 0;
};

TEST(ModStatsModule, PeriodIsEvenAndAtLeast32Samples)
{
    struct Row {
        double rate, fps;
        int32_t period;
    } rows[] = {
        {44100, 10, 4410}, {44100, 6, 7350}, {44100, 30, 1470},
        {44096, 10, 4410},  // 4409.6 rounds up
        {44106, 10, 4412},  // 4410.6 rounds to 4411, odd: 4412
        {31, 1, 32},        {64, 2, 32},
        {48000, 1e-12, qel::CModStatsModule::kMaxPeriod},
    };
    for (const Row& r : rows) EXPECT_EQ(qel::CModStatsModule::periodFor(r.rate, r.fps), r.period) << r.rate << "/" << r.fps;
}

class ModStatsModuleTest : public ModuleFixture {};

TEST_F(ModStatsModuleTest, DefinitionRateOrInterfaceRate)
{
    struct Row {
        const char* fps;
        double expected;
        bool fixed;
    } rows[] = {
        {"10", 10, true}, {"12,5", 12.5, true}, {"abc", 30, true},
        {"0", 30, true},  // a rate of 0 would give an endless period
        {"-4", 30, true}, {"", 25, false},
    };
    {
        qel::CSpinLock::CGuard guard(a.env->lock);
        a.env->vizRate = 25;
        a.env->requestedVizRate = 25;
    }
    int n = 0;
    for (const Row& r : rows) {
        AttrList attrs;
        if (*r.fps) attrs.push_back({"fps", r.fps});
        auto* m = add<CountingModule>(("stats" + std::to_string(n++)).c_str(), attrs, 1, 44100);
        EXPECT_EQ(m->fps, r.expected) << "'" << r.fps << "'";
        EXPECT_EQ(m->fpsFixed, r.fixed) << "'" << r.fps << "'";
        EXPECT_NE(m->vizEntry, nullptr);
    }
}

// A sub-block longer than the period gives one record per period, each stamped at the middle
// of its period; the measured runs add up to the block exactly.
TEST_F(ModStatsModuleTest, LongSubBlockPublishesEveryPeriod)
{
    auto* m = add<CountingModule>("stats", {{"fps", "1000"}}, 1, 48000);  // 48 samples per record
    ASSERT_EQ(m->period, 48);
    const Signal silence(1000, 0.0);
    run(m, {silence}, 1000);
    auto records = meters("stats");
    ASSERT_EQ(records.size(), 20u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i]->value1, 48.0);
        EXPECT_NEAR(records[i]->time, (48.0 * double(i) + 24.0) / 48000.0, 1e-12) << i;
    }
    EXPECT_EQ(m->measured, 1000 - 20 * 48);
    EXPECT_EQ(m->countdown, 48 - m->measured);
}

// Without a fixed rate, a faster interface rate is followed at once: an editor shown again
// after it asked for the slowest rate must not wait out a second-long period for its first
// data. A slower one takes effect at the next record.
TEST_F(ModStatsModuleTest, AFasterInterfaceRateIsFollowedAtOnceASlowerAtTheNextRecord)
{
    auto* m = add<CountingModule>("stats", {}, 1, 48000);
    ASSERT_EQ(m->period, 1600);  // 30 records per second
    auto rate = [&](double fps) {
        qel::CSpinLock::CGuard guard(a.env->lock);
        a.env->vizRate = fps;
    };
    rate(1);
    run(m, {Signal(2600, 0.0)});  // the period under way ends, then one of 48000 begins
    rate(40);
    run(m, {Signal(2400, 0.0)});  // cut to 1200 samples from the change
    rate(20);
    run(m, {Signal(3600, 0.0)});  // the 1200 under way, then 2400
    std::vector<double> lengths;
    for (auto& r : meters("stats")) lengths.push_back(r->value1);
    EXPECT_EQ(lengths, std::vector<double>({1600, 1000 + 1200, 1200, 1200, 2400}));
}

TEST_F(ModStatsModuleTest, NothingHappensBeforeTheFirstUpdate)
{
    auto* m = add<CountingModule>("stats", {{"fps", "10"}});
    // A module made again: the host has not run its first update yet.
    m->enabled = false;
    m->period = m->countdown = 0;
    const int resets = m->resets;
    m->prepare();
    EXPECT_EQ(m->resets, resets);
    run(m, {Signal(4096, 0.0)});  // returns instead of looping on a period of 0
    EXPECT_TRUE(meters("stats").empty());
    ModuleFixture::firstUpdate(m);
    EXPECT_EQ(m->period, 4800);
    EXPECT_EQ(m->resets, resets + 1);
}

// Hosts write unchanged values again, every few blocks (automation repeating itself, the
// output-meter type applied anew), and each write flags the parameter. Only a new value may
// restart: a restart every 4096 samples would keep a 4800-sample period from ever ending.
TEST_F(ModStatsModuleTest, OnlyANewValueRestarts)
{
    struct Case {
        const char* name;
        bool meter;
        int32_t index;
        double value;
        double other;
    };
    const Case cases[] = {
        {"rms-ebu", false, qel::CModStatsRMSModule::kUseEbu128, 0.0, 1.0},
        {"rms-window", false, qel::CModStatsRMSModule::kPeakRmsTime, 0.05, 0.1},
        {"meter-ebu", true, qel::CModMeterModule::kUseEbu128, 0.0, 1.0},
        {"meter-rms-time", true, qel::CModMeterModule::kRmsTime, 0.15, 0.3},
    };
    const Signal tone = sine(4096, 0.1, 1000, 48000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::CAudioModule* m = c.meter ? static_cast<qel::CAudioModule*>(add<qel::CModMeterModule>(c.name, {{"fps", "10"}}))
                                       : add<qel::CModStatsRMSModule>(c.name, {{"fps", "10"}});
        set(m, c.index, c.value);
        for (int i = 0; i < 6; ++i) {
            run(m, {tone});
            set(m, c.index, c.value);
        }
        EXPECT_EQ(meters(c.name).size(), 5u) << "24576 samples: five full periods";
        for (int i = 0; i < 6; ++i) {
            run(m, {tone});
            set(m, c.index, i % 2 ? c.value : c.other);
        }
        EXPECT_TRUE(meters(c.name).empty()) << "a new value every 4096 samples restarts each time";
    }
}

TEST(ModStatsModule, OnePoleHasItsCornerWhereItsTimeSaysSo)
{
    // y += (x - y) k is 3 dB down at 1 / (spread * seconds).
    for (double spread : {1.0, 1.362}) {
        for (double seconds : {0.005, 0.15, 2.0}) {
            const double rate = 48000;
            const double k = qel::CModStatsModule::onePoleCoefficient(seconds, rate, spread);
            const double w = 2.0 * M_PI / (spread * seconds * rate);
            const double re = 1.0 - (1.0 - k) * std::cos(w), im = (1.0 - k) * std::sin(w);
            EXPECT_NEAR(k / std::sqrt(re * re + im * im), std::sqrt(0.5), 1e-7) << spread << " " << seconds;
        }
    }
}

// The kernels take many samples at once where their results allow it (the level's ballistics
// four at a time, averages in lanes, the RMS sums by chunk, the true peak's midpoints by
// bounded group) and go sample by sample elsewhere; the loudness meter carries its weighting
// and window from block to block. Sub-blocks of 1, 3 or 7 samples leave them little but the
// latter: on bursts, swells, silence and an over, the records come out as in blocks of 512.
TEST_F(ModStatsModuleTest, RecordsDoNotDependOnTheSubBlocks)
{
    const int n = 48000;
    Signal left = noise(n, 5, 0.6), right = noise(n, 9, 0.4);
    for (int i = 0; i < n; ++i) {
        const int phase = (i / 3000) % 4;
        const double envelope = phase == 0 ? 1.0 : phase == 2 ? 0.0 : 0.05 + 0.3 * (i % 3000) / 3000.0;
        left[size_t(i)] = left[size_t(i)] * envelope + 0.2 * std::sin(2.0 * M_PI * 97.0 * i / 48000.0);
        right[size_t(i)] = 0.7 * left[size_t(i)] + right[size_t(i)] * envelope;
    }
    left[20000] = 1.7;
    using Make = std::function<qel::CAudioModule*(const char*)>;
    using qel::CModMeterModule;
    using qel::CModStatsRMSModule;
    struct Row {
        const char* name;
        Make make;
    } rows[] = {
        {"plain", [this](const char* name) -> qel::CAudioModule* {
             auto* m = add<CModMeterModule>(name, {{"fps", "30"}});
             set(m, CModMeterModule::kRmsTime, 0.05);
             set(m, CModMeterModule::kRelease, 0.3);
             set(m, CModMeterModule::kPeakTime, 0.5);
             return m;
         }},
        {"loudness meter", [this](const char* name) -> qel::CAudioModule* {
             auto* m = add<CModMeterModule>(name, {{"fps", "30"}});
             set(m, CModMeterModule::kUseEbu128, 1.0);
             return m;
         }},
        {"instant", [this](const char* name) -> qel::CAudioModule* {
             auto* m = add<CModMeterModule>(name, {{"fps", "30"}});
             set(m, CModMeterModule::kRmsTime, 0.0);
             return m;
         }},
        {"difference", [this](const char* name) -> qel::CAudioModule* {
             auto* m = add<CModMeterModule>(name, {{"fps", "6"}, {"is-diff", "true"}}, 2, 48000.0, 0, -1);
             set(m, CModMeterModule::kRmsTime, 0.2);
             return m;
         }},
        {"correlation", [this](const char* name) -> qel::CAudioModule* {
             return add<qel::CModMeterCorrModule>(name, {{"fps", "30"}}, 2, 48000.0, 0, -1);
         }},
        {"rms", [this](const char* name) -> qel::CAudioModule* {
             auto* m = add<CModStatsRMSModule>(name, {{"fps", "10"}});
             set(m, CModStatsRMSModule::kPeakRmsTime, 0.01);
             return m;
         }},
        {"loudness", [this](const char* name) -> qel::CAudioModule* {
             auto* m = add<CModStatsRMSModule>(name, {{"fps", "10"}});
             set(m, CModStatsRMSModule::kUseEbu128, 1.0);
             return m;
         }},
        {"true-peak", [this](const char* name) -> qel::CAudioModule* {
             return add<qel::CModStatsPeakModule>(name, {{"fps", "30"}});
         }},
    };
    auto valuesOf = [this](const std::string& name) {
        std::vector<double> v;
        for (const auto& r : meters(name)) {
            v.push_back(r->value1);
            v.push_back(r->value2);
        }
        return v;
    };
    for (const Row& r : rows) {
        const std::string whole = std::string(r.name) + "-512";
        run(r.make(whole.c_str()), {left, right}, 512);
        const std::vector<double> expected = valuesOf(whole);
        ASSERT_GT(expected.size(), 10u) << r.name;
        for (int step : {1, 3, 7}) {
            const std::string sliced = std::string(r.name) + "-" + std::to_string(step);
            run(r.make(sliced.c_str()), {left, right}, step);
            const std::vector<double> got = valuesOf(sliced);
            ASSERT_EQ(got.size(), expected.size()) << sliced;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], expected[i], 1e-9 * std::fabs(expected[i]) + 1e-300) << sliced << " value " << i;
        }
    }
}

}  // namespace
