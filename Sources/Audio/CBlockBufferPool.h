// Free lists of reference-counted sample buffers for one plug-in instance: 128 size classes
// of 512..65536 bytes and one list of larger buffers. Audio thread of the instance only:
// no locks, no atomics; after warm-up acquire and release are one pop and one push.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CBlockBufferPool {
    static constexpr int32_t kClassCount = 128;
    static constexpr int32_t kLargeList = 128;
    static constexpr int32_t kListCount = 129;
    static constexpr int32_t kClassStep = 512;
    static constexpr int32_t kMaxClassSize = kClassCount * kClassStep;  // 65536
    static constexpr int32_t kHeaderBytes = 48;

    // In front of every data area; found from the data pointer alone.
    struct CHeader {
        void* raw;  // the memory-pool block, freed when the buffer is dropped
        CBlockBufferPool* pool;
        int32_t listIndex;  // 0..127, or 128 for the large list
        int32_t capacity;   // bytes: the class size, or the exact request on the large list
        int32_t refCount;   // holders; a free buffer keeps 1
    };

    // Null heads; the pool structure itself comes from the memory pool.
    static CBlockBufferPool* create();
    // Frees every buffer on every list, then the pool. Buffers held elsewhere are not tracked.
    static void destroy(CBlockBufferPool* pool);

    // A buffer of at least `size` bytes with reference count 1; contents are not cleared (the
    // first 8 bytes hold a stale list link). A size below 1 is served as 1 byte. Null only
    // when the memory pool cannot deliver.
    static double* acquire(CBlockBufferPool* pool, int32_t size)
    {
        if (QEL_LIKELY(size >= 1 && size <= kMaxClassSize)) {
            double*& head = pool->heads[(size - 1) >> 9];
            if (QEL_LIKELY(head != nullptr)) {
                double* data = head;
                head = *reinterpret_cast<double**>(data);
                ++pool->outstanding;
                return data;
            }
        }
        return acquireSlow(pool, size);
    }
    // Everything but a pop from a size class: new buffers, the large list, sizes below 1.
    static double* acquireSlow(CBlockBufferPool* pool, int32_t size);
    // Drops one reference; the last one puts the buffer back on its own pool's list. Null is
    // ignored, so a holder may release an empty place.
    static void release(double* data)
    {
        if (!data) return;
        CHeader* h = header(data);
        if (h->refCount == 1) {
            *reinterpret_cast<double**>(data) = h->pool->heads[h->listIndex];
            h->pool->heads[h->listIndex] = data;
            --h->pool->outstanding;
        } else {
            --h->refCount;
        }
    }
    static void addRef(double* data)
    {
        if (data) ++header(data)->refCount;
    }

    static CHeader* header(double* data)
    {
        return reinterpret_cast<CHeader*>(reinterpret_cast<char*>(data) - sizeof(CHeader));
    }
    static const CHeader* header(const double* data)
    {
        return reinterpret_cast<const CHeader*>(reinterpret_cast<const char*>(data) - sizeof(CHeader));
    }
    static int32_t refCount(const double* data) { return header(data)->refCount; }
    static int32_t capacity(const double* data) { return header(data)->capacity; }
    static int32_t listIndex(const double* data) { return header(data)->listIndex; }
    // Buffers on list k (walks the list: tests and diagnostics).
    int32_t freeCount(int32_t list) const;

    double* heads[kListCount];
    // Buffers handed out and not yet back on a list: what every holder together still
    // owes, so a leak or a second release shows.
    int32_t outstanding;
};

static_assert(sizeof(CBlockBufferPool::CHeader) <= CBlockBufferPool::kHeaderBytes - 16,
              "the header must fit in front of the aligned data area");

}  // namespace qel
