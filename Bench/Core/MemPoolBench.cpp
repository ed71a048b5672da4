// Pool allocation against the C library's malloc/free: one alloc/free pair per iteration
// (the fast path), and bursts of 64 that walk the free lists, single- and multi-threaded.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Core/CMemPool.h"

using qel::CMemPool;

namespace {

// Multi-threaded runs either share one class (every thread on the same list head) or
// spread over neighbouring classes, as mixed string and node traffic does.
int64_t sizeFor(const benchmark::State& state, bool spread)
{
    const int64_t n = state.range(0);
    if (!spread) return n;
    const int64_t shifted = n + 16 * state.thread_index();
    return shifted > 4080 ? n - 16 * state.thread_index() : shifted;
}

template <bool Spread>
void BM_PoolPair(benchmark::State& state)
{
    const uint64_t n = uint64_t(sizeFor(state, Spread));
    for (auto _ : state) {
        void* p = CMemPool::alloc(n);
        benchmark::DoNotOptimize(p);
        CMemPool::free(p);
    }
}

template <bool Spread>
void BM_MallocPair(benchmark::State& state)
{
    const size_t n = size_t(sizeFor(state, Spread));
    for (auto _ : state) {
        void* p = std::malloc(n);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

constexpr int kBurst = 64;

void BM_PoolBurst(benchmark::State& state)
{
    const uint64_t n = uint64_t(state.range(0));
    void* blocks[kBurst];
    for (auto _ : state) {
        for (void*& p : blocks) {
            p = CMemPool::alloc(n);
            benchmark::DoNotOptimize(p);
        }
        for (void* p : blocks) CMemPool::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_MallocBurst(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    void* blocks[kBurst];
    for (auto _ : state) {
        for (void*& p : blocks) {
            p = std::malloc(n);
            benchmark::DoNotOptimize(p);
        }
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {16, 64, 256, 1024, 2048, 4080}) b->Arg(n);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_PoolPair, false)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_MallocPair, false)->Apply(sizes);
BENCHMARK(BM_PoolBurst)->Apply(sizes);
BENCHMARK(BM_MallocBurst)->Apply(sizes);

BENCHMARK_TEMPLATE(BM_PoolPair, false)->Arg(64)->Arg(1024)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MallocPair, false)->Arg(64)->Arg(1024)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PoolPair, true)->Arg(64)->Arg(1024)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MallocPair, true)->Arg(64)->Arg(1024)->Threads(4)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
