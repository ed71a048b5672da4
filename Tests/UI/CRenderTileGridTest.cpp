// The render tile grid: tile sizes and counts per window size and scale, set-ups that adjust
// in place or rebuild, views filed into the tiles they overlap as layout moves them, dirty
// marks and rectangles, the hit test, the backdrop, what opaque views hide and changes far
// apart in one tile painted apart.
#include <gtest/gtest.h>

#include <cmath>

#include "PaintTestSupport.h"
#include "ViewAreaTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Reads the marked tiles in the set's own order; the expected lists are ascending, so they rely on
// that order. A key is row << 16 | column: 1 << 16 | 4 is column 4 of row 1, while tile() takes
// the column first.
std::vector<int> marked(const CRenderTileGrid& g)
{
    std::vector<int> keys;
    for (auto& node : g.dirtySet()) keys.push_back(node.key);
    return keys;
}

// Flattens the tile's lists, one per key, into short names. The tests compare the result in order,
// so both the order of the keys and the order within a list count.
std::vector<std::string> viewsOf(const CRenderJob* t)
{
    std::vector<std::string> names;
    for (auto& node : t->views)
        for (CView* v : node.value) names.push_back(str(v->getShortName()));
    return names;
}

class CRenderTileGridViews : public CPaintFixture {
protected:
    // The pixels of the window as painted so far that a full repaint of it draws otherwise.
    int differingFromFullRepaint(CView* main, int width, int height)
    {
        // The order matters: what is on the tiles now is composed first, then everything is forced
        // to repaint and composed again. Afterwards the tiles hold the full repaint, so a caller
        // has to check pass clips or cached views before calling this, or read them afresh.
        CRenderTileGrid* g = main->getRenderTileGrid();
        CLinearBitmap drawn, whole;
        compose(main, drawn);
        // Without this the repaint could restore the very backdrops under test, and a wrong
        // backdrop would be compared with itself.
        for (int i = 0; i < g->tileCount(); ++i) g->tileAt(i)->cachedViews.clear();
        g->invalidateRect({0, 0, double(width), double(height)}, nullptr);
        paintFrame(main, 0);
        compose(main, whole);
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) differing += drawn.pixel(x, y) != whole.pixel(x, y);
        return differing;
    }
};

// A colour as pixelAt reads it from a tile: red in the low byte.
uint32_t tileWord(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

}  // namespace

// Each row can be worked out by hand. For 1000 x 600 at scale 1 the tiles are 240 x 144, so 1000 /
// 240 needs 5 columns, the last 1000 - 4 * 240 = 40 wide, and 600 / 144 needs 5 rows, the last 600
// - 4 * 144 = 24 high. At 1.25 four columns of 250 fit exactly, so the last one is full.
TEST(CRenderTileGrid, TileSizeAndCountFollowTheWindowAndItsScale)
{
    // The bounds can be wider than the window: at 1.5 the width 1000 is taken up to the next
    // multiple of the step 15, which is 1005, yet the last column stays 1000 - 960 = 40 wide.
    // Fractional sizes are rounded first: 240.4 becomes 240 and fits one column, 144.5 becomes 145
    // and needs a second row 1 high.
    const struct {
        double width, height, scale;
        int tileWidth, tileHeight, columns, rows, lastWidth, lastHeight, step, boundsWidth;
    } kCases[] = {
        {1000, 600, 1.0, 240, 144, 5, 5, 40, 24, 1, 1000},
        {600, 1000, 1.0, 144, 240, 5, 5, 24, 40, 1, 600},
        {1000, 600, 1.25, 250, 250, 4, 3, 250, 100, 125, 1000},
        {1000, 600, 1.5, 240, 150, 5, 4, 40, 150, 15, 1005},
        {600, 1000, 1.5, 150, 240, 4, 5, 150, 40, 15, 600},
        {1000, 600, 2.0, 240, 144, 5, 5, 40, 24, 2, 1000},
        {240.4, 144.5, 1.0, 240, 144, 1, 2, 240, 1, 1, 240},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " @ " + std::to_string(c.scale));
        CRenderTileGrid g;
        // Before the first setup a grid already reports a tile width, but has no tiles to index.
        EXPECT_EQ(g.tileWidth(), 256);
        EXPECT_EQ(g.columns(), 0);
        g.setup(nullptr, c.width, c.height, c.scale);
        EXPECT_EQ(g.tileWidth(), c.tileWidth);
        EXPECT_EQ(g.tileHeight(), c.tileHeight);
        ASSERT_EQ(g.columns(), c.columns);
        ASSERT_EQ(g.rows(), c.rows);
        EXPECT_EQ(g.gridStep(), c.step);
        EXPECT_EQ(g.bounds().width, c.boundsWidth);
        EXPECT_EQ(g.tile(c.columns - 1, 0)->localRect.width, c.lastWidth);
        EXPECT_EQ(g.tile(0, c.rows - 1)->localRect.height, c.lastHeight);
        // With a single column 1 % 1 is 0, so the lookup stays inside the grid and finds the last
        // column, whose width may be cut.
        EXPECT_EQ(g.tile(1 % c.columns, 0)->localRect.width, c.columns > 1 ? c.tileWidth : c.lastWidth);
        const CRenderJob* last = g.tile(c.columns - 1, c.rows - 1);
        EXPECT_EQ(last->tileRect.x, (c.columns - 1) * c.tileWidth);
        EXPECT_EQ(last->bitmap.width(), c.tileWidth) << "the bitmap has the nominal size";
        EXPECT_EQ(last->bitmap.tileRect().y, (c.rows - 1) * c.tileHeight);
        EXPECT_EQ(last->bitmap.gridStep(), c.step);
        EXPECT_EQ(int(g.dirtySet().count()), c.columns * c.rows) << "every tile marked";
    }
}

// A size no window can have (a NaN window size a damaged state once brought in became one)
// gets no tiles, where it asked for a bitmap per tile until memory ran out.
TEST(CRenderTileGrid, SizesNoWindowCanHaveGetNoTiles)
{
    // Every comparison with a NaN is false, so a plain "too large" check alone would let it
    // through; the infinities and the merely huge sizes are covered apart from it.
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        double width, height;
    } kCases[] = {{nan, 600}, {1000, nan}, {inf, 600}, {1000, -inf}, {1e9, 600}, {1000, 40000}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CRenderTileGrid g;
        g.setup(nullptr, c.width, c.height, 1.0);
        // The product is taken in 64 bits so that absurd counts could not overflow int and happen
        // to give 0.
        EXPECT_EQ(int64_t(g.columns()) * g.rows(), 0);
        EXPECT_EQ(g.dirtySet().count(), 0);
    }
    CRenderTileGrid largest;
    largest.setup(nullptr, 32768, 144, 1.0);
    // 136 columns of 240 cover 32640, and the remaining 128 need one more, so 137 are expected.
    EXPECT_EQ(largest.columns(), 32768 / 240 + 1) << "the largest window still gets its tiles";
}

// One grid goes through a chain of set-ups, each starting from the state the one before left.
// Comparing tile addresses tells an adjusted tile from a rebuilt one, which sizes alone could not.
TEST(CRenderTileGrid, SetupAgainAdjustsInPlaceOrRebuilds)
{
    CRenderTileGrid g;
    g.setup(nullptr, 1000, 600, 1.0);
    const CRenderJob* first = g.tile(0, 0);
    const CRenderJob* corner = g.tile(4, 4);
    // The first setup marks every tile; without clearing both the set and the rectangle, the next
    // checks would see those marks instead of what the repeated setup does.
    g.clearDirtySet();
    g.clearDirtyRect();

    g.setup(nullptr, 1000, 600, 1.0);
    EXPECT_TRUE(g.dirtySet().isEmpty()) << "the same size and scale change nothing";
    EXPECT_TRUE(g.dirtyRect().isEmpty());

    // Ten more units still fit in the fifth column, which grows from 40 to 1010 - 960 = 50. The
    // column count stays, so only column 4 changes, in each of the 5 rows. The dirty rectangle is
    // 5 * 144 = 720 high although the window ends at 600.
    g.setup(nullptr, 1010, 600, 1.0);
    ASSERT_EQ(g.columns(), 5);
    EXPECT_EQ(g.tile(4, 2)->localRect.width, 50);
    EXPECT_EQ(g.tile(0, 0), first);
    EXPECT_EQ(marked(g), (std::vector<int>{4, 1 << 16 | 4, 2 << 16 | 4, 3 << 16 | 4, 4 << 16 | 4}))
        << "only the last column";
    EXPECT_EQ(rect(g.dirtyRect()), (std::vector<double>{960, 0, 50, 720})) << "its tiles, 50 wide, nominally high";

    g.clearDirtySet();
    // The last row grows from 24 to 610 - 4 * 144 = 34, which touches one tile in each of the 5
    // columns.
    g.setup(nullptr, 1010, 610, 1.0);
    EXPECT_EQ(g.tile(2, 4)->localRect.height, 34);
    EXPECT_EQ(int(g.dirtySet().count()), 5) << "the last row";

    g.clearDirtySet();
    // 1210 / 240 needs a sixth column, 1210 - 5 * 240 = 10 wide. A changed count marks all 6 * 5 =
    // 30 tiles, including those that are kept.
    g.setup(nullptr, 1210, 610, 1.0);
    ASSERT_EQ(g.columns(), 6);
    EXPECT_EQ(g.tile(0, 0), first) << "tiles of the old size stay at their places";
    EXPECT_EQ(g.tile(4, 4), corner);
    EXPECT_EQ(g.tile(4, 4)->localRect.width, 240) << "no longer the last column";
    EXPECT_EQ(g.tile(5, 4)->localRect.width, 10);
    EXPECT_EQ(int(g.dirtySet().count()), 30);
    // The test has not cleared the rectangle since it was 720 high, so a height of 610 shows that
    // it was replaced by the window's and not merely enlarged.
    EXPECT_EQ(rect(g.dirtyRect()), (std::vector<double>{0, 0, 1210, 610}));

    // 700 / 240 and 300 / 144 both need 3. Column 4 and row 4 are outside the grid from here on,
    // so the corner pointer must not be used any more.
    g.setup(nullptr, 700, 300, 1.0);
    EXPECT_EQ(g.columns(), 3);
    EXPECT_EQ(g.rows(), 3);
    EXPECT_EQ(g.tile(0, 0), first) << "fewer tiles: the outer ones go";

    // The tile size changes to 250 x 250, so 700 needs 3 columns and 300 needs 2 rows. The first
    // pointer is not compared again, as the old tiles are given up.
    g.setup(nullptr, 700, 300, 1.25);
    EXPECT_EQ(g.tileWidth(), 250);
    EXPECT_EQ(g.tileCount(), 3 * 2);
    EXPECT_EQ(g.tile(0, 0)->bitmap.width(), 250) << "a new tile size makes new tiles";
}

TEST(CRenderTileGrid, RangesAndInvalidationsTouchOnlyTheTilesUnderARectangle)
{
    CRenderTileGrid g;
    EXPECT_TRUE(g.getTileRange({0, 0, 10, 10}).isEmpty()) << "no tiles yet";
    g.setup(nullptr, 1000, 600, 1.0);
    // The far edge is exclusive: a rectangle ending at 240 stays in column 0, one ending at 240.5
    // reaches column 1. Ranges are clamped to the grid, so 900 to 1400 gives columns 3 to 4, and a
    // rectangle wholly to the left still gives column 0 rather than an empty range.
    const struct {
        CViewRect r;
        int c0, c1, r0, r1;
    } kRanges[] = {
        {{0, 0, 240, 10}, 0, 0, 0, 0},        {{0, 0, 240.5, 10}, 0, 1, 0, 0},   {{-50, -5, 60, 10}, 0, 0, 0, 0},
        {{239.5, 143.9, 1, 1}, 0, 1, 0, 1},   {{900, 500, 500, 500}, 3, 4, 3, 4}, {{-900, 0, 10, 10}, 0, 0, 0, 0},
    };
    for (const auto& c : kRanges) {
        const CRenderTileGrid::CTileRange range = g.getTileRange(c.r);
        EXPECT_EQ((std::vector<int>{range.firstColumn, range.lastColumn, range.firstRow, range.lastRow}),
                  (std::vector<int>{c.c0, c.c1, c.r0, c.r1}))
            << c.r.x << "," << c.r.y << " " << c.r.width << "x" << c.r.height;
    }
    // A rectangle this thin counts as empty, even though it lies inside the grid and is 100 high.
    EXPECT_TRUE(g.getTileRange({5, 5, 0.000009, 100}).isEmpty());

    g.clearDirtySet();
    g.clearDirtyRect();
    g.invalidateRect({5, 5, 0.000009, 100}, nullptr);
    g.invalidateRect({5, 5, 100, 0.000009}, nullptr);
    EXPECT_TRUE(g.dirtySet().isEmpty());
    EXPECT_TRUE(g.dirtyRect().isEmpty());

    // The first rectangle spans x 230 to 250 and crosses the column edge at 240; the second spans
    // y 100 to 160 and crosses the row edge at 144. Tile (1, 0) is under both.
    g.invalidateRect({230, 10, 20, 5}, nullptr);
    g.invalidateRect({300, 100, 10, 60}, nullptr);
    EXPECT_EQ(marked(g), (std::vector<int>{0, 1, 1 << 16 | 1}));
    // The union runs from 230 to 310 and from 10 to 160. Each tile joins only the rectangles that
    // touch it and keeps them uncut: tile (0, 0) holds 230 to 250 although it ends at 240.
    EXPECT_EQ(rect(g.dirtyRect()), (std::vector<double>{230, 10, 80, 150}));
    EXPECT_EQ(rect(g.tile(1, 0)->dirtyRect), (std::vector<double>{230, 10, 80, 150}));
    EXPECT_EQ(rect(g.tile(0, 0)->dirtyRect), (std::vector<double>{230, 10, 20, 5}));
    EXPECT_TRUE(g.tile(2, 0)->dirtyRect.isEmpty());
}

TEST_F(CRenderTileGridViews, ViewsAreFiledWhereLayoutPutsThemAndHitTested)
{
    // The tiles are 240 x 144. "b" spans 230 to 260 and 130 to 160, so it sits on a corner where
    // four tiles meet. "c" at 500, 300 lies in column 2 (from 480) and row 2 (from 288), and its
    // children are placed relative to it, so "cc" starts at 510, 310.
    ASSERT_EQ(build(rootView({box("ui:view", "a", 100, 20, 200, 100),
                              box("ui:view", "b", 230, 130, 30, 30, {{"is-decorative", "true"}, {"hint", "B"}}),
                              box("ui:view", "c", 500, 300, 100, 100, {{"is-click-through", "true"}},
                                  {box("ui:view", "cc", 10, 10, 20, 20), box("ui:view", "deco", 40, 10, 20, 20, {{"is-decorative", "true"}})}),
                              box("ui:view", "hidden", 0, 0, 50, 50, {{"is-hidden", "true"}})},
                             {{"width", "1000"}, {"height", "600"}})),
              "");
    CView* main = at("main");
    layout(main, 1000, 600);
    CRenderTileGrid* g = main->getRenderTileGrid();
    ASSERT_EQ(rect(at("main.a")->getClipRect()), (std::vector<double>{100, 20, 200, 100}));
    EXPECT_EQ(viewsOf(g->tile(0, 0)), (std::vector<std::string>{"main", "a", "b"})) << "in z order";
    EXPECT_EQ(viewsOf(g->tile(1, 0)), (std::vector<std::string>{"main", "a", "b"}));
    EXPECT_EQ(viewsOf(g->tile(0, 1)), (std::vector<std::string>{"main", "b"}));
    EXPECT_EQ(viewsOf(g->tile(2, 2)), (std::vector<std::string>{"main", "c", "cc", "deco"}));
    EXPECT_EQ(viewsOf(g->tile(4, 4)), (std::vector<std::string>{"main"}));

    // Hit tests: the topmost candidate, decorative views only with a hint, click-through
    // skipped on presses.
    const struct {
        double x, y;
        // With hint set only a view that has a hint is an answer, which is why "a" gives nothing
        // at 150, 50 and neither does the root beneath it. With skip set a click-through view is
        // passed over, so 505, 305 falls from "c" to the root.
        bool hint, skip;
        const char* found;
    } kHits[] = {
        {150, 50, false, false, "a"},    {240, 140, false, false, "main"}, {240, 140, true, false, "b"},
        {515, 315, false, false, "cc"},  {505, 305, false, false, "c"},    {505, 305, false, true, "main"},
        {545, 315, false, false, "c"},   {25, 25, false, false, "main"},   {-1, 10, false, false, "-"},
        {-300, 10, false, false, "-"},   {1300, 10, false, false, "-"},    {150, 50, true, false, "-"},
    };
    // A point outside the window gives null, shown here as "-", instead of being clamped to the
    // nearest tile as a range is.
    for (const auto& h : kHits) {
        CView* v = g->findViewAt(h.x, h.y, h.hint, h.skip);
        EXPECT_EQ(v ? str(v->getShortName()) : "-", h.found) << h.x << "," << h.y << (h.hint ? " hint" : "");
    }
    ASSERT_EQ(set(at("main.c.cc"), "hint", "CC"), "");
    EXPECT_EQ(g->findViewAt(515, 315, true, false), at("main.c.cc"));
    ASSERT_EQ(set(at("main.c"), "hint", "C"), "");
    EXPECT_EQ(g->findViewAt(545, 315, true, false), at("main.c")) << "the decorative child has none: its owner's";
    ASSERT_EQ(set(at("main.a"), "opacity", "0"), "");
    EXPECT_EQ(g->findViewAt(150, 50, false, false), main) << "invisible views are not hit";

    // Layout moves "a" across a tile edge and back.
    g->clearDirtySet();
    // "a" now spans 400 to 600 and so leaves column 0, stays in column 1 and enters column 2.
    // Setting the border is not enough for the filing to be checked: the layout pass below has to
    // run first.
    ASSERT_EQ(set(at("main.a"), "outer-border", "l400 t20"), "");
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(viewsOf(g->tile(0, 0)), (std::vector<std::string>{"main", "b"}));
    EXPECT_EQ(viewsOf(g->tile(2, 0)), (std::vector<std::string>{"main", "a"}));
    EXPECT_EQ(viewsOf(g->tile(1, 0)), (std::vector<std::string>{"main", "a", "b"}));
    EXPECT_EQ(marked(*g), (std::vector<int>{0, 1, 2})) << "where it was and where it is";

    // Removal: only tiles that hold a list for the view's z-index are marked.
    CView* deco = at("main.c.deco");
    g->clearDirtySet();
    // The rectangle covers all 25 tiles, so the single mark expected below comes from the z-index
    // lookup and not from the area passed in.
    g->removeView(deco, {0, 0, 1000, 600});
    EXPECT_EQ(viewsOf(g->tile(2, 2)), (std::vector<std::string>{"main", "c", "cc"}));
    EXPECT_EQ(marked(*g), (std::vector<int>{2 << 16 | 2})) << "a tile without its z-index stays unmarked";
}

TEST_F(CRenderTileGridViews, HiddenViewsLeaveTheirTilesAndInvalidateChildRepaintsTheWindow)
{
    ASSERT_EQ(build(rootView({box("ui:view", "a", 100, 20, 200, 100), box("ui:view", "d", 600, 300, 50, 50, {{"is-dynamic", "true"}})},
                             {{"width", "1000"}, {"height", "600"}})),
              "");
    CView* main = at("main");
    layout(main, 1000, 600);
    CRenderTileGrid* g = main->getRenderTileGrid();
    g->clearDirtySet();
    // The renderer's backdrops: a static view leaves them when invalidated, a dynamic one not.
    g->tile(0, 0)->cachedViews.append(at("main.a"));
    // The lists are filled by hand, without painting, so that each call below can be seen to drop
    // or keep an entry by itself. "d" spans 600 to 650 and 300 to 350, which is tile (2, 2).
    g->tile(2, 2)->cachedViews.append(at("main.d"));
    g->invalidateRect({0, 0, 10, 10}, at("main.a"));
    EXPECT_TRUE(g->tile(0, 0)->cachedViews.isEmpty());
    g->invalidateRect({600, 300, 10, 10}, at("main.d"));
    EXPECT_EQ(g->tile(2, 2)->cachedViews.count(), 1);
    // The rectangles of the two calls above would otherwise still be there and hide whether
    // invalidateView adds one.
    g->clearDirtyRect();
    g->invalidateView({600, 300, 10, 10}, at("main.d"));
    EXPECT_TRUE(g->tile(2, 2)->cachedViews.isEmpty()) << "invalidateView drops dynamic views too";
    EXPECT_TRUE(g->dirtyRect().isEmpty()) << "and only marks";

    g->clearDirtySet();
    ASSERT_EQ(set(at("main.a"), "is-hidden", "true"), "");
    EXPECT_EQ(int(g->dirtySet().count()), 25) << "hiding repaints every tile under the root";
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    // Scale 2 keeps the tile size at 240 x 144 but changes the step, so this is not the setup that
    // changes nothing. "a" would overlap tile (0, 0) if it were filed again.
    g->setup(main, 1000, 600, 2.0);
    EXPECT_EQ(viewsOf(g->tile(0, 0)), (std::vector<std::string>{"main"})) << "a hidden view is not filed";
}

TEST_F(CRenderTileGridViews, TheBackdropKeepsTheStaticViewsBelowTheFirstDynamicOne)
{
    // The window is exactly two tiles wide and one high. "a", "b" and "c" overlap in the left tile
    // with the dynamic "b" in the middle of the z order, and "d" is alone with the root in the
    // right one.
    ASSERT_EQ(build(rootView({box("viewtest:swatch", "a", 10, 10, 100, 60), box("viewtest:swatch", "b", 20, 20, 60, 30, {{"is-dynamic", "true"}}),
                              box("viewtest:swatch", "c", 30, 30, 60, 30), box("viewtest:swatch", "d", 300, 10, 50, 50)},
                             {{"width", "480"}, {"height", "144"}}, "viewtest:swatch")),
              "");
    CView* main = at("main");
    layout(main, 480, 144);
    CRenderTileGrid* g = main->getRenderTileGrid();
    // The counters are never reset, so each expected list holds totals since the start, in the
    // order main, a, b, c, d.
    auto draws = [&] {
        std::vector<int> n;
        for (const char* v : {"main", "main.a", "main.b", "main.c", "main.d"}) n.push_back(at<CSwatchView>(v)->draws);
        return n;
    };
    // paintFrame gives the number of tiles painted. The root lies in both tiles and is drawn once
    // for each, hence its 2.
    EXPECT_EQ(paintFrame(main, 0), 2);
    EXPECT_EQ(draws(), (std::vector<int>{2, 1, 1, 1, 1}));
    EXPECT_EQ(viewsOf(g->tile(0, 0)), (std::vector<std::string>{"main", "a", "b", "c"}));
    std::vector<std::string> cached;
    for (CView* v : g->tile(0, 0)->cachedViews) cached.push_back(str(v->getShortName()));
    EXPECT_EQ(cached, (std::vector<std::string>{"main", "a"})) << "the views below the dynamic one";
    EXPECT_EQ(g->tile(1, 0)->cachedViews.count(), 2) << "an all-static tile keeps all of them";

    // The dynamic view changes: the backdrop is restored under it, and it and the views above
    // it are drawn again.
    at("main.b")->invalidate();
    EXPECT_EQ(paintFrame(main, 0), 1);
    EXPECT_EQ(draws(), (std::vector<int>{2, 1, 2, 2, 1}));
    // An all-static tile repainted: the backdrop alone.
    g->invalidateRect({300, 10, 5, 5}, nullptr);
    EXPECT_EQ(paintFrame(main, 0), 1);
    EXPECT_EQ(draws(), (std::vector<int>{2, 1, 2, 2, 1}));
    // A static view that changes leaves the backdrop: the tile is painted from all its views.
    at("main.a")->invalidate();
    paintFrame(main, 0);
    // Only the left tile is painted, but from the bottom up: the root, "a", "b" and "c" each gain
    // one, while "d" in the right tile stays at 1.
    EXPECT_EQ(draws(), (std::vector<int>{3, 2, 3, 3, 1}));

    // A view that goes leaves its tiles, and the backdrops that held it.
    ASSERT_EQ(g->tile(0, 0)->cachedViews.count(), 2);
    at("main.a")->release();
    EXPECT_EQ(viewsOf(g->tile(0, 0)), (std::vector<std::string>{"main", "b", "c"}));
    EXPECT_TRUE(g->tile(0, 0)->cachedViews.isEmpty());
    EXPECT_EQ(paintFrame(main, 0), 1);
    // The point 15, 65 was inside "a" (10 to 110, 10 to 70) and is left of "b", so the released
    // view would be found here if a tile still listed it.
    EXPECT_EQ(g->findViewAt(15, 65, false, false), main);
}

// A window whose last tile column and row end inside their tiles: the backdrop of those
// tiles holds what the window shows of them, so that a dynamic view across the edges, changed,
// is drawn over what a full repaint draws.
TEST_F(CRenderTileGridViews, EdgeTilesRestoreTheirBackdropAsAFullRepaintDraws)
{
    paletteColor("Back", 30, 40, 50);
    // Half transparent, so that a wrong backdrop pixel shows through the dynamic view instead of
    // being painted over.
    paletteColor("Live", 200, 120, 40, 0.5);
    paletteColor("Under", 90, 160, 90);
    ASSERT_EQ(build(rootView({box("viewtest:swatch", "under", 200, 60, 110, 90, {{"color", "Under"}}),
                              box("viewtest:swatch", "live", 150, 100, 157, 61, {{"color", "Live"}, {"is-dynamic", "true"}})},
                             {{"width", "310"}, {"height", "161"}, {"color", "Back"}}, "viewtest:swatch")),
              "");
    CView* main = at("main");
    layout(main, 310, 161);
    CRenderTileGrid* g = main->getRenderTileGrid();
    // With tiles of 240 x 144 the last column shows 310 - 240 = 70 and the last row 161 - 144 =
    // 17. Both swatches cross both tile edges, so each of the four tiles takes part.
    ASSERT_EQ(g->columns(), 2);
    ASSERT_EQ(g->rows(), 2);
    paintFrame(main, 0);
    ASSERT_EQ(set(at("main.live"), "shade", "160"), "");
    at("main.live")->invalidate();
    paintFrame(main, 0);
    EXPECT_FALSE(g->tile(1, 1)->cachedViews.isEmpty()) << "the corner tile restored from its backdrop";
    EXPECT_EQ(differingFromFullRepaint(main, 310, 161), 0) << "pixels a full repaint draws otherwise";
}

TEST_F(CRenderTileGridViews, OpaqueViewsHideTheStaticViewsBeneathThem)
{
    paletteColor("Cover", 200, 40, 40);
    paletteColor("Under", 40, 200, 40);
    paletteColor("Top", 40, 40, 200);
    const Attrs opaque = {{"color", "Cover"}, {"is-opaque", "true"}};
    ASSERT_EQ(build(rootView({box("viewtest:swatch", "hidden", 40, 40, 50, 30, {{"color", "Under"}}),
                              box("viewtest:swatch", "cut", 100, 10, 60, 40, {{"color", "Under"}}),
                              box("viewtest:swatch", "corner", 200, 100, 30, 30, {{"color", "Under"}}),
                              box("viewtest:swatch", "cover", 20, 20, 200, 100, opaque),
                              box("viewtest:swatch", "above", 30, 30, 20, 20, {{"color", "Top"}}),
                              box("viewtest:swatch", "dynamic", 250, 10, 10, 10, {{"color", "Top"}, {"is-dynamic", "true"}}),
                              box("viewtest:swatch", "late", 300, 40, 30, 30, {{"color", "Under"}}),
                              box("viewtest:swatch", "cover2", 290, 30, 100, 80, opaque)},
                             {{"width", "480"}, {"height", "144"}}, "viewtest:swatch")),
              "");
    CView* main = at("main");
    layout(main, 480, 144);
    // Taking the rectangles also clears them, so each call reports only what was painted since the
    // previous call for that view.
    auto repaints = [&](const char* path) {
        std::vector<std::vector<int>> out;
        for (const CPixelRect& r : at<CSwatchView>(path)->repaints) out.push_back({r.x, r.y, r.width, r.height});
        at<CSwatchView>(path)->repaints.clear();
        return out;
    };
    paintFrame(main, 0);
    EXPECT_TRUE(repaints("main.hidden").empty()) << "wholly under the cover";
    // The cover spans 20 to 220 and 20 to 120. "cut" spans y 10 to 50 and is covered over its full
    // width, so a rectangle 10 high remains. "corner" (200 to 230, 100 to 130) loses only its
    // upper left part, which leaves an L shape, so it is painted whole.
    EXPECT_EQ(repaints("main.cut"), (std::vector<std::vector<int>>{{100, 10, 60, 10}})) << "the part above the cover";
    EXPECT_EQ(repaints("main.corner"), (std::vector<std::vector<int>>{{200, 100, 30, 30}}))
        << "what a cover leaves of a corner is no rectangle";
    EXPECT_EQ(repaints("main.above").size(), 1u);
    // "late" lies wholly under "cover2", but in the right tile, where the dynamic view is beneath
    // both of them.
    EXPECT_EQ(repaints("main.late"), (std::vector<std::vector<int>>{{300, 40, 30, 30}}))
        << "above a dynamic view nothing is left out";
    // The pixels confirm the order on screen: "cut" above the cover's top edge at y 20, the cover
    // just below that edge, "above" on top of the cover, then "corner" outside and inside the
    // cover's lower right corner.
    EXPECT_EQ(pixelAt(main, 120, 15), tileWord(40, 200, 40));
    EXPECT_EQ(pixelAt(main, 120, 25), tileWord(200, 40, 40));
    EXPECT_EQ(pixelAt(main, 35, 35), tileWord(40, 40, 200));
    EXPECT_EQ(pixelAt(main, 225, 125), tileWord(40, 200, 40));
    EXPECT_EQ(pixelAt(main, 210, 110), tileWord(200, 40, 40));
    std::vector<std::string> cached;
    for (CView* v : main->getRenderTileGrid()->tile(0, 0)->cachedViews) cached.push_back(str(v->getShortName()));
    EXPECT_EQ(cached, (std::vector<std::string>{"main", "hidden", "cut", "corner", "cover", "above"}))
        << "a hidden view counts as painted into the backdrop";

    // A cover that no longer covers leaves the backdrop: what was beneath it is painted.
    ASSERT_EQ(set(at("main.cover"), "opacity", "0.5"), "");
    paintFrame(main, 0);
    EXPECT_EQ(repaints("main.hidden"), (std::vector<std::vector<int>>{{40, 40, 50, 30}}));
    EXPECT_EQ(repaints("main.cut"), (std::vector<std::vector<int>>{{100, 10, 60, 40}}));
    // The pixel 50, 50 is inside "hidden" and just outside "above", which ends at 50, so only the
    // cover lies over it.
    EXPECT_NE(pixelAt(main, 50, 50), tileWord(200, 40, 40)) << "the translucent cover over the view beneath";
}

// Two changes at the ends of a tile (a curve and a meter) repaint their own parts, not the
// views between them; parts that meet, or that leave out little of their bounds, are painted
// at once; at most four parts are kept. Whatever the passes, the tile shows what a full
// repaint shows, where the parts' pixels overlap too (a translucent overlay blended twice
// would show there).
TEST_F(CRenderTileGridViews, ChangesFarApartInATileArePaintedApart)
{
    paletteColor("Back", 30, 40, 50);
    paletteColor("Live", 200, 120, 40);
    paletteColor("Mid", 90, 160, 90);
    paletteColor("Light", 250, 250, 250, 0.5);
    const Attrs live = {{"color", "Live"}, {"is-dynamic", "true"}};
    // All three dynamic swatches are in the left tile, with "mid" (80 to 140) between "a" and "c".
    // "light" is topmost and covers the window, so it is painted in every pass and its rectangles
    // measure the repainted area.
    ASSERT_EQ(build(rootView({box("viewtest:swatch", "a", 10, 10, 20, 20, live), box("viewtest:swatch", "b", 31, 25, 20, 100, live),
                              box("viewtest:swatch", "c", 190, 100, 30, 30, live),
                              box("viewtest:swatch", "mid", 80, 20, 60, 100, {{"color", "Mid"}}),
                              box("viewtest:swatch", "light", 0, 0, 480, 144, {{"color", "Light"}})},
                             {{"width", "480"}, {"height", "144"}, {"color", "Back"}}, "viewtest:swatch")),
              "");
    CView* main = at("main");
    layout(main, 480, 144);
    CRenderTileGrid* g = main->getRenderTileGrid();
    paintFrame(main, 0);
    // In the overlapping case the parts end at 30.3 and start at 30.7: they do not meet, yet both
    // touch pixel column 30. In the fourth case the parts cover 175 * 115 + 30 * 30 = 21025 of the
    // bounds' 210 * 120 = 25200, so one pass is taken; in the first they cover 1300 of the same
    // 25200.
    const struct {
        const char* name;
        std::vector<CViewRect> rects;  // each invalidated with view "a"
        int passes;                    // 0: one pass over the bounds
        bool midDrawn;
        bool recolour;                 // the rectangles hold "a" and "c", which change shade
    } kCases[] = {
        {"far apart", {{10, 10, 20, 20}, {190, 100, 30, 30}}, 2, false, true},
        {"pixels overlapping", {{10, 10, 20.3, 20}, {30.7, 25, 20.3, 100}}, 2, false, false},
        {"touching", {{10, 10, 20, 20}, {30, 10, 20, 20}}, 0, false, false},
        {"most of their bounds", {{10, 10, 175, 115}, {190, 100, 30, 30}}, 0, true, true},
        {"five", {{5, 5, 4, 4}, {50, 5, 4, 4}, {160, 5, 4, 4}, {200, 5, 4, 4}, {5, 130, 4, 4}}, 4, false, false},
    };
    int shade = 100;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // New shades are set only where the rectangles contain both swatches in full. Elsewhere
        // part of a swatch would keep its old shade and the comparison with a full repaint would
        // fail.
        if (c.recolour) {
            // The step is taken here once, so "c" below gets the same new shade.
            ASSERT_EQ(set(at("main.a"), "shade", std::to_string(shade += 20).c_str()), "");
            ASSERT_EQ(set(at("main.c"), "shade", std::to_string(shade).c_str()), "");
        }
        // The full repaint at the end of each case draws "mid" and "light" too, so the count is
        // read anew and the rectangles are cleared before the next one.
        const int midDraws = at<CSwatchView>("main.mid")->draws;
        at<CSwatchView>("main.light")->repaints.clear();
        // "a" is dynamic, so the invalidation leaves the tile's cached views alone; without them
        // the tile would be painted from all its views.
        for (const CViewRect& r : c.rects) g->invalidateRect(r, at("main.a"));
        paintFrame(main, 0);
        const CRenderJob* t = g->tile(0, 0);
        ASSERT_FALSE(t->cachedViews.isEmpty()) << "a tile with a backdrop";
        EXPECT_EQ(t->passClips.count(), c.passes);
        EXPECT_EQ(at<CSwatchView>("main.mid")->draws > midDraws, c.midDrawn);
        int64_t lit = 0;
        for (const CPixelRect& r : at<CSwatchView>("main.light")->repaints) lit += int64_t(r.width) * r.height;
        // A single pass paints exactly the bounds, so the area can be smaller only when there are
        // separate passes.
        if (c.passes > 0) {
            EXPECT_LT(lit, int64_t(t->clip.width) * t->clip.height) << "less than the bounds repainted";
        }
        EXPECT_EQ(differingFromFullRepaint(main, 480, 144), 0) << "pixels a full repaint draws otherwise";
    }
}
