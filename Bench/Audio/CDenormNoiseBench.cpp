// The anti-denormal noise on a stereo sub-block of 512 float samples, the two channels drawn
// from one state one after the other as the wrapper's inputs draw it.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/CDenormNoise.h"

namespace {

using qel::CDenormNoise;

constexpr int32_t kFrames = 512;

struct Stereo {
    std::vector<float> in[2];
    std::vector<double> out[2];
    Stereo()
    {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kFrames);
            out[c].resize(kFrames);
            for (int32_t j = 0; j < kFrames; ++j) in[c][size_t(j)] = float((j % 97) / 97.0 - 0.5);
        }
    }
};

void BM_NoiseChannelAfterChannel(benchmark::State& state)
{
    Stereo s;
    CDenormNoise n;
    n.seedFrom(1);
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) n.addToFloats(s.in[c].data(), s.out[c].data(), kFrames);
        benchmark::DoNotOptimize(s.out[1].data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kFrames);
}
BENCHMARK(BM_NoiseChannelAfterChannel);

}  // namespace

BENCHMARK_MAIN();
