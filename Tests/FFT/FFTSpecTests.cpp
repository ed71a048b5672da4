// Size query, spec initialisation and the status codes of every entry point, in the order
// the library checks them; a failed initialisation never leaves a spec that looks ready.
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qel::ffttest {
namespace {

const SizeRow sizeTable[] = {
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
    {16, 852352, 131200, 32832},
    {17, 1704320, 262272, 65600},
    {18, 1331584, 524416, 131136},
    {19, 2646400, 1048704, 262208},
    {20, 4363136, 2097280, 131136},
    {21, 8705408, 4194432, 262208},
    {22, 16996736, 8388736, 262208},
    {23, 33972608, 16777344, 262208},
    {24, 67694976, 33554560, 262208},
    {25, 135369088, 67108992, 262208},
    {26, 270717312, 134217856, 262208},
    {27, 541413760, 268435584, 262208},
    {28, 1082413440, 536871040, 262208},
};

TEST(FFTSpec, SizesMatchTheTableForEveryOrderAndFlag) { expectSizes(fftGetSize, sizeTable); }

TEST(FFTSpec, SizeQueryChecksInOrderAndWritesNothingOnFailure) { expectSizeQueryCheckOrder(fftGetSize); }

// Every order up to 22 built into its exact queried size, from memory at the worst
// alignment: nothing is written past the spec or init size, the header is complete and
// the tables lie in build order inside the spec.
TEST(FFTSpec, InitFitsTheQueriedSizesAndFillsTheHeader)
{
    for (int32_t order = 0; order <= 22; ++order) {
        const BuiltSpec built(order, 4, 1);
        ASSERT_EQ(built.status, fftStatusOk) << order;
        EXPECT_TRUE(built.guardsIntact) << "order " << order << " wrote past its sizes";
        const FFTSpec* spec = built.spec;
        const auto address = reinterpret_cast<uintptr_t>(spec);
        EXPECT_EQ(address % 64, 0u);
        EXPECT_EQ(address - reinterpret_cast<uintptr_t>(built.memory->bytes()), 63u);
        EXPECT_EQ(spec->id, fftSpecReadyId);
        EXPECT_EQ(spec->order, order);
        EXPECT_EQ(spec->hint, 1);
        EXPECT_EQ(spec->scaleForward, 1);
        EXPECT_EQ(spec->scaleInverse, 1);
        EXPECT_DOUBLE_EQ(spec->scale, 1.0 / std::sqrt(std::ldexp(1.0, order)));
        const int32_t expectedWork = order <= 6 ? 0 : built.workBytes - 64;
        EXPECT_EQ(spec->workBytes, expectedWork) << order;
        if (order >= 6) {
            EXPECT_NE(spec->splitTable, nullptr);
            EXPECT_LT(reinterpret_cast<uintptr_t>(spec->splitTable), reinterpret_cast<uintptr_t>(spec->mergeTable));
        }
        if (order >= 7) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(spec->bitReverse), address + sizeof(FFTSpec));
            EXPECT_LT(reinterpret_cast<uintptr_t>(spec->twiddles), reinterpret_cast<uintptr_t>(spec->splitTable));
        }
        EXPECT_EQ(spec->levelTables[0] != nullptr, order >= 16) << order;
        EXPECT_EQ(spec->levelTables[1] != nullptr, order >= 24) << order;
    }
}

TEST(FFTSpec, TablesHoldTheirDocumentedValues)
{
    // N = 64: split entries [0.5 cos k, 0.5 cos k+1, 0.5 - 0.5 sin k, 0.5 - 0.5 sin k+1],
    // merge entries the same angles as (cos, -sin).
    const BuiltSpec six(6, 8);
    const double a = 2 * 3.141592653589793 / 64;
    EXPECT_NEAR(six.spec->splitTable[0], 0.5 * std::cos(a), 1e-16);
    EXPECT_NEAR(six.spec->splitTable[1], 0.5 * std::cos(2 * a), 1e-16);
    EXPECT_NEAR(six.spec->splitTable[2], 0.5 - 0.5 * std::sin(a), 1e-16);
    EXPECT_NEAR(six.spec->splitTable[3], 0.5 - 0.5 * std::sin(2 * a), 1e-16);
    EXPECT_NEAR(six.spec->splitTable[4 * 7 + 1], 0.5 * std::cos(16 * a), 1e-16);  // last: k = 16
    EXPECT_NEAR(six.spec->mergeTable[2], -std::sin(a), 1e-16);
    // Order 22 needs the column-group buffer, not the row buffer.
    const BuiltSpec big(22, 8);
    EXPECT_EQ(big.spec->workBytes, 262144);
    // The one-level bit-reversal table: 2 x bitrev(i) over m-2 bits, then 0.
    const BuiltSpec nine(9, 8);  // m = 8, 64 entries over 6 bits
    EXPECT_EQ(nine.spec->bitReverse[1], 2 * 32);
    EXPECT_EQ(nine.spec->bitReverse[6], 2 * 24);
    EXPECT_EQ(nine.spec->bitReverse[64], 0);
}

TEST(FFTSpec, InitStatusCodesInCheckOrder)
{
    expectInitCheckOrder(fftInit);
    // A transform on a refused header refuses it and leaves the destination alone.
    GuardedBuffer memory(2048, 0);
    FFTSpec* spec = nullptr;
    ASSERT_EQ(fftInit(&spec, 5, 3, 0, memory.bytes(), nullptr), fftStatusBadFlag);
    const auto* refused = reinterpret_cast<const FFTSpec*>(memory.bytes());
    double x[32] = {1}, y[32] = {};
    EXPECT_EQ(fftForwardRealToPacked(x, y, refused, nullptr), fftStatusBadSpec);
    EXPECT_EQ(fftInverseFromPacked(x, y, refused, nullptr), fftStatusBadSpec);
    for (double v : y) EXPECT_EQ(v, 0.0);
}

// Building a spec over memory that held a ready one, without the init buffer that order
// needs: a caller that ignores the status still cannot run a transform on the half-built header.
TEST(FFTSpec, FailedInitNeverLeavesAReadySpec)
{
    expectFailedInitNeverReady(fftGetSize, fftInit, fftForwardRealToPacked, fftInverseFromPacked, true);
}

TEST(FFTSpec, TransformStatusCodesInCheckOrder)
{
    const BuiltSpec built(8, 8);
    std::vector<double> x(256, 1.0), y(256, 0.0);
    FFTSpec notReady{};
    using Fn = int32_t (*)(const double*, double*, const FFTSpec*, uint8_t*);
    for (Fn fn : {Fn(fftForwardRealToPacked), Fn(fftInverseFromPacked)}) {
        EXPECT_EQ(fn(nullptr, nullptr, nullptr, nullptr), fftStatusNullPointer);
        EXPECT_EQ(fn(nullptr, nullptr, &notReady, nullptr), fftStatusBadSpec);  // id before data
        EXPECT_EQ(fn(nullptr, y.data(), built.spec, nullptr), fftStatusNullPointer);
        EXPECT_EQ(fn(x.data(), nullptr, built.spec, nullptr), fftStatusNullPointer);
    }
    for (double v : y) ASSERT_EQ(v, 0.0);
}

namespace {
int g_specAllocations = 0;
int frees = 0;
void* failingAlloc(std::size_t) { return nullptr; }
void* countingAlloc(std::size_t bytes)
{
    ++g_specAllocations;
    return std::malloc(bytes);
}
void countingFree(void* block)
{
    ++frees;
    std::free(block);
}

struct HookScope {
    HookScope(FFTAllocHook a, FFTFreeHook f)
    {
        fftAllocHook = a;
        fftFreeHook = f;
    }
    ~HookScope()
    {
        fftAllocHook = std::malloc;
        fftFreeHook = std::free;
    }
};
}  // namespace

TEST(FFTSpec, NullWorkAllocatesPerCallAndReportsExhaustion)
{
    const BuiltSpec small(6, 8), medium(11, 8), large(16, 8);
    std::vector<double> x = randomSignal(65536, 3), y(65536, 0.0);
    {
        const HookScope hooks(countingAlloc, countingFree);
        g_specAllocations = frees = 0;
        ASSERT_EQ(fftForwardRealToPacked(x.data(), y.data(), small.spec, nullptr), 0);
        EXPECT_EQ(g_specAllocations, 0) << "order 6 needs no work buffer";
        ASSERT_EQ(fftForwardRealToPacked(x.data(), y.data(), medium.spec, nullptr), 0);
        ASSERT_EQ(fftInverseFromPacked(y.data(), y.data(), large.spec, nullptr), 0);
        EXPECT_EQ(g_specAllocations, 2);
        EXPECT_EQ(frees, 2);
    }
    std::fill(y.begin(), y.end(), 0.0);
    {
        const HookScope hooks(failingAlloc, countingFree);
        for (const BuiltSpec* s : {&medium, &large}) {
            EXPECT_EQ(fftForwardRealToPacked(x.data(), y.data(), s->spec, nullptr), fftStatusNoMemory);
            EXPECT_EQ(fftInverseFromPacked(x.data(), y.data(), s->spec, nullptr), fftStatusNoMemory);
        }
        for (double v : y) ASSERT_EQ(v, 0.0) << "dst written despite the failure";
        // With the caller's buffer nothing is allocated.
        std::vector<uint8_t> work(std::size_t(medium.workBytes));
        EXPECT_EQ(fftForwardRealToPacked(x.data(), y.data(), medium.spec, work.data()), 0);
    }
}

TEST(FFTSpec, ScaleAndZeroHelpers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double v[7] = {1, 2, nan, 4, 5, 6, 7};
    EXPECT_EQ(fftScaleInPlace(nullptr, 3, 2.0), fftStatusNullPointer);
    EXPECT_EQ(fftScaleInPlace(v, 0, 2.0), fftStatusBadSize);
    EXPECT_EQ(fftScaleInPlace(v, 7, 1.0), fftStatusOk);
    EXPECT_TRUE(std::isnan(v[2])) << "scaling by 1 touches nothing";
    EXPECT_EQ(fftScaleInPlace(v + 3, 4, 0.5), fftStatusOk);  // unaligned start
    EXPECT_EQ(v[3], 2.0);
    EXPECT_EQ(v[6], 3.5);
    EXPECT_EQ(fftScaleInPlace(v, 7, -0.0), fftStatusOk);
    for (double d : v) EXPECT_EQ(d, 0.0) << "scaling by 0 is a zero fill, NaN included";

    uint8_t bytes[37];
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(fftZeroBytes(bytes + 1, 35), fftStatusOk);
    EXPECT_EQ(bytes[0], 0xEE);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[35], 0);
    EXPECT_EQ(bytes[36], 0xEE);
    EXPECT_EQ(fftZeroBytes(bytes, 0), fftStatusBadSize);
    EXPECT_EQ(fftZeroBytes(nullptr, 4), fftStatusNullPointer);
    EXPECT_EQ(fftZeroDoubles(nullptr, 4), fftStatusNullPointer);
    EXPECT_EQ(fftZeroDoubles(v, -1), fftStatusBadSize);
}

}  // namespace
}  // namespace qel::ffttest
