// Render workers painting tiles of the same views at once, frame after frame, while those
// views cross-fade between colour states, share a colour table and draw images and curves:
// every frame gives the pixels of a single thread, and no worker writes what another reads
// (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include "PaintTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CViewPaintStress : public CPaintFixture {};

}  // namespace

TEST_F(CViewPaintStress, WorkersPaintSharedViewsAsOneThreadDoes)
{
    paletteColor("Back", 10, 12, 16);
    paletteColor("Gold", 240, 190, 60);
    paletteColor("Gold_Hover", 90, 200, 250);
    const std::string file = writeTestImageSet("view-stress");
    ASSERT_EQ(build(DefNode::object("imageset", "is", {{"file", file}})), "");
    const DefNode hover = viewState("h", {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "Hover"},
                                          {"morph-duration", "1"}});
    ASSERT_EQ(build(rootView({box("viewtest:swatch", "wide", 10, 10, 700, 260, {{"has-view-states", "true"}}, {hover}),
                              box("viewtest:swatch", "owner", 200, 100, 300, 100,
                                  {{"has-view-states", "true"}, {"color", "Gold"}, {"opacity", "0.5"}}, {hover}),
                              box("viewtest:swatch", "user", 230, 60, 300, 20, {{"shared-color", "ui.main.owner"}}),
                              box("viewtest:image", "img", 225, 130, 24, 24, {{"image-set", "ui.is"}, {"image", "1"}}),
                              box("viewtest:curve", "curve", 0, 20, 720, 240, {{"gradient", "true"}, {"color-slots", "/Gold"}})},
                             {{"width", "720"}, {"height", "288"}, {"color", "Back"}}, "viewtest:swatch")),
              "");
    CView* main = at("main");
    layout(main, 720, 288);
    CRenderTileGrid* grid = main->getRenderTileGrid();
    ASSERT_EQ(errorText(at("main.wide")->setState("hover", false)), "");
    ASSERT_EQ(errorText(at("main.owner")->setState("hover", false)), "");
    at("main.wide")->getStateData()->blend = 0.4;
    at("main.owner")->getStateData()->blend = 0.7;
    ASSERT_EQ(paintFrame(main, 0), 6);
    CLinearBitmap single;
    compose(main, single);

    for (int frame = 0; frame < 12; ++frame) {
        for (int i = 0; i < grid->tileCount(); ++i) grid->tileAt(i)->cachedViews.clear();
        grid->invalidateRect({0, 0, 720, 288}, nullptr);
        ASSERT_EQ(paintFrame(main, 4), 6);
        CLinearBitmap parallel;
        compose(main, parallel);
        int differing = 0;
        for (int y = 0; y < 288; ++y)
            for (int x = 0; x < 720; ++x) differing += (parallel.pixel(x, y) & 0xFFFFFF) != (single.pixel(x, y) & 0xFFFFFF);
        ASSERT_EQ(differing, 0) << "frame " << frame;
    }
}
