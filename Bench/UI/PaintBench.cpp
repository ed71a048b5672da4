// Painting a whole editor-like window into its render tiles, as a frame does after the
// window was invalidated: a 1280 × 800 view tree of 200 views (panels, buttons, labels,
// meters, four images from a texture-backed image set, two curves over a spectrum area)
// collected and prepared on the calling thread, then painted by N threads in total (the
// caller and N - 1 pooled workers). Every backdrop is dropped first, so each frame paints
// every view of every tile.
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
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPolyFill.h"
#include "UI/CDynamicPalette.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CRenderJob.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CView.h"
#include "UI/CViewColors.h"
#include "UI/CViewRegion.h"
#include "UI/CWindowSharedData.h"
#include "UI/UIClasses.h"

namespace {

using namespace qel;

// A panel, button or meter: its area in colour 0 of its state.
class CBenchFill : public CView {
public:
    void draw(CRenderJob& job) override { fillRegion(job, 1, getColor(job, 0), 255); }
};

// A label: a dim box and its lines of "text".
class CBenchLabel : public CView {
public:
    bool prepareDraw() override
    {
        m_box = getRegion(1)->own;
        return true;
    }
    void draw(CRenderJob& job) override
    {
        fillRegion(job, 1, getColor(job, 0), 90);
        for (int32_t y = m_box.y + 3; y < m_box.bottom() - 2; y += 5)
            drawStraightLine(job, m_box.x + 2, y, m_box.right() - 3, y, getColor(job, 0), 255, 1.0);
    }

private:
    CPixelRect m_box;
};

// An image of the set, centred.
class CBenchImage : public CView {
public:
    bool prepareDraw() override
    {
        const int32_t number = getAttrInt("image");
        prepareImage(m_prepared, number, false, false, nullptr, 1.0);
        getAlignedImageCoords(number, false, 0, 0, 1, &m_x, &m_y);
        return m_prepared.layerCount > 0;
    }
    void draw(CRenderJob& job) override { drawPreparedImage(job, m_prepared, m_x, m_y, 1, false, false); }

private:
    CPreparedImageLayers m_prepared;
    int32_t m_x = 0, m_y = 0;
};

// A spectrum-like curve, one point per column, over a gradient area or as a line.
class CBenchCurve : public CView {
public:
    bool prepareDraw() override
    {
        const CViewRect& r = getTotalRect();
        m_points.clear();
        const double phase = getAttrDouble("phase");
        for (int i = 0; i < int(r.width); ++i) {
            const double f = i / r.width;
            m_points.push_back({r.x + i + 0.5, r.y + r.height * (0.25 + 0.6 * f + 0.12 * std::sin(i * 0.05 + phase))});
        }
        m_fill = CPolyFill();
        m_fill.points = m_points.data();
        m_fill.count = int32_t(m_points.size());
        m_fill.color = getColors()->getSlotColor(0);
        setupPolyFill(m_fill, true, true, getAttrBool("gradient"), false, 0.1, 0.8, 0.3);
        return true;
    }
    void draw(CRenderJob& job) override { drawPolyFill(job, m_fill); }

private:
    std::vector<CPolyPoint> m_points;
    CPolyFill m_fill;
};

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

struct Node {
    const char* tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
};

Node at(const char* tag, const std::string& name, double x, double y, double w, double h,
        std::vector<std::pair<std::string, std::string>> attrs = {}, std::vector<Node> children = {})
{
    std::vector<std::pair<std::string, std::string>> a = {
        {"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"},
        {"outer-border", "l" + std::to_string(x) + " t" + std::to_string(y)},
        {"width", std::to_string(w)}, {"height", std::to_string(h)}};
    a.insert(a.end(), attrs.begin(), attrs.end());
    return Node{tag, name, std::move(a), std::move(children)};
}

// As the definition reader builds a child: attributes first (handlers queued), then init,
// the queued handlers, the children, initChilds.
CObject* build(CObject* owner, const Node& n)
{
    CObject* o = nullptr;
    CError* e = owner->addChild(&o, CString(n.tag), CString(n.name.c_str()), false);
    for (const auto& [k, v] : n.attrs)
        if (!e) e = o->setAttr(CString(k.c_str()), CString(v.c_str()), false);
    if (!e) e = o->init();
    if (!e) e = o->initAttrs();
    for (const Node& c : n.children)
        if (!e && !build(o, c)) e = QEL_ERROR(nullptr, CString(), "@qelstr_PaintBench_build_Child Child failed.");
    if (!e) e = o->initChilds();
    if (e) {
        CError::report(e);
        return nullptr;
    }
    return o;
}

int countViews(const Node& n)
{
    int count = n.tag[0] == 'b' ? 1 : 0;
    for (const Node& c : n.children) count += countViews(c);
    return count;
}

std::vector<uint8_t> knob(int size, int r, int g, int b)
{
    std::vector<uint8_t> px(size_t(size) * size * 4);
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c) / (size / 2.0);
            uint8_t* p = &px[(size_t(y) * size + x) * 4];
            const double shade = 0.6 + 0.4 * (1.0 - d) * (y < c ? 1.0 : 0.7);
            p[0] = uint8_t(b * shade);
            p[1] = uint8_t(g * shade);
            p[2] = uint8_t(r * shade);
            p[3] = uint8_t(d < 0.92 ? 255 : d < 1.0 ? (1.0 - d) / 0.08 * 255 : 0);
        }
    return px;
}

class Scene {
public:
    Scene()
    {
        registerTypes();
        m_shared = new CObject();
        m_shared->initAsRoot(nullptr);
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->initAsRoot(new CListenerRegistry());
        CObject* ui = build(m_root, Node{"bench:object", "ui", {}, {}});
        m_data = dynamic_cast<CWindowSharedData*>(build(ui, Node{"bench:window-shared-data", "window-shared-data", {}, {}}));
        auto* palette = dynamic_cast<CDynamicPalette*>(build(ui, Node{"bench:palette", "palette", {}, {}}));
        const struct {
            const char* name;
            int r, g, b;
        } kColors[] = {{"Back", 22, 24, 30},   {"Panel", 36, 40, 48},   {"Panel_Hover", 60, 64, 80},
                       {"Button", 58, 62, 74}, {"Label", 200, 204, 214}, {"Meter", 70, 200, 120},
                       {"Curve", 230, 170, 60}, {"Line", 90, 160, 240},  {"Glass", 120, 130, 150}};
        for (const auto& c : kColors) {
            CColor color;
            CColor::buildRamp(color, c.r, c.g, c.b);
            palette->setColor(c.name, color);
        }
        writeImageSet();
        build(ui, Node{"imageset", "is", {{"file", m_setPath}}, {}});

        // 1 root + 200 views.
        std::vector<Node> views;
        std::vector<Node> top;
        for (int i = 0; i < 24; ++i)
            top.push_back(at("bench:fill", "b" + std::to_string(i), 8 + i * 52, 6, 46, 28, {{"color", "Button"}},
                             {at("bench:label", "t", 4, 8, 38, 12, {{"color", "Label"}})}));
        views.push_back(at("bench:fill", "top", 0, 0, 1280, 40, {{"color", "Panel"}}, top));  // 49
        std::vector<Node> side;
        for (int i = 0; i < 20; ++i) {
            side.push_back(at("bench:label", "l" + std::to_string(i), 8, 8 + i * 34, 70, 14, {{"color", "Label"}}));
            side.push_back(at("bench:fill", "m" + std::to_string(i), 84, 10 + i * 34, 90 + (i * 37) % 80, 10,
                              {{"color", "Meter"}}));
        }
        views.push_back(at("bench:fill", "side", 0, 40, 190, 760, {{"color", "Panel"}}, side));  // 41
        std::vector<Node> spectrum;
        for (int i = 0; i < 30; ++i)
            spectrum.push_back(at("bench:fill", "grid" + std::to_string(i), 10 + i * 34, 0, 1, 560, {{"color", "Glass"}}));
        spectrum.push_back(at("bench:curve", "area", 0, 0, 1070, 560, {{"gradient", "true"}, {"color-slots", "/Curve"}}));
        spectrum.push_back(at("bench:curve", "line", 0, 0, 1070, 560, {{"phase", "1.3"}, {"color-slots", "/Line"}}));
        for (int i = 0; i < 8; ++i)
            spectrum.push_back(at("bench:label", "f" + std::to_string(i), 20 + i * 130, 540, 60, 14,
                                  {{"color", "Label"}, {"opacity", "0.7"}}));
        views.push_back(at("bench:fill", "spectrum", 200, 50, 1070, 560, {{"color", "Back"}}, spectrum));  // 41
        std::vector<Node> bottom;
        for (int i = 0; i < 4; ++i)
            bottom.push_back(at("bench:image", "knob" + std::to_string(i), 20 + i * 90, 20, 64, 64,
                                {{"image-set", "ui.is"}, {"image", std::to_string(i)}, {"color-slots", "/Meter"}}));
        for (int i = 0; i < 32; ++i)
            bottom.push_back(at("bench:label", "v" + std::to_string(i), 400 + (i % 8) * 105, 14 + (i / 8) * 36, 96, 14,
                                {{"color", "Label"}}));
        for (int i = 0; i < 32; ++i)
            bottom.push_back(at("bench:fill", "s" + std::to_string(i), 400 + (i % 8) * 105, 30 + (i / 8) * 36, 96, 12,
                                {{"color", i % 5 ? "Button" : "Meter"}, {"opacity", i % 7 ? "1" : "0.6"}}));
        views.push_back(at("bench:fill", "bottom", 200, 620, 1070, 170, {{"color", "Panel"}}, bottom));  // 69
        Node main{"bench:fill", "main",
                  {{"is-root-view", "true"}, {"width", "1280"}, {"height", "800"}, {"color", "Back"}}, views};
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
    static void registerTypes()
    {
        static bool done = false;
        if (done) return;
        done = true;
        CError::report(bindUIClasses());
        const CCreatorTables::CRow* view = CCreatorTables::findRow("ui:view");
        const CCreatorTables::CRow* imageSet = CCreatorTables::findRow("imageset");
        const CCreatorTableEntry table[] = {
            {"ui:view", view->creator, view->registration},
            {"imageset", imageSet->creator, imageSet->registration},
            {"bench:object", QEL_CREATOR(CObject), CObject::registerHandlers},
            {"bench:window-shared-data", QEL_CREATOR(CWindowSharedData), CObject::registerHandlers},
            {"bench:palette", QEL_CREATOR(CDynamicPalette), CObject::registerHandlers},
            {"bench:fill", QEL_CREATOR(CBenchFill), CView::registerHandlers},
            {"bench:label", QEL_CREATOR(CBenchLabel), CView::registerHandlers},
            {"bench:image", QEL_CREATOR(CBenchImage), CView::registerHandlers},
            {"bench:curve", QEL_CREATOR(CBenchCurve), CView::registerHandlers},
            {"", nullptr, nullptr},
        };
        CError::report(CClassInfo::registerCreators(table));
    }
    // Four knob-like images in a texture, made at scale 2 as the shipped sets are, so that
    // the window at scale 1 draws their resampled copies.
    void writeImageSet()
    {
        CImageSet set;
        for (int i = 0; i < 4; ++i) {
            const std::vector<uint8_t> px = knob(120, 80 + i * 40, 200 - i * 30, 120 + i * 20);
            CImageLayer* layer = set.createImage(i)->addLayer();
            CError::report(layer->setBitmap(0, px.data(), 120, 120, 32, 0.0, 2.0, 0, 0, 0, 0, 0, i == 3 ? 1 : 4, true, 0, -1));
        }
        char path[] = "/tmp/qel_paintbench_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        m_setPath = path;
        CError::report(set.saveToFile(CString(path)));
    }

    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    CWindowSharedData* m_data = nullptr;
    CView* m_main = nullptr;
    std::string m_setPath;
    int m_viewCount = 0;
    int m_frame = 0;
};

void BM_PaintFullWindow(benchmark::State& state)
{
    Scene scene;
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
BENCHMARK(BM_PaintFullWindow)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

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
