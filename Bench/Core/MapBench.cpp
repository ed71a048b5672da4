// CMap against std::map for int keys: building a map from shuffled keys, and looking
// every key up again.
#include "Core/CMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

using namespace qel;

namespace {

// Returns every key from 0 to n-1 exactly once in a mixed order. The seed is fixed, so the CMap
// and std::map runs of one size work through the same sequence and their figures can be compared.
std::vector<int32_t> shuffledKeys(int64_t n, unsigned seed = 12345)
{
    std::vector<int32_t> keys(size_t(n), 0);
    std::iota(keys.begin(), keys.end(), 0);
    std::mt19937 rng(seed);
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

void BM_CMapInsert(benchmark::State& state)
{
    const auto keys = shuffledKeys(state.range(0));
    for (auto _ : state) {
        // The map lives inside the timed loop, so each iteration pays for its construction, n
        // insertions and its destruction; BM_StdMapInsert is timed the same way.
        CMap<int32_t, int32_t> map;
        // The keys are distinct, so each call on this fresh map takes the inserting path.
        for (int32_t k : keys) map.findOrInsert(k)->value = k;
        benchmark::DoNotOptimize(map.root());
    }
    // Counted per key: 100 iterations at 1024 keys are 102400 items, which makes the rates of
    // different sizes comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapInsert(benchmark::State& state)
{
    const auto keys = shuffledKeys(state.range(0));
    for (auto _ : state) {
        std::map<int32_t, int32_t> map;
        for (int32_t k : keys) map[k] = k;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CMapFind(benchmark::State& state)
{
    const auto keys = shuffledKeys(state.range(0));
    CMap<int32_t, int32_t> map;
    for (int32_t k : keys) map.findOrInsert(k)->value = k;
    // The same keys under another seed, so lookups don't follow the order in which the entries
    // were inserted.
    const auto lookups = shuffledKeys(state.range(0), 777);
    for (auto _ : state) {
        int64_t sum = 0;
        // The result is dereferenced unchecked, which holds because lookups and keys are both
        // permutations of 0 to n-1. Reading the value into the sum keeps the search from being
        // dropped as unused.
        for (int32_t k : lookups) sum += map.find(k)->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapFind(benchmark::State& state)
{
    const auto keys = shuffledKeys(state.range(0));
    std::map<int32_t, int32_t> map;
    for (int32_t k : keys) map[k] = k;
    const auto lookups = shuffledKeys(state.range(0), 777);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : lookups) sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_CMapInsert)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_StdMapInsert)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_CMapFind)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BM_StdMapFind)->Arg(64)->Arg(1024)->Arg(65536);

BENCHMARK_MAIN();
