// The AVX variant's size query, init and spec layout: sizes of every order, status codes in
// check order, an init that fails never leaves a ready spec, tables where and as the
// transforms read them, and specs that only run on the variant that built them.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qel::ffttest {
namespace {

// Columns are order, then the bytes of spec, init buffer and work buffer. Work carries 64 spare
// bytes: orders 8 to 18 need 8 * 2^order + 64, so order 8 gives 2048 + 64 = 2112. From order 19 it
// repeats in cycles of four, 256 KiB to 2 MiB plus 64, so order 23 asks for as much as order 19.
// The init column starts at order 11 with 2^(order + 1) + 128, which is 4224 there.
const SizeRow avxSizes[] = {
    {0, 200, 0, 0},
    {1, 200, 0, 0},
    {2, 200, 0, 0},
    {3, 200, 0, 0},
    {4, 200, 0, 0},
    {5, 512, 0, 0},
    {6, 768, 0, 0},
    {7, 1280, 0, 0},
    {8, 4608, 0, 2112},
    {9, 8832, 0, 4160},
    {10, 17280, 0, 8256},
    {11, 34176, 4224, 16448},
    {12, 67968, 8320, 32832},
    {13, 135552, 16512, 65600},
    {14, 270720, 32896, 131136},
    {15, 541056, 65664, 262208},
    {16, 1081728, 131200, 524352},
    {17, 1132928, 262272, 1048640},
    {18, 2249088, 524416, 2097216},
    {19, 2386304, 1048704, 262208},
    {20, 4754816, 2097280, 524352},
    {21, 9491840, 4194432, 1048640},
    {22, 18965888, 8388736, 2097216},
    {23, 33981824, 16777344, 262208},
    {24, 67945856, 33554560, 524352},
    {25, 135873920, 67108992, 1048640},
    {26, 271730048, 134217856, 2097216},
    {27, 541607296, 268435584, 262208},
    {28, 1083196800, 536871040, 524352},
};

TEST(FFTAVXSpec, SizesOfEveryOrderAndFlag) { expectSizes(fftGetSizeAVX, avxSizes); }

TEST(FFTAVXSpec, SizeQueryChecksInOrderAndWritesNothingOnFailure) { expectSizeQueryCheckOrder(fftGetSizeAVX); }

TEST(FFTAVXSpec, InitStatusCodesInCheckOrder) { expectInitCheckOrder(fftInitAVX); }

TEST(FFTAVXSpec, InitWithoutItsBufferNeverLeavesAReadySpec)
{
    // Init runs here even without AVX support, so the test has no skip. The helper receives
    // fftAVXAvailable() along with the two transforms, which the other tests in this suite call
    // only after that check.
    expectFailedInitNeverReady(fftGetSizeAVX, fftInitAVX, fftForwardRealToPackedAVX, fftInverseFromPackedAVX,
                               fftAVXAvailable());
}

TEST(FFTAVXSpec, TransformStatusCodesInCheckOrder)
{
    if (!fftAVXAvailable()) GTEST_SKIP() << "this processor or system does not run AVX code";
    const BuiltSpec built(8, 8, 8, fftGetSizeAVX, fftInitAVX);
    std::vector<double> x(256, 1.0), y(256, 0.0);
    // Zeroed apart from the variant tag, so the missing ready id is what makes the transforms
    // refuse it.
    FFTSpec notReady{};
    notReady.variant = fftVariantTagAVX;
    for (auto fn : {fftForwardRealToPackedAVX, fftInverseFromPackedAVX}) {
        EXPECT_EQ(fn(nullptr, nullptr, nullptr, nullptr), fftStatusNullPointer);
        // Both data pointers are null as well, so getting the bad-spec status instead of the
        // null-pointer one proves the order of the checks.
        EXPECT_EQ(fn(nullptr, nullptr, &notReady, nullptr), fftStatusBadSpec);  // id before data
        EXPECT_EQ(fn(nullptr, y.data(), built.spec, nullptr), fftStatusNullPointer);
        EXPECT_EQ(fn(x.data(), nullptr, built.spec, nullptr), fftStatusNullPointer);
    }
    for (double v : y) ASSERT_EQ(v, 0.0);
}

// Each variant refuses the other's spec, so a spec built before a change of variant cannot
// run on tables it does not understand.
TEST(FFTAVXSpec, SpecsRunOnlyOnTheVariantThatBuiltThem)
{
    if (!fftAVXAvailable()) GTEST_SKIP() << "this processor or system does not run AVX code";
    // The three orders cover three table layouts: order 3 has no split table, order 9 has
    // bit-reversal and twiddle tables, and order 19 adds a level table.
    for (const int32_t order : {3, 9, 19}) {
        const std::size_t n = std::size_t(1) << order;
        const BuiltSpec avx(order, 8, 8, fftGetSizeAVX, fftInitAVX);
        const BuiltSpec generic(order, 8, 8, fftGetSizeGeneric, fftInitGeneric);
        std::vector<double> x(n, 1.0), y(n, 0.0);
        EXPECT_EQ(fftForwardRealToPackedAVX(x.data(), y.data(), generic.spec, nullptr), fftStatusBadSpec);
        EXPECT_EQ(fftInverseFromPackedAVX(x.data(), y.data(), generic.spec, nullptr), fftStatusBadSpec);
        EXPECT_EQ(fftForwardRealToPackedGeneric(x.data(), y.data(), avx.spec, nullptr), fftStatusBadSpec);
        EXPECT_EQ(fftInverseFromPackedGeneric(x.data(), y.data(), avx.spec, nullptr), fftStatusBadSpec);
        for (double v : y) ASSERT_EQ(v, 0.0) << order;
    }
}

// Slot 4 of the dispatch is the AVX variant wherever the build carries it.
TEST(FFTAVXSpec, DispatchSlotFourRunsTheVariant)
{
    if (!QEL_FFT_AVX_BUILT) GTEST_SKIP() << "this build carries no AVX variant";
    // The selection has to come before the size query and before built, because both go through
    // the dispatch and get whichever variant is selected at that moment.
    const VariantSelection avx(70);
    ASSERT_EQ(avx.status, fftStatusOk);
    int32_t spec = 0, init = 0, work = 0;
    EXPECT_EQ(fftGetSize(7, 8, 0, &spec, &init, &work), fftStatusOk);
    EXPECT_EQ(spec, 1280);
    // The size query above needs no AVX support, but the transforms do, so only this part depends
    // on the processor.
    if (fftAVXAvailable()) {
        const BuiltSpec built(9, 8);
        EXPECT_EQ(built.spec->variant, fftVariantTagAVX);
        const auto x = randomSignal(512, 9);
        std::vector<double> viaDispatch(512), direct(512);
        ASSERT_EQ(fftForwardRealToPacked(x.data(), viaDispatch.data(), built.spec, nullptr), 0);
        ASSERT_EQ(fftForwardRealToPackedAVX(x.data(), direct.data(), built.spec, nullptr), 0);
        // Exact equality is right here, with no tolerance: both calls use the same input and the
        // same spec, and should end in the same code.
        EXPECT_EQ(viaDispatch, direct);
    }
}

// Hint and flag change only their header fields: every table is the same.
TEST(FFTAVXSpec, HintAndFlagChangeOnlyTheirHeaderFields)
{
    const BuiltSpec base(9, 8, 8, fftGetSizeAVX, fftInitAVX, 0);
    auto tables = [](const BuiltSpec& b) {
        const auto* p = reinterpret_cast<const uint8_t*>(b.spec) + sizeof(FFTSpec);
        // The spec is aligned up to 64 bytes inside its memory, so the queried size includes 64
        // bytes of slack that may lie in front of it. Reading stops at specBytes - 64 from the
        // spec, 8832 - 64 = 8768 bytes for order 9, to stay inside the allocation. Reserved bytes
        // that init leaves unwritten are compared too, so both buffers must start with the same
        // fill.
        return std::vector<uint8_t>(p, p + b.specBytes - 64 - sizeof(FFTSpec));
    };
    auto offset = [](const BuiltSpec& b, const void* p) {
        // The header stores absolute addresses, which differ between two specs, so only distances
        // from the spec's own start can be compared.
        return static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(b.spec);
    };
    struct Case {
        int32_t flag, hint, scaleForward, scaleInverse;
        double scale;
    };
    // The factors are for 512 points: flags 1 and 2 scale one direction by 1/512 = 0.001953125,
    // flag 4 scales both by 1/sqrt(512), and flag 8 scales neither and leaves the factor at 0.
    const Case cases[] = {
        {8, 1, 0, 0, 0.0},
        {8, 2, 0, 0, 0.0},
        {1, 0, 1, 0, 0.001953125},
        {2, 0, 0, 1, 0.001953125},
        {4, 0, 1, 1, 0.044194173824159216},
    };
    for (const Case& c : cases) {
        const BuiltSpec other(9, c.flag, 8, fftGetSizeAVX, fftInitAVX, c.hint);
        ASSERT_EQ(other.status, fftStatusOk);
        EXPECT_EQ(tables(other), tables(base)) << c.flag << "/" << c.hint;
        const FFTSpec& s = *other.spec;
        EXPECT_EQ(s.hint, c.hint);
        EXPECT_EQ(s.scaleForward, c.scaleForward);
        EXPECT_EQ(s.scaleInverse, c.scaleInverse);
        EXPECT_EQ(s.scale, c.scale) << c.flag;
        EXPECT_EQ(s.workBytes, base.spec->workBytes);
        EXPECT_EQ(offset(other, s.twiddles), offset(base, base.spec->twiddles));
        EXPECT_EQ(offset(other, s.mergeTable), offset(base, base.spec->mergeTable));
    }
}

// Every order up to 22 from memory at the worst alignment: nothing past the queried sizes,
// the header complete, the tables where the transforms look for them.
TEST(FFTAVXSpec, InitFitsTheQueriedSizesAndPlacesEveryTable)
{
    for (int32_t order = 0; order <= 22; ++order) {
        const BuiltSpec built(order, 4, 1, fftGetSizeAVX, fftInitAVX);
        ASSERT_EQ(built.status, fftStatusOk) << order;
        EXPECT_TRUE(built.guardsIntact) << "order " << order << " wrote past its sizes";
        const FFTSpec* spec = built.spec;
        const auto base = reinterpret_cast<uintptr_t>(spec);
        auto at = [base](const void* p) { return int64_t(reinterpret_cast<uintptr_t>(p) - base); };
        EXPECT_EQ(base % 64, 0u);
        EXPECT_EQ(spec->id, fftSpecReadyId);
        EXPECT_EQ(spec->variant, fftVariantTagAVX);
        EXPECT_EQ(spec->order, order);
        EXPECT_EQ(spec->scale, 1.0 / std::sqrt(std::ldexp(1.0, order)));
        // The header holds the work size without the 64 spare bytes of the query: 2112 - 64 = 2048
        // for order 8, and 0 where no work buffer is needed.
        EXPECT_EQ(spec->workBytes, built.workBytes ? built.workBytes - 64 : 0) << order;
        EXPECT_EQ(spec->levelTables[0] != nullptr, order >= 19) << order;
        EXPECT_EQ(spec->levelTables[1], nullptr);
        // These orders have no split table, so the placement checks below do not apply to them.
        if (order < 5) {
            EXPECT_EQ(spec->splitTable, nullptr);
            continue;
        }
        if (order <= 7) {
            EXPECT_EQ(at(spec->splitTable), 192);
            EXPECT_EQ(spec->bitReverse, nullptr);
        } else {
            // The bit-reversal table needs no 64-byte alignment and starts at 136, while the
            // twiddle and split tables after it must lie on 64-byte boundaries.
            EXPECT_EQ(at(spec->bitReverse), 136);
            EXPECT_EQ(at(spec->twiddles) % 64, 0);
            EXPECT_LT(at(spec->twiddles), at(spec->splitTable));
        }
        EXPECT_EQ(at(spec->splitTable) % 64, 0);
        // The distance is the room reserved for the split table. It grows as 4 * 2^order up to
        // 262,144 bytes at order 16, then drops to 1024 + 8192 = 9216 at order 17, where the
        // second form takes over.
        EXPECT_EQ(at(spec->mergeTable) - at(spec->splitTable),
                  order <= 16 ? int64_t(4) << order : (int64_t(1) << (order - 7)) + 8192)
            << order;
        if (order >= 19) {
            EXPECT_LT(at(spec->twiddles), at(spec->levelTables[0]));
        }
    }
}

// Contents the transforms rely on, and the parts of each reservation that stay unwritten.
TEST(FFTAVXSpec, TablesHoldTheirDocumentedValues)
{
    // 0x5A is the fill that the spec memory must hold before init. One differing byte is enough
    // for false, so a false result shows only that something in the range was written; the narrow
    // 64-byte windows below pin down where writing ends.
    auto untouched = [](const void* from, std::size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(from);
        for (std::size_t i = 0; i < bytes; ++i)
            if (p[i] != 0x5A) return false;
        return true;
    };
    const BuiltSpec eight(8, 8, 8, fftGetSizeAVX, fftInitAVX);
    // The first eight 4-bit reversals, stored in every fourth entry: 1 (0001) becomes 8 (1000), 3
    // becomes 12. The entry after them is 0, not the next reversal, 1.
    const int32_t walk[] = {0, 8, 4, 12, 2, 10, 6, 14};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(eight.spec->bitReverse[4 * k], walk[k]) << k;
    EXPECT_EQ(eight.spec->bitReverse[32], 0);
    EXPECT_FALSE(untouched(eight.spec->twiddles, 1920 - 8));
    EXPECT_TRUE(untouched(reinterpret_cast<const uint8_t*>(eight.spec->twiddles) + 1920, 128))
        << "order 8 writes 1,920 bytes of its 2,048";

    // Order 9, first pass after the radix-8 one: radix 8 at stride 8, four butterflies per
    // vector, powers 1 .. 7.
    const BuiltSpec nine(9, 8, 8, fftGetSizeAVX, fftInitAVX);
    const double pi = 3.141592653589793;
    for (int p = 1; p <= 7; ++p)
        for (int l = 0; l < 4; ++l) {
            // Each power takes eight doubles, four cosines and then four negated sines, one per
            // butterfly. For p = 2 and l = 3 the angle is 2 pi * 6 / 64, so entry 11 holds about
            // 0.8315 and entry 15 about -0.5556.
            EXPECT_NEAR(nine.spec->twiddles[8 * (p - 1) + l], std::cos(2 * pi * l * p / 64), 4e-16);
            EXPECT_NEAR(nine.spec->twiddles[8 * (p - 1) + 4 + l], -std::sin(2 * pi * l * p / 64), 4e-16);
        }

    const BuiltSpec eighteen(18, 8, 8, fftGetSizeAVX, fftInitAVX);
    // 2,097,088 is 2 MiB less 64 bytes: the last 64 bytes of that 2 MiB stay unwritten, and the 64
    // before them do not.
    EXPECT_TRUE(untouched(reinterpret_cast<const uint8_t*>(eighteen.spec->twiddles) + 2097088, 64));
    EXPECT_FALSE(untouched(reinterpret_cast<const uint8_t*>(eighteen.spec->twiddles) + 2097088 - 64, 64));

    const BuiltSpec nineteen(19, 8, 8, fftGetSizeAVX, fftInitAVX);
    const int32_t* blocks = nineteen.spec->bitReverse;
    // Entry i is the 8-bit reversal of i times 32: 1 gives 128 * 32 = 4096, 3 gives 192 * 32 =
    // 6144. The 256 entries fill the table up to where the swap list starts.
    const int32_t starts[] = {0, 4096, 2048, 6144, 1024};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks[i], starts[i]);
    const int32_t* swaps = blocks + 256;
    // Each pair is an index and its 8-bit reversal, both times 4: 1 and 128 give 4, 512. Of 256
    // indices 16 are their own reversal, which leaves 120 pairs, or 240 entries, closed by the 0
    // at 240. The self-reversed indices other than 0 follow at 241 to 255, such as 255 * 4 = 1020
    // and 24 * 4 = 96, and another 0 closes them.
    const int32_t pairs[] = {4, 512, 8, 256, 12, 768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(swaps[i], pairs[i]);
    EXPECT_EQ(swaps[240], 0);
    EXPECT_EQ(swaps[241], 1020);
    EXPECT_EQ(swaps[255], 96);
    EXPECT_EQ(swaps[256], 0);
    EXPECT_EQ(nineteen.spec->workBytes, 262144);
    const auto* level = nineteen.spec->levelTables[0];
    // The first twiddle is 1 + 0i. Real parts come in groups of four ahead of their imaginary
    // parts, so its imaginary part is at entry 4.
    EXPECT_EQ(level[0], 1.0);
    EXPECT_EQ(level[4], 0.0);
    EXPECT_FALSE(untouched(reinterpret_cast<const uint8_t*>(level) + 1835008 - 64, 64));
    // The written part is seven eighths of the 2 MiB reservation, 7 * 262,144 bytes, and the last
    // eighth must keep its fill.
    EXPECT_TRUE(untouched(reinterpret_cast<const uint8_t*>(level) + 1835008, 2097152 - 1835008))
        << "order 19 writes 1,835,008 bytes of its level reservation";
}

}  // namespace
}  // namespace qel::ffttest
