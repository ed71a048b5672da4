// The shipped editor's frames on the X server, as a host runs them: an instance of the plug-in
// made through its factory, its editor at 1280 × 800 embedded in a host's window on the host's
// run loop. An idle editor (no audio, nothing changes) is measured as the share of a core the
// process uses while the loop runs; a live editor (its own size, 40 frames a second, the test
// host's audio thread playing pink noise at real-time pace) as the share of the whole process,
// of everything but the audio thread (the UI thread and the render workers) and of the UI
// thread alone, shown and with the host's window unmapped; a fully dirty frame as the time
// from the redraw marks of every view to the pixels in the window; a knob drag as the time
// from the pointer's move to the knob, its readout and the curves drawn with the new value; a
// band drag on the control surface likewise. The process is pinned to the first two cores it
// may use and the render threads limited as on a two-core machine; "cores:0" leaves the
// machine as it is. Uses $DISPLAY, or a private Xvfb.
//   bench_EditorFrameBench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../Tests/Support/XHostWindow.h"
#include "../../../Tests/Support/XvfbServer.h"
#include "../../../Tools/TestHost/HostCalls.h"
#include "../../../Tools/TestHost/HostFrame.h"
#include "../../../Tools/TestHost/RealtimeFeed.h"
#include "../../../Tools/TestHost/SignalGenerator.h"
#include "../../Support/BenchSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CAttrMap.h"
#include "Core/CSystem.h"
#include "Audio/CParamInterfaceClient.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Audio/CVizExchange.h"
#include "Platform/CX11Display.h"
#include "UI/CHIDInfo.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValueArray.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CSpectrum.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// Length of each measured span of the idle and live editor, in seconds.
double g_span = 1.0;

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
    qelbench::useOwnSettingsFolder("qel-editor-bench");
    if (!qel::CPluginModule::enter()) {
        std::fprintf(stderr, "the plug-in module did not start\n");
        return nullptr;
    }
    return display.c_str();
}

double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The CPUs the process was allowed when it started (taskset, a container's share).
const cpu_set_t& allowedCpus()
{
    static cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
        return set;
    }();
    return allowed;
}

// The first `cores` of the CPUs the process may use (all of them for 0 or more than there
// are), so that a run pinned beside other work stays where it was put.
void pinToCores(int cores)
{
    const cpu_set_t& allowed = allowedCpus();
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int i = 0; i < CPU_SETSIZE && (cores <= 0 || taken < cores); ++i)
        if (CPU_ISSET(i, &allowed)) {
            CPU_SET(i, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof set, &set);
}

// The host's audio thread driven step by step: `play(n)` has it process n blocks of pink
// noise and returns once they are done, so that every run shows a frame the same data.
class StepFeed {
public:
    ~StepFeed() { stop(); }
    bool start(IComponent* component, IAudioProcessor* processor, double rate, int block)
    {
        ProcessSetup setup{kRealtime, kSample32, block, rate};
        if (processor->setupProcessing(setup) != kResultOk || component->setActive(true) != kResultOk) return false;
        processor->setProcessing(true);
        m_component = component;
        m_processor = processor;
        m_block = block;
        m_rate = rate;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void play(int blocks)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_pending = blocks;
        m_wake.notify_one();
        m_wake.wait(lock, [this] { return m_pending == 0; });
    }
    void stop()
    {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        m_processor->setProcessing(false);
        m_component->setActive(false);
    }

private:
    void run()
    {
        host::SignalGenerator pink("pink", 1000.0, -20.0, m_rate);
        std::vector<std::vector<float>> in(2, std::vector<float>(size_t(m_block))), out = in;
        float* inPtr[2] = {in[0].data(), in[1].data()};
        float* outPtr[2] = {out[0].data(), out[1].data()};
        host::ProcessCall call(inPtr, outPtr, 2);
        call.setTransport(m_rate);
        int64 position = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_pending > 0; });
            if (m_stop) return;
            for (; m_pending > 0; --m_pending) {
                for (int i = 0; i < m_block; ++i) in[0][size_t(i)] = in[1][size_t(i)] = float(pink.next());
                call.process(m_processor, m_block, position);
                position += m_block;
            }
            m_wake.notify_all();
        }
    }

    IComponent* m_component = nullptr;
    IAudioProcessor* m_processor = nullptr;
    int m_block = 512;
    double m_rate = 48000.0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_pending = 0;
    bool m_stop = false;
};

class Editor {
public:
    // At 1280 × 800, or at the editor's own size with `ownSize`.
    explicit Editor(int cores, bool ownSize = false)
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
        if (!ownSize) instance->setEditorSize(kWidth, kHeight);
        m_view = instance->createView(ViewType::kEditor);
        ViewRect size;
        if (!m_view || m_view->getSize(&size) != kResultOk || !m_host.open(display, size.getWidth(), size.getHeight()))
            return;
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
        m_feed.stop();
        m_steps.stop();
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
    // The host's audio thread plays pink noise at -20 dBFS on both channels at real-time pace.
    bool playPinkNoise()
    {
        auto gen = std::make_shared<host::SignalGenerator>("pink", 1000.0, -20.0, 48000.0);
        return m_feed.start(m_component, static_cast<qel::CAudioWrapperVST3*>(m_component), 48000.0, 2, 512,
                            [gen](std::vector<std::vector<float>>& channels, int frames) {
                                for (int i = 0; i < frames; ++i) {
                                    const float v = float(gen->next());
                                    for (auto& c : channels) c[size_t(i)] = v;
                                }
                            });
    }
    host::RealtimeFeed& feed() { return m_feed; }
    // The audio side step by step instead of at real-time pace.
    bool startSteps() { return m_steps.start(m_component, static_cast<qel::CAudioWrapperVST3*>(m_component), 48000.0, 512); }
    // One frame of the live editor as its timers make it, on data the step feed made: the
    // exchange's request and the connector's poll hand the records to the views, the render
    // tick turns their marks into dirty tiles, and the paint the content view asks for
    // paints and shows them. Returns the paints made (1 when anything changed).
    // Frames before the measured ones (callgrind collects `liveFrame` alone).
    void warmUp(int frames)
    {
        for (int i = 0; i < frames; ++i) step();
    }
    [[gnu::noinline]] int64_t liveFrame() { return step(); }

private:
    int64_t step()
    {
        m_steps.play(2);
        // The instance's idle work, which its timer does every 20 ms on the loop: what the
        // audio side took from the memory reserves comes back.
        static_cast<qel::CAudioWrapperVST3*>(m_component)->idle();
        qel::CObject* ui = static_cast<qel::CAudioWrapperVST3Editor*>(m_view)->uiRoot();
        // At the rate set up (40), as a tick at that pace asks: ticks as fast as the bench runs
        // would raise it.
        if (auto* viz = dynamic_cast<qel::CVizExchange*>(ui->findObject(qel::CString("ui.viz-exchange"))))
            viz->requestNow();
        if (auto* client = dynamic_cast<qel::CParamInterfaceClient*>(ui->findObject(qel::CString("ui.interface-client"))))
            if (qel::CParamInterfaceClientConnector* connector = client->connector())
                qelbench::check(connector->poll(), "the poll");
        qelbench::check(m_window->onRenderTimer(), "the render tick");
        // The loop's turn: the server's answers, then the paint the render tick asked for.
        const int32_t paints = m_window->getPaintCount();
        if (qel::CX11Display* display = qel::CX11Display::current()) display->dispatchEvents();
        return m_window->getPaintCount() - paints;
    }

public:
    qeltest::CXHostWindow& host() { return m_host; }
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
    host::RealtimeFeed m_feed;
    StepFeed m_steps;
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
        editor.frame().runFor(g_span);
        cpu += cpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    state.counters["core_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    state.counters["paints"] = double(editor.window()->getPaintCount() - paints);
}

// The live editor: shown (hidden 0) or with the host's window unmapped (hidden 1), as a host
// that closes a plug-in's window only hides it. The shares are of one core.
void BM_LiveEditor(benchmark::State& state)
{
    Editor editor(int(state.range(0)), true);
    if (!editor.ok() || !editor.playPinkNoise()) {
        state.SkipWithError("the shipped editor did not open or play");
        return;
    }
    const bool hidden = state.range(1) != 0;
    editor.frame().runFor(2.0);  // the spectrum's averages fill and the late paints settle
    if (hidden) {
        editor.host().unmap();
        editor.frame().runFor(1.0);
    }
    const int32_t paints = editor.window()->getPaintCount();
    double process = 0.0, audio = 0.0, ui = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double p0 = cpuSeconds(), a0 = editor.feed().cpuSeconds(), u0 = threadCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        editor.frame().runFor(g_span);
        process += cpuSeconds() - p0;
        audio += editor.feed().cpuSeconds() - a0;
        ui += threadCpuSeconds() - u0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    const double share = wall > 0.0 ? 100.0 / wall : 0.0;
    state.counters["process_percent"] = process * share;
    state.counters["ui_workers_percent"] = (process - audio) * share;
    state.counters["ui_thread_percent"] = ui * share;
    state.counters["audio_percent"] = audio * share;
    state.counters["paints_per_s"] = wall > 0.0 ? double(editor.window()->getPaintCount() - paints) / wall : 0.0;
    if (hidden) editor.host().map();
}

// One frame of the live editor at its own size on pink noise, the audio side stepped two
// blocks of 512 samples a frame (the data of a frame at 48 kHz and 40 frames a second, within
// a block): the UI thread's work of a frame, with workers as the cores allow. The same data
// every run, so instruction counts (callgrind) compare between builds.
void BM_LiveFrame(benchmark::State& state)
{
    Editor editor(int(state.range(0)), true);
    if (!editor.ok() || !editor.startSteps()) {
        state.SkipWithError("the shipped editor did not open or play");
        return;
    }
    // The averages fill and the first marks are drawn.
    editor.warmUp(40);
    int64_t paints = 0;
    for (auto _ : state) paints += editor.liveFrame();
    state.counters["workers"] = editor.window()->getLastPaintWorkers();
    state.counters["paints"] = double(paints) / double(state.iterations());
}

// The editor opened while the host's transport rolls, as a user opens it on a playing track:
// the time from the attach to the window's first paint, and from the first paint to the first
// frame painted after the spectrum took live data (the goal is 0.3 s), a mean and the worst
// over fresh instances, and the first opening of the run alone. With "late" 1 the host's
// window is shown a quarter of a second after the attach, as a window manager maps a new
// top-level window when it gets round to it.
void BM_FirstLiveFrame(benchmark::State& state)
{
    const char* display = enterModule();
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    double paintSum = 0.0, liveSum = 0.0, liveWorst = 0.0, liveFirst = -1.0;
    int64_t opened = 0;
    for (auto _ : state) {
        HostApplication hostApp;
        IComponent* component = nullptr;
        if (host::createComponent(&hostApp, &component)) {
            state.SkipWithError("no instance");
            return;
        }
        auto* instance = static_cast<qel::CAudioWrapperVST3*>(component);
        host::RealtimeFeed feed;
        auto gen = std::make_shared<host::SignalGenerator>("pink", 1000.0, -20.0, 48000.0);
        const bool playing = feed.start(component, instance, 48000.0, 2, 512,
                                        [gen](std::vector<std::vector<float>>& channels, int frames) {
                                            for (int i = 0; i < frames; ++i) {
                                                const float v = float(gen->next());
                                                for (auto& c : channels) c[size_t(i)] = v;
                                            }
                                        });
        host::HostFrame frame;
        frame.runFor(0.3);  // the track plays before the user opens the editor
        IPlugView* view = playing ? instance->createView(ViewType::kEditor) : nullptr;
        qeltest::CXHostWindow window;
        ViewRect size;
        bool ok = view && view->getSize(&size) == kResultOk && window.open(display, size.getWidth(), size.getHeight());
        const bool late = state.range(0) != 0;
        if (ok && late) window.unmap();
        if (ok) view->setFrame(&frame);
        const double attach = host::HostFrame::now();
        ok = ok && view->attached(window.parent(), kPlatformTypeX11EmbedWindowID) == kResultTrue;
        if (ok && late) {
            frame.runFor(0.25);
            window.map();
        }
        auto* editor = static_cast<qel::CAudioWrapperVST3Editor*>(view);
        qel::CWindowRenderer* w = ok ? editor->windowRenderer() : nullptr;
        ok = w && frame.runUntil([&] { return w->getPaintCount() > 0; }, 10.0);
        const double painted = host::HostFrame::now();
        qel::CSpectrum* curve = nullptr;
        if (ok)
            if (qel::CObject* c = editor->uiRoot()->findObject(
                    qel::CString("ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view")))
                for (int i = 0; i < c->childCount() && !curve; ++i) {
                    auto* v = dynamic_cast<qel::CSpectrum*>(c->childAt(i));
                    if (v && v->getAttrString("viz-name") == qel::CString("plugin.modMain.modSpectrum") &&
                        !v->getAttrBool("is-secondary"))
                        curve = v;
                }
        int32_t paintsAtData = -1;
        ok = curve && frame.runUntil(
                          [&] {
                              if (paintsAtData < 0 && curve->hasData()) paintsAtData = w->getPaintCount();
                              return paintsAtData >= 0 && w->getPaintCount() > paintsAtData;
                          },
                          10.0);
        const double live = host::HostFrame::now();
        if (view) {
            if (w) view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        window.close();
        feed.stop();
        component->terminate();
        component->release();
        if (!ok) {
            state.SkipWithError("the editor did not open or show live data");
            return;
        }
        paintSum += painted - attach;
        liveSum += live - painted;
        liveWorst = std::max(liveWorst, live - painted);
        if (liveFirst < 0.0) liveFirst = live - painted;
        ++opened;
    }
    state.counters["first_paint_s"] = paintSum / double(opened);
    state.counters["live_after_paint_s"] = liveSum / double(opened);
    state.counters["live_after_paint_worst_s"] = liveWorst;
    state.counters["live_after_paint_first_open_s"] = liveFirst;
}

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

// The value of --benchmark_min_time, or 0 when it is not given.
double minTimeArgument(int argc, char** argv)
{
    constexpr const char* kFlag = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) return std::atof(argv[i] + std::strlen(kFlag));
    return 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The runs of a fixed count follow a --benchmark_min_time shorter than the library's default
    // (the smoke run's) as well: their spans last that long (at least a tenth of a second) and
    // they repeat fewer times, so that a quick run of the program is quick.
    const double minTime = minTimeArgument(argc, argv);
    const bool brief = minTime > 0.0 && minTime < 0.5;
    if (brief) g_span = std::max(0.1, minTime);
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("BM_IdleEditor", BM_IdleEditor)
        ->ArgName("cores")->Arg(2)->Iterations(brief ? 1 : 3)->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("BM_LiveEditor", BM_LiveEditor)
        ->ArgNames({"cores", "hidden"})->Args({2, 0})->Args({2, 1})->Iterations(brief ? 2 : 20)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("BM_LiveFrame", BM_LiveFrame)->ArgName("cores")->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
    RegisterBenchmark("BM_FirstLiveFrame", BM_FirstLiveFrame)
        ->ArgName("late")->Arg(0)->Arg(1)->Iterations(brief ? 1 : 5)->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("BM_FullRepaint", BM_FullRepaint)
        ->ArgName("cores")->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
    RegisterBenchmark("BM_KnobDrag", BM_KnobDrag)->Unit(benchmark::kMicrosecond)->UseRealTime();
    RegisterBenchmark("BM_ControlSurfaceDrag", BM_ControlSurfaceDrag)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
