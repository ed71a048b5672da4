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

using namespace qel;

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

// One instance: environment, parameter collector and visualisation collector, with the
// enable declaration in the shared tree, built the way the definition loader builds them.
struct CInstance {
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioVizCollector* viz = nullptr;

    CInstance()
    {
        static const CCreatorTableEntry table[] = {
            {"bench:object", QEL_CREATOR(CObject), CObject::registerHandlers},
            {"bench:param", QEL_CREATOR(CAudioParamDef), CAudioParamDef::registerHandlers},
            {"bench:env", QEL_CREATOR(CAudioEnv), CAudioEnv::registerHandlers},
            {"bench:params", QEL_CREATOR(CAudioParamCollector), CAudioParamCollector::registerHandlers},
            {"bench:viz", QEL_CREATOR(CAudioVizCollector), CAudioVizCollector::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError::release(CClassInfo::registerCreators(table));
        shared = new CObject();
        shared->initAsRoot(nullptr);
        CObject::setSharedRoot(shared);
        CObject* audio = add(shared, "bench:object", "audio", {});
        add(audio, "bench:param", "param-enable-viz", {}, false);
        root = new CObject();
        root->initAsRoot(new CListenerRegistry());
        CObject* plugin = add(root, "bench:object", "plugin", {});
        env = dynamic_cast<CAudioEnv*>(add(plugin, "bench:env", "audio-env", {}));
        add(plugin, "bench:params", "param-collector", {{"env", "^audio-env"}});
        viz = dynamic_cast<CAudioVizCollector*>(
            add(plugin, "bench:viz", "viz-collector", {{"env", "^audio-env"}, {"param-collector", "^param-collector"}}));
    }
    ~CInstance()
    {
        root->release();
        CObject::setSharedRoot(nullptr);
        shared->release();
    }

    static CObject* add(CObject* owner, const char* tag, const char* name,
                        std::initializer_list<std::pair<const char*, const char*>> attrs, bool init = true)
    {
        CObject* o = nullptr;
        CError* e = owner->addChild(&o, tag, name, false);
        for (const auto& [key, value] : attrs)
            if (!e) e = o->setAttr(key, value, false);
        if (!e && init) e = o->init();
        if (!e && init) e = o->initAttrs();
        if (!e && init) e = o->initChilds();
        if (e) {
            CError::report(e);
            std::abort();
        }
        return o;
    }

    // The entry of a name that the instance's own interface listens to, from the next host
    // block on (the wrapper's step at its first sub-block, run here).
    CAudioVizCollector::CVizEntry* listenedEntry(const char* name)
    {
        CAudioVizCollector::CVizEntry* entry = viz->getVizEntry(name);
        viz->addOwnListener(entry);
        CAudioVizCollector::COwnChangeList* list = nullptr;
        {
            CSpinLock::CGuard guard(env->lock);
            list = viz->takeOwnChangesLocked();
        }
        viz->processBlock(list, false);
        CAudioVizCollector::freeOwnChanges(list);
        return entry;
    }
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
