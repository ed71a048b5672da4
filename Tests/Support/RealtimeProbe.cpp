#include "RealtimeProbe.h"

#include "NewFaults.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>


namespace {

// Plain thread-locals in the executable: initial-exec access, no allocation on first use.
thread_local bool t_counting = false;
thread_local bool t_tracing = false;
thread_local bool t_inTrace = false;
thread_local qeltest::CRealtimeCounts t_counts;

// The stack of a counted call. Unwinding may itself allocate (the unwinder is loaded on first
// use): what happens inside is not traced again.
void trace(const char* what)
{
    if (!t_tracing || t_inTrace) return;
    t_inTrace = true;
    void* frames[48];
    const int n = backtrace(frames, 48);
    const ssize_t ignored = write(2, what, __builtin_strlen(what));
    (void)ignored;
    backtrace_symbols_fd(frames, n, 2);
    t_inTrace = false;
}

inline void countAllocation()
{
    if (!t_counting) return;
    ++t_counts.allocations;
    trace("== realtime probe: allocation\n");
}
inline void countFree()
{
    if (!t_counting) return;
    ++t_counts.frees;
    trace("== realtime probe: free\n");
}
inline void countLock()
{
    if (!t_counting) return;
    ++t_counts.blockingLocks;
    trace("== realtime probe: blocking lock\n");
}
inline void countFile()
{
    if (!t_counting) return;
    ++t_counts.fileOps;
    trace("== realtime probe: file operation\n");
}

}  // namespace

namespace qeltest {

bool CRealtimeProbe::available() { return QEL_PROBE_COUNTS != 0; }

void CRealtimeProbe::start()
{
    t_counts = CRealtimeCounts{};
    t_tracing = std::getenv("QEL_PROBE_TRACE") != nullptr;
    t_counting = true;
}

CRealtimeCounts CRealtimeProbe::stop()
{
    t_counting = false;
    return t_counts;
}

CRealtimeCounts CRealtimeProbe::peek() { return t_counts; }

}  // namespace qeltest

#if QEL_PROBE_COUNTS
namespace {

// The C library's own definition of a function this program replaces: the next one after
// the executable in lookup order. Resolved once, on first use.
template <typename F>
F nextDefinition(F& cache, const char* name)
{
    if (!cache) cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cache;
}

using MutexFn = int (*)(pthread_mutex_t*);
using CondWaitFn = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitFn = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using CondClockWaitFn = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const struct timespec*);
using RwLockFn = int (*)(pthread_rwlock_t*);
using SemWaitFn = int (*)(sem_t*);
using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);
using FsyncFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using UnlinkFn = int (*)(const char*);

CondWaitFn s_condWait;
CondTimedWaitFn s_condTimedWait;
CondClockWaitFn s_condClockWait;
MutexTimedFn s_mutexTimedLock;
RwLockFn s_rdLock, s_wrLock;
SemWaitFn s_semWait;
OpenFn s_open, s_open64;
OpenAtFn s_openat, s_openat64;
FopenFn s_fopen, s_fopen64;
FsyncFn s_fsync;
RenameFn s_rename;
UnlinkFn s_unlink;

mode_t modeArgument(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

// Defined in the executable, these take the place of the C library's for every caller in the
// process: visible (the programs build with hidden visibility) and exported (Tests/CMakeLists.txt
// links RealtimeProbe.exports), so that a library the program loads itself, the shipped bundle,
// calls them as well. The allocator and the mutex forward to glibc's internal names (dlsym
// itself may allocate or lock); the rest to the next definition.
#pragma GCC visibility push(default)
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
int qelRealMutexLock(pthread_mutex_t*);
__asm__(".symver qelRealMutexLock,__pthread_mutex_lock@GLIBC_2.2.5");

// A failure a test armed (CNewFaults) allocates nothing, so it is not counted.
void* malloc(size_t n)
{
    if (qeltest::CNewFaults::libraryStrikes()) return nullptr;
    countAllocation();
    return __libc_malloc(n);
}
void free(void* p)
{
    if (p) countFree();
    __libc_free(p);
}
void* calloc(size_t n, size_t size)
{
    if (qeltest::CNewFaults::libraryStrikes()) return nullptr;
    countAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    // A failed realloc leaves the block as it was.
    if (qeltest::CNewFaults::libraryStrikes()) return nullptr;
    countAllocation();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n)
{
    if (qeltest::CNewFaults::libraryStrikes()) return nullptr;
    countAllocation();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n)
{
    void* p = memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    countLock();
    return qelRealMutexLock(m);
}
int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
{
    countLock();
    return nextDefinition(s_mutexTimedLock, "pthread_mutex_timedlock")(m, t);
}
int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    countLock();
    return nextDefinition(s_condClockWait, "pthread_cond_clockwait")(c, m, clock, t);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
    countLock();
    return nextDefinition(s_condWait, "pthread_cond_wait")(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    countLock();
    return nextDefinition(s_condTimedWait, "pthread_cond_timedwait")(c, m, t);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    countLock();
    return nextDefinition(s_rdLock, "pthread_rwlock_rdlock")(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    countLock();
    return nextDefinition(s_wrLock, "pthread_rwlock_wrlock")(l);
}
int sem_wait(sem_t* s)
{
    countLock();
    return nextDefinition(s_semWait, "sem_wait")(s);
}

int open(const char* path, int flags, ...)
{
    countFile();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return nextDefinition(s_open, "open")(path, flags, mode);
}
int open64(const char* path, int flags, ...)
{
    countFile();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return nextDefinition(s_open64, "open64")(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...)
{
    countFile();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return nextDefinition(s_openat, "openat")(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...)
{
    countFile();
    va_list ap;
    va_start(ap, flags);
    mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return nextDefinition(s_openat64, "openat64")(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode)
{
    countFile();
    return nextDefinition(s_fopen, "fopen")(path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
    countFile();
    return nextDefinition(s_fopen64, "fopen64")(path, mode);
}
int fsync(int fd)
{
    countFile();
    return nextDefinition(s_fsync, "fsync")(fd);
}
int rename(const char* from, const char* to)
{
    countFile();
    return nextDefinition(s_rename, "rename")(from, to);
}
int unlink(const char* path)
{
    countFile();
    return nextDefinition(s_unlink, "unlink")(path);
}
}

// Every other form of operator new (arrays, nothrow) ends here; the aligned ones in
// aligned_alloc. Counted once, not again as the malloc beneath.
void* operator new(size_t n)
{
    // A failure a test armed (CNewFaults) allocates nothing, so it is not counted.
    if (qeltest::CNewFaults::strikes()) throw std::bad_alloc();
    countAllocation();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
#pragma GCC visibility pop
#endif
