// The SSSE3 and SSE4.1 variants of the real FFT (dispatch slots 2 and 3): one code base built
// twice, the builds differing only in the constants of FFTSSEBuild. Size query and init run
// anywhere; call the transforms and kernels of a build only where its *Available() holds.
// Stateless: any thread, a spec shared freely, each call with its own work buffer.
#pragma once

#include "FFT/FFTTypes.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEL_FFT_SSE_BUILT 1
#else
#define QEL_FFT_SSE_BUILT 0
#endif

namespace qel {

class FFTSineLookup;

// What tells the two builds apart.
struct FFTSSEBuild {
    int32_t tag;                // fftVariantTag..., written into every spec the build makes
    int32_t twoLevelOrder;      // split and merge read the two-level tables from this order on
    int32_t rowsLog2[24];       // rows of a large-order level of 2^n values, by n - 9
    int32_t blockLog2[24];      // values of one column block of that level, by n - 9
    int32_t copyFromLog2;       // out of place, levels of 2^n values from this n copy first
    int32_t copyChunkBytes;     // and copy in pieces of this size

    int32_t rows(int32_t n) const { return n >= 9 && n <= 32 ? rowsLog2[n - 9] : 0; }
    int32_t block(int32_t n) const { return n >= 9 && n <= 32 ? blockLog2[n - 9] : 0; }
};

extern const FFTSSEBuild fftSSSE3Build;
extern const FFTSSEBuild fftSSE41Build;

// True when this build carries the variants and the processor runs their instructions.
bool fftSSSE3Available();
bool fftSSE41Available();

int32_t fftGetSizeSSSE3(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                        int32_t* initBytes, int32_t* workBytes);
int32_t fftInitSSSE3(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                     uint8_t* initBuffer);
int32_t fftForwardRealToPackedSSSE3(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);
int32_t fftInverseFromPackedSSSE3(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);

int32_t fftGetSizeSSE41(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                        int32_t* initBytes, int32_t* workBytes);
int32_t fftInitSSE41(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                     uint8_t* initBuffer);
int32_t fftForwardRealToPackedSSE41(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);
int32_t fftInverseFromPackedSSE41(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);

// Both builds' size query and init, shared: plain scalar code.
int32_t fftGetSizeSSE(const FFTSSEBuild& build, int32_t order, int32_t flag, int32_t* specBytes,
                      int32_t* initBytes, int32_t* workBytes);
int32_t fftInitSSE(const FFTSSEBuild& build, FFTSpec** spec, int32_t order, int32_t flag, int32_t hint,
                   uint8_t* specMemory, uint8_t* initBuffer);
// The twiddles of the passes after the first of the complex FFT of 2^m points (m = 6 .. 16),
// angles from the sine lookup of a spec of `order`; reserves 16 2^m bytes, returns the end.
uint8_t* fftBuildMidTwiddlesSSE(int32_t m, const FFTSineLookup& sine, int32_t order, uint8_t* destination);
// Radices of that FFT, first pass first; returns the pass count.
int32_t fftMidPassPlanSSE(int32_t m, int32_t radices[8]);

// One build's kernels, for the tests and the benchmark.
struct FFTSSEKernels {
    const FFTSSEBuild* build;
    FFTGetSizeFn getSize;
    FFTInitFn init;
    FFTTransformFn forward, inverse;
    // Complex DFT of n = 64 .. 65536 interleaved values, natural order in and out, through the
    // spec's permutation and twiddle tables; work holds 16 n bytes, 16-byte aligned.
    void (*midForward)(const double* src, double* dst, int64_t n, const double* twiddles,
                       const int32_t* permutation, double* work);
    void (*midInverse)(const double* src, double* dst, int64_t n, const double* twiddles,
                       const int32_t* permutation, double* work);
    // Row of S = 2^11 .. 2^16 interleaved values in bit-reversed order to its DFT in natural
    // order, split-pair layout, in place; work (16 S bytes) only serves rows not 16-byte aligned.
    void (*subTransformForward)(double* data, int64_t S, const double* twiddles, double* work);
    void (*subTransformInverse)(double* data, int64_t S, const double* twiddles, double* work);
    // The large-order driver of 2^n complex values (n = 17 .. 27) with the constants of `build`.
    void (*largeForward)(const FFTSSEBuild& build, const FFTSpec* spec, const double* src, double* dst,
                         int32_t n, uint8_t* work);
    void (*largeInverse)(const FFTSSEBuild& build, const FFTSpec* spec, const double* src, double* dst,
                         int32_t n, uint8_t* work);
};

extern const FFTSSEKernels fftSSSE3Kernels;
extern const FFTSSEKernels fftSSE41Kernels;

}  // namespace qel
