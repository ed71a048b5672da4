// The AVX variant's transforms of every order against long-double references and against the
// generic variant; every placement of the buffers gives the same bits; scaling flags. Skipped
// where the processor or the system does not run AVX code.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTGeneric.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qel::ffttest {
namespace {

#define QEL_REQUIRE_AVX()                                                                          \
    if (!fftAVXAvailable()) GTEST_SKIP() << "this processor or system does not run AVX code"

class FFTAVXOrder : public ::testing::TestWithParam<int32_t> {};

// One forward and one inverse from aligned, separate buffers set the expected bits; in place,
// sources and destinations 8 or 16 bytes off, and no work buffer must reproduce them exactly.
TEST_P(FFTAVXOrder, MatchesReferenceAndGenericInEveryPlacement)
{
    QEL_REQUIRE_AVX();
    checkOrderInEveryPlacement(GetParam(), fftGetSizeAVX, fftInitAVX, fftForwardRealToPackedAVX, fftInverseFromPackedAVX);
}

TEST_P(FFTAVXOrder, ScalingFlags)
{
    QEL_REQUIRE_AVX();
    checkScalingFlags(GetParam(), fftGetSizeAVX, fftInitAVX, fftForwardRealToPackedAVX, fftInverseFromPackedAVX);
}

INSTANTIATE_TEST_SUITE_P(Orders0To20, FFTAVXOrder, ::testing::Range(0, 21),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return "Order" + std::to_string(param.param);
                         });

class FFTAVXBigOrder : public ::testing::TestWithParam<int32_t> {};

TEST_P(FFTAVXBigOrder, RoundTripAndSpotBins)
{
    QEL_REQUIRE_AVX();
    checkBigOrder(GetParam(), fftGetSizeAVX, fftInitAVX, fftForwardRealToPackedAVX, fftInverseFromPackedAVX);
}

INSTANTIATE_TEST_SUITE_P(Orders21To28, FFTAVXBigOrder, ::testing::Range(21, 29),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return "Order" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace qel::ffttest
