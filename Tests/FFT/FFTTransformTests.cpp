// Forward and inverse real transforms of every order against long-double references:
// the packed layout and sign, scaling flags, in-place and out-of-place use, with and
// without a caller work buffer, and misaligned destinations.
#include "FFT/FFTDispatch.h"
#include "FFT/FFTLarge.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

namespace qel::ffttest {
namespace {

enum class Mode { InPlace, OutOfPlace, NullWork, MisalignedDst };

const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::InPlace: return "InPlace";
    case Mode::OutOfPlace: return "OutOfPlace";
    case Mode::NullWork: return "NullWork";
    default: return "MisalignedDst";
    }
}

const BuiltSpec& specFor(int32_t order, int32_t flag)
{
    static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<BuiltSpec>> cache;
    auto& slot = cache[{order, flag}];
    if (!slot) slot = std::make_unique<BuiltSpec>(order, flag);
    return *slot;
}

double forwardScale(int32_t flag, std::size_t n)
{
    return flag == 1 ? 1.0 / double(n) : flag == 4 ? 1.0 / std::sqrt(double(n)) : 1.0;
}

double inverseScale(int32_t flag, std::size_t n)
{
    return flag == 2 ? 1.0 / double(n) : flag == 4 ? 1.0 / std::sqrt(double(n)) : 1.0;
}

using TransformFn = int32_t (*)(const double*, double*, const FFTSpec*, uint8_t*);
TransformFn fwdOrInv(bool inverse) { return inverse ? fftInverseFromPacked : fftForwardRealToPacked; }

uint8_t* alignTo64(uint8_t* p)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63));
}

using TransformCase = std::tuple<int32_t, Mode, int32_t>;

class FFTTransform : public ::testing::TestWithParam<TransformCase> {};

TEST_P(FFTTransform, MatchesReferenceAndRoundTrips)
{
    const auto [order, mode, flag] = GetParam();
    const std::size_t n = std::size_t(1) << order;
    const Reference& ref = referenceFor(order);
    const BuiltSpec& built = specFor(order, flag);
    ASSERT_EQ(built.status, fftStatusOk);
    ASSERT_TRUE(built.guardsIntact);

    // Buffers: the destination sits 8 bytes past a 64-byte boundary when misaligned, the
    // caller's work buffer is exactly the queried size and starts off a boundary.
    GuardedBuffer src(n * sizeof(double), 0);
    GuardedBuffer dstBuffer(n * sizeof(double), mode == Mode::MisalignedDst ? 8 : 0);
    GuardedBuffer work(std::size_t(std::max(built.workBytes, 1)), 24);
    std::copy(ref.x.begin(), ref.x.end(), src.doubles());
    double* in = src.doubles();
    double* out = mode == Mode::InPlace ? in : dstBuffer.doubles();
    uint8_t* workPtr = mode == Mode::NullWork ? nullptr : work.bytes();

    ASSERT_EQ(fftForwardRealToPacked(in, out, built.spec, workPtr), fftStatusOk);
    if (mode != Mode::InPlace) {
        EXPECT_TRUE(std::equal(ref.x.begin(), ref.x.end(), in)) << "source was modified";
    }

    const double fs = forwardScale(flag, n), is = inverseScale(flag, n);
    const double tolerance = 4e-16 * (order + 2) * std::sqrt(double(n)) * 4;
    double worst = 0;
    for (std::size_t i = 0; i < ref.bins.size(); ++i) {
        const std::complex<double> got = packedBin(out, n, ref.bins[i]);
        const std::complex<double> want(double(ref.values[i].real()), double(ref.values[i].imag()));
        worst = std::max(worst, std::abs(got - want * fs));
    }
    EXPECT_LE(worst, tolerance * fs) << "forward bins differ from the reference";

    // Parseval: N sum x^2 = X0^2 + X(N/2)^2 + 2 sum |Xk|^2 over the bins between.
    long double spectral = (long double)out[0] * out[0];
    if (n >= 2) spectral += (long double)out[1] * out[1];
    for (std::size_t i = 2; i < n; ++i) spectral += 2.0L * out[i] * out[i];
    const long double expected = ref.energy * (long double)n * fs * fs;
    EXPECT_NEAR(double(spectral / expected), 1.0, 1e-12);

    // The inverse of the forward result: N x, scaled by both factors.
    double* back = out;
    ASSERT_EQ(fftInverseFromPacked(out, back, built.spec, workPtr), fftStatusOk);
    const double gain = double(n) * fs * is;
    worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(back[i] - ref.x[i] * gain));
    EXPECT_LE(worst, tolerance * gain) << "inverse of the forward result is not N x";

    EXPECT_TRUE(dstBuffer.guardIntact());
    EXPECT_TRUE(src.guardIntact());
    EXPECT_TRUE(work.guardIntact()) << "transform wrote past the queried work size";
}

INSTANTIATE_TEST_SUITE_P(
    Orders0To20, FFTTransform,
    ::testing::Combine(::testing::Range(0, 21),
                       ::testing::Values(Mode::InPlace, Mode::OutOfPlace, Mode::NullWork,
                                         Mode::MisalignedDst),
                       ::testing::Values(1, 2, 4, 8)),
    [](const ::testing::TestParamInfo<TransformCase>& param) {
        return "Order" + std::to_string(std::get<0>(param.param)) + "_" +
               modeName(std::get<1>(param.param)) + "_Flag" +
               std::to_string(std::get<2>(param.param));
    });

// An out-of-place inverse reads the packed spectrum without touching it, from a source
// that is not 16-byte aligned.
TEST(FFTTransformSingle, InverseLeavesItsSourceAlone)
{
    for (int32_t order : {3, 6, 9, 14, 17}) {
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec built(order, 8);
        const auto spectrum = randomSignal(n, 5);
        GuardedBuffer src(n * sizeof(double), 8), dst(n * sizeof(double), 0);
        std::copy(spectrum.begin(), spectrum.end(), src.doubles());
        ASSERT_EQ(fftInverseFromPacked(src.doubles(), dst.doubles(), built.spec, nullptr), 0);
        EXPECT_TRUE(std::equal(spectrum.begin(), spectrum.end(), src.doubles())) << order;
        // Forward of the result gives N times the spectrum back.
        ASSERT_EQ(fftForwardRealToPacked(dst.doubles(), dst.doubles(), built.spec, nullptr), 0);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(dst.doubles()[i] - double(n) * spectrum[i]));
        EXPECT_LE(worst, 1e-13 * double(n) * (order + 1)) << order;
    }
}

TEST(FFTTransformSingle, SmallOrdersExactly)
{
    struct Case {
        int32_t order;
        std::vector<double> input, forward;
    };
    const Case cases[] = {
        {0, {7.5}, {7.5}},
        {1, {3, 1}, {4, 2}},
        {2, {1, 2, 3, 4}, {10, -2, -2, 2}},
        // 8 points: DC 36, Nyquist -4, X1 = -4 + 9.657i, X2 = -4 + 4i, X3 = -4 + 1.657i.
        {3, {1, 2, 3, 4, 5, 6, 7, 8},
         {36, -4, -4, 9.65685424949238, -4, 4, -4, 1.6568542494923806}},
    };
    for (const Case& c : cases) {
        const BuiltSpec built(c.order, 8);
        std::vector<double> out(c.input.size());
        ASSERT_EQ(fftForwardRealToPacked(c.input.data(), out.data(), built.spec, nullptr), 0);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.forward[i], 1e-12) << c.order;
        std::vector<double> back(out.size());
        ASSERT_EQ(fftInverseFromPacked(out.data(), back.data(), built.spec, nullptr), 0);
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR(back[i], double(out.size()) * c.input[i], 1e-12) << c.order;
    }
    // The inverse of order 1 is the same butterfly: [4, 2] gives [6, 2].
    const BuiltSpec one(1, 8);
    const double packed[2] = {4, 2};
    double signal[2];
    ASSERT_EQ(fftInverseFromPacked(packed, signal, one.spec, nullptr), 0);
    EXPECT_EQ(signal[0], 6);
    EXPECT_EQ(signal[1], 2);
}

TEST(FFTTransformSingle, ImpulseGivesFlatSpectrum)
{
    for (int32_t order : {4, 6, 7, 12, 16, 18}) {
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec built(order, 8);
        std::vector<double> x(n, 0.0), spectrum(n);
        x[0] = 1;
        ASSERT_EQ(fftForwardRealToPacked(x.data(), spectrum.data(), built.spec, nullptr), 0);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            const auto bin = packedBin(spectrum.data(), n, k);
            ASSERT_NEAR(bin.real(), 1.0, 1e-13) << order << " bin " << k;
            ASSERT_NEAR(bin.imag(), 0.0, 1e-13) << order << " bin " << k;
        }
        ASSERT_EQ(fftInverseFromPacked(spectrum.data(), spectrum.data(), built.spec, nullptr), 0);
        EXPECT_NEAR(spectrum[0], double(n), 1e-9);
        for (std::size_t i = 1; i < n; ++i) ASSERT_NEAR(spectrum[i], 0.0, 1e-9) << order;
    }
}

// Where the buffers sit decides only which scratch the passes use (the destination or the
// work buffer) and how the large orders reach bit-reversed order (folded into the rows'
// first pass, or a permutation of its own): the arithmetic is the same, so every result
// must agree to the bit with the aligned out-of-place run.
TEST(FFTTransformSingle, ResultsDoNotDependOnPlacement)
{
    enum Placement { InPlace, SourceOff16, DestinationOff16, NoWorkBuffer };
    for (int32_t order : {1, 5, 6, 7, 8, 10, 11, 12, 15, 16, 17, 18, 19, 20}) {
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec built(order, 8);
        ASSERT_EQ(built.status, fftStatusOk);
        std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)));
        const auto x = randomSignal(n, 300 + uint64_t(order));
        for (const bool inverse : {false, true}) {
            auto run = fwdOrInv(inverse);
            GuardedBuffer src(n * sizeof(double), 0), dst(n * sizeof(double), 0);
            std::copy(x.begin(), x.end(), src.doubles());
            ASSERT_EQ(run(src.doubles(), dst.doubles(), built.spec, work.data()), 0);
            const std::vector<double> want(dst.doubles(), dst.doubles() + n);
            for (const Placement placement : {InPlace, SourceOff16, DestinationOff16, NoWorkBuffer}) {
                GuardedBuffer from(n * sizeof(double), placement == SourceOff16 ? 8 : 0);
                GuardedBuffer to(n * sizeof(double), placement == DestinationOff16 ? 8 : 0);
                std::copy(x.begin(), x.end(), from.doubles());
                double* out = placement == InPlace ? from.doubles() : to.doubles();
                uint8_t* w = placement == NoWorkBuffer ? nullptr : work.data();
                ASSERT_EQ(run(from.doubles(), out, built.spec, w), 0);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), out))
                    << "order " << order << (inverse ? " inverse" : " forward") << ", placement "
                    << placement;
                EXPECT_TRUE(from.guardIntact() && to.guardIntact());
            }
        }
    }
}

// The large-order driver out of place (its rows gather through the bit reversal) against
// the same driver in place (a permutation first), both directions.
TEST(FFTTransformSingle, LargeDriverOutOfPlaceMatchesInPlace)
{
    for (int32_t order : {16, 17, 18, 19}) {
        const int32_t m = order - 1;
        const std::size_t values = std::size_t(1) << m;
        const BuiltSpec built(order, 8);
        ASSERT_EQ(built.status, fftStatusOk);
        std::vector<uint8_t> work(std::size_t(built.workBytes));
        uint8_t* w = alignTo64(work.data());
        const auto z = randomSignal(2 * values, 700 + uint64_t(order));
        for (const bool inverse : {false, true}) {
            auto driver = inverse ? fftLargeInverse : fftLargeForward;
            GuardedBuffer src(2 * values * sizeof(double), 0), dst(2 * values * sizeof(double), 0);
            std::copy(z.begin(), z.end(), src.doubles());
            driver(built.spec, src.doubles(), dst.doubles(), m, w);
            EXPECT_TRUE(std::equal(z.begin(), z.end(), src.doubles())) << "source was modified";
            std::vector<double> inPlace(z);
            driver(built.spec, inPlace.data(), inPlace.data(), m, w);
            EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), dst.doubles()))
                << "order " << order << (inverse ? " inverse" : " forward");
            EXPECT_TRUE(dst.guardIntact());
        }
    }
}

class FFTBigOrder : public ::testing::TestWithParam<int32_t> {};

TEST_P(FFTBigOrder, RoundTripAndSpotBins)
{
    checkBigOrder(GetParam(), fftGetSize, fftInit, fftForwardRealToPacked, fftInverseFromPacked);
}

INSTANTIATE_TEST_SUITE_P(Orders21To28, FFTBigOrder, ::testing::Range(21, 29),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return "Order" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace qel::ffttest
