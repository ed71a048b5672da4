// The loudness weighting a block at a time against its sample-by-sample filter: runs of every
// length (the tail included) one after another, in place, at two rates, agreeing within the
// rounding of the high pass's states (some 10^4 times its output here); and every build alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CKWeightingFilter.h"

using qel::CKWeightingFilter;

namespace {

TEST(KWeightingFilter, BlocksAgreeWithTheSampleBySampleFilter)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        CKWeightingFilter bySample = {}, byBlock = {};
        bySample.design(rate);
        bySample.clearStates();
        byBlock = bySample;
        // A low tone under noise: the high pass's slow states matter.
        std::vector<double> x(4000);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * std::sin(0.003 * double(i)) + 0.3 * u(gen);
        std::vector<double> expected(x.size()), got(x.size());
        for (size_t i = 0; i < x.size(); ++i) expected[i] = bySample.run(x[i]);
        // Runs of 0 to 13 samples in turn, then what is left in one; every other run in place.
        size_t at = 0;
        for (int32_t k = 0; at < x.size(); ++k) {
            const int32_t n = k < 200 ? k % 14 : int32_t(x.size() - at);
            if (k % 2) {
                std::copy(x.begin() + long(at), x.begin() + long(at) + n, got.begin() + long(at));
                byBlock.runBlock(got.data() + at, got.data() + at, n);
            } else {
                byBlock.runBlock(x.data() + at, got.data() + at, n);
            }
            at += size_t(n);
        }
        double largest = 0.0;
        for (double v : expected) largest = std::max(largest, std::fabs(v));
        ASSERT_GT(largest, 0.3);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-9 * largest) << i;
        // The high pass's states are far larger than its output near 0 Hz: each within rounding
        // of its own size.
        for (const auto& [blockState, sampleState] : {std::pair(byBlock.highPass.w1, bySample.highPass.w1),
                                            std::pair(byBlock.highPass.w2, bySample.highPass.w2),
                                            std::pair(byBlock.shelf.w1, bySample.shelf.w1),
                                            std::pair(byBlock.shelf.w2, bySample.shelf.w2)})
            EXPECT_NEAR(blockState, sampleState, 1e-8 * std::fabs(sampleState));
    }
}

// Every build the processor runs gives the baseline's bits, outputs and states, on runs of every
// length and in place.
TEST(KWeightingFilter, EveryBuildGivesTheBaselinesBits)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(3000);
    for (double& v : x) v = u(gen);
    auto runAll = [&x](int32_t lanes, CKWeightingFilter f) {
        std::vector<double> y(x.size());
        size_t at = 0;
        for (int32_t k = 0; at < x.size(); ++k) {
            const int32_t n = k < 120 ? k % 19 : int32_t(x.size() - at);
            std::copy(x.begin() + long(at), x.begin() + long(at) + n, y.begin() + long(at));
            f.runBlockBy(lanes, y.data() + at, y.data() + at, n);
            at += size_t(n);
        }
        y.insert(y.end(), {f.highPass.w1, f.highPass.w2, f.shelf.w1, f.shelf.w2});
        return y;
    };
    CKWeightingFilter f = {};
    f.design(48000.0);
    f.clearStates();
    const std::vector<double> baseline = runAll(1, f);
    std::vector<int32_t> builds;
    if (qel::CAnalysisKernels::avx()) builds.push_back(4);
    if (qel::CAnalysisKernels::avx512()) builds.push_back(8);
    if (builds.empty()) GTEST_SKIP() << "this processor runs the baseline build only";
    for (int32_t lanes : builds) {
        const std::vector<double> got = runAll(lanes, f);
        ASSERT_EQ(got.size(), baseline.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(std::memcmp(&got[i], &baseline[i], sizeof(double)), 0) << lanes << " lanes, at " << i;
    }
}

}  // namespace
