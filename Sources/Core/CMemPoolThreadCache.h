// Per-thread magazines of free memory-pool blocks: one bounded LIFO per size class in front
// of the class's shared lock-free list, so that allocation and release on the fast path touch
// only the calling thread's data. Each thread uses only its own cache; creation, thread exit
// and the unload clean-up meet under one small registry lock.
#pragma once

#include <atomic>

#include "Core/QelDefs.h"

// A thread finds its cache without thread-local storage: a plug-in's library must claim none of
// the static room glibc keeps for the libraries a host loads later (one initial-exec variable
// makes the library's whole thread-local block static), and a thread-local of the default
// model would be allocated, by the loader with malloc, on a host's audio thread at its first
// block, and its table grown there after any library the host loads. The thread pointer (one
// instruction) picks one of 128 sets of 8 threads; the caller's own entry is one of those 8
// compares. A thread whose set is full works on the shared lists. Measured with the pool in
// a dlopen'ed library, alloc and free each in a function of its own, ns per pair
// (Bench/Core/MemPoolBench.cpp): the table 4.8, where the initial-exec pointer took 3.7, the
// default model 8.1, pthread_getspecific 8.3, TLS descriptors in one non-inlined accessor 9.9
// (descriptors inlined anywhere else are unsafe on glibc before the fix of its bug 31372:
// their slow path may clobber live vector registers), glibc's malloc/free 13.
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
    bool wasRealtime;   // ... at least once
    uint64_t refused;   // allocations this thread was refused (CMemPool::refusedAllocations)
    CStandIn standIns[kStandIns];
    unsigned nextStandIn;

    // The next stand-in room, its former occupant destroyed.
    void* takeStandIn(void (*destroy)(void*));
    void dropStandIns();
    // The cache of exited threads (and of threads that could get none).
    static CMemPoolThreadCache* exitedCache() { return &s_standIn; }

    // The calling thread's cache: null before its first miss, once it has exited, while the
    // pool is released and while the thread's set has no room.
    static CMemPoolThreadCache* current()
    {
        const uintptr_t self = threadId();
        const CThreadSet& set = s_threads[setOf(self)];
        for (unsigned way = 0; way < kSetWays; ++way)
            if (set.threads[way].load(std::memory_order_relaxed) == self)
                return set.caches[way].load(std::memory_order_relaxed);
        return nullptr;
    }

    // For the slow paths: the calling thread's own cache, created on first use, or null when
    // the thread must work on the shared lists directly (exiting, unloaded, no room, out of
    // memory).
    static CMemPoolThreadCache* forSlowPath()
    {
        CMemPoolThreadCache* cache = current();
        return QEL_LIKELY(cache) ? cache : attach();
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

    // The table of threads: 128 sets of 8 (1,024 threads when spread evenly).
    static constexpr unsigned kSetBits = 7;
    static constexpr unsigned kSetWays = 8;

private:
    // Who owns each way (0: nobody) and its cache (null while it is being attached), written
    // under the registry lock; each thread reads only its own way, without the lock.
    struct alignas(64) CThreadSet {
        std::atomic<uintptr_t> threads[kSetWays];
        std::atomic<CMemPoolThreadCache*> caches[kSetWays];
    };

    // The calling thread's pointer (on x86-64 the address of its control block, which the ABI
    // keeps at %fs:0): unique among the threads alive, never 0.
    static uintptr_t threadId()
    {
#if defined(__x86_64__)
        uintptr_t self;
        asm("mov %%fs:0, %0" : "=r"(self));
        return self;
#else
        return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#endif
    }
    // Threads' control blocks lie at the same place in pages far apart: the page number,
    // spread by a multiplicative hash.
    static unsigned setOf(uintptr_t self)
    {
        return unsigned((uint64_t(self >> 12) * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits));
    }

    static CMemPoolThreadCache* attach();
    static void threadExit(void* cache);
    static unsigned wayFor(const CThreadSet& set, uintptr_t self);

    // Raises the magazine's limit to `want` (at most the class's limit) within the budget;
    // when the budget cannot cover it, every other magazine is flushed and closed first.
    void grow(unsigned index, unsigned want);
    void reclaim(unsigned keep);

    static CMemPoolThreadCache s_standIn;
    __attribute__((visibility("hidden"))) static CThreadSet s_threads[1u << kSetBits];

    CMemPoolThreadCache* m_nextCreated;  // every cache ever created, for releaseAll
    CMemPoolThreadCache* m_nextSpare;    // caches of exited threads, reused by new ones
};

}  // namespace qel
