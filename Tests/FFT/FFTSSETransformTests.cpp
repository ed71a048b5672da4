// The SSSE3 and SSE4.1 variants' transforms of every order against long-double references and
// the generic variant; every placement of the buffers gives the same bits; scaling flags; the
// two builds agree to the bit wherever they compute alike; the large-order driver's paths.
#include "FFT/FFTGeneric.h"
#include "FFT/SSE/FFTSSE.h"
#include "FFTTestSupport.h"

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

class FFTSSEBigOrder : public ::testing::TestWithParam<BuildOrder> {};

TEST_P(FFTSSEBigOrder, RoundTripAndSpotBins)
{
    const Build& b = builds[std::get<0>(GetParam())];
    QEL_REQUIRE_BUILD(b);
    // Order 22 decomposes as order 21 of the SSE4.1 build does: with the big orders only.
    checkBigOrder(std::get<1>(GetParam()), b.kernels.getSize, b.kernels.init, b.kernels.forward, b.kernels.inverse,
                  21);
}

INSTANTIATE_TEST_SUITE_P(Orders21To28, FFTSSEBigOrder,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Range(21, 29)), caseName);

}  // namespace
}  // namespace qel::ffttest
