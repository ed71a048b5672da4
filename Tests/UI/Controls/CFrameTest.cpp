// Nine-slice frames painted into tiles: the corner cells sized by the larger corner, edges
// repeated along the sides, the flat or textured centre, a view narrower than its corners,
// the caption gap in the top edge and its following of the caption's title, corners only,
// a frame without borders, missing corners, the fixed frame around a half-hidden view, the
// texture offset at both scales, the second layer colour, the disabled colour, and the views
// an opaque centre hides.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/CViewRegion.h"

using namespace qel;
using namespace qeltest;

namespace {

// Piece colours of the frame set; the bottom-right corner is a mask in the view's colour.
constexpr uint32_t kBottom = 0x2060A0, kLeft = 0x30C030, kRight = 0xC03030, kTop = 0xE0E020, kBottomLeft = 0xFF8000,
                   kTopLeft = 0xFF00FF, kTopRight = 0x00FFFF, kTexture = 0x808080, kTextureEdge = 0xFFFFFF;

// The nine images in range order: 0 bottom edge 4 × 2, 1 left edge 2 × 4, 2 right edge 3 × 4,
// 3 top edge 4 × 3, 4 bottom-left 8 × 7, 5 bottom-right 5 × 8, 6 top-left 6 × 5, 7 top-right
// 7 × 6, 8 centre texture 4 × 4 with a white first column. Corners: L 8, R 7, T 6, B 8.
std::vector<CSolidImage> frameImages()
{
    return {
        {4, 2, kBottom},
        {2, 4, kLeft},
        {3, 4, kRight},
        {4, 3, kTop},
        {8, 7, kBottomLeft},
        {5, 8, 0, true},
        {6, 5, kTopLeft},
        {7, 6, kTopRight},
        {4, 4, kTexture, false, 0, 255, 1.0, kTextureEdge},
    };
}

class CFramePaint : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        frameColor = paletteColor("Frame", 90, 100, 110);
        addImageSet("fs", frameImages());
    }
    static Attrs frameAttrs(Attrs extra = {})
    {
        return withAttrs({{"image-set", "ui.fs"}, {"color", "Frame"}, {"has-borders", "true"}, {"has-center", "true"}}, extra);
    }
    // The whole window against `want`.
    static std::string windowDiff(CView* main, const CExpectedWindow& want)
    {
        CLinearBitmap window;
        compose(main, window);
        return want.diff(window);
    }
    const CPixelRect& regionOf(CFrame* f, int column, int row)
    {
        return f->getRegion(f->getPieceRegion(column, row))->own;
    }

    CColor* frameColor = nullptr;
};

}  // namespace

TEST_F(CFramePaint, NineSlicesFillTheirCellsAroundAFlatOrTexturedCentre)
{
    const struct {
        const char* name;
        Attrs attrs;
    } kCases[] = {
        {"flat", {}},
        {"textured", {{"is-textured-background", "true"}}},
        {"textured, shifted 3", {{"is-textured-background", "true"}, {"textured-background-offset-x", "3"}}},
        {"textured, no centre flag", {{"is-textured-background", "true"}, {"has-center", "false"}}},
        {"no centre", {{"has-center", "false"}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 10, 10, 60, 40, frameAttrs(c.attrs))}, 100, 80), "");
        CView* main = show(100, 80, 1.0, 2);
        const bool textured = c.name[0] == 't';
        const int shift = std::string(c.name).find("shifted") != std::string::npos ? 3 : 0;
        // Cells: columns 10..17, 18..62, 63..69; rows 10..15, 16..41, 42..49.
        CExpectedWindow want(100, 80, word(0));
        if (textured) {
            want.fill(18, 16, 45, 26, word(kTexture));
            for (int x = 18 + shift; x < 63; x += 4) want.fill(x, 16, 1, 26, word(kTextureEdge));
        } else if (c.name[0] == 'f') {
            want.fill(18, 16, 45, 26, rgb(frameColor));
        }
        want.fill(10, 10, 6, 5, word(kTopLeft));       // the smaller corner against the outer edge
        want.fill(10, 16, 2, 26, word(kLeft));         // repeated down the cell
        want.fill(10, 43, 8, 7, word(kBottomLeft));    // bottom-aligned
        want.fill(18, 10, 45, 3, word(kTop));          // repeated across, top-aligned
        want.fill(18, 48, 45, 2, word(kBottom));
        want.fill(63, 10, 7, 6, word(kTopRight));
        want.fill(67, 16, 3, 26, word(kRight));        // right-aligned
        want.fill(65, 42, 5, 8, rgb(frameColor));      // the mask in the view's colour
        EXPECT_EQ(windowDiff(main, want), "");
        auto* f = at<CFrame>("main.f");
        EXPECT_TRUE(f->isLaidOut());
        EXPECT_EQ(f->getRegion(f->getPieceRegion(3, 0))->clipped.width, 0) << "no caption: no second top piece";
        main->release();
    }
}

TEST_F(CFramePaint, ANarrowViewShrinksBothSideColumnsAndDropsTheMiddle)
{
    // L + R = 15 in 12 pixels: both lose 1.5, so the left column ends at 6.5 (17 after snapping).
    ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 10, 10, 12, 40, frameAttrs())}, 100, 80), "");
    CView* main = show(100, 80);
    CExpectedWindow want(100, 80, word(0));
    want.fill(10, 10, 6, 5, word(kTopLeft));
    want.fill(10, 16, 2, 26, word(kLeft));
    want.fill(10, 43, 7, 7, word(kBottomLeft));  // clipped to its 7-pixel cell
    want.fill(17, 10, 5, 6, word(kTopRight));    // right-aligned at 15, clipped at 17
    want.fill(19, 16, 3, 26, word(kRight));
    want.fill(17, 42, 5, 8, rgb(frameColor));
    EXPECT_EQ(windowDiff(main, want), "") << "no top or bottom edge and no centre fill";
}

TEST_F(CFramePaint, ACaptionOpensAGapInTheTopEdgeThatFollowsItsTitle)
{
    // A top edge 200 wide from x 8; the caption 60 wide: 8..73, gap 73..143, 143..208.
    ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 0, 10, 215, 40, frameAttrs({{"path-caption", "^.cap"}})),
                           box("ui:caption", "cap", 80, 0, 60, 12, {{"title", "Group"}})},
                          240, 80),
              "");
    CView* main = show(240, 80);
    auto* f = at<CFrame>("main.f");
    auto* cap = at<CCaption>("main.cap");
    const CPixelRect& left = regionOf(f, 1, 0);
    const CPixelRect& right = regionOf(f, 3, 0);
    EXPECT_EQ(left.x, 8);
    EXPECT_EQ(left.right(), 73);
    EXPECT_EQ(right.x, 143);
    EXPECT_EQ(right.right(), 208);
    std::string row;
    for (int x : {72, 73, 142, 143, 207, 208}) row += std::to_string(pixelAt(main, x, 11) == word(kTop));
    EXPECT_EQ(row, "100110") << "the top edge at 72 and 143..207; 208 is the top-right corner";

    // An empty title closes the gap: the caption's event makes the frame stale and redraws it.
    drainRedraws(main);
    ASSERT_EQ(set(cap, "title", ""), "");
    EXPECT_TRUE(f->isLayoutStale());
    EXPECT_TRUE(queuedForRedraw(f));
    paintFrame(main, 0);
    EXPECT_EQ(regionOf(f, 1, 0).right(), 208);
    EXPECT_EQ(pixelAt(main, 100, 11), word(kTop));
    EXPECT_EQ(f->getRegion(f->getPieceRegion(3, 0))->clipped.width, 0);

    // A caption as wide as the edge (200 + 2 × 5): neither top piece is left; the corners stay.
    ASSERT_EQ(set(cap, "width", "200"), "");
    ASSERT_EQ(set(cap, "title", "A wide group title"), "");
    paintFrame(main, 0);
    int topPixels = 0;
    for (int x = 8; x < 208; ++x) topPixels += pixelAt(main, x, 11) == word(kTop);
    EXPECT_EQ(topPixels, 0);
    EXPECT_EQ(pixelAt(main, 0, 10), word(kTopLeft));
    EXPECT_EQ(pixelAt(main, 214, 10), word(kTopRight));
}

TEST_F(CFramePaint, CornersOnlyKeepTheCornersAndTheFlatCentre)
{
    const struct {
        const char* name;
        Attrs attrs;
        bool fill;
    } kCases[] = {
        {"corners, centre", {{"has-corners-only", "true"}}, true},
        {"corners, textured", {{"has-corners-only", "true"}, {"is-textured-background", "true"}}, false},
        {"corners without borders", {{"has-corners-only", "true"}, {"has-borders", "false"}}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 10, 10, 60, 40, frameAttrs(c.attrs))}, 100, 80), "");
        CView* main = show(100, 80);
        CExpectedWindow want(100, 80, word(0));
        if (c.fill) want.fill(18, 16, 45, 26, rgb(frameColor));
        want.fill(10, 10, 6, 5, word(kTopLeft));
        want.fill(10, 43, 8, 7, word(kBottomLeft));
        want.fill(63, 10, 7, 6, word(kTopRight));
        want.fill(65, 42, 5, 8, rgb(frameColor));
        EXPECT_EQ(windowDiff(main, want), "");
        main->release();
    }
}

TEST_F(CFramePaint, WithoutBordersTheWholeViewIsTheBottomRightCornersColour)
{
    CColor* accent = paletteColor("Accent", 250, 200, 20);
    std::vector<CSolidImage> onSlot1 = frameImages();
    onSlot1[5].slot = 1;
    addImageSet("fs1", onSlot1);
    std::vector<CSolidImage> withoutCorner = frameImages();
    withoutCorner[5] = CSolidImage{};
    addImageSet("fs5", withoutCorner);
    const struct {
        const char* name;
        Attrs attrs;
        bool drawn;
        uint32_t color;
    } kCases[] = {
        {"flat", {{"has-borders", "false"}}, true, rgb(frameColor)},
        {"second layer colour", {{"has-borders", "false"}, {"image-set", "ui.fs1"}, {"second-layer-color", "Accent"}},
         true, rgb(accent)},
        {"no image 5", {{"has-borders", "false"}, {"image-set", "ui.fs5"}}, false, 0},
        {"no centre flag", {{"has-borders", "false"}, {"has-center", "false"}}, true, rgb(frameColor)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 10, 10, 60, 40, frameAttrs(c.attrs))}, 100, 80), "");
        CView* main = show(100, 80);
        CExpectedWindow want(100, 80, word(0));
        if (c.drawn) want.fill(10, 10, 60, 40, c.color);
        EXPECT_EQ(windowDiff(main, want), "");
        EXPECT_EQ(at("main.f")->hasDrawing(), c.drawn);
        main->release();
    }
}

TEST_F(CFramePaint, WithoutLeftCornersTheFrameIsNotLaidOutAndDrawsNothing)
{
    // Both left corners missing: the top-left cell has no width.
    std::vector<CSolidImage> images = frameImages();
    images[6] = CSolidImage{};
    images[4] = CSolidImage{};
    addImageSet("fs6", images);
    ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 10, 10, 60, 40, frameAttrs({{"image-set", "ui.fs6"}}))}, 100, 80), "");
    CView* main = show(100, 80);
    EXPECT_FALSE(at<CFrame>("main.f")->isLaidOut());
    EXPECT_EQ(windowDiff(main, CExpectedWindow(100, 80, word(0))), "") << "not even the centre fill";
}

TEST_F(CFramePaint, AFixedFrameSurroundsTheVisiblePartAndStaysWhileTheViewMoves)
{
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed" : "not fixed");
        Attrs attrs = frameAttrs({{"is-fixed-frame", fixed ? "true" : "false"}});
        ASSERT_EQ(buildWindow({box("ui:frame-base", "f", -30, 10, 60, 40, attrs)}, 100, 80), "");
        CView* main = show(100, 80);
        auto* f = at<CFrame>("main.f");
        // Visible: 0..29, so the fixed border's left column starts at the window's edge.
        EXPECT_EQ(pixelAt(main, 0, 10), word(fixed ? kTopLeft : kTop));
        EXPECT_EQ(pixelAt(main, 29, 10), word(kTopRight));
        ASSERT_EQ(set(f, "outer-border", "l-20 t10"), "");
        paintFrame(main, 0);
        EXPECT_EQ(pixelAt(main, 0, 10), word(fixed ? kTopLeft : kTop));
        EXPECT_EQ(pixelAt(main, 39, 10), word(kTopRight));
        EXPECT_EQ(pixelAt(main, 29, 10), word(kTop));
        main->release();
    }
}

TEST_F(CFramePaint, TheTextureOffsetShiftsTheRepeatedPiecesByScaledPixels)
{
    const struct {
        const char* offset;
        double scale;
        int shift;
    } kCases[] = {{"3", 1, 3}, {"3", 2, 6}, {"-3", 2, -6}, {"0", 2, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.offset) + " at " + std::to_string(c.scale));
        const Attrs attrs = frameAttrs({{"is-textured-background", "true"}, {"textured-background-offset-x", c.offset}});
        ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 10, 10, 60, 40, attrs)}, 100, 80), "");
        CView* main = show(100, 80, c.scale);
        auto* f = at<CFrame>("main.f");
        for (int column : {1, 3})
            for (int row = 0; row < (column == 1 ? 3 : 1); ++row) {
                SCOPED_TRACE(std::to_string(column) + "/" + std::to_string(row));
                const int x = f->getRegion(f->getPieceRegion(column, row))->own.x;
                EXPECT_EQ(f->getPieceX(column, row), x + c.shift);
            }
        EXPECT_EQ(f->getPieceX(0, 1), f->getRegion(f->getPieceRegion(0, 1))->own.x) << "the left edge stays";
        main->release();
    }
}

TEST_F(CFramePaint, ADisabledFrameFillsInTheDisabledColour)
{
    ASSERT_EQ(buildWindow({box("ui:frame-base", "f", 10, 10, 60, 40, frameAttrs({{"is-disabled", "true"}}))}, 100, 80), "");
    CView* main = show(100, 80);
    EXPECT_EQ(pixelAt(main, 40, 30), rgb(palette->findColor("Disabled")));
    EXPECT_EQ(pixelAt(main, 67, 48), rgb(palette->findColor("Disabled"))) << "the tinted corner too";
}

TEST_F(CFramePaint, AnOpaqueCentreHidesWhatLiesBeneathIt)
{
    paletteColor("Beneath", 20, 200, 60);
    const struct {
        const char* name;
        Attrs attrs;
        double colorOpacity, disabledOpacity;
        bool fillsOpaquely, hides;
    } kCases[] = {
        {"flat", {}, 1.0, 1.0, true, true},
        {"no borders", {{"has-borders", "false"}}, 1.0, 1.0, true, true},
        {"translucent colour", {}, 0.5, 1.0, false, false},
        {"draw opacity", {{"draw-opacity", "0.5"}}, 1.0, 1.0, false, false},
        // Painted through the translucency bitmap: its fill covers nothing of the tile.
        {"view opacity", {{"opacity", "0.5"}}, 1.0, 1.0, true, false},
        {"disabled, opaque disabled colour", {{"is-disabled", "true"}}, 0.5, 1.0, true, true},
        {"disabled, translucent disabled colour", {{"is-disabled", "true"}}, 1.0, 0.5, false, false},
        {"textured", {{"is-textured-background", "true"}}, 1.0, 1.0, false, false},
        {"no centre", {{"has-center", "false"}}, 1.0, 1.0, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        frameColor->setOpacity(c.colorOpacity);
        palette->findColor("Disabled")->setOpacity(c.disabledOpacity);
        // The swatch lies wholly inside the frame's centre (18..62 by 16..41).
        ASSERT_EQ(buildWindow({box("viewtest:swatch", "beneath", 25, 20, 30, 15, {{"color", "Beneath"}}),
                               box("ui:frame-base", "f", 10, 10, 60, 40, frameAttrs(c.attrs))},
                              100, 80),
                  "");
        CView* main = show(100, 80);
        auto* f = at<CFrame>("main.f");
        // Without borders the centre is the whole view (region 1).
        const int32_t centre = c.name == std::string("no borders") ? 1 : f->getPieceRegion(1, 1);
        EXPECT_EQ(f->getOpaqueRegion(), c.fillsOpaquely ? centre : -1);
        EXPECT_EQ(at<CSwatchView>("main.beneath")->draws, c.hides ? 0 : 1);
        if (c.hides) {
            EXPECT_EQ(pixelAt(main, 40, 30), rgb(palette->findColor(c.name[0] == 'd' ? "Disabled" : "Frame")));
        }
        main->release();
    }
    frameColor->setOpacity(1.0);
    palette->findColor("Disabled")->setOpacity(1.0);
}
