// CString against std::string: three-way comparison (the order of every string-keyed map)
// and appending, on short inline texts and long pooled ones.
#include <benchmark/benchmark.h>

#include <string>

#include "Core/CString.h"

using qel::CString;

namespace {

std::string makeText(int n, char last)
{
    std::string s;
    for (int i = 0; i < n - 1; ++i) s += char('a' + i % 26);
    s += last;
    return s;
}

// Texts that differ only in their last character: the whole length is compared.
void BM_CStringCompare(benchmark::State& state)
{
    const int n = int(state.range(0));
    const CString a(makeText(n, 'x').c_str()), b(makeText(n, 'y').c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(CString::compare(a, b));
        benchmark::DoNotOptimize(CString::compare(b, a));
    }
}

void BM_StdStringCompare(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string a = makeText(n, 'x'), b = makeText(n, 'y');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::DoNotOptimize(b.compare(a));
    }
}

// Equal texts, one of them in 32-bit storage: the mixed-width path.
void BM_CStringCompareMixedWidth(benchmark::State& state)
{
    const int n = int(state.range(0));
    const CString a(makeText(n, 'x').c_str());
    CString b(a);
    b.widen(b.length());
    for (auto _ : state) benchmark::DoNotOptimize(CString::compare(a, b));
}

// Builds a text of range(0) characters from 8-character chunks, from empty each time.
void BM_CStringAppend(benchmark::State& state)
{
    const int n = int(state.range(0));
    const CString chunk("chunk-01");
    for (auto _ : state) {
        CString s;
        for (int len = 0; len < n; len += 8) s.append(chunk);
        benchmark::DoNotOptimize(s.data8());
    }
    state.SetItemsProcessed(state.iterations() * (n / 8));
}

void BM_StdStringAppend(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string chunk("chunk-01");
    for (auto _ : state) {
        std::string s;
        for (int len = 0; len < n; len += 8) s.append(chunk);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * (n / 8));
}

void BM_CStringAppendChar(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        CString s;
        for (int i = 0; i < n; ++i) s.appendChar(char('a' + (i & 15)));
        benchmark::DoNotOptimize(s.data8());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdStringAppendChar(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(char('a' + (i & 15)));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

// 16 characters: inline for both; 24: inline for CString only; 256 and 4096: pooled.
BENCHMARK(BM_CStringCompare)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_StdStringCompare)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_CStringCompareMixedWidth)->Arg(16)->Arg(256);
BENCHMARK(BM_CStringAppend)->Arg(16)->Arg(24)->Arg(256)->Arg(4096);
BENCHMARK(BM_StdStringAppend)->Arg(16)->Arg(24)->Arg(256)->Arg(4096);
BENCHMARK(BM_CStringAppendChar)->Arg(24)->Arg(1024);
BENCHMARK(BM_StdStringAppendChar)->Arg(24)->Arg(1024);

BENCHMARK_MAIN();
