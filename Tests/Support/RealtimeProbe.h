// Counts, on one thread at a time, what a real-time thread must never do: allocate from the
// system, wait on a mutex or condition, or touch files. Test programs that link this library
// interpose the C library's entry points for the whole program; only a thread between
// `start` and `stop` is counted. With QEL_PROBE_TRACE set in the environment, each counted
// call also prints its stack to stderr, to find where it came from. Any thread; one probe per
// thread.
#pragma once

// Whether this build's probe replaces the allocator's entry points: not under a sanitizer, which
// owns them, nor with the pool in pass-through mode.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || QEL_POOL_PASSTHROUGH
#define QEL_PROBE_COUNTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QEL_PROBE_COUNTS 0
#else
#define QEL_PROBE_COUNTS 1
#endif
#else
#define QEL_PROBE_COUNTS 1
#endif

namespace qeltest {

struct CRealtimeCounts {
    long allocations = 0;    // malloc, calloc, realloc, memalign, aligned_alloc, posix_memalign, operator new
    long frees = 0;          // free of a block (the system allocator takes its own locks there)
    long blockingLocks = 0;  // pthread_mutex_(timed)lock, pthread_cond_*wait, pthread_rwlock_*lock, sem_wait
    long fileOps = 0;        // open, openat, fopen, fsync, rename, unlink
    bool clean() const { return allocations == 0 && frees == 0 && blockingLocks == 0 && fileOps == 0; }
};

class CRealtimeProbe {
public:
    // False in sanitizer builds and with the pool in pass-through mode, where the sanitizer
    // owns the allocator entry points and every pooled block is a system allocation: tests
    // still run their paths there but cannot count.
    static bool available();

    // Zeroes this thread's counts and starts counting them.
    static void start();
    // Stops counting on this thread and returns what was counted since `start`.
    static CRealtimeCounts stop();
    // Counts so far on this thread, without stopping.
    static CRealtimeCounts peek();
};

}  // namespace qeltest
