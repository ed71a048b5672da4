// Correlation meter: known readings for related, independent and silent channels, and its
// averaging coefficient.
#include <gtest/gtest.h>

#include "Audio/Processes/CModMeterCorrModule.h"
#include "AnalysisModuleFixture.h"

using namespace qeltest;
using qel::CModMeterCorrModule;

namespace {

class ModMeterCorrModuleTest : public ModuleFixture {};

TEST_F(ModMeterCorrModuleTest, ReadingsOfRelatedAndUnrelatedChannels)
{
    const Signal x = noise(48000 * 3, 11);
    struct Row {
        const char* name;
        Signal second;
        int inputs;
        double expected;
        double tolerance;
    } rows[] = {
        {"equal", x, 2, 1.0, 1e-9},
        {"inverted", scaled(x, -1.0), 2, -1.0, 1e-9},
        {"independent", noise(48000 * 3, 12), 2, 0.0, 0.02},
        {"silent", Signal(x.size(), 0.0), 2, 0.0, 1e-12},
        {"single", {}, 1, 1.0, 1e-9},  // one input correlates with itself
    };
    for (const Row& r : rows) {
        auto* m = add<CModMeterCorrModule>(r.name, {{"is-terminal-whole", "true"}}, r.inputs);
        m->channel = -1;
        set(m, CModMeterCorrModule::kAvgTime, 0.5);  // the declared default
        std::vector<Signal> signals = {x};
        if (r.inputs == 2) signals.push_back(r.second);
        run(m, signals);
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

}  // namespace
