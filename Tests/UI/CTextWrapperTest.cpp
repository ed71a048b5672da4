// Text layout with a synthetic font: mark-up tags, faces, colours and shifts, literal
// brackets, inline images and the rule row, line breaks and advance rounding, wrapping and
// justification, line positions, lazy re-layout and the layout dump.
#include "UI/CTextWrapper.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TextTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Regular metrics at scale 1: ascent x 0.9998 + descent, and the baseline from a line's top.
const double kA = kAscent * 0.9998;
const double kNatural = kA + kDescent;
const double kBaseline = std::ceil(kNatural) - std::ceil(kDescent);  // 14

class CTextWrapperTest : public CTextFixture {
protected:
    void SetUp() override
    {
        CTextFixture::SetUp();
        wrapper->setTextAlignment(CTextWrapper::kAlignLeft);
        wrapper->setWidth(200.0);
    }
    std::vector<double> advances(int p, int l) const
    {
        std::vector<double> out;
        for (const auto& g : line(p, l).glyphs) out.push_back(g.advance);
        return out;
    }
    std::vector<int> faces(int p, int l) const
    {
        std::vector<int> out;
        for (const auto& g : line(p, l).glyphs) out.push_back(faceOf(g));
        return out;
    }
};

TEST_F(CTextWrapperTest, TagsChooseFacesColoursAndShifts)
{
    setTexts({"[B]bold[/B] [I]x", "[SUP]2", "[C1]a[C2]b[/C2]c[/C1]d", "[B][I]y"});
    EXPECT_EQ(shown(0, 0), "bold x");
    EXPECT_EQ(faces(0, 0), (std::vector<int>{0, 0, 0, 0, 3, 2}));
    // Floored inside the text (also before a tag), rounded at the end.
    EXPECT_EQ(advances(0, 0), (std::vector<double>{8, 8, 8, 8, 7, 7}));
    EXPECT_EQ(line(0, 0).glyphs[0].charIndex, 3);
    EXPECT_EQ(line(0, 0).glyphs[5].charIndex, 15);
    EXPECT_EQ(line(0, 0).width, 46);
    EXPECT_EQ(line(0, 0).glyphs[0].shiftY, kBaseline);

    EXPECT_EQ(faces(1, 0), std::vector<int>{4});
    EXPECT_EQ(line(1, 0).glyphs[0].shiftY, kBaseline - kCenterHeight * 0.5) << "superscript rises by half the height";
    EXPECT_EQ(advances(1, 0), std::vector<double>{6}) << "5.5 rounded half away from zero";

    std::vector<uint32_t> colours;
    for (const auto& g : line(2, 0).glyphs) colours.push_back(g.colourIndex);
    EXPECT_EQ(colours, (std::vector<uint32_t>{1, 2, 1, 0})) << "colour 2 wins over colour 1";
    EXPECT_EQ(faces(3, 0), std::vector<int>{1});
    for (const auto& g : line(0, 0).glyphs) EXPECT_TRUE(g.isChar && g.usesTextColour && g.variant == -1);
}

TEST_F(CTextWrapperTest, UnrecognisedBracketsAreText)
{
    const struct {
        const char* text;
        const char* shown;
    } kCases[] = {
        {"a[b]c", "a[b]c"},  // tags are case-sensitive
        {"[", "["},
        {"x[", "x["},
        {"[]", "[]"},
        {"[BR", "[BR"},
        {"[U]u", "[U]u"},
        {"a[IMG=is.none#X]b", "a[IMG=is.none#X]b"},  // no such image set
        {"[/B]z", "z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        setTexts({c.text});
        ASSERT_EQ(wrapper->paragraph(0).lines.count(), 1);
        EXPECT_EQ(shown(0, 0), c.shown);
    }
}

TEST_F(CTextWrapperTest, InlineImagesRaiseTheLineAndTakeTheirVariant)
{
    setTexts({"a[IMG=is.icons#Star:Accent]b", "[IMG=is.icons#Dot]", "[IMG=is.icons#Nope]"});
    EXPECT_EQ(shown(0, 0), "a#b");
    const CTextWrapper::CGlyph& star = line(0, 0).glyphs[1];
    EXPECT_FALSE(star.isChar);
    EXPECT_EQ(star.charIndex, 1) << "the glyph keeps the index of the '['";
    EXPECT_EQ(star.advance, 13) << "(26 + 1) / 2 truncated";
    EXPECT_EQ(star.variant, 0);
    EXPECT_FALSE(star.usesTextColour);
    EXPECT_EQ(str(wrapper->paragraph(0).variantNames[0]), "Accent");
    EXPECT_EQ(line(0, 0).naturalHeight, 24) << "the taller image sets the line height";
    EXPECT_DOUBLE_EQ(line(0, 0).baselineShift, kCenterHeight * 0.5 + 12.0 - kA);
    EXPECT_DOUBLE_EQ(star.shiftY, kNatural * 0.5 - 12.0);
    EXPECT_EQ(line(0, 0).glyphs[2].charIndex, 27);

    // A small image without a variant keeps the text height and the text colour.
    EXPECT_EQ(line(1, 0).naturalHeight, kNatural);
    EXPECT_EQ(line(1, 0).baselineShift, 0);
    EXPECT_TRUE(line(1, 0).glyphs[0].usesTextColour);
    EXPECT_EQ(line(1, 0).glyphs[0].advance, 4);
    // An image name the set lacks falls back to the set's first image.
    EXPECT_EQ(line(2, 0).glyphs[0].image, line(0, 0).glyphs[1].image);
}

TEST_F(CTextWrapperTest, RuleRowIsOneUnalignedLineOfTheRuleHeight)
{
    wrapper->setTextAlignment(CTextWrapper::kAlignCenter);
    wrapper->setLineHeightModifier(3.0);  // r = round(1.5) = 2
    setTexts({CTextWrapper::kRuleRowText, "[IMG=is.button#HR]ab"});
    const CTextWrapper::CLine& rule = line(0, 0);
    ASSERT_EQ(rule.glyphs.count(), 1);
    EXPECT_EQ(rule.x, 0) << "never aligned";
    EXPECT_EQ(rule.naturalHeight, kRuleHeight);
    EXPECT_EQ(rule.height, std::ceil(4.0 + kRuleHeight));
    EXPECT_EQ(rule.baselineShift, 0);
    EXPECT_TRUE(rule.glyphs[0].isRule);
    EXPECT_EQ(rule.glyphs[0].advance, 0);
    EXPECT_EQ(rule.glyphs[0].shiftY, 2.0);
    // Every glyph after a rule on its line is part of it; other rows get the text height.
    EXPECT_EQ(shown(1, 0), "#ab");
    for (const auto& g : line(1, 0).glyphs) EXPECT_TRUE(g.isRule);
    EXPECT_EQ(line(1, 0).naturalHeight, kNatural);
    EXPECT_EQ(line(1, 0).x, 0);
}

TEST_F(CTextWrapperTest, LineBreaksAndTheirAdvances)
{
    const struct {
        const char* text;
        std::vector<std::string> lines;
        std::vector<int> firstChars;
        std::vector<std::vector<double>> advances;
    } kCases[] = {
        {"a[BR]b", {"a", "b"}, {0, 5}, {{7}, {8}}},
        {"ab[BR]", {"ab", ""}, {0, 6}, {{7, 7}, {}}},
        {"a\nb", {"a", "b"}, {0, 2}, {{8}, {8}}},  // a glyph before a line feed is rounded
        {"a\x01" "b", {"ab"}, {0}, {{7, 8}}},         // control characters make no glyph
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        setTexts({c.text});
        const CTextWrapper::CParagraph& p = wrapper->paragraph(0);
        ASSERT_EQ(p.lines.count(), int(c.lines.size()));
        for (int l = 0; l < p.lines.count(); ++l) {
            EXPECT_EQ(shown(0, l), c.lines[size_t(l)]);
            EXPECT_EQ(line(0, l).firstChar, c.firstChars[size_t(l)]);
            EXPECT_EQ(advances(0, l), c.advances[size_t(l)]);
        }
    }
}

TEST_F(CTextWrapperTest, WrapsAtTheLastSpace)
{
    wrapper->setTextWrapped(true);
    const struct {
        double width;
        const char* text;
        std::vector<std::string> lines;
        std::vector<double> widths;
    } kCases[] = {
        // The breaking space belongs to no line; a line ending in a glyph gets one pixel more.
        {65, "aaa bbb ccc", {"aaa bbb", "ccc"}, {50, 22}},
        // Overflow at the space itself.
        {28, "aaaa bbbb", {"aaaa", "bbbb"}, {29, 29}},
        // A single word overflows; a leading space is no break point.
        {30, "abcdefghij", {"abcdefghij"}, {71}},
        {30, " abcdefghij", {" abcdefghij"}, {78}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        wrapper->setWidth(c.width);
        setTexts({c.text});
        const CTextWrapper::CParagraph& p = wrapper->paragraph(0);
        ASSERT_EQ(p.lines.count(), int(c.lines.size()));
        for (int l = 0; l < p.lines.count(); ++l) {
            EXPECT_EQ(shown(0, l), c.lines[size_t(l)]);
            EXPECT_EQ(line(0, l).width, c.widths[size_t(l)]);
        }
    }
    EXPECT_EQ(line(0, 0).glyphs.count(), 11);

    // Too narrow to wrap into: no lines at all.
    wrapper->setWidth(0.5);
    setTexts({"ab"});
    EXPECT_EQ(wrapper->paragraph(0).lines.count(), 0);
}

TEST_F(CTextWrapperTest, AWrappedLineRestartsWithTheMarkupOfItsFirstCharacter)
{
    // "bb" moves to the second line; the bold tag after it must not colour it.
    wrapper->setTextWrapped(true);
    wrapper->setWidth(40.0);
    setTexts({"aa bb[B]cc"});
    ASSERT_EQ(wrapper->paragraph(0).lines.count(), 2);
    EXPECT_EQ(shown(0, 1), "bbcc");
    EXPECT_EQ(faces(0, 1), (std::vector<int>{3, 3, 0, 0}));
    EXPECT_EQ(advances(0, 1), (std::vector<double>{7, 7, 8, 9}));
}

TEST_F(CTextWrapperTest, JustifiedWrappedLinesSpreadTheirSpaces)
{
    wrapper->setTextWrapped(true);
    wrapper->setTextAlignment(CTextWrapper::kAlignJustify);
    wrapper->setWidth(60.0);
    setTexts({"aa bb cc dd", "aa bb[BR]cc"});
    ASSERT_EQ(wrapper->paragraph(0).lines.count(), 2);
    EXPECT_EQ(shown(0, 0), "aa bb cc");
    EXPECT_EQ(line(0, 0).width, 57);
    EXPECT_EQ(line(0, 0).spaceExtra, (60.0 - 57.0) / 2) << "two spaces";
    EXPECT_EQ(line(0, 1).spaceExtra, 0) << "the last line";
    EXPECT_EQ(line(1, 0).spaceExtra, 0) << "a line ended by [BR]";

    // The other alignments place lines by their widths and the insets.
    wrapper->setTextWrapped(false);
    wrapper->setInsets(3, 5, 0, 0);
    const struct {
        int32_t alignment;
        double x;
    } kAligned[] = {{CTextWrapper::kAlignLeft, 3}, {CTextWrapper::kAlignCenter, (60 - 15) * 0.5},
                    {CTextWrapper::kAlignRight, 60 - 15 - 2 - 5}};
    for (const auto& a : kAligned) {
        wrapper->setTextAlignment(a.alignment);
        wrapper->invalidateLayout();
        setTexts({"ab", ""});
        EXPECT_EQ(line(0, 0).x, a.x) << a.alignment;
    }
    EXPECT_EQ(line(1, 0).x, 60 - 2 - 5) << "an empty line is placed as a line of width 0";
}

TEST_F(CTextWrapperTest, ParagraphTextsMarksAndLimits)
{
    wrapper->setMaxParagraphLength(3);
    setTexts({"[N/A]Item", "abcdef"});
    EXPECT_EQ(texts(), (std::vector<std::string>{"Ite", "abc"}));
    EXPECT_TRUE(wrapper->paragraph(0).notAvailable);
    EXPECT_EQ(str(wrapper->paragraph(0).originalText), "[N/A]Item");
    EXPECT_FALSE(wrapper->paragraph(1).notAvailable);

    // The same text without the mark makes the row available again.
    EXPECT_TRUE(wrapper->setParagraphText(0, CString("Ite")));
    EXPECT_FALSE(wrapper->paragraph(0).notAvailable);
    EXPECT_FALSE(wrapper->setParagraphText(0, CString("Ite")));
    // Nor does the text as it was given before the cut: it is what the row holds.
    EXPECT_FALSE(wrapper->setParagraphText(1, CString("abcdef")));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Ite", "abc"}));
    EXPECT_FALSE(wrapper->setParagraphText(2, CString("x")));
    EXPECT_FALSE(wrapper->setParagraphText(-1, CString("x")));
    EXPECT_TRUE(wrapper->paragraph(7).text.isEmpty()) << "outside the list: the empty paragraph";

    // A password shows one star per character and no mark-up.
    wrapper->setMaxParagraphLength(0);
    wrapper->setPassword(true);
    setTexts({"[B]ab"});
    ASSERT_EQ(line(0, 0).glyphs.count(), 5);
    for (const auto& g : line(0, 0).glyphs) EXPECT_EQ(g.image, font->face(CFontObject::kRegular)->image('*'));
}

TEST_F(CTextWrapperTest, EmptyTextsAndTheAllowNoParagraphsSwitch)
{
    wrapper->updateLayout();
    ASSERT_EQ(wrapper->paragraphCount(), 1) << "one empty paragraph appears";
    EXPECT_EQ(line(0, 0).height, std::ceil(kNatural));
    EXPECT_EQ(line(0, 0).width, 0);
    EXPECT_EQ(line(0, 0).glyphs.count(), 0);

    wrapper->clearParagraphs();
    wrapper->setAllowNoParagraphs(true);
    double w = -1, h = -1;
    wrapper->getTextSize(w, h);
    EXPECT_EQ(wrapper->paragraphCount(), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, kNatural);
    EXPECT_EQ(wrapper->lineCount(), 0);
}

TEST_F(CTextWrapperTest, PositionsSpacingModifierAndVerticalCentring)
{
    wrapper->setLineHeightModifier(3.0);  // r = 2: 21.7471 rounded up to 22
    wrapper->setParagraphSpacing(4.0);
    setTexts({"a", "b\nc", ""});
    const double pad = (22.0 - (4.0 + kNatural)) * 0.5;
    const struct {
        int p, l;
        double key;
    } kLines[] = {{0, 0, 0}, {1, 0, 26}, {1, 1, 48}, {2, 0, 74}};
    for (const auto& c : kLines) {
        EXPECT_EQ(line(c.p, c.l).height, 22);
        EXPECT_EQ(line(c.p, c.l).key, c.key);
        EXPECT_DOUBLE_EQ(line(c.p, c.l).top, c.key + pad);
    }
    EXPECT_EQ(wrapper->paragraph(1).top, 22) << "taken before the spacing is added";
    EXPECT_EQ(wrapper->paragraph(1).height, 44);
    double w = 0, h = 0;
    wrapper->getTextSize(w, h);
    EXPECT_EQ(h, 96);
    EXPECT_EQ(w, 8);
    // One chain through every paragraph, and an index entry per line.
    EXPECT_EQ(wrapper->lineCount(), 4);
    EXPECT_EQ(wrapper->lineIndex().count(), 4);
    EXPECT_EQ(wrapper->firstLine()->next->next, &line(1, 1));
    EXPECT_EQ(wrapper->lastLine()->prev, &line(1, 1));
    EXPECT_EQ(wrapper->lastLine()->next, nullptr);

    // Centred vertically, every top moves by half the spare height; the keys stay.
    wrapper->setTextAlignmentV(CTextWrapper::kAlignVCenter);
    wrapper->setHeight(200.0);
    wrapper->updateLayout();
    EXPECT_EQ(wrapper->alignOffsetY(), 52);
    EXPECT_DOUBLE_EQ(line(1, 1).top, 48 + pad + 52);
    EXPECT_EQ(line(1, 1).key, 48);
    EXPECT_EQ(wrapper->paragraph(0).top, 52);
    wrapper->setHeight(50.0);
    wrapper->updateLayout();
    EXPECT_EQ(wrapper->paragraph(0).top, -23) << "a taller text rises by half the excess";
}

TEST_F(CTextWrapperTest, WindowScaleMultipliesMetricsAndAdvances)
{
    owner.scale = 2.0;
    wrapper->invalidateLayout();
    setTexts({"ab[IMG=is.icons#Star]"});
    EXPECT_DOUBLE_EQ(wrapper->ascent(), kAscent * 2 * 0.9998);
    EXPECT_EQ(wrapper->fontHeight(), kCenterHeight * 2);
    EXPECT_EQ(advances(0, 0), (std::vector<double>{15, 15, 27}));
    EXPECT_EQ(line(0, 0).naturalHeight, 48);
}

TEST_F(CTextWrapperTest, ListedParagraphsFollowInsertsAndRemovals)
{
    // A paragraph whose text changed is re-wrapped even when paragraphs before it come or go.
    setTexts({"a", "b"});
    wrapper->setParagraphText(1, CString("bbb"));
    wrapper->insertParagraph(0, CString("x"));
    wrapper->updateLayout();
    EXPECT_EQ(shown(2, 0), "bbb");
    EXPECT_EQ(line(2, 0).paragraph, 2);

    setTexts({"a", "b", "c"});
    wrapper->setParagraphText(2, CString("ccc"));
    wrapper->removeParagraph(0);
    // Removed lines leave the index at once: drawing reads it without a layout.
    EXPECT_EQ(wrapper->lineIndex().count(), 0);
    EXPECT_EQ(wrapper->firstLine(), nullptr);
    wrapper->updateLayout();
    EXPECT_EQ(shown(1, 0), "ccc");
    EXPECT_EQ(line(1, 0).paragraph, 1);
    EXPECT_EQ(wrapper->lineCount(), 2);
}

TEST_F(CTextWrapperTest, ActiveParagraphShowsThePrefix)
{
    wrapper->setActiveParagraphPrefix(CString("> "));
    setTexts({"ab", "cd"});
    wrapper->setActiveParagraph(1);
    EXPECT_EQ(owner.areaUpdates, 1);
    wrapper->updateLayout();
    EXPECT_EQ(line(1, 0).glyphs.count(), 4);
    EXPECT_EQ(line(0, 0).glyphs.count(), 2);
    wrapper->setActiveParagraph(0);
    wrapper->setActiveParagraph(0);
    EXPECT_EQ(owner.areaUpdates, 2);
    wrapper->updateLayout();
    EXPECT_EQ(line(0, 0).glyphs.count(), 4);
    EXPECT_EQ(line(1, 0).glyphs.count(), 2);
}

TEST_F(CTextWrapperTest, FontObjectsAndMissingFaces)
{
    EXPECT_EQ(errorText(wrapper->setFontObject(nullptr)), "Font object is empty.");
    EXPECT_EQ(wrapper->face(CTextWrapper::kBold), font->face(CFontObject::kBold)) << "faces stay";

    // Faces a font lacks take its regular face; without a regular face nothing lays out.
    CFontObject* regularOnly = makeFont(shared, "plain", {3});
    ASSERT_EQ(errorText(wrapper->setFontObject(regularOnly)), "");
    for (int i = 0; i < CTextWrapper::kFaceCount; ++i)
        EXPECT_EQ(wrapper->face(i), regularOnly->face(CFontObject::kRegular)) << i;
    setTexts({"[B]a"});
    EXPECT_EQ(line(0, 0).glyphs[0].image, regularOnly->face(CFontObject::kRegular)->image('a'));

    CTextWrapper bare(&owner);
    CFontObject* none = makeFont(shared, "none", {});
    ASSERT_EQ(errorText(bare.setFontObject(none)), "");
    bare.addParagraph(CString("abc"));
    bare.updateLayout();
    ASSERT_EQ(bare.paragraph(0).lines.count(), 1);
    EXPECT_EQ(bare.paragraph(0).line(0)->glyphs.count(), 0);
    EXPECT_EQ(bare.ascent(), 0);
}

TEST_F(CTextWrapperTest, CodesWithoutAnImageUseTheReplacementGlyph)
{
    CString text;
    text.appendCodePoint(0xE9);
    text.appendCodePoint(0x20AC);
    text.appendCodePoint(127);
    wrapper->addParagraph(text);
    wrapper->updateLayout();
    const CImage* replacement = font->face(CFontObject::kRegular)->image(164);
    ASSERT_EQ(line(0, 0).glyphs.count(), 3);
    for (const auto& g : line(0, 0).glyphs) EXPECT_EQ(g.image, replacement);
}

TEST_F(CTextWrapperTest, DumpDescribesTheLayout)
{
    setTexts({"ab"});
    CStringArray lines;
    wrapper->dumpLayout(lines);
    std::vector<std::string> got;
    for (int i = 0; i < lines.count(); ++i) got.push_back(str(lines[i]));
    EXPECT_EQ(got, (std::vector<std::string>{
                       "FontAscent 14.50",
                       "FontDescent 3.25",
                       "FontHeight 10.50",
                       "LineHeightModifier 0.00 (original 0.00, winscale 1.00)",
                       "TextSize 15.00 x 18.00",
                       "AvailableHeight 0.00",
                       "AlignOffsetY 0.00",
                       "Paragraph[0].StartY 0.00",
                       "Paragraph[0].Line[0].StartY 0.13",
                       "Paragraph[0].Line[0].Height 18.00",
                       "Paragraph[0].Line[0].Char[0].ShiftY 14.00",
                       "Paragraph[0].Line[0].Char[1].ShiftY 14.00",
                   }));
}

}  // namespace
