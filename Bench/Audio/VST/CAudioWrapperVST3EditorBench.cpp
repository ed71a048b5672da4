// Opening the editor on a display whose window manager announces itself and never answers (it
// neither frames a window nor tells the frame it would put around one): the host's GUI thread's
// time in createView and in attached (which builds the editor's tree), as a host calls them in a
// new process (no host window measured yet), and the longest createView. On a private X server
// of its own, with a settings folder of its own.
//   bench_CAudioWrapperVST3EditorBench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "../../../Tests/Support/XHostWindow.h"
#include "../../../Tests/Support/XSlowWindowManager.h"
#include "../../../Tests/Support/XvfbServer.h"
#include "../../../Tools/TestHost/HostCalls.h"
#include "../../../Tools/TestHost/HostFrame.h"
#include "../../Support/BenchSupport.h"
#include "Audio/VST/CAudioWrapper.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginModule.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The server, its deaf manager and the module, once for the program; null without a display.
const char* enterDeafDisplay()
{
    static std::unique_ptr<qeltest::CXvfb> server;
    static std::unique_ptr<qeltest::CXSlowWindowManager> manager;
    static bool entered = false;
    if (entered) return server ? server->display.c_str() : nullptr;
    entered = true;
    std::string why;
    server = std::make_unique<qeltest::CXvfb>();
    if (!server->start(why, "1920x1080x24")) {
        std::fprintf(stderr, "no display: %s\n", why.c_str());
        server.reset();
        return nullptr;
    }
    setenv("DISPLAY", server->display.c_str(), 1);
    qeltest::CXSlowWindowManager::Options deaf;
    deaf.frameDelay = deaf.answerDelay = -1.0;
    manager = std::make_unique<qeltest::CXSlowWindowManager>();
    if (!manager->start(server->display, deaf, why)) {
        std::fprintf(stderr, "no window manager: %s\n", why.c_str());
        server.reset();
        return nullptr;
    }
    qelbench::useOwnSettingsFolder("qel-editor-open-bench");
    if (!qel::CPluginModule::enter()) {
        std::fprintf(stderr, "the plug-in module did not start\n");
        server.reset();
        return nullptr;
    }
    return server->display.c_str();
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_CreateViewAndAttach(benchmark::State& state)
{
    const char* display = enterDeafDisplay();
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    HostApplication hostApp;  // counts no references: lives on this stack
    IComponent* component = nullptr;
    if (const char* error = host::createComponent(&hostApp, &component)) {
        state.SkipWithError(error);
        return;
    }
    auto* instance = static_cast<qel::CAudioWrapperVST3*>(component);
    host::HostFrame frame;
    double created = 0.0, attached = 0.0, longestCreate = 0.0;
    for (auto _ : state) {
        // As in a new process: no host window measured yet.
        qel::CAudioWrapper::forgetHostFrame();
        const double t0 = seconds();
        IPlugView* view = instance->createView(ViewType::kEditor);
        const double t1 = seconds();
        ViewRect size;
        qeltest::CXHostWindow window;
        if (!view || view->getSize(&size) != kResultOk || !window.open(display, size.getWidth(), size.getHeight())) {
            state.SkipWithError("no view");
            break;
        }
        view->setFrame(&frame);
        const double t2 = seconds();
        const bool ok = view->attached(window.parent(), kPlatformTypeX11EmbedWindowID) == kResultTrue;
        const double t3 = seconds();
        state.SetIterationTime((t1 - t0) + (t3 - t2));
        created += t1 - t0;
        attached += t3 - t2;
        longestCreate = std::max(longestCreate, t1 - t0);
        if (ok) view->removed();
        view->setFrame(nullptr);
        view->release();
        window.close();
        if (!ok) {
            state.SkipWithError("not attached");
            break;
        }
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["createView_ms"] = 1000.0 * created / n;
    state.counters["createView_longest_ms"] = 1000.0 * longestCreate;
    state.counters["attached_ms"] = 1000.0 * attached / n;
    component->terminate();
    component->release();
}

}  // namespace

BENCHMARK(BM_CreateViewAndAttach)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
