/*
 * Serves normalised filter weights by phase, building a row the first time its phase is asked for.
 * setup derives the filter's width and row layout and empties the phase table; getRow then takes
 * the next free row of a block and fills it through computeRow, so setup has to come first. The
 * blocks outlive a new setup and are filled again from the start, which makes row pointers from
 * before it stale.
 */
#include "Other/CLanczosKernel.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "Core/CMemPool.h"

namespace qel {

CLanczosKernel::~CLanczosKernel()
{
    for (float* block : m_blocks)
        if (block) CMemPool::free(block);
    if (m_phases) CMemPool::free(m_phases);
}

bool CLanczosKernel::setup(int32_t channels, double lobes, double scale)
{
    if (m_phases && lobes == m_lobes && scale == m_scale && channels == m_channels) return false;
    m_lobes = lobes;
    m_scale = scale;
    m_channels = channels;
    // Shrinking widens the filter by the scale so that it also removes what the coarser
    // grid cannot hold; enlarging keeps the plain kernel.
    m_cutoff = scale > 1 ? 1 / scale : 1;
    m_w1 = std::numbers::pi * m_cutoff;
    m_w2 = m_w1 / lobes;
    // With 3 lobes and scale 2 the cutoff is 0.5, the support 6 and the row 12 taps wide.
    m_support = lobes / m_cutoff;
    m_halfTaps = int32_t(std::ceil(m_support));
    m_taps = 2 * m_halfTaps;
    // Rounded up to whole groups of four floats: 6 taps of 3 channels make 18, stored as 20.
    m_rowStride = (m_taps * channels + 3) & ~3;
    if (!m_phases) m_phases = static_cast<float**>(CMemPool::alloc(sizeof(float*) * (kPhaseSteps + 1)));
    if (m_phases) std::memset(m_phases, 0, sizeof(float*) * (kPhaseSteps + 1));
    m_block = 0;
    m_rowsUsed = 0;
    ++m_generation;
    return true;
}

const float* CLanczosKernel::getRow(double phase)
{
    if (!m_phases) return nullptr;
    double q = std::trunc(phase * kPhaseSteps + 0.5);
    // Written as a negation so that a NaN phase also lands on row 0.
    if (!(q >= 0)) q = 0;
    if (q > kPhaseSteps) q = kPhaseSteps;
    const int32_t index = int32_t(q);
    if (m_phases[index]) return m_phases[index];

    if (m_rowsUsed == kRowsPerBlock) {
        if (m_block + 1 >= kBlocks) return nullptr;  // 4 × 256 rows hold all 1001 phases
        ++m_block;
        m_rowsUsed = 0;
    }
    const int32_t need = m_rowStride * kRowsPerBlock + 16;
    // A block is replaced only before it holds a row of the current setup, since the needed size
    // changes only there.
    if (m_blockCapacity[m_block] < need) {
        if (m_blocks[m_block]) CMemPool::free(m_blocks[m_block]);
        m_blocks[m_block] = static_cast<float*>(CMemPool::alloc(sizeof(float) * uint64_t(need)));
        m_blockCapacity[m_block] = m_blocks[m_block] ? need : 0;
        if (!m_blocks[m_block]) return nullptr;
    }
    float* row = m_blocks[m_block] + int64_t(m_rowsUsed++) * m_rowStride;
    // Phase 0.25 gives x = 0.75, so tap -1 lies nearest, at distance -0.25.
    computeRow(1.0 - double(index) / kPhaseSteps, row);
    // Each weight stands once per channel; spread from the end so that nothing is
    // overwritten before it is copied.
    const int32_t n = m_channels;
    if (n > 1)
        for (int32_t k = m_taps - 1; k >= 0; --k)
            for (int32_t c = n - 1; c >= 0; --c) row[k * n + c] = row[k];
    for (int32_t i = m_taps * n; i < m_rowStride; ++i) row[i] = 0.0f;
    m_phases[index] = row;
    return row;
}

void CLanczosKernel::computeRow(double x, float* row) const
{
    const int32_t h = m_halfTaps;
    double sum = 0.0;
    for (int32_t i = -h; i < h; ++i) {
        const double t = i + x;
        double w;
        // The tap count is the support rounded up, so just the two outermost taps can fall outside
        // it.
        if ((i == -h && t < -m_support) || (i == h - 1 && t > m_support))
            w = 0.0;
        else if ((i == 0 && std::fabs(x) < 0x1p-42) || (i == -1 && std::fabs(x - 1) < 0x1p-42))
            w = m_w1 * m_w2;  // the limit at distance 0, found without dividing
        else
            w = std::sin(m_w1 * t) * std::sin(m_w2 * t) / (t * t);
        row[i + h] = float(w);
        sum += row[i + h];
    }
    const double norm = sum != 0.0 ? 1.0 / sum : 1.0;
    for (int32_t k = 0; k < 2 * h; ++k) row[k] = float(row[k] * norm);
}

}  // namespace qel
