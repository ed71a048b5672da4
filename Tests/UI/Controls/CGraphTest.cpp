// The filter-response graph over a calculator of two band-pass bands: which curves it builds
// for the current band and the highlighted ones, the fade between bands, the rows its vertices
// take on the gain range, the surface's questions (curve value, nearest point), band areas in
// the surface's hues, the flat line of an empty response, and the summed response painted in
// its colour slot.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlsTestSupport.h"
#include "UI/CControlSurfaceExtern.h"
#include "UI/CFilterResponse.h"
#include "UI/Controls/CGraph.h"

using namespace qel;
using namespace qeltest;

namespace {

DefNode simpleParam(const char* name, const char* value, const char* genName = nullptr)
{
    Attrs a = {{"is-simple-attr", "true"}, {"shared-attribute-value", value}};
    if (genName) a.push_back({"genname", genName});
    return DefNode::object("ui:ui-param", name, a);
}

// The largest difference of one channel between two pixels: the line's anti-aliasing leaves
// its centre a unit or two from the full colour.
int channelDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8) d = std::max(d, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    return d;
}

// A control surface as the graph sees it: bands in red, the current band alone highlighted.
class CSurfaceProbe : public CControlSurfaceExtern {
public:
    bool isPointSelected(CUIParam*, int32_t) override { return true; }
    bool isColorizedBands() override { return colorized; }
    double getPointHue(int32_t) override { return 0.0; }
    bool updateHighlightedPoints(int32_t current, CIntArray& highlighted, CIntArray& previous) override
    {
        previous = highlighted;
        highlighted.clear();
        highlighted.append(current);
        return true;
    }
    CError* updateGraph() override
    {
        ++graphUpdates;
        return nullptr;
    }
    bool colorized = true;
    int graphUpdates = 0;
};

class CGraphViews : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"graphtest:surface", QEL_CREATOR(CSurfaceProbe), CView::registerHandlers},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
        });
        summary = paletteColor("Sum", 250, 200, 80);
        current = paletteColor("Cur", 90, 200, 250);
        ASSERT_EQ(build(DefNode::templ("ui:update-timer-group", "ui:update-timer-group", {{"timer-tag", "graph-timer"}})), "");
        ASSERT_EQ(build(DefNode::templ("graph-timer", "core:timer")), "");
        ASSERT_EQ(build(DefNode::object("audio:fltgen-magnus", "bp", {{"type", "3"}})), "");
        ASSERT_EQ(build(DefNode::object("audio:fltgen-array", "gens", {},
                                        {DefNode::object("audio:fltgen-array-item", "i1", {{"index", "1"}, {"fltgen", "ui.bp"}})})),
                  "");
        ASSERT_EQ(build(DefNode::object("ui:param-group-selector", "groupsel", {})), "");
        ASSERT_EQ(build(DefNode::object("ui:min-max", "range-f", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}})), "");
        ASSERT_EQ(build(DefNode::object("ui:min-max", "range-g", {{"min", "-30"}, {"max", "10"}, {"scale-power", "1"}})), "");
        ASSERT_EQ(build(DefNode::object("ui:filter-response", "response",
                                        {{"gen-array", "ui.gens"}, {"filter-count", "1"}, {"inactive-timeout", "0.35"},
                                         {"sample-rate-monitor", "ui.none"}, {"combo-mode", "sum"},
                                         {"combo-mode-peak", "max"}},
                                        {simpleParam("freq-param", "1000", "freq"), simpleParam("gain-param", "1", "gain"),
                                         simpleParam("bw-param", "1", "bw"), simpleParam("filter-count-param", "2"),
                                         simpleParam("filter-type-param", "1")})),
                  "");
        response = at<CFilterResponse>("response");
        ASSERT_NE(response, nullptr);
    }

    static DefNode graphNode(const char* name, Attrs extra = {})
    {
        Attrs attrs = {{"placement", "overlay"},
                       {"width", "100%"},
                       {"height", "100%"},
                       {"fade-time", "0.1"},
                       {"fade-timer", ".fade-timer"},
                       {"group-selector", "ui.groupsel"},
                       {"filter-response", "ui.response"},
                       {"min-max-freq", "ui.range-f"},
                       {"min-max-gain", "ui.range-g"},
                       {"brush-size-current", "1.5"},
                       {"brush-size-summary", "1.8"},
                       {"current-color", "/Cur"},
                       {"summary-color", "/Sum"},
                       {"current-graph", "-1"}};
        return DefNode::object("ui:graph", name, withAttrs(attrs, extra),
                               {DefNode::object("ui:update-timer", "fade-timer", {{"fps", "40"}})});
    }
    CGraph* makeGraph(Attrs extra = {})
    {
        EXPECT_EQ(buildWindow({graphNode("graph", std::move(extra))}, 400, 200), "");
        return at<CGraph>("main.graph");
    }
    // The records' kinds in order: "s" summary, "c<i>" the current band i, "f<i>" another band.
    static std::string kinds(const CGraph* g)
    {
        std::string out;
        for (int32_t i = 0; i < g->curveCount(); ++i) {
            const CGraph::CCurve& c = g->curve(i);
            out += (out.empty() ? "" : " ") +
                   (c.isSummary ? std::string("s") : (c.isCurrent ? "c" : "f") + std::to_string(c.bandIndex));
        }
        return out;
    }
    void tick(CGraph* g, double t)
    {
        shared->setCurrentTime(t);
        EXPECT_EQ(errorText(g->runEvent(CString("fade-timer"))), "");
    }

    CColor* summary = nullptr;
    CColor* current = nullptr;
    CFilterResponse* response = nullptr;
};

TEST_F(CGraphViews, TheCurrentBandFadesInAndTheOldOneOut)
{
    shared->setCurrentTime(1.0);
    CGraph* g = makeGraph();
    ASSERT_NE(g, nullptr);
    CView* main = show(400, 200);
    EXPECT_EQ(response->filterCount(), 2);
    EXPECT_EQ(response->pointCount(), 400) << "one point per visible column";
    EXPECT_EQ(kinds(g), "s") << "no band highlighted: the sum alone";

    // Right after the start a switch shows at once.
    ASSERT_EQ(set(g, "current-graph", "1"), "");
    EXPECT_FALSE(g->isFading());
    EXPECT_EQ(g->fadeAlpha(), 1.0);
    paintFrame(main, 0);
    EXPECT_EQ(kinds(g), "c1 s");

    // Later it fades: the new band from 0 to 1, the old one from 1 to 0, over "fade-time".
    shared->setCurrentTime(5.0);
    ASSERT_EQ(set(g, "current-graph", "0"), "");
    EXPECT_TRUE(g->isFading());
    EXPECT_EQ(g->fadeAlpha(), 0.0);
    paintFrame(main, 0);
    ASSERT_EQ(kinds(g), "c0 f1 s");
    EXPECT_EQ(g->curve(0).opacity(0.0), 0.0);
    EXPECT_EQ(g->curve(1).opacity(0.0), 1.0);
    tick(g, 5.05);
    EXPECT_NEAR(g->fadeAlpha(), 0.5, 1e-9);
    EXPECT_NEAR(g->curve(0).opacity(g->fadeAlpha()), 0.5, 1e-9);
    tick(g, 5.11);
    EXPECT_FALSE(g->isFading());
    EXPECT_EQ(g->fadeAlpha(), 1.0);
    EXPECT_EQ(g->previousHighlighted().count(), 0);
    EXPECT_EQ(g->previousGraph(), -1);

    // A group change resets the switch clock: the next switch shows at once.
    ASSERT_EQ(errorText(at<CObject>("groupsel")->sendEvent(CString("group-change"))), "");
    EXPECT_FALSE(g->isFading());
    EXPECT_EQ(g->currentGraph(), 0);

    // Show-all draws every band, the others at half opacity.
    ASSERT_EQ(set(g, "is-show-all-graphs", "true"), "");
    paintFrame(main, 0);
    ASSERT_EQ(kinds(g), "c0 f1 s");
    EXPECT_EQ(g->curve(1).opacity(1.0), 0.5);
}

TEST_F(CGraphViews, VerticesLieOnTheGainRangeAndAnswerTheSurfacesQuestions)
{
    CGraph* g = makeGraph();
    ASSERT_NE(g, nullptr);
    CView* main = show(400, 200);
    ASSERT_EQ(kinds(g), "s");
    const CGraph::CCurve& sum = g->curve(0);
    ASSERT_EQ(sum.vertices.count(), 400);
    const CDoubleArray* db = response->getSummaryResponse(false);
    ASSERT_NE(db, nullptr);
    const int32_t peak = response->gridIndexOf(1000.0);
    EXPECT_NEAR((*db)[peak], 0.0, 1e-9) << "two unity bands at their centre";
    for (int32_t j : {0, 57, peak, 399}) {
        EXPECT_EQ(sum.vertices[j].x, double(j));
        EXPECT_NEAR(sum.vertices[j].y, (10.0 - (*db)[j]) / 40.0 * 200.0, 1e-9) << j;
    }

    bool found = false;
    const double x = double(peak) / 399.0;  // the vertex's place along the curve
    const double v = g->getCurveValue(-1, x, &found, -1.0);
    EXPECT_TRUE(found);
    EXPECT_NEAR(v, ((*db)[peak] + 30.0) / 40.0, 1e-9) << "the summed response's peak as a fraction of the height";
    EXPECT_EQ(g->getCurveValue(-1, 1.5, &found, -7.0), -7.0);
    EXPECT_FALSE(found);
    EXPECT_EQ(g->getCurveValue(0, x, &found, -7.0), -7.0) << "band 0 is not drawn";

    CPolyPoint nearest{0, 0};
    const double d = g->findNearestCurvePoint(CPolyPoint{double(peak), sum.vertices[peak].y - 5.0}, &nearest, false, 12.0);
    EXPECT_NEAR(d, 5.0, 0.5);
    EXPECT_NEAR(nearest.x, peak, 1.0);
    EXPECT_EQ(g->findNearestCurvePoint(CPolyPoint{double(peak), 0.0}, &nearest, true, 12.0), 12.0)
        << "no current band";

    // Painted: the summed response in its slot's colour at its peak, not a row above.
    paintFrame(main, 0);
    const int y = int(std::lround(sum.vertices[peak].y));
    EXPECT_LE(channelDistance(pixelAt(main, peak, y), rgb(summary)), 8);
    EXPECT_EQ(pixelAt(main, peak, y - 4), rgb(back));
}

TEST_F(CGraphViews, HighlightedBandsGetAreasInTheirHuesFadingToTheZeroLine)
{
    ASSERT_EQ(buildWindow({DefNode::object("graphtest:surface", "surface",
                                           {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}}),
                           graphNode("graph", {{"control-surface", "^surface"},
                                               {"colorized-bands-opacity", "0.5"},
                                               {"current-graph", "0"}})},
                          400, 200),
              "");
    auto* surface = at<CSurfaceProbe>("main.surface");
    auto* g = at<CGraph>("main.graph");
    ASSERT_TRUE(surface && g);
    CView* main = show(400, 200);
    EXPECT_GT(surface->graphUpdates, 0) << "told of the rebuilt curves";
    ASSERT_EQ(kinds(g), "c0 s");
    ASSERT_EQ(g->preparedCount(), 3) << "band 0's area, then the two lines";
    EXPECT_EQ(g->preparedFill(0).count, 400);

    // Band 0 peaks at 0 dB, a quarter down; the zero line is half-way. Below the curve the
    // area shows red, weaker toward the zero line; above it nothing.
    const int32_t peak = response->gridIndexOf(1000.0);
    const uint32_t near = pixelAt(main, peak, 60), far = pixelAt(main, peak, 90);
    EXPECT_NE(near, rgb(back));
    EXPECT_GT(near & 255, (near >> 8) & 255) << "red in the low byte";
    EXPECT_GT(near & 255, far & 255) << "fading toward the zero line";
    EXPECT_EQ(pixelAt(main, peak, 40), rgb(back));

    // Without colorized bands: lines only, in their slots' colours.
    surface->colorized = false;
    ASSERT_EQ(errorText(g->runEvent(CString("colorized-bands-enable-changed"))), "");
    main->invalidate();
    paintFrame(main, 0);
    EXPECT_EQ(g->preparedCount(), 2);
    EXPECT_EQ(pixelAt(main, peak, 60), rgb(back));

    // A band's kind changed: its weighted curve, fresh before, expires with the next frame.
    shared->setCurrentTime(3.0);
    response->filter(0)->gainPaintTime = 3.0;
    EXPECT_NE(response->getWeightedResponse(0), nullptr);
    CAttrMap params;
    params.getOrAdd("index").setInt(0);
    ASSERT_EQ(errorText(g->runEvent(CString("band-mode-changed"), params)), "");
    EXPECT_EQ(response->filter(0)->gainPaintTime, 3.0 - 0.35);
    shared->setCurrentTime(3.02);
    EXPECT_EQ(response->getWeightedResponse(0), nullptr);
}

TEST_F(CGraphViews, AnEmptyResponseDrawsNothingOrAFlatLine)
{
    ASSERT_EQ(set(at<CObject>("response.filter-count-param"), "shared-attribute-value", "0"), "");
    ASSERT_EQ(buildWindow({graphNode("hidden"), graphNode("flat", {{"is-empty-filter-response-shown", "true"}})}, 400, 200),
              "");
    auto* hidden = at<CGraph>("main.hidden");
    auto* flat = at<CGraph>("main.flat");
    ASSERT_TRUE(hidden && flat);
    CView* main = show(400, 200);
    EXPECT_EQ(response->filterCount(), 0);
    EXPECT_FALSE(hidden->prepareDraw());
    ASSERT_TRUE(flat->prepareDraw());
    ASSERT_EQ(flat->curveCount(), 1);
    EXPECT_FALSE(flat->curve(0).hasData);
    EXPECT_EQ(flat->curve(0).vertices[0].y, 100.0) << "half the view's height";
    paintFrame(main, 0);
    EXPECT_LE(channelDistance(pixelAt(main, 200, 100), rgb(summary)), 8);
}

}  // namespace
