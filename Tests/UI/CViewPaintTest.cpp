// Views painted into render tiles: the opacity and clip thresholds, translucency through the
// intermediate bitmap, the cross-fade of a morphing look (also inside a translucent view),
// colour states passed per job so that workers never write a shared table, regions, the
// drawing calls (images tiled across, straight lines, disabled colours, debug marking),
// the tint an image is reported and drawn with, whole scenes compared with expected images,
// and tiles painted on several workers giving the pixels of one.
#include <gtest/gtest.h>

#include <thread>

#include "Other/CPixelBlend.h"
#include "PaintTestSupport.h"
#include "UI/CViewColors.h"

using namespace qel;
using namespace qeltest;

namespace {

// A blend as blendRectFrom and the fills do it: nothing below the lowest band, a plain
// store from the solid band on.
uint32_t bandBlend(uint32_t d, uint32_t s, double weight)
{
    // The mix between the two cut-offs comes from referenceBlendPixel and not from CPixelBlend, so
    // the expected colours do not rest on the blending code that the tests exercise.
    const int f = CPixelBlend::opacityFactor(weight);
    // Both ends return an input untouched: a weight that is too small leaves d as it was, and a
    // solid one gives exactly s, with no rounding from a mix. Exact pixel comparisons near 0 and 1
    // depend on this.
    if (f < CPixelBlend::kMinFactor) return d;
    if (f >= CPixelBlend::kSolidFactor) return s;
    return referenceBlendPixel(d, s, f);
}

// A job of its own: a tile at (x, y) of w × h, all of it to repaint, on `background`.
void handJob(CRenderJob& job, int x, int y, int w, int h, uint32_t background)
{
    // The tile rectangle is in window pixels, while the local and repaint rectangles start at the
    // tile's own corner. With a tile at (100, 50), window point (110, 55) is bitmap pixel (10, 5).
    job.tileRect = CPixelRect{x, y, w, h};
    job.localRect = CPixelRect{0, 0, w, h};
    // Calling handJob again on a used job also widens a repaint rectangle that a test has
    // narrowed, so a test that needs a smaller one must set it after this call.
    job.repaintRect = job.localRect;
    blank(job.bitmap, w, h, background);
    // The target points into the job itself, so the job has to stay in place until its painting is
    // finished.
    job.target = &job.bitmap;
}

// Fixture for tests that read back pixels. The usual order is buildWindow, layout, paintFrame,
// then pixelAt or compose; a test that needs one drawing call in isolation gives the view a job
// from handJob instead.
class CViewPaint : public CPaintFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the palette used below belongs to it.
        CPaintFixture::SetUp();
        // Black under white puts the two blend inputs at the ends of the range, so a wrong weight
        // shows clearly in the result.
        back = paletteColor("Back", 0, 0, 0);
        fore = paletteColor("Fore", 255, 255, 255);
        panel = palette->findColor("Panel");
        // A view coloured "Panel" takes this entry while its colour state is "Hover": the state
        // name is joined to the colour name with an underscore.
        hover = palette->findColor("Panel_Hover");
    }
    // A window of w × h at the origin painting "Back", with `children`.
    std::string buildWindow(std::vector<DefNode> children, int w = 240, int h = 144)
    {
        // Returns the build's error text, which is empty on success. The default 240 × 144 window
        // is painted as a single tile, so tests that use it can look at tile (0, 0) alone.
        return build(rootView(std::move(children),
                              {{"width", std::to_string(w)}, {"height", std::to_string(h)}, {"color", "Back"}},
                              "viewtest:swatch"));
    }
    static DefNode hoverState(const char* duration = "1")
    {
        // The state changes the colour state and has a duration, so entering it starts a morph
        // from the old look to the new one. Tests then overwrite the blend value, which fixes the
        // position of the cross-fade.
        return viewState("h", {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "Hover"},
                               {"morph-duration", duration}});
    }
    // Drops the top byte, which the tests leave out of their comparisons; the value to compare
    // with must be masked the same way.
    static uint32_t rgb(const CColor* c, int shade = 255) { return c->shadePixel(shade) & 0xFFFFFF; }

    CColor* back = nullptr;
    CColor* fore = nullptr;
    CColor* panel = nullptr;
    CColor* hover = nullptr;
};

}  // namespace

// Each case sits beside a limit. Opacity 0.005 still paints and 0.0049 does not; 0.99 draws
// straight into the tile and 0.989 goes through the intermediate bitmap. Width matters only
// through being empty: 0 paints nothing, 1 paints.
TEST_F(CViewPaint, OpacityAndClipDecideWhetherAndHowAViewIsPainted)
{
    // Layout gives whole pixels, so a clip rectangle too thin to paint is an empty one.
    const struct {
        const char* opacity;
        double width;
        bool painted, intermediate;
    } kCases[] = {
        {"0.005", 30, true, true}, {"0.0049", 30, false, false}, {"0.99", 30, true, false},
        {"0.989", 30, true, true}, {"1", 0, false, false},       {"1", 1, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("opacity ") + c.opacity + ", width " + std::to_string(c.width));
        ASSERT_EQ(buildWindow({box("viewtest:swatch", "v", 10, 10, c.width, 30, {{"opacity", c.opacity}, {"color", "Fore"}})}),
                  "");
        CView* main = at("main");
        auto* v = at<CSwatchView>("main.v");
        layout(main, 240, 144);
        ASSERT_EQ(v->getClipRect().width, c.width);
        EXPECT_EQ(paintFrame(main, 0), 1);
        EXPECT_EQ(v->draws > 0, c.painted);
        // The intermediate bitmap gets its size when a translucent view first needs it, so a width
        // above zero shows which path was taken. This works only on a tile that has not painted a
        // translucent view before.
        EXPECT_EQ(main->getRenderTileGrid()->tile(0, 0)->translucency.width() > 0, c.intermediate);
        // Column 10 is the view's first column, so the same probe is valid for the case that is
        // one pixel wide. Without the intermediate the expected weight is 1.0, even for opacity
        // 0.99.
        EXPECT_EQ(pixelAt(main, 10, 20),
                  c.painted ? bandBlend(rgb(back), rgb(fore), c.intermediate ? std::stod(c.opacity) : 1.0) : rgb(back));
        // Gives up this window before the next case builds another ui.main, so a case does not
        // start with the tiles of the one before.
        main->release();
    }
}

TEST_F(CViewPaint, AMorphingLookIsDrawnTwiceAndCrossFaded)
{
    // A look whose weight is 0.01 or less is skipped. At t = 0.005 the target look drops out, at
    // 0.995 the old one does, and in between both are drawn, whatever the opacity of the view.
    const struct {
        double t;
        const char* opacity;
        int passes;
    } kCases[] = {{0.005, "1", 1}, {0.995, "1", 1}, {0.5, "1", 2}, {0.5, "0.2", 2}, {0.3, "0.5", 2}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.t) + " at opacity " + c.opacity);
        ASSERT_EQ(buildWindow({box("viewtest:swatch", "m", 10, 10, 60, 30, {{"has-view-states", "true"}, {"opacity", c.opacity}},
                                   {hoverState()})}),
                  "");
        CView* main = at("main");
        auto* m = at<CSwatchView>("main.m");
        layout(main, 240, 144);
        // Paints the resting look first, which checks plain translucency before the morph is added
        // to it.
        paintFrame(main, 0);
        const double opacity = std::stod(c.opacity);
        EXPECT_EQ(pixelAt(main, 20, 20), bandBlend(rgb(back), rgb(panel), opacity));

        ASSERT_EQ(errorText(m->setState("hover", false)), "");
        // Set after setState, which starts the morph, so that the expected colour follows from c.t
        // and not from elapsed time.
        m->getStateData()->blend = c.t;
        const int draws = m->draws;
        paintFrame(main, 0);
        EXPECT_EQ(m->draws - draws, c.passes);
        // The two looks are laid over each other, not averaged. At t = 0.5 the old look covers
        // half the background and the target half of that, leaving weights of 0.25 background,
        // 0.25 Panel and 0.5 Panel_Hover.
        uint32_t x = rgb(back);
        if (1 - c.t > 0.01) x = bandBlend(x, rgb(panel), 1 - c.t);
        if (c.t > 0.01) x = bandBlend(x, rgb(hover), c.t);
        // The view's opacity is applied once, to the finished cross-fade. Applying it to both
        // passes separately would give another colour at opacity 0.5 or 0.2.
        EXPECT_EQ(pixelAt(main, 20, 20), bandBlend(rgb(back), x, opacity)) << "the cross-fade inside the translucency";
        EXPECT_EQ(pixelAt(main, 5, 5), rgb(back));
        main->release();
    }
}

TEST_F(CViewPaint, WorkersPaintTheStatesTheUIThreadListedAndNeverWriteTheTable)
{
    // One morphing view under every tile, painted by four workers at once.
    ASSERT_EQ(buildWindow({box("viewtest:swatch", "m", 0, 0, 1000, 600, {{"has-view-states", "true"}}, {hoverState()})}, 1000,
                          600),
              "");
    CView* main = at("main");
    auto* m = at<CSwatchView>("main.m");
    layout(main, 1000, 600);
    // The first frame lists the resting state alone, which gives the count of one that the later
    // checks start from.
    paintFrame(main, 4);
    CViewColors* table = m->getColors();
    ASSERT_EQ(table->getStateCount(), 1);

    ASSERT_EQ(errorText(m->setState("hover", false)), "");
    m->getStateData()->blend = 0.5;
    // Forgets the states drawn in the first frame, so the set compared below holds those of the
    // morphing frame alone.
    m->states.clear();
    // A 240 × 144 window is one tile, so 1000 × 600 needs five columns and five rows: 25 tiles,
    // shared by four workers.
    EXPECT_EQ(paintFrame(main, 4), 25);
    EXPECT_EQ(table->getStateCount(), 2) << "the target look was listed before the workers started";
    EXPECT_EQ(m->states, (std::set<int>{table->findState(""), table->findState("Hover")}));
    // The target look reaches the drawing code through the job. If workers switched the table's
    // current state instead, two tiles in different passes would overwrite each other's choice.
    EXPECT_EQ(table->getCurrentState(), table->findState("")) << "painting left the current state alone";
    EXPECT_FALSE(table->isDirty());
    // Both passes have weight 0.5, and the one view covers the whole window, so a single expected
    // colour holds for all pixels, including those along tile edges.
    const uint32_t want = bandBlend(bandBlend(rgb(back), rgb(panel), 0.5), rgb(hover), 0.5);
    CLinearBitmap window;
    compose(main, window);
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x) wrong += (window.pixel(x, y) & 0xFFFFFF) != want;
    EXPECT_EQ(wrong, 0);

    // A look nobody listed, painted on a worker: the worker draws the current state and
    // neither adds a state nor marks the table.
    m->getStateData()->target.colorState = "Pushed";
    CRenderJob job;
    handJob(job, 0, 0, 50, 30, 0);
    job.repaintRect = CPixelRect{0, 0, 50, 30};
    std::thread worker([&] { m->paint(job); });
    // The join comes before the checks because the worker writes the job's bitmap and the view.
    worker.join();
    EXPECT_EQ(table->getStateCount(), 2);
    EXPECT_FALSE(table->isDirty());
    // With "Pushed" unknown, both passes use Panel: half over black, then half again, which makes
    // 0.75 of Panel. The view is still drawn twice; only the colour of the second pass falls back.
    EXPECT_EQ(job.bitmap.pixel(5, 5) & 0xFFFFFF, bandBlend(bandBlend(0xFF000000u, rgb(panel), 0.5), rgb(panel), 0.5) & 0xFFFFFF);
}

TEST_F(CViewPaint, RegionsRoundToWholePixelsAndClipToTheView)
{
    ASSERT_EQ(buildWindow({box("viewtest:swatch", "v", 0, 0, 100, 40, {{"color", "Fore"}}),
                           box("viewtest:swatch", "w", 50, 50, 100, 40)}),
              "");
    CView* main = at("main");
    CView* v = at("main.v");
    CView* w = at("main.w");
    layout(main, 240, 144);
    const int32_t r = v->addRegion();
    // The first region added gets index 2, since 0 and 1 are taken before a test adds its own.
    ASSERT_EQ(r, 2);
    // Halves round away from zero, so 10.5 gives 11 and -10.5 gives -11, while 10.496 stays at 10.
    // View v lies at the origin, so no offset enters these numbers.
    const struct {
        double x;
        int expected;
    } kRounding[] = {{10.004, 10}, {10.5, 11}, {-10.5, -11}, {10.0039, 10}, {10.496, 10}};
    for (const auto& c : kRounding) {
        v->setRegionRect(r, {c.x, 1, 5, 5});
        EXPECT_EQ(v->getRegion(r)->own.x, c.expected) << c.x;
    }
    const int32_t s = w->addRegion();
    // View w starts at (50, 50): 50 + 10.4 = 60.4 rounds to 60, and 50 + 5.5 = 55.5 rounds to 56.
    w->setRegionRect(s, {10.4, 5.5, 20, 10});
    EXPECT_EQ(w->getRegion(s)->own.x, 60) << "the view's origin added";
    EXPECT_EQ(w->getRegion(s)->own.y, 56);
    // The region begins at window column 250, past the right edge of w at 150, so its clipped
    // rectangle is empty although its own rectangle is not.
    w->setRegionRect(s, {200, 0, 20, 10});
    EXPECT_EQ(w->getRegion(s)->clipped.width, 0) << "outside region 0";
    EXPECT_EQ(w->getRegion(s)->clipped.height, 0);
    // Writing to a region owned by the layout is ignored: the width stays 100 and does not become
    // 1.
    w->setRegionRect(0, {0, 0, 1, 1});
    EXPECT_EQ(w->getRegion(0)->own.width, 100) << "regions 0 and 1 are the layout's";

    CRenderJob job;
    // The tile starts at the window's origin, so bitmap and window coordinates are the same in the
    // checks below.
    handJob(job, 0, 0, 240, 144, 0xFF000000u);
    w->fillRegion(job, s, fore, 255);
    EXPECT_EQ(job.bitmap.pixel(150, 55) & 0xFFFFFF, 0u) << "nothing for a region outside the view";
    // The region spans columns -5 to 14 and rows 30 to 49. Clipped to v it keeps columns 0 to 14
    // and rows 30 to 39, so (0, 39) is filled while (0, 40) and (15, 35) are just outside.
    v->setRegionRect(r, {-5, 30, 20, 20});
    v->fillRegion(job, r, fore, 255);
    EXPECT_EQ(job.bitmap.pixel(0, 39) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(job.bitmap.pixel(0, 40) & 0xFFFFFF, 0u) << "clipped to the view";
    EXPECT_EQ(job.bitmap.pixel(15, 35) & 0xFFFFFF, 0u);
    v->clearRegionRect(r);
    EXPECT_TRUE(v->getRegion(r)->own.isEmpty());
}

TEST_F(CViewPaint, DrawingCallsWorkInTileCoordinates)
{
    const std::string file = writeTestImageSet("view-calls");
    ASSERT_EQ(build(DefNode::object("imageset", "is", {{"file", file}})), "");
    ASSERT_EQ(buildWindow({box("viewtest:swatch", "v", 0, 0, 200, 100, {{"image-set", "ui.is"}})}), "");
    CView* main = at("main");
    CView* v = at("main.v");
    layout(main, 240, 144);

    // Straight lines: a vertical one clamped to the repaint rectangle, a horizontal one at
    // the first point's row.
    CRenderJob job;
    handJob(job, 100, 50, 40, 30, 0xFF000000u);
    // Narrower than the tile, so that a line clamped to the bitmap instead of the repaint
    // rectangle would light rows 0 to 4 and 25 to 29 as well.
    job.repaintRect = CPixelRect{0, 5, 40, 20};
    // The end points differ in x, so this counts as horizontal and the second y is not used.
    // Window row 10 is row -40 of this tile, and nothing is drawn.
    v->drawStraightLine(job, 105, 10, 120, 40, fore, 255, 1.0);
    v->drawStraightLine(job, 110, 0, 110, 200, fore, 255, 1.0);
    // This column would be visible at tile column 30, so its absence comes from the opacity of
    // about 0.0039 and not from clipping.
    v->drawStraightLine(job, 130, 60, 130, 70, fore, 255, 128.0 / 32768);
    std::string rows;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (job.bitmap.pixel(x, y) & 0xFFFFFF) rows += std::to_string(x) + "," + std::to_string(y) + " ";
    std::string want;
    for (int y = 5; y < 25; ++y) want += "10," + std::to_string(y) + " ";
    EXPECT_EQ(rows, want) << "row 10 - 50 lies outside the tile; column 10 from 5 to 24; 128/32768 draws nothing";
    // The same line again on a tile at the origin, where its row is inside. Both end points are
    // drawn, hence 16 pixels and not 15.
    handJob(job, 0, 0, 40, 30, 0xFF000000u);
    v->drawStraightLine(job, 5, 10, 20, 40, fore, 255, 1.0);
    int lit = 0;
    for (int x = 0; x < 40; ++x) lit += (job.bitmap.pixel(x, 10) & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 16) << "from 5 to 20 on row 10";

    // An image repeated across: W = 10 from x = 3 on a tile 25 wide gives -7, 3, 13 and 23.
    CImageLayer layer;
    // Only the first and last of the ten pixels are not zero, so a copy of the image marks its own
    // left and right edge and leaves the rest of the row black.
    const std::vector<uint8_t> px = {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255};
    ASSERT_EQ(layer.setBitmap(0, px.data(), 10, 1, 32, 0, -1.0, 0, 0, 0, 0, 0, 4, false, 0, -1), nullptr);
    CPreparedImage record;
    CLinearBitmap::prepareImage(record, layer, *fore, false, 1.0, 1.0);
    CPreparedImageLayers prepared;
    // The list is given the address of the local record, which therefore has to live until the
    // last drawPreparedImage call below.
    prepared.layers.append(&record);
    prepared.layerCount = 1;
    prepared.width = 10;
    prepared.height = 1;
    handJob(job, 0, 0, 25, 3, 0xFF000000u);
    // Repeating also runs to the left of the given x. The copy at -7 has its first pixel outside
    // the tile, but its last one falls on -7 + 9 = 2, which is why column 2 is checked too.
    v->drawPreparedImage(job, prepared, 3, 1, 1, true, false);
    std::vector<int> red;
    for (int x = 0; x < 25; ++x)
        if (job.bitmap.pixel(x, 1) & 0xFF) red.push_back(x);
    EXPECT_EQ(red, (std::vector<int>{3, 13, 23})) << "the column at -7 lies left of the tile";
    EXPECT_EQ(job.bitmap.pixel(2, 1) & 0xFFFFFF, 0xFF0000u) << "its last pixel, the one at 2, is blue";
    handJob(job, 0, 0, 25, 3, 0xFF000000u);
    // The width is the step from one copy to the next. At zero even the copy at x = 3 is left out.
    prepared.width = 0;
    v->drawPreparedImage(job, prepared, 3, 1, 1, true, false);
    EXPECT_EQ(job.bitmap.pixel(3, 1) & 0xFFFFFF, 0u) << "no width: nothing to repeat";

    // Image sizes and aligned positions (layers made at scale 2, window scale 1).
    double w = 0, h = 0;
    v->getImageSize(0, false, &w, &h, true);
    EXPECT_EQ(w, 24.0);
    v->getImageSize(0, false, &w, &h, false);
    EXPECT_EQ(w, 24.0);
    // A missing image overwrites the size with 0 rather than leaving the 24 from the call before.
    // getAlignedImageCoords differs here: it leaves its outputs alone.
    v->getImageSize(9, false, &w, &h, true);
    EXPECT_EQ(w, 0.0) << "no such image";
    v->getImageSize(1, true, &w, &h, true);
    EXPECT_EQ(w, 24.0) << "no range: 1";
    // From here on an index passed with the range flag counts from the start of the range, so 1
    // means image 1 + 2 = 3.
    ASSERT_EQ(set(v, "image-set-range", "alt"), "");
    v->getImageSize(1, true, &w, &h, true);
    EXPECT_EQ(w, 10.0) << "range alt starts at 2: image 3";
    int32_t x = -1, y = -1;
    CCaptureConsole console;
    // Image 3 is 10 wide in a view of 200 × 100. Centred, x is (200 - 10) / 2 = 95; aligned to the
    // bottom, y is 90. The console line belongs to the last argument being 0.
    v->getAlignedImageCoords(1, true, 0, 1, 0, &x, &y);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"getAlignedImageCoords CLIP 0 // ui.main.v"}));
    EXPECT_EQ(x, 95);
    EXPECT_EQ(y, 90);
    v->getAlignedImageCoords(1, true, 1, -1, 1, &x, &y);
    EXPECT_EQ(x, 190);
    EXPECT_EQ(y, 0);
    x = y = -1;
    // Index 7 plus the range start gives 9, which does not exist. Resetting x beforehand makes an
    // unwanted write visible.
    v->getAlignedImageCoords(7, true, 1, -1, 1, &x, &y);
    EXPECT_EQ(x, -1) << "no image: unchanged";
}

TEST_F(CViewPaint, ImagesAreDrawnAndReportedInTheirSlotColour)
{
    // The slot "Accent" is joined to the view's colour name "Panel" to find this entry. It has to
    // exist before the view paints.
    CColor* accent = paletteColor("PanelAccent", 250, 200, 20);
    const std::string file = writeTestImageSet("view-tint");
    ASSERT_EQ(build(DefNode::object("imageset", "is", {{"file", file}})), "");
    ASSERT_EQ(buildWindow({box("viewtest:image", "img", 10, 10, 24, 24,
                               {{"image-set", "ui.is"}, {"image", "1"}, {"color-slots", "Accent"}, {"align-h", "-1"},
                                {"align-v", "-1"}})}),
              "");
    CView* main = at("main");
    auto* img = at<CImageView>("main.img");
    layout(main, 240, 144);
    CColor* tint = nullptr;
    int32_t shade = -1;
    // The reported tint has to be the colour the pixels are drawn with, so the test asks for it
    // here and compares it with the painted disc further down.
    img->getImageTint(1, true, &tint, &shade);
    EXPECT_EQ(tint, accent) << "the slot colour, not the named colour 0 (Panel)";
    EXPECT_EQ(shade, img->getImageSet()->image(1)->layer(0)->shade);
    paintFrame(main, 0);
    ASSERT_EQ(img->prepared.layerCount, 1);
    EXPECT_EQ(img->prepared.width, 24);
    EXPECT_NE(img->prepared.layers[0]->layer, nullptr) << "a texture layer is drawn from its scaled copy";
    // The view starts at (10, 10) and is 24 wide and high, so its centre is at 10 + 12 = 22 in
    // both directions.
    EXPECT_EQ(pixelAt(main, 22, 22), rgb(accent)) << "the disc's centre in the reported tint";
    EXPECT_EQ(shared->getPreparedImagesInUse(), 1);

    // In a disabled tree the image and the report take the disabled colour.
    ASSERT_EQ(set(main, "is-disabled", "true"), "");
    paintFrame(main, 0);
    EXPECT_EQ(pixelAt(main, 22, 22), rgb(palette->findColor("Disabled")));
    img->getImageTint(1, true, &tint, &shade);
    EXPECT_EQ(tint, palette->findColor("Disabled"));
    EXPECT_EQ(pixelAt(main, 5, 5), rgb(palette->findColor("Disabled"))) << "fills too";
    // For a missing image both outputs are cleared, so a caller does not go on with the tint of an
    // earlier call.
    img->getImageTint(9, true, &tint, &shade);
    EXPECT_EQ(tint, nullptr);
    EXPECT_EQ(shade, 0);
}

TEST_F(CViewPaint, DebugAreaMarksTheViewByXor)
{
    ASSERT_EQ(buildWindow({box("viewtest:swatch", "v", 10, 10, 30, 20, {{"color", "Fore"}, {"debug-area", "true"}})}), "");
    CView* main = at("main");
    layout(main, 240, 144);
    paintFrame(main, 0);
    // Starting from 255 in each channel, red and green become 255 xor 255 = 0 and blue becomes 255
    // xor 64 = 191, which is 0xBF in the third byte.
    EXPECT_EQ(pixelAt(main, 15, 15), 0xBF0000u) << "white with red and green inverted, blue xor 64";
    EXPECT_EQ(pixelAt(main, 45, 15), 0u);
    ASSERT_EQ(set(at("main.v"), "debug-area", "false"), "");
    // Switching the attribute off has to repaint the view from its colour; a tile kept from the
    // frame before would still show the marking.
    paintFrame(main, 0);
    EXPECT_EQ(pixelAt(main, 15, 15), 0xFFFFFFu);
}

namespace {

// The scene of the expected images: translucency, a morph half-way, images in the texture
// and as run-length blocks, a second range, an image tiled across, a curve over a gradient
// area, a text placeholder, a disabled and a debug-marked view.
std::vector<DefNode> sceneViews()
{
    // The colours and the image set are referred to by name, so a test must define them before it
    // builds these views. "curve" and "line" share one rectangle, which makes their order in the
    // list visible: the later one is drawn over the earlier.
    return {
        box("viewtest:swatch", "panel", 8, 8, 150, 92, {{"color", "Blue"}, {"opacity", "0.6"}},
            {box("viewtest:text", "label", 10, 12, 110, 40, {{"color", "Label"}})}),
        box("viewtest:swatch", "morph", 166, 8, 60, 40, {{"has-view-states", "true"}},
            {viewState("h", {{"state-name", "hover"}, {"state-attrs", "color-state"}, {"color-state", "Hover"},
                             {"morph-duration", "1"}})}),
        box("viewtest:image", "disc", 232, 8, 24, 24, {{"image-set", "ui.is"}, {"image", "1"}, {"color-slots", "/Gold"}}),
        box("viewtest:image", "colour", 262, 8, 24, 24, {{"image-set", "ui.is"}, {"image", "0"}}),
        box("viewtest:image", "alt", 290, 8, 24, 24,
            {{"image-set", "ui.is"}, {"image-set-range", "alt"}, {"image", "0"}, {"color-slots", "/Gold|/Blue"}}),
        box("viewtest:image", "tiles", 8, 108, 304, 10,
            {{"image-set", "ui.is"}, {"image", "3"}, {"repeat-across", "true"}, {"align-h", "-1"}}),
        box("viewtest:curve", "curve", 8, 122, 304, 70, {{"gradient", "true"}, {"color-slots", "/Gold"}}),
        box("viewtest:curve", "line", 8, 122, 304, 70, {{"phase", "2"}, {"color-slots", "/Blue"}}),
        box("viewtest:swatch", "off", 232, 40, 40, 30, {{"color", "Blue"}, {"is-disabled", "true"}}),
        box("viewtest:swatch", "debug", 276, 40, 36, 30, {{"color", "Gold"}, {"debug-area", "true"}}),
    };
}

}  // namespace

TEST_F(CViewPaint, ScenesMatchTheirExpectedImages)
{
    paletteColor("Blue", 40, 90, 220);
    paletteColor("Gold", 240, 190, 60);
    paletteColor("Label", 220, 220, 230);
    paletteColor("LabelInk", 250, 250, 250);
    // Replaces the fixture's black, so that the translucent and disabled views are compared over a
    // background that is not zero.
    paletteColor("Back", 18, 20, 26);
    const std::string file = writeTestImageSet("view-scene");
    ASSERT_EQ(build(DefNode::object("imageset", "is", {{"file", file}})), "");
    // At scale 1.5 the same definitions fill 480 × 300 pixels, which puts edges at new positions
    // and needs images at another size. Each scale has its own expected image.
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(buildWindow(sceneViews(), 320, 200), "");
        CView* main = at("main");
        layout(main, 320 * scale, 200 * scale, scale);
        // The resting look is painted before the state changes, so the compared frame is a repaint
        // of used tiles and not a first paint.
        paintFrame(main, 0);
        ASSERT_EQ(errorText(at("main.morph")->setState("hover", false)), "");
        at("main.morph")->getStateData()->blend = 0.5;
        paintFrame(main, 2);
        CLinearBitmap window;
        compose(main, window);
        expectMatchesImage(scale == 1.0 ? "view-scene" : "view-scene-1.5", window);
        main->release();
    }
}

TEST_F(CViewPaint, TilesPaintedOnSeveralWorkersEqualOneThread)
{
    paletteColor("Blue", 40, 90, 220);
    paletteColor("Gold", 240, 190, 60);
    paletteColor("Label", 220, 220, 230);
    paletteColor("LabelInk", 250, 250, 250);
    const std::string file = writeTestImageSet("view-parallel");
    ASSERT_EQ(build(DefNode::object("imageset", "is", {{"file", file}})), "");
    // The scene repeated over a window of 25 tiles, with views across tile edges.
    std::vector<DefNode> views;
    // Nine copies in three columns and three rows, starting at x = 20, 350 and 680 and y = 15, 210
    // and 405. These steps do not match the tile size, so views are split at different places.
    for (int i = 0; i < 9; ++i) {
        std::vector<DefNode> inner = sceneViews();
        views.push_back(box("ui:view", "s" + std::to_string(i), 20 + (i % 3) * 330, 15 + (i / 3) * 195, 320, 200, {}, inner));
    }
    ASSERT_EQ(buildWindow(views, 1000, 600), "");
    CView* main = at("main");
    layout(main, 1000, 600);
    // The even copies morph, each at its own position: 0.1, 0.3, 0.5, 0.7 and 0.9. A worker that
    // took the blend of another view would give a visible difference.
    for (int i = 0; i < 9; i += 2) {
        CView* m = at(("main.s" + std::to_string(i) + ".morph").c_str());
        ASSERT_EQ(errorText(m->setState("hover", false)), "");
        m->getStateData()->blend = 0.1 * (i + 1);
    }
    CRenderTileGrid* grid = main->getRenderTileGrid();
    // Zero workers paints on the calling thread, and this frame is the reference for the runs
    // below.
    EXPECT_EQ(paintFrame(main, 0), 25);
    CLinearBitmap single;
    compose(main, single);
    writeScene("view-parallel", single);
    for (int workers : {1, 3, 7}) {
        // Both the tiles' cached views and their painted areas have to be thrown away. Otherwise
        // tiles could keep the pixels of the reference frame and the comparison would prove
        // nothing; the count of 25 confirms the full repaint.
        for (int i = 0; i < grid->tileCount(); ++i) grid->tileAt(i)->cachedViews.clear();
        grid->invalidateRect({0, 0, 1000, 600}, nullptr);
        EXPECT_EQ(paintFrame(main, workers), 25);
        CLinearBitmap parallel;
        compose(main, parallel);
        int differing = 0;
        // Compared without tolerance: splitting the work must not change even a rounding step.
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 1000; ++x) differing += (parallel.pixel(x, y) & 0xFFFFFF) != (single.pixel(x, y) & 0xFFFFFF);
        EXPECT_EQ(differing, 0) << workers << " workers";
    }
}
