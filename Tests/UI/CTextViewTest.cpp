// Text views: paragraphs from the title, a value list or the element's children, rebuilds that touch only what
// changed, the automatic height and compact size, the highlight regions the wrapper's changes refresh, and the text
// painted into tiles in its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/CResourceReader.h"
#include "TextViewTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"

using namespace qel;
using namespace qeltest;

// Each row builds a fresh window and compares the view's paragraphs with the expected list. The
// rows share one set of items, so the differences come from the attributes and children alone.
TEST_F(CTextViewFixture, ParagraphsComeFromTitleSourceOrChildren)
{
    // With ";" as separator the cut falls at the last one: "a;b;c" gives "a;b", "x;y" gives "x",
    // and "plain" has none and stays whole.
    const std::vector<std::string> items = {"a;b;c", "plain", "x;y"};
    const struct {
        const char* what;
        Attrs attrs;
        std::vector<DefNode> children;
        std::vector<std::string> expected;
        bool disabled;
    } kCases[] = {
        {"title wins over the source", {{"title", "Hello"}, {"text-source", "ui.items"}}, {}, {"Hello"}, false},
        {"all items, cut at the last separator",
         {{"text-source", "ui.items"}, {"text-source-single-value", "-1"}, {"separator-char", ";"}},
         {},
         {"a;b", "plain", "x"},
         false},
        {"no separator cuts nothing",
         {{"text-source", "ui.items"}, {"text-source-single-value", "-1"}},
         {},
         items,
         false},
        {"an absent single value reads 0", {{"text-source", "ui.items"}}, {}, {"a;b;c"}, false},
        {"a single value past the items",
         {{"text-source", "ui.items"}, {"text-source-single-value", "7"}},
         {},
         {""},
         false},
        {"child elements",
         {},
         {DefNode::object("content", "c1", {{"value", "one"}}), DefNode::object("ui:textview-br", "br"),
          DefNode::object("content", "c2", {{"value", "two"}}), DefNode::object("ui:textview-p", "p", {}),
          DefNode::object("content", "c3", {{"value", "three"}})},
         {"one[BR]two", "three"},
         false},
    };
    // Every pass builds the window and the item list again under the same names, so both are
    // released at the end of the pass.
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 100, k.attrs, k.children)}, items), "");
        auto* t = at<CTextView>("main.t");
        ASSERT_NE(t, nullptr);
        // In the children case the br element joins "one" and "two" inside one paragraph as [BR],
        // while the p element starts a new paragraph for "three".
        EXPECT_EQ(texts(t), k.expected);
        // A single value past the end leaves one empty paragraph but does not disable the view;
        // that state belongs to a source without any items, tested next.
        EXPECT_EQ(t->getAttrBool("is-disabled"), k.disabled);
        at("main")->release();
        at<CObject>("items")->release();
    }
}

TEST_F(CTextViewFixture, AnEmptySourceShowsTheNoItemsTitleAndDisablesTheView)
{
    ASSERT_EQ(
        buildWindow(
            {textView(
                "t", 10, 10, 200, 100,
                {{"text-source", "ui.items"}, {"text-source-single-value", "-1"}, {"no-items-title", "Nothing here"}})},
            {}),
        "");
    auto* t = at<CTextView>("main.t");
    // The substitute title is an ordinary paragraph in the wrapper, so code that counts paragraphs
    // sees one here; showsNoItems() tells it apart from a real item.
    EXPECT_EQ(texts(t), (std::vector<std::string>{"Nothing here"}));
    EXPECT_TRUE(t->showsNoItems());
    EXPECT_TRUE(t->getAttrBool("is-disabled"));

    // Items arrive through the list's change event.
    setItems({"first", "second"});
    // No layout or paint comes between the change and these checks: the paragraphs and the
    // disabled state must already be right when the list's event returns.
    EXPECT_EQ(texts(t), (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(t->showsNoItems());
    EXPECT_FALSE(t->getAttrBool("is-disabled"));
    at("main")->release();
}

// The address of a laid-out line serves as the mark that a paragraph was kept. The new list keeps
// "one", changes the second item and drops the third, so reuse must survive both an edit and a
// shorter list.
TEST_F(CTextViewFixture, ARebuildKeepsTheLinesOfUnchangedParagraphs)
{
    ASSERT_EQ(buildWindow(
                  {textView("t", 10, 10, 200, 100, {{"text-source", "ui.items"}, {"text-source-single-value", "-1"}})},
                  {"one", "two", "three"}),
              "");
    auto* t = at<CTextView>("main.t");
    layout(at("main"), 240, 144);
    // The layout must have run before this, since the line is taken from the laid-out paragraph.
    // The pointer is later only compared, not followed, so the test stays valid even if the line
    // were replaced.
    const CTextWrapper::CLine* first = t->getWrapper()->paragraph(0).line(0);
    setItems({"one", "TWO"});
    EXPECT_EQ(texts(t), (std::vector<std::string>{"one", "TWO"}));
    // Forces the pending layout first; a paragraph wrongly taken as changed would get its lines
    // rebuilt here, and the comparison below would show it.
    t->getWrapper()->updateLayout();
    EXPECT_EQ(t->getWrapper()->paragraph(0).line(0), first);
    at("main")->release();
}

TEST_F(CTextViewFixture, CompactSizeAndAutomaticHeightFollowTheText)
{
    // "abc": 7 + 7 + 8 = 22 px wide; one line of ceil(14.5 + 3.25) = 18 px.
    const struct {
        const char* wrapped;
        const char* readOnly;
        double scale;
        // The caret takes 2 px at both scales. At scale 2 the three glyphs are 15 px each, so 15 *
        // 3 + 2 = 47 px, which is 23.5 view units.
        double width;  // compact width in view units, -1 = not set
    } kCases[] = {
        {"false", "true", 1, 22},
        {"false", "false", 1, 24},  // room for the caret
        {"false", "false", 2, (15 * 3 + 2) / 2.0},
        {"true", "false", 1, -1},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::string(k.wrapped) + " " + k.readOnly + " " + std::to_string(k.scale));
        ASSERT_EQ(
            buildWindow({textView("t", 10, 10, 200, 100,
                                  {{"title", "abc"}, {"is-text-wrapped", k.wrapped}, {"is-read-only", k.readOnly}})}),
            "");
        auto* t = at<CTextView>("main.t");
        layout(at("main"), 240, 144, k.scale);
        ASSERT_EQ(errorText(t->updateCompactSize()), "");
        // The area holds the compact size in window pixels.
        const CViewArea* area = t->getArea();
        // Multiplying by the scale turns the table's view units back into pixels, 23.5 * 2 = 47.
        // Wrapped text has no compact width, and the area then holds 0, not the table's -1.
        EXPECT_DOUBLE_EQ(area->getValue(CViewArea::kCompactWidth), k.width < 0 ? 0.0 : k.width * k.scale);
        double w = 0, h = 0;
        t->getWrapper()->getTextSize(w, h);
        // The text height can be fractional, but the compact height is the next whole pixel, so
        // that the last line is not cut.
        EXPECT_DOUBLE_EQ(area->getValue(CViewArea::kCompactHeight), std::ceil(h));
        at("main")->release();
        at<CObject>("items")->release();
    }
}

// The view is built 30 high, but with max-item-count set its height comes from the text: first a
// single short row, then more rows than the limit allows.
TEST_F(CTextViewFixture, MaxItemCountAndTheHeightThatFollowsTheText)
{
    // Four rows of the font plus three spacings, in view units at scale 1.
    ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 30,
                                    {{"text-source", "ui.items"},
                                     {"text-source-single-value", "-1"},
                                     {"max-item-count", "3"},
                                     {"paragraph-spacing", "10"}})},
                          {"a"}),
              "");
    auto* t = at<CTextView>("main.t");
    const CTextWrapper* w = t->getWrapper();
    // The maximum allows one row more than max-item-count: 3 items give 4 rows, and the 3 spacings
    // of 10 lie between those rows.
    EXPECT_DOUBLE_EQ(t->getAttrDouble("max-text-height"), 4 * (w->ascent() + w->descent()) + 3 * 10);
    layout(at("main"), 240, 144);
    // One row: the height follows the text (plus 0.3 so that rounding never cuts it).
    double width = 0, h = 0;
    t->getWrapper()->getTextSize(width, h);
    EXPECT_DOUBLE_EQ(t->getAttrDouble("height"), h + 0.3);
    // Many rows: the height stops at the maximum.
    setItems({"a", "b", "c", "d", "e", "f", "g"});
    // The height is worked out again during layout, so it is read only after this call. Seven rows
    // need more room than the four that the maximum allows.
    layout(at("main"), 240, 144);
    EXPECT_DOUBLE_EQ(t->getAttrDouble("height"), t->getAttrDouble("max-text-height"));
    at("main")->release();
}

// An empty name and an unknown name fail with different messages. Only part of each message is
// searched for, so text around it may change without breaking the test.
TEST_F(CTextViewFixture, FontNameErrors)
{
    ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 100, {{"title", "abc"}})}), "");
    auto* t = at<CTextView>("main.t");
    EXPECT_NE(errorText(t->setAttr("font-name", "", true)).find("Attribute 'font-name' is empty"), std::string::npos);
    EXPECT_NE(errorText(t->setAttr("font-name", "shared::font.none", true)).find("Font 'shared::font.none' not found."),
              std::string::npos);
    at("main")->release();
}

// Colours are tested as ranges where blending decides the exact value, and as equality where two
// pixels must come from the same fill. Each change of hover needs a new paint before its pixels
// are read.
TEST_F(CTextViewFixture, SelectionHoverAndUnavailableParagraphsArePaintedInTheirColours)
{
    ASSERT_EQ(buildWindow({textView("t", 10, 10, 200, 100, listAttrs())}, {"aaaa", "bbbb", "[N/A]cccc", "dddd"}), "");
    CView* main = at("main");
    auto* t = at<CTextView>("main.t");
    layout(main, 240, 144);
    paintFrame(main, 2);
    const CTextWrapper* w = t->getWrapper();
    ASSERT_EQ(w->paragraphCount(), 4);
    ASSERT_EQ(w->selectedParagraph(), 1);
    // Returns a window pixel of row p. The first 10 in x and y is the view's origin; 2 px further
    // in lies the first glyph, 120 px further in lies empty row, well past four short letters.
    auto rowPixel = [&](int p, int dx, bool glyph) {
        const CTextWrapper::CParagraph& para = w->paragraph(p);
        // Glyphs are 6 x 10 above the baseline; the row's background shows right of the text.
        const int y = 10 + int(para.top + para.height) - (glyph ? 6 : 1);
        return pixelAt(main, 10 + (glyph ? 2 : 120) + dx, y);
    };
    // The channels are packed with red in the lowest byte, then green, then blue. For 0x00FF8040
    // this gives red 64, green 128 and blue 255.
    auto red = [](uint32_t p) { return int(p & 0xFF); };
    auto green = [](uint32_t p) { return int((p >> 8) & 0xFF); };
    auto blue = [](uint32_t p) { return int((p >> 16) & 0xFF); };
    const uint32_t text = rowPixel(0, 0, true);
    EXPECT_GT(red(text), 200);
    // The view covers x 10 to 210 and y 10 to 110, so (230, 140) lies outside it and shows the
    // bare window. Equality means that nothing was painted behind the row.
    EXPECT_EQ(rowPixel(0, 0, false), pixelAt(main, 230, 140));  // no background on plain rows
    // The selected row: its background and its text in the select colours.
    const uint32_t selBack = rowPixel(1, 0, false), selText = rowPixel(1, 0, true);
    // The background is strong in blue and the text weak in it, so the two limits also prove that
    // the glyph sample did not land on the background.
    EXPECT_GT(blue(selBack), 150);
    EXPECT_GT(red(selText), 200);
    EXPECT_LT(blue(selText), 100);
    // The unavailable row at a third of the text's opacity.
    const uint32_t dim = rowPixel(2, 0, true);
    // A third of full red is 255 / 3 = 85, which lies between the limits; full opacity would
    // exceed 200 and a missing glyph would stay near the background.
    EXPECT_GT(red(dim), 50);
    EXPECT_LT(red(dim), 120);

    // Hovering row 3 paints its background; hovering the selected row paints none.
    CAttrMap move;
    // Mouse positions are relative to the view, unlike those of pixelAt, so the row's top is used
    // without the origin of 10.
    move.setDouble("x", 5);
    move.setDouble("y", w->paragraph(3).top + 2);
    ASSERT_EQ(errorText(t->onMouseMove(move)), "");
    // The hovered row changes at once in the wrapper, but the bitmap still shows the old state
    // until the next paintFrame.
    EXPECT_EQ(w->hoverParagraph(), 3);
    paintFrame(main, 2);
    EXPECT_GT(green(rowPixel(3, 0, false)), 120);
    move.setDouble("y", w->paragraph(1).top + 2);
    ASSERT_EQ(errorText(t->onMouseMove(move)), "");
    paintFrame(main, 2);
    // Leaving row 3 must repaint it to the bare window colour, and the selected row must keep
    // exactly its earlier background although the mouse is now over it.
    EXPECT_EQ(rowPixel(3, 0, false), pixelAt(main, 230, 140));
    EXPECT_EQ(rowPixel(1, 0, false), selBack);
    main->release();
}

namespace {

// Shares the list setup and the click sequence among the removal tests, and reads the value list
// itself to see what a removal did to the source.
class CTextViewRemoval : public CTextViewFixture {
protected:
    // A removable list of `items` in a 200 x 120 view at (10, 10), laid out.
    CTextView* makeList(const std::vector<std::string>& items, Attrs extra = {})
    {
        // Nothing selected unless `extra` says so.
        Attrs a = merged(listAttrs({{"selected-paragraph", "-1"}}), extra);
        // A fatal ASSERT can't be used in a function that returns a value, so a failed build is
        // only recorded here. Callers must check the returned pointer before using it.
        EXPECT_EQ(buildWindow({textView("t", 10, 10, 200, 120, a)}, items), "");
        auto* t = at<CTextView>("main.t");
        if (t) layout(at("main"), 240, 144);
        return t;
    }
    // Moves over row `row`'s removal glyph, presses and releases there.
    void clickRemoveGlyph(CTextView* t, int row)
    {
        // The order matters: the hovered row decides where the glyph stands, the regions are
        // refreshed for it, and only then is the glyph placed and its rectangle read. Setting the
        // hover directly saves working out a mouse position.
        t->getWrapper()->setHoverParagraph(row);
        t->updateHighlightRegions();
        t->placeRemoveGlyph(false);
        const CPixelRect r = t->getRemoveGlyphRect();
        // An empty rectangle means that no glyph was placed; pressing there would test nothing. A
        // failed ASSERT leaves this helper only, and the calling test goes on.
        ASSERT_GT(r.width, 0);
        CAttrMap p;
        // The glyph's rectangle is in window pixels and the event is relative to the view. A glyph
        // at x 200 in a view at x 10 gives 200 + 1 - 10 = 191, one pixel inside the glyph.
        p.setDouble("x", r.x + 1 - t->getTotalRect().x);
        p.setDouble("y", r.y + 1 - t->getTotalRect().y);
        ASSERT_EQ(errorText(t->onMousePress(p)), "");
        EXPECT_TRUE(t->isOverRemoveGlyph());
        ASSERT_EQ(errorText(t->onMouseRelease(p)), "");
    }
    // Copies the labels from the source list, not from the view's paragraphs, so a row that
    // vanished only from the display would be noticed.
    std::vector<std::string> items()
    {
        std::vector<std::string> out;
        const CStringArray& l = at<CValueList>("items")->labels();
        for (int i = 0; i < l.count(); ++i) out.push_back(l[i].cstr());
        return out;
    }
};

}  // namespace

// The three names fail for different reasons: none given, an object that exists but is a value
// list, and a path that leads nowhere. Each error has to come out of building the window.
TEST_F(CTextViewRemoval, TheRemovalGlyphNeedsAnImageSetAndARange)
{
    const struct {
        Attrs attrs;
        const char* error;
    } kCases[] = {
        {{{"remove-paragraph-image-set", ""}}, "Image set not found"},
        {{{"remove-paragraph-image-set", "ui.items"}}, "Incompatible type of object"},
        {{{"remove-paragraph-image-set", "shared::is.none"}}, "Unable to find object"},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.error);
        Attrs a = {{"is-paragraph-removable", "true"}, {"remove-paragraph-glyph", "DynListArrow"}};
        a.insert(a.end(), k.attrs.begin(), k.attrs.end());
        const std::string e = buildWindow({textView("t", 10, 10, 200, 120, a)}, {"a"});
        EXPECT_NE(e.find(k.error), std::string::npos) << e;
        // The build is expected to fail, so the window may not exist; the item list is made
        // separately and is released in either case.
        if (CView* main = at("main")) main->release();
        at<CObject>("items")->release();
    }
}

// The selection is stored as a row index, so removing a row above it has to lower the index, or
// the selection would slip from "c" to "d".
TEST_F(CTextViewRemoval, RemovingARowKeepsTheSelectionOnItsItem)
{
    CTextView* t = makeList({"a", "b", "c", "d"}, {{"selected-paragraph", "2"}});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getWrapper()->selectedParagraph(), 2);
    // The glyph stands right-aligned in the hovered row, 4 px from the edge.
    t->getWrapper()->setHoverParagraph(1);
    t->updateHighlightRegions();
    t->placeRemoveGlyph(false);
    const CTextWrapper::CParagraph& row = t->getWrapper()->paragraph(1);
    // The view's left edge 10 plus its width 200 gives the right edge; the glyph's width of 6 and
    // the margin of 4 come off, leaving x = 200.
    EXPECT_EQ(t->getRemoveGlyphRect().x, 10 + 200 - 6 - 4);
    // The glyph is 8 px high and centred in the row: a row 18 px high leaves (18 - 8) / 2 = 5 px
    // above it.
    EXPECT_EQ(t->getRemoveGlyphRect().y, int(10 + row.top + (row.height - 8) / 2));

    clickRemoveGlyph(t, 1);  // a row above the selection: the selection moves up with "c"
    EXPECT_EQ(items(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(t->getWrapper()->paragraphCount(), 3);
    EXPECT_EQ(t->getWrapper()->selectedParagraph(), 1);
    clickRemoveGlyph(t, 1);  // the selected row itself: nothing stays selected
    EXPECT_EQ(items(), (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(t->getWrapper()->selectedParagraph(), -1);
    at("main")->release();
}

// With the only row gone the text height is exactly 0, so any offset derived by dividing by that
// height would become infinite or not a number.
TEST_F(CTextViewRemoval, RemovingTheLastRowOfATextWithoutHeightLeavesAValidOffset)
{
    // A face without metrics: only the icon gives the row a height, and the list that is left has none at all.
    CObject* fonts = addTextObject(CObject::sharedRoot(), "core:object", "flatfonts");
    // The five entries are font slots, and the list {3} names the one that has a file; the others
    // stay empty.
    static const char* const kFlat[5] = {"", "", "", "texttest-flat.fnt", ""};
    makeTextFont(fonts, "flat", {3}, kFlat);
    CTextView* t = makeList({"[IMG=is.icons#Star]"}, {{"font-name", "shared::flatfonts.flat"}});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getWrapper()->paragraphCount(), 1);
    clickRemoveGlyph(t, 0);
    EXPECT_TRUE(items().empty());
    double w = 0, h = 0;
    t->getWrapper()->getTextSize(w, h);
    EXPECT_EQ(h, 0.0);
    // Checked apart from the value below so that a failure shows whether the offset was broken or
    // merely different from 0.
    EXPECT_TRUE(std::isfinite(t->getAttrDouble("offset-y")));
    EXPECT_EQ(t->getAttrDouble("offset-y"), 0.0);
    at("main")->release();
}

// Draws a wrapped label, a list with selected, hovered and unavailable rows, and an editable field
// in one window, and compares the result with a stored image for each scale.
TEST_F(CTextViewFixture, ScenesWithTheShippedFonts)
{
    CResourceReader::registerTable(embeddedResourceTable);
    CObject* fonts = addTextObject(CObject::sharedRoot(), "core:object", "shipped");
    // Slots 0, 1, 3 and 4 have files and slot 2 has none, matching the slot list passed to
    // makeTextFont.
    static const char* const kFiles[5] = {"../../../Gfx/Fonts/base_b.fnt", "../../../Gfx/Fonts/base_b.fnt", "",
                                          "../../../Gfx/Fonts/base.fnt", "../../../Gfx/Fonts/compact-small.fnt"};
    ASSERT_NE(makeTextFont(fonts, "base", {0, 1, 3, 4}, kFiles), nullptr);
    const Attrs shipped = {{"font-name", "shared::shipped.base"}};
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        Attrs label = shipped;
        label.insert(label.end(), {{"title", "Peak [B]hold[/B] at -0.3 dB[BR][C1]x[SUP]2[/SUP][/C1] true peak"},
                                   {"text-alignment", "center"},
                                   {"text-color1", "/SelectText"}});
        Attrs list = listAttrs(shipped);
        Attrs field = shipped;
        field.insert(field.end(), {{"title", "Preset 12 [IMG=is.icons#Star]"},
                                   {"is-text-wrapped", "false"},
                                   {"is-read-only", "false"},
                                   {"text-alignment", "right"}});
        ASSERT_EQ(buildWindow({textView("label", 8, 6, 224, 40, label), textView("list", 8, 50, 140, 88, list),
                               textView("field", 152, 50, 80, 30, field)},
                              {"Factory", "User bank", "[N/A]Locked", "Imported [I]2026[/I]"}),
                  "");
        CView* main = at("main");
        layout(main, 240 * scale, 144 * scale, scale);
        auto* l = at<CTextView>("main.list");
        CAttrMap move;
        move.setDouble("x", 20 * scale);
        // Row positions come from the layout and are already in scaled pixels, so only the fixed x
        // is multiplied by the scale. The layout must therefore run before this line.
        move.setDouble("y", l->getWrapper()->paragraph(3).top + 3);
        ASSERT_EQ(errorText(l->onMouseMove(move)), "");
        ASSERT_EQ(l->getWrapper()->hoverParagraph(), 3);
        paintFrame(main, 2);
        CLinearBitmap window;
        compose(main, window);
        // Rounding differs between scales, so each has an image of its own; the name has to follow
        // the scale of the pass.
        expectMatchesImage(scale == 1.0 ? "text-scene" : "text-scene-1.5", window);
        main->release();
        at<CObject>("items")->release();
    }
}

namespace {

// Counts committed edits.
class CEditProbe : public CTextView {
public:
    // Counts the call before the base class handles it, so a commit that ends in an error is
    // counted too. The base result is passed on, which keeps the view's behaviour unchanged.
    CError* onTextChanged() override
    {
        ++commits;
        return CTextView::onTextChanged();
    }
    int commits = 0;
};

class CTextViewEditing : public CTextViewFixture {
protected:
    void SetUp() override
    {
        CTextViewFixture::SetUp();
        static std::once_flag once;
        // SetUp runs before every test of the fixture, but the creator table is shared by the
        // whole process, so the tag is registered once only.
        std::call_once(once, [] {
            // The new tag creates the probe but uses the handlers of CTextView, so it reacts like
            // the real view. The entry with an empty name ends the table.
            const CCreatorTableEntry table[] = {
                {"texttest:textview", QEL_CREATOR(CEditProbe), CTextView::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError* e = CClassInfo::registerCreators(table);
            EXPECT_EQ(e, nullptr) << errorText(e);
            CError::release(e);
        });
    }
    static DefNode field(const std::string& name, double y, Attrs extra = {})
    {
        Attrs a = {{"title", "abc"},
                   {"is-read-only", "false"},
                   {"is-text-wrapped", "false"},
                   {"tab-group", "a.b#c"},
                   {"value-list-manual-tag", "ui:value-list-manual"}};
        a.insert(a.end(), extra.begin(), extra.end());
        DefNode d = textView(name, 10, y, 200, 20, a);
        // The tag decides which class is created; without this change the window would hold plain
        // text views and nothing would count the commits.
        d.tag = "texttest:textview";
        return d;
    }
    // Reads the first paragraph only, enough for these one-line fields. The bytes are taken up to
    // the first zero, so the buffer has to be zero-terminated.
    static std::string text(const CTextView* v)
    {
        CByteBuffer utf8;
        v->getWrapper()->paragraph(0).text.toUTF8(utf8);
        return reinterpret_cast<const char*>(utf8.data());
    }
    // Sends one key straight to the view, whether or not it has focus, and returns the error text,
    // which is empty on success.
    static std::string key(CTextView* v, int32_t code, bool shift = false)
    {
        CAttrMap p;
        p.setInt("keycode", code);
        p.setInt("is-shift", shift ? 1 : 0);
        return errorText(v->onKeyPress(p));
    }
    static std::string focus(CTextView* v, bool tab)
    {
        CAttrMap p;
        p.setInt("is-tab", tab ? 1 : 0);
        return errorText(v->onFocus(p));
    }
};

}  // namespace

TEST_F(CTextViewEditing, EditsCommitOnBlurAndEscapeRestoresTheText)
{
    ASSERT_EQ(buildWindow({field("f", 10)}), "");
    layout(at("main"), 240, 144);
    auto* f = at<CEditProbe>("main.f");
    ASSERT_NE(f, nullptr);

    // Focus by Tab selects everything: typing replaces the text, the compact width follows.
    ASSERT_EQ(focus(f, true), "");
    // The field starts with "abc". Had Tab not selected it all, the two keys below would add to
    // that text instead of leaving just "xy".
    EXPECT_TRUE(f->hasKeyFocus());
    ASSERT_EQ(key(f, 'x'), "");
    ASSERT_EQ(key(f, 'y'), "");
    EXPECT_EQ(text(f), "xy");
    // The two glyphs take 7 and 8 px and the caret 2, so the width is 17. It is checked before the
    // blur: it follows each key, not the commit.
    EXPECT_DOUBLE_EQ(f->getArea()->getValue(CViewArea::kCompactWidth), 7 + 8 + 2);
    ASSERT_EQ(errorText(f->onBlur()), "");
    EXPECT_EQ(f->commits, 1);
    EXPECT_EQ(text(f), "xy");

    // Escape gives the focus back to the window; the blur that follows restores the text.
    ASSERT_EQ(focus(f, true), "");
    ASSERT_EQ(key(f, 'q'), "");
    ASSERT_EQ(key(f, CTextWrapper::kKeyEscape), "");
    // Escape only asks the window to take the focus away. The view ends its edit in onBlur, which
    // the test window does not call by itself, so the test does.
    EXPECT_EQ(window->focusLost, 1);
    ASSERT_EQ(errorText(f->onBlur()), "");
    // The count stays at 1 because the blur after Escape drops "q" without a commit, and the text
    // returns to the last committed "xy", not to the first title "abc".
    EXPECT_EQ(f->commits, 1);
    EXPECT_EQ(text(f), "xy");
    EXPECT_FALSE(f->hasKeyFocus());

    // While the view has focus a new title waits, unless the view asks otherwise.
    ASSERT_EQ(focus(f, false), "");
    ASSERT_EQ(set(f, "title", "elsewhere"), "");
    // The attribute is accepted without an error, but the text being edited must not change under
    // the user's caret.
    EXPECT_EQ(text(f), "xy");
    at("main")->release();
}

TEST_F(CTextViewEditing, TabMovesAlongTheGroupInItsOrder)
{
    ASSERT_EQ(buildWindow({field("one", 10), field("two", 40), field("three", 70, {{"is-accept-enter", "true"}}),
                           field("hidden", 100, {{"is-hidden", "true"}})}),
              "");
    layout(at("main"), 240, 144);
    // The group's name becomes part of an object name, where "." and "#" are each replaced by
    // "--": "a.b#c" turns into "a--b--c".
    auto* list = at<CValueList>("main.tab-group-value-list-a--b--c");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i) names.push_back(str(list->labels()[i]));
    // The members stand in the order of the window's children, by full path. The hidden field is a
    // member as well; it is skipped only when Tab looks for a target.
    EXPECT_EQ(names, (std::vector<std::string>{"ui.main.one", "ui.main.two", "ui.main.three", "ui.main.hidden"}));

    auto* three = at<CTextView>("main.three");
    // Drops whatever the build and layout recorded, so that the list holds just the requests of
    // the three keys.
    window->events.clear();
    // The test window records requests without moving the focus, so all three keys start from the
    // third field: forward passes the hidden one and wraps to the first, backward reaches the
    // second.
    ASSERT_EQ(key(three, CTextWrapper::kKeyTab), "");        // past the hidden one, around
    ASSERT_EQ(key(three, CTextWrapper::kKeyTab, true), "");  // backwards
    ASSERT_EQ(key(three, CTextWrapper::kKeyReturn), "");     // accepted: focus goes nowhere
    // Return asks for focus on an empty name with 0, which is why the last entry has two spaces in
    // a row.
    EXPECT_EQ(window->events, (std::vector<std::string>{"change-key-focus ui.main.one 1",
                                                        "change-key-focus ui.main.two 1", "change-key-focus  0"}));

    // A view that goes leaves the group.
    at("main.two")->release();
    // The same list object is read again: the released view must have taken its own entry out, or
    // Tab could later lead to a view that no longer exists.
    names.clear();
    for (int i = 0; i < list->count(); ++i) names.push_back(str(list->labels()[i]));
    EXPECT_EQ(names, (std::vector<std::string>{"ui.main.one", "ui.main.three", "ui.main.hidden"}));
    at("main")->release();
}
