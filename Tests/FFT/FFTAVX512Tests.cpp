// The AVX-512F variant: every entry gives the AVX variant's bits for every order, flag and
// placement (magnitudes handed on in the same ranges); its specs fit their sizes, carry their
// own tag and run only on it; its transforms allocate nothing with a work buffer. Skipped where
// the processor or the system does not run AVX-512F code.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/AVX512/FFTAVX512.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFTTestSupport.h"
#include "RealtimeProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qel::ffttest {
namespace {

#define QEL_REQUIRE_AVX512()                                                                                           \
    if (!fftAVX512Available()) GTEST_SKIP() << "this processor or system does not run AVX-512F code"

// An empty output's data() may be null, which memcmp may not be given.
bool bitsEqual(const double* a, const double* b, std::size_t n)
{
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// One of the two variants' entries.
struct Entries {
    FFTGetSizeFn getSize;
    FFTInitFn init;
    FFTTransformFn forward, inverse;
    int32_t (*inverseProduct)(const double*, const double*, const double*, double*, const FFTSpec*, uint8_t*);
    int32_t (*forwardProductInverse)(const double*, const double*, const double*, double*, const FFTSpec*, uint8_t*);
    int32_t (*magnitudes)(const double*, const double*, double*, double*, const FFTSpec*, uint8_t*);
    int32_t (*magnitudesTo)(const double*, const double*, double*, double*, const FFTMagnitudeSink&, const FFTSpec*,
                            uint8_t*);
    void (*makeFilterTable)(const double*, const double*, int32_t, double*);
    int32_t (*forwardFilterInverse)(const double*, const double*, double*, const FFTSpec*, uint8_t*);
};
const Entries avx = {fftGetSizeAVX,
                     fftInitAVX,
                     fftForwardRealToPackedAVX,
                     fftInverseFromPackedAVX,
                     fftInverseFromPackedProductAVX,
                     fftForwardProductInverseAVX,
                     fftForwardMagnitudesAVX,
                     fftForwardMagnitudesToAVX,
                     fftMakeFilterTableAVX,
                     fftForwardFilterInverseAVX};
const Entries avx512 = {fftGetSizeAVX512,
                        fftInitAVX512,
                        fftForwardRealToPackedAVX512,
                        fftInverseFromPackedAVX512,
                        fftInverseFromPackedProductAVX512,
                        fftForwardProductInverseAVX512,
                        fftForwardMagnitudesAVX512,
                        fftForwardMagnitudesToAVX512,
                        fftMakeFilterTableAVX512,
                        fftForwardFilterInverseAVX512};

// The ranges a sink was handed, in order.
struct Ranges {
    std::vector<std::pair<int32_t, int32_t>> seen;
    static void take(void* context, int32_t begin, int32_t end) { static_cast<Ranges*>(context)->seen.push_back({begin, end}); }
};

// What one variant makes of one order and flag: every entry's output, each from a source at
// `offset` doubles past a 64-byte boundary into a destination as far past one (in place where
// the offset is negative), with or without a work buffer.
struct Outputs {
    std::vector<std::vector<double>> results;
    std::vector<std::pair<int32_t, int32_t>> ranges;
};

Outputs outputsOf(const Entries& e, int32_t order, int32_t flag, int32_t offset, bool withWork)
{
    Outputs out;
    const std::size_t n = std::size_t(1) << order, bins = n / 2 + 1;
    const BuiltSpec built(order, flag, 8, e.getSize, e.init);
    EXPECT_EQ(built.status, fftStatusOk);
    EXPECT_TRUE(built.guardsIntact);
    if (built.status != fftStatusOk) return out;
    GuardedBuffer work(std::size_t(std::max(built.workBytes, 1)), 24);
    uint8_t* w = withWork ? work.bytes() : nullptr;
    const std::vector<double> x = randomSignal(n, 70 + uint64_t(order)), window = randomSignal(n, 80 + uint64_t(order));
    std::vector<double> re = randomSignal(n, 90 + uint64_t(order)), im = randomSignal(n, 100 + uint64_t(order));
    im[0] = 0.0;
    if (n > 1) im[1] = 0.0;
    const bool inPlace = offset < 0;
    const std::size_t at = std::size_t(inPlace ? 0 : offset);
    GuardedBuffer src((n + 8) * sizeof(double), at * sizeof(double)), dst((n + 8) * sizeof(double), at * sizeof(double));
    double* from = src.doubles();
    double* to = inPlace ? from : dst.doubles();
    auto keep = [&](const double* p, std::size_t count) { out.results.emplace_back(p, p + count); };
    auto run = [&](auto call, const std::vector<double>& input, std::size_t count) {
        std::copy(input.begin(), input.end(), from);
        EXPECT_EQ(call(), fftStatusOk);
        keep(to, count);
    };
    run([&] { return e.forward(from, to, built.spec, w); }, x, n);
    const std::vector<double> spectrum = out.results.back();
    run([&] { return e.inverse(from, to, built.spec, w); }, spectrum, n);
    run([&] { return e.inverseProduct(from, re.data(), im.data(), to, built.spec, w); }, spectrum, n);
    run([&] { return e.forwardProductInverse(from, re.data(), im.data(), to, built.spec, w); }, x, n);
    std::vector<double> magnitudes(bins + 1, -7.0);
    for (const double* win : {static_cast<const double*>(nullptr), window.data()}) {
        run([&] { return e.magnitudes(from, win, to, magnitudes.data(), built.spec, w); }, x, 0);
        keep(magnitudes.data(), bins + 1);
    }
    Ranges ranges;
    run([&] { return e.magnitudesTo(from, window.data(), to, magnitudes.data(), {&Ranges::take, &ranges}, built.spec, w); },
        x, 0);
    keep(magnitudes.data(), bins + 1);
    out.ranges = ranges.seen;
    if (const int32_t size = fftFilterTableSizeAVX(order)) {
        std::vector<double> table(std::size_t(size) + 1, -7.0);
        e.makeFilterTable(re.data(), im.data(), order, table.data());
        EXPECT_EQ(table.back(), -7.0) << "the table was written past its size";
        run([&] { return e.forwardFilterInverse(from, table.data(), to, built.spec, w); }, x, n);
    }
    EXPECT_TRUE(src.guardIntact() && dst.guardIntact() && work.guardIntact());
    return out;
}

class FFTAVX512Order : public ::testing::TestWithParam<int32_t> {};

// The AVX-512F variant and the AVX variant give the same bits from every entry: apart and in
// place, at aligned and unaligned places, with and without a work buffer, every flag.
TEST_P(FFTAVX512Order, EveryEntryGivesTheAVXVariantsBits)
{
    QEL_REQUIRE_AVX512();
    const int32_t order = GetParam();
    struct Placement {
        int32_t offset;
        bool withWork;
    };
    const Placement placements[] = {{0, true}, {-1, true}, {1, true}, {2, false}};
    for (const int32_t flag : {fftScaleNone, fftScaleForwardByN, fftScaleInverseByN, fftScaleBothBySqrtN})
        for (const Placement& p : placements) {
            if (order > 16 && (flag != fftScaleNone || p.offset == 2)) continue;
            const std::string what = "order " + std::to_string(order) + " flag " + std::to_string(flag) + " offset " +
                                     std::to_string(p.offset) + (p.withWork ? "" : " without work buffer");
            const Outputs want = outputsOf(avx, order, flag, p.offset, p.withWork);
            const Outputs got = outputsOf(avx512, order, flag, p.offset, p.withWork);
            ASSERT_EQ(got.results.size(), want.results.size()) << what;
            for (std::size_t r = 0; r < want.results.size(); ++r) {
                ASSERT_EQ(got.results[r].size(), want.results[r].size()) << what;
                EXPECT_TRUE(bitsEqual(got.results[r].data(), want.results[r].data(), want.results[r].size()))
                    << what << ": output " << r << " differs";
            }
            EXPECT_EQ(got.ranges, want.ranges) << what << ": the magnitudes went to the sink in other ranges";
        }
}

INSTANTIATE_TEST_SUITE_P(Orders0To20, FFTAVX512Order, ::testing::Range(0, 21),
                         [](const ::testing::TestParamInfo<int32_t>& param) {
                             return "Order" + std::to_string(param.param);
                         });

// The spec of every order up to 22 at the worst alignment: nothing past its sizes, its own tag,
// the AVX variant's tables where the AVX variant has them, and the eight-lane twiddles of the
// middle orders after the merge table.
TEST(FFTAVX512Spec, InitFitsTheQueriedSizesAndKeepsTheAVXTables)
{
    for (int32_t order = 0; order <= 22; ++order) {
        const BuiltSpec wide(order, 4, 1, fftGetSizeAVX512, fftInitAVX512);
        const BuiltSpec base(order, 4, 1, fftGetSizeAVX, fftInitAVX);
        ASSERT_EQ(wide.status, fftStatusOk) << order;
        EXPECT_TRUE(wide.guardsIntact) << "order " << order << " wrote past its sizes";
        EXPECT_EQ(wide.spec->variant, fftVariantTagAVX512);
        EXPECT_EQ(wide.initBytes, base.initBytes);
        EXPECT_EQ(wide.workBytes, base.workBytes);
        const auto* a = reinterpret_cast<const uint8_t*>(base.spec);
        const auto* b = reinterpret_cast<const uint8_t*>(wide.spec);
        const void* eightLanes = wide.spec->reservedPointers[0];
        // The AVX variant's tables end where the eight-lane twiddles begin, or with its spec.
        const std::size_t tables = eightLanes ? std::size_t(static_cast<const uint8_t*>(eightLanes) - b) - sizeof(FFTSpec)
                                              : std::size_t(base.specBytes) - 64 - sizeof(FFTSpec);
        EXPECT_EQ(std::memcmp(a + sizeof(FFTSpec), b + sizeof(FFTSpec), tables), 0) << order << ": the AVX tables differ";
        if (order >= 5) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(base.spec->mergeTable) - a,
                      reinterpret_cast<const uint8_t*>(wide.spec->mergeTable) - b)
                << order;
        }
        if (order < 8 || order > 18) {
            EXPECT_EQ(eightLanes, nullptr) << order;
            EXPECT_EQ(wide.specBytes, base.specBytes) << order;
            continue;
        }
        const auto offset = static_cast<const uint8_t*>(eightLanes) - b;
        EXPECT_EQ(offset % 64, 0) << order;
        EXPECT_GE(offset, static_cast<const uint8_t*>(static_cast<const void*>(wide.spec->mergeTable)) - b) << order;
    }
}

// Order 9: the pass after the first (radix 8, butterflies eight values apart) reads eight
// lanes of powers 1 .. 7 a record, the same values as the AVX variant's two records of four.
TEST(FFTAVX512Spec, EightLaneTwiddlesHoldTheAVXTwiddles)
{
    const BuiltSpec wide(9, 8, 8, fftGetSizeAVX512, fftInitAVX512);
    const auto* w8 = static_cast<const double*>(wide.spec->reservedPointers[0]);
    const double* w4 = wide.spec->twiddles;
    for (int p = 0; p < 7; ++p)
        for (int l = 0; l < 8; ++l) {
            EXPECT_EQ(w8[16 * p + l], w4[56 * (l / 4) + 8 * p + l % 4]) << p << "/" << l;
            EXPECT_EQ(w8[16 * p + 8 + l], w4[56 * (l / 4) + 8 * p + 4 + l % 4]) << p << "/" << l;
        }
}

TEST(FFTAVX512Spec, StatusCodesInCheckOrder)
{
    expectSizeQueryCheckOrder(fftGetSizeAVX512);
    int32_t tenBytes = 0, init = 0, work = 0;
    ASSERT_EQ(fftGetSizeAVX512(10, 8, 0, &tenBytes, &init, &work), fftStatusOk);
    expectInitCheckOrder(fftInitAVX512, std::size_t(tenBytes));
    expectFailedInitNeverReady(fftGetSizeAVX512, fftInitAVX512, fftForwardRealToPackedAVX512, fftInverseFromPackedAVX512,
                               fftAVX512Available());
}

// Each variant refuses the other's spec, so a spec built before a change of variant cannot
// run on tables it does not understand; nothing is written or handed on.
TEST(FFTAVX512Spec, SpecsRunOnlyOnTheVariantThatBuiltThem)
{
    QEL_REQUIRE_AVX512();
    for (const int32_t order : {3, 9, 19}) {
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec wide(order, 8, 8, fftGetSizeAVX512, fftInitAVX512);
        const BuiltSpec base(order, 8, 8, fftGetSizeAVX, fftInitAVX);
        std::vector<double> x(n, 1.0), y(n, 0.0), m(n / 2 + 1, 0.0), kernel(n, 0.5);
        Ranges ranges;
        for (const FFTSpec* other : {static_cast<const FFTSpec*>(base.spec), static_cast<const FFTSpec*>(nullptr)}) {
            const int32_t refused = other ? fftStatusBadSpec : fftStatusNullPointer;
            EXPECT_EQ(fftForwardRealToPackedAVX512(x.data(), y.data(), other, nullptr), refused);
            EXPECT_EQ(fftInverseFromPackedAVX512(x.data(), y.data(), other, nullptr), refused);
            EXPECT_EQ(fftInverseFromPackedProductAVX512(x.data(), kernel.data(), kernel.data(), y.data(), other, nullptr), refused);
            EXPECT_EQ(fftForwardProductInverseAVX512(x.data(), kernel.data(), kernel.data(), y.data(), other, nullptr), refused);
            EXPECT_EQ(fftForwardMagnitudesAVX512(x.data(), nullptr, y.data(), m.data(), other, nullptr), refused);
            EXPECT_EQ(fftForwardMagnitudesToAVX512(x.data(), nullptr, y.data(), m.data(), {&Ranges::take, &ranges}, other,
                                                   nullptr),
                      refused);
            EXPECT_EQ(fftForwardFilterInverseAVX512(x.data(), kernel.data(), y.data(), other, nullptr), refused);
        }
        EXPECT_EQ(fftForwardRealToPackedAVX(x.data(), y.data(), wide.spec, nullptr), fftStatusBadSpec);
        EXPECT_EQ(fftForwardMagnitudesAVX(x.data(), nullptr, y.data(), m.data(), wide.spec, nullptr), fftStatusBadSpec);
        EXPECT_EQ(fftForwardRealToPackedGeneric(x.data(), y.data(), wide.spec, nullptr), fftStatusBadSpec);
        for (double v : y) ASSERT_EQ(v, 0.0) << order;
        for (double v : m) ASSERT_EQ(v, 0.0) << order;
        EXPECT_TRUE(ranges.seen.empty()) << order;
        // The filter route refuses the orders it has no table for, a missing table before it.
        if (fftFilterTableSizeAVX(order) == 0) {
            EXPECT_EQ(fftForwardFilterInverseAVX512(x.data(), kernel.data(), y.data(), wide.spec, nullptr), fftStatusBadOrder);
        }
        EXPECT_EQ(fftForwardFilterInverseAVX512(x.data(), nullptr, y.data(), wide.spec, nullptr), fftStatusNullPointer);
    }
}

// Slot 5 of the dispatch is the variant wherever the build carries it, and the automatic
// choice where the processor runs it; the filter table the dispatch makes is the variant's.
TEST(FFTAVX512Spec, DispatchSlotFiveRunsTheVariant)
{
    if (!QEL_FFT_AVX_BUILT) GTEST_SKIP() << "this build carries no AVX variants";
    int32_t chosen = -1;
    uint64_t mask = 0;
    fftChooseVariant(fftReadFeatureWordFrom(fftCpuid, fftXgetbv), &chosen, &mask);
    EXPECT_EQ(chosen == 5, fftAVX512Available()) << "the processor's own choice";
    const VariantSelection wide(fftProcessorCodeAVX512);
    ASSERT_EQ(wide.status, fftStatusOk);
    EXPECT_EQ(fftVariantIndex(), 5);
    int32_t bytes = 0, init = 0, work = 0, avxBytes = 0;
    EXPECT_EQ(fftGetSize(9, 8, 0, &bytes, &init, &work), fftStatusOk);
    EXPECT_EQ(fftGetSizeAVX512(9, 8, 0, &avxBytes, &init, &work), fftStatusOk);
    EXPECT_EQ(bytes, avxBytes);
    QEL_REQUIRE_AVX512();
    const BuiltSpec built(9, 8);
    EXPECT_EQ(built.spec->variant, fftVariantTagAVX512);
    const auto x = randomSignal(512, 9), re = randomSignal(512, 10);
    std::vector<double> viaDispatch(512), direct(512), table(std::size_t(fftFilterTableSize(9))), own(table.size());
    ASSERT_EQ(fftForwardRealToPacked(x.data(), viaDispatch.data(), built.spec, nullptr), 0);
    ASSERT_EQ(fftForwardRealToPackedAVX512(x.data(), direct.data(), built.spec, nullptr), 0);
    EXPECT_EQ(viaDispatch, direct);
    fftMakeFilterTable(re.data(), re.data(), 9, table.data());
    fftMakeFilterTableAVX512(re.data(), re.data(), 9, own.data());
    EXPECT_EQ(table, own);
}

// The analysers' transforms on the audio thread with their own work buffer: no order allocates,
// waits or touches a file.
TEST(FFTAVX512Realtime, TransformsWithAWorkBufferNeitherAllocateNorBlock)
{
    QEL_REQUIRE_AVX512();
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "the allocation probe is not linked in";
    for (const int32_t order : {4, 8, 11, 13, 17, 18, 19}) {
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec built(order, 8, 8, fftGetSizeAVX512, fftInitAVX512);
        ASSERT_EQ(built.status, fftStatusOk);
        std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)));
        const int32_t tableSize = fftFilterTableSizeAVX(order);
        std::vector<double> x = randomSignal(n, 11), y(n), magnitudes(n / 2 + 1), table(std::size_t(tableSize), 0.0);
        if (tableSize > 0) fftMakeFilterTableAVX512(x.data(), x.data(), order, table.data());
        Ranges ranges;
        ranges.seen.reserve(n);
        qeltest::CRealtimeProbe::start();
        EXPECT_EQ(fftForwardRealToPackedAVX512(x.data(), y.data(), built.spec, work.data()), 0);
        EXPECT_EQ(fftInverseFromPackedAVX512(y.data(), y.data(), built.spec, work.data()), 0);
        EXPECT_EQ(fftForwardMagnitudesToAVX512(x.data(), x.data(), y.data(), magnitudes.data(), {&Ranges::take, &ranges},
                                               built.spec, work.data()),
                  0);
        if (tableSize > 0) {
            EXPECT_EQ(fftForwardFilterInverseAVX512(x.data(), table.data(), y.data(), built.spec, work.data()), 0);
        }
        const qeltest::CRealtimeCounts counts = qeltest::CRealtimeProbe::stop();
        EXPECT_TRUE(counts.clean()) << "order " << order << ": " << counts.allocations << " allocations, "
                                    << counts.blockingLocks << " blocking locks, " << counts.fileOps << " file operations";
    }
}

}  // namespace
}  // namespace qel::ffttest
