// Forward and inverse double real FFT of the AVX, SSE4.1, SSSE3 and generic variants against
// FFTW 3 as it runs on this processor, for N = 2^6 .. 2^16, with a table of medians and ratios
// to FFTW after the run. A variant the processor cannot run is left out.
// Typical use: taskset -c 3 bench_FftBench --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true
#include "FFT/FFTDispatch.h"
#include "FftBenchSupport.h"

void checkPlan(fftw_plan) {}

int main(int argc, char** argv)
{
    using namespace qel::fftbench;
    qel::initFFTDispatch();
    const std::vector<Entry> entries = {{&avx, qel::fftAVXAvailable()},
                                        {&sse41, qel::fftSSE41Available()},
                                        {&ssse3, qel::fftSSSE3Available()},
                                        {&generic, true}};
    return runComparison(argc, argv, entries, "fftw", 6, 16);
}
