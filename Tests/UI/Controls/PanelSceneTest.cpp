// The editor's panels as its definition builds them, compared pixel for pixel with expected
// images: framed panels with a grain picture tiled over them (opaque and half-transparent), an
// inset area with its own gradient and light, a title gradient and the global light over
// each, at window scale 1 and 1.5, in every build of the row loops and of the spotlight.
#include <gtest/gtest.h>

#include <random>

#include "ControlsTestSupport.h"
#include "Other/CPixelBlend.h"
#include "UI/Controls/CSpotlightBase.h"

using namespace qel;
using namespace qeltest;

namespace {

// A grain of 32 × 32 pixels at layer scale 2 in the set's texture: shades of grey at low,
// varying coverage, as the shipped grain is drawn.
std::string writeGrainImageSet()
{
    CImageSet set;
    std::mt19937 rng(5);
    std::vector<uint8_t> px(32 * 32 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        const uint8_t grey = uint8_t(rng() % 256);
        px[i] = px[i + 1] = px[i + 2] = grey;
        px[i + 3] = uint8_t(20 + rng() % 60);
    }
    CImage* image = set.createImage(0);
    EXPECT_NE(image, nullptr);
    CError* e = image->addLayer()->setBitmap(0, px.data(), 32, 32, 32, 0.0, 2.0, 0, 0, 0, 0, 0, 2, true, 0, -1);
    EXPECT_EQ(e, nullptr) << errorText(e);
    const std::string path = sceneDir() + "/panel-grain.is";
    e = set.saveToFile(CString(path.c_str()));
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
