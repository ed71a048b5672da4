// A new instance's `initialize`, as a host calls it for every instance it makes, with the
// user's stored interface scale ("ui-scale") intact, and with that item's header declaring
// 100 MiB over 100 MiB of noise that decodes (a damaged or forged setting). Before each run the
// store forgets the item, so that it is read as a new process reads it. The two figures are
// compared side by side: the damaged item may cost no more than reading a header.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Audio/VST/CPluginModule.h"
#include "Core/CAppData.h"
#include "Core/CInputStream.h"
#include "../../../Tests/Support/StoredItemSupport.h"
#include "../../../Tools/TestHost/HostCalls.h"
#include "../../Support/BenchSupport.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

void enterSettingsModule()
{
    static bool entered = [] {
        qelbench::useOwnSettingsFolder("qel-settings-bench");
        return qel::CPluginModule::enter();
    }();
    if (!entered) std::abort();
}

void initializeWithStoredScale(benchmark::State& state, bool oversized)
{
    enterSettingsModule();
    qel::CAppData* store = qel::CAppData::local();
    const qel::CString name("ui-scale");
    // The intact item as the editor stores it, then, for the damaged case, its file replaced.
    if (qel::CError* e = qel::CAppData::setString(store, name, qel::CString("0.8000"), nullptr)) {
        qel::CError::release(e);
        state.SkipWithError("the settings folder takes no item");
        return;
    }
    const std::string item = std::string(store->primaryFolder().cstr()) + "ui-scale";
    if (oversized && !qeltest::writeNoiseItem(item, qel::qelFourCC("dstr"), 100u << 20)) {
        state.SkipWithError("the damaged item could not be written");
        return;
    }
    Steinberg::Vst::HostApplication app;
    for (auto _ : state) {
        store->forget(name);
        Steinberg::Vst::IComponent* component = nullptr;
        if (const char* failed = host::createComponent(&app, &component)) {
            state.SkipWithError(failed);
            break;
        }
        state.PauseTiming();
        component->terminate();
        component->release();
        state.ResumeTiming();
    }
    std::remove(item.c_str());
    store->readHeldItemsAgain();
    store->forget(name);
}

}  // namespace

BENCHMARK_CAPTURE(initializeWithStoredScale, intact_item, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(initializeWithStoredScale, item_declaring_100MiB, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
