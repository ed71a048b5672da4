#include "FFT/FFTDispatch.h"

#include "FFT/AVX/FFTAVX.h"
#include "FFT/AVX512/FFTAVX512.h"
#include "FFT/FFTGeneric.h"
#include "FFT/SSE/FFTSSE.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QEL_FFT_X86 1
#else
#define QEL_FFT_X86 0
#endif

namespace qel {

namespace {

// Plain globals on purpose: written once during start-up (or by an explicit selection that
// must not overlap transforms), afterwards only read.
int32_t variantIndex = 0;
uint64_t featureWordCache = 0;
int32_t featureWordValid = 0;
uint64_t enabledFeatureMask = 7;
int32_t cacheSizeStatus = 1;  // 1: not computed yet
int32_t cacheSizeBytes = 0;

// Slots 0 and 1 run the generic code, slots 2 (SSSE3), 3 (SSE4.1), 4 (AVX) and 5 (AVX-512F)
// their variants where this build carries them, else the generic code too.
#if QEL_FFT_SSE_BUILT
#define QEL_FFT_SLOTS23(ssse3, sse41, generic) ssse3, sse41
#else
#define QEL_FFT_SLOTS23(ssse3, sse41, generic) generic, generic
#endif
#if QEL_FFT_AVX_BUILT
#define QEL_FFT_SLOTS45(avx, avx512, generic) avx, avx512
#else
#define QEL_FFT_SLOTS45(avx, avx512, generic) generic, generic
#endif
const FFTGetSizeFn getSizeTable[fftVariantCount] = {
    fftGetSizeGeneric, fftGetSizeGeneric,
    QEL_FFT_SLOTS23(fftGetSizeSSSE3, fftGetSizeSSE41, fftGetSizeGeneric),
    QEL_FFT_SLOTS45(fftGetSizeAVX, fftGetSizeAVX512, fftGetSizeGeneric),
};
const FFTInitFn initTable[fftVariantCount] = {
    fftInitGeneric, fftInitGeneric,
    QEL_FFT_SLOTS23(fftInitSSSE3, fftInitSSE41, fftInitGeneric),
    QEL_FFT_SLOTS45(fftInitAVX, fftInitAVX512, fftInitGeneric),
};
const FFTTransformFn forwardTable[fftVariantCount] = {
    fftForwardRealToPackedGeneric, fftForwardRealToPackedGeneric,
    QEL_FFT_SLOTS23(fftForwardRealToPackedSSSE3, fftForwardRealToPackedSSE41, fftForwardRealToPackedGeneric),
    QEL_FFT_SLOTS45(fftForwardRealToPackedAVX, fftForwardRealToPackedAVX512, fftForwardRealToPackedGeneric),
};
const FFTTransformFn inverseTable[fftVariantCount] = {
    fftInverseFromPackedGeneric, fftInverseFromPackedGeneric,
    QEL_FFT_SLOTS23(fftInverseFromPackedSSSE3, fftInverseFromPackedSSE41, fftInverseFromPackedGeneric),
    QEL_FFT_SLOTS45(fftInverseFromPackedAVX, fftInverseFromPackedAVX512, fftInverseFromPackedGeneric),
};

// Leaf-2 cache descriptors, largest first; the first hit is the largest cache present.
struct CacheDescriptor {
    uint8_t descriptor;
    int32_t bytes;
};
constexpr int32_t KiB = 1024;
constexpr int32_t MiB = 1024 * 1024;
const CacheDescriptor descriptorTable[fftDescriptorRows + 1] = {
    {0xEC, 24 * MiB}, {0xEB, 18 * MiB}, {0x4D, 16 * MiB}, {0xEA, 12 * MiB}, {0x4C, 12 * MiB},
    {0xE4, 8 * MiB},  {0xDE, 8 * MiB},  {0x4B, 8 * MiB},  {0x47, 8 * MiB},  {0x4E, 6 * MiB},
    {0x4A, 6 * MiB},  {0xE3, 4 * MiB},  {0xDD, 4 * MiB},  {0xD8, 4 * MiB},  {0x49, 4 * MiB},
    {0x29, 4 * MiB},  {0x46, 4 * MiB},  {0x48, 3 * MiB},  {0xE2, 2 * MiB},  {0xDC, 2 * MiB},
    {0xD7, 2 * MiB},  {0xD2, 2 * MiB},  {0x25, 2 * MiB},  {0x7D, 2 * MiB},  {0x85, 2 * MiB},
    {0x45, 2 * MiB},  {0xD6, 1 * MiB},  {0xD1, 1 * MiB},  {0x23, 1 * MiB},  {0x87, 1 * MiB},
    {0x7C, 1 * MiB},  {0x78, 1 * MiB},  {0x84, 1 * MiB},  {0x44, 1 * MiB},  {0xD0, 512 * KiB},
    {0x22, 512 * KiB}, {0x7B, 512 * KiB}, {0x80, 512 * KiB}, {0x86, 512 * KiB},
    {0x3E, 512 * KiB}, {0x7F, 512 * KiB}, {0x83, 512 * KiB}, {0x43, 512 * KiB},
    {0x3D, 384 * KiB}, {0x21, 256 * KiB}, {0x7A, 256 * KiB}, {0x82, 256 * KiB},
    {0x3C, 256 * KiB}, {0x3F, 256 * KiB}, {0x42, 256 * KiB}, {0x3A, 192 * KiB},
    {0x79, 128 * KiB}, {0x39, 128 * KiB}, {0x3B, 128 * KiB}, {0x41, 128 * KiB},
    {0x00, 0},
};

}  // namespace

uint64_t fftXgetbv()
{
#if QEL_FFT_X86
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
#else
    return 0;
#endif
}

namespace {

uint64_t readFeatureWord()
{
    if (!featureWordValid) {
        featureWordCache = fftReadFeatureWordFrom(fftCpuid, fftXgetbv);
        featureWordValid = 1;
    }
    return featureWordCache;
}

inline bool bit(uint32_t value, int n) { return (value >> n) & 1u; }

}  // namespace

FFTAllocHook fftAllocHook = std::malloc;
FFTFreeHook fftFreeHook = std::free;

// ---------------------------------------------------------------------------------------
// Entry points

int32_t fftGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                   int32_t* initBytes, int32_t* workBytes)
{
    return getSizeTable[variantIndex](order, flag, hint, specBytes, initBytes, workBytes);
}

int32_t fftInit(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                uint8_t* initBuffer)
{
    return initTable[variantIndex](spec, order, flag, hint, specMemory, initBuffer);
}

int32_t fftForwardRealToPacked(const double* src, double* dst, const FFTSpec* spec,
                               uint8_t* work)
{
    return forwardTable[variantIndex](src, dst, spec, work);
}

int32_t fftInverseFromPacked(const double* src, double* dst, const FFTSpec* spec, uint8_t* work)
{
    return inverseTable[variantIndex](src, dst, spec, work);
}

int32_t fftForwardMagnitudes(const double* src, const double* window, double* scratch, double* magnitudes,
                             const FFTSpec* spec, uint8_t* work)
{
#if QEL_FFT_AVX_BUILT
    if (variantIndex == fftVariantTagAVX) return fftForwardMagnitudesAVX(src, window, scratch, magnitudes, spec, work);
    if (variantIndex == fftVariantTagAVX512)
        return fftForwardMagnitudesAVX512(src, window, scratch, magnitudes, spec, work);
#endif
    return fftForwardMagnitudesVia(forwardTable[variantIndex], src, window, scratch, magnitudes, spec, work);
}

int32_t fftForwardMagnitudesTo(const double* src, const double* window, double* scratch, double* magnitudes,
                               const FFTMagnitudeSink& sink, const FFTSpec* spec, uint8_t* work)
{
#if QEL_FFT_AVX_BUILT
    if (variantIndex == fftVariantTagAVX) return fftForwardMagnitudesToAVX(src, window, scratch, magnitudes, sink, spec, work);
    if (variantIndex == fftVariantTagAVX512)
        return fftForwardMagnitudesToAVX512(src, window, scratch, magnitudes, sink, spec, work);
#endif
    return fftForwardMagnitudesToVia(forwardTable[variantIndex], src, window, scratch, magnitudes, sink, spec, work);
}

int32_t fftForwardMagnitudesToFromRing(const double* ring, int32_t first, const double* window, double* scratch,
                                       double* magnitudes, const FFTMagnitudeSink& sink, const FFTSpec* spec,
                                       uint8_t* work)
{
#if QEL_FFT_AVX_BUILT
    if (variantIndex == fftVariantTagAVX)
        return fftForwardMagnitudesToFromRingAVX(ring, first, window, scratch, magnitudes, sink, spec, work);
    if (variantIndex == fftVariantTagAVX512)
        return fftForwardMagnitudesToFromRingAVX512(ring, first, window, scratch, magnitudes, sink, spec, work);
#endif
    return fftForwardMagnitudesToVia(forwardTable[variantIndex], ring, window, scratch, magnitudes, sink, spec, work,
                                     first);
}

int32_t fftInverseFromPackedProduct(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                    const FFTSpec* spec, uint8_t* work)
{
#if QEL_FFT_AVX_BUILT
    if (variantIndex == fftVariantTagAVX) return fftInverseFromPackedProductAVX(src, kernelRe, kernelIm, dst, spec, work);
    if (variantIndex == fftVariantTagAVX512)
        return fftInverseFromPackedProductAVX512(src, kernelRe, kernelIm, dst, spec, work);
#endif
    return fftInverseFromPackedProductVia(inverseTable[variantIndex], src, kernelRe, kernelIm, dst, spec, work);
}

int32_t fftForwardProductInverse(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                 const FFTSpec* spec, uint8_t* work)
{
#if QEL_FFT_AVX_BUILT
    if (variantIndex == fftVariantTagAVX) return fftForwardProductInverseAVX(src, kernelRe, kernelIm, dst, spec, work);
    if (variantIndex == fftVariantTagAVX512)
        return fftForwardProductInverseAVX512(src, kernelRe, kernelIm, dst, spec, work);
#endif
    return fftForwardProductInverseVia(forwardTable[variantIndex], inverseTable[variantIndex], src, kernelRe, kernelIm,
                                       dst, spec, work);
}

int32_t fftFilterTableSize(int32_t order)
{
#if QEL_FFT_AVX_BUILT
    if (variantIndex == fftVariantTagAVX || variantIndex == fftVariantTagAVX512) return fftFilterTableSizeAVX(order);
#endif
    (void)order;
    return 0;
}

void fftMakeFilterTable(const double* kernelRe, const double* kernelIm, int32_t order, double* table)
{
    if (fftFilterTableSize(order) == 0) return;
    if (variantIndex == fftVariantTagAVX512)
        fftMakeFilterTableAVX512(kernelRe, kernelIm, order, table);
    else
        fftMakeFilterTableAVX(kernelRe, kernelIm, order, table);
}

int32_t fftForwardFilterInverse(const double* src, const double* table, double* dst, const FFTSpec* spec,
                                uint8_t* work)
{
#if QEL_FFT_AVX_BUILT
    if (variantIndex == fftVariantTagAVX) return fftForwardFilterInverseAVX(src, table, dst, spec, work);
    if (variantIndex == fftVariantTagAVX512) return fftForwardFilterInverseAVX512(src, table, dst, spec, work);
#endif
    (void)src, (void)table, (void)dst, (void)spec, (void)work;
    return fftStatusBadOrder;
}

// ---------------------------------------------------------------------------------------
// Processor

void fftCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4])
{
#if QEL_FFT_X86
    __cpuid_count(leaf, subleaf, regs[0], regs[1], regs[2], regs[3]);
#else
    (void)leaf;
    (void)subleaf;
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#endif
}

uint64_t fftReadFeatureWordFrom(FFTCpuidFn cpuid, FFTXgetbvFn xgetbv)
{
    uint32_t r[4];
    cpuid(1, 0, r);
    const uint32_t eax = r[0], ecx = r[2], edx = r[3];
    uint64_t word = 0;
    auto set = [&word](int n, bool on) {
        if (on) word |= uint64_t(1) << n;
    };
    set(0, bit(edx, 23));
    set(1, bit(edx, 25));
    set(2, bit(edx, 26));
    set(3, bit(ecx, 0));
    set(4, bit(ecx, 9));
    set(5, bit(ecx, 22));
    set(6, bit(ecx, 19));
    set(7, bit(ecx, 20));
    set(8, bit(ecx, 28));
    // xgetbv faults unless the OS enabled it, which OSXSAVE reports.
    uint64_t xcr0 = 0;
    if (bit(ecx, 27) && bit(ecx, 28)) {
        xcr0 = xgetbv();
        set(9, (xcr0 & 6) == 6);
    }
    set(10, bit(ecx, 25));
    set(11, bit(ecx, 1));
    if (((eax >> 8) & 0xF) == 11) {
        uint32_t e[4];
        cpuid(0x20000001, 0, e);
        set(12, bit(e[3], 1));
    }
    set(13, bit(ecx, 30));
    set(14, bit(ecx, 29));
    // Leaf 7 where FMA asks for it, or where the system could save the AVX-512 state.
    const bool avx512State = (word & fftFeatureOSSavesAVX) && (xcr0 & 0xE0) == 0xE0;
    if (bit(ecx, 12) || avx512State) {
        uint32_t s[4];
        cpuid(7, 0, s);
        set(15, bit(ecx, 12) && bit(s[1], 5) && bit(s[1], 3) && bit(s[1], 8));
        set(16, avx512State && bit(s[1], 16));
    }
    return word;
}

bool fftVendorIsGenuineIntel(FFTCpuidFn cpuid)
{
    uint32_t r[4];
    cpuid(0, 0, r);
    char vendor[12];
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    return std::memcmp(vendor, "GenuineIntel", 12) == 0;
}

int32_t fftChooseVariant(uint64_t word, int32_t* index, uint64_t* enabledMask)
{
    if ((word & fftFeatureAVX) && (word & fftFeatureOSSavesAVX) && (word & fftFeatureAVX512F)) {
        *index = 5;
        *enabledMask = word & (0x6FDF | fftFeatureAVX512F);
    } else if ((word & fftFeatureAVX) && (word & fftFeatureOSSavesAVX)) {
        *index = 4;
        *enabledMask = word & 0x6FDF;
    } else if (word & fftFeatureSSE41) {
        *index = 3;
        *enabledMask = word & 0xCDF;
    } else if (word & fftFeatureSSSE3) {
        *index = 2;
        *enabledMask = word & 0x1F;
    } else if (word & fftFeatureSSE3) {
        *index = 1;
        *enabledMask = word & 0xF;
    } else {
        *index = 0;
        *enabledMask = word & 7;
        return fftStatusProcessorNotSupported;
    }
    return fftStatusOk;
}

int32_t initFFTDispatch()
{
    int32_t index = 0;
    uint64_t mask = 0;
    const int32_t status = fftChooseVariant(readFeatureWord(), &index, &mask);
    variantIndex = index;
    enabledFeatureMask = mask;
    if (!fftVendorIsGenuineIntel(fftCpuid)) return fftStatusVendorNotRecognised;
    return status;
}

int32_t selectFFTVariant(int32_t code)
{
    int32_t index = -1;
    uint64_t mask = 0;
    switch (code) {
    case -1: return initFFTDispatch();
    case 0: case 32: case 66: index = 1; mask = 0xF; break;
    case 33: case 34: case 36: case 67: index = 2; mask = 0x1F; break;
    case 35: case 68: index = 3; mask = 0x5F; break;
    case 37: case 69: index = 3; mask = 0xDF; break;
    case 38: case 71: index = 3; mask = 0xCDF; break;
    case 70: case 73: case 74: index = 4; mask = 0xFDF; break;
    case fftProcessorCodeAVX512: index = 5; mask = 0xFDF | fftFeatureAVX512F; break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 64: case 65: case 96:
        featureWordCache = enabledFeatureMask;
        featureWordValid = 1;
        return fftStatusProcessorNotSupported;
    default: return fftStatusUnknownProcessorCode;
    }
    variantIndex = index;
    enabledFeatureMask = mask;
    featureWordCache = mask;
    featureWordValid = 1;
    return fftStatusOk;
}

int32_t fftVariantIndex() { return variantIndex; }

int32_t queryCPUFeatures(uint64_t* inoutMask, uint32_t* regs)
{
    if (!inoutMask) return fftStatusNullPointer;
    uint64_t tag;
    std::memcpy(&tag, "getinfoa", 8);
    const bool tagged = *inoutMask == tag;
    if (regs) {
        uint32_t r[4];
        if (tagged)
            fftCpuid(regs[0], regs[2], r);
        else
            fftCpuid(1, 0, r);
        std::memcpy(regs, r, sizeof r);
    }
    *inoutMask = readFeatureWord();
    return fftStatusOk;
}

uint64_t getEnabledFeatureMask() { return enabledFeatureMask; }

int32_t isFeatureSetEnabled(uint64_t bits) { return (enabledFeatureMask & bits) == bits ? 1 : 0; }

// ---------------------------------------------------------------------------------------
// Cache size

int32_t fftCacheSizeFromDescriptors(const uint32_t regs[4], int32_t rows)
{
    uint8_t bytes[16];
    int32_t count = 0;
    for (int reg = 0; reg < 4; ++reg) {
        if (regs[reg] & 0x80000000u) continue;  // register holds no descriptors
        for (int b = (reg == 0 ? 1 : 0); b < 4; ++b) bytes[count++] = uint8_t(regs[reg] >> (8 * b));
    }
    for (int32_t row = 0; row < rows && descriptorTable[row].descriptor; ++row)
        for (int32_t i = 0; i < count; ++i)
            if (bytes[i] == descriptorTable[row].descriptor) return descriptorTable[row].bytes;
    return 0;
}

int32_t fftComputeMaxCacheSize(FFTCpuidFn cpuid, int32_t* bytes)
{
    *bytes = 0;
    uint32_t r[4];
    cpuid(0, 0, r);
    const uint32_t maxLeaf = r[0];
    if (maxLeaf < 2 || !fftVendorIsGenuineIntel(cpuid)) return fftStatusProcessorNotSupported;
    if (maxLeaf >= 4) {
        int64_t largest = 0;
        for (uint32_t sub = 0; sub < 32; ++sub) {
            cpuid(4, sub, r);
            const uint32_t type = r[0] & 0x1F;
            if (type == 0) break;
            if (type == 2) continue;  // instruction cache
            const int64_t ways = ((r[1] >> 22) & 0x3FF) + 1;
            const int64_t partitions = ((r[1] >> 12) & 0x3FF) + 1;
            const int64_t line = (r[1] & 0xFFF) + 1;
            const int64_t sets = int64_t(r[2]) + 1;
            const int64_t size = ways * partitions * line * sets;
            if (size > largest) largest = size;
        }
        if (largest == 0) return fftStatusCacheSizeUnknown;
        *bytes = largest > INT32_MAX ? INT32_MAX : int32_t(largest);
        return fftStatusOk;
    }
    cpuid(2, 0, r);
    if ((r[0] & 0xFF) != 1) return fftStatusCacheSizeUnknown;
    const int32_t size = fftCacheSizeFromDescriptors(r, fftDescriptorRows);
    if (size == 0) return fftStatusCacheSizeUnknown;
    *bytes = size;
    return fftStatusOk;
}

int32_t getMaxCacheSize(int32_t* bytes)
{
    if (!bytes) return fftStatusNullPointer;
    if (cacheSizeStatus == 1) {
        int32_t size = 0;
        const int32_t status = fftComputeMaxCacheSize(fftCpuid, &size);
        cacheSizeBytes = size;
        cacheSizeStatus = status;
    }
    *bytes = cacheSizeBytes;
    return cacheSizeStatus;
}

// ---------------------------------------------------------------------------------------
// Memory

void* fftAlignedMalloc(int32_t bytes)
{
    if (bytes < 1) return nullptr;
    auto* raw = static_cast<uint8_t*>(fftAllocHook(std::size_t(uint64_t(bytes) + 72)));
    if (!raw) return nullptr;
    // Between 8 and 71 bytes in: room for the raw pointer just before the block.
    auto* block = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 71) &
                                             ~uintptr_t(fftAlignment - 1));
    std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
    return block;
}

void fftAlignedFree(void* block)
{
    if (!block) return;
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(void*));
    fftFreeHook(raw);
}

}  // namespace qel
