// The AVX variant's building blocks on their own: real and complex codelets with their known
// vectors and stored constants, the radix-8 constant of the middle orders, the row combining
// of the large orders at both row counts, scaling and zero fill. Skipped where the processor
// or the system does not run AVX code.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTTables.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <sys/mman.h>

namespace qel::ffttest {
namespace {

#define QEL_REQUIRE_AVX()                                                                          \
    if (!fftAVXAvailable()) GTEST_SKIP() << "this processor or system does not run AVX code"

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(FFTAVXKernels, RealCodeletsKnownVectors)
{
    QEL_REQUIRE_AVX();
    struct Case {
        int32_t order;
        bool inverse;
        std::vector<double> input, output;
    };
    const Case cases[] = {
        {0, false, {7.5}, {7.5}},
        {1, false, {3, 1}, {4, 2}},
        {1, true, {3, 1}, {4, 2}},
        {2, false, {1, 0, 0, 0}, {1, 1, 1, 0}},
        {2, false, {0, 1, 0, 0}, {1, -1, 0, -1}},
        {2, true, {10, -2, -2, 2}, {4, 8, 12, 16}},
        {3, false, {1, 2, 3, 4, 5, 6, 7, 8}, {36, -4, -4, 9.65685424949238, -4, 4, -4, 1.6568542494923806}},
    };
    for (const Case& c : cases) {
        const BuiltSpec built(c.order, 8, 8, fftGetSizeAVX, fftInitAVX);
        std::vector<double> out(c.input.size());
        auto run = c.inverse ? fftInverseFromPackedAVX : fftForwardRealToPackedAVX;
        ASSERT_EQ(run(c.input.data(), out.data(), built.spec, nullptr), 0);
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.output[i], 1e-14) << c.order << " " << i;
    }
    // 16 points of a constant: 16 c at DC, zeros elsewhere, the fifth a negative zero.
    const BuiltSpec sixteen(4, 8, 8, fftGetSizeAVX, fftInitAVX);
    std::vector<double> constant(16, 0.25), spectrum(16);
    ASSERT_EQ(fftForwardRealToPackedAVX(constant.data(), spectrum.data(), sixteen.spec, nullptr), 0);
    EXPECT_EQ(spectrum[0], 4.0);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(spectrum[i], 0.0) << i;
    EXPECT_TRUE(std::signbit(spectrum[5]));
    // Order 0 with a scaling flag multiplies by 1.
    const BuiltSpec one(0, 4, 8, fftGetSizeAVX, fftInitAVX);
    double v = 3.25;
    ASSERT_EQ(fftInverseFromPackedAVX(&v, &v, one.spec, nullptr), 0);
    EXPECT_EQ(v, 3.25);
}

// 16, 32 and 64 points in both directions: in place and at 8-byte alignment the same bits,
// the scaled member equal to the plain one on a scaled input, and its round trip.
TEST(FFTAVXKernels, ComplexCodeletsPlacementAndScaling)
{
    QEL_REQUIRE_AVX();
    for (int lg = 4; lg <= 6; ++lg) {
        const std::size_t n = std::size_t(1) << lg;
        const auto z = randomSignal(2 * n, 40 + uint64_t(lg));
        for (const bool inverse : {false, true}) {
            const FFTAVXCodelet plain = (inverse ? complexCodeletInvAVX : complexCodeletFwdAVX)[lg];
            const FFTAVXScaledCodelet scaled = (inverse ? complexCodeletInvScaledAVX : complexCodeletFwdScaledAVX)[lg];
            GuardedBuffer src(16 * n, 0), dst(16 * n, 0), odd(16 * n, 8);
            std::copy(z.begin(), z.end(), src.doubles());
            plain(src.doubles(), dst.doubles());
            const std::vector<double> want(dst.doubles(), dst.doubles() + 2 * n);
            std::copy(z.begin(), z.end(), odd.doubles());
            plain(odd.doubles(), odd.doubles());
            EXPECT_TRUE(std::equal(want.begin(), want.end(), odd.doubles())) << n << " in place, 8 bytes off";
            scaled(src.doubles(), dst.doubles(), 1.0);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), dst.doubles())) << n << " scaled by 1";
            const double s = 0.3;
            std::vector<double> zs(z);
            for (double& x : zs) x *= s;
            scaled(src.doubles(), dst.doubles(), s);
            plain(zs.data(), zs.data());
            EXPECT_EQ(std::vector<double>(dst.doubles(), dst.doubles() + 2 * n), zs) << n << " scaled";
            EXPECT_TRUE(src.guardIntact() && dst.guardIntact() && odd.guardIntact());
        }
        // Forward, then the inverse scaled by 1/N, gives the input back.
        std::vector<double> y(2 * n);
        complexCodeletFwdAVX[lg](z.data(), y.data());
        complexCodeletInvScaledAVX[lg](y.data(), y.data(), 1.0 / double(n));
        for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_NEAR(y[i], z[i], 1e-15 * n) << n;
    }
}

// Known vectors of the complex codelets, and the two stored cosines that lie one unit in the
// last place below the correctly rounded values.
TEST(FFTAVXKernels, ComplexCodeletsKnownVectorsAndConstants)
{
    QEL_REQUIRE_AVX();
    // 32 points of z_n = W^-n give 32 at bin 1 and rounding elsewhere.
    std::vector<double> z(64), y(64);
    for (int i = 0; i < 32; ++i) {
        z[2 * i] = std::cos(2 * 3.141592653589793 * i / 32);
        z[2 * i + 1] = std::sin(2 * 3.141592653589793 * i / 32);
    }
    complexCodeletFwdAVX[5](z.data(), y.data());
    EXPECT_NEAR(y[2], 32.0, 1e-13);
    EXPECT_NEAR(y[3], 0.0, 1e-13);
    for (int k = 0; k < 32; ++k) {
        if (k == 1) continue;
        EXPECT_LT(std::abs(y[2 * k]) + std::abs(y[2 * k + 1]), 1e-13) << k;
    }
    // 64 points of an impulse at 1: y_k = e^(-/+ 2 pi i k / 64), bins 2 and 3 straight from
    // the stored cosines (sin(pi/16) and sin(3 pi/32) are the low ones).
    std::vector<double> impulse(128, 0.0), out(128);
    impulse[2] = 1;
    complexCodeletFwdAVX[6](impulse.data(), out.data());
    EXPECT_EQ(bits(out[4]), 0x3FEF6297CFF75CB0u);
    EXPECT_EQ(bits(-out[5]), 0x3FC8F8B83C69A60Au);
    EXPECT_EQ(bits(out[6]), 0x3FEE9F4156C62DDAu);
    EXPECT_EQ(bits(-out[7]), 0x3FD294062ED59F05u);
    complexCodeletInvAVX[6](impulse.data(), out.data());
    EXPECT_EQ(bits(out[7]), 0x3FD294062ED59F05u) << "the inverse turns the other way";
    for (int k = 0; k < 64; ++k) {
        const double a = 2 * 3.141592653589793 * k / 64;
        EXPECT_NEAR(out[2 * k], std::cos(a), 1e-15) << k;
        EXPECT_NEAR(out[2 * k + 1], std::sin(a), 1e-15) << k;
    }
}

// The radix-8 passes of the middle orders use sqrt(1/2) one unit in the last place low: an
// impulse at n/8 of 128 points reaches bin 1 through the first pass alone.
TEST(FFTAVXKernels, MidSizeRadix8Constant)
{
    QEL_REQUIRE_AVX();
    const BuiltSpec eight(8, 8, 8, fftGetSizeAVX, fftInitAVX);
    GuardedBuffer src(2048, 0), dst(2048, 0), work(2048, 0);
    std::fill(src.doubles(), src.doubles() + 256, 0.0);
    src.doubles()[32] = 1;
    std::memset(work.bytes(), 0x77, 2048);
    fftMidComplexForwardAVX(src.doubles(), dst.doubles(), 128, eight.spec->twiddles, eight.spec->bitReverse,
                            work.doubles());
    EXPECT_EQ(bits(dst.doubles()[2]), 0x3FE6A09E667F3BCCu);
    EXPECT_EQ(bits(-dst.doubles()[3]), 0x3FE6A09E667F3BCCu);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(work.bytes()[i], 0x77) << "an aligned destination is its own work area";
}

// The row combining of a level on small rows: 16 rows (radix 4, then the last-pass form) and
// 256 rows (radix 8 twice, then the last-pass form), 32 values a row, against the DFT of all
// points; rows given as the DFTs of their residue classes in bit-reversed order.
TEST(FFTAVXKernels, LevelCombineAtBothRowCounts)
{
    QEL_REQUIRE_AVX();
    for (const int32_t rowsLog2 : {4, 8}) {
        const int64_t rows = int64_t(1) << rowsLog2, rowLength = 32, n = rows * rowLength;
        const int32_t order = std::countr_zero(uint64_t(n));
        std::vector<uint8_t> init((std::size_t(n) / 4 + 1) * 8 + 64);
        bool missing = false;
        const FFTSineLookup sine = fftSineLookupFor(order, init.data(), &missing);
        std::vector<double> table(std::size_t(rows == 16 ? 3584 : 65024) / 8 + 8);
        const double* tableEnd = fftBuildLevelTwiddles(table.data(), sine, 4, rowsLog2, rowLength, 32, 1);
        const auto x = randomSignal(std::size_t(2 * n), 90 + uint64_t(rowsLog2));
        const auto w = referenceTwiddles(std::size_t(n));
        for (const bool inverse : {false, true}) {
            std::vector<double> data(std::size_t(2 * n));
            for (int64_t i = 0; i < rows; ++i) {
                const int64_t residue = fftReverseBits(uint32_t(i), rowsLog2);
                for (int64_t k = 0; k < rowLength; ++k) {
                    LComplex s = 0;
                    for (int64_t j = 0; j < rowLength; ++j) {
                        const LComplex t = w[std::size_t((j * k * rows) % n)];
                        s += LComplex(x[2 * (residue + rows * j)], x[2 * (residue + rows * j) + 1]) *
                             (inverse ? std::conj(t) : t);
                    }
                    const int64_t at = i * rowLength + k;  // split-block layout
                    data[std::size_t(8 * (at / 4) + at % 4)] = double(s.real());
                    data[std::size_t(8 * (at / 4) + 4 + at % 4)] = double(s.imag());
                }
            }
            GuardedBuffer work(std::size_t(16 * n), 0);
            const double* end = (inverse ? fftLargeCombineInverseAVX : fftLargeCombineForwardAVX)(
                data.data(), rowsLog2, rowLength, table.data(), work.doubles(), true);
            EXPECT_EQ(end, tableEnd) << "the level table is read exactly once";
            double worst = 0;
            for (int64_t k = 0; k < n; ++k) {
                LComplex s = 0;
                for (int64_t t = 0; t < n; ++t) {
                    const LComplex tw = w[std::size_t((t * k) % n)];
                    s += LComplex(x[2 * t], x[2 * t + 1]) * (inverse ? std::conj(tw) : tw);
                }
                worst = std::max(worst, std::abs(std::complex<double>(data[2 * k] - double(s.real()),
                                                                      data[2 * k + 1] - double(s.imag()))));
            }
            EXPECT_LT(worst, 1e-13) << rows << " rows" << (inverse ? ", inverse" : "");
        }
    }
}

// The last pass of a level derives the second half's twiddle from the first half's with the
// correctly rounded sqrt(1/2): c (1 - i) times b = 1.
TEST(FFTAVXKernels, LastCombinePassConstant)
{
    QEL_REQUIRE_AVX();
    const int64_t g = 32;
    std::vector<double> records(std::size_t(2 * g), 0.0);
    for (int64_t r = 0; r < g / 8; ++r)
        for (int l = 0; l < 4; ++l) {
            records[std::size_t(16 * r + l)] = 1.0;      // b
            records[std::size_t(16 * r + 8 + l)] = 1.0;  // a
        }
    alignas(32) double buffer[8 * 32] = {};
    const int64_t x2 = g / 2 + 2 * g;  // position 80: block 20
    buffer[8 * (x2 / 4)] = 1.0;
    fftCombineRadix4ForwardAVX(buffer, g, 1, records.data());
    EXPECT_EQ(bits(buffer[8 * 4]), 0x3FE6A09E667F3BCDu);
    EXPECT_EQ(bits(-buffer[8 * 4 + 4]), 0x3FE6A09E667F3BCDu);
}

TEST(FFTAVXKernels, ScaleStatusesAndPaths)
{
    QEL_REQUIRE_AVX();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    double v[3] = {nan, inf, 2};
    EXPECT_EQ(fftScaleAVX(nullptr, 3, 2.0), fftStatusNullPointer);
    EXPECT_EQ(fftScaleAVX(v, 0, 2.0), fftStatusBadSize);
    EXPECT_EQ(fftScaleAVX(v, 3, 1.0), fftStatusOk);
    EXPECT_TRUE(std::isnan(v[0]) && std::isinf(v[1]) && v[2] == 2) << "a factor of 1 touches nothing";
    EXPECT_EQ(fftScaleAVX(v, 3, 0.0), fftStatusOk);
    for (double d : v) EXPECT_EQ(bits(d), 0u) << "a factor of 0 is a zero fill, NaN included";
    // Every count and start around the vector blocks multiplies each value exactly once.
    for (const int32_t count : {1, 15, 16, 17, 40, 75})
        for (const std::size_t offset : {0, 8, 16, 24}) {
            GuardedBuffer buffer(std::size_t(count) * 8, offset);
            const auto x = randomSignal(std::size_t(count), uint64_t(count));
            std::copy(x.begin(), x.end(), buffer.doubles());
            ASSERT_EQ(fftScaleAVX(buffer.doubles(), count, 0.375), fftStatusOk);
            for (int32_t i = 0; i < count; ++i) ASSERT_EQ(buffer.doubles()[i], x[std::size_t(i)] * 0.375) << count;
            EXPECT_TRUE(buffer.guardIntact());
        }
}

TEST(FFTAVXKernels, ZeroFillWritesExactlyItsBytes)
{
    QEL_REQUIRE_AVX();
    uint8_t byte = 1;
    EXPECT_EQ(fftZeroFillAVX(nullptr, 4), fftStatusNullPointer);
    EXPECT_EQ(fftZeroFillAVX(&byte, 0), fftStatusBadSize);
    EXPECT_EQ(fftZeroFillDoublesAVX(nullptr, 4), fftStatusNullPointer);
    EXPECT_EQ(fftZeroFillDoublesAVX(reinterpret_cast<double*>(&byte), -1), fftStatusBadSize);
    EXPECT_EQ(byte, 1);
    for (const int32_t bytes : {1, 7, 31, 136, 255, 256, 300, 32767, 32768 + 40, 2097152, 2097153 + 70})
        for (const std::size_t offset : {64, 72, 77}) {  // 64 bytes before the start stay ours
            GuardedBuffer buffer(std::size_t(bytes), offset);
            std::memset(buffer.bytes() - 64, 0x11, 64);
            ASSERT_EQ(fftZeroFillAVX(buffer.bytes(), bytes), fftStatusOk);
            for (int i = 1; i <= 64; ++i) ASSERT_EQ(buffer.bytes()[-i], 0x11) << bytes << " wrote before its start";
            EXPECT_TRUE(buffer.guardIntact()) << bytes << " at " << offset;
            bool zero = true;
            for (int32_t i = 0; i < bytes && zero; ++i) zero = buffer.bytes()[i] == 0;
            EXPECT_TRUE(zero) << bytes << " at " << offset;
        }
}

// A zero fill of 2^28 doubles and more needs a 64-bit byte count: 2^28 + 8 doubles are 2 GiB
// and 64 bytes, which 32 bits would wrap. Needs 2 GiB: only with QEL_FFT_BIG_ORDERS=1.
TEST(FFTAVXKernels, ZeroFillOfMoreThanTwoGiB)
{
    QEL_REQUIRE_AVX();
    const char* gate = std::getenv("QEL_FFT_BIG_ORDERS");
    if (!(gate && std::string(gate) == "1")) GTEST_SKIP() << "runs only with QEL_FFT_BIG_ORDERS=1";
    const int32_t count = (int32_t(1) << 28) + 8;
    const std::size_t bytes = std::size_t(count) * 8 + 4096;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* p = static_cast<double*>(map);
    const std::size_t marks[] = {0, 1, 1000, std::size_t(1) << 27, std::size_t(count) - 9, std::size_t(count) - 1};
    for (std::size_t m : marks) p[m] = 5.0;
    p[count] = 7.0;
    EXPECT_EQ(fftScaleAVX(p, count, 0.0), fftStatusOk);
    for (std::size_t m : marks) EXPECT_EQ(p[m], 0.0) << m;
    EXPECT_EQ(p[count], 7.0);
    munmap(map, bytes);
}

}  // namespace
}  // namespace qel::ffttest
