// Where each destination pixel of one axis reads: its first tap in the edge-padded source
// line and its coefficient row. Part of one resampler workspace: one thread at a time.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CLanczosKernel;

struct CResampleAxisEntry {
    int64_t byteOffset;  // start × channels × 4
    const float* coefficients;
    int32_t start;  // first tap, as an index into the padded line
};

class CResampleAxisMap {
public:
    CResampleAxisMap() = default;
    CResampleAxisMap(const CResampleAxisMap&) = delete;
    CResampleAxisMap& operator=(const CResampleAxisMap&) = delete;
    ~CResampleAxisMap();

    // Destination pixel j sits at source position offset + j × the kernel's scale. Rebuilt
    // only when a parameter or the kernel's rows changed; false when memory runs out.
    bool build(int32_t sourceLength, int32_t destinationLength, CLanczosKernel& kernel, double offset, double scale);
    void invalidate() { m_kernel = nullptr; }

    int32_t padBefore() const { return m_padBefore; }
    int32_t padAfter() const { return m_padAfter; }
    const CResampleAxisEntry& entry(int32_t j) const { return m_entries[j]; }

private:
    int32_t m_padBefore = 0;
    int32_t m_padAfter = 0;
    CResampleAxisEntry* m_entries = nullptr;
    int32_t m_capacity = 0;
    int32_t m_sourceLength = -1;
    int32_t m_destinationLength = -1;
    double m_offset = 0.0;
    double m_scale = 0.0;
    const CLanczosKernel* m_kernel = nullptr;
    uint64_t m_kernelGeneration = 0;
};

}  // namespace qel
