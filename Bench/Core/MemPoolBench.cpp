// Pool allocation against the C library's malloc/free: one alloc/free pair per iteration
// (the fast path), bursts of 64, threads on one class or on neighbouring classes, and records
// allocated on one thread and freed on another (the audio-to-interface pattern); and the
// real-time mark every host block takes.
//
// The plug-in runs the pool from a dlopen'ed library, where the way a thread finds its cache
// matters. The same file, built with QEL_MEMPOOL_BENCH_KERNELS, is a shared library of pair
// loops that this program loads and measures next to the linked-in pool (libraries built
// from other trees compare other ways side by side):
/*
  g++ -std=c++20 -O3 -DNDEBUG -fPIC -shared -fvisibility=hidden -mcx16 -ISources \
    -DQEL_MEMPOOL_BENCH_KERNELS Bench/Core/MemPoolBench.cpp \
    Sources/Core/CMemPool.cpp Sources/Core/CMemPoolThreadCache.cpp -o build/pool.so
  build/<dir>/Bench/bench_MemPoolBench --pool_so=build/pool.so,...
*/
// Figures measured so far: at the end of this file.
#include <cstdint>
#include <cstdlib>

#include "Core/CMemPool.h"

#if defined(QEL_MEMPOOL_BENCH_KERNELS)

// The loop as in BM_Pair: the compiler may keep the TLS address across iterations.
extern "C" QEL_EXPORT void qelBenchPoolPairs(uint64_t n, uint64_t count)
{
    for (uint64_t k = 0; k < count; ++k) {
        void* p = qel::CMemPool::alloc(n);
        asm volatile("" : : "r"(p) : "memory");
        qel::CMemPool::free(p);
    }
}

// As in real code, where each allocation and release sits in some other function: every
// one of them looks the thread's cache up afresh.
__attribute__((noinline)) void* allocSite(uint64_t n)
{
    void* p = qel::CMemPool::alloc(n);
    asm volatile("" : : "r"(p) : "memory");
    return p;
}

__attribute__((noinline)) void freeSite(void* p)
{
    asm volatile("" : : "r"(p) : "memory");
    qel::CMemPool::free(p);
}

extern "C" QEL_EXPORT void qelBenchPoolPairsAtSites(uint64_t n, uint64_t count)
{
    for (uint64_t k = 0; k < count; ++k) freeSite(allocSite(n));
}

// The C library's pair in the same shape, for a like-for-like figure.
__attribute__((noinline)) void* mallocSite(uint64_t n)
{
    void* p = std::malloc(n);
    asm volatile("" : : "r"(p) : "memory");
    return p;
}

__attribute__((noinline)) void mallocFreeSite(void* p)
{
    asm volatile("" : : "r"(p) : "memory");
    std::free(p);
}

extern "C" QEL_EXPORT void qelBenchMallocPairsAtSites(uint64_t n, uint64_t count)
{
    for (uint64_t k = 0; k < count; ++k) mallocFreeSite(mallocSite(n));
}

#else

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

using qel::CMemPool;

namespace {

// Multi-threaded runs either share one class (every thread on the same class) or spread
// over neighbouring classes, as mixed string and node traffic does.
int64_t sizeFor(const benchmark::State& state, bool spread)
{
    const int64_t n = state.range(0);
    if (!spread) return n;
    const int64_t shifted = n + 16 * state.thread_index();
    return shifted > 4080 ? n - 16 * state.thread_index() : shifted;
}

struct Pool {
    static void* alloc(size_t n) { return CMemPool::alloc(n); }
    static void free(void* p) { CMemPool::free(p); }
};

struct Malloc {
    static void* alloc(size_t n) { return std::malloc(n); }
    static void free(void* p) { std::free(p); }
};

template <class A, bool Spread>
void BM_Pair(benchmark::State& state)
{
    const size_t n = size_t(sizeFor(state, Spread));
    for (auto _ : state) {
        void* p = A::alloc(n);
        benchmark::DoNotOptimize(p);
        A::free(p);
    }
}

constexpr int kBurst = 64;

template <class A>
void BM_Burst(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    void* blocks[kBurst];
    for (auto _ : state) {
        for (void*& p : blocks) {
            p = A::alloc(n);
            benchmark::DoNotOptimize(p);
        }
        for (void* p : blocks) A::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// Thread 0 allocates a record, writes it and passes it through a ring; thread 1 reads and
// frees it. Both run the same number of iterations, so the ring is empty after every run.
constexpr uint64_t kRing = 512;

struct alignas(64) CrossRing {
    void* slots[kRing];
    alignas(64) std::atomic<uint64_t> head{0};  // advanced by the consumer
    alignas(64) std::atomic<uint64_t> tail{0};  // advanced by the producer
};

template <class A>
void BM_CrossThread(benchmark::State& state)
{
    static CrossRing ring;
    const size_t n = size_t(state.range(0));
    if (state.thread_index() == 0) {
        uint64_t tail = ring.tail.load(std::memory_order_relaxed);
        uint64_t head = ring.head.load(std::memory_order_acquire);
        for (auto _ : state) {
            auto* record = static_cast<uint64_t*>(A::alloc(n));
            record[0] = tail;
            while (tail - head == kRing) {
                __builtin_ia32_pause();
                head = ring.head.load(std::memory_order_acquire);
            }
            ring.slots[tail % kRing] = record;
            ring.tail.store(++tail, std::memory_order_release);
        }
    } else {
        uint64_t head = ring.head.load(std::memory_order_relaxed);
        uint64_t tail = ring.tail.load(std::memory_order_acquire);
        for (auto _ : state) {
            while (head == tail) {
                __builtin_ia32_pause();
                tail = ring.tail.load(std::memory_order_acquire);
            }
            auto* record = static_cast<uint64_t*>(ring.slots[head % kRing]);
            if (record[0] != head) state.SkipWithError("record corrupted");
            A::free(record);
            ring.head.store(++head, std::memory_order_release);
        }
    }
}

// The real-time mark on every host block's path: a block's scope entered and left (0), against
// marking a thread that is marked already (1), all a block did while the mark lasted for good.
void BM_BlockMark(benchmark::State& state)
{
    if (state.range(0) == 0) {
        for (auto _ : state) {
            CMemPool::CRealtimeScope block;
            benchmark::ClobberMemory();
        }
        return;
    }
    CMemPool::CRealtimeScope outer;
    for (auto _ : state) {
        CMemPool::markRealtimeThread();
        benchmark::ClobberMemory();
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {16, 64, 256, 1024, 2048, 4080}) b->Arg(n);
}

void threaded(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(1024)->Arg(4080)->Threads(4)->Threads(8);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Pair, Pool, false)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Pair, Malloc, false)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Burst, Pool)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Burst, Malloc)->Apply(sizes);

// CPU time per pair and thread is the figure to compare; real time shows the throughput.
BENCHMARK_TEMPLATE(BM_Pair, Pool, false)->Apply(threaded);
BENCHMARK_TEMPLATE(BM_Pair, Malloc, false)->Apply(threaded);
BENCHMARK_TEMPLATE(BM_Pair, Pool, true)->Apply(threaded);
BENCHMARK_TEMPLATE(BM_Pair, Malloc, true)->Apply(threaded);

BENCHMARK_TEMPLATE(BM_CrossThread, Pool)->Arg(64)->Arg(1024)->Arg(4080)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CrossThread, Malloc)->Arg(64)->Arg(1024)->Arg(4080)->Threads(2)->UseRealTime();

BENCHMARK(BM_BlockMark)->Arg(0)->Arg(1);

namespace {

using PairsFn = void (*)(uint64_t, uint64_t);

// Registers the pair loop of each library named by --pool_so=a.so,b.so (built as described
// at the top of this file).
void registerSharedPools(int& argc, char** argv)
{
    const char* const flag = "--pool_so=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0) continue;
        std::string list = argv[i] + std::strlen(flag);
        for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
        --argc;
        --i;
        size_t from = 0;
        while (from <= list.size()) {
            size_t to = list.find(',', from);
            if (to == std::string::npos) to = list.size();
            const std::string path = list.substr(from, to - from);
            from = to + 1;
            if (path.empty()) continue;
            void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!lib) {
                std::fprintf(stderr, "%s\n", dlerror());
                std::exit(1);
            }
            const std::string file = path.substr(path.rfind('/') + 1);
            for (const char* loop :
                 {"qelBenchPoolPairs", "qelBenchPoolPairsAtSites", "qelBenchMallocPairsAtSites"}) {
                auto fn = reinterpret_cast<PairsFn>(dlsym(lib, loop));
                if (!fn) {
                    std::fprintf(stderr, "%s: no %s\n", path.c_str(), loop);
                    std::exit(1);
                }
                const std::string name = std::string("BM_Shared<") + file + ">/" + loop;
                benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& state) {
                    const uint64_t n = uint64_t(state.range(0));
                    // Chunks of pairs per timing step keep the indirect call out of the figure.
                    constexpr uint64_t kStep = 1000;
                    for (auto _ : state) fn(n, kStep);
                    state.counters["ns/pair"] = benchmark::Counter(
                        double(state.iterations() * kStep),
                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
                })->Apply(sizes);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    registerSharedPools(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#endif

// Release, g++ 12, glibc 2.36, 8-core AMD EPYC VM shared with other jobs; fastest of five
// runs, ns per pair (multi-threaded: CPU time per pair and thread):
//
//   pair, 16..1024 B       pool 1.17    glibc 6.2-6.7
//   pair, 2048 / 4080 B    pool 1.17    glibc 19.7 / 24.4
//   4 or 8 threads, same class          pool 1.2   glibc 6.0 (64, 1024 B), 30.5 (4080 B)
//   4 or 8 threads, neighbouring classes pool 1.2  glibc 5.7 (64 B), 25-28 (1024 B), 31 (4080 B)
//   burst of 64, per block 16..2048 B   pool 3.2-3.7   glibc 8.4-16
//   cross-thread, wall time per record (twice the reported time, which counts the iterations
//   of both threads), 64 / 1024 / 4080 B, two runs (thread placement on the shared machine
//   moves these figures, not their ratio): pool 15-74 / 19-94 / 33-122,
//   glibc 69-239 / 1500-1540 / 2430-3180
//   a host block's real-time mark (-O2): the scope entered and left 2.5-2.9 ns, marking a
//   marked thread 1.3-1.4 ns; next to a block's 20-35 us neither shows
//
// These figures were taken while the cache pointer was an initial-exec thread-local. The
// thread's cache is now found in a table of threads (no thread-local storage); release trees
// of both, 5 runs each alternating, pinned to one core of the same VM (others' jobs beside,
// load 6-9), medians in ns per pair:
//
//   pair, 16..4080 B, linked into this program   initial-exec 1.44   table 4.5 (3.1 at 4080 B)
//   glibc pair in the same runs (unchanged code)  7.7 and 8.9-10.4: what the load moved
//   burst of 64, per block 16..2048 B              4.8-6.9 and 4.8-9.2
//   a host block's real-time mark                  3.5 and 9.2 ns; a marked thread 2.6 and 4.0
//   dlopen'ed, the ways of finding the cache side by side in one process (all 10 runs), alloc
//   and free in their own functions / in one loop: initial-exec 3.7 / 1.6, table 4.8 / 3.3,
//   global-dynamic 8.1 / 5.5, pthread_getspecific 8.3 / 5.7, TLS descriptors in one
//   non-inlined accessor 9.9 / 6.5; glibc's malloc/free 13.0 (16..1024 B), 28 (2048, 4080 B)
