// Shared vocabulary of the real FFT library: status codes, scaling flags, the spec header
// and the entry signatures that every processor variant implements. Usable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {

// Every outcome is an int32: 0 success, negative errors, positive warnings.
enum : int32_t {
    fftStatusOk = 0,
    fftStatusBadSize = -6,
    fftStatusNullPointer = -8,
    fftStatusNoMemory = -9,
    fftStatusBadOrder = -15,
    fftStatusBadFlag = -16,
    fftStatusBadSpec = -17,
    fftStatusVendorNotRecognised = 20,
    fftStatusUnknownProcessorCode = 21,
    fftStatusProcessorNotSupported = 36,
    fftStatusCacheSizeUnknown = 37,
};

// Scaling flags of fftGetSize / fftInit.
enum : int32_t {
    fftScaleForwardByN = 1,
    fftScaleInverseByN = 2,
    fftScaleBothBySqrtN = 4,
    fftScaleNone = 8,
};

constexpr int32_t fftMaxOrder = 28;
constexpr int32_t fftSpecReadyId = 9;
constexpr std::size_t fftAlignment = 64;

// Which variant built a spec: a spec runs only on the variant that built it (the slot
// index of that variant; the generic code serves slots 0 and 1 with tag 0).
enum : int32_t {
    fftVariantTagGeneric = 0,
    fftVariantTagSSSE3 = 2,
    fftVariantTagSSE41 = 3,
    fftVariantTagAVX = 4,
    fftVariantTagAVX512 = 5,
};

// Header of a spec built by fftInit at the first 64-byte boundary of the caller's memory;
// the tables follow it inside the same memory. Read-only once built. Every variant uses
// this record at these offsets; a variant leaves the slots it does not use zero.
struct FFTSpec {
    int32_t id;            // fftSpecReadyId once the spec is complete, else 0
    int32_t order;
    int32_t scaleForward;  // 1 when the forward transform scales
    int32_t scaleInverse;  // 1 when the inverse transform scales
    double scale;          // 1/N, 1/sqrt(N) or 0
    int32_t hint;
    int32_t workBytes;     // work-buffer bytes the transforms use, without alignment slack
    int32_t reserved;
    int32_t variant;       // fftVariantTag... of the variant that built the spec
    const int32_t* bitReverse;
    const double* twiddles;
    const void* reservedPointers[2];
    const double* splitTable;
    const double* mergeTable;
    const void* reservedPointers2[3];
    const double* levelTables[2];
    const void* reservedPointer3;
};
static_assert(sizeof(FFTSpec) == 136, "the spec header is 136 bytes");
static_assert(offsetof(FFTSpec, workBytes) == 28 && offsetof(FFTSpec, bitReverse) == 40 &&
                  offsetof(FFTSpec, twiddles) == 48 && offsetof(FFTSpec, splitTable) == 72 &&
                  offsetof(FFTSpec, mergeTable) == 80 && offsetof(FFTSpec, levelTables) == 112,
              "every variant reads the header at the same offsets");

using FFTGetSizeFn = int32_t (*)(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                                 int32_t* initBytes, int32_t* workBytes);
using FFTInitFn = int32_t (*)(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint,
                              uint8_t* specMemory, uint8_t* initBuffer);
using FFTTransformFn = int32_t (*)(const double* src, double* dst, const FFTSpec* spec,
                                   uint8_t* work);

}  // namespace qel
