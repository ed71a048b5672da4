// The editor-like scene the paint benchmarks draw: a 1280 × 800 window of 200 views (panels,
// buttons, labels, meters, four images of a texture-backed image set, two curves over a
// spectrum area), its colours and its image set, and a description from which a tree is
// built. Benchmark code; one thread builds it.
#pragma once

#include <unistd.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../Support/BenchSupport.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPolyFill.h"
#include "UI/CDynamicPalette.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CRenderJob.h"
#include "UI/CView.h"
#include "UI/CViewColors.h"
#include "UI/CViewRegion.h"
#include "UI/CWindowSharedData.h"

namespace benchscene {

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

struct Node {
    const char* tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
};

Node at(const char* tag, const std::string& name, double x, double y, double w, double h,
        std::vector<std::pair<std::string, std::string>> attrs = {}, std::vector<Node> children = {})
{
    std::string border("l");
    border.append(std::to_string(x)).append(" t").append(std::to_string(y));
    std::vector<std::pair<std::string, std::string>> a = {
        {"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"},
        {"outer-border", border},
        {"width", std::to_string(w)}, {"height", std::to_string(h)}};
    a.insert(a.end(), attrs.begin(), attrs.end());
    return Node{tag, name, std::move(a), std::move(children)};
}

// The scene's own types: a plain object, the window state, the palette and the drawing views
// above. Once per program.
inline void registerSceneTypes()
{
    const CCreatorTableEntry table[] = {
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

// As the definition reader builds a child: attributes first (handlers queued), then init,
// the queued handlers, the children, initChilds.
inline CObject* build(CObject* owner, const Node& n)
{
    CObject* o = nullptr;
    CError* e = owner->addChild(&o, CString(n.tag), CString(n.name.c_str()), false);
    for (const auto& [k, v] : n.attrs)
        if (!e) e = o->setAttr(CString(k.c_str()), CString(v.c_str()), false);
    if (!e) e = o->init();
    if (!e) e = o->initAttrs();
    for (const Node& c : n.children)
        if (!e && !build(o, c)) e = QEL_ERROR(nullptr, CString(), "@qelstr_EditorScene_build_Child Child failed.");
    if (!e) e = o->initChilds();
    if (e) {
        CError::report(e);
        return nullptr;
    }
    return o;
}

inline int countViews(const Node& n)
{
    int count = n.tag[0] == 'b' ? 1 : 0;
    for (const Node& c : n.children) count += countViews(c);
    return count;
}

inline std::vector<uint8_t> knob(int size, int r, int g, int b)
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

// The scene's tree: 1 root ("main", type "bench:fill") + 200 views, with the types
// "bench:fill", "bench:label", "bench:image" (of the image set at "ui.is") and "bench:curve".
inline Node editorScene()
{
    // 1 root + 200 views.
    std::vector<Node> views;
    std::vector<Node> top;
    for (int i = 0; i < 24; ++i)
        top.push_back(at("bench:fill", qelbench::indexedName("b", i), 8 + i * 52, 6, 46, 28, {{"color", "Button"}},
                         {at("bench:label", "t", 4, 8, 38, 12, {{"color", "Label"}})}));
    views.push_back(at("bench:fill", "top", 0, 0, 1280, 40, {{"color", "Panel"}}, top));  // 49
    std::vector<Node> side;
    for (int i = 0; i < 20; ++i) {
        side.push_back(at("bench:label", qelbench::indexedName("l", i), 8, 8 + i * 34, 70, 14, {{"color", "Label"}}));
        side.push_back(at("bench:fill", qelbench::indexedName("m", i), 84, 10 + i * 34, 90 + (i * 37) % 80, 10,
                          {{"color", "Meter"}}));
    }
    views.push_back(at("bench:fill", "side", 0, 40, 190, 760, {{"color", "Panel"}}, side));  // 41
    std::vector<Node> spectrum;
    for (int i = 0; i < 30; ++i)
        spectrum.push_back(at("bench:fill", qelbench::indexedName("grid", i), 10 + i * 34, 0, 1, 560, {{"color", "Glass"}}));
    spectrum.push_back(at("bench:curve", "area", 0, 0, 1070, 560, {{"gradient", "true"}, {"color-slots", "/Curve"}}));
    spectrum.push_back(at("bench:curve", "line", 0, 0, 1070, 560, {{"phase", "1.3"}, {"color-slots", "/Line"}}));
    for (int i = 0; i < 8; ++i)
        spectrum.push_back(at("bench:label", qelbench::indexedName("f", i), 20 + i * 130, 540, 60, 14,
                              {{"color", "Label"}, {"opacity", "0.7"}}));
    views.push_back(at("bench:fill", "spectrum", 200, 50, 1070, 560, {{"color", "Back"}}, spectrum));  // 41
    std::vector<Node> bottom;
    for (int i = 0; i < 4; ++i)
        bottom.push_back(at("bench:image", qelbench::indexedName("knob", i), 20 + i * 90, 20, 64, 64,
                            {{"image-set", "ui.is"}, {"image", std::to_string(i)}, {"color-slots", "/Meter"}}));
    for (int i = 0; i < 32; ++i)
        bottom.push_back(at("bench:label", qelbench::indexedName("v", i), 400 + (i % 8) * 105, 14 + (i / 8) * 36, 96, 14,
                            {{"color", "Label"}}));
    for (int i = 0; i < 32; ++i)
        bottom.push_back(at("bench:fill", qelbench::indexedName("s", i), 400 + (i % 8) * 105, 30 + (i / 8) * 36, 96, 12,
                            {{"color", i % 5 ? "Button" : "Meter"}, {"opacity", i % 7 ? "1" : "0.6"}}));
    views.push_back(at("bench:fill", "bottom", 200, 620, 1070, 170, {{"color", "Panel"}}, bottom));  // 69
    Node main{"bench:fill", "main",
              {{"is-root-view", "true"}, {"width", "1280"}, {"height", "800"}, {"color", "Back"}, {"window-alignment", "bottom"}}, views};
    return main;
}

// The scene's colours in `palette`.
inline void fillScenePalette(CDynamicPalette* palette)
{
    const struct {
        const char* name;
        int r, g, b;
    } kColors[] = {{"Back", 22, 24, 30},   {"Panel", 36, 40, 48},   {"Panel_Hover", 60, 64, 80},
                   {"Button", 58, 62, 74}, {"Label", 200, 204, 214}, {"Meter", 70, 200, 120},
                   {"Curve", 230, 170, 60}, {"Line", 90, 160, 240},  {"Glass", 120, 130, 150},
                   {"Disabled", 48, 50, 56},  {"DisabledText", 110, 112, 118}, {"SpotlightColor", 255, 248, 230}};
    for (const auto& c : kColors) {
        CColor color;
        CColor::buildRamp(color, c.r, c.g, c.b);
        palette->setColor(c.name, color);
    }
    // The light is a faint one.
    if (CColor* light = palette->findColor("SpotlightColor")) light->setOpacity(0.12);
}

// Four knob-like images in a texture, made at scale 2 as the shipped sets are, so that the
// window at scale 1 draws their resampled copies; saved to a new temporary file, whose path
// comes back.
inline std::string writeSceneImageSet()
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
    CError::report(set.saveToFile(CString(path)));
    return path;
}

}  // namespace benchscene
