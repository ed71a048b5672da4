// The SSSE3 and SSE4.1 variants' size query, init and spec layout: sizes of every order, status
// codes in check order, an init that fails never leaves a ready spec, tables where and as the
// transforms read them, specs that run only on the build that made them, dispatch slots 2 and 3.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFT/SSE/FFTSSE.h"
#include "FFTSSETestSupport.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qel::ffttest {
namespace {

// Orders 17, 18, 20, 21 and 28 differ between the builds: the two-level split from order 17
// (SSSE3) or 19 (SSE4.1), and the rows of the levels of 2^19 and 2^20 values.
constexpr SizeRow commonSizes[] = {
    {0, 200, 0, 0},
    {1, 200, 0, 0},
    {2, 200, 0, 0},
    {3, 200, 0, 0},
    {4, 200, 0, 0},
    {5, 200, 0, 0},
    {6, 768, 0, 0},
    {7, 2496, 0, 1088},
    {8, 4608, 0, 2112},
    {9, 8832, 0, 4160},
    {10, 17280, 0, 8256},
    {11, 34176, 4224, 16448},
    {12, 67968, 8320, 32832},
    {13, 135552, 16512, 65600},
    {14, 270720, 32896, 131136},
    {15, 541056, 65664, 262208},
    {16, 1081728, 131200, 524352},
    {19, 2189696, 1048704, 65600},
    {22, 16999808, 8388736, 131136},
    {23, 33981824, 16777344, 262208},
    {24, 67945856, 33554560, 524352},
    {25, 135873920, 67108992, 1048640},
    {26, 270714240, 134217856, 131136},
    {27, 541410688, 268435584, 131136},
};
constexpr SizeRow ssse3Sizes[] = {
    {17, 1132928, 262272, 1048640}, {18, 1233280, 524416, 32832},   {20, 4361600, 2097280, 131136},
    {21, 8574336, 4194432, 131136}, {28, 1082803584, 536871040, 131136},
};
constexpr SizeRow sse41Sizes[] = {
    {17, 2163072, 262272, 1048640}, {18, 3309952, 524416, 32832},   {20, 4263296, 2097280, 131136},
    {21, 8508800, 4194432, 131136}, {28, 1082705280, 536871040, 131136},
};

TEST(FFTSSESpec, SizesOfEveryOrderAndFlag)
{
    for (const FFTSSEKernels* k : sseKernels) expectSizes(k->getSize, commonSizes);
    expectSizes(fftSSSE3Kernels.getSize, ssse3Sizes);
    expectSizes(fftSSE41Kernels.getSize, sse41Sizes);
}

TEST(FFTSSESpec, SizeQueryChecksInOrderAndWritesNothingOnFailure)
{
    for (const FFTSSEKernels* k : sseKernels) expectSizeQueryCheckOrder(k->getSize);
}

TEST(FFTSSESpec, InitStatusCodesInCheckOrder)
{
    for (const FFTSSEKernels* k : sseKernels) expectInitCheckOrder(k->init);
}

TEST(FFTSSESpec, InitWithoutItsBufferNeverLeavesAReadySpec)
{
    for (const FFTSSEKernels* k : sseKernels) expectFailedInitNeverReady(k->getSize, k->init, k->forward, k->inverse, sseRuns(*k));
}

FFTAllocHook savedAlloc;
void* failingSseAlloc(std::size_t) { return nullptr; }
int g_sseSpecAllocations = 0;
void* countingSseAlloc(std::size_t bytes)
{
    ++g_sseSpecAllocations;
    return savedAlloc(bytes);
}

// Spec before its identifier before the data pointers; a missing work buffer is allocated per
// call for order 7 and up only, and a failed allocation writes nothing.
TEST(FFTSSESpec, TransformStatusCodesInCheckOrder)
{
    for (const FFTSSEKernels* k : sseKernels) {
        if (!sseRuns(*k)) continue;
        const BuiltSpec six(6, 8, 8, k->getSize, k->init), seven(7, 8, 8, k->getSize, k->init);
        const BuiltSpec eighteen(18, 8, 8, k->getSize, k->init);
        std::vector<double> x(1 << 18, 1.0), y(1 << 18, 0.0);
        FFTSpec notReady{};
        notReady.variant = k->build->tag;
        for (auto fn : {k->forward, k->inverse}) {
            EXPECT_EQ(fn(nullptr, nullptr, nullptr, nullptr), fftStatusNullPointer);
            EXPECT_EQ(fn(nullptr, nullptr, &notReady, nullptr), fftStatusBadSpec);  // id before data
            EXPECT_EQ(fn(nullptr, y.data(), seven.spec, nullptr), fftStatusNullPointer);
            EXPECT_EQ(fn(x.data(), nullptr, seven.spec, nullptr), fftStatusNullPointer);
        }
        savedAlloc = fftAllocHook;
        fftAllocHook = countingSseAlloc;
        g_sseSpecAllocations = 0;
        EXPECT_EQ(k->forward(x.data(), y.data(), six.spec, nullptr), fftStatusOk);
        EXPECT_EQ(g_sseSpecAllocations, 0) << "order 6 needs no work buffer";
        fftAllocHook = failingSseAlloc;
        std::fill(y.begin(), y.end(), 0.0);
        for (const BuiltSpec* s : {&seven, &eighteen}) {
            EXPECT_EQ(k->forward(x.data(), y.data(), s->spec, nullptr), fftStatusNoMemory);
            EXPECT_EQ(k->inverse(x.data(), y.data(), s->spec, nullptr), fftStatusNoMemory);
        }
        fftAllocHook = savedAlloc;
        for (double v : y) ASSERT_EQ(v, 0.0) << "written despite the failure";
    }
}

// Each build refuses every other variant's spec, the other build's included: their tables
// differ from order 17 on.
TEST(FFTSSESpec, SpecsRunOnlyOnTheBuildThatMadeThem)
{
    struct Maker {
        FFTGetSizeFn getSize;
        FFTInitFn init;
        FFTTransformFn forward;
    };
    const Maker makers[] = {
        {fftGetSizeSSSE3, fftInitSSSE3, fftForwardRealToPackedSSSE3},
        {fftGetSizeSSE41, fftInitSSE41, fftForwardRealToPackedSSE41},
        {fftGetSizeGeneric, fftInitGeneric, fftForwardRealToPackedGeneric},
        {fftGetSizeAVX, fftInitAVX, fftForwardRealToPackedAVX},
    };
    for (const int32_t order : {3, 9, 17}) {
        const std::size_t n = std::size_t(1) << order;
        std::vector<double> x(n, 1.0), y(n, 0.0);
        for (const Maker& maker : makers) {
            const BuiltSpec built(order, 8, 8, maker.getSize, maker.init);
            ASSERT_EQ(built.status, fftStatusOk);
            for (const FFTSSEKernels* k : sseKernels) {
                if (!sseRuns(*k) || maker.init == k->init) continue;
                EXPECT_EQ(k->forward(x.data(), y.data(), built.spec, nullptr), fftStatusBadSpec) << order;
                EXPECT_EQ(k->inverse(x.data(), y.data(), built.spec, nullptr), fftStatusBadSpec) << order;
            }
        }
        for (const FFTSSEKernels* k : sseKernels) {
            const BuiltSpec sse(order, 8, 8, k->getSize, k->init);
            EXPECT_EQ(fftForwardRealToPackedGeneric(x.data(), y.data(), sse.spec, nullptr), fftStatusBadSpec);
            EXPECT_EQ(fftInverseFromPackedGeneric(x.data(), y.data(), sse.spec, nullptr), fftStatusBadSpec);
        }
        for (double v : y) ASSERT_EQ(v, 0.0) << order;
    }
}

// Slots 2 and 3 of the dispatch are the two builds, with the sizes, specs and results of their
// own entries.
TEST(FFTSSESpec, DispatchSlotsTwoAndThreeRunTheBuilds)
{
    if (!QEL_FFT_SSE_BUILT) GTEST_SKIP() << "this build carries no SSE variants";
    struct Slot {
        int32_t code, index, spec17;
        const FFTSSEKernels& sseKernels;
    };
    const Slot slots[] = {{33, 2, 1132928, fftSSSE3Kernels}, {35, 3, 2163072, fftSSE41Kernels}};
    for (const Slot& slot : slots) {
        const VariantSelection selection(slot.code);
        ASSERT_EQ(selection.status, fftStatusOk);
        ASSERT_EQ(fftVariantIndex(), slot.index);
        int32_t spec = 0, init = 0, work = 0;
        EXPECT_EQ(fftGetSize(17, 8, 1, &spec, &init, &work), fftStatusOk);
        EXPECT_EQ(spec, slot.spec17);
        const BuiltSpec built(9, 8);
        EXPECT_EQ(built.spec->variant, slot.sseKernels.build->tag);
        if (!sseRuns(slot.sseKernels)) continue;
        const auto x = randomSignal(512, 9);
        std::vector<double> viaDispatch(512), direct(512);
        ASSERT_EQ(fftForwardRealToPacked(x.data(), viaDispatch.data(), built.spec, nullptr), 0);
        ASSERT_EQ(slot.sseKernels.forward(x.data(), direct.data(), built.spec, nullptr), 0);
        EXPECT_EQ(viaDispatch, direct);
        ASSERT_EQ(fftInverseFromPacked(direct.data(), viaDispatch.data(), built.spec, nullptr), 0);
        ASSERT_EQ(slot.sseKernels.inverse(direct.data(), direct.data(), built.spec, nullptr), 0);
        EXPECT_EQ(viaDispatch, direct);
    }
}

int64_t offsetOf(const FFTSpec* spec, const void* p)
{
    return static_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(spec);
}

// Every order up to 22 from memory at the worst alignment: nothing past the queried sizes, the
// header complete, the tables in their order where the transforms look for them.
TEST(FFTSSESpec, InitFitsTheQueriedSizesAndPlacesEveryTable)
{
    for (const FFTSSEKernels* k : sseKernels)
        for (int32_t order = 0; order <= 22; ++order) {
            const BuiltSpec built(order, 4, 1, k->getSize, k->init);
            ASSERT_EQ(built.status, fftStatusOk) << order;
            EXPECT_TRUE(built.guardsIntact) << "order " << order << " wrote past its sizes";
            const FFTSpec* spec = built.spec;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(spec) % 64, 0u);
            EXPECT_EQ(spec->id, fftSpecReadyId);
            EXPECT_EQ(spec->variant, k->build->tag);
            EXPECT_EQ(spec->order, order);
            EXPECT_EQ(spec->scale, 1.0 / std::sqrt(std::ldexp(1.0, order)));
            EXPECT_EQ(spec->workBytes, built.workBytes ? built.workBytes - 64 : 0) << order;
            EXPECT_EQ(spec->levelTables[0] != nullptr, order >= 18) << order;
            EXPECT_EQ(spec->levelTables[1], nullptr);
            if (order < 6) {
                EXPECT_EQ(spec->splitTable, nullptr);
                continue;
            }
            const int64_t split = offsetOf(spec, spec->splitTable), merge = offsetOf(spec, spec->mergeTable);
            EXPECT_EQ(split % 64, 0);
            const bool twoLevel = order >= k->build->twoLevelOrder;
            EXPECT_EQ(merge - split, twoLevel ? (int64_t(1) << (order - 7)) + 8192 : int64_t(4) << order) << order;
            if (order == 6) {
                EXPECT_EQ(split, 192);
                EXPECT_EQ(spec->bitReverse, nullptr);
                continue;
            }
            EXPECT_EQ(offsetOf(spec, spec->bitReverse), 136);
            const int64_t twiddles = offsetOf(spec, spec->twiddles);
            EXPECT_EQ(twiddles % 64, 0);
            EXPECT_LT(twiddles, split);
            if (order >= 18) {
                EXPECT_LT(twiddles, offsetOf(spec, spec->levelTables[0]));
                EXPECT_LT(offsetOf(spec, spec->levelTables[0]), split);
            }
        }
}

bool untouched(const void* from, std::size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(from);
    for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != 0x5A) return false;
    return true;
}

// Contents and places the transforms rely on, and the parts of each reservation left unwritten.
TEST(FFTSSESpec, TablesHoldTheirDocumentedValues)
{
    // Order 18 of the SSSE3 build: the permutation table, the 2048-point inner twiddles, level 0
    // (64 rows, blocks of 16 columns), the two-level split and merge tables.
    const BuiltSpec eighteen(18, 8, 8, fftGetSizeSSSE3, fftInitSSSE3);
    const FFTSpec* s = eighteen.spec;
    EXPECT_EQ(offsetOf(s, s->bitReverse), 136);
    EXPECT_EQ(offsetOf(s, s->twiddles), 131264);
    EXPECT_EQ(offsetOf(s, s->levelTables[0]), 164032);
    EXPECT_EQ(offsetOf(s, s->splitTable), 1212608);
    EXPECT_EQ(offsetOf(s, s->mergeTable), 1222848);
    EXPECT_EQ(s->workBytes, 32768);
    EXPECT_EQ(s->bitReverse[1], 8 * 4096);  // 8 rev13(1)
    EXPECT_EQ(s->bitReverse[32768], 0);
    // Level 0, first pass, twiddle 1 of columns 0 and 1: W^0 and W^1, W = e^(-2 pi i / 8192).
    const double* level = s->levelTables[0];
    const double pi = 3.141592653589793;
    EXPECT_EQ(level[0], 1.0);
    EXPECT_NEAR(level[1], std::cos(2 * pi / 8192), 4e-16);
    EXPECT_EQ(level[2], 0.0);
    EXPECT_NEAR(level[3], -std::sin(2 * pi / 8192), 4e-16);
    // 128 blocks of 496 complex values; the rest of the 1 MiB reservation stays unwritten.
    const auto* levelBytes = reinterpret_cast<const uint8_t*>(level);
    EXPECT_FALSE(untouched(levelBytes + 1015808 - 64, 64));
    EXPECT_TRUE(untouched(levelBytes + 1015808, 1048576 - 1015808));
    // Two-level table: fine entries of bins 1 and 2, then coarse entry 1 = e^(-2 pi i 512 / N).
    EXPECT_NEAR(s->splitTable[0], std::cos(2 * pi / 262144), 4e-16);
    EXPECT_NEAR(s->splitTable[3], -std::sin(4 * pi / 262144), 4e-16);
    EXPECT_NEAR(s->splitTable[1024 + 2], std::cos(2 * pi * 512 / 262144), 4e-16);
    EXPECT_NEAR(s->splitTable[1024 + 3], -std::sin(2 * pi * 512 / 262144), 4e-16);
    // The SSE4.1 build keeps the one-level tables up to order 18: [0.5 cos, 0.5 cos, 0.5 - 0.5 sin, ..].
    const BuiltSpec eighteen41(18, 8, 8, fftGetSizeSSE41, fftInitSSE41);
    EXPECT_NEAR(eighteen41.spec->splitTable[2], 0.5 - 0.5 * std::sin(2 * pi / 262144), 1e-16);

    // Order 9 (256 points: radix 4, 8, 8): the first combine pass, blocks of two positions,
    // twiddles 1 .. 7 of 2 pi j k / 32.
    const BuiltSpec nine(9, 8, 8, fftGetSizeSSE41, fftInitSSE41);
    for (int j = 1; j <= 7; ++j) {
        const double* block = nine.spec->twiddles + 4 * (j - 1);
        EXPECT_EQ(block[0], 1.0);
        EXPECT_NEAR(block[1], std::cos(2 * pi * j / 32), 4e-16) << j;
        EXPECT_NEAR(block[3], -std::sin(2 * pi * j / 32), 4e-16) << j;
    }
    // 16 (256 - 4) bytes of the 4096 reserved are written.
    const auto* twiddleBytes = reinterpret_cast<const uint8_t*>(nine.spec->twiddles);
    EXPECT_FALSE(untouched(twiddleBytes + 4032 - 64, 64));
    EXPECT_TRUE(untouched(twiddleBytes + 4032, 64));

    // Order 19: block starts, then the swap list of the 8-bit reversal.
    const BuiltSpec nineteen(19, 8, 8, fftGetSizeSSE41, fftInitSSE41);
    const int32_t* blocks = nineteen.spec->bitReverse;
    const int32_t starts[] = {0, 4096, 2048, 6144, 1024};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks[i], starts[i]);
    const int32_t* swaps = blocks + 256;
    const int32_t pairs[] = {4, 512, 8, 256, 12, 768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(swaps[i], pairs[i]);
    for (int i = 0; i < 240; i += 2) EXPECT_LT(swaps[i], swaps[i + 1]) << "pair " << i / 2;
    EXPECT_EQ(swaps[240], 0) << "120 pairs, then a 0";
    EXPECT_EQ(swaps[241], 1020);
    for (int i = 241; i < 255; ++i) EXPECT_GT(swaps[i], swaps[i + 1]);
    EXPECT_EQ(swaps[255], 96);
    EXPECT_EQ(swaps[256], 0);
    EXPECT_EQ(nineteen.spec->workBytes, 65536);
}

}  // namespace
}  // namespace qel::ffttest
