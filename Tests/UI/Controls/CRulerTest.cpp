// Rulers beside a ruled view: hairlines on the view's edge at the scale's ticks, labels as
// captions of the label area, the settings that fail, the routing hint; the grid lines on the
// rulers' ticks or from their ranges; where the sample-rate lines go.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "SpectrumPanelTestSupport.h"
#include "UI/CCaptionText.h"
#include "UI/CViewNumbers.h"
#include "UI/CViewRegion.h"
#include "UI/Controls/CGraphLogLines.h"
#include "UI/Controls/CGraphSampleRate.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSpectrum.h"

using namespace qel;
using namespace qeltest;

namespace {

class CRulers : public CSpectrumPanelFixture {
protected:
    static Attrs rulerAttrs(const char* placement, const char* range, const char* labels, const char* stepping,
                            Attrs extra = {})
    {
        Attrs a = {{"placement", placement},        {"min-max", range},          {"ruled-view", "ui.main.graph"},
                   {"label-area-path", labels},     {"hairline-lengths", "4 5 6 8"}, {"is-show-hairlines", "true"},
                   {"is-show-labels", "true"},      {"label-size", "12"},        {"ruler-size", "40"},
                   {"label-format", "%0.0f"},       {"font-name", "shared::font.test"}, {"ruler-stepping", stepping},
                   {"color", "Hair"}};
        // Docked rulers span the window along their axis.
        a.push_back({std::string(placement) == "left" || std::string(placement) == "right" ? "height" : "width", "100%"});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    static DefNode labelArea(const char* name)
    {
        return DefNode::object("ui:ruler-area", name, {{"placement", "window-overlay"}, {"alignment-h", "left"},
                                                       {"alignment-v", "top"}, {"text-color", "/Label"}});
    }
    // The graph at (40, 50, 400, 300) with a level ruler left of it, a frequency ruler below
    // (both docked to the window's edges) and the grid on their ticks.
    std::string buildRulers(Attrs leftExtra = {}, std::vector<DefNode> more = {})
    {
        std::vector<DefNode> children = {
            DefNode::object("ui:ruler", "ruler-y", rulerAttrs("left", "ui.range-db", "ui.main.labels-y", "10/20/50", leftExtra)),
            DefNode::object("ui:ruler", "ruler-x", rulerAttrs("bottom", "ui.range-f", "ui.main.labels-x", "1/3")),
            box("ui:view", "graph", 40, 50, 400, 300),
            box("ui:graph-log-lines", "grid", 40, 50, 400, 300,
                {{"ruler-freq", "ui.main.ruler-x"}, {"ruler-gain", "ui.main.ruler-y"}, {"line-color", "/Grid"}}),
            labelArea("labels-y"),
            labelArea("labels-x")};
        children.insert(children.end(), more.begin(), more.end());
        return buildPanel(std::move(children), 600, 390);
    }
    static std::vector<std::string> captionTexts(const CRulerArea* area)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < area->captionCount(); ++i) out.push_back(str(area->caption(i)->text));
        return out;
    }
};

}  // namespace

TEST_F(CRulers, HairlinesAndLabelsFollowTheRuledViewsEdge)
{
    ASSERT_EQ(buildRulers(), "");
    CView* main = at("main");
    layout(main, 600, 390);
    auto* ruler = at<CRuler>("main.ruler-y");
    ASSERT_TRUE(ruler->isVertical());
    EXPECT_EQ(ruler->scale().pos1, 299.0);
    EXPECT_EQ(ruler->getArea()->getTotalRect().width, 40.0) << "the ruler is as wide as its size";
    int points = 0;
    for (const auto& level : ruler->hairlinePoints())
        for (const CRuler::CPoint& p : level.value) {
            EXPECT_EQ(p.x, 40) << "on the graph's left edge";
            ++points;
        }
    // Ends and zero, -50 at the major step, every 20, and every 10 as minor ticks.
    EXPECT_EQ(points, 3 + 1 + 4 + 9);
    EXPECT_NEAR(ruler->mapValueToPos(-50, false, true), 149.5, 1e-9);

    auto* labels = at<CRulerArea>("main.labels-y");
    EXPECT_EQ(captionTexts(labels), (std::vector<std::string>{"0", "-100", "-50", "-20", "-40", "-60", "-80"}));
    const CCaptionText& fifty = *labels->caption(2);
    EXPECT_EQ(fifty.boxX, 0.0) << "left of the graph by the ruler's size";
    EXPECT_EQ(fifty.boxY, 194.0) << "centred on its tick at 199.5";
    EXPECT_EQ(fifty.boxWidth, 40.0);
    EXPECT_EQ(fifty.boxHeight, 12.0);
    EXPECT_EQ(labels->getArea()->getTotalRect().y, 44.0) << "the area holds every label box";
    EXPECT_EQ(labels->getArea()->getTotalRect().height, 299.0 + 12.0);

    auto* x = at<CRuler>("main.ruler-x");
    ASSERT_FALSE(x->isVertical());
    for (const auto& level : x->hairlinePoints())
        for (const CRuler::CPoint& p : level.value) EXPECT_EQ(p.y, 350) << "on the graph's bottom edge";
    EXPECT_EQ(captionTexts(at<CRulerArea>("main.labels-x")).front(), "20k") << "the maximum on the right";
    EXPECT_EQ(at<CRulerArea>("main.labels-x")->caption(0)->boxX, 40.0 + 399.0 - 6.0);

    // Painted: the top end's hairline runs from 3 pixels left of the edge for 8 pixels.
    paintFrame(main, 1);
    EXPECT_EQ(pixelAt(main, 36, 50), rgb(palette->findColor("Hair")));
    EXPECT_EQ(pixelAt(main, 29, 50), rgb(palette->findColor("Hair")));
    EXPECT_EQ(pixelAt(main, 37, 50), 0u);
    EXPECT_EQ(pixelAt(main, 28, 50), 0u);
}

TEST_F(CRulers, TheGridLinesStandOnTheRulersTicks)
{
    // With a spectrum over the grid, for the scene written below.
    ASSERT_EQ(buildRulers({}, {box("ui:spectrum", "spec", 40, 50, 400, 300,
                                   {{"viz-name", "spectrum-main"}, {"export-slot", "-1"}, {"min-max", "ui.range-db"},
                                    {"min-max-freq", "ui.range-f"}, {"color-swatch", "ui.swatch"}, {"is-imported", "true"},
                                    {"is-filled", "true"}},
                                   {DefNode::object("ui:value-list-manual", "audio-channel-list")})}),
              "");
    CView* main = at("main");
    setItems(at<CValueList>("main.spec.audio-channel-list"), {"1"});
    std::unique_ptr<CAudioVizDataSpectrum> tone(spectrumRecord(0, 0, -1, 1000.0, -20.0, -80.0, 16384));
    at<CSpectrum>("main.spec")->onVizData(CString("spectrum-main"), *tone);
    layout(main, 600, 390);
    auto* lines = at<CGraphLogLines>("main.grid");
    auto* x = at<CRuler>("main.ruler-x");
    auto* y = at<CRuler>("main.ruler-y");
    paintFrame(main, 1);
    std::set<int32_t> tickColumns, tickRows;
    CDoubleArray ticks;
    x->getTickPositions(ticks);
    for (double t : ticks) tickColumns.insert(CViewNumbers::roundToInt(CViewNumbers::snapPixel(t)));
    y->getTickPositions(ticks);
    for (double t : ticks) tickRows.insert(CViewNumbers::roundToInt(CViewNumbers::snapPixel(t)));
    ASSERT_EQ(tickColumns.size(), 28u);
    std::set<int32_t> columns, rows;
    for (int32_t index : lines->visibleRegions()) {
        const CPixelRect& r = lines->getRegion(index)->own;
        if (r.width == 1)
            columns.insert(r.x);
        else
            rows.insert(r.y);
    }
    EXPECT_EQ(columns, tickColumns);
    EXPECT_EQ(rows, tickRows);
    EXPECT_EQ(pixelAt(main, *std::next(columns.begin(), 5), 120), rgb(grid)) << "a grid line in the grid colour";

    CLinearBitmap scene;
    compose(main, scene);
    writeScene("spectrum-panel", scene);

    // Setting the level range relabels the level ruler and moves the rows.
    ASSERT_EQ(set(at<CObject>("range-db"), "min", "-60"), "");
    paintFrame(main, 1);
    EXPECT_EQ(captionTexts(at<CRulerArea>("main.labels-y"))[1], "-60");
    paintFrame(main, 1);
    y->getTickPositions(ticks);
    EXPECT_EQ(lines->yPositions().count(), ticks.count());
}

TEST_F(CRulers, GridLinesFromRangesAndBorders)
{
    ASSERT_EQ(build(DefNode::object("ui:min-max", "range-gain", {{"min", "-90"}, {"max", "6"}})), "");
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide);
        ASSERT_EQ(buildPanel({box("ui:graph-log-lines", "grid", 100, 50, 400, 300,
                                  {{"min-max-freq", "ui.range-f"}, {"min-max-gain", "ui.range-gain"}, {"gain-step", "6"},
                                   {"line-color", "/Grid"}, {"is-hide-borderlines", hide ? "true" : "false"}})}),
                  "");
        CView* main = at("main");
        layout(main, 600, 400);
        auto* grid = at<CGraphLogLines>("main.grid");
        ASSERT_TRUE(grid->prepareDraw());
        // Both borders and 1 .. 9 times 1 .. 10000 but 20 and 20000, which lie on them.
        EXPECT_EQ(grid->xPositions().count(), 45);
        EXPECT_EQ(grid->yPositions().count(), 17) << "every 6 dB from the top to the bottom edge";
        EXPECT_EQ(grid->visibleRegions().count(), 45 + 17 - (hide ? 4 : 0));
        int inside = 0;
        for (int32_t index : grid->visibleRegions())
            if (!grid->getRegion(index)->clipped.isEmpty() && grid->getRegion(index)->own.width == 1) ++inside;
        EXPECT_EQ(inside, 26 + (hide ? 0 : 2)) << "30 .. 10000 inside the view";
        main->release();
    }
    ASSERT_EQ(set(at<CObject>("range-gain"), "max", "-90"), "");
    ASSERT_EQ(buildPanel({box("ui:graph-log-lines", "grid", 0, 0, 100, 100, {{"min-max-gain", "ui.range-gain"}, {"gain-step", "6"}})}), "");
    layout(at("main"), 600, 400);
    at<CGraphLogLines>("main.grid")->prepareDraw();
    EXPECT_EQ(at<CGraphLogLines>("main.grid")->yPositions().count(), 0) << "an empty range has no line";
}

TEST_F(CRulers, SettingsThatCannotBeReadFail)
{
    CCaptureConsole quiet;
    const struct {
        Attrs attrs;
        const char* error;
    } kCases[] = {
        {{{"hairline-lengths", "4 5 6"}}, "Invalid 'hairline-lengths' value."},
        {{{"ruler-stepping", "1/2/3/4"}}, "Invalid ruler-stepping format."},
        {{{"font-name", "ui.range-f"}}, "Font 'ui.range-f' not found."},
    };
    for (const auto& k : kCases) {
        Attrs attrs = rulerAttrs("left", "ui.range-db", "ui.main.labels-y", "1/3");
        for (auto& a : attrs)
            for (const auto& o : k.attrs)
                if (a.first == o.first) a.second = o.second;
        EXPECT_EQ(buildPanel({DefNode::object("ui:ruler", "r", attrs), box("ui:view", "graph", 0, 0, 10, 10)}), k.error);
        if (CObject* main = at<CObject>("main")) main->release();
    }
    Attrs attrs = rulerAttrs("left", "ui.range-db", "ui.main.labels-y", "1/3");
    attrs[4].second = "4.5  -4.5 x 8";
    ASSERT_EQ(buildPanel({DefNode::object("ui:ruler", "r", attrs)}), "");
    const CIntArray& lengths = at<CRuler>("main.r")->hairlineLengths();
    EXPECT_EQ((std::vector<int32_t>(lengths.begin(), lengths.end())), (std::vector<int32_t>{5, -5, 0, 8}));
    EXPECT_EQ(set(at<CObject>("main.r"), "font-name", ""), "Attribute 'font-name' is empty");
    EXPECT_EQ(at<CRuler>("main.r")->font(), font) << "the font stays";
}

TEST_F(CRulers, TheHintListsTheRoutingLabels)
{
    ASSERT_EQ(build(DefNode::object("ui:value-list-manual", "routing")), "");
    ASSERT_EQ(buildRulers({{"is-export-channels-to-hint", "true"}, {"hint", "In: %s / %s"}, {"audio-routing-labels", "ui.routing"}}), "");
    auto* ruler = at<CRuler>("main.ruler-y");
    EXPECT_EQ(str(ruler->getAttrString("hint")), "In: N/A / N/A");
    setItems(at<CValueList>("routing"), {"L", "R"});
    EXPECT_EQ(str(ruler->getAttrString("hint")), "In: L, R / L, R");
    setItems(at<CValueList>("routing"), {"<%s>"});
    EXPECT_EQ(str(ruler->getAttrString("hint")), "In: <%s> / <%s>") << "inserted text is not searched again";
}

TEST(GraphSampleRate, NyquistLinesAreHiddenOutsideTheRangeAndKeptWithoutARate)
{
    const struct {
        const char* what;
        double f, lo, hi;
        CGraphSampleRate::CPlacement placement;
        double x;
    } kCases[] = {
        {"48 kHz beyond 20 .. 20000", 24000, 20, 20000, CGraphSampleRate::kHide, 0},
        {"44.1 kHz host line", 22050, 10, 30000, CGraphSampleRate::kPlace, std::round(399 * std::log(2205.0) / std::log(3000.0))},
        {"2x oversampled line", 44100, 10, 30000, CGraphSampleRate::kHide, 0},
        {"32 kHz", 16000, 10, 30000, CGraphSampleRate::kPlace, std::round(399 * std::log(1600.0) / std::log(3000.0))},
        {"below the range", 5, 10, 30000, CGraphSampleRate::kHide, 0},
        {"rate not yet known", -0.5, 10, 30000, CGraphSampleRate::kKeep, 0},
        {"degenerate range", 16000, 100, 100, CGraphSampleRate::kKeep, 0},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        double x = 0.0;
        EXPECT_EQ(CGraphSampleRate::placeFrequency(k.f, k.lo, k.hi, true, 1.0, 400.0, &x), k.placement);
        if (k.placement == CGraphSampleRate::kPlace) {
            EXPECT_EQ(x, k.x);
        }
    }
}
