// Pictures painted into tiles: alignment in the view or in its crop rectangle (centre
// rounding, right and bottom, case-sensitive values, images larger than the view), the crop
// at window scale 2, tiling across tile edges in phase with the aligned position, borrowing
// another view's image position, the compact size, and a crop value that does not parse.
#include <gtest/gtest.h>

#include <algorithm>

#include "ControlsTestSupport.h"
#include "UI/Controls/CPicture.h"
#include "UI/CViewRegion.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr uint32_t kSmall = 0x4080C0, kBig = 0xC08040, kTile = 0x20A020, kTileEdge = 0xF0F0F0, kKnob = 0xA02020,
                   kLabel = 0x2020A0;

class CPicturePaint : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        addImageSet("ps",
                    {
                        {11, 7, kSmall},
                        {30, 30, kBig},
                        {10, 4, kTile, false, 0, 255, 1.0, kTileEdge},
                        {22, 14, kSmall, false, 0, 255, 2.0},  // 11 × 7 units, drawn 22 × 14 at scale 2
                        {12, 12, kKnob},
                        {6, 6, kLabel},
                        {22, 44, kBig, false, 0, 255, 2.0},
                        {},
                    },
                    {{"small", 0, 0},
                     {"big", 1, 1},
                     {"tile", 2, 2},
                     {"hi", 3, 3},
                     {"knob", 4, 4},
                     {"label", 5, 5},
                     {"tall", 6, 6},
                     {"none", 7, 7}});
    }
    static DefNode picture(const std::string& name, double x, double y, double w, double h, Attrs attrs,
                           std::vector<DefNode> children = {})
    {
        attrs.insert(attrs.begin(), {"image-set", "ui.ps"});
        return box("ui:picture", name, x, y, w, h, std::move(attrs), std::move(children));
    }
    // The window with the image's rectangle, cut to `clip`, painted over the background.
    static std::string windowDiff(CView* main, int w, int h, CPixelRect image, CPixelRect clip, uint32_t rgb)
    {
        CExpectedWindow want(w, h, word(0));
        const int l = std::max(image.x, clip.x), t = std::max(image.y, clip.y);
        const int r = std::min(image.right(), clip.right()), b = std::min(image.bottom(), clip.bottom());
        if (r > l && b > t) want.fill(l, t, r - l, b - t, word(rgb));
        CLinearBitmap window;
        compose(main, window);
        return want.diff(window);
    }
};

}  // namespace

TEST_F(CPicturePaint, TheImageIsAlignedAndClippedInTheViewOrItsCropRectangle)
{
    const struct {
        const char* name;
        Attrs attrs;
        int x, y, w, h;
        CPixelRect clip;
        uint32_t rgb;
        bool ownRegion;
    } kCases[] = {
        // (20 − 11) / 2 = 4.5 and (20 − 7) / 2 = 6.5 round away from zero.
        {"centre", {{"pic-alignment-h", "center"}, {"pic-alignment-v", "center"}, {"crop", "0"}}, 15, 17, 11, 7,
         {10, 10, 20, 20}, kSmall, false},
        {"right bottom", {{"pic-alignment-h", "right"}, {"pic-alignment-v", "bottom"}, {"crop", "0"}}, 19, 23, 11, 7,
         {10, 10, 20, 20}, kSmall, false},
        {"capitals are left and top", {{"pic-alignment-h", "Right"}, {"pic-alignment-v", "Center"}, {"crop", "0"}}, 10, 10,
         11, 7, {10, 10, 20, 20}, kSmall, false},
        {"crop TB2", {{"pic-alignment-v", "center"}, {"crop", "TB2"}}, 10, 17, 11, 7, {10, 12, 20, 16}, kSmall, true},
        {"crop absent: the whole view", {{"pic-alignment-h", "center"}, {"pic-alignment-v", "center"}}, 15, 17, 11, 7,
         {10, 10, 20, 20}, kSmall, true},
        {"larger than the view",
         {{"pic-alignment-h", "center"}, {"pic-alignment-v", "center"}, {"crop", "0"}, {"image-set-range", "big"}}, 5, 5, 30,
         30, {10, 10, 20, 20}, kBig, false},
        {"larger than the crop", {{"pic-alignment-h", "right"}, {"crop", "L4 R6"}, {"image-set-range", "big"}}, -6, 10, 30,
         30, {14, 10, 10, 20}, kBig, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Attrs attrs = c.attrs;
        if (std::none_of(attrs.begin(), attrs.end(), [](const auto& a) { return a.first == "image-set-range"; }))
            attrs.push_back({"image-set-range", "small"});
        ASSERT_EQ(buildWindow({picture("p", 10, 10, 20, 20, attrs)}, 60, 40), "");
        CView* main = show(60, 40, 1.0, 1);
        auto* p = at<CPicture>("main.p");
        EXPECT_EQ(p->getImageX(), c.x);
        EXPECT_EQ(p->getImageY(), c.y);
        EXPECT_EQ(p->getDrawRegion() != 1, c.ownRegion);
        EXPECT_EQ(windowDiff(main, 60, 40, {c.x, c.y, c.w, c.h}, c.clip, c.rgb), "");
        main->release();
    }
}

TEST_F(CPicturePaint, TheCropInsetsFollowTheWindowScale)
{
    // "TB2" at scale 2 is 4 pixels; a 44-pixel image centred in the 32 left of 40 sticks out
    // 6 above and below and is clipped to the crop.
    ASSERT_EQ(buildWindow({picture("p", 10, 10, 20, 20,
                                   {{"pic-alignment-h", "center"}, {"pic-alignment-v", "center"}, {"crop", "TB2"},
                                    {"image-set-range", "tall"}})},
                          60, 40),
              "");
    CView* main = show(60, 40, 2.0);
    auto* p = at<CPicture>("main.p");
    EXPECT_EQ(p->getImageX(), 29);
    EXPECT_EQ(p->getImageY(), 18);
    EXPECT_EQ(windowDiff(main, 120, 80, {29, 18, 22, 44}, {20, 24, 40, 32}, kBig), "");
}

TEST_F(CPicturePaint, TilingCoversTheCropInPhaseWithTheAlignedImageAcrossTiles)
{
    // Right-aligned in 203..302: the image starts at 293 and repeats every 10 pixels, so the
    // second tile (from 240) needs the copy that starts at 233.
    const struct {
        bool x, y;
    } kCases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.x) + std::to_string(c.y));
        ASSERT_EQ(buildWindow({picture("p", 203, 21, 100, 9,
                                       {{"pic-alignment-h", "right"}, {"pic-alignment-v", "bottom"}, {"crop", "0"},
                                        {"image-set-range", "tile"}, {"is-tiling-x", c.x ? "true" : "false"},
                                        {"is-tiling-y", c.y ? "true" : "false"}})},
                              480, 40),
                  "");
        CView* main = show(480, 40, 1.0, 2);
        CExpectedWindow want(480, 40, word(0));
        // The image's rows: 26..29 aligned at the bottom, or all of 21..29 when tiled down.
        const int top = c.y ? 21 : 26, rows = c.y ? 9 : 4;
        for (int x = c.x ? 203 : 293; x < 303; ++x)
            want.fill(x, top, 1, rows, word((x - 293) % 10 == 0 ? kTileEdge : kTile));
        CLinearBitmap window;
        compose(main, window);
        EXPECT_EQ(want.diff(window), "");
        main->release();
    }
}

TEST_F(CPicturePaint, AnAlignmentTargetLendsItsImagePosition)
{
    const struct {
        const char* target;
        const char* crop;
        int x;
    } kCases[] = {
        {"^", "0", 24},          // the knob's 12-pixel image, centred in 40 from 10
        {"^", "4", 24},          // a crop does not move a borrowed position
        {"", "0", 27},           // the label's own 6-pixel image, centred
        {"^.nothing", "0", 27},  // an unresolved target: the picture aligns itself, silently
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string("target '") + c.target + "' crop " + c.crop);
        Attrs centred = {{"pic-alignment-h", "center"}, {"pic-alignment-v", "center"}};
        Attrs label = centred;
        label.insert(label.end(), {{"pic-alignment-target", c.target}, {"crop", c.crop}, {"image-set-range", "label"}});
        Attrs knob = centred;
        knob.insert(knob.end(), {{"crop", "0"}, {"image-set-range", "knob"}});
        ASSERT_EQ(buildWindow({picture("knob", 10, 10, 40, 40, knob, {picture("label", 0, 0, 40, 40, label)})}, 60, 60),
                  "");
        CCaptureConsole console;
        CView* main = show(60, 60);
        auto* l = at<CPicture>("main.knob.label");
        EXPECT_EQ(l->getImageX(), c.x);
        EXPECT_EQ(l->getImageY(), c.x);
        EXPECT_EQ(pixelAt(main, c.x, c.x), word(kLabel));
        EXPECT_EQ(console.lines, std::vector<std::string>{});
        main->release();
    }
}

TEST_F(CPicturePaint, TheCompactSizeIsTheImageInDesignUnits)
{
    const struct {
        const char* range;
        double width, height;
    } kCases[] = {{"hi", 11, 7}, {"big", 30, 30}, {"none", 0, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.range);
        const DefNode def = DefNode::object("ui:picture", "p",
                                          {{"placement", "overlay"}, {"outer-border", "l5 t5"}, {"width", "compact"},
                                           {"height", "compact"}, {"image-set", "ui.ps"}, {"image-set-range", c.range}});
        ASSERT_EQ(buildWindow({def}, 60, 40), "");
        CView* main = show(60, 40, 2.0);
        auto* p = at<CPicture>("main.p");
        EXPECT_EQ(p->getAttrDouble("compact-width"), c.width);
        EXPECT_EQ(p->getAttrDouble("compact-height"), c.height);
        EXPECT_EQ(p->getTotalRect().width, 2 * c.width) << "laid out at the window scale";
        EXPECT_EQ(p->getTotalRect().height, 2 * c.height);
        main->release();
    }
}

TEST_F(CPicturePaint, ACropThatDoesNotParseKeepsTheSidesReadBeforeIt)
{
    CCaptureConsole console;
    ASSERT_EQ(buildWindow({picture("p", 10, 10, 20, 20, {{"crop", "L3 Q"}, {"image-set-range", "small"}})}, 60, 40), "");
    CView* main = show(60, 40);
    auto* p = at<CPicture>("main.p");
    const bool logged = std::any_of(console.lines.begin(), console.lines.end(), [](const std::string& l) {
        return l.rfind("Invalid border syntax: 'L3 Q' (", 0) == 0 && l.find("// ui.main.p") != std::string::npos;
    });
    EXPECT_TRUE(logged);
    const CPixelRect& crop = p->getRegion(p->getDrawRegion())->own;
    EXPECT_EQ(crop.x, 13);
    EXPECT_EQ(crop.width, 17);
    EXPECT_EQ(crop.height, 20);
    EXPECT_EQ(p->getImageX(), 13);
    EXPECT_EQ(pixelAt(main, 13, 10), word(kSmall));
}
