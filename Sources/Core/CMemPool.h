// Process-wide allocator of the framework: 255 size classes of 16..4080 bytes, larger blocks
// from the system allocator behind a small header. Every thread may allocate and free; each
// keeps bounded per-class magazines in front of the classes' shared lock-free lists, and the
// descriptors are ready before any static constructor runs. A thread marked real-time finds
// the lists of the classes it uses kept stocked by another thread, and hands the large blocks
// it frees to that thread, so that it reaches the system allocator only when a reserve ran dry.
#pragma once

#include "Core/CMemPoolBucket.h"
#include "Core/CMemPoolThreadCache.h"
#include "Core/QelDefs.h"

// QEL_POOL_PASSTHROUGH (AddressSanitizer and fuzz builds): every pooled block is its own
// system allocation, laid out like a pooled one, so the sanitizer sees its leaks and
// overflows. Classes, tags, capacities and realloc keep their meaning; blocks are not reused.
#ifndef QEL_POOL_PASSTHROUGH
#define QEL_POOL_PASSTHROUGH 0
#endif

namespace qel {

class CMemPool {
public:
    static constexpr unsigned kClassCount = 255;
    static constexpr uint64_t kMaxPooledSize = uint64_t(kClassCount) * 16;  // 4080
    static constexpr uint8_t kLargeTag = 255;
    static_assert(kClassCount == CMemPoolThreadCache::kClassCount);

    // A block of at least n bytes, 16-byte aligned; null only when the system is out of
    // memory. Fast path: one pop from the calling thread's magazine of the class.
    static void* alloc(uint64_t n)
    {
        uint64_t index = ((n + 15) >> 4) - 1;
        index += (n == 0);
        if (QEL_UNLIKELY(index >= kClassCount)) return allocLarge(n);
#if QEL_POOL_PASSTHROUGH
        return allocDirect(unsigned(index));
#else
        if (CMemPoolThreadCache* cache = CMemPoolThreadCache::current()) {
            CMemPoolMagazine& m = cache->magazines[index];
            if (void* block = m.top) {
                m.top = *static_cast<void**>(block);
                --m.count;
                return block;
            }
        }
        return allocMiss(unsigned(index));
#endif
    }

    // A block of the class: the top of a batch from the class's list (the rest goes into the
    // magazine, when one is given, up to its limit; the list keeps what does not fit), else a
    // new chunk. While another thread carves, whatever reaches the list meanwhile is taken
    // instead of waiting.
    static void* allocSlow(CMemPoolBucket* bucket, CMemPoolMagazine* magazine = nullptr);
    static void* allocLarge(uint64_t n);

    // The block's tag byte alone decides where it goes back to. Fast path: one push on the
    // calling thread's magazine while it is below its limit.
    static void free(void* block)
    {
        const uint8_t tag = tagOf(block);
        if (QEL_UNLIKELY(tag == kLargeTag)) {
            freeLarge(block);
            return;
        }
#if QEL_POOL_PASSTHROUGH
        freeDirect(block);
#else
        if (CMemPoolThreadCache* cache = CMemPoolThreadCache::current()) {
            CMemPoolMagazine& m = cache->magazines[tag];
            if (QEL_LIKELY(m.count < m.limit)) {
                *static_cast<void**>(block) = m.top;
                m.top = block;
                ++m.count;
                return;
            }
        }
        freeMiss(block);
#endif
    }

    // Contents are kept up to the smaller size. On failure the old block stays valid and
    // null is returned.
    static void* realloc(void* block, uint64_t n);

    static constexpr void initBucket(CMemPoolBucket* bucket, uint64_t blockSize, uint8_t index)
    {
        bucket->index = index;
        bucket->nextChunkCount = 4;
        const uint64_t size = blockSize < 17 ? 16 : (blockSize & ~uint64_t(15));
        bucket->stride = size + 16;
        bucket->chunkLimit = bucket->stride < 256    ? 384
                             : bucket->stride < 512  ? 256
                             : bucket->stride < 1024 ? 64
                                                     : 48;
        // About 32 KB per class and thread, 8 to 64 blocks.
        const uint64_t keep = 32768 / size;
        bucket->cacheLimit = uint8_t(keep < 8 ? 8 : keep > 64 ? 64 : keep);
    }

    // Frees every chunk of the class. Only for unload: blocks of the class become invalid
    // and its free list is emptied with them.
    static void freeChunks(CMemPoolBucket* bucket);
    // The unload clean-up: the thread caches (their exit key first), then freeChunks for
    // classes 254 down to 0.
    static void releaseAll();

    // Returns the calling thread's magazines to the shared lists, e.g. before it idles.
    static void flushThreadCache();

    // ---- Real-time threads ------------------------------------------------------------------
    // Marks the calling thread as real-time for the rest of its life (a thread that does
    // nothing but real-time work). While a thread is real-time, the classes it takes from the
    // shared lists are stocked by keepReserves, and the large blocks it frees wait for that
    // call.
    static void markRealtimeThread();
    static bool isRealtimeThread();
    // Whether the calling thread has been real-time at all (a thread that processes blocks),
    // since it took its cache.
    static bool hasBeenRealtime();

    // The calling thread is real-time for the life of the scope (a host block), then as it was
    // before: hosts also run the editor, flush parameters or render offline on the thread that
    // processes, and there that thread allocates as any other (allocKept included). Nested
    // scopes keep the outer mark. Nothing of the thread's cache or of the reserves it made the
    // classes keep is given up when the scope ends; the cost is one look-up of the thread's
    // cache and one write each way. With `mark` false the scope changes nothing (a call that is real-time
    // only on some threads).
    class CRealtimeScope {
    public:
        explicit CRealtimeScope(bool mark = true) : m_wasRealtime(mark ? enterRealtime() : true) {}
        ~CRealtimeScope()
        {
            if (!m_wasRealtime) leaveRealtime();
        }
        CRealtimeScope(const CRealtimeScope&) = delete;
        CRealtimeScope& operator=(const CRealtimeScope&) = delete;

    private:
        bool m_wasRealtime;
    };

    // The alloc of work a real-time thread may drop (visualisation records): there a block
    // from the thread's magazine or the class's list, or null, never a new chunk or a large
    // block; a class found empty counts as a burst (its reserve grows). On any other thread
    // as alloc.
    static void* allocKept(uint64_t n);
    // Tests only: while set, allocKept (and CLargeBlockCache::allocKept) give null on every
    // thread, as on a real-time thread whose reserves ran dry, so that every user of kept
    // blocks shows it copes. One relaxed load on allocKept's path, none on alloc's.
    static void failKeptAllocations(bool fail) { s_failKept.store(fail, std::memory_order_relaxed); }
    static bool keptAllocationsFail() { return s_failKept.load(std::memory_order_relaxed); }
    // Tests only: from the call on, every nth allocation off the real-time threads fails (n 0:
    // none again), counted where the pool asks the system for memory. While set, every block
    // is asked there, as in the pass-through build: the calling thread's magazines are emptied
    // now and not refilled, and another thread's allocations count once its magazines run dry.
    static void failEveryNthAllocation(uint64_t n);
    // Allocations counted since the last failEveryNthAllocation.
    static uint64_t countedAllocations() { return s_edgeCount.load(std::memory_order_relaxed); }
    // Allocations the calling thread was refused so far (the system had no memory, or a test
    // made them fail): work that must come out whole, or not at all, compares it before and
    // after, whatever its parts did with each refusal.
    static uint64_t refusedAllocations();
    // Room for an object of up to kStandInBytes handed out by reference when the real one
    // could not be had, which callers may write and nobody keeps: the calling thread's own, a
    // few taken in turn so that several may be in use at once. What was built in the room
    // before is destroyed first, through the function recorded with it.
    static constexpr size_t kStandInBytes = CMemPoolThreadCache::kStandInBytes;
    static void* standInRoom(void (*destroy)(void*));
    // A batch from the class's list into the magazine and one block of it, or null when the
    // list is empty (the real-time reserve's shortage is noted); never a new chunk.
    static void* takeListed(CMemPoolBucket* bucket, CMemPoolMagazine* magazine);
    // Off the real-time threads, now and then (the plug-in's idle work): carves chunks for
    // the classes a real-time thread used until their lists hold at least reserveOf blocks,
    // at most a few chunks per class and call, frees the large blocks real-time threads
    // handed over, and keeps kSpareThreadCaches caches ready for threads that have none.
    static void keepReserves();
    // A host may start processing on new threads, several at once (a pool of workers): each
    // takes a cache made ahead at its first block.
    static constexpr int kSpareThreadCaches = 4;
    // Off the real-time threads: makes the class of n-byte blocks one that keepReserves
    // stocks, as if a real-time thread had used it, and stocks it now (code that knows what
    // its real-time part will ask for, ahead of the first time).
    static void keepReserveFor(uint64_t n);
    // Off the real-time threads (a plug-in's activation): keepReserveFor one class in every
    // doubling of the block size, 16 to 4080 bytes. A real-time thread that finds a class
    // empty the first time it asks for it (nothing made it stocked yet) takes a block of the
    // nearest of those classes that holds any, at most twice its size, rather than carve.
    static void keepNearReserves();
    // Blocks a used class keeps on its list for the real-time threads: 64 KB worth and at
    // least two of their refills, and as many again each time a burst of theirs emptied it
    // (up to about 1 MB a class).
    static int64_t reserveOf(const CMemPoolBucket* bucket)
    {
        const int64_t base = int64_t(kBaseReserveBytes / bucket->stride);
        const int64_t refills = 2 * int64_t(bucket->cacheLimit);
        return (base > refills ? base : refills) + bucket->realtimeExtra.load(std::memory_order_relaxed);
    }
    static constexpr uint64_t kBaseReserveBytes = uint64_t(1) << 16;
    static constexpr uint64_t kMaxReserveBytes = uint64_t(1) << 20;
    // Large blocks handed over by real-time threads past which the next large allocation off
    // those threads gives them back to the system itself (keepReserves is not keeping up).
    static constexpr int64_t kMaxDeferredLarge = 256;
    static int64_t deferredLargeCount();

    static void* zlibAlloc(void* opaque, unsigned items, unsigned size);
    static void zlibFree(void* opaque, void* block);

    // 0..254 for a pooled block, 255 for a large one.
    static uint8_t tagOf(const void* block) { return static_cast<const uint8_t*>(block)[-1]; }
    static uint64_t capacityOf(const void* block);
    static CMemPoolBucket* bucket(unsigned index) { return &s_table.items[index]; }

    // Free batches on a class's list: blocks chained through their first 8 bytes (the last
    // holds null), the list links the top blocks through their second 8 bytes, and the byte
    // two before a top's payload holds the batch's block count. That byte lies after the
    // chunk link even for a chunk's first block, whose payload starts 10 or more bytes in.
    static void* nextInChain(const void* block) { return *static_cast<void* const*>(block); }
    static unsigned batchCount(const void* top) { return static_cast<const uint8_t*>(top)[-2]; }
    static void pushBatch(CMemPoolBucket* bucket, void* top, unsigned count)
    {
        static_cast<uint8_t*>(top)[-2] = uint8_t(count);
        bucket->freeBlocks.fetch_add(count, std::memory_order_relaxed);
        bucket->freeList.push(top);
    }
    static void* popBatch(CMemPoolBucket* bucket, unsigned* count)
    {
        void* top = bucket->freeList.pop();
        if (top) {
            *count = batchCount(top);
            bucket->freeBlocks.fetch_sub(*count, std::memory_order_relaxed);
        }
        return top;
    }
    // Keeps the `keep` most recently freed blocks of a full magazine and returns the older
    // ones to the class's list as one batch; the number returned.
    static unsigned spill(CMemPoolBucket* bucket, CMemPoolMagazine* magazine, unsigned keep);

private:
    // The scope's halves: enter tells whether the thread was real-time already.
    static bool enterRealtime()
    {
        const CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
        if (QEL_LIKELY(cache && cache->realtime)) return true;
        markRealtimeThread();
        return false;
    }
    static void leaveRealtime()
    {
        // Read again: the unload clean-up may have taken the cache meanwhile; a thread the
        // mark could not be given (no cache, or the exited threads' stand-in) has nothing to
        // take back.
        CMemPoolThreadCache* cache = CMemPoolThreadCache::current();
        if (cache && cache->realtime) cache->realtime = false;
    }

    static void* allocMiss(unsigned index);
    static void freeMiss(void* block);
    static void freeLarge(void* block);
    // Gives every large block real-time threads handed over back to the system.
    static void freeDeferredLarge();
    // A new chunk of the class, every block of it on the list (or, with a magazine, the
    // highest ones there); the first block is returned to the caller unless `keepAll`.
    static void* carveChunk(CMemPoolBucket* bucket, CMemPoolMagazine* magazine, bool keepAll);
    // Carves chunks onto the class's list until it holds its reserve (a bounded number).
    static void stock(CMemPoolBucket* bucket);
    // A listed block of a larger class, at most twice this one's block size, or null.
    static void* takeLarger(const CMemPoolBucket* bucket);
    // A real-time thread found the class's list empty: its reserve doubles (up to the bound).
    static void noteShortage(CMemPoolBucket* bucket);
    static void* allocDirect(unsigned index);
    static void freeDirect(void* block);

    struct CBucketTable {
        CMemPoolBucket items[kClassCount];

        constexpr CBucketTable()
        {
            for (unsigned i = 0; i < kClassCount; ++i)
                initBucket(&items[i], uint64_t(i + 1) * 16, uint8_t(i));
        }
    };

    // Constant-initialised, so allocation works before (and while) static constructors run.
    static CBucketTable s_table;
    static std::atomic<bool> s_failKept;
    // failEveryNthAllocation's n and count; one relaxed load on the slow paths only.
    static std::atomic<uint64_t> s_failEvery;
    static std::atomic<uint64_t> s_edgeCount;
    static bool edgeCounting() { return QEL_UNLIKELY(s_failEvery.load(std::memory_order_relaxed) != 0); }
    // Counts one allocation at the edge; false when it is one that fails.
    static bool edgeGives();
    static void noteRefused();
};

}  // namespace qel
