// One-line captions: measured extents, glyph placement for every alignment and scale, the
// outline and shadow passes and their order, inline images and the tags the caption does not
// know, and a caption view painted into tiles with its outline under the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "PaintTestSupport.h"
#include "TextTestSupport.h"
#include "UI/CCaptionText.h"
#include "UI/CViewColors.h"

using namespace qel;
using namespace qeltest;

namespace {

using Positions = std::vector<std::pair<int, int>>;

Positions positionsOf(const CCaptionText& c)
{
    Positions out;
    for (const CCaptionText::CGlyph& g : c.glyphs) out.push_back({g.x, g.y});
    return out;
}

CString wide(const std::vector<uint32_t>& codes)
{
    CString s;
    for (uint32_t c : codes) s.appendCodePoint(c);
    return s;
}

class CCaptionTextLayout : public CTextFixture {
protected:
    // A caption in the box (10, 20, 100, 30), measured as its owner would.
    CCaptionText make(const CString& text, double scale = 1.0, int alignH = -1, int alignV = -1)
    {
        CCaptionText c;
        c.font = font;
        c.text = text;
        c.scale = scale;
        c.alignH = alignH;
        c.alignV = alignV;
        c.boxX = 10;
        c.boxY = 20;
        c.boxWidth = 100;
        c.boxHeight = 30;
        c.measure(c.textWidth, c.textHeight, false);
        return c;
    }
};

}  // namespace

TEST_F(CCaptionTextLayout, MeasureFloorsAdvancesButRoundsTheLast)
{
    // Regular advance 7.5: floored to 7 inside the text, the last rounded (or kept to 1/1000).
    const struct {
        const char* text;
        double scale;
        bool fine;
        double width, height;
    } kCases[] = {
        {"abc", 1, false, 7 + 7 + 8, kAscent + kDescent},
        {"abc", 1, true, 7 + 7 + 7.5, kAscent + kDescent},
        {"abc", 2, false, 15 * 3, 2 * (kAscent + kDescent)},
        {"", 1, false, 0, 0},
        // 13.5 px wide icon rounds to 14 and is 24 high, taller than the font.
        {"[IMG=is.icons#Star]a", 1, false, 14 + 8, 24},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::string(k.text) + " at " + std::to_string(k.scale));
        CCaptionText c = make(k.text, k.scale);
        double w = -1, h = -1;
        c.measure(w, h, k.fine);
        EXPECT_DOUBLE_EQ(w, k.width);
        EXPECT_DOUBLE_EQ(h, k.height);
    }
    CCaptionText none;
    none.text = "abc";
    none.scale = 1;
    double w = -1, h = -1;
    none.measure(w, h, false);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(none.buildGlyphs());
    CCaptionText empty = make("");
    EXPECT_TRUE(empty.buildGlyphs());
    EXPECT_TRUE(empty.glyphs.isEmpty());
}

TEST_F(CCaptionTextLayout, AlignmentPlacesTheTextInItsBox)
{
    // Text "ab": width 7 + 8 = 15, height 17.75; baselines are snapped to whole pixels.
    const struct {
        const char* text;
        int alignH, alignV;
        double rightGap, rightInset, boxWidth;
        Positions expected;
    } kCases[] = {
        {"ab", -1, -1, 0, 0, 100, {{10, 35}, {17, 35}}},
        // Right: box right minus the text, the scaled gap and the inset.
        {"ab", 1, 1, 2, 3, 100, {{10 + 85 - 2 - 3, 47}, {17 + 85 - 2 - 3, 47}}},
        {"ab", 0, 0, 0, 0, 100, {{53, 41}, {60, 41}}},  // 52.5 rounds away from zero
        // Wider than the box: centring never starts left of the box.
        {"ab", 0, -1, 0, 0, 10, {{10, 35}, {17, 35}}},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::to_string(k.alignH) + "/" + std::to_string(k.alignV));
        CCaptionText c = make(k.text, 1.0, k.alignH, k.alignV);
        c.rightGap = k.rightGap;
        c.rightInset = k.rightInset;
        c.boxWidth = k.boxWidth;
        ASSERT_TRUE(c.buildGlyphs());
        EXPECT_EQ(positionsOf(c), k.expected);
    }
    // Taller than the box when centred: the text rises above it.
    CCaptionText tall = make("a", 1.0, -1, 0);
    tall.boxHeight = 4;
    ASSERT_TRUE(tall.buildGlyphs());
    EXPECT_EQ(positionsOf(tall), (Positions{{10, 28}}));
    EXPECT_LT(tall.glyphs[0].y - 10, tall.boxY);
}

TEST_F(CCaptionTextLayout, OutlineAndShadowPassesComeBeforeTheText)
{
    CCaptionText c = make("abcd");
    c.outlineColorSlot = 1;
    ASSERT_TRUE(c.buildGlyphs());
    ASSERT_EQ(c.glyphs.count(), 24);
    // Four outline passes, one shadow at 0.75, then the text itself.
    const int dx[6] = {-1, 0, 1, 0, 1, 0}, y[6] = {35, 34, 35, 36, 35, 35};
    for (int pass = 0; pass < 6; ++pass)
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("pass " + std::to_string(pass) + " glyph " + std::to_string(i));
            EXPECT_EQ(c.glyphs[pass * 4 + i].x, 10 + 7 * i + dx[pass]);
            EXPECT_EQ(c.glyphs[pass * 4 + i].y, y[pass]);
        }

    // Scale 2: two shadow copies, at 0.75 and 1.5 window pixels.
    CCaptionText big = make("a", 2.0);
    big.outlineColorSlot = 1;
    ASSERT_TRUE(big.buildGlyphs());
    const Positions all = positionsOf(big);
    ASSERT_EQ(all.size(), 7u);
    const Positions shadowAndText(all.begin() + 4, all.end());
    const int base = 20 + 29;  // snap(20 + 29)
    EXPECT_EQ(shadowAndText, (Positions{{11, base + 1}, {12, base + 2}, {10, base}}));

    // The glyph list is rebuilt, not appended to.
    ASSERT_TRUE(c.buildGlyphs());
    EXPECT_EQ(c.glyphs.count(), 24);
}

TEST_F(CCaptionTextLayout, TagsOtherThanImagesAreLoggedAndSkipped)
{
    const struct {
        CString text;
        int glyphs;
        bool logged;
    } kCases[] = {
        {"a[B]b[/B]c", 3, true},
        {"ab[cd", 2, true},   // a '[' without ']' ends the text
        {"[IMG=nohash]x", 1, true},
        {"[IMG=is.icons#Star]x", 2, false},
        {"[IMG=is.missing#Star]x", 1, false},  // an image that is not found is skipped quietly
        // A ':' after the tag's ']' is text, not the tag's colour.
        {"[IMG=is.icons#Star] t:x]", 6, false},
        // Beyond the font's glyphs: the replacement glyph.
        {wide({'a', 0x2603}), 2, false},
    };
    for (const auto& k : kCases) {
        CByteBuffer utf8;
        k.text.toUTF8(utf8);
        SCOPED_TRACE(reinterpret_cast<const char*>(utf8.data()));
        CCaptureConsole log;
        CCaptionText c = make(k.text);
        ASSERT_TRUE(c.buildGlyphs());
        EXPECT_EQ(c.glyphs.count(), k.glyphs);
        const bool logged = std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
            return l == "Errors in caption: " + std::string(reinterpret_cast<const char*>(utf8.data()));
        });
        EXPECT_EQ(logged, k.logged);
    }
}

TEST_F(CCaptionTextLayout, InlineImagesAreCentredInTheBoxWhateverTheAlignment)
{
    for (int alignV : {-1, 0, 1}) {
        SCOPED_TRACE(alignV);
        CCaptionText c = make("[IMG=is.icons#Star]a", 1.0, -1, alignV);
        ASSERT_TRUE(c.buildGlyphs());
        ASSERT_EQ(c.glyphs.count(), 2);
        // 24 px high in a box of 30 from 20: top at 23; the text follows the 14 px advance.
        EXPECT_EQ(c.glyphs[0].y, 23);
        EXPECT_EQ(c.glyphs[0].x, 10);
        EXPECT_EQ(c.glyphs[1].x, 24);
    }
}

namespace {

// A caption view: text colour slot 0 ("text-color"), outline slot 1 ("shadow-color").
class CCaptionTestView : public CView {
public:
    CError* init() override
    {
        if (CError* e = CView::init()) return e;
        getColors()->setSlotPath(0, getAttrString("text-color"));
        if (!getAttrString("shadow-color").isEmpty()) getColors()->setSlotPath(1, getAttrString("shadow-color"));
        return nullptr;
    }
    bool prepareDraw() override
    {
        caption.font = dynamic_cast<CFontObject*>(findObject(getAttrString("font-name")));
        caption.text = getAttrString("title");
        caption.ownerView = this;
        caption.textColorSlot = 0;
        caption.outlineColorSlot = getAttrString("shadow-color").isEmpty() ? -1 : 1;
        caption.scale = getArea()->getTotalScale();
        const CPixelRect& r = getRegion(1)->own;
        caption.boxX = r.x;
        caption.boxY = r.y;
        caption.boxWidth = r.width;
        caption.boxHeight = r.height;
        caption.measure(caption.textWidth, caption.textHeight, false);
        return caption.buildGlyphs();
    }
    void draw(CRenderJob& job) override { caption.drawGlyphs(job); }
    CCaptionText caption;
};

class CCaptionTextPaint : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        ASSERT_NE(addTextResources(CObject::sharedRoot()), nullptr);
        static std::once_flag once;
        std::call_once(once, [] {
            const CCreatorTableEntry table[] = {
                {"texttest:caption", QEL_CREATOR(CCaptionTestView), CView::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError* e = CClassInfo::registerCreators(table);
            EXPECT_EQ(e, nullptr) << errorText(e);
            CError::release(e);
        });
        back = paletteColor("Back", 0, 0, 0);
        fore = paletteColor("Fore", 250, 250, 250);
        shade = paletteColor("Shade", 200, 30, 30);
        accent = paletteColor("Accent", 30, 200, 30);
    }
    uint32_t pixelAt(CView* root, int x, int y)
    {
        const CRenderTileGrid* g = root->getRenderTileGrid();
        const CRenderJob* t = g->tile(x / g->tileWidth(), y / g->tileHeight());
        return t->bitmap.pixel(x - t->tileRect.x, y - t->tileRect.y) & 0xFFFFFF;
    }

    CColor *back = nullptr, *fore = nullptr, *shade = nullptr, *accent = nullptr;
};

}  // namespace

TEST_F(CCaptionTextPaint, TheOutlineAndShadowLieUnderTheText)
{
    ASSERT_EQ(build(rootView({box("texttest:caption", "c", 10, 10, 120, 30,
                                  {{"font-name", "shared::font.test"}, {"title", "ab[IMG=is.icons#Dot:Accent]"},
                                   {"text-color", "/Fore"}, {"shadow-color", "/Shade"}})},
                             {{"width", "240"}, {"height", "144"}, {"color", "Back"}}, "viewtest:swatch")),
              "");
    CView* main = at("main");
    layout(main, 240, 144);
    paintFrame(main, 2);
    // Glyph "a": 6 x 10 pixels at x 10..15 above the baseline snap(10 + 14.5) = 25.
    // Glyph "a": 6 x 10 pixels at x 10..15 above the baseline snap(10 + 14.5) = 25; the view's
    // box starts at x 10, so the outline's left pass is clipped away.
    const uint32_t background = pixelAt(main, 100, 100);
    const uint32_t text = pixelAt(main, 12, 20), outline = pixelAt(main, 16, 20);
    auto red = [](uint32_t p) { return int(p & 0xFF); };
    auto green = [](uint32_t p) { return int((p >> 8) & 0xFF); };
    EXPECT_NE(text, background);
    EXPECT_NE(outline, background);
    EXPECT_GT(red(outline), 150);  // the outline slot's red, drawn under the text
    EXPECT_LT(green(outline), 60);
    EXPECT_EQ(red(text), green(text));
    EXPECT_GT(red(text), 150);
    EXPECT_EQ(pixelAt(main, 12, 14), outline);  // the pass one pixel up
    EXPECT_EQ(pixelAt(main, 9, 20), background);
    EXPECT_EQ(pixelAt(main, 12, 25), outline);  // and one down
    // The icon follows "ab" (7 + 7) and takes the palette colour its tag names: 4 x 4 pixels,
    // centred in the box.
    const uint32_t icon = pixelAt(main, 25, 24);
    EXPECT_GT(green(icon), 150);
    EXPECT_LT(red(icon), 60);
    main->release();
}

TEST_F(CCaptionTextPaint, ADisabledCaptionDrawsGlyphsAndImagesInTheDisabledTextColour)
{
    CColor* disabled = paletteColor("Disabled", 60, 60, 60);
    CColor* disabledText = paletteColor("DisabledText", 130, 140, 150);
    ASSERT_EQ(build(rootView({box("texttest:caption", "c", 10, 10, 120, 30,
                                  {{"font-name", "shared::font.test"}, {"title", "ab[IMG=is.icons#Dot:Accent]"},
                                   {"text-color", "/Fore"}})},
                             {{"width", "240"}, {"height", "144"}, {"color", "Back"}}, "viewtest:swatch")),
              "");
    CView* main = at("main");
    layout(main, 240, 144);
    ASSERT_EQ(set(main, "is-disabled", "true"), "");
    paintFrame(main, 2);
    const uint32_t wanted = disabledText->shadePixel(255) & 0xFFFFFF;
    EXPECT_EQ(pixelAt(main, 12, 20), wanted) << "glyph 'a'";
    EXPECT_EQ(pixelAt(main, 25, 24), wanted) << "the inline icon";
    EXPECT_NE(wanted, disabled->shadePixel(255) & 0xFFFFFF);
    main->release();
}
