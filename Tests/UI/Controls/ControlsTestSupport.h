// Painting the controls in tests: image sets of solid rectangles (colour layers drawn as they
// are, or masks tinted through a colour slot) written with the image pipeline's writer, a
// window whose root fills "Back", pixel and whole-window reads, and definitions built with
// every line of a failure.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "../PaintTestSupport.h"

namespace qeltest {

// 0xRRGGBB as the tile bitmap holds it (red in the low byte), without the fourth byte.
constexpr uint32_t word(uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

// One image of one layer: `width` × `height` pixels of `rgb` (its first column `firstColumn`
// when that is not negative) at layer scale `scale`; a mask takes its slot's colour at `shade`.
// Width 0: an image without layers (a missing image).
struct CSolidImage {
    int width = 0;
    int height = 0;
    uint32_t rgb = 0;
    bool mask = false;
    int slot = 0;
    int shade = 255;
    double scale = 1.0;
    int64_t firstColumn = -1;
};

using Ranges = std::vector<std::tuple<std::string, int, int>>;

// `base` with each attribute of `changes` replacing the one of the same name, or added.
inline Attrs withAttrs(Attrs base, const Attrs& changes)
{
    for (const auto& c : changes) {
        auto same = std::find_if(base.begin(), base.end(), [&](const auto& a) { return a.first == c.first; });
        if (same != base.end())
            same->second = c.second;
        else
            base.push_back(c);
    }
    return base;
}

inline std::string writeSolidImageSet(const std::string& name, const std::vector<CSolidImage>& images,
                                      const Ranges& ranges = {})
{
    qel::CImageSet set;
    for (size_t i = 0; i < images.size(); ++i) {
        const CSolidImage& s = images[i];
        qel::CImage* image = set.createImage(int32_t(i));
        EXPECT_NE(image, nullptr);
        if (!image || s.width == 0) continue;
        std::vector<uint8_t> px(size_t(s.width) * size_t(s.height) * 4);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const uint32_t c = x == 0 && s.firstColumn >= 0 ? uint32_t(s.firstColumn) : s.rgb;
                uint8_t* p = &px[(size_t(y) * size_t(s.width) + size_t(x)) * 4];
                p[0] = uint8_t(c);  // blue first in the source
                p[1] = uint8_t(c >> 8);
                p[2] = uint8_t(c >> 16);
                p[3] = 255;
            }
        qel::CError* e = image->addLayer()->setBitmap(s.slot, px.data(), s.width, s.height, 32, 0.0, s.scale, 0, 0, 0, 0,
                                                       0, s.mask ? 1 : 4, false, 0, s.shade);
        EXPECT_EQ(e, nullptr) << errorText(e);
    }
    for (const auto& [range, first, last] : ranges) set.setRange(qel::CString(range.c_str()), first, last);
    const std::string path = sceneDir() + "/" + name + ".is";
    qel::CError* e = set.saveToFile(qel::CString(path.c_str()));
    EXPECT_EQ(e, nullptr) << errorText(e);
    return path;
}

class CControlsFixture : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        back = paletteColor("Back", 0, 0, 0);
    }

    // The image set "ui.<name>".
    void addImageSet(const std::string& name, const std::vector<CSolidImage>& images, const Ranges& ranges = {})
    {
        const std::string file = writeSolidImageSet(name, images, ranges);
        ASSERT_EQ(build(DefNode::object("imageset", name, {{"file", file}})), "");
    }
    // A window of w × h design units whose root "main" fills "Back".
    std::string buildWindow(std::vector<DefNode> children, int w = 240, int h = 144, Attrs attrs = {})
    {
        attrs.insert(attrs.begin(), {{"width", std::to_string(w)}, {"height", std::to_string(h)}, {"color", "Back"}});
        return build(rootView(std::move(children), std::move(attrs), "viewtest:swatch"));
    }
    // Every line of a failure to build `def`.
    std::vector<std::string> buildLines(const DefNode& def)
    {
        const std::vector<uint8_t> bytes = DefinitionWriter::compile(DefNode::object("", "", {}, {def}));
        qel::CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        return errorLines(bridge->loadXMLDataStream(&reader, "views.xml", false));
    }
    // Lays the window out at `scale` for its size and paints one frame.
    qel::CView* show(int w = 240, int h = 144, double scale = 1.0, int workers = 0)
    {
        qel::CView* main = at("main");
        layout(main, w * scale, h * scale, scale);
        paintFrame(main, workers);
        return main;
    }
    static uint32_t pixelAt(qel::CView* root, int x, int y)
    {
        const qel::CRenderTileGrid* g = root->getRenderTileGrid();
        const qel::CRenderJob* t = g->tile(x / g->tileWidth(), y / g->tileHeight());
        return t->bitmap.pixel(x - t->tileRect.x, y - t->tileRect.y) & 0xFFFFFF;
    }
    static uint32_t rgb(const qel::CColor* c, int shade = 255) { return c->shadePixel(shade) & 0xFFFFFF; }

    qel::CColor* back = nullptr;
};

// The window as expected: `w` × `h` pixels of one word, rectangles painted over it in order.
class CExpectedWindow {
public:
    CExpectedWindow(int w, int h, uint32_t background) : m_w(w), m_h(h), m_px(size_t(w) * size_t(h), background) {}
    void fill(int x, int y, int w, int h, uint32_t v)
    {
        for (int j = std::max(0, y); j < std::min(m_h, y + h); ++j)
            for (int i = std::max(0, x); i < std::min(m_w, x + w); ++i) m_px[size_t(j) * size_t(m_w) + size_t(i)] = v;
    }
    // "x,y: got G want W" for each differing pixel (at most `limit`), so a failure shows where.
    std::string diff(const qel::CLinearBitmap& window, int limit = 8) const
    {
        std::string out;
        int n = 0;
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x) {
                const uint32_t got = window.pixel(x, y) & 0xFFFFFF, want = m_px[size_t(y) * size_t(m_w) + size_t(x)];
                if (got == want) continue;
                if (n++ < limit) {
                    char line[96];
                    std::snprintf(line, sizeof line, "%d,%d: got %06x want %06x; ", x, y, unsigned(got), unsigned(want));
                    out += line;
                }
            }
        if (n > limit) out += std::to_string(n - limit) + " more";
        return out;
    }

private:
    int m_w;
    int m_h;
    std::vector<uint32_t> m_px;
};

}  // namespace qeltest
