// Free lists of reference-counted sample buffers for one plug-in instance: 128 size classes
// of 512..65536 bytes and one list of larger buffers, and a reserve of buffers made ahead by
// another thread. The lists are the audio thread's (or, while no block runs, the thread that
// primes the graph): no locks; acquire and release are one pop and one push. `reserve` runs
// while no block does, `topUp` on any one other thread beside the blocks.
#pragma once

#include <atomic>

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
    // Frees every buffer on every list and in the hand-over, then the pool. Buffers held
    // elsewhere are not tracked.
    static void destroy(CBlockBufferPool* pool);

    // A buffer of at least `size` bytes with reference count 1; contents are not cleared (the
    // first 8 bytes hold a stale list link). A size below 1 is served as 1 byte. Null when
    // the memory pool cannot deliver, and on a real-time thread when a new buffer would be
    // larger than the memory pool's classes and no large block was kept for it (counted in
    // `refused`): the system allocator is never asked there.
    static double* acquire(CBlockBufferPool* pool, int32_t size)
    {
        if (QEL_LIKELY(size >= 1 && size <= kMaxClassSize)) {
            double*& head = pool->heads[(size - 1) >> 9];
            if (QEL_LIKELY(head != nullptr)) {
                double* data = head;
                head = *reinterpret_cast<double**>(data);
                notePeak(pool);
                return data;
            }
        }
        return acquireSlow(pool, size);
    }
    // Everything but a pop from its own class: the reserve's class (for a smaller request whose
    // class is empty), the buffers topUp handed over, new buffers, the large list, sizes
    // below 1.
    static double* acquireSlow(CBlockBufferPool* pool, int32_t size);

    // While no block runs (the graph's owner between blocks): the class that serves requests
    // of up to `size` bytes (at most kMaxClassSize) keeps at least `count` buffers made from
    // now on, and requests of its size or smaller whose own class is empty take from it. The
    // buffers missing are made here, every page written. False when memory ran out.
    static bool reserve(CBlockBufferPool* pool, int32_t size, int32_t count);
    // What the reserve keeps made: twice the most buffers held at once so far, and at least
    // kMinReserve, so that a burst of twice the load seen (a crossfade over the whole graph)
    // finds them already made.
    static int32_t reserveTarget(const CBlockBufferPool* pool)
    {
        const int32_t twice = 2 * pool->peak.load(std::memory_order_relaxed);
        return twice > kMinReserve ? twice : kMinReserve;
    }
    static constexpr int32_t kMinReserve = 16;
    // One other thread at a time, beside the blocks (the idle work): makes the buffers the
    // reserve lacks of its target and hands them to the audio thread, which files them at its
    // next miss. The number made.
    static int32_t topUp(CBlockBufferPool* pool);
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

    static void notePeak(CBlockBufferPool* pool)
    {
        if (++pool->outstanding > pool->peak.load(std::memory_order_relaxed))
            pool->peak.store(pool->outstanding, std::memory_order_relaxed);
    }

    double* heads[kListCount];
    // Buffers handed out and not yet back on a list: what every holder together still
    // owes, so a leak or a second release shows.
    int32_t outstanding;
    // The most buffers handed out at once: what the reserve is sized by.
    std::atomic<int32_t> peak;
    // The reserve's class (-1: none) and the buffers of it made so far, by either side.
    std::atomic<int32_t> reserveList;
    std::atomic<int32_t> reserveMade;
    // Buffers made by topUp for the audio thread, chained through their first 8 bytes.
    std::atomic<double*> handOver;
    // Requests a real-time thread could not serve without the system allocator (the holder
    // went without a buffer for that block).
    std::atomic<int32_t> refused;
};

static_assert(sizeof(CBlockBufferPool::CHeader) <= CBlockBufferPool::kHeaderBytes - 16,
              "the header must fit in front of the aligned data area");

}  // namespace qel
