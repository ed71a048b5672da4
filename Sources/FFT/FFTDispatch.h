// Processor detection, variant choice and the public entry points of the real FFT library,
// plus its aligned allocator and cache-size query. Selection runs once on the loading
// thread before any transform; the entry points and queries may then run on any thread.
#pragma once

#include "FFT/FFTTypes.h"

namespace qel {

// --- public entry points: one load and one indirect jump into the selected variant ---
int32_t fftGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                   int32_t* initBytes, int32_t* workBytes);
int32_t fftInit(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                uint8_t* initBuffer);
int32_t fftForwardRealToPacked(const double* src, double* dst, const FFTSpec* spec,
                               uint8_t* work);
int32_t fftInverseFromPacked(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);
// The magnitudes of the forward transform of window[i] src[i] (src itself when window is
// null), bins 0 .. N/2 into magnitudes: the same bits as fftForwardRealToPacked of the
// windowed frame followed by sqrt(re^2 + im^2) per bin, without the packed spectrum's extra
// passes. scratch holds N doubles of intermediate results; it is src or apart from it.
int32_t fftForwardMagnitudes(const double* src, const double* window, double* scratch, double* magnitudes,
                             const FFTSpec* spec, uint8_t* work);
// Where fftForwardMagnitudesTo hands on the magnitudes of bins [begin, end) as soon as they
// are written, while the rest are still being made, so that a caller's pass over them finds
// them in the nearest cache; every bin once, the ranges in no fixed order. A bin handed on is
// not touched again, so the sink may write over it (a curve folded into the magnitudes' array).
struct FFTMagnitudeSink {
    void (*take)(void* context, int32_t begin, int32_t end);
    void* context;
};
// fftForwardMagnitudes whose bins are handed to `sink` in ranges as they are made (all at the
// end where the variant makes them in one piece); nothing is handed on when it fails.
int32_t fftForwardMagnitudesTo(const double* src, const double* window, double* scratch, double* magnitudes,
                               const FFTMagnitudeSink& sink, const FFTSpec* spec, uint8_t* work);
// fftForwardMagnitudesTo of the frame that a ring of N values holds from `first` on: frame value
// i is ring[(first + i) mod N], so that a caller keeping its newest N samples in a ring writes
// each of them once. The same bits as the frame laid out in one piece; scratch apart from the
// ring; a `first` outside 0 .. N - 1 is refused (fftStatusBadSize) with nothing written.
int32_t fftForwardMagnitudesToFromRing(const double* ring, int32_t first, const double* window, double* scratch,
                                       double* magnitudes, const FFTMagnitudeSink& sink, const FFTSpec* spec,
                                       uint8_t* work);

// The inverse of the packed spectrum src times a kernel given per bin as (re, re) in kernelRe
// and (-im, im) in kernelIm (DC and Nyquist real, their kernelIm 0): the same bits as
// fftInverseFromPacked of dst[i] = src[i] kernelRe[i] + src[i ^ 1] kernelIm[i], with the product
// taken in the inverse's first pass where the variant can. dst may be src.
int32_t fftInverseFromPackedProduct(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                    const FFTSpec* spec, uint8_t* work);
// The circular convolution of src with a kernel given by its spectrum in the layout above: the
// same bits as fftForwardRealToPacked of src into dst, then fftInverseFromPackedProduct of dst
// in place, with the split, the product and the merge taken in one pass where the variant can.
// dst may be src.
int32_t fftForwardProductInverse(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                 const FFTSpec* spec, uint8_t* work);
// fftForwardProductInverse within rounding, with the split, the product and the merge taken as
// one two-term product per bin and its mirror: half their operations, other bits. The kernel
// comes as a table that fftMakeFilterTable makes once from the kernel in the layout above,
// fftFilterTableSize(order) doubles; a size of 0 means the chosen variant has no such route
// for the order (the entry then refuses with fftStatusBadOrder).
int32_t fftFilterTableSize(int32_t order);
void fftMakeFilterTable(const double* kernelRe, const double* kernelIm, int32_t order, double* table);
int32_t fftForwardFilterInverse(const double* src, const double* table, double* dst, const FFTSpec* spec,
                                uint8_t* work);

// --- variant selection ---
constexpr int32_t fftVariantCount = 6;
int32_t initFFTDispatch();
int32_t selectFFTVariant(int32_t code);
int32_t fftVariantIndex();

// Feature-word bits.
enum : uint64_t {
    fftFeatureMMX = 1u << 0,
    fftFeatureSSE = 1u << 1,
    fftFeatureSSE2 = 1u << 2,
    fftFeatureSSE3 = 1u << 3,
    fftFeatureSSSE3 = 1u << 4,
    fftFeatureMOVBE = 1u << 5,
    fftFeatureSSE41 = 1u << 6,
    fftFeatureSSE42 = 1u << 7,
    fftFeatureAVX = 1u << 8,
    fftFeatureOSSavesAVX = 1u << 9,
    fftFeatureAES = 1u << 10,
    fftFeaturePCLMULQDQ = 1u << 11,
    fftFeatureFamily11Vector = 1u << 12,
    fftFeatureRDRAND = 1u << 13,
    fftFeatureF16C = 1u << 14,
    fftFeatureFMAAVX2BMI = 1u << 15,
    // AVX-512F, with the system saving the AVX-512 state (and the AVX state).
    fftFeatureAVX512F = 1u << 16,
};
// The code of selectFFTVariant that forces the AVX-512F variant.
constexpr int32_t fftProcessorCodeAVX512 = 80;

int32_t queryCPUFeatures(uint64_t* inoutMask, uint32_t* regs);
uint64_t getEnabledFeatureMask();
int32_t isFeatureSetEnabled(uint64_t bits);
int32_t getMaxCacheSize(int32_t* bytes);

// --- memory ---
using FFTAllocHook = void* (*)(std::size_t bytes);
using FFTFreeHook = void (*)(void* block);
// The only way the library obtains and returns heap memory; malloc and free by default.
extern FFTAllocHook fftAllocHook;
extern FFTFreeHook fftFreeHook;

void* fftAlignedMalloc(int32_t bytes);
void fftAlignedFree(void* block);

// --- processor access, exposed so that the choice logic can run against a described CPU ---
// Runs identification leaf `leaf`, subleaf `subleaf`; regs = EAX, EBX, ECX, EDX.
using FFTCpuidFn = void (*)(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
// Reads extended control register 0; only called when the processor reports OSXSAVE.
using FFTXgetbvFn = uint64_t (*)();

void fftCpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
uint64_t fftXgetbv();
uint64_t fftReadFeatureWordFrom(FFTCpuidFn cpuid, FFTXgetbvFn xgetbv);
bool fftVendorIsGenuineIntel(FFTCpuidFn cpuid);
// Picks the variant for a feature word: returns 0 or 36 and writes the index and the mask.
int32_t fftChooseVariant(uint64_t featureWord, int32_t* index, uint64_t* enabledMask);
// The uncached computation behind getMaxCacheSize.
int32_t fftComputeMaxCacheSize(FFTCpuidFn cpuid, int32_t* bytes);
// Largest size of the leaf-2 descriptor table among the descriptor bytes of one leaf-2
// result (regs = EAX, EBX, ECX, EDX); rows limits the walk to the first `rows` rows.
// Returns 0 when no row matches.
int32_t fftCacheSizeFromDescriptors(const uint32_t regs[4], int32_t rows);
constexpr int32_t fftDescriptorRows = 55;
constexpr int32_t fftDescriptorRowsDownTo512K = 43;

}  // namespace qel
