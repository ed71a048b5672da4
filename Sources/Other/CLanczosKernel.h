// Coefficient table of a Lanczos filter along one axis: one row of 2 × halfTaps weights per
// 1/1000 of a source pixel of phase, computed on first use, padded to four floats and
// repeated per channel so that interleaved pixels are filtered four floats at a time.
// Part of one resampler workspace: one thread at a time.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CLanczosKernel {
public:
    static constexpr int32_t kPhaseSteps = 1000;
    static constexpr int32_t kRowsPerBlock = 256;
    static constexpr int32_t kBlocks = 4;

    CLanczosKernel() = default;
    CLanczosKernel(const CLanczosKernel&) = delete;
    CLanczosKernel& operator=(const CLanczosKernel&) = delete;
    ~CLanczosKernel();

    // Rebuilds the derived values and forgets every row when the parameters differ from the
    // last set-up; returns whether it did. scale = source pixels per destination pixel.
    bool setup(int32_t channels, double lobes, double scale);
    // The row for a phase in [0, 1], quantised to 1/1000; null only when memory runs out.
    const float* getRow(double phase);

    int32_t taps() const { return m_taps; }
    int32_t halfTaps() const { return m_halfTaps; }
    double cutoff() const { return m_cutoff; }
    double support() const { return m_support; }
    int32_t rowStride() const { return m_rowStride; }
    int32_t channels() const { return m_channels; }
    // Changes with every rebuild, so that axis maps built on older rows notice.
    uint64_t generation() const { return m_generation; }

private:
    // Weights of taps -h .. h-1 at distances i + x, normalised to sum 1.
    void computeRow(double x, float* row) const;

    int32_t m_taps = 0;
    double m_cutoff = 1.0;
    double m_w1 = 0.0;
    double m_w2 = 0.0;
    double m_support = 0.0;
    int32_t m_halfTaps = 0;
    int32_t m_rowStride = 0;
    int32_t m_channels = 0;
    float* m_blocks[kBlocks] = {};
    int32_t m_blockCapacity[kBlocks] = {};  // floats
    int32_t m_block = 0;
    int32_t m_rowsUsed = 0;
    float** m_phases = nullptr;  // kPhaseSteps + 1 rows, null until computed
    double m_lobes = 0.0;
    double m_scale = 0.0;
    uint64_t m_generation = 0;
};

}  // namespace qel
