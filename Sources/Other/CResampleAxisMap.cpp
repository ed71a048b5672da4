/*
 * Builds, for one axis of a resampling pass, the table that tells each destination pixel where its
 * taps begin in the padded source line and which kernel row weighs them. The paddings come first,
 * because the front one shifts each start index. The table is kept and reused while its parameters
 * and the kernel's generation stay the same.
 */
#include "Other/CResampleAxisMap.h"

#include <cmath>

#include "Core/CMemPool.h"
#include "Other/CLanczosKernel.h"

namespace qel {

CResampleAxisMap::~CResampleAxisMap()
{
    if (m_entries) CMemPool::free(m_entries);
}

bool CResampleAxisMap::build(int32_t sourceLength, int32_t destinationLength, CLanczosKernel& kernel, double offset,
                             double scale)
{
    if (m_kernel == &kernel && m_kernelGeneration == kernel.generation() && sourceLength == m_sourceLength &&
        destinationLength == m_destinationLength && offset == m_offset && scale == m_scale)
        return true;
    // Forgotten until the table is complete, so a failure below cannot leave a half-built one that
    // passes the check above.
    m_kernel = nullptr;
    if (destinationLength > m_capacity) {
        if (m_entries) CMemPool::free(m_entries);
        m_entries =
            static_cast<CResampleAxisEntry*>(CMemPool::alloc(sizeof(CResampleAxisEntry) * uint64_t(destinationLength)));
        m_capacity = m_entries ? destinationLength : 0;
        if (!m_entries) return false;
    }
    const int32_t h = kernel.halfTaps(), channels = kernel.channels();
    // With 3 half taps and offset -0.25 the floor is -1, so 3 + 1 - 1 = 3 pixels go in front, and
    // entry 0 starts at -1 - 2 + 3 = 0.
    const double before = h - std::floor(offset) - 1;
    const double after = std::floor((destinationLength - 1) * scale + offset) + h - sourceLength + 1;
    m_padBefore = before > 0 ? int32_t(before) : 0;
    m_padAfter = after > 0 ? int32_t(after) : 0;
    for (int32_t j = 0; j < destinationLength; ++j) {
        const double p = offset + j * scale;
        const double whole = std::floor(p);
        CResampleAxisEntry& e = m_entries[j];
        e.start = int32_t(whole) - (h - 1) + m_padBefore;
        e.byteOffset = int64_t(e.start) * channels * 4;
        e.coefficients = kernel.getRow(p - whole);
        if (!e.coefficients) return false;
    }
    m_sourceLength = sourceLength;
    m_destinationLength = destinationLength;
    m_offset = offset;
    m_scale = scale;
    m_kernel = &kernel;
    m_kernelGeneration = kernel.generation();
    return true;
}

}  // namespace qel
