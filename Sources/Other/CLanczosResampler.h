// Separable three-lobe Lanczos resampler of 8-bit interleaved pixels (1 to 4 channels,
// each filtered on its own, alpha not premultiplied): a vertical pass into a float buffer,
// then a horizontal pass into bytes. A workspace: its buffers, tables and maps grow and are
// reused by later calls; one thread uses it at a time.
#pragma once

#include "Core/CQelMemAllocator.h"
#include "Other/CLanczosKernel.h"
#include "Other/CResampleAxisMap.h"

namespace qel {

class CLanczosResampler : public CQelMemAllocator {
public:
    static constexpr double kLobes = 3.0;

    CLanczosResampler() = default;
    CLanczosResampler(const CLanczosResampler&) = delete;
    CLanczosResampler& operator=(const CLanczosResampler&) = delete;
    ~CLanczosResampler() override;

    // scale = source pixels per destination pixel, per axis. A positive scale takes the offset
    // as the destination's left (top) edge in source pixels, source pixel i centred at i; a
    // negative one as the centre of the first destination pixel; 0 fits the source to the
    // destination. Strides of 0 or less mean packed rows. An empty source gives zero bytes;
    // an empty destination, or a scale or offset no filter can follow, writes nothing.
    void resample(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                  uint8_t* destination, double scaleX, double scaleY, double offsetX, double offsetY,
                  int32_t destinationWidth, int32_t destinationHeight, int32_t destinationStride, int32_t channels);

    const CLanczosKernel& verticalKernel() const { return m_vertical; }
    const CLanczosKernel& horizontalKernel() const { return m_horizontal; }

    // Link of the process-wide free list of workspaces.
    CLanczosResampler* next = nullptr;

private:
    struct CFloats {
        float* data = nullptr;
        uint64_t capacity = 0;
        bool reserve(uint64_t n);
        void release();
    };

    CFloats m_intermediate;
    CFloats m_line;
    CLanczosKernel m_vertical;
    CLanczosKernel m_horizontal;
    CResampleAxisMap m_verticalMap;
    CResampleAxisMap m_horizontalMap;
};

}  // namespace qel
