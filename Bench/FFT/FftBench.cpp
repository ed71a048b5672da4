// Forward and inverse double real FFT of the AVX, SSE4.1, SSSE3 and generic variants against
// FFTW 3 as it runs on this processor, for N = 2^6 .. 2^16, with a table of medians and ratios
// to FFTW after the run. A variant the processor cannot run is left out.
// Typical use: taskset -c 3 bench_FftBench --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFT/SSE/FFTSSE.h"
#include "FftBenchSupport.h"

void checkPlan(fftw_plan) {}

int main(int argc, char** argv)
{
    using namespace qel::fftbench;
    qel::initFFTDispatch();
    const Variant generic{"generic", qel::fftGetSizeGeneric, qel::fftInitGeneric, qel::fftForwardRealToPackedGeneric,
                          qel::fftInverseFromPackedGeneric};
    const Variant avx{"avx", qel::fftGetSizeAVX, qel::fftInitAVX, qel::fftForwardRealToPackedAVX,
                      qel::fftInverseFromPackedAVX};
    const Variant sse41{"sse41", qel::fftGetSizeSSE41, qel::fftInitSSE41, qel::fftForwardRealToPackedSSE41,
                        qel::fftInverseFromPackedSSE41};
    const Variant ssse3{"ssse3", qel::fftGetSizeSSSE3, qel::fftInitSSSE3, qel::fftForwardRealToPackedSSSE3,
                        qel::fftInverseFromPackedSSSE3};
    const std::vector<Entry> entries = {{&avx, qel::fftAVXAvailable()},
                                        {&sse41, qel::fftSSE41Available()},
                                        {&ssse3, qel::fftSSSE3Available()},
                                        {&generic, true}};
    return runComparison(argc, argv, entries, "fftw", 6, 16);
}
