// Visualisation collector with full-size spectra (65536-sample blocks, 32769 bins): the audio
// thread's post (to a name nobody listens to, and to a full own queue that drops its oldest),
// the user interface's serialisation of one spectrum into a reply, and the memory a stalled
// interface leaves queued at the cap of 1024 records per name.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CLargeBlockCache.h"
#include "Core/CListenerRegistry.h"
#include "Core/COutputStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "VizBenchInstance.h"

using namespace qel;
using qelbench::CInstance;

namespace {

constexpr int32_t kBins = 65536 / 2 + 1;

// An output stream that only counts, so that a reply costs its serialisation alone.
class CCountingOutput : public COutputStream {
public:
    CError* write(const void*, int32_t n) override
    {
        bytes += n;
        return nullptr;
    }
    int64_t bytes = 0;
};

CAudioVizDataSpectrum* spectrum()
{
    auto* s = new CAudioVizDataSpectrum();
    s->setBinCount(kBins);
    s->blockSize = 65536;
    return s;
}

void BM_PostToUnlistenedName(benchmark::State& state)
{
    CInstance inst;
    auto* entry = inst.viz->getVizEntry("plugin.modSpectrum");
    CLargeBlockCache::reserve(kBins * sizeof(double), 4);
    for (auto _ : state) inst.viz->postVizData(entry, spectrum());
}
BENCHMARK(BM_PostToUnlistenedName);

void BM_PostToFullQueue(benchmark::State& state)
{
    CInstance inst;
    auto* entry = inst.listenedEntry("plugin.modSpectrum");
    CLargeBlockCache::reserve(kBins * sizeof(double), CLargeBlockCache::kBlocksPerSize);
    for (int i = 0; i < CAudioVizCollector::kOwnQueueLimit; ++i) inst.viz->postVizData(entry, spectrum());
    for (auto _ : state) inst.viz->postVizData(entry, spectrum());
    inst.viz->clearQueues();
}
BENCHMARK(BM_PostToFullQueue);

void BM_WriteOneSpectrum(benchmark::State& state)
{
    CInstance inst;
    auto* entry = inst.listenedEntry("plugin.modSpectrum");
    int64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        inst.viz->postVizData(entry, spectrum());
        state.ResumeTiming();
        CCountingOutput out;
        CError::release(inst.viz->writeVizData(out, 40.0));
        bytes += out.bytes;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteOneSpectrum);

// A stalled interface: 1100 spectra posted without a request. What the queue holds at its
// cap, measured as the growth of the system allocator's in-use bytes.
void BM_MemoryHeldAtCap(benchmark::State& state)
{
    CInstance inst;
    auto* entry = inst.listenedEntry("plugin.modSpectrum");
    double held = 0, queued = 0;
    for (auto _ : state) {
        CLargeBlockCache::releaseAll();
        const struct mallinfo2 before = mallinfo2();
        for (int i = 0; i < 1100; ++i) inst.viz->postVizData(entry, spectrum());
        const struct mallinfo2 after = mallinfo2();
        held = double((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
        queued = inst.viz->ownQueueLength(entry);
        state.PauseTiming();
        inst.viz->clearQueues();
        state.ResumeTiming();
    }
    state.counters["queued"] = queued;
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
    state.counters["per_record_KiB"] = held / CAudioVizCollector::kOwnQueueLimit / 1024.0;
}
BENCHMARK(BM_MemoryHeldAtCap)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
