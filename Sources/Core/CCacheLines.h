// Asks for the cache lines of a memory range ahead of a pass over it, where the pass's reads are
// too short or too far apart (a tile's piece of each row) for the processor to foresee them.
// Hints only: nothing is read, and no address faults. Any thread.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace qel {

struct CCacheLines {
    static constexpr int64_t kLineBytes = 64;
    // Rows ahead a row-by-row pass over a tile asks for: about a miss's latency at a tile's width.
    static constexpr int32_t kRowsAhead = 3;

    // Every line holding a byte of [p, p + bytes).
    static void fetch(const void* p, int64_t bytes)
    {
        if (bytes <= 0) return;
        const uintptr_t last = uintptr_t(p) + uintptr_t(bytes - 1);
        for (uintptr_t at = uintptr_t(p) & ~uintptr_t(kLineBytes - 1); at <= last; at += kLineBytes)
            _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    }
};

}  // namespace qel
