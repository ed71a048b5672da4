// The editor's panels as its definition builds them, compared pixel for pixel with expected
// images: framed panels with a grain picture tiled over them (opaque and half-transparent), an
// inset area with its own gradient and light, a title gradient and the global light over
// each, at window scale 1 and 1.5, in every build of the row loops and of the spotlight; the
// grain's kept texture repainted as its record draws after each change it depends on.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "ControlsTestSupport.h"
#include "Other/CPixelBlend.h"
#include "UI/CKeptTextureSlot.h"
#include "UI/CRenderTileGrid.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CSpotlightBase.h"

using namespace qel;
using namespace qeltest;

namespace {

// A grain of 32 × 32 pixels at layer scale 2 in the set's texture: shades of grey at low,
// varying coverage, as the shipped grain is drawn. A second one of the same size, range
// "coarse", has clear and opaque specks as well (runs of every kind).
std::string writeGrainImageSet()
{
    CImageSet set;
    std::mt19937 rng(5);
    for (int32_t number = 0; number < 2; ++number) {
        std::vector<uint8_t> px(32 * 32 * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            const uint8_t grey = uint8_t(rng() % 256);
            px[i] = px[i + 1] = px[i + 2] = grey;
            const uint32_t kind = number == 0 ? 0 : (i / 4 / 8) % 4;
            px[i + 3] = uint8_t(kind == 1 ? 0 : kind == 2 ? 255 : 20 + rng() % 60);
        }
        CImage* image = set.createImage(number);
        EXPECT_NE(image, nullptr);
        if (!image) return std::string();
        CError* e = image->addLayer()->setBitmap(0, px.data(), 32, 32, 32, 0.0, 2.0, 0, 0, 0, 0, 0, 2, true, 0, -1);
        EXPECT_EQ(e, nullptr) << errorText(e);
    }
    set.setRange(CString("coarse"), 1, 1);
    const std::string path = sceneDir() + "/panel-grain.is";
    CError* e = set.saveToFile(CString(path.c_str()));
    EXPECT_EQ(e, nullptr) << errorText(e);
    return path;
}

// The nine frame pieces (edges, corners with a tinted bottom-right one, the centre texture).
std::vector<CSolidImage> panelFrameImages()
{
    return {
        {4, 2, 0x202830}, {2, 4, 0x303840}, {3, 4, 0x181C20}, {4, 3, 0x404850}, {8, 7, 0x283038},
        {5, 8, 0, true},  {6, 5, 0x505860}, {7, 6, 0x384048}, {4, 4, 0x606060},
    };
}

class CPanelScene : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        paletteColor("Back", 24, 26, 30);
        paletteColor("Panel", 62, 64, 68);
        paletteColor("Area", 30, 30, 32);
        paletteColor("Grain", 106, 106, 106);
        paletteColor("Light", 120, 112, 100);
        addImageSet("frame", panelFrameImages());
        ASSERT_EQ(build(DefNode::object("imageset", "grain", {{"file", writeGrainImageSet()}})), "");
    }
    void TearDown() override
    {
        CKeptTextureSlot::setKeeps(true);
        // The builds the processor would run.
        CPixelBlend::useRows(CPixelBlend::processorRows());
        CSpotlightBase::useBlendWidth(CSpotlightBase::CBlendWidth::kWidest);
        CControlsFixture::TearDown();
    }

    static DefNode overlay(const std::string& tag, const std::string& name, Attrs attrs)
    {
        attrs.insert(attrs.begin(), {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"},
                                     {"is-decorative", "true"}, {"is-click-through", "true"}});
        return DefNode::object(tag, name, std::move(attrs));
    }
    static DefNode grain(const char* opacity)
    {
        return overlay("ui:picture", "texture",
                       {{"image-set", "ui.grain"}, {"color", "Grain"}, {"crop", "0"}, {"is-tiling-x", "true"},
                        {"is-tiling-y", "true"}, {"opacity", opacity}});
    }
    static DefNode globalLight()
    {
        return overlay("ui:spotlight-base", "light",
                       {{"color", "Light"}, {"center-x", "30%"}, {"center-y", "20%"}, {"use-window-size-center", "true"},
                        {"offset-x", "-75%"}, {"offset-y", "-75%"}, {"radius", "120"}, {"brightness", "1.0"}});
    }
    // Every view repainted, none restored from a backdrop, with or without kept textures.
    void repaintAll(CView* main, bool keep, CLinearBitmap& out)
    {
        CKeptTextureSlot::setKeeps(keep);
        CRenderTileGrid* grid = main->getRenderTileGrid();
        for (int i = 0; i < grid->tileCount(); ++i) grid->tileAt(i)->cachedViews.clear();
        markAll(main);
        paintFrame(main, 1);
        compose(main, out);
    }
    static void markAll(CView* v)
    {
        v->invalidate();
        for (int i = 0; i < v->childCount(); ++i)
            if (auto* child = dynamic_cast<CView*>(v->childAt(i))) markAll(child);
    }
    static Attrs frame(const char* color) { return {{"image-set", "ui.frame"}, {"color", color}, {"has-borders", "true"}, {"has-center", "true"}}; }

    // A title strip, a spectrum panel with its inset area and a side panel whose grain is half
    // transparent.
    std::vector<DefNode> panels()
    {
        return {
            box("ui:frame-base", "title", 4, 4, 312, 30, frame("Panel"),
                {grain("1"),
                 overlay("ui:gradient-base", "gradient",
                         {{"mult-top", "1.0"}, {"mult-center", "1.2"}, {"mult-bottom", "1.0"}, {"draw-opacity", "0.66"}}),
                 globalLight()}),
            box("ui:frame-base", "spectrum", 4, 38, 230, 158, frame("Panel"),
                {grain("1"),
                 box("ui:frame-base", "area", 6, 6, 218, 146, frame("Area"),
                     {overlay("ui:gradient-base", "gradient", {{"mult-top", "1.1"}, {"mult-center", "1.0"}, {"mult-bottom", "0.7"}}),
                      overlay("ui:spotlight-base", "light",
                              {{"color", "Light"}, {"center-x", "40%"}, {"center-y", "30%"}, {"offset-x", "0"},
                               {"offset-y", "0"}, {"radius", "65%"}, {"brightness", "0.25"}})}),
                 globalLight()}),
            box("ui:frame-base", "side", 238, 38, 78, 158, frame("Panel"), {grain("0.5"), globalLight()}),
        };
    }
};

}  // namespace

TEST_F(CPanelScene, PanelsMatchTheirExpectedImagesInEveryBuild)
{
    using Forms = CVectorForms<const CPixelRowOps*>;
    const Forms& rows = CPixelBlend::rowForms();
    using Width = CSpotlightBase::CBlendWidth;
    std::vector<Width> lights;
    for (Width w : {Width::kNarrow, Width::kWide, Width::kWidest})
        if (CSpotlightBase::useBlendWidth(w) == w) lights.push_back(w);
    for (int form = 0; form < Forms::kCount; ++form) {
        const CPixelRowOps* ops = rows.forms[form];
        if (!ops) continue;
        for (Width light : lights)
            for (double scale : {1.0, 1.5}) {
                SCOPED_TRACE(std::string(Forms::kNames[form]) + " rows, " +
                             (light == Width::kNarrow ? "narrow" : light == Width::kWide ? "wide" : "widest") + " light, scale " + std::to_string(scale));
                CPixelBlend::useRows(*ops);
                CSpotlightBase::useBlendWidth(light);
                ASSERT_EQ(buildWindow(panels(), 320, 200), "");
                CView* main = show(320, 200, scale, 1);
                CLinearBitmap window;
                compose(main, window);
                expectMatchesImage(scale == 1.0 ? "panel-scene" : "panel-scene-1.5", window);
                main->release();
            }
    }
}

TEST_F(CPanelScene, KeptGrainRepaintsAsItsRecordAfterEachChangeItDependsOn)
{
    ASSERT_EQ(buildWindow(panels(), 320, 200), "");
    CView* main = show(320, 200, 1.0, 1);
    const CTintedTexture* kept = at<CPicture>("main.title.texture")->keptTexture();
    ASSERT_NE(kept, nullptr) << "kept by the first frame";
    EXPECT_EQ(kept->buildCount(), 1);
    const struct {
        const char* change;
        std::function<void()> apply;
        bool rebuilds;
    } kSteps[] = {
        {"nothing", [] {}, false},
        {"tint", [&] { paletteColor("Grain", 150, 90, 40); }, true},
        {"scale 2", [&] { layout(main, 640, 400, 2.0); }, true},
        {"scale 1 again",
         [&] {
             main->getArea()->setScale(1.0, 1.0);
             layout(main, 320, 200, 1.0);
         },
         true},
        {"panel narrower",
         [&] {
             ASSERT_EQ(errorText(at<CView>("main.spectrum")->setAttr(CString("width"), CString("170"), true)), "");
             layout(main, 320, 200, 1.0);
         },
         false},
        {"other grain of the same size",
         [&] {
             ASSERT_EQ(errorText(at<CView>("main.title.texture")->setAttr(CString("image-set-range"), CString("coarse"), true)), "");
         },
         true},
        {"tint back", [&] { paletteColor("Grain", 106, 106, 106); }, true},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.change);
        const int32_t builds = kept->buildCount();
        step.apply();
        CLinearBitmap withKept, withRecords;
        repaintAll(main, true, withKept);
        EXPECT_EQ(kept->buildCount() > builds, step.rebuilds);
        EXPECT_GT(kept->width(), 0) << "the grain is drawn from its kept texture";
        repaintAll(main, false, withRecords);
        ASSERT_EQ(withKept.width(), withRecords.width());
        ASSERT_EQ(withKept.height(), withRecords.height());
        int differing = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < withKept.height(); ++y)
            for (int x = 0; x < withKept.width(); ++x)
                if (withKept.pixel(x, y) != withRecords.pixel(x, y) && differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY;
    }
    main->release();
}
