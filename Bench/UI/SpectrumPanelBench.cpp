// The spectrum panel at 1280 × 800: each frame both spectrum views (filled, 1/6-octave
// smoothing) take a new spectrum of 32769 bins, rebuild their curves and the whole window is
// painted on one thread, with the level and frequency rulers, their labels and the grid on
// their ticks; beside it, one curve build alone.
//   bench_SpectrumPanelBench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CClassInfo.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CResourceReader.h"
#include "EditorScene.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/UIClasses.h"


namespace {

using namespace qel;
using namespace benchscene;

// Gives 65536 / 2 + 1 = 32769 bins, spaced 48000 / 65536 = about 0.73 Hz apart at the sample rate
// set below.
constexpr int32_t kBlock = 65536;

// A pink spectrum with a tone, `seed` moving the tone so that every frame brings new data.
void fillSpectrum(CAudioVizDataSpectrum& r, int seed)
{
    const int32_t n = kBlock / 2 + 1;
    // The bool result is turned into a pointer because require takes one. The bins must have their
    // size before the loop writes to them.
    qelbench::require(r.setBinCount(n) ? &r : nullptr, "the spectrum's bins");
    // The tone stays within bins 1365 to 1371: seed 0 puts it at about 999.8 Hz, seed 3 at bin
    // 1368, about 1002 Hz.
    const int32_t tone = 1365 + seed % 7;
    // Amplitude falls with the square root of the bin number, about 3 dB per octave, and the tone
    // stands 40 dB above that slope (0.1 against 0.001). The + 1 keeps bin 0 from dividing by
    // zero.
    for (int32_t k = 0; k < n; ++k) r.bins()[k] = (k == tone ? 0.1 : 0.001) / std::sqrt(k + 1.0);
    r.sampleRate = 48000.0;
    r.blockSize = kBlock;
}

void BM_SpectrumCurveBuild(benchmark::State& state)
{
    CSpectrumCurve curve;
    CAudioVizDataSpectrum r;
    fillSpectrum(r, 0);
    curve.setChannelRecordCount(1);
    // The flags need their one element before channelFlags[0] is written below.
    curve.channelFlags.resize(1);
    curve.storeChannel(0, r);
    curve.channelFlags[0] = 1;
    // The benchmark argument goes in unchanged; 1 is the value the panel uses for 1/6 octave.
    curve.smoothing = int32_t(state.range(0));
    curve.slope = 3.0;
    curve.leftFrequency = 20.0;
    curve.rightFrequency = 20000.0;
    // The point count and the vertical edges follow the panel's graph, which is 1200 wide and 720
    // high and starts at y 20, so its rows run from 20 to 739.
    curve.wantedPoints = 1200;
    curve.top = 20.0;
    curve.bottom = 739.0;
    curve.levelBottom = -120.0;
    curve.levelTop = 0.0;
    for (auto _ : state) {
        // Only the build is timed: the spectrum and the settings stay the same, so every pass does
        // the same work again.
        curve.buildCurve();
        benchmark::DoNotOptimize(curve.points());
    }
    state.counters["points"] = curve.pointCount();
}
BENCHMARK(BM_SpectrumCurveBuild)->ArgName("smoothing")->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// A complete spectrum window without an X server: the constructor builds the object tree once, and
// frame() then feeds data and paints into the tile grid on the calling thread. It owns the two
// root objects; the view and data pointers refer to objects inside the main root's tree and are
// never released on their own.
class Panel {
public:
    Panel()
    {
        // Comes first because build creates objects from their tags, which have to be registered
        // by then.
        registerTypes();
        m_shared = new CObject();
        m_shared->initAsRoot(nullptr);
        // The rulers name their font as "shared::font.base", so the shared root and the font under
        // it are set up before the scene is built.
        CObject::setSharedRoot(m_shared);
        CObject* fonts = qelbench::require(build(m_shared, Node{"bench:object", "font", {}, {}}), "the fonts");
        qelbench::require(build(fonts, Node{"font", "base", {}, {Node{"bench:object", "regular",
                                                                       {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/base.fnt"}},
                                                                       {}}}}),
                          "the shipped font");
        m_root = new CObject();
        m_root->initAsRoot(new CListenerRegistry());
        // Everything the scene refers to by a path such as "ui.range-f" or "ui.swatch" is built
        // under this object, ahead of the views.
        CObject* ui = build(m_root, Node{"bench:object", "ui", {}, {}});
        m_data = dynamic_cast<CWindowSharedData*>(build(ui, Node{"bench:window-shared-data", "window-shared-data", {}, {}}));
        auto* palette = qelbench::require(
            dynamic_cast<CDynamicPalette*>(build(ui, Node{"bench:palette", "palette", {{"color-list", ".color-list"}},
                                                          {Node{"ui:value-list-manual", "color-list", {}, {}}}})),
            "the palette");
        fillScenePalette(palette);
        // These three go in on top of the scene's own colours. All are white and differ only in
        // opacity.
        const struct {
            const char* name;
            int r, g, b;
            double opacity;
        } kColors[] = {{"SpectrumFillOpacity", 255, 255, 255, 0.45}, {"SpectrumLineOpacity", 255, 255, 255, 1.0},
                       {"SpectrumSecondaryOpacity", 255, 255, 255, 0.6}};
        for (const auto& c : kColors) {
            CColor color;
            CColor::buildRamp(color, c.r, c.g, c.b);
            color.setOpacity(c.opacity);
            palette->setColor(c.name, color);
        }
        // The frequency range is logarithmic and spans three decades, 20 to 20000; the level range
        // below has no is-log attribute.
        build(ui, Node{"ui:min-max", "range-f", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}}, {}});
        build(ui, Node{"ui:min-max", "range-db", {{"min", "-120"}, {"max", "0"}, {"scale-power", "1"}}, {}});
        // The views choose from this by index: "spectrum" has color-index 0 and so \"Curve\",
        // "second" has 1 and so \"Line\".
        build(ui, Node{"ui:color-swatch", "swatch", {},
                       {Node{"bench:object", "c0", {{"is-color", "true"}, {"index", "0"}, {"color", "Curve"}}, {}},
                        Node{"bench:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "Line"}}, {}}}});

        // Seeds 0 to 3 give four spectra with the tone in bins 1365 to 1368, so the frames need
        // not compute new data while being timed.
        for (int i = 0; i < 4; ++i) fillSpectrum(m_records[i], i);
        Node main = panelScene();
        m_main = qelbench::require(dynamic_cast<CView*>(build(ui, main)), "the panel");
        // The layout is brought up to date before the tile grid is set up on the view.
        qelbench::check(m_main->updateViewArea(), "the panel's layout");
        m_main->getRenderTileGrid()->setup(m_main, 1280, 800, 1.0);
        // The order matters to pointCount(), which reads m_views[0], the view named "spectrum".
        for (const char* name : {"spectrum", "second"}) {
            auto* view = dynamic_cast<CSpectrum*>(m_main->findObject(CString::concat(CString(".graph."), name)));
            m_views.push_back(qelbench::require(view, "a spectrum view"));
            // Two entries for the two channels that frame() sends; the list counts from 1, the
            // records from 0.
            CStringArray channels;
            channels.addCStr("1");
            channels.addCStr("2");
            auto* list = dynamic_cast<CValueList*>(view->findChild(CString("audio-channel-list")));
            qelbench::check(qelbench::require(list, "a channel list")->setValues(channels), "the channel list");
            // What the smoothing parameter sets: 1/6 octave.
            view->curve()->smoothing = 1;
        }
    }
    // The main tree goes first, while the shared root its rulers take their font from is still in
    // place. The global pointer is then cleared before the shared root itself is released, so that
    // it never points to a released object.
    ~Panel()
    {
        m_root->release();
        CObject::setSharedRoot(nullptr);
        m_shared->release();
    }

    // One frame: new spectra of both channels for both views, then the whole window painted
    // on this thread.
    int frame()
    {
        for (CSpectrum* view : m_views)
            for (int channel = 0; channel < 2; ++channel) {
                // Neighbouring records serve as the two channels and move on by one each frame:
                // frame 0 uses records 0 and 1, frame 1 uses 1 and 2, frame 3 uses 3 and 0.
                // m_frame changes only after this loop, so both views get the same pair.
                CAudioVizDataSpectrum& record = m_records[(m_frame + channel) % 4];
                record.channel = channel;
                // Each view is sent the data under its own viz-name, "spectrum-main" or
                // "spectrum-second", which are set in panelScene().
                view->onVizData(view->getAttrString("viz-name"), record);
            }
        CRenderTileGrid* grid = m_main->getRenderTileGrid();
        CError::report(m_main->updateViewArea());
        // With no cached views left in the tiles, the frame cannot build on what the previous one
        // painted; the whole window is then marked dirty.
        for (int i = 0; i < grid->tileCount(); ++i) grid->tileAt(i)->cachedViews.clear();
        grid->invalidateRect({0, 0, 1280, 800}, nullptr);
        m_data->releasePreparedImages();
        // The counter goes up before it is passed, so the first frame queues with 1. The returned
        // count becomes the view_paints counter.
        const int entries = grid->queueDirtyJobs(++m_frame);
        // The order is queue, prepare, paint: the prepare pass runs once the jobs are known and
        // before the first one is taken. The loop below ends when takeJob has no job left.
        m_data->runPreparePass(0);
        while (CRenderJob* job = grid->takeJob(nullptr)) CRenderTileGrid::paintJob(job);
        // Without this the dirty area would carry over into the next frame.
        grid->clearDirtyRect();
        return entries;
    }
    int pointCount() const { return m_views[0]->curve()->pointCount(); }

private:
    // Returns only a description of the views; the constructor turns it into objects with build.
    static Node panelScene()
    {
        const std::vector<std::pair<std::string, std::string>> common = {
            {"min-max-freq", "ui.range-f"}, {"color-swatch", "ui.swatch"}, {"min-max", "ui.range-db"},
            {"inactive-timeout", "0"},      {"export-slot", "-1"},         {"is-imported", "true"},
            {"is-filled", "true"}};
        // Both spectrum views share size, ranges and swatch, so the lambda appends just the two
        // attributes in which they differ.
        auto spectrum = [&](const char* name, const char* viz, const char* color) {
            Node n = at("ui:spectrum", name, 0, 0, 1200, 720, common,
                        {Node{"ui:value-list-manual", "audio-channel-list", {}, {}}});
            n.attrs.push_back({"viz-name", viz});
            n.attrs.push_back({"color-index", color});
            return n;
        };
        auto ruler = [](const char* name, const char* placement, const char* range, const char* labels,
                        const char* stepping) {
            // A left ruler stretches over the full height, the bottom one over the full width; its
            // other dimension is not given as an attribute but comes with ruler-size.
            const bool vertical = std::string(placement) == "left";
            return Node{"ui:ruler", name,
                        {{"placement", placement}, {vertical ? "height" : "width", "100%"}, {"min-max", range},
                         {"ruled-view", "ui.main.graph"}, {"label-area-path", labels}, {"hairline-lengths", "4 5 6 8"},
                         {"is-show-hairlines", "true"}, {"is-show-labels", "true"}, {"label-size", "14"},
                         {"ruler-size", "50"}, {"label-format", "%0.0f"}, {"font-name", "shared::font.base"},
                         {"ruler-stepping", stepping}, {"color", "Glass"}},
                        {}};
        };
        auto labelArea = [](const char* name) {
            return Node{"ui:ruler-area", name,
                        {{"placement", "window-overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"}, {"text-color", "/Label"}},
                        {}};
        };
        // The graph starts at x 50, which matches the left ruler's size of 50, and ends at y 20 +
        // 720 = 740, leaving 60 of the 800 rows for the bottom ruler.
        std::vector<Node> views = {
            ruler("ruler-y", "left", "ui.range-db", "ui.main.labels-y", "6/12/24"),
            ruler("ruler-x", "bottom", "ui.range-f", "ui.main.labels-x", "1/3"),
            at("bench:fill", "graph", 50, 20, 1200, 720, {{"color", "Back"}},
               {at("ui:graph-log-lines", "grid", 0, 0, 1200, 720,
                   {{"ruler-freq", "ui.main.ruler-x"}, {"ruler-gain", "ui.main.ruler-y"}, {"line-color", "/Glass"}}),
                spectrum("second", "spectrum-second", "1"), spectrum("spectrum", "spectrum-main", "0")}),
            labelArea("labels-y"),
            labelArea("labels-x")};
        return Node{"bench:fill", "main", {{"is-root-view", "true"}, {"width", "1280"}, {"height", "800"}, {"color", "Panel"}}, views};
    }
    static void registerTypes()
    {
        // The benchmark library may run a function several times to settle the iteration count and
        // for repetitions, and each run makes a Panel. The flag keeps the process-wide
        // registration to the first.
        static bool done = false;
        if (done) return;
        done = true;
        CResourceReader::registerTable(embeddedResourceTable);
        // As the application start registers them: the UI layer's classes bound to their rows.
        CError::report(bindUIClasses());
        // Table numbers start at 1 and have no gaps as far as this loop is concerned: it stops at
        // the first number without a table.
        for (int number = 1; CCreatorTables::table(number); ++number) CError::report(CCreatorTables::registerTable(number));
        registerSceneTypes();
    }

    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    CWindowSharedData* m_data = nullptr;
    CView* m_main = nullptr;
    std::vector<CSpectrum*> m_views;
    // Made once: the spectra the frames take in turn, each with the tone somewhere else.
    CAudioVizDataSpectrum m_records[4];
    // Counts finished and running frames; it picks the records and numbers the queued jobs.
    int m_frame = 0;
};

void BM_SpectrumPanelFrame(benchmark::State& state)
{
    Panel panel;
    // Painted outside the timed loop, so the cost of filling the caches is not in the result.
    int entries = panel.frame();  // brush and glyph caches warm
    for (auto _ : state) entries = panel.frame();
    state.counters["view_paints"] = entries;
    state.counters["points"] = panel.pointCount();
}
BENCHMARK(BM_SpectrumPanelFrame)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
