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

double tolerance(int32_t order) { return 4e-16 * (order + 2) * std::sqrt(std::ldexp(1.0, order)) * 4; }

using BuildOrder = std::tuple<int, int32_t>;

std::string caseName(const ::testing::TestParamInfo<BuildOrder>& param)
{
    return std::string(builds[std::get<0>(param.param)].name) + "_Order" + std::to_string(std::get<1>(param.param));
}

class FFTSSEOrder : public ::testing::TestWithParam<BuildOrder> {};

// One forward and one inverse from aligned, separate buffers set the expected bits; in place,
// sources and destinations 8 or 16 bytes off, and no work buffer must reproduce them exactly.
TEST_P(FFTSSEOrder, MatchesReferenceAndGenericInEveryPlacement)
{
    const Build& b = builds[std::get<0>(GetParam())];
    QEL_REQUIRE_BUILD(b);
    const int32_t order = std::get<1>(GetParam());
    const std::size_t n = std::size_t(1) << order;
    const Reference& ref = referenceFor(order);
    const BuiltSpec sse(order, 8, 8, b.kernels.getSize, b.kernels.init);
    ASSERT_EQ(sse.status, fftStatusOk);
    ASSERT_TRUE(sse.guardsIntact);
    GuardedBuffer work(std::size_t(std::max(sse.workBytes, 1)), 24);

    GuardedBuffer src(n * sizeof(double), 0), dst(n * sizeof(double), 0);
    std::copy(ref.x.begin(), ref.x.end(), src.doubles());
    ASSERT_EQ(b.kernels.forward(src.doubles(), dst.doubles(), sse.spec, work.bytes()), 0);
    EXPECT_TRUE(std::equal(ref.x.begin(), ref.x.end(), src.doubles())) << "source was modified";
    const std::vector<double> spectrum(dst.doubles(), dst.doubles() + n);
    double worst = 0;
    for (std::size_t i = 0; i < ref.bins.size(); ++i) {
        const std::complex<double> want(double(ref.values[i].real()), double(ref.values[i].imag()));
        worst = std::max(worst, std::abs(packedBin(spectrum.data(), n, ref.bins[i]) - want));
    }
    EXPECT_LE(worst, tolerance(order)) << "forward bins differ from the reference";

    const BuiltSpec generic(order, 8, 8, fftGetSizeGeneric, fftInitGeneric);
    std::vector<double> genericSpectrum(n);
    ASSERT_EQ(fftForwardRealToPackedGeneric(ref.x.data(), genericSpectrum.data(), generic.spec, nullptr), 0);
    worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(genericSpectrum[i] - spectrum[i]));
    EXPECT_LE(worst, tolerance(order)) << "the variants disagree";

    GuardedBuffer back(n * sizeof(double), 0);
    ASSERT_EQ(b.kernels.inverse(spectrum.data(), back.doubles(), sse.spec, work.bytes()), 0);
    const std::vector<double> signal(back.doubles(), back.doubles() + n);
    worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(signal[i] - double(n) * ref.x[i]));
    EXPECT_LE(worst, tolerance(order) * double(n)) << "inverse of the forward result is not N x";

    struct Placement {
        const char* what;
        std::size_t srcOffset, dstOffset;
        bool inPlace, nullWork;
    };
    const Placement placements[] = {
        {"in place", 0, 0, true, false},         {"in place, 8 bytes off", 8, 0, true, false},
        {"source 8 bytes off", 8, 0, false, false}, {"destination 8 bytes off", 0, 8, false, false},
        {"destination 16 bytes off", 0, 16, false, false}, {"no work buffer", 0, 0, false, true},
    };
    for (const bool inverse : {false, true}) {
        const std::vector<double>& input = inverse ? spectrum : ref.x;
        const std::vector<double>& want = inverse ? signal : spectrum;
        auto run = inverse ? b.kernels.inverse : b.kernels.forward;
        for (const Placement& p : placements) {
            GuardedBuffer from(n * sizeof(double), p.srcOffset), to(n * sizeof(double), p.dstOffset);
            std::copy(input.begin(), input.end(), from.doubles());
            double* out = p.inPlace ? from.doubles() : to.doubles();
            ASSERT_EQ(run(from.doubles(), out, sse.spec, p.nullWork ? nullptr : work.bytes()), 0);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), out))
                << (inverse ? "inverse, " : "forward, ") << p.what << ": not the same bits";
            EXPECT_TRUE(from.guardIntact() && to.guardIntact()) << p.what;
        }
    }
    EXPECT_TRUE(work.guardIntact()) << "transform wrote past the queried work size";
}

// Flags 1, 2 and 4 scale the one direction or both; a forward then inverse returns the signal.
TEST_P(FFTSSEOrder, ScalingFlags)
{
    const Build& b = builds[std::get<0>(GetParam())];
    QEL_REQUIRE_BUILD(b);
    const int32_t order = std::get<1>(GetParam());
    const std::size_t n = std::size_t(1) << order;
    const Reference& ref = referenceFor(order);
    const BuiltSpec plain(order, 8, 8, b.kernels.getSize, b.kernels.init);
    std::vector<double> unscaled(n);
    ASSERT_EQ(b.kernels.forward(ref.x.data(), unscaled.data(), plain.spec, nullptr), 0);
    for (const int32_t flag : {1, 2, 4}) {
        const BuiltSpec built(order, flag, 8, b.kernels.getSize, b.kernels.init);
        ASSERT_EQ(built.status, fftStatusOk);
        const double fs = flag == 1 ? 1.0 / double(n) : flag == 4 ? 1.0 / std::sqrt(double(n)) : 1.0;
        std::vector<double> y(n);
        ASSERT_EQ(b.kernels.forward(ref.x.data(), y.data(), built.spec, nullptr), 0);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(y[i] - unscaled[i] * fs));
        EXPECT_LE(worst, tolerance(order) * fs) << "flag " << flag;
        ASSERT_EQ(b.kernels.inverse(y.data(), y.data(), built.spec, nullptr), 0);
        worst = 0;
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(y[i] - ref.x[i]));
        EXPECT_LE(worst, tolerance(order)) << "flag " << flag << ": round trip";
    }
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
