// What the analysis modules cost on stereo 48 kHz audio: each module family at the
// product's default settings (one module per channel, the correlation meter one for both),
// all five together, the spectrum at 65536 points with 95 % overlap and as the two slowest
// factory programs set it. One iteration is one second of audio in 512-sample sub-blocks;
// "x_realtime" is seconds of audio per second of one core. The level meter and the statistics
// also as the loudness meter types set them. Records go to an instance's collector whose
// interface listens (queues at their cap drop their oldest), as they would while the plug-in
// is shown. Goal: all five together at or above 1900x real time. The level meter also as each
// other kind of output meter type sets it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "Audio/CAudioModuleHost.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CBlockBufferPoolSet.h"
#include "Audio/Processes/CFFTPlan.h"
#include "Audio/Processes/CKWeightingShare.h"
#include "Audio/Processes/CModMeterCorrModule.h"
#include "Audio/Processes/CModMeterModule.h"
#include "Audio/Processes/CModSpectrumModule.h"
#include "Audio/Processes/CModStatsPeakModule.h"
#include "Audio/Processes/CModStatsRMSModule.h"
#include "Core/CMemPool.h"
#include "FFT/FFTDispatch.h"
#include "VizBenchInstance.h"

using namespace qel;
using qelbench::CInstance;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr int32_t kSecond = 48000;

// The terminal process's part: a name, the instance's context and a value store per
// allocation index.
class CBenchHost : public CAudioProcessBase, public CAudioModuleHost {
public:
    bool findModuleParam(int32_t index, const CAudioParamStorage** values) const override
    {
        if (index < 0 || index >= 16) return false;
        *values = &stores[index];
        return true;
    }
    void setValue(int32_t index, double v)
    {
        CAudioParamLayout l;
        l.elementSize = 1;
        l.isSingleGroup = l.isSingleElement = true;
        stores[index].resetLayout(l);
        stores[index].setGroupCount(1);
        CAudioParamChange c;
        c.group = 0;
        c.elementOffset = 0;
        c.elementCount = 1;
        c.isReplacing = true;
        c.setLayout(l);
        c.values = &v;
        stores[index].applyChange(c);
    }
    CAudioParamStorage stores[16];
    CString ownName;
};

struct CHosted {
    CBenchHost host;
    CAudioModule* module = nullptr;
    CAudioChannel channels[2];
    CAudioChannel* pointers[2] = {};
    ~CHosted() { delete module; }
};

class CBench {
public:
    CBench()
    {
        // The plug-in chooses the FFT's processor variant when it is loaded.
        initFFTDispatch();
        context.env = inst.env;
        context.vizCollector = inst.viz;
        context.poolSet = &poolSet;
        context.pool = poolSet.getPool(0);
        context.kWeightingShare = share.get();
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> d(-0.5, 0.5);
        for (int32_t i = 0; i < kSecond; ++i) {
            const double common = d(gen);
            left[size_t(i)] = 0.6 * std::sin(2 * M_PI * 441.0 * i / kRate) + common;
            right[size_t(i)] = 0.5 * std::sin(2 * M_PI * 1250.0 * i / kRate) + 0.7 * common;
        }
    }
    ~CBench()
    {
        for (CHosted* h : hosted) delete h;
    }

    // A module on channel `channel` (-1: both channels); `values` are (index, value) pairs
    // of its parameters, as the product declares them.
    template <class M>
    M* add(const char* name, int32_t channel, std::initializer_list<std::pair<int32_t, double>> values)
    {
        auto* h = new CHosted();
        h->host.ownName = CString::concatCStrFirst("plugin.", CString(name));
        h->host.name = &h->host.ownName;
        h->host.context = &context;
        for (const auto& [index, v] : values) h->host.setValue(index, v);
        void* memory = CMemPool::alloc(sizeof(M));
        std::memset(memory, 0, sizeof(M));
        M* m = new (memory) M();
        h->module = m;
        m->hostProcess = &h->host;
        m->context = &context;
        m->poolSet = &poolSet;
        m->pool = context.pool;
        m->setSlotCount(16);
        m->registerParams();
        m->channel = channel;
        for (int c = 0; c < (channel < 0 ? 2 : 1); ++c) {
            h->pointers[c] = &h->channels[c];
            m->addInput(&h->pointers[c]);
        }
        m->sampleRate = kRate;
        m->init();
        inst.listenedEntry(name);
        m->isConfigChanged = m->isParamsChanged = true;
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 1;
        m->update();
        m->isConfigChanged = m->isParamsChanged = false;
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 0;
        hosted.push_back(h);
        return m;
    }

    void second()
    {
        for (int32_t offset = 0; offset < kSecond; offset += kBlock) {
            const int32_t n = kSecond - offset < kBlock ? kSecond - offset : kBlock;
            for (CHosted* h : hosted) {
                CAudioModule* m = h->module;
                const bool both = m->channel < 0;
                h->channels[0].buffer = (both || m->channel == 0 ? left.data() : right.data()) + offset;
                h->channels[1].buffer = right.data() + offset;
                m->blockLength = n;
                m->process();
            }
            CSpinLock::CGuard guard(inst.env->lock);
            inst.env->time += n / kRate;
        }
    }

    CInstance inst;
    CBlockBufferPoolSet poolSet;
    CAudioProcessContext context;
    // As the plug-in gives its modules.
    std::unique_ptr<CKWeightingShare> share = std::make_unique<CKWeightingShare>();
    std::vector<CHosted*> hosted;
    std::vector<double> left = std::vector<double>(size_t(kSecond));
    std::vector<double> right = std::vector<double>(size_t(kSecond));
};

void addSpectrumOf(CBench& b, double blockSizeValue, double overlap)
{
    for (int32_t c = 0; c < 2; ++c)
        b.add<CModSpectrumModule>("modSpectrum", c,
                                  {{CModSpectrumModule::kBlockSize, blockSizeValue},
                                   {CModSpectrumModule::kOverlap, overlap},
                                   {CModSpectrumModule::kAvgTime, 0.3},
                                   {CModSpectrumModule::kSecType, 3.0}});
}

void addSpectrum(CBench& b) { addSpectrumOf(b, 5.0, 0.5); }

void addMeter(CBench& b)
{
    for (int32_t c = 0; c < 2; ++c)
        b.add<CModMeterModule>("modMeterOut", c,
                               {{CModMeterModule::kPeakTime, 1.0},
                                {CModMeterModule::kRmsTime, 0.1},
                                {CModMeterModule::kBiasTime, 2.0},
                                {CModMeterModule::kUseBias, 1.0},
                                {CModMeterModule::kRelease, 0.5},
                                {CModMeterModule::kRmsTime2, 0.1},
                                {CModMeterModule::kRelease2, 0.5}});
}

void addPeak(CBench& b)
{
    for (int32_t c = 0; c < 2; ++c) b.add<CModStatsPeakModule>("modStatsPeak", c, {{CModStatsPeakModule::kTruePeak, 1.0}});
}

void addRms(CBench& b)
{
    for (int32_t c = 0; c < 2; ++c) b.add<CModStatsRMSModule>("modStatsRMS", c, {{CModStatsRMSModule::kPeakRmsTime, 0.05}});
}

void addCorrelation(CBench& b) { b.add<CModMeterCorrModule>("modMeterCorr", -1, {{CModMeterCorrModule::kAvgTime, 0.5}}); }

template <void (*... Add)(CBench&)>
void runSecond(benchmark::State& state)
{
    CBench b;
    (Add(b), ...);
    b.second();  // warm-up: buffers, plans and queues
    for (auto _ : state) b.second();
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Spectrum(benchmark::State& state) { runSecond<addSpectrum>(state); }
void BM_LevelMeter(benchmark::State& state) { runSecond<addMeter>(state); }
void BM_PeakAndTruePeak(benchmark::State& state) { runSecond<addPeak>(state); }
void BM_RmsAndLoudness(benchmark::State& state) { runSecond<addRms>(state); }
void BM_Correlation(benchmark::State& state) { runSecond<addCorrelation>(state); }
void BM_AllFive(benchmark::State& state) { runSecond<addSpectrum, addMeter, addPeak, addRms, addCorrelation>(state); }

// The level meter and the statistics as the loudness meter types set them: both weighted.
void addLoudness(CBench& b)
{
    for (int32_t c = 0; c < 2; ++c) {
        b.add<CModMeterModule>("modMeterOut", c,
                               {{CModMeterModule::kPeakTime, 1.0},
                                {CModMeterModule::kRmsTime, 0.4},
                                {CModMeterModule::kUseEbu128, 1.0}});
        b.add<CModStatsRMSModule>("modStatsRMS", c,
                                  {{CModStatsRMSModule::kPeakRmsTime, 0.05}, {CModStatsRMSModule::kUseEbu128, 1.0}});
    }
}
void BM_LoudnessMeterAndStats(benchmark::State& state) { runSecond<addLoudness>(state); }

// The level meter as the other output meter types set it, each paying for its own detector:
// the sample peak (no average, release 1.7 s), the K-system's and the slow RMS (0.6 and 3 s, no
// release), the quasi-peak PPM (5 ms, return 1.5 s) and the VU (300 ms movement).
template <int32_t Type>
void addMeterType(CBench& b)
{
    struct Times {
        double rmsTime, release, ballistics;
    };
    constexpr Times kTypes[] = {{0.0, 1.7, CModMeterModule::kAverage},
                                {0.6, 0.0, CModMeterModule::kAverage},
                                {3.0, 0.0, CModMeterModule::kAverage},
                                {0.005, 1.5, CModMeterModule::kQuasiPeak},
                                {0.3, 0.0, CModMeterModule::kVolumeIndicator}};
    const Times& t = kTypes[Type];
    for (int32_t c = 0; c < 2; ++c)
        b.add<CModMeterModule>("modMeterOut", c,
                               {{CModMeterModule::kPeakTime, 1.0},
                                {CModMeterModule::kUseTime2, 1.0},
                                {CModMeterModule::kRmsTime2, t.rmsTime},
                                {CModMeterModule::kRelease2, t.release},
                                {CModMeterModule::kBallistics, t.ballistics}});
}
void BM_LevelMeterPeak(benchmark::State& state) { runSecond<addMeterType<0>>(state); }
void BM_LevelMeterK20(benchmark::State& state) { runSecond<addMeterType<1>>(state); }
void BM_LevelMeterSlowRms(benchmark::State& state) { runSecond<addMeterType<2>>(state); }
void BM_LevelMeterPpm(benchmark::State& state) { runSecond<addMeterType<3>>(state); }
void BM_LevelMeterVu(benchmark::State& state) { runSecond<addMeterType<4>>(state); }

void addBigSpectrum(CBench& b) { addSpectrumOf(b, 10.0, 0.95); }
void BM_Spectrum65536Overlap95(benchmark::State& state) { runSecond<addBigSpectrum>(state); }

// The spectra of the two slowest factory programs alone, steadier on a busy machine than the
// side-by-side bench's whole programs: Blackman, 75 % overlap, 1 s running average; "Mastering"
// at 8192 points with a second curve of running largest values that nobody listens to (as in
// the side-by-side bench, whose editor listens to the main curves only), "High resolution" at
// 16384 points with the main curve only.
template <int32_t Order, bool Second>
void addProgramSpectrum(CBench& b)
{
    for (int32_t c = 0; c < 2; ++c)
        b.add<CModSpectrumModule>("modSpectrum", c,
                                  {{CModSpectrumModule::kBlockSize, double(Order - CModSpectrumModule::kMinOrder)},
                                   {CModSpectrumModule::kWindow, 1.0},
                                   {CModSpectrumModule::kOverlap, 0.75},
                                   {CModSpectrumModule::kAvgTime, 1.0},
                                   {CModSpectrumModule::kSecEnable, Second ? 1.0 : 0.0},
                                   {CModSpectrumModule::kSecType, 3.0}});
}
void BM_SpectrumMastering(benchmark::State& state) { runSecond<addProgramSpectrum<13, true>>(state); }
void BM_SpectrumHighResolution(benchmark::State& state) { runSecond<addProgramSpectrum<14, false>>(state); }

BENCHMARK(BM_Spectrum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMeter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeakAndTruePeak)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RmsAndLoudness)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Correlation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllFive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoudnessMeterAndStats)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMeterPeak)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMeterK20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMeterSlowRms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMeterPpm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelMeterVu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Spectrum65536Overlap95)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumMastering)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumHighResolution)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
