// What the FFT benchmark programs share: aligned random buffers, one spec per order built the
// way the analyser builds it, the timed loops of a variant and of FFTW 3 (r2c/c2r plans made
// with FFTW_MEASURE), and a reporter that prints medians and ratios to FFTW after the run.
// Each program defines checkPlan, which may refuse a plan it did not mean to measure.
#pragma once

#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTGeneric.h"
#include "FFT/SSE/FFTSSE.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

void checkPlan(fftw_plan plan);

namespace qel::fftbench {


struct AlignedDeleter {
    void operator()(void* p) const { fftw_free(p); }
};
using Doubles = std::unique_ptr<double[], AlignedDeleter>;

inline Doubles alignedDoubles(std::size_t n)
{
    auto* p = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) p[i] = dist(rng);
    return Doubles(p);
}

struct Variant {
    const char* name;
    qel::FFTGetSizeFn getSize;
    qel::FFTInitFn init;
    qel::FFTTransformFn forward, inverse;
};
inline const Variant generic{"generic", fftGetSizeGeneric, fftInitGeneric, fftForwardRealToPackedGeneric,
                             fftInverseFromPackedGeneric};
inline const Variant avx{"avx", fftGetSizeAVX, fftInitAVX, fftForwardRealToPackedAVX, fftInverseFromPackedAVX};
inline const Variant sse41{"sse41", fftGetSizeSSE41, fftInitSSE41, fftForwardRealToPackedSSE41,
                           fftInverseFromPackedSSE41};
inline const Variant ssse3{"ssse3", fftGetSizeSSSE3, fftInitSSSE3, fftForwardRealToPackedSSSE3,
                           fftInverseFromPackedSSSE3};
// One spec per order with flag 8 and hint 1, as the analyser builds them.
struct QelPlan {
    std::vector<uint8_t> specMemory, work;
    qel::FFTSpec* spec = nullptr;

    QelPlan(const Variant& v, int order)
    {
        int32_t specBytes, initBytes, workBytes;
        v.getSize(order, 8, 1, &specBytes, &initBytes, &workBytes);
        specMemory.resize(std::size_t(specBytes));
        work.resize(std::size_t(workBytes) + 1);
        std::vector<uint8_t> init(std::size_t(initBytes) + 1);
        if (v.init(&spec, order, 8, 1, specMemory.data(), init.data()) != 0) std::abort();
    }
};

inline void qelRun(benchmark::State& state, const Variant* v, bool inverse)
{
    const int order = int(state.range(0));
    const std::size_t n = std::size_t(1) << order;
    QelPlan plan(*v, order);
    Doubles in = alignedDoubles(n), out = alignedDoubles(n);
    const qel::FFTTransformFn run = inverse ? v->inverse : v->forward;
    for (auto _ : state) {
        run(in.get(), out.get(), plan.spec, plan.work.data());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
}

inline void fftwForward(benchmark::State& state)
{
    const int order = int(state.range(0));
    const int n = 1 << order;
    Doubles in = alignedDoubles(std::size_t(n)), out = alignedDoubles(std::size_t(n) + 2);
    auto* spectrum = reinterpret_cast<fftw_complex*>(out.get());
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.get(), spectrum, FFTW_MEASURE);
    checkPlan(plan);
    Doubles fresh = alignedDoubles(std::size_t(n));  // MEASURE overwrote the input
    std::copy(fresh.get(), fresh.get() + n, in.get());
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}

// c2r keeps its input here, as the library's out-of-place inverse does.
inline void fftwInverse(benchmark::State& state)
{
    const int order = int(state.range(0));
    const int n = 1 << order;
    Doubles in = alignedDoubles(std::size_t(n) + 2), out = alignedDoubles(std::size_t(n));
    auto* spectrum = reinterpret_cast<fftw_complex*>(in.get());
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, spectrum, out.get(), FFTW_MEASURE | FFTW_PRESERVE_INPUT);
    checkPlan(plan);
    Doubles fresh = alignedDoubles(std::size_t(n) + 2);
    std::copy(fresh.get(), fresh.get() + n + 2, in.get());
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}

// Keeps the console output and collects each benchmark's times for the ratio table: the
// median over repetitions (--benchmark_repetitions), so one disturbed run moves nothing.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::vector<const char*> libraries, const char* peer, int minOrder, int maxOrder)
        // Colours only on a terminal: a log gets the plain table.
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
          names(std::move(libraries)),
          peerName(peer),
          first(minOrder),
          last(maxOrder)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Iteration)
                samples[name].push_back(run.GetAdjustedCPUTime());
            else if (run.aggregate_name == "median")
                medians[name] = run.GetAdjustedCPUTime();
        }
    }

    void printTable() const
    {
        for (const char* direction : {"Forward", "Inverse"}) {
            std::printf("\n%s, ns per transform and ratio to %s\n", direction, peerName);
            std::printf("%8s %10s", "N", peerName);
            for (const char* name : names) std::printf(" %10s %8s", name, "ratio");
            std::printf("\n");
            for (int order = first; order <= last; ++order) {
                const double f = find("fftw", direction, order);
                if (f <= 0) continue;
                std::printf("%8d %10.1f", 1 << order, f);
                for (const char* name : names) {
                    const double t = find(name, direction, order);
                    if (t > 0)
                        std::printf(" %10.1f %8.2f", t, t / f);
                    else
                        std::printf(" %10s %8s", "-", "-");
                }
                std::printf("\n");
            }
        }
    }

private:
    double find(const char* library, const char* direction, int order) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s%s/%d", library, direction, order);
        if (auto it = medians.find(name); it != medians.end()) return it->second;
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t h = v.size() / 2;
        return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
    }
    std::vector<const char*> names;
    const char* peerName;
    int first, last;
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, double> medians;
};

// Registers every variant that runs here and FFTW for each order, each size's runs next to
// each other so that a change in machine load hits every library alike; runs them and prints
// the ratio table.
struct Entry {
    const Variant* variant;
    bool runs;
};

inline int runComparison(int argc, char** argv, const std::vector<Entry>& entries, const char* peer, int minOrder,
                         int maxOrder)
{
    std::vector<const char*> names;
    for (const Entry& e : entries) names.push_back(e.variant->name);
    for (int order = minOrder; order <= maxOrder; ++order)
        for (const bool inverse : {false, true}) {
            const char* direction = inverse ? "Inverse" : "Forward";
            for (const Entry& e : entries)
                if (e.runs)
                    benchmark::RegisterBenchmark((std::string(e.variant->name) + direction).c_str(), qelRun,
                                                 e.variant, inverse)
                        ->Arg(order);
            benchmark::RegisterBenchmark((std::string("fftw") + direction).c_str(),
                                         inverse ? fftwInverse : fftwForward)
                ->Arg(order);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(names, peer, minOrder, maxOrder);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
}  // namespace qel::fftbench
