// Processor feature word, variant choice, explicit selection, the cache-size query and the
// aligned allocator, run against described processors as well as the real one.
#include "FFT/FFTDispatch.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace qel {
namespace {

// A described processor: identification leaves by (leaf, subleaf) and the XCR0 value.
struct FakeCpu {
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> leaves;
    uint64_t xcr0 = 0;
    int xgetbvCalls = 0;

    void setVendor(const char* vendor, uint32_t maxLeaf)
    {
        uint32_t r[4] = {maxLeaf, 0, 0, 0};
        std::memcpy(&r[1], vendor, 4);
        std::memcpy(&r[3], vendor + 4, 4);
        std::memcpy(&r[2], vendor + 8, 4);
        leaves[{0, 0}] = {r[0], r[1], r[2], r[3]};
    }
};

FakeCpu* fake = nullptr;

void fakeCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4])
{
    auto it = fake->leaves.find({leaf, subleaf});
    for (int i = 0; i < 4; ++i) regs[i] = it == fake->leaves.end() ? 0 : it->second[size_t(i)];
}

uint64_t fakeXgetbv()
{
    ++fake->xgetbvCalls;
    return fake->xcr0;
}

constexpr uint32_t bit(int n) { return 1u << n; }

TEST(FFTDispatch, FeatureWordFromTheIdentificationLeaves)
{
    struct Case {
        const char* what;
        uint32_t eax1, ecx1, edx1, ebx7, edx20000001;
        uint64_t xcr0;
        uint64_t word;
        int xgetbvCalls;
    };
    const uint32_t sse2 = bit(23) | bit(25) | bit(26);
    const Case cases[] = {
        {"SSE2 only", 0x600, 0, sse2, 0, 0, 0, 0x7, 0},
        {"AVX, OS saves it", 0x600, bit(0) | bit(9) | bit(19) | bit(27) | bit(28), sse2, 0, 0, 6,
         0x35F, 1},
        {"AVX, OS does not save it", 0x600, bit(0) | bit(9) | bit(19) | bit(27) | bit(28), sse2,
         0, 0, 2, 0x15F, 1},
        {"AVX, XCR0 bit 2 without bit 1", 0x600, bit(27) | bit(28), sse2, 0, 0, 4, 0x107, 1},
        {"AVX without OSXSAVE: no xgetbv", 0x600, bit(28), sse2, 0, 0, 6, 0x107, 0},
        {"FMA with AVX2, BMI1, BMI2", 0x600, bit(12), sse2, bit(5) | bit(3) | bit(8), 0, 0,
         0x8007, 0},
        {"FMA without BMI2", 0x600, bit(12), sse2, bit(5) | bit(3), 0, 0, 0x7, 0},
        {"family 11 vector extension", 0xB00, 0, sse2, 0, bit(1), 0, 0x1007, 0},
        {"other family ignores leaf 0x20000001", 0x600, 0, sse2, 0, bit(1), 0, 0x7, 0},
        {"the rest of leaf 1", 0x600, bit(1) | bit(20) | bit(22) | bit(25) | bit(29) | bit(30),
         0, 0, 0, 0, 0x6CA0, 0},
        {"AVX-512F, OS saves its state", 0x600, bit(27) | bit(28), sse2, bit(16), 0, 0xE6, 0x10307, 1},
        {"AVX-512F, OS saves only the AVX state", 0x600, bit(27) | bit(28), sse2, bit(16), 0, 0x6, 0x307, 1},
        {"AVX-512F state without AVX-512F", 0x600, bit(27) | bit(28), sse2, bit(17), 0, 0xE6, 0x307, 1},
        {"AVX-512F state, no AVX state", 0x600, bit(27) | bit(28), sse2, bit(16), 0, 0xE0, 0x107, 1},
    };
    for (const Case& c : cases) {
        FakeCpu cpu;
        cpu.leaves[{1, 0}] = {c.eax1, 0, c.ecx1, c.edx1};
        cpu.leaves[{7, 0}] = {0, c.ebx7, 0, 0};
        cpu.leaves[{0x20000001, 0}] = {0, 0, 0, c.edx20000001};
        cpu.xcr0 = c.xcr0;
        fake = &cpu;
        EXPECT_EQ(fftReadFeatureWordFrom(fakeCpuid, fakeXgetbv), c.word) << c.what;
        EXPECT_EQ(cpu.xgetbvCalls, c.xgetbvCalls) << c.what;
    }
}

TEST(FFTDispatch, VariantChoiceFirstMatchWins)
{
    struct Case {
        uint64_t word;
        int32_t index;
        uint64_t mask;
        int32_t status;
    };
    const Case cases[] = {
        {0x1FFFF, 5, 0x16FDF, 0},
        {0x1017F, 3, 0x5F, 0},   // AVX-512F needs the AVX state too
        {0xFFFF, 4, 0x6FDF, 0},  // AVX2 selects nothing of its own
        {0x17F, 3, 0x5F, 0},     // AVX without OS support runs the SSE4.1 variant
        {0x1F, 2, 0x1F, 0},
        {0xF, 1, 0xF, 0},
        {0x7, 0, 0x7, fftStatusProcessorNotSupported},
        {0x3, 0, 0x3, fftStatusProcessorNotSupported},
    };
    for (const Case& c : cases) {
        int32_t index = -1;
        uint64_t mask = 0;
        EXPECT_EQ(fftChooseVariant(c.word, &index, &mask), c.status) << std::hex << c.word;
        EXPECT_EQ(index, c.index) << std::hex << c.word;
        EXPECT_EQ(mask, c.mask) << std::hex << c.word;
    }
}

TEST(FFTDispatch, VendorIsComparedAsTheIdentificationString)
{
    FakeCpu cpu;
    fake = &cpu;
    cpu.setVendor("GenuineIntel", 4);
    EXPECT_TRUE(fftVendorIsGenuineIntel(fakeCpuid));
    cpu.setVendor("AuthenticAMD", 4);
    EXPECT_FALSE(fftVendorIsGenuineIntel(fakeCpuid));
    cpu.setVendor("GenuineIotel", 4);
    EXPECT_FALSE(fftVendorIsGenuineIntel(fakeCpuid));
}

TEST(FFTDispatch, ExplicitSelectionTable)
{
    struct Case {
        int32_t code, status, index;
        uint64_t mask;
    };
    const Case cases[] = {
        {0, 0, 1, 0xF},    {32, 0, 1, 0xF},   {66, 0, 1, 0xF},   {33, 0, 2, 0x1F},
        {36, 0, 2, 0x1F},  {67, 0, 2, 0x1F},  {35, 0, 3, 0x5F},  {68, 0, 3, 0x5F},
        {37, 0, 3, 0xDF},  {69, 0, 3, 0xDF},  {38, 0, 3, 0xCDF}, {71, 0, 3, 0xCDF},
        {70, 0, 4, 0xFDF}, {73, 0, 4, 0xFDF}, {74, 0, 4, 0xFDF}, {fftProcessorCodeAVX512, 0, 5, 0x10FDF},
    };
    const ffttest::VariantSelection scope(0);
    for (const Case& c : cases) {
        ASSERT_EQ(selectFFTVariant(c.code), c.status) << c.code;
        EXPECT_EQ(fftVariantIndex(), c.index) << c.code;
        EXPECT_EQ(getEnabledFeatureMask(), c.mask) << c.code;
        uint64_t word = 0;
        ASSERT_EQ(queryCPUFeatures(&word, nullptr), 0);
        EXPECT_EQ(word, c.mask) << "forced features reach the feature word";
    }
    EXPECT_EQ(isFeatureSetEnabled(0xC00), 1);
    EXPECT_EQ(isFeatureSetEnabled(0x1000), 0);

    // Unknown code: 21, nothing changes. Unsupported code: 36, the index stays and the
    // current enabled mask becomes the feature word.
    ASSERT_EQ(selectFFTVariant(33), 0);
    EXPECT_EQ(selectFFTVariant(12), fftStatusUnknownProcessorCode);
    EXPECT_EQ(fftVariantIndex(), 2);
    EXPECT_EQ(getEnabledFeatureMask(), 0x1Fu);
    EXPECT_EQ(selectFFTVariant(5), fftStatusProcessorNotSupported);
    EXPECT_EQ(fftVariantIndex(), 2);
    uint64_t word = 0;
    ASSERT_EQ(queryCPUFeatures(&word, nullptr), 0);
    EXPECT_EQ(word, 0x1Fu);

    // Automatic selection now sees the forced features; the vendor decides 20.
    const int32_t status = selectFFTVariant(-1);
    EXPECT_EQ(fftVariantIndex(), 2);
    EXPECT_EQ(status, fftVendorIsGenuineIntel(fftCpuid) ? 0 : fftStatusVendorNotRecognised);
}

TEST(FFTDispatch, QueryCPUFeaturesRegisters)
{
    EXPECT_EQ(queryCPUFeatures(nullptr, nullptr), fftStatusNullPointer);
    uint32_t regs[4] = {0, 0, 0, 0};
    uint64_t word = 12345;
    ASSERT_EQ(queryCPUFeatures(&word, regs), 0);
    uint32_t leaf1[4];
    fftCpuid(1, 0, leaf1);
    EXPECT_EQ(regs[0], leaf1[0]);
    EXPECT_EQ(regs[1] & 0xFFFFFF, leaf1[1] & 0xFFFFFF);  // the top byte names the core
    EXPECT_EQ(regs[2], leaf1[2]);
    EXPECT_EQ(regs[3], leaf1[3]);

    // The tag asks for the leaf in regs[0] with the subleaf in regs[2].
    std::memcpy(&word, "getinfoa", 8);
    uint32_t tagged[4] = {0, 0, 0, 0};
    fftCpuid(0, 0, tagged);  // leaf 0 is the same on every core
    uint32_t asked[4] = {0, 0xDEAD, 0, 0xBEEF};
    ASSERT_EQ(queryCPUFeatures(&word, asked), 0);
    EXPECT_EQ(std::memcmp(asked, tagged, sizeof asked), 0);
    uint64_t plain = 0;
    queryCPUFeatures(&plain, nullptr);
    EXPECT_EQ(word, plain) << "the feature word is returned in both cases";
}

TEST(FFTDispatch, CacheSizeOfDescribedProcessors)
{
    auto leaf4 = [](uint32_t type, uint32_t ways, uint32_t partitions, uint32_t line, uint32_t sets) {
        return std::vector<uint32_t>{type, ((ways - 1) << 22) | ((partitions - 1) << 12) | (line - 1),
                                     sets - 1, 0};
    };
    struct Case {
        const char* what;
        FakeCpu cpu;
        int32_t status, bytes;
    };
    std::vector<Case> cases;
    {
        Case c{"other vendor", {}, fftStatusProcessorNotSupported, 0};
        c.cpu.setVendor("AuthenticAMD", 16);
        cases.push_back(c);
    }
    {
        Case c{"highest leaf below 2", {}, fftStatusProcessorNotSupported, 0};
        c.cpu.setVendor("GenuineIntel", 1);
        cases.push_back(c);
    }
    {
        Case c{"deterministic parameters", {}, 0, 30 * 1024 * 1024};
        c.cpu.setVendor("GenuineIntel", 0xB);
        c.cpu.leaves[{4, 0}] = leaf4(1, 8, 1, 64, 64);       // 32 KiB data
        c.cpu.leaves[{4, 1}] = leaf4(2, 64, 1, 64, 8192);    // instruction cache, skipped
        c.cpu.leaves[{4, 2}] = leaf4(3, 20, 1, 64, 24576);   // 30 MiB unified
        c.cpu.leaves[{4, 3}] = leaf4(3, 16, 1, 64, 1024);    // 1 MiB
        cases.push_back(c);
    }
    {
        Case c{"only an instruction cache", {}, fftStatusCacheSizeUnknown, 0};
        c.cpu.setVendor("GenuineIntel", 4);
        c.cpu.leaves[{4, 0}] = leaf4(2, 8, 1, 64, 64);
        cases.push_back(c);
    }
    {
        Case c{"descriptors, largest wins", {}, 0, 4 * 1024 * 1024};
        c.cpu.setVendor("GenuineIntel", 2);
        // 0x2C is no table row; 0x7D (2 MiB) and 0x49 (4 MiB) are; EDX has bit 31 set and
        // its 0xEC (24 MiB) does not count.
        c.cpu.leaves[{2, 0}] = {0x7D2C0001, 0x00000049, 0, 0x800000EC};
        cases.push_back(c);
    }
    {
        Case c{"descriptors over several iterations", {}, fftStatusCacheSizeUnknown, 0};
        c.cpu.setVendor("GenuineIntel", 3);
        c.cpu.leaves[{2, 0}] = {0x00000049 | 2, 0, 0, 0};
        cases.push_back(c);
    }
    {
        Case c{"no known descriptor", {}, fftStatusCacheSizeUnknown, 0};
        c.cpu.setVendor("GenuineIntel", 2);
        c.cpu.leaves[{2, 0}] = {0x00000001, 0x2C, 0, 0};
        cases.push_back(c);
    }
    for (Case& c : cases) {
        fake = &c.cpu;
        int32_t bytes = -1;
        EXPECT_EQ(fftComputeMaxCacheSize(fakeCpuid, &bytes), c.status) << c.what;
        EXPECT_EQ(bytes, c.bytes) << c.what;
    }
    // The 512 KiB limit of the zero fill and copy: a 384 KiB descriptor is beyond it.
    const uint32_t regs[4] = {0x3D000001, 0, 0, 0};
    EXPECT_EQ(fftCacheSizeFromDescriptors(regs, fftDescriptorRows), 384 * 1024);
    EXPECT_EQ(fftCacheSizeFromDescriptors(regs, fftDescriptorRowsDownTo512K), 0);
}

TEST(FFTDispatch, CacheSizeIsComputedOnceAndNullIsRefused)
{
    EXPECT_EQ(getMaxCacheSize(nullptr), fftStatusNullPointer);
    int32_t first = -1, second = -1;
    const int32_t status = getMaxCacheSize(&first);
    EXPECT_EQ(getMaxCacheSize(&second), status);
    EXPECT_EQ(first, second);
    int32_t direct = -1;
    EXPECT_EQ(fftComputeMaxCacheSize(fftCpuid, &direct), status);
    EXPECT_EQ(direct, first);
    if (status != 0) {
        EXPECT_EQ(first, 0);
    }
}

std::vector<std::size_t> requested;
std::vector<void*> released;
void* recordingAlloc(std::size_t bytes)
{
    requested.push_back(bytes);
    return std::malloc(bytes);
}
void recordingFree(void* block)
{
    released.push_back(block);
    std::free(block);
}

TEST(FFTDispatch, AlignedAllocationThroughTheHooks)
{
    fftAllocHook = recordingAlloc;
    fftFreeHook = recordingFree;
    requested.clear();
    released.clear();
    EXPECT_EQ(fftAlignedMalloc(0), nullptr);
    EXPECT_EQ(fftAlignedMalloc(-8), nullptr);
    EXPECT_TRUE(requested.empty()) << "no hook call for sizes below 1";
    fftAlignedFree(nullptr);
    EXPECT_TRUE(released.empty());
    for (int32_t bytes : {1, 63, 64, 1000, 1 << 20}) {
        requested.clear();
        released.clear();
        void* block = fftAlignedMalloc(bytes);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(requested.size(), 1u);
        EXPECT_EQ(requested[0], std::size_t(bytes) + 72);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        std::memset(block, 0x11, std::size_t(bytes));  // the whole block is usable
        fftAlignedFree(block);
        ASSERT_EQ(released.size(), 1u);
        const auto offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(released[0]);
        EXPECT_GE(offset, 8u);
        EXPECT_LE(offset, 71u);
    }
    fftAllocHook = std::malloc;
    fftFreeHook = std::free;
}

}  // namespace
}  // namespace qel
