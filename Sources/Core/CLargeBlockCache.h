// Keeps freed pool blocks above the pool's size classes for reuse, a few per size, so that a
// thread that keeps asking for the same large sizes (spectrum bins of every measurement
// period) stops reaching the system allocator once warm; a real-time thread takes kept blocks
// only, and another thread refills what it took. Smaller requests go straight to the pool.
// Any thread; a spin lock guards the table for a short scan and one pointer move.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CLargeBlockCache {
public:
    // Sizes kept at once, and blocks kept per size.
    static constexpr int kSizeRows = 16;
    static constexpr int kBlocksPerSize = 64;
    // Large requests are rounded up to this, so near sizes share a row.
    static constexpr uint64_t kGranule = 256;

    // A pool block of at least n bytes; null only when out of memory.
    static void* alloc(uint64_t n);
    // Returns a block from `alloc` (or any pool block); a large one is kept when its size
    // has room, else it goes back to the pool, which hands it to the system.
    static void free(void* block);
    // Returns a block that alloc or allocKept gave for a request of n bytes, without reading
    // its header: a block whose memory has long left the caches (a record dropped from a full
    // queue) costs no wait for it.
    static void free(void* block, uint64_t n);

    // The alloc of code that may run on a real-time thread (CMemPool::CRealtimeScope):
    // there a kept block of at least n bytes or null, never the system allocator, and a size
    // left below its reserve is refilled by the next topUp (requests of pool size: the pool's
    // CMemPool::allocKept); on any other thread as alloc.
    static void* allocKept(uint64_t n);

    // Fills the cache up to `count` (at most kBlocksPerSize) kept blocks for requests of n
    // bytes, so that a real-time thread finds them there from its first request, and makes
    // that count the size's reserve; returns the number now kept. A size of the pool's
    // classes keeps none here: its class gets the pool's real-time reserve instead. Call it
    // off the real-time thread, e.g. when an analysis size is set.
    static int reserve(uint64_t n, int count);
    // Off the real-time thread, now and then (the plug-in's idle work): brings the sizes that
    // allocKept drew on back to their reserve.
    static void topUp();

    // Unload clean-up: every kept block goes back to the pool.
    static void releaseAll();
    // Bytes held by kept blocks (diagnostics and tests).
    static uint64_t cachedBytes();

private:
    // Files a large block of `size` bytes (a multiple of kGranule) in its row, or gives it
    // back to the pool when the row is full or no row is free.
    static void keep(void* block, uint64_t size);
};

}  // namespace qel
