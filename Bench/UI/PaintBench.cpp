// Painting a whole editor-like window into its render tiles, as a frame does after the
// window was invalidated: a 1280 × 800 view tree of 200 views (panels, buttons, labels,
// meters, four images from a texture-backed image set, two curves over a spectrum area)
// collected and prepared on the calling thread, then painted by N threads in total (the
// caller and N - 1 pooled workers). Every backdrop is dropped first, so each frame paints
// every view of every tile. The lit scene adds the panels' overlays as the editor has them:
// a spotlight over each of the four panels and a gradient over the title bar and the spectrum.
//   bench_PaintBench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Core/CClassInfo.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "EditorScene.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CWindowSharedData.h"
#include "UI/UIClasses.h"

namespace {

using namespace qel;
using namespace benchscene;

class CPaintTask : public CWorkerThread {
public:
    explicit CPaintTask(CRenderTileGrid* grid) : m_grid(grid) {}
    CError* run() override
    {
        while (CRenderJob* job = m_grid->takeJob(nullptr)) CRenderTileGrid::paintJob(job);
        return nullptr;
    }

private:
    CRenderTileGrid* m_grid;
};

class Scene {
public:
    explicit Scene(bool lit = false)
    {
        registerTypes();
        m_shared = new CObject();
        m_shared->initAsRoot(nullptr);
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->initAsRoot(new CListenerRegistry());
        CObject* ui = build(m_root, Node{"bench:object", "ui", {}, {}});
        m_data = dynamic_cast<CWindowSharedData*>(build(ui, Node{"bench:window-shared-data", "window-shared-data", {}, {}}));
        fillScenePalette(qelbench::require(
            dynamic_cast<CDynamicPalette*>(build(ui, Node{"bench:palette", "palette", {{"color-list", ".color-list"}},
                                                          {Node{"ui:value-list-manual", "color-list", {}, {}}}})),
            "the palette"));
        m_setPath = writeSceneImageSet();
        build(ui, Node{"imageset", "is", {{"file", m_setPath}}, {}});

        Node main = editorScene();
        if (lit) addOverlays(main);
        m_viewCount = countViews(main) - 1;
        m_main = dynamic_cast<CView*>(build(ui, main));
        if (!m_main) return;
        CError::report(m_main->updateViewArea());
        m_main->getRenderTileGrid()->setup(m_main, 1280, 800, 1.0);
    }
    ~Scene()
    {
        m_root->release();
        CObject::setSharedRoot(nullptr);
        m_shared->release();
        std::remove(m_setPath.c_str());
    }

    bool ok() const { return m_main != nullptr; }
    int viewCount() const { return m_viewCount; }

    // One fully dirty frame on `threads` painting threads; the number of view paints.
    int paint(int threads)
    {
        CRenderTileGrid* grid = m_main->getRenderTileGrid();
        for (int i = 0; i < grid->tileCount(); ++i) grid->tileAt(i)->cachedViews.clear();
        grid->invalidateRect({0, 0, 1280, 800}, nullptr);
        m_data->releasePreparedImages();
        const int entries = grid->queueDirtyJobs(++m_frame);
        m_data->runPreparePass(threads - 1);
        CWorkerThreadPool pool;
        std::vector<CPaintTask*> tasks;
        for (int i = 1; i < threads; ++i) {
            auto* task = new CPaintTask(grid);
            if (CError* e = pool.addWorker(task)) {
                delete task;
                CError::report(e);
                break;
            }
            tasks.push_back(task);
        }
        for (CPaintTask* task : tasks) task->start();
        while (CRenderJob* job = grid->takeJob(nullptr)) CRenderTileGrid::paintJob(job);
        CError::report(pool.wait(true));
        pool.clear();
        grid->clearDirtyRect();
        return entries;
    }

private:
    // The definitions' global light on every panel, and their title and spectrum gradients.
    static void addOverlays(Node& main)
    {
        using Attrs = std::vector<std::pair<std::string, std::string>>;
        const Attrs cover = {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}, {"is-click-through", "true"}};
        for (Node& panel : main.children) {
            if (panel.name == "top" || panel.name == "spectrum") {
                Attrs a = cover;
                a.insert(a.end(), {{"mult-top", "1.1"}, {"mult-center", "1.0"}, {"mult-bottom", "0.7"}});
                panel.children.push_back(Node{"ui:gradient-base", "gradient", a, {}});
            }
            Attrs a = cover;
            a.insert(a.end(), {{"color", "SpotlightColor"}, {"use-window-size-center", "true"}, {"center-x", "30%"},
                               {"center-y", "20%"}, {"offset-x", "-75%"}, {"offset-y", "-75%"}, {"radius", "320"},
                               {"brightness", "1.0"}});
            panel.children.push_back(Node{"ui:spotlight-base", "overlay-global-light", a, {}});
        }
    }
    static void registerTypes()
    {
        static bool done = false;
        if (done) return;
        done = true;
        CError::report(bindUIClasses());
        const CCreatorTables::CRow* view = CCreatorTables::findRow("ui:view");
        const CCreatorTables::CRow* imageSet = CCreatorTables::findRow("imageset");
        const CCreatorTables::CRow* list = CCreatorTables::findRow("ui:value-list-manual");
        const CCreatorTables::CRow* gradient = CCreatorTables::findRow("ui:gradient-base");
        const CCreatorTables::CRow* spotlight = CCreatorTables::findRow("ui:spotlight-base");
        const CCreatorTableEntry table[] = {
            {"ui:view", view->creator, view->registration},
            {"imageset", imageSet->creator, imageSet->registration},
            {"ui:value-list-manual", list->creator, list->registration},
            {"ui:gradient-base", gradient->creator, gradient->registration},
            {"ui:spotlight-base", spotlight->creator, spotlight->registration},
            {"", nullptr, nullptr},
        };
        CError::report(CClassInfo::registerCreators(table));
        registerSceneTypes();
    }
    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    CWindowSharedData* m_data = nullptr;
    CView* m_main = nullptr;
    std::string m_setPath;
    int m_viewCount = 0;
    int m_frame = 0;
};

void paintFullWindow(benchmark::State& state, bool lit)
{
    Scene scene(lit);
    if (!scene.ok()) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    const int threads = int(state.range(0));
    int entries = scene.paint(threads);  // warms the scaled copies and the brush cache
    for (auto _ : state) entries = scene.paint(threads);
    state.counters["views"] = scene.viewCount();
    state.counters["view_paints"] = entries;
}
void BM_PaintFullWindow(benchmark::State& state) { paintFullWindow(state, false); }
BENCHMARK(BM_PaintFullWindow)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_PaintFullWindowLit(benchmark::State& state) { paintFullWindow(state, true); }
BENCHMARK(BM_PaintFullWindowLit)->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a frame pays for its workers alone: pooled threads woken with nothing to paint and
// waited for (the share of the figures above that is not painting).
class CIdleTask : public CWorkerThread {
public:
    CError* run() override { return nullptr; }
};

void BM_WakeWorkersOnly(benchmark::State& state)
{
    const int workers = int(state.range(0)) - 1;
    for (auto _ : state) {
        CWorkerThreadPool pool;
        std::vector<CIdleTask*> tasks;
        for (int i = 0; i < workers; ++i) {
            auto* task = new CIdleTask();
            if (CError* e = pool.addWorker(task)) {
                delete task;
                CError::report(e);
                break;
            }
            tasks.push_back(task);
        }
        for (CIdleTask* task : tasks) task->start();
        CError::report(pool.wait(true));
        pool.clear();
    }
}
BENCHMARK(BM_WakeWorkersOnly)->ArgName("threads")->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
