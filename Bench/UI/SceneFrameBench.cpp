// A window's frames on the X server, as a host runs them: the 1280 × 800 scene of the paint
// benchmark in a window object embedded in a host's window, its render timer at 40 fps on
// our run loop (the shipped editor's frames: bench_EditorFrameBench). An idle editor (nothing changes) is measured as the share of a core the
// process uses while the loop runs; a fully dirty frame as the time from the redraw marks to
// the pixels in the window (tiles painted, converted, put through shared memory and synced).
// The process is pinned to two cores and the render threads limited as on a two-core machine
// (no workers); "cores:0" leaves the machine as it is. Uses $DISPLAY, or a private Xvfb.
//   bench_SceneFrameBench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../Tests/Core/DefinitionTestSupport.h"
#include "../../Tests/Support/XHostWindow.h"
#include "../../Tests/Support/XvfbServer.h"
#include "Core/CClassInfo.h"
#include "Core/CCreatorTables.h"
#include "Core/CListenerRegistry.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTemplate.h"
#include "Core/CProcessState.h"
#include "EditorScene.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/UIClasses.h"

namespace {

using namespace qel;
using namespace benchscene;
using qeltest::DefNode;

DefNode toDef(const Node& n)
{
    std::vector<DefNode> children;
    for (const Node& c : n.children) children.push_back(toDef(c));
    return DefNode::object(n.tag, n.name, n.attrs, std::move(children));
}

double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A display for the whole program: $DISPLAY, else a private server.
const char* displayName()
{
    static std::unique_ptr<qeltest::CXvfb> server;
    static std::string name;
    if (!name.empty()) return name.c_str();
    if (const char* env = std::getenv("DISPLAY"); env && *env) {
        name = env;
    } else {
        std::string why;
        server = std::make_unique<qeltest::CXvfb>();
        if (!server->start(why, "1280x1024x24")) {
            std::fprintf(stderr, "no display: %s\n", why.c_str());
            return nullptr;
        }
        name = server->display;
        setenv("DISPLAY", name.c_str(), 1);
    }
    return name.c_str();
}

class Editor {
public:
    explicit Editor(int cores)
    {
        registerTypes();
        const char* display = displayName();
        if (!display || !m_host.open(display, 1280, 800)) return;
        if (cores > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0; i < cores && i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        CError::report(CMainLoopService::initProcess());
        CMainLoopService::instance()->attach(&m_loop);
        m_shared = new CObject();
        m_shared->initAsRoot(nullptr);
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->initAsRoot(new CListenerRegistry());
        CError::report(m_root->setAttrPtr("ParentWindow", m_host.parent()));
        m_setPath = writeSceneImageSet();

        // The scene's root view becomes a window: a window object with its timers.
        Node main = editorScene();
        main.children.insert(
            main.children.begin(),
            Node{"ui:window-renderer", "window-renderer", {{"is-main-window", "true"}, {"fps", "40"}},
                 {Node{"ui:update-timer", "render-timer", {{"fps", "{*/^ fps}"}, {"order-asc", "1000"}}, {}},
                  Node{"ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}}, {}}}});
        const DefNode ui = DefNode::object(
            "ui:ui-event-bridge", "ui", {},
            {DefNode::object("ui:window-shared-data", "window-shared-data"), DefNode::object("ui:dynamic-palette", "palette", {{"color-list", ".color-list"}},
                             {DefNode::object("ui:value-list-manual", "color-list")}),
             DefNode::object("imageset", "is", {{"file", m_setPath}}), toDef(main)});
        m_definition = qeltest::DefinitionWriter::compile(DefNode::object(
            "", "", {},
            {DefNode::templ("ui:update-timer-group", "ui:update-timer-group", {{"timer-tag", "bench-system-timer"}}),
             DefNode::templ("bench-system-timer", "core:timer"), ui}));
        // The palette is filled once it exists, before the window's first paint.
        CMemoryReader reader(m_definition.data(), int32_t(m_definition.size()));
        qelbench::check(m_root->loadXMLDataStream(&reader, "editor.xml", false), "loading the editor");
        fillScenePalette(qelbench::require(dynamic_cast<CDynamicPalette*>(m_root->findObject("ui.palette")), "ui.palette"));
        m_window = dynamic_cast<CWindowRenderer*>(m_root->findObject("ui.main.window-renderer"));
        if (!m_window || !m_window->isOpen()) {
            m_window = nullptr;
            return;
        }
        if (cores > 0) m_window->setRenderThreadLimit(CWindowRenderer::renderThreadLimit(cores));
        m_window->getRootView()->invalidate();
        waitForPaint();
    }
    ~Editor()
    {
        if (m_root) m_root->release();
        CObject::setSharedRoot(nullptr);
        if (m_shared) m_shared->release();
        if (CMainLoopService* service = CMainLoopService::instance()) service->detach(&m_loop);
        CMainLoopService::releaseProcess();
        if (!m_setPath.empty()) std::remove(m_setPath.c_str());
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
        sched_setaffinity(0, sizeof set, &set);
    }

    bool ok() const { return m_window != nullptr; }
    CWindowRenderer* window() const { return m_window; }
    CRunLoop& loop() { return m_loop; }

    bool waitForPaint()
    {
        const int32_t before = m_window->getPaintCount();
        struct Wait {
            CWindowRenderer* window;
            int32_t before;
        } wait{m_window, before};
        return m_loop.runUntil([](void* u) {
            auto* w = static_cast<Wait*>(u);
            return w->window->getPaintCount() > w->before;
        }, &wait, 5.0);
    }

    // One fully dirty frame: every view marked, no backdrop left, then the window's frame
    // from the marks to the window's pixels.
    void fullFrame()
    {
        CRenderTileGrid* grid = m_window->getTileGrid();
        for (int i = 0; i < grid->tileCount(); ++i) grid->tileAt(i)->cachedViews.clear();
        markAll(m_window->getRootView());
        CError::report(m_window->processRedrawList());
        CAttrMap params;
        params.setDouble("x", 0);
        params.setDouble("y", 0);
        params.setDouble("width", 1280);
        params.setDouble("height", 800);
        CError::report(m_window->runEvent("paint", params));
    }

private:
    static void markAll(CView* v)
    {
        v->invalidate();
        for (int i = 0; i < v->childCount(); ++i)
            if (auto* child = dynamic_cast<CView*>(v->childAt(i))) markAll(child);
    }
    static void registerTypes()
    {
        static bool done = false;
        if (done) return;
        done = true;
        CError::report(CProcessState::initProcessorCount());
        CError::report(bindUIClasses());
        for (int t = 1; t <= CCreatorTables::kTableCount; ++t) CError::report(CCreatorTables::registerTable(t));
        CObjectTemplate::installBuilder();
        const CCreatorTableEntry table[] = {
            {"bench:fill", QEL_CREATOR(CBenchFill), CView::registerHandlers},
            {"bench:label", QEL_CREATOR(CBenchLabel), CView::registerHandlers},
            {"bench:image", QEL_CREATOR(CBenchImage), CView::registerHandlers},
            {"bench:curve", QEL_CREATOR(CBenchCurve), CView::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError::report(CClassInfo::registerCreators(table));
    }

    qeltest::CXHostWindow m_host;
    CRunLoop m_loop;
    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    CWindowRenderer* m_window = nullptr;
    std::vector<uint8_t> m_definition;
    std::string m_setPath;
};

// Nothing changes: the render timer ticks at 40 fps, the frame finds nothing to draw.
void BM_IdleEditor(benchmark::State& state)
{
    Editor editor(int(state.range(0)));
    if (!editor.ok()) {
        state.SkipWithError("no editor window on the display");
        return;
    }
    const int32_t paints = editor.window()->getPaintCount();
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double c0 = cpuSeconds(), w0 = CRunLoop::now();
        editor.loop().runFor(1.0);
        cpu += cpuSeconds() - c0;
        wall += CRunLoop::now() - w0;
    }
    state.counters["core_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    state.counters["paints"] = double(editor.window()->getPaintCount() - paints);
}
BENCHMARK(BM_IdleEditor)->ArgName("cores")->Arg(2)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every view of the window redrawn and shown.
void BM_FullRepaint(benchmark::State& state)
{
    Editor editor(int(state.range(0)));
    if (!editor.ok()) {
        state.SkipWithError("no editor window on the display");
        return;
    }
    editor.fullFrame();  // warms the scaled copies, the brushes and the shared image
    for (auto _ : state) editor.fullFrame();
    state.counters["workers"] = editor.window()->getLastPaintWorkers();
}
BENCHMARK(BM_FullRepaint)->ArgName("cores")->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
