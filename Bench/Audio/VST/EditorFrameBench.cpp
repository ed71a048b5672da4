// The shipped editor's frames on the X server, as a host runs them: an instance of the plug-in
// made through its factory, its editor at 1280 × 800 embedded in a host's window on the host's
// run loop. An idle editor (no audio, nothing changes) is measured as the share of a core the
// process uses while the loop runs; a fully dirty frame as the time from the redraw marks of
// every view to the pixels in the window; a knob drag as the time from the pointer's move to
// the knob, its readout and the curves drawn with the new value; a band drag on the control
// surface likewise. The process is pinned to two cores and the render threads limited as on a
// two-core machine; "cores:0" leaves the machine as it is. Uses $DISPLAY, or a private Xvfb.
//   bench_EditorFrameBench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../../../Tests/Support/XHostWindow.h"
#include "../../../Tests/Support/XvfbServer.h"
#include "../../../Tools/TestHost/HostFrame.h"
#include "../../Support/BenchSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CAttrMap.h"
#include "Core/CSystem.h"
#include "UI/CHIDInfo.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValueArray.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CControlSurface.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The module once for the program, in a settings folder of its own, on a display: $DISPLAY,
// else a private server.
const char* enterModule()
{
    static std::unique_ptr<qeltest::CXvfb> server;
    static std::string display;
    static bool entered = false;
    if (entered) return display.c_str();
    entered = true;
    if (const char* env = std::getenv("DISPLAY"); env && *env) {
        display = env;
    } else {
        std::string why;
        server = std::make_unique<qeltest::CXvfb>();
        if (!server->start(why, "1600x1000x24")) {
            std::fprintf(stderr, "no display: %s\n", why.c_str());
            return nullptr;
        }
        display = server->display;
        setenv("DISPLAY", display.c_str(), 1);
    }
    char tmpl[] = "/tmp/qel-editor-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    setenv("XDG_CONFIG_HOME", tmpl, 1);
    qel::CSystem::setSettingsRoot(qel::CString((std::string(tmpl) + "/plugins/").c_str()));
    if (!qel::CPluginModule::enter()) {
        std::fprintf(stderr, "the plug-in module did not start\n");
        return nullptr;
    }
    return display.c_str();
}

void pinToCores(int cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = cores > 0 ? cores : CPU_SETSIZE;
    for (int i = 0; i < n && i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
    sched_setaffinity(0, sizeof set, &set);
}

class Editor {
public:
    explicit Editor(int cores)
    {
        const char* display = enterModule();
        if (!display) return;
        pinToCores(cores);
        IPluginFactory* factory = qel::CPluginModule::getFactory();
        PClassInfo info;
        if (!factory || factory->getClassInfo(0, &info) != kResultOk ||
            factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&m_component)) != kResultOk)
            return;
        factory->release();
        if (m_component->initialize(&m_hostApp) != kResultOk) return;
        auto* instance = static_cast<qel::CAudioWrapperVST3*>(m_component);
        instance->setEditorSize(kWidth, kHeight);
        m_view = instance->createView(ViewType::kEditor);
        if (!m_view || !m_host.open(display, kWidth, kHeight)) return;
        m_view->setFrame(&m_frame);
        if (m_view->attached(m_host.parent(), kPlatformTypeX11EmbedWindowID) != kResultTrue) return;
        m_window = static_cast<qel::CAudioWrapperVST3Editor*>(m_view)->windowRenderer();
        if (!m_window || !m_frame.runUntil([this] { return m_window->getPaintCount() > 0; }, 10.0)) {
            m_window = nullptr;
            return;
        }
        if (cores > 0) m_window->setRenderThreadLimit(qel::CWindowRenderer::renderThreadLimit(cores));
    }
    ~Editor()
    {
        if (m_view) {
            if (m_window) m_view->removed();
            m_view->setFrame(nullptr);
            m_view->release();
        }
        m_host.close();
        if (m_component) {
            m_component->terminate();
            m_component->release();
        }
        pinToCores(0);
    }

    bool ok() const { return m_window != nullptr; }
    qel::CWindowRenderer* window() const { return m_window; }
    qel::CView* view(const char* path) const
    {
        return dynamic_cast<qel::CView*>(m_window->getRootView()->findObject(qel::CString(path)));
    }
    // The frame after a change, as the run loop makes it: the views marked since the last one
    // filed as dirty tiles, then the paint the content view asks for, of the bounds they left
    // (in points), which paints those tiles and shows them. Returns the pixels asked for.
    int64_t changedFrame()
    {
        qelbench::check(m_window->processRedrawList(), "the redraw list");
        const qel::CPixelRect dirty = m_window->getDirtyBounds();
        const qel::CViewArea* area = m_window->getRootView()->getArea();
        const double b = area && area->getBackingScale() > 0.0 ? area->getBackingScale() : 1.0;
        qel::CAttrMap params;
        params.setDouble("x", std::round(dirty.x / b));
        params.setDouble("y", std::round(dirty.y / b));
        params.setDouble("width", std::round(dirty.width / b));
        params.setDouble("height", std::round(dirty.height / b));
        qelbench::check(m_window->runEvent("paint", params), "the paint");
        return int64_t(dirty.width) * dirty.height;
    }
    host::HostFrame& frame() { return m_frame; }

    // One fully dirty frame: every view marked, no cached backdrop left, then the window's
    // frame from the marks to the window's pixels.
    void fullFrame()
    {
        qel::CRenderTileGrid* grid = m_window->getTileGrid();
        for (int i = 0; i < grid->tileCount(); ++i) grid->tileAt(i)->cachedViews.clear();
        markAll(m_window->getRootView());
        changedFrame();
    }

private:
    static void markAll(qel::CView* v)
    {
        v->invalidate();
        for (int i = 0; i < v->childCount(); ++i)
            if (auto* child = dynamic_cast<qel::CView*>(v->childAt(i))) markAll(child);
    }

    HostApplication m_hostApp;  // counts no references: lives with the editor
    IComponent* m_component = nullptr;
    IPlugView* m_view = nullptr;
    qeltest::CXHostWindow m_host;
    host::HostFrame m_frame;
    qel::CWindowRenderer* m_window = nullptr;
};

// Nothing changes: the render timer ticks at the editor's frame rate and finds nothing to draw.
void BM_IdleEditor(benchmark::State& state)
{
    Editor editor(int(state.range(0)));
    if (!editor.ok()) {
        state.SkipWithError("the shipped editor did not open");
        return;
    }
    editor.frame().runFor(0.5);  // first layouts and late paints settle
    const int32_t paints = editor.window()->getPaintCount();
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        editor.frame().runFor(1.0);
        cpu += cpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    state.counters["core_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    state.counters["paints"] = double(editor.window()->getPaintCount() - paints);
}
BENCHMARK(BM_IdleEditor)->ArgName("cores")->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every view of the window redrawn and shown.
void BM_FullRepaint(benchmark::State& state)
{
    Editor editor(int(state.range(0)));
    if (!editor.ok()) {
        state.SkipWithError("the shipped editor did not open");
        return;
    }
    editor.fullFrame();  // warms the scaled copies, the brushes and the shared image
    for (auto _ : state) editor.fullFrame();
    state.counters["workers"] = editor.window()->getLastPaintWorkers();
}
BENCHMARK(BM_FullRepaint)->ArgName("cores")->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One step of a drag on the slope knob: the pointer's move through the edit engine to the
// parameter, the knob, its readout and the spectrum's curves redrawn and shown, on one core.
void BM_KnobDrag(benchmark::State& state)
{
    Editor editor(1);
    if (!editor.ok()) {
        state.SkipWithError("the shipped editor did not open");
        return;
    }
    editor.frame().runFor(0.5);
    qel::CView* knob = editor.view("ui.main-window.c.controls.knobs.slope.knob-base");
    qel::CView* readout = editor.view("ui.main-window.c.controls.knobs.slope.readout");
    if (!knob || !readout) {
        state.SkipWithError("no slope knob");
        return;
    }
    qel::CAttrMap at;
    at.setDouble("x", 37);
    at.setDouble("y", 33);
    at.setInt("button", 'L');
    at.setInt("is-button-l", 1);
    qel::CHIDInfo& hid = knob->getHIDInfo();
    qelbench::check(knob->runEvent("mouse-press", at), "the press");
    editor.changedFrame();
    const qel::CString before = readout->getAttrString("title");
    double step = -1.0;
    int64_t changes = 0;
    for (auto _ : state) {
        // Up and down across the middle of the range, so the value never stops at an end.
        if (hid.originY < -100.0 || hid.originY > 100.0) step = -step;
        hid.originY += step;
        qelbench::check(knob->runEvent("mouse-move", at), "the move");
        editor.changedFrame();
        changes += readout->getAttrString("title") != before;
    }
    qelbench::check(knob->runEvent("mouse-release", at), "the release");
    state.counters["readout_changed"] = double(changes) / double(state.iterations());
}
BENCHMARK(BM_KnobDrag)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One step of a band drag on the control surface over the spectrum with 32 bands, on one core:
// the pointer's move through the surface (the selected band moved, its frequency and gain
// written through the undo group to the instance's parameters) and the frame that redraws
// what it marked (the surface's points and the band's response curve). The goal is 1 ms.
void BM_ControlSurfaceDrag(benchmark::State& state)
{
    Editor editor(1);
    if (!editor.ok()) {
        state.SkipWithError("the shipped editor did not open");
        return;
    }
    auto* surface = dynamic_cast<qel::CControlSurface*>(
        editor.view("ui.main-window.c.spectrum.plot.spectrum-area.graph.control-surface"));
    const qel::CControlSurfaceStructs::CLayer* layer = surface ? surface->layer(0) : nullptr;
    if (!layer) {
        state.SkipWithError("no control surface");
        return;
    }
    // 32 peaking bands spread across the range, boosts and cuts by turns, as a user would have
    // set them: the curves they draw have shapes of their own.
    qel::CUIParamValue v;
    for (int32_t i = 0; i < 32; ++i) {
        v[0] = (i + 0.5) / 32.0;
        qelbench::check(layer->param(qel::CControlSurfaceStructs::kParamX)->setNormalizedValue(i, -1, v), "a frequency");
        v[0] = i % 2 ? 0.35 : 0.65;
        qelbench::check(layer->param(qel::CControlSurfaceStructs::kParamY)->setNormalizedValue(i, -1, v), "a gain");
        v[0] = 1.0;
        qelbench::check(layer->param(qel::CControlSurfaceStructs::kParamFilterMode)->setValue(i, -1, v), "a type");
    }
    v[0] = 32.0;
    qelbench::check(layer->param(qel::CControlSurfaceStructs::kParamCount)->setValue(0, -1, v), "the count");
    if (!editor.frame().runUntil([&] { return surface->drawnPointCount() == 32; }, 5.0)) {
        state.SkipWithError("the bands did not show");
        return;
    }
    editor.frame().runFor(0.3);
    const qel::CControlSurfaceStructs::CDrawnPoint* band = surface->drawnPoint(16);
    qel::CAttrMap at;
    at.setDouble("x", band->x);
    at.setDouble("y", band->y);
    at.setInt("button", 'L');
    at.setInt("is-button-l", 1);
    qelbench::check(surface->runEvent("mouse-press", at), "the press");
    editor.changedFrame();
    const double x0 = band->x;
    double step = 1.0;
    int64_t pixels = 0;
    for (auto _ : state) {
        // Back and forth over 60 pixels, so the band never stops at an end.
        if (at.getDouble("x") > x0 + 30.0 || at.getDouble("x") < x0 - 30.0) step = -step;
        at.setDouble("x", at.getDouble("x") + step);
        qelbench::check(surface->runEvent("mouse-move", at), "the move");
        pixels += editor.changedFrame();
    }
    qelbench::check(surface->runEvent("mouse-release", at), "the release");
    state.counters["points"] = surface->drawnPointCount();
    state.counters["dirty_pixels"] = double(pixels) / double(state.iterations());
}
BENCHMARK(BM_ControlSurfaceDrag)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
