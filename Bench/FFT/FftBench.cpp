// Forward and inverse double real FFT of the generic variant against FFTW 3 (r2c/c2r plans
// made with FFTW_MEASURE) for N = 2^6 .. 2^16, with a table of medians and ratios after the
// run. Typical use: taskset -c 3 bench_FftBench --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true
#include "FFT/FFTDispatch.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int minOrder = 6;
constexpr int maxOrder = 16;

struct AlignedDeleter {
    void operator()(void* p) const { fftw_free(p); }
};
using Doubles = std::unique_ptr<double[], AlignedDeleter>;

Doubles alignedDoubles(std::size_t n)
{
    auto* p = static_cast<double*>(fftw_malloc(n * sizeof(double)));
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) p[i] = dist(rng);
    return Doubles(p);
}

// One spec per order with flag 8 and hint 1, as the analyser builds them.
struct QelPlan {
    std::vector<uint8_t> specMemory, work;
    qel::FFTSpec* spec = nullptr;

    explicit QelPlan(int order)
    {
        int32_t specBytes, initBytes, workBytes;
        qel::fftGetSize(order, 8, 1, &specBytes, &initBytes, &workBytes);
        specMemory.resize(std::size_t(specBytes));
        work.resize(std::size_t(workBytes) + 1);
        std::vector<uint8_t> init(std::size_t(initBytes) + 1);
        if (qel::fftInit(&spec, order, 8, 1, specMemory.data(), init.data()) != 0) std::abort();
    }
};

void qelForward(benchmark::State& state)
{
    const int order = int(state.range(0));
    const std::size_t n = std::size_t(1) << order;
    QelPlan plan(order);
    Doubles in = alignedDoubles(n), out = alignedDoubles(n);
    for (auto _ : state) {
        qel::fftForwardRealToPacked(in.get(), out.get(), plan.spec, plan.work.data());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
}

void qelInverse(benchmark::State& state)
{
    const int order = int(state.range(0));
    const std::size_t n = std::size_t(1) << order;
    QelPlan plan(order);
    Doubles in = alignedDoubles(n), out = alignedDoubles(n);
    for (auto _ : state) {
        qel::fftInverseFromPacked(in.get(), out.get(), plan.spec, plan.work.data());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
}

void fftwForward(benchmark::State& state)
{
    const int order = int(state.range(0));
    const int n = 1 << order;
    Doubles in = alignedDoubles(std::size_t(n)), out = alignedDoubles(std::size_t(n) + 2);
    auto* spectrum = reinterpret_cast<fftw_complex*>(out.get());
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.get(), spectrum, FFTW_MEASURE);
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
void fftwInverse(benchmark::State& state)
{
    const int order = int(state.range(0));
    const int n = 1 << order;
    Doubles in = alignedDoubles(std::size_t(n) + 2), out = alignedDoubles(std::size_t(n));
    auto* spectrum = reinterpret_cast<fftw_complex*>(in.get());
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, spectrum, out.get(), FFTW_MEASURE | FFTW_PRESERVE_INPUT);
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
        std::printf("\n%8s %12s %12s %7s %12s %12s %7s\n", "N", "qel fwd ns", "fftw fwd ns",
                    "ratio", "qel inv ns", "fftw inv ns", "ratio");
        for (int order = minOrder; order <= maxOrder; ++order) {
            const double qf = find("qelForward", order), ff = find("fftwForward", order);
            const double qi = find("qelInverse", order), fi = find("fftwInverse", order);
            if (qf <= 0 && qi <= 0) continue;
            std::printf("%8d %12.1f %12.1f %7.2f %12.1f %12.1f %7.2f\n", 1 << order, qf, ff,
                        ff > 0 ? qf / ff : 0.0, qi, fi, fi > 0 ? qi / fi : 0.0);
        }
    }

private:
    double find(const char* function, int order) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s/%d", function, order);
        if (auto it = medians.find(name); it != medians.end()) return it->second;
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t h = v.size() / 2;
        return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
    }
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv)
{
    qel::initFFTDispatch();
    // Each size's four runs follow each other, so that a change in machine load hits both
    // libraries alike.
    for (int order = minOrder; order <= maxOrder; ++order) {
        benchmark::RegisterBenchmark("qelForward", qelForward)->Arg(order);
        benchmark::RegisterBenchmark("fftwForward", fftwForward)->Arg(order);
        benchmark::RegisterBenchmark("qelInverse", qelInverse)->Arg(order);
        benchmark::RegisterBenchmark("fftwInverse", fftwInverse)->Arg(order);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
