// What every variant's transform entries share: the argument checks in their order and the
// work buffer of one call. Any thread; a call's own buffer lives for that call only.
#pragma once

#include "FFT/FFTDispatch.h"
#include "FFT/FFTTables.h"

namespace qel {

// Spec first, then its identifier and the variant that built it, then the data pointers.
inline int32_t fftCheckTransform(const double* src, const double* dst, const FFTSpec* spec,
                                 int32_t variant)
{
    if (!spec) return fftStatusNullPointer;
    if (spec->id != fftSpecReadyId || spec->variant != variant) return fftStatusBadSpec;
    if (!src || !dst) return fftStatusNullPointer;
    return fftStatusOk;
}

// The caller's work buffer from its first 64-byte boundary, or one of our own for this call;
// none when the spec needs none.
class FFTWorkBuffer {
public:
    FFTWorkBuffer(const FFTSpec* spec, uint8_t* work)
    {
        if (spec->workBytes <= 0) return;
        if (work) {
            buffer = fftAlignUp(work);
        } else {
            buffer = static_cast<uint8_t*>(fftAlignedMalloc(spec->workBytes));
            owned = true;
        }
    }
    ~FFTWorkBuffer()
    {
        if (owned) fftAlignedFree(buffer);
    }
    FFTWorkBuffer(const FFTWorkBuffer&) = delete;
    FFTWorkBuffer& operator=(const FFTWorkBuffer&) = delete;

    bool failed() const { return owned && !buffer; }
    uint8_t* get() const { return buffer; }

private:
    uint8_t* buffer = nullptr;
    bool owned = false;
};

}  // namespace qel
