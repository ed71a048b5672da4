// The AVX variant's transforms of every order against long-double references and against the
// generic variant; every placement of the buffers gives the same bits; scaling flags. Skipped
// where the processor or the system does not run AVX code.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTGeneric.h"
#include "FFTTestSupport.h"
#include "RealtimeProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The analyser transforms on the audio thread with its own work buffer: then no order
// allocates, waits or touches a file. Without one, an order that needs it allocates per call
// (the probe sees it, so it is counting), and a failed allocation is reported before anything
// is written.
FFTAllocHook savedAvxAlloc;
void* failingAvxAlloc(std::size_t) { return nullptr; }

TEST(FFTAVXRealtime, TransformsWithAWorkBufferNeitherAllocateNorBlock)
{
    QEL_REQUIRE_AVX();
    for (const int32_t order : {4, 6, 9, 13, 17, 18, 19, 20}) {
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec built(order, 8, 8, fftGetSizeAVX, fftInitAVX);
        ASSERT_EQ(built.status, fftStatusOk);
        std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)));
        std::vector<double> x = randomSignal(n, 11), y(n), magnitudes(n / 2 + 1);
        qeltest::CRealtimeProbe::start();
        const int32_t forward = fftForwardRealToPackedAVX(x.data(), y.data(), built.spec, work.data());
        const int32_t inverse = fftInverseFromPackedAVX(y.data(), y.data(), built.spec, work.data());
        const int32_t spectrum = fftForwardMagnitudesAVX(x.data(), x.data(), y.data(), magnitudes.data(), built.spec, work.data());
        const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
        EXPECT_EQ(forward, 0);
        EXPECT_EQ(inverse, 0);
        EXPECT_EQ(spectrum, 0);
        if (built.workBytes == 0) continue;
        if (qeltest::CRealtimeProbe::available()) {
            EXPECT_TRUE(counts.clean()) << "order " << order << ": " << counts.allocations << " allocations, "
                                        << counts.blockingLocks << " blocking locks, " << counts.fileOps
                                        << " file operations";
            qeltest::CRealtimeProbe::start();
            EXPECT_EQ(fftForwardRealToPackedAVX(x.data(), y.data(), built.spec, nullptr), 0);
            EXPECT_GE(qeltest::CRealtimeProbe::stop().allocations, 1) << "the probe missed the per-call buffer";
        }
        savedAvxAlloc = fftAllocHook;
        fftAllocHook = failingAvxAlloc;
        std::fill(y.begin(), y.end(), 0.0);
        EXPECT_EQ(fftForwardRealToPackedAVX(x.data(), y.data(), built.spec, nullptr), fftStatusNoMemory);
        EXPECT_EQ(fftInverseFromPackedAVX(x.data(), y.data(), built.spec, nullptr), fftStatusNoMemory);
        fftAllocHook = savedAvxAlloc;
        for (double v : y) ASSERT_EQ(v, 0.0) << "order " << order << ": written despite the failure";
    }
}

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
