// The SSSE3 and SSE4.1 variants' parts: the codelets they share with the generic variant (known
// vectors, the graph's groupings, the stored constants), the mid-size FFT, the sub-transform
// kernel, the large-order driver's permutation paths, the tile reversal and the copy; the two
// builds agree to the bit wherever they compute alike.
#include "FFT/FFTCodelets.h"
#include "FFT/FFTGeneric.h"
#include "FFT/FFTLarge.h"
#include "FFT/SSE/FFTSSE.h"
#include "FFTSSETestSupport.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <string>
#include <sys/mman.h>

namespace qel::ffttest {
namespace {

double* alignedDoubles(std::vector<double>& storage, std::size_t offsetDoubles)
{
    auto p = reinterpret_cast<uintptr_t>(storage.data());
    return reinterpret_cast<double*>((p + 63) & ~uintptr_t(63)) + offsetDoubles;
}

// Orders 0 to 6 run the codelets the generic variant runs: the same bits for every flag and
// direction, through each variant's own entries.
TEST(FFTSSEKernels, SmallOrdersShareTheGenericCodelets)
{
    for (const FFTSSEKernels* k : sseKernels) {
        QEL_REQUIRE_SSE(*k);
        for (int32_t order = 0; order <= 6; ++order)
            for (const int32_t flag : {1, 2, 4, 8}) {
                const std::size_t n = std::size_t(1) << order;
                const BuiltSpec sse(order, flag, 8, k->getSize, k->init);
                const BuiltSpec generic(order, flag, 8, fftGetSizeGeneric, fftInitGeneric);
                const auto x = randomSignal(n, 40 + uint64_t(order));
                std::vector<double> a(n), b(n), c(n), d(n);
                ASSERT_EQ(k->forward(x.data(), a.data(), sse.spec, nullptr), 0);
                ASSERT_EQ(fftForwardRealToPackedGeneric(x.data(), b.data(), generic.spec, nullptr), 0);
                EXPECT_EQ(a, b) << "forward, order " << order << ", flag " << flag;
                ASSERT_EQ(k->inverse(x.data(), c.data(), sse.spec, nullptr), 0);
                ASSERT_EQ(fftInverseFromPackedGeneric(x.data(), d.data(), generic.spec, nullptr), 0);
                EXPECT_EQ(c, d) << "inverse, order " << order << ", flag " << flag;
            }
    }
}

// Impulse, constant and alternating inputs give their exact spectra; a factor of 1.0 gives the
// unscaled bits; the worked forms of orders 2 and 3 hold with their groupings.
TEST(FFTSSEKernels, RealCodeletsKnownVectors)
{
    for (int32_t order = 1; order <= 5; ++order) {
        const int n = 1 << order;
        std::vector<double> impulse(n, 0.0), constant(n, 1.0), alternating(n), y(n);
        impulse[0] = 1.0;
        for (int i = 0; i < n; ++i) alternating[i] = i % 2 ? -1.0 : 1.0;
        fftRealForwardCodelets[order](impulse.data(), y.data(), 0.0);
        for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], i < 2 || i % 2 == 0 ? 1.0 : 0.0) << order << " slot " << i;
        fftRealForwardCodelets[order](constant.data(), y.data(), 0.0);
        for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], i == 0 ? double(n) : 0.0) << order << " slot " << i;
        fftRealForwardCodelets[order](alternating.data(), y.data(), 0.0);
        for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], i == 1 ? double(n) : 0.0) << order << " slot " << i;

        const auto x = randomSignal(std::size_t(n), 60 + uint64_t(order));
        for (const bool inverse : {false, true}) {
            const FFTCodeletFn plain = (inverse ? fftRealInverseCodelets : fftRealForwardCodelets)[order];
            const FFTCodeletFn scaled = (inverse ? fftRealInverseScaledCodelets : fftRealForwardScaledCodelets)[order];
            std::vector<double> p(n), s(n);
            plain(x.data(), p.data(), 0.0);
            scaled(x.data(), s.data(), 1.0);
            EXPECT_EQ(p, s) << "factor 1.0, order " << order;
        }
    }
    // Order 2 is the worked four-point form exactly, both ways.
    const double x[4] = {0.3, -1.7, 2.9, 0.11};
    double y[4];
    fftRealForwardCodelets[2](x, y, 0.0);
    EXPECT_EQ(y[0], (x[0] + x[2]) + (x[1] + x[3]));
    EXPECT_EQ(y[1], (x[0] + x[2]) - (x[1] + x[3]));
    EXPECT_EQ(y[2], x[0] - x[2]);
    EXPECT_EQ(y[3], x[3] - x[1]);
    fftRealInverseCodelets[2](x, y, 0.0);
    EXPECT_EQ(y[0], (x[0] + x[1]) + 2 * x[2]);
    EXPECT_EQ(y[1], (x[0] - x[1]) - 2 * x[3]);
    EXPECT_EQ(y[2], (x[0] + x[1]) - 2 * x[2]);
    EXPECT_EQ(y[3], (x[0] - x[1]) + 2 * x[3]);
    // Order 3, odd bins with their groupings: X1 = (b0 + (b1 - b3) c) - i (b2 + (b1 + b3) c).
    const double c = 0.7071067811865476;
    const double e[8] = {0.25, 1.5, -0.75, 3.0, -2.0, 0.5, 1.25, -1.0};
    double z[8];
    fftRealForwardCodelets[3](e, z, 0.0);
    const double b0 = e[0] - e[4], b1 = e[1] - e[5], b2 = e[2] - e[6], b3 = e[3] - e[7];
    EXPECT_EQ(z[2], b0 + (b1 - b3) * c);
    EXPECT_EQ(z[3], -(b2 + (b1 + b3) * c));
    EXPECT_EQ(z[6], b0 - (b1 - b3) * c);
    EXPECT_EQ(z[7], b2 - (b1 + b3) * c);
}

// sin(pi/16) is stored one unit in the last place below the nearest double, and both codelet
// families carry it through to the bin it reaches alone.
TEST(FFTSSEKernels, CodeletsCarryTheStoredSineOfPiOver16)
{
    const double stored = 0.19509032201612825;
    ASSERT_NE(stored, 0.19509032201612828);
    double x[32] = {}, y[32];
    x[1] = 1.0;
    fftRealForwardCodelets[5](x, y, 0.0);
    EXPECT_EQ(y[2], 0.9807852804032304);
    EXPECT_EQ(y[3], -stored);
    double z[64] = {}, w[64];
    z[2] = 1.0;  // impulse at z_1: Z_k = e^(-2 pi i k / 32)
    fftComplexCodelet32Forward(z, w, 0.0);
    EXPECT_EQ(w[2], 0.9807852804032304);
    EXPECT_EQ(w[3], -stored);
}

// Impulse, constant and the tone W^-n; inverse after forward is 32 z; scaled = unscaled times
// the factor, bit for bit; in place gives the same bits.
TEST(FFTSSEKernels, ComplexCodeletKnownVectorsAndScaling)
{
    double impulse[64] = {}, constant[64], tone[64], out[64];
    impulse[0] = 1.0;
    for (int i = 0; i < 32; ++i) {
        constant[2 * i] = 1.0;
        constant[2 * i + 1] = 0.0;
        tone[2 * i] = std::cos(2 * 3.141592653589793 * i / 32);
        tone[2 * i + 1] = std::sin(2 * 3.141592653589793 * i / 32);
    }
    fftComplexCodelet32Forward(impulse, out, 0.0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(std::complex<double>(out[2 * i], out[2 * i + 1]), 1.0) << i;
    fftComplexCodelet32Inverse(impulse, out, 0.0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(std::complex<double>(out[2 * i], out[2 * i + 1]), 1.0) << i;
    fftComplexCodelet32Forward(constant, out, 0.0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], i == 0 ? 32.0 : 0.0) << i;
    fftComplexCodelet32Forward(tone, out, 0.0);
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR(std::abs(std::complex<double>(out[2 * i], out[2 * i + 1]) - (i == 1 ? 32.0 : 0.0)), 0.0, 1e-13) << i;

    const auto z = randomSignal(64, 77);
    double forward[64], back[64], scaled[64], inPlace[64];
    fftComplexCodelet32Forward(z.data(), forward, 0.0);
    fftComplexCodelet32Inverse(forward, back, 0.0);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[i], 32 * z[i], 1e-13);
    for (const bool inverse : {false, true}) {
        auto plain = inverse ? fftComplexCodelet32Inverse : fftComplexCodelet32Forward;
        auto withFactor = inverse ? fftComplexCodelet32InverseScaled : fftComplexCodelet32ForwardScaled;
        plain(z.data(), forward, 0.0);
        withFactor(z.data(), scaled, 0.37);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(scaled[i], forward[i] * 0.37) << i;
        std::copy(z.begin(), z.end(), inPlace);
        plain(inPlace, inPlace, 0.0);
        EXPECT_TRUE(std::equal(inPlace, inPlace + 64, forward)) << "in place";
    }
}

// An impulse at z_1 gives e^(-/+ 2 pi i k / n) at every n and first-pass radix, both ways.
TEST(FFTSSEKernels, MidSizeImpulseAtOneGivesTheTwiddles)
{
    for (const FFTSSEKernels* k : sseKernels) {
        QEL_REQUIRE_SSE(*k);
        for (const int32_t order : {7, 8, 11, 17}) {
            const int64_t n = int64_t(1) << (order - 1);
            const BuiltSpec built(order, 8, 8, k->getSize, k->init);
            std::vector<double> z(std::size_t(2 * n), 0.0), out(std::size_t(2 * n));
            std::vector<double> work(std::size_t(2 * n + 8));
            z[2] = 1.0;
            const auto tw = referenceTwiddles(std::size_t(n));
            for (const bool inverse : {false, true}) {
                (inverse ? k->midInverse : k->midForward)(z.data(), out.data(), n, built.spec->twiddles,
                                                          built.spec->bitReverse, alignedDoubles(work, 0));
                double worst = 0;
                for (int64_t i = 0; i < n; ++i) {
                    const LComplex w = inverse ? std::conj(tw[std::size_t(i)]) : tw[std::size_t(i)];
                    const std::complex<double> want(double(w.real()), double(w.imag()));
                    worst = std::max(worst, std::abs(std::complex<double>(out[2 * i], out[2 * i + 1]) - want));
                }
                EXPECT_LE(worst, 1e-15 * order) << "order " << order << (inverse ? " inverse" : " forward");
            }
        }
    }
}

// The kernel of the large orders: a bit-reversed impulse gives all ones, a tone one value of S;
// the forward, turned back into interleaved bit-reversed values, and the inverse give S x; a row
// 8 bytes off a 16-byte boundary goes through the work buffer and gives the same bits.
TEST(FFTSSEKernels, SubTransformVectorsRoundTripAndPlacement)
{
    for (const FFTSSEKernels* k : sseKernels) {
        QEL_REQUIRE_SSE(*k);
        const BuiltSpec built(18, 8, 8, k->getSize, k->init);  // rows of 2^11
        const int64_t S = 2048;
        const double* tw = built.spec->twiddles;
        std::vector<double> storage(std::size_t(2 * S + 16)), workStorage(std::size_t(2 * S + 16));
        double* work = alignedDoubles(workStorage, 0);
        auto valueAt = [](const double* pairs, int64_t p) {  // split-pair layout
            const double* pair = pairs + 4 * (p / 2);
            return std::complex<double>(pair[p % 2], pair[2 + p % 2]);
        };
        double* data = alignedDoubles(storage, 0);

        std::fill(data, data + 2 * S, 0.0);
        data[0] = 1.0;
        k->subTransformForward(data, S, tw, work);
        for (int64_t p = 0; p < S; ++p) ASSERT_EQ(valueAt(data, p), 1.0) << p;

        const int64_t k0 = 37;
        for (int64_t j = 0; j < S; ++j) {
            const int64_t at = fftReverseBits(uint32_t(j), 11);
            data[2 * at] = std::cos(2 * 3.141592653589793 * double(j * k0) / double(S));
            data[2 * at + 1] = std::sin(2 * 3.141592653589793 * double(j * k0) / double(S));
        }
        k->subTransformForward(data, S, tw, work);
        double worst = 0;
        for (int64_t p = 0; p < S; ++p) worst = std::max(worst, std::abs(valueAt(data, p) - (p == k0 ? double(S) : 0.0)));
        EXPECT_LE(worst, 1e-11);

        const auto x = randomSignal(std::size_t(2 * S), 90);
        std::copy(x.begin(), x.end(), data);
        k->subTransformForward(data, S, tw, work);
        const std::vector<double> aligned(data, data + 2 * S);
        double* shifted = alignedDoubles(storage, 1);
        std::copy(x.begin(), x.end(), shifted);
        k->subTransformForward(shifted, S, tw, work);
        EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), shifted)) << "a row 8 bytes off differs";

        std::vector<double> reversed(std::size_t(2 * S));
        for (int64_t p = 0; p < S; ++p) {
            const auto v = valueAt(aligned.data(), p);
            const int64_t at = fftReverseBits(uint32_t(p), 11);
            reversed[std::size_t(2 * at)] = v.real();
            reversed[std::size_t(2 * at + 1)] = v.imag();
        }
        std::copy(reversed.begin(), reversed.end(), data);
        k->subTransformInverse(data, S, tw, work);
        // x went in bit-reversed, so it comes back in natural order as S x[rev(p)].
        worst = 0;
        for (int64_t p = 0; p < S; ++p) {
            const int64_t at = fftReverseBits(uint32_t(p), 11);
            const std::complex<double> want(x[std::size_t(2 * at)], x[std::size_t(2 * at + 1)]);
            worst = std::max(worst, std::abs(valueAt(data, p) - double(S) * want));
        }
        EXPECT_LE(worst, 1e-10);
    }
}

// The driver's first step in each of its forms (groups of four at 2^17, tiles out of place,
// the whole copy then tiles in place) gives the bits of the in-place run, both ways; the copy
// path is reached here by lowering the build's copy threshold and chunk.
TEST(FFTSSEKernels, LargeDriverPathsGiveTheSameBits)
{
    for (const FFTSSEKernels* k : sseKernels) {
        QEL_REQUIRE_SSE(*k);
        FFTSSEBuild copying = *k->build;
        copying.copyFromLog2 = 18;
        copying.copyChunkBytes = 1 << 20;
        for (const int32_t order : {18, 19}) {
            const int32_t n = order - 1;
            const std::size_t values = std::size_t(1) << n;
            const BuiltSpec built(order, 1, 8, k->getSize, k->init);
            std::vector<uint8_t> workStorage(std::size_t(built.workBytes));
            uint8_t* work = fftAlignUp(workStorage.data());
            const auto z = randomSignal(2 * values, 700 + uint64_t(order));
            for (const bool inverse : {false, true}) {
                auto driver = inverse ? k->largeInverse : k->largeForward;
                std::vector<double> inPlace(z);
                driver(*k->build, built.spec, inPlace.data(), inPlace.data(), n, work);
                for (const FFTSSEBuild* build : {k->build, static_cast<const FFTSSEBuild*>(&copying)}) {
                    GuardedBuffer src(2 * values * sizeof(double), 0), dst(2 * values * sizeof(double), 8);
                    std::copy(z.begin(), z.end(), src.doubles());
                    driver(*build, built.spec, src.doubles(), dst.doubles(), n, work);
                    EXPECT_TRUE(std::equal(z.begin(), z.end(), src.doubles())) << "source was modified";
                    EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), dst.doubles()))
                        << "order " << order << (inverse ? " inverse" : " forward")
                        << (build == &copying ? ", copy first" : "");
                    EXPECT_TRUE(dst.guardIntact());
                }
            }
        }
    }
}

// The permutations the driver uses: the tile reversal is its own inverse and keeps exactly the
// 32 self-reversed places; the reversal of 2^17 values in place twice restores, and the copy
// gives what in place gives.
TEST(FFTSSEKernels, PermutationsOfTheLargeOrders)
{
    const BuiltSpec nineteen(19, 8, 8, fftGetSizeSSSE3, fftInitSSSE3);
    const int32_t* swaps = nineteen.spec->bitReverse + 256;
    std::vector<double> tile(2048);
    for (int i = 0; i < 1024; ++i) {
        tile[std::size_t(2 * i)] = i;
        tile[std::size_t(2 * i + 1)] = -i;
    }
    std::vector<double> once(tile);
    fftBitReverseTile(once.data(), 1024, swaps);
    int kept = 0;
    for (int i = 0; i < 1024; ++i) {
        const int from = int(fftReverseBits(uint32_t(i), 10));
        ASSERT_EQ(once[std::size_t(2 * i)], from) << i;
        ASSERT_EQ(once[std::size_t(2 * i + 1)], -from) << i;
        kept += from == i;
    }
    EXPECT_EQ(kept, 32);
    fftBitReverseTile(once.data(), 1024, swaps);
    EXPECT_EQ(once, tile);

    const BuiltSpec eighteen(18, 8, 8, fftGetSizeSSE41, fftInitSSE41);
    const int32_t values = 1 << 17;
    const auto z = randomSignal(2 * std::size_t(values), 5);
    std::vector<double> inPlace(z), copied(z.size());
    fftBitReverseInPlace(inPlace.data(), values, eighteen.spec->bitReverse);
    fftBitReverseCopy(z.data(), copied.data(), values, eighteen.spec->bitReverse);
    EXPECT_EQ(inPlace, copied);
    EXPECT_EQ(inPlace[2 * std::size_t(fftReverseBits(12345, 17))], z[2 * 12345]);
    fftBitReverseInPlace(inPlace.data(), values, eighteen.spec->bitReverse);
    EXPECT_EQ(inPlace, z);
}

// The copy behind the large orders checks its pointers and its count and then copies nothing.
TEST(FFTSSEKernels, CopyStatuses)
{
    uint8_t from[40], to[40];
    for (int i = 0; i < 40; ++i) from[i] = uint8_t(i + 1);
    std::fill(to, to + 40, 0xEE);
    EXPECT_EQ(fftCopy(nullptr, to, 8), fftStatusNullPointer);
    EXPECT_EQ(fftCopy(from, nullptr, 8), fftStatusNullPointer);
    EXPECT_EQ(fftCopy(from, to, 0), fftStatusBadSize);
    EXPECT_EQ(fftCopy(from, to, -5), fftStatusBadSize);
    for (uint8_t b : to) ASSERT_EQ(b, 0xEE);
    EXPECT_EQ(fftCopy(from + 1, to + 3, 37), fftStatusOk);
    EXPECT_TRUE(std::equal(from + 1, from + 38, to + 3));
    EXPECT_EQ(to[2], 0xEE);
}

// The scaling and zero fill the variants share form their byte counts in 64 bits: 2^28 + 8
// doubles are 2 GiB and 64 bytes, which 32 bits would wrap to 64. Needs 2 GiB: only with
// QEL_FFT_BIG_ORDERS=1.
TEST(FFTSSEKernels, SharedZeroFillOfMoreThanTwoGiB)
{
    const char* gate = std::getenv("QEL_FFT_BIG_ORDERS");
    if (!(gate && std::string(gate) == "1")) GTEST_SKIP() << "runs only with QEL_FFT_BIG_ORDERS=1";
    const int32_t count = (int32_t(1) << 28) + 8;
    const std::size_t bytes = std::size_t(count) * 8 + 4096;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* p = static_cast<double*>(map);
    const std::size_t marks[] = {0, 9, std::size_t(1) << 27, std::size_t(count) - 9, std::size_t(count) - 1};
    for (const bool viaScale : {true, false}) {
        for (std::size_t m : marks) p[m] = 5.0;
        p[count] = 7.0;
        EXPECT_EQ(viaScale ? fftScaleInPlace(p, count, 0.0) : fftZeroDoubles(p, count), fftStatusOk);
        for (std::size_t m : marks) EXPECT_EQ(p[m], 0.0) << m << (viaScale ? ", scale" : ", zero fill");
        EXPECT_EQ(p[count], 7.0);
    }
    munmap(map, bytes);
}

// Both builds run the same code on the same tables wherever their constants agree (orders up
// to 16, and 19): the same bits. Elsewhere they agree to rounding, as their references show.
TEST(FFTSSEKernels, BuildsAgreeToTheBitWhereTheyComputeAlike)
{
    if (!fftSSSE3Available() || !fftSSE41Available()) GTEST_SKIP() << "needs both builds";
    for (int32_t order = 0; order <= 19; ++order) {
        if (order == 17 || order == 18) continue;
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec a(order, 4, 8, fftGetSizeSSSE3, fftInitSSSE3), b(order, 4, 8, fftGetSizeSSE41, fftInitSSE41);
        const auto x = randomSignal(n, 500 + uint64_t(order));
        std::vector<double> ya(n), yb(n);
        ASSERT_EQ(fftForwardRealToPackedSSSE3(x.data(), ya.data(), a.spec, nullptr), 0);
        ASSERT_EQ(fftForwardRealToPackedSSE41(x.data(), yb.data(), b.spec, nullptr), 0);
        EXPECT_EQ(ya, yb) << "forward, order " << order;
        ASSERT_EQ(fftInverseFromPackedSSSE3(ya.data(), ya.data(), a.spec, nullptr), 0);
        ASSERT_EQ(fftInverseFromPackedSSE41(yb.data(), yb.data(), b.spec, nullptr), 0);
        EXPECT_EQ(ya, yb) << "inverse, order " << order;
    }
    // At order 18 only the split tables differ: the complex driver gives the same bits.
    const BuiltSpec a(18, 8, 8, fftGetSizeSSSE3, fftInitSSSE3), b(18, 8, 8, fftGetSizeSSE41, fftInitSSE41);
    std::vector<uint8_t> work(std::size_t(a.workBytes));
    const auto z = randomSignal(std::size_t(1) << 18, 18);
    std::vector<double> za(z.size()), zb(z.size());
    fftSSSE3Kernels.largeForward(fftSSSE3Build, a.spec, z.data(), za.data(), 17, fftAlignUp(work.data()));
    fftSSE41Kernels.largeForward(fftSSE41Build, b.spec, z.data(), zb.data(), 17, fftAlignUp(work.data()));
    EXPECT_EQ(za, zb);
}

// Up to a build's last one-level order the split table holds exact zeros at bin N/4, so that
// bin is exactly the conjugate of the half-size bin n/2.
TEST(FFTSSEKernels, BinNOver4IsTheConjugateOfTheMiddleHalfSizeBin)
{
    struct Case {
        const FFTSSEKernels& k;
        int32_t order;
    };
    const Case cases[] = {{fftSSSE3Kernels, 7}, {fftSSSE3Kernels, 16}, {fftSSE41Kernels, 18}};
    for (const Case& c : cases) {
        if (!sseRuns(c.k)) continue;
        const std::size_t n = std::size_t(1) << c.order;
        const BuiltSpec built(c.order, 8, 8, c.k.getSize, c.k.init);
        const auto x = randomSignal(n, 1800 + uint64_t(c.order));
        std::vector<uint8_t> work(std::size_t(built.workBytes));
        std::vector<double> z(n), packed(n);
        if (c.order <= 17)
            c.k.midForward(x.data(), z.data(), int64_t(n / 2), built.spec->twiddles, built.spec->bitReverse,
                           reinterpret_cast<double*>(fftAlignUp(work.data())));
        else
            c.k.largeForward(*c.k.build, built.spec, x.data(), z.data(), c.order - 1, fftAlignUp(work.data()));
        ASSERT_EQ(c.k.forward(x.data(), packed.data(), built.spec, work.data()), 0);
        EXPECT_EQ(packed[n / 2], z[n / 2]) << c.order;
        EXPECT_EQ(packed[n / 2 + 1], -z[n / 2 + 1]) << c.order;
    }
}

}  // namespace
}  // namespace qel::ffttest
