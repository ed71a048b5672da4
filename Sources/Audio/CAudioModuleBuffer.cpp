/*
 * Allocates header and doubles as one block, so a single free releases both.
 */
#include "Audio/CAudioModuleBuffer.h"

#include "Core/CMemPool.h"

namespace qel {

static_assert(sizeof(CAudioModuleBuffer) % 16 == 0, "the data follows the header 16-byte aligned");

CAudioModuleBuffer* CAudioModuleBuffer::make(int64_t doubles)
{
    if (doubles < 1 || doubles > kMaxDoubles) return nullptr;
    // The range check above bounds this sum: at most 2^28 doubles, 2 GiB, plus the header.
    void* block = CMemPool::alloc(sizeof(CAudioModuleBuffer) + uint64_t(doubles) * sizeof(double));
    if (!block) return nullptr;
    auto* b = static_cast<CAudioModuleBuffer*>(block);
    b->capacity = doubles;
    b->reserved = 0;
    return b;
}

void CAudioModuleBuffer::destroy(CAudioModuleBuffer* buffer)
{
    if (buffer) CMemPool::free(buffer);
}

}  // namespace qel
