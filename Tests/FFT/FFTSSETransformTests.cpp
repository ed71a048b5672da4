// The SSSE3 and SSE4.1 variants' transforms of every order against long-double references and
// the generic variant; every placement of the buffers gives the same bits; scaling flags; the
// two builds agree to the bit wherever they compute alike; the large-order driver's paths.
#include "FFT/FFTGeneric.h"
#include "FFT/SSE/FFTSSE.h"
#include "FFTTestSupport.h"
#include "RealtimeProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace qel::ffttest {
namespace {

struct Build {
    const char* name;
    const FFTSSEKernels& kernels;
    bool (*available)();
};
const Build builds[] = {{"SSSE3", fftSSSE3Kernels, fftSSSE3Available}, {"SSE41", fftSSE41Kernels, fftSSE41Available}};

#define QEL_REQUIRE_BUILD(b) \
    if (!(b).available()) GTEST_SKIP() << "this processor does not run " << (b).name << " code"

using BuildOrder = std::tuple<int, int32_t>;

std::string caseName(const ::testing::TestParamInfo<BuildOrder>& param)
{
    return std::string(builds[std::get<0>(param.param)].name) + "_Order" + std::to_string(std::get<1>(param.param));
}

class FFTSSEOrder : public ::testing::TestWithParam<BuildOrder> {};

TEST_P(FFTSSEOrder, MatchesReferenceAndGenericInEveryPlacement)
{
    const Build& b = builds[std::get<0>(GetParam())];
    QEL_REQUIRE_BUILD(b);
    checkOrderInEveryPlacement(std::get<1>(GetParam()), b.kernels.getSize, b.kernels.init, b.kernels.forward,
                               b.kernels.inverse);
}

TEST_P(FFTSSEOrder, ScalingFlags)
{
    const Build& b = builds[std::get<0>(GetParam())];
    QEL_REQUIRE_BUILD(b);
    checkScalingFlags(std::get<1>(GetParam()), b.kernels.getSize, b.kernels.init, b.kernels.forward, b.kernels.inverse);
}

// Every order of the SSSE3 build; the SSE4.1 build where its results differ from the SSSE3
// build's (elsewhere FFTSSEKernels.BuildsAgreeToTheBitWhereTheyComputeAlike holds it to them).
std::vector<BuildOrder> everyOrderOfOneBuild()
{
    std::vector<BuildOrder> cases;
    for (int32_t order = 0; order <= 20; ++order) cases.emplace_back(0, order);
    for (const int32_t order : {17, 18, 20}) cases.emplace_back(1, order);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Orders0To20, FFTSSEOrder, ::testing::ValuesIn(everyOrderOfOneBuild()), caseName);

// The analyser transforms on the audio thread with its own work buffer: then no order of
// either build allocates, waits or touches a file; without a work buffer the probe does see
// the per-call allocation, so it is counting.
TEST(FFTSSERealtime, TransformsWithAWorkBufferNeitherAllocateNorBlock)
{
    for (const Build& b : builds) {
        QEL_REQUIRE_BUILD(b);
        for (const int32_t order : {4, 6, 9, 13, 17, 18, 19}) {
            const std::size_t n = std::size_t(1) << order;
            const BuiltSpec built(order, 8, 8, b.kernels.getSize, b.kernels.init);
            ASSERT_EQ(built.status, fftStatusOk);
            std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)));
            std::vector<double> x = randomSignal(n, 11), y(n);
            qeltest::CRealtimeProbe::start();
            const int32_t forward = b.kernels.forward(x.data(), y.data(), built.spec, work.data());
            const int32_t inverse = b.kernels.inverse(y.data(), y.data(), built.spec, work.data());
            const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
            EXPECT_EQ(forward, 0);
            EXPECT_EQ(inverse, 0);
            if (!qeltest::CRealtimeProbe::available()) continue;
            EXPECT_TRUE(counts.clean()) << b.name << " order " << order << ": " << counts.allocations
                                        << " allocations, " << counts.blockingLocks << " blocking locks, "
                                        << counts.fileOps << " file operations";
            if (order < 7) continue;
            qeltest::CRealtimeProbe::start();
            EXPECT_EQ(b.kernels.forward(x.data(), y.data(), built.spec, nullptr), 0);
            EXPECT_GE(qeltest::CRealtimeProbe::stop().allocations, 1) << "the probe missed the per-call buffer";
        }
    }
}

class FFTSSEBigOrder : public ::testing::TestWithParam<BuildOrder> {};

TEST_P(FFTSSEBigOrder, RoundTripAndSpotBins)
{
    const Build& b = builds[std::get<0>(GetParam())];
    QEL_REQUIRE_BUILD(b);
    checkBigOrder(std::get<1>(GetParam()), b.kernels.getSize, b.kernels.init, b.kernels.forward, b.kernels.inverse);
}

INSTANTIATE_TEST_SUITE_P(Orders21To28, FFTSSEBigOrder,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range(21, 29)), caseName);

}  // namespace
}  // namespace qel::ffttest
