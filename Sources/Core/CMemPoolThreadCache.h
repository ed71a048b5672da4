// Per-thread magazines of free memory-pool blocks: one bounded LIFO per size class in front
// of the class's shared lock-free list, so that allocation and release on the fast path touch
// only the calling thread's data. Each thread uses only its own cache; creation, thread exit
// and the unload clean-up meet under one small registry lock.
#pragma once

#include "Core/QelDefs.h"

// The cache pointer is one 8-byte TLS slot of the initial-exec model. Measured in a
// dlopen'ed build of the pool (ns per alloc/free pair, each in its own function as at real
// call sites; Bench/Core/MemPoolBench.cpp): initial-exec 2.5, TLS descriptors
// (-mtls-dialect=gnu2) 4.4 to 4.8, the default global-dynamic model 4.9, glibc's malloc/free
// 6.9. The default calls __tls_get_addr on every allocation and release; descriptors add an
// indirect call even when the loader finds static room for them, and on glibc without the
// 2024 fix of its bug 31372 their dynamic fallback can clobber vector registers. Initial-exec
// is safe for a dlopen'ed library because glibc keeps surplus static TLS for exactly this use
// (1152 bytes with its default tunables, apart from the part that descriptors may take), and
// 8 bytes is our whole claim. Were a host ever to have spent that surplus, dlopen fails with
// "cannot allocate memory in static TLS block": a clear load error, never a silent fault.
#ifndef QEL_POOL_TLS_MODEL
#define QEL_POOL_TLS_MODEL __attribute__((tls_model("initial-exec")))
#endif

namespace qel {

struct CMemPoolBucket;

// Free blocks of one class held by one thread, chained through each block's first 8 bytes.
struct CMemPoolMagazine {
    void* top;
    uint32_t count;
    uint32_t limit;  // grows on demand up to the class's cacheLimit; 0 until first used
};

class CMemPoolThreadCache {
public:
    static constexpr unsigned kClassCount = 255;
    // Most bytes one thread may hold: the sum over its magazines of limit times block size.
    // Limits start at 0 and grow only in the slow paths, so the fast path checks nothing
    // but the magazine's own count.
    static constexpr int64_t kByteBudget = 256 * 1024;
    // A magazine's first limit; it doubles on each further miss up to the class's limit.
    static constexpr unsigned kFirstLimit = 8;

    // Room for objects handed out by reference when the real ones could not be had (see
    // CMemPool::standInRoom): taken in turn, each destroyed by its recorded function when its
    // room is taken again or the cache goes.
    static constexpr unsigned kStandIns = 4;
    static constexpr size_t kStandInBytes = 128;
    struct CStandIn {
        alignas(16) unsigned char bytes[kStandInBytes];
        void (*destroy)(void*);
    };

    CMemPoolMagazine magazines[kClassCount];
    int64_t committed;  // sum of limit * block size, at most kByteBudget
    bool realtime;      // the thread was marked real-time (CMemPool::markRealtimeThread)
    uint64_t refused;   // allocations this thread was refused (CMemPool::refusedAllocations)
    CStandIn standIns[kStandIns];
    unsigned nextStandIn;

    // The next stand-in room, its former occupant destroyed.
    void* takeStandIn(void (*destroy)(void*));
    void dropStandIns();
    // The cache of exited threads (and of threads that could get none).
    static CMemPoolThreadCache* exitedCache() { return &s_standIn; }

    // The calling thread's cache: null before its first miss and while the pool is released,
    // the stand-in (whose magazines hold nothing and take nothing) once the thread has exited.
    static CMemPoolThreadCache* current() { return t_current; }

    // For the slow paths: the calling thread's own cache, created on first use, or null when
    // the thread must work on the shared lists directly (exiting, unloaded, out of memory).
    static CMemPoolThreadCache* forSlowPath()
    {
        CMemPoolThreadCache* cache = t_current;
        if (QEL_LIKELY(cache && cache != &s_standIn)) return cache;
        return cache ? nullptr : attach();
    }

    // The slow paths of one class: a block when the magazine is empty; a block freed when it
    // is full (or still closed).
    void* refill(unsigned index);
    // The same without a new chunk: null when the class's list is empty too.
    void* refillKept(unsigned index);
    void release(void* block, unsigned index);

    // Every magazine back to the shared lists, each limit back to 0; the cache stays
    // attached.
    void flush() { reclaim(kClassCount); }

    // The unload clean-up's part: deletes the thread-exit key first, so no destructor can run
    // into an unloaded library, then frees every cache. Threads still alive (a host's audio
    // thread) lose theirs, and their magazines are abandoned with the chunks their blocks
    // live in; until `reopen` their misses work on the shared lists.
    static void releaseAll();
    // A new entry after releaseAll without unloading: threads get caches again, a thread
    // that had one gets a new one at its next miss.
    static void reopen();
    // Off the real-time threads: makes caches until `count` wait for threads that have none,
    // so that a thread's first miss (a host's new audio thread in its first block) takes
    // one instead of allocating it.
    static void keepSpares(int count);
    // Caches waiting for threads (tests and diagnostics).
    static int spareCount();

    static __thread CMemPoolThreadCache* t_current QEL_POOL_TLS_MODEL;

private:
    static CMemPoolThreadCache* attach();
    static void threadExit(void* cache);

    // Raises the magazine's limit to `want` (at most the class's limit) within the budget;
    // when the budget cannot cover it, every other magazine is flushed and closed first.
    void grow(unsigned index, unsigned want);
    void reclaim(unsigned keep);

    static CMemPoolThreadCache s_standIn;

    CMemPoolThreadCache* m_nextCreated;  // every cache ever created, for releaseAll
    CMemPoolThreadCache* m_nextSpare;    // caches of exited threads, reused by new ones
    CMemPoolThreadCache** m_owner;       // the owning thread's t_current; null once it exited
};

}  // namespace qel
