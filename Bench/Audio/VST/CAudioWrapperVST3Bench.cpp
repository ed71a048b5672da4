// The worst single host block of a VST3 instance of the shipped plug-in: 256-sample blocks at
// 48 kHz, in stereo and 5.1, every analyser listened to, while the host and the user change
// things between blocks (programs, A/B, the spectrum's block size, window and overlap, band
// stacks, bypass, the layout). Each process call is timed on its own; the counters are the
// largest, the 99.9th percentile and the median, in microseconds. The block's budget at 48 kHz
// is 5333 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "../../../Tools/TestHost/HostCalls.h"
#include "../../../Tools/TestHost/HostObjects.h"
#include "../../Support/BenchSupport.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kBlock = 256;
constexpr int kGroups = 8;
constexpr int kBlocksPerChange = 16;
constexpr int kBlocksPerRun = 2400;  // about 13 s of audio

const char* const kAnalysers[] = {"plugin.modMain.modSpectrum", "plugin.modMain.modSpectrum-sec",
                                  "plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff",
                                  "plugin.modMain.modVIRN.modStatsPeak", "plugin.modMain.modVIRN.modStatsRMS",
                                  "plugin.modMain.modCorrelation.modMeterCorr",
                                  "plugin.modMain.modCorrelation.modMeterRLDiff"};

void enterModule()
{
    static bool entered = [] {
        qelbench::useOwnSettingsFolder("qel-vst3-bench");
        return qel::CPluginModule::enter();
    }();
    if (!entered) std::abort();
}

class CBench {
public:
    CBench()
    {
        enterModule();
        IComponent* component = nullptr;
        if (host::createComponent(&m_hostApp, &component)) std::abort();
        m_component = component;
        m_instance = static_cast<qel::CAudioWrapperVST3*>(component);
        for (int c = 0; c < 8; ++c) {
            m_inPtr[c] = m_in[c];
            m_outPtr[c] = m_out[c];
        }
        configure(SpeakerArr::kStereo);
        qel::CAudioVizCollector* viz = m_instance->vizCollector();
        for (const char* name : kAnalysers) viz->addOwnListener(viz->getVizEntry(qel::CString(name)));
    }
    ~CBench()
    {
        m_component->setActive(false);
        m_component->terminate();
        m_component->release();
    }

    void configure(SpeakerArrangement layout)
    {
        m_instance->setProcessing(false);
        m_component->setActive(false);
        SpeakerArrangement in = layout, out = layout;
        m_instance->setBusArrangements(&in, 1, &out, 1);
        ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
        m_instance->setupProcessing(setup);
        m_component->setActive(true);
        m_instance->setProcessing(true);
        m_channels = 0;
        for (uint64 bits = uint64(layout); bits; bits &= bits - 1) ++m_channels;
    }

    // One host block, timed alone; microseconds.
    double block(long n, bool bypass)
    {
        for (int c = 0; c < m_channels; ++c)
            for (int32 s = 0; s < kBlock; ++s) m_in[c][s] = float(0.3 * std::sin(0.05 * (c + 1) * double(n * kBlock + s)));
        // The host's automation of both host parameters: the meter type moving, bypass held.
        m_changes.clear();
        int32 index = 0;
        m_changes.addParameterData(0, index)->addPoint(0, double(n % 14) / 13.0, index);
        m_changes.addParameterData(1, index)->addPoint(0, bypass ? 1.0 : 0.0, index);
        host::ProcessCall call(m_inPtr, m_outPtr, m_channels);
        call.setInputs(&m_changes);
        const auto before = std::chrono::steady_clock::now();
        call.process(m_instance, kBlock);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count();
    }

    // What the editor and the main thread do between blocks: the idle work and a frame.
    void mainThread()
    {
        m_instance->idle();
        qel::CWriteSeqBuffer frame;
        qel::CError::release(m_instance->vizCollector()->writeVizData(frame, 30.0));
    }

    // A parameter set by the user, at normalised `at`, in one group or all of them.
    void set(const char* name, double at, int group = -1)
    {
        qel::CAudioParamEntry* entry = m_instance->collector()->getParam(qel::CString(name));
        qel::CAudioParamLock lock(entry, nullptr);
        const qel::CAudioParamInfo* info = entry->info();
        if (!info || !entry->values().hasLayout) return;
        const double v = info->converter(0)->normalizedToValue(*info, 0, at);
        for (int g = group < 0 ? 0 : group; g < (group < 0 ? kGroups : group + 1); ++g) {
            qel::CAudioParamChange c;
            c.setLayout(entry->values().layout());
            c.group = entry->values().isSingleGroup ? 0 : g;
            c.elementCount = 1;
            c.values = &v;
            entry->setValue(c, &lock, {});
            if (entry->values().isSingleGroup) break;
        }
    }

    void change(int kind, std::mt19937& random)
    {
        const double at = double(random() % 1001) / 1000.0;
        switch (kind) {
        case 0: m_instance->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId, at); break;
        case 1: set("plugin.modMain.modVIRN.spectrum-params.block-size", at); break;
        case 2: set("plugin.modMain.modVIRN.spectrum-params.window", at); break;
        case 3: set("plugin.modMain.modVIRN.spectrum-params.overlap", at); break;
        case 4: set("plugin.modMain.modVIRN.eq-params.band-count", at, int(random() % kGroups)); break;
        case 5: m_instance->registry()->exchangeShadowPreset(); break;
        case 6: set("plugin.modMain.io-params.channel-group-solo", double(random() % 2), int(random() % kGroups)); break;
        case 7: configure(random() % 2 ? SpeakerArr::k51 : SpeakerArr::kStereo); break;
        default: break;
        }
    }
    static constexpr int kKinds = 8;

private:
    HostApplication m_hostApp;  // counts no references: lives with the instance
    IComponent* m_component = nullptr;
    qel::CAudioWrapperVST3* m_instance = nullptr;
    host::ParameterChanges m_changes;
    int m_channels = 2;
    float m_in[8][kBlock]{};
    float m_out[8][kBlock]{};
    float* m_inPtr[8]{};
    float* m_outPtr[8]{};
};

double percentile(std::vector<double>& v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - 1);
    return v[at];
}

void BM_WorstHostBlock256(benchmark::State& state)
{
    CBench bench;
    std::mt19937 random(7);
    std::vector<double> times;
    times.reserve(size_t(kBlocksPerRun) * 4);
    // Warm-up: every kind of change once, the analysers built by the idle work.
    for (int k = 0; k < CBench::kKinds; ++k) {
        bench.change(k, random);
        for (int b = 0; b < kBlocksPerChange; ++b) {
            bench.block(b, false);
            bench.mainThread();
        }
    }
    long n = 0;
    for (auto _ : state) {
        double total = 0.0;
        for (int b = 0; b < kBlocksPerRun; ++b, ++n) {
            const double us = bench.block(n, (n / 300) % 2 != 0);
            times.push_back(us);
            total += us;
            state.PauseTiming();
            bench.mainThread();
            if (b % kBlocksPerChange == 0) bench.change(int(random() % CBench::kKinds), random);
            state.ResumeTiming();
        }
        state.SetIterationTime(total * 1e-6);
    }
    state.counters["max_us"] = percentile(times, 1.0);
    state.counters["p999_us"] = percentile(times, 0.999);
    state.counters["median_us"] = percentile(times, 0.5);
}
BENCHMARK(BM_WorstHostBlock256)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
