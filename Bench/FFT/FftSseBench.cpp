// The SSE4.1, SSSE3 and generic variants against FFTW 3 held to the same vector width: this
// program answers FFTW's AVX probe with "no", so FFTW plans with its SSE2 codelets, and every
// plan is checked for that before it is timed. N = 2^6 .. 2^16, forward and inverse, with the
// table of medians and ratios after the run. Typical use: taskset -c 3 bench_FftSseBench
// --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "FFT/FFTDispatch.h"
#include "FftBenchSupport.h"

#include <cstring>

// Takes the place of FFTW's own probe, which it reaches through the dynamic linker.
extern "C" __attribute__((visibility("default"))) int fftw_have_simd_avx(void) { return 0; }

void checkPlan(fftw_plan plan)
{
    char* text = fftw_sprint_plan(plan);
    const bool avx = text && std::strstr(text, "avx");
    std::free(text);
    if (avx) {
        std::fprintf(stderr, "FFTW planned with AVX codelets: this comparison would not hold\n");
        std::abort();
    }
}

int main(int argc, char** argv)
{
    using namespace qel::fftbench;
    qel::initFFTDispatch();
    const std::vector<Entry> entries = {
        {&sse41, qel::fftSSE41Available()}, {&ssse3, qel::fftSSSE3Available()}, {&generic, true}};
    return runComparison(argc, argv, entries, "fftw-sse2", 6, 16);
}
