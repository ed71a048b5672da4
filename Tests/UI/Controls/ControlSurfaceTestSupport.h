// Fixture of the control surface's tests: a real instance with a band set like the editor's
// (count, frequency, gain, bandwidth, dynamics, type, previous type, selected band, a reset trigger),
// bridges to them, frequency and gain ranges, and a control surface with one editable layer
// bound to them (or to the parameters a test names), laid out at 401 x 201 pixels. Mouse events are handed to the surface's slots.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "UI/CHIDInfo.h"
#include "UI/CMinMax.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CGraph.h"
#include "../UIParamTestSupport.h"
#include "ControlsTestSupport.h"

namespace qeltest {

// Puts normalised x-y pairs into a two-component parameter as all its elements; the error text.
inline std::string writeXYRows(qel::CUIParam* xy, const std::vector<std::pair<double, double>>& points)
{
    qel::CUIParamValueArray rows;
    for (const auto& [x, y] : points) {
        qel::CUIParamValue v;
        v[0] = x;
        v[1] = y;
        rows.append(v);
    }
    return errorText(xy->setNormalizedRows(0, rows.count(), rows, true, -1));
}

class ControlSurfaceFixture : public UIParamFixture {
protected:
    static constexpr double kWidth = 401.0;
    static constexpr double kHeight = 201.0;

    std::vector<ExtraParam> moreParams() const override
    {
        const char* eight1000 = "1000,1000,1000,1000,1000,1000,1000,1000";
        const char* eight0 = "0,0,0,0,0,0,0,0";
        return {
            {"cs-count", "Band count",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
              {"min-values", "0"}, {"max-values", "8"}, {"def-values", "0"}}},
            {"cs-freq", "Band frequency",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.freq"}, {"min-values", "20"},
              {"max-values", "20000"}, {"def-values", eight1000}}},
            {"cs-gain", "Band gain",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-24"},
              {"max-values", "24"}, {"def-values", eight0}}},
            {"cs-bw", "Band width",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
              {"max-values", "4"}, {"def-values", "1,1,1,1,1,1,1,1"}}},
            {"cs-dyn", "Band dynamics",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
              {"max-values", "1"}, {"def-values", "0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5"}}},
            {"cs-mode", "Band type",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
              {"max-values", "6"}, {"def-values", eight0}}},
            {"cs-prevmode", "Previous type",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
              {"min-values", "0"}, {"max-values", "6"}, {"def-values", "1"}}},
            {"cs-sel", "Selected band",
             {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
              {"min-values", "-1"}, {"max-values", "8"}, {"def-values", "0"}}},
            {"cs-reset", "Reset",
             {{"element-size", "1"}, {"is-single-group", "true"},
              {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"}, {"max-values", "1"},
              {"def-values", "0"}}},
        };
    }

    void SetUp() override
    {
        UIParamFixture::SetUp();
        ASSERT_EQ(load(DefNode::object("viewtest:window-shared-data", "window-shared-data")), "");
        ASSERT_EQ(load(testPalette()), "");
        ASSERT_EQ(load(DefNode::object("viewtest:window", "win")), "");
        for (const char* n : {"cs-count", "cs-freq", "cs-gain", "cs-bw", "cs-dyn", "cs-mode", "cs-prevmode", "cs-sel", "cs-reset"})
            bridgeTo(n);
        for (const std::string& n : moreBridges) bridgeTo(n);
        ASSERT_EQ(load(DefNode::object("ui:min-max", "range-freq", {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}})), "");
        ASSERT_EQ(load(DefNode::object("ui:min-max", "range-gain", {{"min", "-24"}, {"max", "24"}, {"scale-power", "1"}})), "");
        ASSERT_EQ(load(DefNode::object("ui:color-swatch", "swatch", {}, {DefNode::object("core:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "CSPoint2"}})})), "");
        auto p = [](const char* name, const char* bridge) { return uiParam(name, {{"bridge", bridge}}); };
        std::vector<DefNode> views;
        // Slider mode's tick rulers beside each bar.
        ASSERT_EQ(load(DefNode::templ("cstest:hairlines", "ui:view", {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}})), "");
        Attrs graphAttr = surfaceAttrs;
        graphAttr.push_back({"hairlines-tag", "cstest:hairlines"});
        if (withPictures) {
            // A point, its outlines (also as band hiding and the ends of a simple curve have
            // them), the rectangle's edges, and the knob, grooves and shadow of vertical sliders.
            std::vector<CSolidImage> images(421);
            for (int i : {0, 10, 20, 300, 310, 320, 400, 410, 420}) images[size_t(i)] = {20, 20, 0xffffff};
            images[50] = {20, 1, 0xffffff};
            images[60] = {1, 20, 0xffffff};
            images[100] = images[101] = images[105] = {30, 30, 0xffffff};
            images[102] = images[104] = {6, 6, 0xffffff};
            images[103] = {6, 400, 0xffffff};
            ASSERT_EQ(load(DefNode::object("imageset", "cs-images", {{"file", writeSolidImageSet("cs-images", images)}})), "");
            graphAttr.push_back({"image-set", "ui.cs-images"});
        }
        if (withGraph) {
            ASSERT_NO_FATAL_FAILURE(loadResponse());
            views.push_back(DefNode::object(
                "ui:graph", "graph",
                {{"placement", "overlay"}, {"width", "401"}, {"height", "201"}, {"fade-time", "0"},
                 {"group-selector", "ui.groupsel"}, {"filter-response", "ui.response"}, {"min-max-freq", "ui.range-freq"},
                 {"min-max-gain", "ui.range-gain"}, {"summary-color", "/CSSegment"}, {"current-graph", "-1"},
                 {"control-surface", "ui.main.cs"}}));
            for (const auto& a : Attrs{{"graph", "ui.main.graph"}, {"is-snap-add-band", "true"}, {"placement", "overlay"}})
                graphAttr.push_back(a);
        }
        std::vector<DefNode> params = layerParams;
        if (params.empty())
            params = {p("ui-param-count", "ui.cs-count-bridge"), p("ui-param-x", "ui.cs-freq-bridge"),
                      p("ui-param-y", "ui.cs-gain-bridge"), p("ui-param-bw", "ui.cs-bw-bridge"),
                      p("ui-param-dyn", "ui.cs-dyn-bridge"), p("ui-param-filter-mode", "ui.cs-mode-bridge"),
                      p("ui-param-prev-filter-mode", "ui.cs-prevmode-bridge"), p("ui-param-sel", "ui.cs-sel-bridge"),
                      p("ui-param-reset", "ui.cs-reset-bridge")};
        views.push_back(DefNode::object(
                      "ui:control-surface", "cs",
                      {{"color-swatch", "ui.swatch"}, {"interface-client", "ui.interface-client"},
                       {"add-band-auto-types", "0,100,5,  100,7000,1,  7000,96000,6"}, {"is-zooming-enabled", "true"},
                       {"max-dist-to-segment", "6"}, {"min-dist-to-segment-vertex", "11"}, {"width", "401"},
                       {"height", "201"}},
                      {DefNode::object("ui:control-surface-layer", "main",
                                       {{"is-editable", "true"}, {"is-vertical", "true"}, {"color", "1"},
                                        {"min-max-x", "ui.range-freq"}, {"min-max-y", "ui.range-gain"}},
                                       params)}));
        for (const auto& c : surfaceChildren) views.back().children.push_back(c);
        for (const auto& a : graphAttr) views.back().attrs.push_back(a);
        ASSERT_EQ(load(rootView(views, {{"width", "401"}, {"height", "201"}})), "");
        surface = at<qel::CControlSurface>("ui.main.cs");
        ASSERT_NE(surface, nullptr);
        const qel::CViewRect r{0.0, 0.0, kWidth, kHeight};
        ASSERT_EQ(errorText(surface->handleViewAreaUpdate(r, r)), "");
        if (withGraph) {
            graph = at<qel::CGraph>("ui.main.graph");
            ASSERT_NE(graph, nullptr);
            ASSERT_EQ(errorText(graph->handleViewAreaUpdate(r, r)), "");
        }
        editor.poll();
    }

    // One element of a parameter of group 0 on the audio side, as an automation would set it.
    void setElement(const std::string& rel, int32_t element, double value)
    {
        qel::CAudioParamEntry* e = param(rel);
        std::vector<double> v{value};
        e->setValue(changeOf(0, element, v, layoutOf(1)), nullptr, {});
    }

    // The audio side's band set: frequency and gain per band, then the count.
    void setBands(const std::vector<std::pair<double, double>>& bands)
    {
        for (size_t i = 0; i < bands.size(); ++i) {
            setElement("cs-freq", int32_t(i), bands[i].first);
            setElement("cs-gain", int32_t(i), bands[i].second);
            setElement("cs-mode", int32_t(i), 1.0);
        }
        setElement("cs-count", 0, double(bands.size()));
        editor.poll();
        ASSERT_EQ(errorText(surface->updateDrawnPoints()), "");
    }

    qel::CControlSurfaceStructs::CPoint* point(int32_t i) { return surface->getPoint({0, i}); }
    // A point's pixel position on the surface.
    double px(int32_t i) { return point(i)->x * (kWidth - 1.0); }
    double py(int32_t i) { return (1.0 - point(i)->y) * kHeight; }

    static qel::CAttrMap mouse(double x, double y, std::initializer_list<const char*> flags = {})
    {
        qel::CAttrMap m;
        m.setDouble("x", x);
        m.setDouble("y", y);
        for (const char* f : flags) m.setInt(f, 1);
        return m;
    }
    // The pointer at a point of the surface in the window's snapshot, which the drag trackers
    // read, as the window sets it before it hands a mouse event on.
    void pointerAt(double x, double y)
    {
        double wx = 0.0, wy = 0.0;
        surface->getWindowPos(&wx, &wy);
        qel::CHIDInfo& hid = surface->getHIDInfo();
        hid.cursorX = hid.originX = x + surface->getTotalRect().x + wx;
        hid.cursorY = hid.originY = y + surface->getTotalRect().y + wy;
    }
    std::string press(double x, double y, std::initializer_list<const char*> flags = {})
    {
        qel::CAttrMap m = mouse(x, y, flags);
        pointerAt(x, y);
        return errorText(surface->onMousePress(m));
    }
    std::string move(double x, double y, std::initializer_list<const char*> flags = {})
    {
        qel::CAttrMap m = mouse(x, y, flags);
        m.setInt("is-button-l", 1);
        m.setInt("button", 76);
        pointerAt(x, y);
        return errorText(surface->onMouseMove(m));
    }
    std::string release(double x, double y, std::initializer_list<const char*> flags = {})
    {
        qel::CAttrMap m = mouse(x, y, flags);
        pointerAt(x, y);
        std::string e = errorText(surface->onMouseRelease(m));
        editor.poll();
        return e;
    }

    // The bands' summed response as a graph beside the surface, which the surface snaps new
    // bands to and, in glued mode, stands its points on.
    void loadResponse()
    {
        ASSERT_EQ(load(DefNode::object("ui:global-settings", "global-settings")), "");
        ASSERT_EQ(load(DefNode::object("ui:param-group-selector", "groupsel")), "");
        ASSERT_EQ(load(DefNode::object("audio:fltgen-magnus", "bp", {{"type", "3"}})), "");
        ASSERT_EQ(load(DefNode::object("audio:fltgen-array", "gens", {},
                                       {DefNode::object("audio:fltgen-array-item", "i1", {{"index", "1"}, {"fltgen", "ui.bp"}})})),
                  "");
        auto p = [](const char* name, const char* bridge, const char* gen) {
            Attrs a = {{"bridge", bridge}};
            if (gen) a.push_back({"genname", gen});
            return uiParam(name, a);
        };
        ASSERT_EQ(load(DefNode::object("ui:filter-response", "response",
                                       {{"gen-array", "ui.gens"}, {"filter-count", "1"}, {"inactive-timeout", "0.35"},
                                        {"sample-rate-monitor", "ui.none"}, {"combo-mode", "sum"}, {"combo-mode-peak", "max"}},
                                       {p("freq-param", "ui.cs-freq-bridge", "freq"), p("gain-param", "ui.cs-gain-bridge", "gain"),
                                        p("bw-param", "ui.cs-bw-bridge", "bw"), p("filter-count-param", "ui.cs-count-bridge", nullptr),
                                        p("filter-type-param", "ui.cs-mode-bridge", nullptr)})),
                  "");
    }

    bool withGraph = false;
    bool withPictures = false;
    Attrs surfaceAttrs;  // more attributes of the surface
    std::vector<DefNode> layerParams;  // the layer's UI parameters instead of the band set
    std::vector<std::string> moreBridges;  // bridges ("<name>-bridge") the layer's parameters need
    std::vector<DefNode> surfaceChildren;  // more children of the surface
    qel::CControlSurface* surface = nullptr;
    qel::CGraph* graph = nullptr;
};

}  // namespace qeltest
