// The editor's meters and statistics tables over one 40 fps frame, on one core: a reply of the
// audio side handed to the visualisation exchange (the output meter's stereo records, the
// correlation and balance records every frame, the statistics every fourth frame as their
// modules publish at 10 fps, or every frame in the worst case), the listeners and meter views
// updating, the table cells taking the new texts, and the frame's redraw: the views prepared
// and their tiles painted on the calling thread. The scene is the meter panel: a vertical
// -48…+18 dB stereo meter with lamps, zones and peak lamps and its level and peak as text, the
// minimal horizontal correlation meter, four hidden meter bases feeding two-cell tables and one
// feeding the balance caption.
// The time per iteration is the frame's share; the goal is at most 0.3 ms.
//   bench_LevelMeterBench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../Tests/Core/DefinitionTestSupport.h"
#include "../Support/BenchSupport.h"
#include "Audio/AudioParamClasses.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CVizExchange.h"
#include "Core/CClassInfo.h"
#include "Core/CCreatorTables.h"
#include "Core/CListenerRegistry.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTemplate.h"
#include "Core/CProcessState.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CView.h"
#include "UI/CViewAreaList.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/CWindowSharedData.h"
#include "UI/UIClasses.h"

namespace {

using namespace qel;
using qeltest::DefNode;
using Attrs = std::vector<std::pair<std::string, std::string>>;

constexpr int kWidth = 400;
constexpr int kHeight = 360;

DefNode box(const std::string& tag, const std::string& name, int x, int y, int w, int h, Attrs attrs,
            std::vector<DefNode> children = {})
{
    // Appended, not "l" + string: that form trips a false overlap warning of GCC 12 at -O3.
    std::string border = "l";
    border += std::to_string(x);
    border += " t";
    border += std::to_string(y);
    Attrs a = {{"placement", "overlay"},
               {"alignment-h", "left"},
               {"alignment-v", "top"},
               {"outer-border", border},
               {"width", std::to_string(w)},
               {"height", std::to_string(h)}};
    a.insert(a.end(), attrs.begin(), attrs.end());
    return DefNode::object(tag, name, std::move(a), std::move(children));
}

DefNode listener(const char* vizName)
{
    return DefNode::object("ui:level-meter-listener", "listener",
                           {{"viz-name", vizName},
                            {"group-selector", "ui.groupsel"},
                            {"init-band-count", "1"},
                            // The expiry timers follow a window's render, which this panel has
                            // not: their check (a clock read per frame) is left out.
                            {"inactive-timeout", "0"}});
}

Attrs meterAttrs(Attrs extra)
{
    Attrs a = {{"combo-mode", "sum"},       {"combo-mode-peak", "max"}, {"group-selector", "ui.groupsel"},
               {"accept-single-band", "-1"}, {"out-format", "%0.1f"},    {"color", "LevelMeter"}};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// A hidden meter base feeding a table of two cells (one per channel) through its value list.
std::vector<DefNode> table(const std::string& name, const char* vizName, bool peaks, int y)
{
    const std::string list = name + "-values";
    std::vector<DefNode> out = {
        DefNode::object("ui:value-list-manual", list),
        box("ui:level-meter-base", name, 0, 0, 1, 1,
            meterAttrs({{"is-hidden", "true"}, {"out-value-list", "^" + list}, {"is-export-peaks", peaks ? "true" : "false"}}),
            {listener(vizName)}),
    };
    for (int c = 0; c < 2; ++c)
        out.push_back(box("ui:textview", name + "-cell" + std::to_string(c), 120 + 70 * c, y, 64, 18,
                          {{"font-name", "shared::font.base"},
                           {"text-color", "/Text"},
                           {"text-source", "^" + list},
                           {"text-source-single-value", std::to_string(c)},
                           {"is-read-only", "true"}}));
    return out;
}

void setColour(CDynamicPalette* palette, const char* name, int r, int g, int b)
{
    CColor c;
    CColor::buildRamp(c, r, g, b);
    palette->setColor(name, c);
}

class Panel {
public:
    Panel()
    {
        registerTypes();
        m_shared = new CObject();
        m_shared->initAsRoot(nullptr);
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->initAsRoot(new CListenerRegistry());

        // The shipped base font, from the embedded resources.
        load(m_shared, DefNode::object("core:object", "font", {},
                                       {DefNode::object("font", "base", {},
                                                        {DefNode::object("core:object", "regular",
                                                                         {{"is-font-style", "true"},
                                                                          {"file", "../../../Gfx/Fonts/base.fnt"}})})}),
             "loading the font");
        // Events reach only objects below a bridge, as in the editor.
        CError::report(CMainLoopService::initProcess());
        CMainLoopService::instance()->attach(&m_loop);
        load(m_root, DefNode::object("ui:ui-event-bridge", "ui"), "the editor's root");
        m_ui = qelbench::require(m_root->findChild("ui"), "ui");
        // The exchange without an interface client: the replies are handed to it here.
        CObject* made = nullptr;
        qelbench::check(m_ui->addChild(&made, CString("ui:viz-exchange"), CString("viz-exchange"), false), "the exchange");
        m_exchange = qelbench::require(dynamic_cast<CVizExchange*>(made), "the exchange");
        m_exchange->onStartViz();

        std::vector<DefNode> views = {
            box("ui:level-meter", "out", 10, 10, 28, 300,
                meterAttrs({{"min-max", "ui.meter-range"},
                            {"is-vertical", "true"},
                            {"zone-yellow", "-12"},
                            {"zone-red", "0"},
                            {"is-peak-shown", "true"},
                            {"lamp-size", "4"},
                            {"is-update-ruler-scale", "true"},
                            {"is-dynamic", "true"}}),
                {listener("out")}),
            box("ui:level-meter", "corr", 60, 10, 200, 12,
                meterAttrs({{"min-max", "ui.corr-range"},
                            {"zone-yellow", "0.75"},
                            {"zone-red", "-0.25"},
                            {"is-zerobase", "true"},
                            {"is-minimal", "true"},
                            {"is-raw-data", "true"},
                            {"lamp-size", "4"},
                            {"is-update-ruler-scale", "true"},
                            {"is-dynamic", "true"}}),
                {listener("corr")}),
            // The output meter's own level and peak beside it.
            box("ui:textview", "out-level", 60, 250, 64, 18,
                {{"font-name", "shared::font.base"}, {"text-color", "/Text"}, {"title", "{*/^out sum-value}"}}),
            box("ui:textview", "out-peak", 60, 270, 64, 18,
                {{"font-name", "shared::font.base"}, {"text-color", "/Text"}, {"title", "{*/^out sum-peak}"}}),
            box("ui:level-meter-base", "balance", 0, 0, 1, 1, meterAttrs({{"is-hidden", "true"}}), {listener("rldiff")}),
            box("ui:textview", "balance-caption", 60, 30, 80, 18,
                {{"font-name", "shared::font.base"}, {"text-color", "/Text"}, {"title", "{*/^balance sum-value}"}}),
        };
        const struct {
            const char* name;
            const char* viz;
            bool peaks;
        } kTables[] = {{"peak", "peak", true}, {"overs", "peak", false}, {"loudness", "rms", false}, {"crest", "rms", true}};
        int y = 60;
        for (const auto& t : kTables) {
            for (DefNode& n : table(t.name, t.viz, t.peaks, y)) views.push_back(std::move(n));
            y += 24;
        }
        load(m_ui,
             DefNode::object("", "", {},
                             {DefNode::object("ui:window-shared-data", "window-shared-data"),
                              DefNode::object("ui:dynamic-palette", "palette", {{"color-list", ".color-list"}},
                                              {DefNode::object("ui:value-list-manual", "color-list")}),
                              DefNode::object("ui:param-group-selector", "groupsel", {{"group-index", "0"}}),
                              DefNode::object("ui:min-max", "meter-range", {{"min", "-48"}, {"max", "18"}}),
                              DefNode::object("ui:min-max", "corr-range", {{"min", "-1"}, {"max", "1"}})})
                 .children,
             "the panel's objects");
        auto* palette = qelbench::require(dynamic_cast<CDynamicPalette*>(m_ui->findChild("palette")), "the palette");
        setColour(palette, "Panel", 30, 32, 36);
        setColour(palette, "Back", 20, 22, 26);
        setColour(palette, "Text", 220, 220, 220);
        setColour(palette, "Disabled", 90, 90, 90);
        setColour(palette, "DisabledText", 120, 120, 120);
        setColour(palette, "LevelMeter", 200, 200, 200);
        setColour(palette, "LevelMeterPeak", 250, 250, 250);
        setColour(palette, "LevelMeterPeakRed", 255, 40, 40);
        setColour(palette, "LevelMeterThreshold", 80, 120, 255);
        setColour(palette, "LevelMeterZone1", 40, 200, 60);
        setColour(palette, "LevelMeterZone2", 230, 210, 40);
        setColour(palette, "LevelMeterZone3", 240, 50, 40);
        load(m_ui,
             {DefNode::object("ui:view", "main",
                              {{"is-root-view", "true"},
                               {"width", std::to_string(kWidth)},
                               {"height", std::to_string(kHeight)},
                               {"color", "Back"}},
                              std::move(views))},
             "the meter panel");
        m_main = qelbench::require(dynamic_cast<CView*>(m_ui->findChild("main")), "the panel's root view");
        m_data = qelbench::require(dynamic_cast<CWindowSharedData*>(m_ui->findChild("window-shared-data")), "shared data");
        qelbench::check(m_main->updateViewArea(), "the panel's layout");
        m_main->getRenderTileGrid()->setup(m_main, kWidth, kHeight, 1.0);
        for (int i = 0; i < 4; ++i) {
            m_replies.push_back(reply(i, false));
            m_statsReplies.push_back(reply(i, true));
        }
        frame(0, true);
    }
    ~Panel()
    {
        m_data->releasePreparedImages();
        m_root->release();
        CObject::setSharedRoot(nullptr);
        m_shared->release();
        if (CMainLoopService* service = CMainLoopService::instance()) service->detach(&m_loop);
        CMainLoopService::releaseProcess();
    }

    // One frame: the audio side's reply handed over, with or without statistics, then the
    // redraw of what changed on this thread. The tiles painted.
    int frame(int n, bool stats)
    {
        const std::vector<uint8_t>& bytes = (stats ? m_statsReplies : m_replies)[size_t(n % 4)];
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CError::report(m_exchange->onVizData(reader));
        return paint();
    }
    int paint()
    {
        CRenderTileGrid* grid = m_main->getRenderTileGrid();
        CError::report(m_main->updateViewArea());
        if (CViewAreaList* list = m_main->getArea()->getLayoutQueues()->takeList(CViewLayoutQueues::kRedrawList)) {
            for (int32_t s = 0; s < list->slotCount(); ++s) {
                auto* v = list->at(s) ? dynamic_cast<CView*>(CViewBasePlacement::fromArea(list->at(s))) : nullptr;
                if (!v) continue;
                CArray<CViewRect, 8> rects;
                v->collectRedrawRects(rects);
                for (const CViewRect& r : rects) grid->invalidateRect(r, v);
            }
            CViewLayoutQueues::releaseList(list);
        }
        grid->queueDirtyJobs(++m_frame);
        m_data->runPreparePass(0);
        const int tiles = grid->queuedJobCount();
        while (CRenderJob* job = grid->takeJob(nullptr)) CRenderTileGrid::paintJob(job);
        grid->clearDirtyRect();
        m_data->releasePreparedImages();
        CImageLayer::releaseRetiredCopies();
        return tiles;
    }

private:
    static void registerTypes()
    {
        static bool done = false;
        if (done) return;
        done = true;
        CResourceReader::registerTable(embeddedResourceTable);
        CError::report(CProcessState::initProcessorCount());
        CError::report(bindUIClasses());
        CError::report(bindAudioParamClasses());
        for (int t = 1; t <= CCreatorTables::kTableCount; ++t) CError::report(CCreatorTables::registerTable(t));
        CObjectTemplate::installBuilder();
    }
    static void load(CObject* owner, const DefNode& def, const char* what) { load(owner, std::vector<DefNode>{def}, what); }
    static void load(CObject* owner, std::vector<DefNode> defs, const char* what)
    {
        const std::vector<uint8_t> bytes = qeltest::DefinitionWriter::compile(DefNode::object("", "", {}, std::move(defs)));
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        qelbench::check(owner->loadXMLDataStream(&reader, "panel.xml", false), what);
    }

    // The records of frame `n` of four: levels that move a little from frame to frame.
    static std::vector<uint8_t> reply(int n, bool stats)
    {
        CWriteSeqBuffer out;
        CError::report(CAudioStreamIO::writeDouble(out, 0.0));
        auto group = [&](const char* name, std::vector<std::pair<double, double>> values) {
            CError::report(CAudioStreamIO::writeInt32(out, int32_t(values.size())));
            CError::report(out.writeString(CString(name)));
            for (size_t c = 0; c < values.size(); ++c) {
                CAudioVizDataMeter m;
                m.channel = int32_t(c);
                m.value1 = values[c].first;
                m.value2 = values[c].second;
                CError::report(CAudioVizData::writeFramed(out, m));
            }
        };
        const double level = std::pow(10.0, (-20.0 - 0.7 * n) / 20.0);
        group("out", {{0.7 * level, level}, {0.69 * level, 0.98 * level}});
        group("corr", {{0.97 - 0.01 * n, 0.97 - 0.01 * n}});
        group("rldiff", {{1.0 + 0.01 * n, 1.0 + 0.01 * n}});
        if (stats) {
            group("peak", {{0.0, level}, {0.0, 0.98 * level}});
            group("rms", {{0.7 * level, 1.41}, {0.69 * level, 1.42}});
        }
        CError::report(CAudioStreamIO::writeInt32(out, 0));
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        return bytes;
    }

    CRunLoop m_loop;
    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    CObject* m_ui = nullptr;
    CVizExchange* m_exchange = nullptr;
    CView* m_main = nullptr;
    CWindowSharedData* m_data = nullptr;
    std::vector<std::vector<uint8_t>> m_replies;
    std::vector<std::vector<uint8_t>> m_statsReplies;
    int m_frame = 0;
};

// Everything the meters and tables cost in one frame of a running editor, the statistics
// arriving every `stats_every` frames.
void BM_MeterPanelFrame(benchmark::State& state)
{
    Panel panel;
    const int every = int(state.range(0));
    for (int i = 1; i < 8; ++i) panel.frame(i, true);  // warms the strips, glyphs and caches
    int n = 0, tiles = 0;
    for (auto _ : state) {
        tiles += panel.frame(n, n % every == 0);
        ++n;
    }
    state.counters["tiles_per_frame"] = double(tiles) / double(n > 0 ? n : 1);
}
BENCHMARK(BM_MeterPanelFrame)->ArgName("stats_every")->Arg(4)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
