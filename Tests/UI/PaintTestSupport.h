// Offscreen painting for the view tests: small controls that draw with the view's drawing
// calls (a colour swatch, an image, a curve over a gradient area, a text placeholder), an
// image set built with the image pipeline's writer, and a frame driver that does what the
// window renderer will do: drain the redraw marks into the tile grid, prepare the views on
// this thread, paint the dirty tiles on N worker threads and put the tiles together.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../Other/GfxTestSupport.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPolyFill.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CRenderJob.h"
#include "UI/CRenderTileGrid.h"
#include "UI/CViewRegion.h"
#include "ViewTestSupport.h"

namespace qeltest {

// Fills its area with named colour 0 of the state it is painted in, at the "shade" shade;
// with "is-opaque" it declares the fill opaque. Counts its draws and keeps their rectangles.
class CSwatchView : public qel::CView {
public:
    bool prepareDraw() override
    {
        m_shade = getAttrString("shade").isEmpty() ? 255 : getAttrInt("shade");
        ++prepares;
        if (getAttrBool("is-opaque")) setOpaqueRegion(1);
        return !getAttrBool("draws-nothing");
    }
    void draw(qel::CRenderJob& job) override
    {
        fillRegion(job, 1, getColor(job, 0), m_shade);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++draws;
        const qel::CPixelRect& r = job.repaintRect;
        repaints.push_back({job.tileRect.x + r.x, job.tileRect.y + r.y, r.width, r.height});
        states.insert(job.colorState);
        if (!pthread_equal(pthread_self(), CRecorder::s_mainThread)) drewOnWorker = true;
    }
    std::atomic<int> prepares{0};
    int draws = 0;
    std::vector<qel::CPixelRect> repaints;  // window pixels
    std::set<int> states;
    bool drewOnWorker = false;

private:
    std::mutex m_mutex;
    int32_t m_shade = 255;
};

// Image "image" of its set (relative to the current range), aligned by "align-h" and
// "align-v" (-1, 0, 1) in its area, repeated with "repeat-across" and "repeat-down".
class CImageView : public qel::CView {
public:
    bool prepareDraw() override
    {
        const int32_t number = getAttrInt("image");
        prepareImage(prepared, number, true, false, nullptr, 1.0);
        x = y = 0;
        getAlignedImageCoords(number, true, getAttrInt("align-h"), getAttrInt("align-v"), 1, &x, &y);
        across = getAttrBool("repeat-across");
        down = getAttrBool("repeat-down");
        return prepared.layerCount > 0;
    }
    void draw(qel::CRenderJob& job) override { drawPreparedImage(job, prepared, x, y, 1, across, down); }
    qel::CPreparedImageLayers prepared;
    int32_t x = 0, y = 0;
    bool across = false, down = false;
};

// A curve of one point per pixel column across its area, over a gradient area with
// "gradient" set, in colour slot 0.
class CCurveView : public qel::CView {
public:
    bool prepareDraw() override
    {
        const qel::CViewRect& r = getTotalRect();
        points.clear();
        const int n = int(r.width);
        const double phase = getAttrDouble("phase");
        for (int i = 0; i < n; ++i)
            points.push_back({r.x + i + 0.5, r.y + r.height * (0.5 + 0.35 * std::sin(i * 0.07 + phase))});
        fill = qel::CPolyFill();
        fill.points = points.data();
        fill.count = int32_t(points.size());
        fill.color = getColors()->getSlotColor(0);
        fill.opacity = 1.0;
        setupPolyFill(fill, true, true, getAttrBool("gradient"), false, 0.15, 0.9, 0.35);
        return true;
    }
    void draw(qel::CRenderJob& job) override { drawPolyFill(job, fill); }
    std::vector<qel::CPolyPoint> points;
    qel::CPolyFill fill;
};

// Where a text view will draw its lines: a dim box in colour 0, one line per text row in
// colour 1 and a frame of straight lines.
class CTextPlaceholder : public qel::CView {
public:
    qel::CError* init() override
    {
        if (qel::CError* e = qel::CView::init()) return e;
        if (!sharesColors()) getColors()->setColorName(1, "Ink");
        return nullptr;
    }
    bool prepareDraw() override
    {
        const qel::CPixelRect& r = getRegion(1)->own;
        box = r;
        return true;
    }
    void draw(qel::CRenderJob& job) override
    {
        fillRegion(job, 1, getColor(job, 0), 64);
        qel::CColor* ink = getColor(job, 1);
        for (int32_t y = box.y + 4; y < box.bottom() - 3; y += 6)
            drawStraightLine(job, box.x + 3, y, box.right() - 4 - (y % 5) * 3, y, ink, 255, 1.0);
        const int32_t r = box.right() - 1, b = box.bottom() - 1;
        drawStraightLine(job, box.x, box.y, r, box.y, ink, 200, 1.0);
        drawStraightLine(job, box.x, b, r, b, ink, 200, 1.0);
        drawStraightLine(job, box.x, box.y, box.x, b, ink, 200, 1.0);
        drawStraightLine(job, r, box.y, r, b, ink, 200, 1.0);
    }
    qel::CPixelRect box;
};

inline void registerPaintTestTypes()
{
    registerViewTestTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // Image sets may be bound already by the UI classes' registration.
        const qel::CCreatorTables::CRow* imageSet = qel::CCreatorTables::findRow("imageset");
        qel::CObjectCreator known = nullptr;
        qel::CClassInfo* knownInfo = nullptr;
        const bool imageSetBound = qel::CClassInfo::findCreator(qel::CString("imageset"), &known, &knownInfo);
        const qel::CCreatorTableEntry table[] = {
            {imageSetBound ? "viewtest:imageset" : "imageset", imageSet->creator, imageSet->registration},
            {"viewtest:swatch", QEL_CREATOR(CSwatchView), qel::CView::registerHandlers},
            {"viewtest:image", QEL_CREATOR(CImageView), qel::CView::registerHandlers},
            {"viewtest:curve", QEL_CREATOR(CCurveView), qel::CView::registerHandlers},
            {"viewtest:text", QEL_CREATOR(CTextPlaceholder), qel::CView::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr) << errorText(e);
        qel::CError::release(e);
    });
}

// A view at (x, y) of size w × h inside its parent (design units).
inline DefNode box(const std::string& tag, const std::string& name, double x, double y, double w, double h,
                   Attrs attrs = {}, std::vector<DefNode> children = {})
{
    Attrs a = {{"placement", "overlay"},
               {"alignment-h", "left"},
               {"alignment-v", "top"},
               {"outer-border", "l" + std::to_string(x) + " t" + std::to_string(y)},
               {"width", std::to_string(w)},
               {"height", std::to_string(h)}};
    a.insert(a.end(), attrs.begin(), attrs.end());
    return DefNode::object(tag, name, std::move(a), std::move(children));
}

// 32-bit source pixels (blue, green, red, alpha): a disc with a soft edge in `rgb`, a ring
// of the opposite colour, transparent outside.
inline std::vector<uint8_t> discPixels(int size, int r, int g, int b)
{
    std::vector<uint8_t> px(size_t(size) * size * 4);
    const double c = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c) / (size / 2.0);
            uint8_t* p = &px[(size_t(y) * size + x) * 4];
            const bool ring = d > 0.7 && d < 0.85;
            p[0] = uint8_t(ring ? 255 - b : b);
            p[1] = uint8_t(ring ? 255 - g : g);
            p[2] = uint8_t(ring ? 255 - r : r);
            p[3] = uint8_t(d < 0.9 ? 255 : d < 1.0 ? (1.0 - d) * 2550 : 0);
        }
    return px;
}

// A set of four images made and saved as the resource generator does: 0 a colour disc of 24
// pixels at scale 1 (a run-length layer, drawn as it is), 1 a coverage-mask disc in the
// texture (tinted by slot 0), 2 a shaded disc in the texture with a mask in slot 1 on top,
// 3 a small colour disc in the texture; range "alt" starts at 2. Texture layers are made at
// scale 2, so at window scale 1 they are drawn resampled to half their size.
inline std::string writeTestImageSet(const std::string& name)
{
    qel::CImageSet set;
    const std::vector<uint8_t> disc = discPixels(48, 230, 140, 40);
    auto add = [&](int number, int slot, const std::vector<uint8_t>& px, int size, int bpp, bool texture, double scale) {
        qel::CImage* image = number < set.imageCount() && set.image(number) ? set.image(number) : set.createImage(number);
        EXPECT_NE(image, nullptr);
        qel::CImageLayer* layer = image->addLayer();
        qel::CError* e = layer->setBitmap(slot, px.data(), size, size, 32, 0.0, scale, 0, 0, 0, 0, 0, bpp, texture, 0, -1);
        EXPECT_EQ(e, nullptr) << errorText(e);
    };
    add(0, 0, discPixels(24, 230, 140, 40), 24, 4, false, 1.0);
    add(1, 0, disc, 48, 1, true, 2.0);
    add(2, 0, disc, 48, 2, true, 2.0);
    add(2, 1, discPixels(48, 10, 10, 10), 48, 1, true, 2.0);
    add(3, 0, discPixels(20, 40, 200, 90), 20, 4, true, 2.0);
    set.setRange("alt", 2, 3);
    const std::string path = sceneDir() + "/" + name + ".is";
    qel::CError* e = set.saveToFile(qel::CString(path.c_str()));
    EXPECT_EQ(e, nullptr) << errorText(e);
    return path;
}

class CPaintFixture : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        registerPaintTestTypes();
        paletteColor("Panel", 40, 44, 52);
        paletteColor("Panel_Hover", 90, 60, 160);
        paletteColor("Disabled", 128, 128, 128);
        paletteColor("DisabledText", 160, 160, 160);
    }
    void TearDown() override
    {
        if (shared) shared->releasePreparedImages();
        CViewFixture::TearDown();
    }

    qel::CColor* paletteColor(const char* name, int r, int g, int b, double opacity = 1.0)
    {
        qel::CColor c;
        qel::CColor::buildRamp(c, r, g, b);
        c.setOpacity(opacity);
        palette->setColor(name, c);
        return palette->findColor(name);
    }

    // Lays the window out at `scale` and builds its tiles for width × height pixels.
    void layout(qel::CView* root, double width, double height, double scale = 1.0)
    {
        if (scale != 1.0) root->getArea()->setScale(scale, 1.0);
        ASSERT_EQ(errorText(root->updateViewArea()), "");
        drainRedraws(root);
        root->getRenderTileGrid()->setup(root, width, height, scale);
    }

    // One frame: redraw marks into the grid, views prepared here, dirty tiles painted on
    // `workers` threads beside this one. Returns the number of tiles painted.
    int paintFrame(qel::CView* root, int workers)
    {
        qel::CRenderTileGrid* grid = root->getRenderTileGrid();
        EXPECT_EQ(errorText(root->updateViewArea()), "");
        qel::CViewLayoutQueues* q = root->getArea()->getLayoutQueues();
        if (qel::CViewAreaList* list = q->takeList(qel::CViewLayoutQueues::kRedrawList)) {
            for (int32_t s = 0; s < list->slotCount(); ++s) {
                auto* v = list->at(s) ? dynamic_cast<qel::CView*>(qel::CViewBasePlacement::fromArea(list->at(s))) : nullptr;
                if (!v) continue;
                qel::CArray<qel::CViewRect, 8> rects;
                v->collectRedrawRects(rects);
                for (const qel::CViewRect& r : rects) grid->invalidateRect(r, v);
            }
            qel::CViewLayoutQueues::releaseList(list);
        }
        shared->releasePreparedImages();
        grid->queueDirtyJobs(++m_frame);
        shared->runPreparePass(workers);
        const int tiles = grid->queuedJobCount();
        auto run = [grid] {
            while (qel::CRenderJob* job = grid->takeJob(nullptr)) qel::CRenderTileGrid::paintJob(job);
        };
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i) threads.emplace_back(run);
        run();
        for (std::thread& t : threads) t.join();
        grid->clearDirtyRect();
        return tiles;
    }

    // A pixel of the window as the tiles hold it (red, green, blue).
    uint32_t pixelAt(qel::CView* root, int x, int y)
    {
        const qel::CRenderTileGrid* g = root->getRenderTileGrid();
        const qel::CRenderJob* t = g->tile(x / g->tileWidth(), y / g->tileHeight());
        return t->bitmap.pixel(x - t->tileRect.x, y - t->tileRect.y) & 0xFFFFFF;
    }

    // The window as the tiles hold it.
    static void compose(qel::CView* root, qel::CLinearBitmap& out)
    {
        const qel::CRenderTileGrid* grid = root->getRenderTileGrid();
        int w = 0, h = 0;
        for (int i = 0; i < grid->tileCount(); ++i) {
            const qel::CRenderJob* t = grid->tileAt(i);
            w = std::max(w, t->tileRect.x + t->localRect.width);
            h = std::max(h, t->tileRect.y + t->localRect.height);
        }
        blank(out, w, h);
        for (int i = 0; i < grid->tileCount(); ++i) {
            const qel::CRenderJob* t = grid->tileAt(i);
            for (int y = 0; y < t->localRect.height; ++y)
                for (int x = 0; x < t->localRect.width; ++x)
                    out.row(t->tileRect.y + y)[t->tileRect.x + x] = t->bitmap.pixel(x, y);
        }
    }

    int m_frame = 0;
};

}  // namespace qeltest
