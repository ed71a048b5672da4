// A drawing region reduced to the tile being painted: moved to tile coordinates and cut to
// the tile's clip rectangle; touching edges and empty regions give nothing.
#include <gtest/gtest.h>

#include <climits>

#include "UI/CViewRegion.h"

using namespace qel;

// Every row makes one call, and a row that must give nothing also checks that the output rectangle
// is left as it was.
TEST(CViewRegion, ClipToTile)
{
    // No row expects negative sizes, so a write to the output on a row that gives nothing would
    // show.
    const CPixelRect kUntouched{-7, -7, -7, -7};
    // Rectangles are x, y, width, height. Over the left edge: 230 − 240 = −10, so the region spans
    // −10 to 10 in the tile, and the cut at 0 leaves x 0 and width 10. In the far-away row the
    // right edge, INT32_MAX − 5 + 100, does not fit into 32 bits; a wrapped sum would turn
    // negative.
    const struct {
        const char* what;
        CPixelRect region;
        int32_t tileX, tileY;
        CPixelRect clip;
        bool visible;
        CPixelRect result;
    } kCases[] = {
        {"inside: only shifted", {250, 150, 10, 10}, 240, 144, {0, 0, 240, 144}, true, {10, 6, 10, 10}},
        {"larger on all sides: the clip", {0, 0, 1000, 1000}, 240, 144, {0, 0, 240, 144}, true, {0, 0, 240, 144}},
        {"over the left edge", {230, 150, 20, 10}, 240, 144, {0, 0, 240, 144}, true, {0, 6, 10, 10}},
        {"over the right edge", {470, 150, 20, 10}, 240, 144, {0, 0, 240, 144}, true, {230, 6, 10, 10}},
        {"inner clip rectangle", {240, 144, 50, 50}, 240, 144, {10, 10, 100, 50}, true, {10, 10, 40, 40}},
        {"right edge on the clip's left edge", {200, 150, 40, 10}, 240, 144, {0, 0, 240, 144}, false, {}},
        {"top edge on the clip's bottom edge", {250, 288, 10, 10}, 240, 144, {0, 0, 240, 144}, false, {}},
        {"zero width", {250, 150, 0, 10}, 240, 144, {0, 0, 240, 144}, false, {}},
        {"zero height", {250, 150, 10, 0}, 240, 144, {0, 0, 240, 144}, false, {}},
        {"far away, no wrap", {INT32_MAX - 5, 0, 100, 10}, 0, 0, {0, 0, 240, 144}, false, {}},
        {"far left, no wrap", {INT32_MIN, 0, INT32_MAX, 10}, 0, 0, {0, 0, 240, 144}, false, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        CViewRegion region;
        region.clipped = c.region;
        CPixelRect out = kUntouched;
        ASSERT_EQ(CViewRegion::clipToTile(region, c.tileX, c.tileY, c.clip, &out), c.visible);
        const CPixelRect expected = c.visible ? c.result : kUntouched;
        EXPECT_EQ((std::vector<int32_t>{out.x, out.y, out.width, out.height}),
                  (std::vector<int32_t>{expected.x, expected.y, expected.width, expected.height}));
    }
}
