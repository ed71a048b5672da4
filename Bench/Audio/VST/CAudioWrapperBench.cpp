// One instance of the shipped plug-in: the cost of processing stereo 48 kHz at the factory
// default program with every analyser the editor shows listened to (reported as times real
// time), and the cost of creating and initialising an instance after the first one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioVizCollector.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CModuleSteps.h"
#include "../../Support/BenchSupport.h"
#include "Core/CError.h"
#include "Core/CSystem.h"

namespace {

class CBenchWrapper : public qel::CAudioWrapper {
public:
    void onExtParamChanged(int32_t, double) override {}
    void notifyProgramChange(const qel::CUpdateInfo*) override {}
    void hostBeginEdit(int32_t) override {}
    void hostEndEdit(int32_t) override {}
};

void enterModule()
{
    static bool entered = [] {
        char tmpl[] = "/tmp/qel-wrapper-bench-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        setenv("XDG_CONFIG_HOME", tmpl, 1);
        qel::CSystem::setSettingsRoot(qel::CString((std::string(tmpl) + "/plugins/").c_str()));
        return qel::CModuleSteps::enter();
    }();
    (void)entered;
}

std::unique_ptr<CBenchWrapper> makeInstance()
{
    std::unique_ptr<CBenchWrapper> w(new CBenchWrapper());
    qelbench::check(w->init(), "the instance's init");
    w->startProcessing();
    w->setSampleRate(48000.0);
    w->setChannelCounts(2, 0, 2);
    w->setInputFormat(false, false);
    w->setOutputFormat(false, false);
    qel::CStringArray names;
    names.add(qel::CString("L"));
    names.add(qel::CString("R"));
    w->setHostChannelNames(names, qel::CStringArray());
    w->activate();
    return w;
}

void BM_ProcessOneSecondStereo48k(benchmark::State& state)
{
    enterModule();
    auto w = makeInstance();
    qel::CAudioVizCollector* viz = w->vizCollector();
    for (const char* name : {"plugin.modMain.modSpectrum", "plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                             "plugin.modMain.modCorrelation.modMeterRLDiff",
                             "plugin.modMain.modCorrelation.modMeterCorr", "plugin.modMain.modVIRN.modStatsPeak",
                             "plugin.modMain.modVIRN.modStatsRMS"})
        viz->addOwnListener(viz->getVizEntry(qel::CString(name)));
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
BENCHMARK(BM_ProcessOneSecondStereo48k)->Unit(benchmark::kMillisecond);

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
