// Correlation meter: known readings for related, independent and silent channels, none for a
// channel alone, its averaging coefficient, and its averages taken in one pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Audio/Processes/CModMeterCorrModule.h"
#include "AnalysisModuleFixture.h"

using namespace qeltest;
using qel::CModMeterCorrModule;

namespace {

class ModMeterCorrModuleTest : public ModuleFixture {};

// A silent side reads 0, also where it carries the anti-denormal noise (about -253 dBFS) of a
// silent input; one channel alone publishes nothing: correlated with itself it would read +1
// whatever it carries.
TEST_F(ModMeterCorrModuleTest, ReadingsOfRelatedAndUnrelatedChannels)
{
    const Signal x = noise(48000 * 3, 11);
    const double antiDenormal = std::pow(10.0, -253.0 / 20.0);
    struct Row {
        const char* name;
        Signal second;
        int inputs;
        double expected;  // NaN: no record
        double tolerance;
    } rows[] = {
        {"equal", x, 2, 1.0, 1e-9},
        {"inverted", scaled(x, -1.0), 2, -1.0, 1e-9},
        {"independent", noise(48000 * 3, 12), 2, 0.0, 0.02},
        {"silent", Signal(x.size(), 0.0), 2, 0.0, 1e-12},
        {"silent with noise", noise(48000 * 3, 13, antiDenormal), 2, 0.0, 0.0},
        {"single", {}, 1, std::nan(""), 0.0},
    };
    for (const Row& r : rows) {
        auto* m = add<CModMeterCorrModule>(r.name, {{"is-terminal-whole", "true"}}, r.inputs);
        m->channel = -1;
        set(m, CModMeterCorrModule::kAvgTime, 0.5);  // the declared default
        std::vector<Signal> signals = {x};
        if (r.inputs == 2) signals.push_back(r.second);
        run(m, signals);
        if (std::isnan(r.expected)) {
            EXPECT_TRUE(meters(r.name).empty()) << r.name;
            continue;
        }
        const auto v = lastMeter(r.name);
        EXPECT_NEAR(v.value1, r.expected, r.tolerance) << r.name;
        EXPECT_EQ(v.value1, v.value2) << r.name;
    }
    auto* quiet = add<CModMeterCorrModule>("both-silent", {}, 2);
    run(quiet, {Signal(9600, 0.0), Signal(9600, 0.0)});
    EXPECT_EQ(lastMeter("both-silent").value1, 0.0);
}

TEST_F(ModMeterCorrModuleTest, AveragingTimeChangesTheCoefficientOnly)
{
    auto* m = add<CModMeterCorrModule>("corr44", {}, 2, 44100);
    EXPECT_NEAR(m->k, 0.0009493880229292654, 1e-16) << "0.15 s at 44.1 kHz (module default)";
    auto* n = add<CModMeterCorrModule>("corr48", {}, 2, 48000);
    set(n, CModMeterCorrModule::kAvgTime, 0.5);
    EXPECT_NEAR(n->k, 0.00026176511956758604, 1e-17);
    const Signal x = noise(9600, 5);
    run(n, {x, x});
    const double e11 = n->e11;
    set(n, CModMeterCorrModule::kAvgTime, 0.2);
    EXPECT_EQ(n->e11, e11) << "the averages continue";
    EXPECT_NEAR(n->correlation, 1.0, 1e-9);
}

// The three averages of one pass: each with the bits of its own pass, and that is the
// sample-by-sample average; runs of every length about the lanes' multiple, in sequence.
TEST(ModMeterCorrPairs, OnePassGivesEachAveragesBits)
{
    const Signal a = noise(4000, 21), b = noise(4000, 22);
    const double c = 0.003;
    const CModMeterCorrModule::CProductLaneWeights weights(c);
    double ya = 0.2, yb = 0.1, yab = -0.05;
    double ea = ya, eb = yb, eab = yab, ma = ya, mb = yb, mab = yab;
    double onlyA = ya, onlyB = yb;
    size_t at = 0;
    for (int32_t n = 0; n <= 70; ++n) {
        const double* x = a.data() + at;
        const double* y = b.data() + at;
        CModMeterCorrModule::onePolesOfPair(x, y, n, c, weights, ya, yb, &yab);
        CModMeterCorrModule::onePolesOfPair(x, y, n, c, weights, onlyA, onlyB, nullptr);
        ea = CModMeterCorrModule::onePoleOfProducts(ea, x, x, n, c, weights);
        eb = CModMeterCorrModule::onePoleOfProducts(eb, y, y, n, c, weights);
        eab = CModMeterCorrModule::onePoleOfProducts(eab, x, y, n, c, weights);
        for (int32_t i = 0; i < n; ++i) {
            ma += (x[i] * x[i] - ma) * c;
            mb += (y[i] * y[i] - mb) * c;
            mab += (x[i] * y[i] - mab) * c;
        }
        ASSERT_EQ(std::memcmp(&ya, &ea, sizeof ya), 0) << n;
        ASSERT_EQ(std::memcmp(&yb, &eb, sizeof yb), 0) << n;
        ASSERT_EQ(std::memcmp(&yab, &eab, sizeof yab), 0) << n;
        ASSERT_NEAR(ya, ma, 1e-12 * std::fabs(ma)) << n;
        ASSERT_NEAR(yb, mb, 1e-12 * std::fabs(mb)) << n;
        ASSERT_NEAR(yab, mab, 1e-12 * std::fabs(mab) + 1e-15) << n;
        // Without the cross products the squares' averages are the same.
        ASSERT_EQ(std::memcmp(&onlyA, &ya, sizeof ya), 0) << n;
        ASSERT_EQ(std::memcmp(&onlyB, &yb, sizeof yb), 0) << n;
        at += size_t(n);
    }
}

}  // namespace

