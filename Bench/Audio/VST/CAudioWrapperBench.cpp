// One instance of the shipped plug-in: the cost of processing stereo 48 kHz at the factory
// default program, and at each factory program by its index, with every analyser the editor
// shows listened to (reported as times real time), and the cost of creating and initialising
// an instance after the first one.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/CAudioParamRegistry.h"
#include "WrapperBenchInstance.h"

namespace {

using qelbench::enterModule;
using qelbench::makeInstance;

// A second of audio at a time; program < 0 keeps the default program.
void processSeconds(benchmark::State& state, int32_t program)
{
    enterModule();
    auto w = makeInstance();
    qelbench::listenAsTheEditor(*w);
    if (program >= 0) w->registry()->setCurrentProgram(program, nullptr);
    const int32_t frames = 512;
    std::vector<float> in(2 * frames), out(2 * frames);
    for (int32_t j = 0; j < frames; ++j) in[j] = in[frames + j] = float((j % 97) / 97.0 - 0.5);
    void* inputs[2] = {in.data(), in.data() + frames};
    void* outputs[2] = {out.data(), out.data() + frames};
    // Warm up: the analysers are made by the idle work.
    for (int i = 0; i < 200; ++i) {
        w->processBlock(inputs, outputs, frames);
        if (i % 10 == 0) w->idle();
    }
    const int blocksPerSecond = 48000 / frames;
    for (auto _ : state) {
        for (int b = 0; b < blocksPerSecond; ++b) w->processBlock(inputs, outputs, frames);
        state.PauseTiming();
        w->idle();
        state.ResumeTiming();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(blocksPerSecond * frames) / 48000.0 * double(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_ProcessOneSecondStereo48k(benchmark::State& state) { processSeconds(state, -1); }
BENCHMARK(BM_ProcessOneSecondStereo48k)->Unit(benchmark::kMillisecond);

void BM_ProcessOneSecondAtProgram(benchmark::State& state) { processSeconds(state, int32_t(state.range(0))); }
BENCHMARK(BM_ProcessOneSecondAtProgram)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void BM_CreateAndInitialise(benchmark::State& state)
{
    enterModule();
    auto first = makeInstance();
    for (auto _ : state) {
        auto w = makeInstance();
        benchmark::DoNotOptimize(w.get());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateAndInitialise)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
