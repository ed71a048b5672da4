// Block-buffer acquire/release pairs against the C library's malloc/free of the same size:
// the per-block cost of every buffer the graph hands on. Goal: a pool pair at most 0.3x a
// malloc pair. The sizes are those of the graph's blocks (64 to 512 samples), a delay line's
// ring block (1024 samples) and one beyond the size classes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Audio/CBlockBufferPool.h"

namespace {

const int64_t kSizes[] = {512, 2048, 4096, 8192, 70000};

void BM_PoolPair(benchmark::State& state)
{
    qel::CBlockBufferPool* pool = qel::CBlockBufferPool::create();
    const int32_t size = int32_t(state.range(0));
    qel::CBlockBufferPool::release(qel::CBlockBufferPool::acquire(pool, size));  // warm: one on the list
    for (auto _ : state) {
        double* p = qel::CBlockBufferPool::acquire(pool, size);
        asm volatile("" : : "r"(p) : "memory");
        qel::CBlockBufferPool::release(p);
    }
    qel::CBlockBufferPool::destroy(pool);
}

void BM_MallocPair(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    std::free(std::malloc(size));
    for (auto _ : state) {
        void* p = std::malloc(size);
        asm volatile("" : : "r"(p) : "memory");
        std::free(p);
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t s : kSizes) b->Arg(s);
}

BENCHMARK(BM_PoolPair)->Apply(sizes);
BENCHMARK(BM_MallocPair)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
