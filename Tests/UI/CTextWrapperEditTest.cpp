// The editing model with a synthetic font: undo and redo round trips and the capped history,
// keys and caret moves, selection, hit testing, the rule row and unavailable rows, the
// character filter and length limit, and clipboard text (in memory, and through the X11
// clipboard on a private server).
#include "UI/CTextWrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Support/XvfbServer.h"
#include "Core/CClipboard.h"
#include "Platform/CX11Clipboard.h"
#include "TextTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

using W = CTextWrapper;

// Clipboard text kept as its UTF-8 bytes, as the system clipboard keeps it.
class CMemoryClipboard : public CClipboard {
public:
    void readText(CString& target) override { target.setUTF8(bytes.data(), int(bytes.size())); }
    void writeText(const CByteBuffer& utf8) override { bytes.assign(utf8.data(), utf8.data() + utf8.length()); }
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    void setText(const std::string& t) { bytes.assign(t.begin(), t.end()); }
    std::vector<uint8_t> bytes;
};

class CTextEditTest : public CTextFixture {
protected:
    void SetUp() override
    {
        CTextFixture::SetUp();
        wrapper->setTextAlignment(W::kAlignLeft);
        wrapper->setWidth(200.0);
        m_previous = CClipboard::installed();
        CClipboard::install(&clipboard);
    }
    void TearDown() override
    {
        CClipboard::install(m_previous);
        CTextFixture::TearDown();
    }

    bool key(int32_t code, bool ctrl = false, bool shift = false)
    {
        bool endEdit = false;
        wrapper->processKey(code, ctrl, shift, endEdit);
        return endEdit;
    }
    void type(const std::string& chars)
    {
        for (unsigned char c : chars) key(c == '\n' ? 10 : c);
    }
    // A new wrapper (its undo history lives as long as it does) that starts editing as a
    // focused view does, with the caret at the end of the text.
    void focus(const std::vector<std::string>& paragraphs)
    {
        delete wrapper;
        wrapper = new W(&owner);
        ASSERT_EQ(errorText(wrapper->setFontObject(font)), "");
        wrapper->setTextAlignment(W::kAlignLeft);
        wrapper->setWidth(200.0);
        setTexts(paragraphs);
        wrapper->showCaret(true, false);
        key(W::kKeyEnd, true);
    }
    // A click on the boundary before character `index` of paragraph `p`.
    void clickBefore(int p, int index)
    {
        CTextPosition pos;
        wrapper->positionFromIndex(p, index, pos, false, true, false);
        wrapper->clickAt(false, pos.x, pos.lineTop + 1.0);
    }
    // (paragraph, index) of the caret; paragraph -1 while it lies on no line.
    std::pair<int, int> caret()
    {
        const W::CLine* line = wrapper->lineOf(wrapper->caret());
        return {line ? line->paragraph : -1, wrapper->caret().index};
    }

    CMemoryClipboard clipboard;

private:
    CClipboard* m_previous = nullptr;
};

TEST_F(CTextEditTest, UndoAndRedoReachEveryRecordedState)
{
    focus({""});
    type("ab cd");
    EXPECT_EQ(wrapper->undoCount(), 1) << "one step, taken before the space";

    // Each step of the walk and the text it must show.
    const struct {
        int32_t code;
        const char* text;
    } kWalk[] = {
        {W::kKeyUndo, "ab"},    {W::kKeyUndo, "ab"},    // nothing before the first step
        {W::kKeyRedo, "ab cd"},                          // the text as it was before the first undo
        {W::kKeyRedo, "ab cd"}, {W::kKeyUndo, "ab"},    {W::kKeyRedo, "ab cd"},
    };
    for (const auto& s : kWalk) {
        key(s.code);
        EXPECT_EQ(texts(), std::vector<std::string>{s.text}) << std::hex << s.code;
    }
    EXPECT_EQ(caret(), std::make_pair(0, 5)) << "the caret comes back with the text";
    type("e");
    EXPECT_EQ(texts(), std::vector<std::string>{"ab cde"});

    // Three recorded states, walked both ways.
    focus({""});
    type("a b c");
    const char* const kStates[] = {"a b c", "a b", "a", "a", "a b", "a b c", "a b c", "a b"};
    const int32_t kKeys[] = {0, W::kKeyUndo, W::kKeyUndo, W::kKeyUndo, W::kKeyRedo, W::kKeyRedo, W::kKeyRedo,
                             W::kKeyUndo};
    for (int i = 0; i < 8; ++i) {
        if (kKeys[i]) key(kKeys[i]);
        EXPECT_EQ(texts(), std::vector<std::string>{kStates[i]}) << i;
    }
}

TEST_F(CTextEditTest, EditsAfterAnUndoNeverLoseText)
{
    // A new step drops the redo entries.
    focus({""});
    type("ab cd");
    key(W::kKeyUndo);
    type(" ");
    key(W::kKeyRedo);
    EXPECT_EQ(texts(), std::vector<std::string>{"ab "});

    // Characters take no step: redo must not jump over them into the old entries.
    focus({""});
    type("ab cd");
    key(W::kKeyUndo);
    type("x");
    key(W::kKeyRedo);
    EXPECT_EQ(texts(), std::vector<std::string>{"abx"});

    // Undo after such characters records them first, so redo brings them back.
    focus({""});
    type("a b c");
    key(W::kKeyUndo);
    type("x");
    key(W::kKeyUndo);
    EXPECT_EQ(texts(), std::vector<std::string>{"a"});
    key(W::kKeyRedo);
    EXPECT_EQ(texts(), std::vector<std::string>{"a bx"});
}

TEST_F(CTextEditTest, TheHistoryKeepsTheLatestHundredSteps)
{
    focus({""});
    std::string typed;
    for (int i = 0; i < 150; ++i) typed += "x ";
    type(typed);
    EXPECT_EQ(wrapper->undoCount(), W::kMaxUndoSteps);
    for (int i = 0; i < 200; ++i) key(W::kKeyUndo);
    // The oldest kept entry is the state before the 52nd space (the latest state took a slot).
    std::string oldest;
    for (int i = 0; i < 51; ++i) oldest += "x ";
    EXPECT_EQ(texts(), std::vector<std::string>{oldest + "x"});
    EXPECT_EQ(wrapper->undoCount(), W::kMaxUndoSteps);
    for (int i = 0; i < 200; ++i) key(W::kKeyRedo);
    EXPECT_EQ(texts(), std::vector<std::string>{typed});
}

TEST_F(CTextEditTest, DeletingJoinsParagraphsAndWords)
{
    focus({"ab", "cd"});
    key(W::kKeyHome);
    ASSERT_EQ(caret(), std::make_pair(1, 0));
    key(W::kKeyBackspace);
    EXPECT_EQ(texts(), std::vector<std::string>{"abcd"});
    EXPECT_EQ(caret(), std::make_pair(0, 2)) << "between the two former texts";
    key(W::kKeyUndo);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "cd"}));

    // At the text's ends nothing goes, but the step is still taken.
    focus({"ab", "cd"});
    const int before = wrapper->undoCount();
    key(W::kKeyDelete);
    key(W::kKeyHome, true);
    key(W::kKeyBackspace);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(wrapper->undoCount(), before + 2);

    // Word moves and word deletion.
    focus({"hello world"});
    key(W::kKeyLeft, true);
    EXPECT_EQ(wrapper->caret().index, 6) << "before 'world'";
    key(W::kKeyEnd);
    key(W::kKeyBackspace, true);
    EXPECT_EQ(texts(), std::vector<std::string>{"hello "});
    focus({"hello world"});
    key(W::kKeyHome);
    key(W::kKeyRight, true);
    EXPECT_EQ(wrapper->caret().index, 5) << "before the space";
    key(W::kKeyDelete, true);
    EXPECT_EQ(texts(), std::vector<std::string>{"hello"});
}

TEST_F(CTextEditTest, CaretMovesAndShiftSelection)
{
    focus({"abcdef"});
    key(W::kKeyHome);
    for (int i = 0; i < 3; ++i) key(W::kKeyRight, false, true);
    EXPECT_EQ(wrapper->selectionAnchor().index, 0);
    EXPECT_EQ(wrapper->selectionEnd().index, 3);
    key(W::kKeyLeft);
    EXPECT_EQ(wrapper->caret().index, 2);
    EXPECT_TRUE(wrapper->isSelectionEmpty());

    // Vertical moves keep the remembered x and stop at the ends of the text.
    focus({"aaaaaaaa", "b", "ccc"});
    clickBefore(0, 2);
    key(W::kKeyPageDown);
    EXPECT_EQ(caret(), std::make_pair(2, 2)) << "fewer than ten lines below: the last line";
    key(W::kKeyDown);
    EXPECT_EQ(caret(), std::make_pair(2, 3)) << "down on the last line: its end";
    key(W::kKeyUp);
    key(W::kKeyUp);
    key(W::kKeyUp);
    EXPECT_EQ(caret(), std::make_pair(0, 0)) << "up on the first line: its start";
    key(W::kKeyEnd, false, true);
    EXPECT_EQ(wrapper->selectionEnd().index, 8);

    // Left from a paragraph's start lands at the end of the previous one, not before its
    // last character.
    focus({"ab", "cd"});
    key(W::kKeyHome);
    key(W::kKeyLeft);
    EXPECT_EQ(caret(), std::make_pair(0, 2));
    EXPECT_EQ(wrapper->caret().x, 15);
    key(W::kKeyLeft);
    EXPECT_EQ(caret(), std::make_pair(0, 1));
    key(W::kKeyRight);
    key(W::kKeyRight);
    EXPECT_EQ(caret(), std::make_pair(1, 0));
}

TEST_F(CTextEditTest, TheCaretNeverEntersATag)
{
    focus({"[B]x"});
    wrapper->clickAt(false, 0.0, 5.0);
    EXPECT_EQ(wrapper->caret().index, 3) << "after the tag, which has no glyph";
    key(W::kKeyRight);
    EXPECT_EQ(wrapper->caret().index, 4);
    key(W::kKeyLeft);
    EXPECT_EQ(wrapper->caret().index, 3);
    key(W::kKeyLeft);
    EXPECT_EQ(wrapper->caret().index, 3);

    // End of a text that ends in an image tag: past the whole tag, so typing keeps it.
    focus({"a[IMG=is.icons#Dot]"});
    key(W::kKeyEnd);
    EXPECT_EQ(wrapper->caret().index, 19);
    type("z");
    EXPECT_EQ(texts(), std::vector<std::string>{"a[IMG=is.icons#Dot]z"});
}

TEST_F(CTextEditTest, ReturnTabAndEscape)
{
    focus({"abcd"});
    clickBefore(0, 2);
    key(W::kKeyReturn);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(caret(), std::make_pair(1, 0));
    key(W::kKeyReturn, true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "\ncd"})) << "a line feed inside the paragraph";
    key(W::kKeyTab);
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab", "\n    cd"}));
    EXPECT_FALSE(wrapper->isEditCancelled());
    EXPECT_TRUE(key(W::kKeyEscape));
    EXPECT_TRUE(wrapper->isEditCancelled());
    wrapper->showCaret(false, false);
    EXPECT_FALSE(wrapper->isEditCancelled());

    // Typed text replaces the selection.
    focus({"abcd"});
    key(W::kKeySelectAll);
    type("z");
    EXPECT_EQ(texts(), std::vector<std::string>{"z"});
}

// A view edits before its font has loaded, and may have no owner yet: nothing can be placed,
// so every key, pointer, clipboard and undo action must leave the text and clipboard alone.
TEST_F(CTextEditTest, WithoutAFontNothingIsEditedUntilTheFontArrives)
{
    delete wrapper;
    wrapper = new W(nullptr);
    wrapper->setTextAlignment(W::kAlignLeft);
    wrapper->setWidth(200.0);
    wrapper->addParagraph(CString("ab cd"));
    clipboard.setText("pasted");
    wrapper->showCaret(true, false);
    for (int32_t code : {int32_t('x'), int32_t(' '), int32_t(W::kKeyBackspace), int32_t(W::kKeyDelete),
                         int32_t(W::kKeyReturn), int32_t(W::kKeyTab), int32_t(W::kKeySelectAll), int32_t(W::kKeyCopy),
                         int32_t(W::kKeyCut), int32_t(W::kKeyPaste), int32_t(W::kKeyUndo), int32_t(W::kKeyRedo),
                         int32_t(W::kKeyEnd), int32_t(W::kKeyDown), int32_t(W::kKeyLeft)})
        for (bool ctrl : {false, true}) key(code, ctrl, !ctrl);
    wrapper->clickAt(false, 5.0, 0.0);
    wrapper->clickAt(true, 5.0, 0.0);
    wrapper->trackPointer(true, 20.0, 0.0);
    wrapper->paste();
    wrapper->copySelection();
    EXPECT_EQ(texts(), std::vector<std::string>{"ab cd"});
    EXPECT_EQ(clipboard.text(), "pasted");
    EXPECT_EQ(wrapper->undoCount(), 0);
    EXPECT_EQ(caret().first, -1);

    // The font arrives: the same wrapper lays out and edits.
    ASSERT_EQ(errorText(wrapper->setFontObject(font)), "");
    wrapper->showCaret(true, false);
    type("z");
    EXPECT_EQ(texts(), std::vector<std::string>{"z"});
    EXPECT_EQ(caret(), std::make_pair(0, 1));
}

TEST_F(CTextEditTest, LimitsAndTheCharacterFilter)
{
    focus({"abcd"});
    wrapper->setMaxParagraphLength(5);
    clipboard.setText("xyz");
    key(W::kKeyPaste);
    EXPECT_EQ(texts(), std::vector<std::string>{"abcdx"});
    type("q");
    EXPECT_EQ(texts(), std::vector<std::string>{"abcdx"});

    focus({""});
    wrapper->setAcceptChars(CString("0123456789"));
    clipboard.setText("1\n2");
    key(W::kKeyPaste);
    EXPECT_EQ(texts(), std::vector<std::string>{"12"}) << "the line feed is not accepted";
    type("a3");
    EXPECT_EQ(texts(), std::vector<std::string>{"123"});
    EXPECT_FALSE(wrapper->isCharAccepted(0));
    EXPECT_FALSE(wrapper->isCharAccepted(0xE000));
}

TEST_F(CTextEditTest, ClipboardTextKeepsParagraphsAndLineFeeds)
{
    // Several paragraphs: line feeds as [BR], paragraphs apart by CR LF; pasted back the same.
    focus({"a\nc", "b"});
    key(W::kKeySelectAll);
    key(W::kKeyCopy);
    EXPECT_EQ(clipboard.text(), "a[BR]c\r\nb");
    focus({""});
    key(W::kKeyPaste);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a\nc", "b"}));
    EXPECT_GT(owner.wholeRedraws, 0) << "a paste redraws the whole view";

    // Part of one paragraph: raw line feeds, which paste as paragraph breaks.
    focus({"x\nyz"});
    key(W::kKeyHome, true);
    key(W::kKeyRight, false, true);
    key(W::kKeyRight, false, true);
    key(W::kKeyRight, false, true);
    key(W::kKeyCut);
    EXPECT_EQ(clipboard.text(), "x\ny");
    EXPECT_EQ(texts(), std::vector<std::string>{"z"});
    key(W::kKeyPaste);
    EXPECT_EQ(texts(), (std::vector<std::string>{"x", "yz"}));

    const struct {
        const char* clip;
        std::vector<std::string> paragraphs;
    } kPastes[] = {
        {"a\n\nb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"", {""}},
        {"\xC3\xA9\xE2\x82\xAC", {"\xC3\xA9\xE2\x82\xAC"}},
    };
    for (const auto& c : kPastes) {
        SCOPED_TRACE(c.clip);
        focus({""});
        clipboard.setText(c.clip);
        const int steps = wrapper->undoCount();
        key(W::kKeyPaste);
        EXPECT_EQ(texts(), c.paragraphs);
        EXPECT_EQ(wrapper->undoCount(), steps + 1);
    }
}

TEST_F(CTextEditTest, UnavailableAndRuleRowsTakeNoHoverSelectionOrCaret)
{
    wrapper->setParagraphHoverable(true);
    wrapper->setParagraphSelectable(true);
    setTexts({"a", W::kRuleRowText, "[N/A]b", "c"});
    const double rowY[] = {line(0, 0).top + 1, line(1, 0).top + 1, line(2, 0).top + 1, line(3, 0).top + 1};

    wrapper->trackPointer(false, 5.0, rowY[0]);
    EXPECT_EQ(wrapper->hoverParagraph(), 0);
    for (int row : {1, 2}) {
        wrapper->trackPointer(false, 5.0, rowY[row]);
        EXPECT_EQ(wrapper->hoverParagraph(), -1) << row;
    }
    wrapper->trackPointer(false, 201.0, rowY[3]);
    EXPECT_EQ(wrapper->hoverParagraph(), -1) << "right of the text width";

    wrapper->selectParagraphAt(5.0, rowY[3]);
    EXPECT_EQ(wrapper->selectedParagraph(), 3);
    for (int row : {1, 2}) {
        wrapper->selectParagraphAt(5.0, rowY[row]);
        EXPECT_EQ(wrapper->selectedParagraph(), 3) << row;
        EXPECT_TRUE(wrapper->isInactiveAt(5.0, rowY[row]));
    }
    EXPECT_FALSE(wrapper->setSelectedParagraph(2)) << "not available: the selection stays";
    EXPECT_EQ(wrapper->selectedParagraph(), 3);
    EXPECT_TRUE(wrapper->setSelectedParagraph(0));
    wrapper->setParagraphSelectable(false);
    EXPECT_FALSE(wrapper->setSelectedParagraph(3));
    EXPECT_EQ(wrapper->selectedParagraph(), 0);

    wrapper->showCaret(false, false);
    wrapper->clickAt(false, 5.0, rowY[0]);
    const CTextPosition before = wrapper->caret();
    wrapper->clickAt(false, 5.0, rowY[1]);
    EXPECT_EQ(wrapper->caret(), before) << "the rule row never takes the caret";
}

TEST_F(CTextEditTest, HitTestingCoversWholePixelRowsAndCentredText)
{
    setTexts({"ab", "cd"});
    // Rounding the line height up leaves its top a fraction below the row's first pixel.
    ASSERT_GT(line(1, 0).top, 18.0);
    EXPECT_EQ(wrapper->findLineAt(false, 18.0), &line(1, 0));
    EXPECT_EQ(wrapper->findLineAt(false, 0.0), &line(0, 0));
    EXPECT_EQ(wrapper->findLineAt(false, 36.0), nullptr);
    EXPECT_EQ(wrapper->findLineAt(false, -0.0), &line(0, 0));
    EXPECT_EQ(wrapper->findLineAt(false, -1.0), nullptr);

    wrapper->setTextAlignmentV(W::kAlignVCenter);
    wrapper->setHeight(100.0);
    wrapper->updateLayout();
    ASSERT_EQ(wrapper->alignOffsetY(), 32);
    EXPECT_EQ(wrapper->findLineAt(false, 37.0), &line(0, 0));
    EXPECT_EQ(wrapper->findLineAt(false, 55.0), &line(1, 0));
    EXPECT_EQ(wrapper->findLineAt(false, 20.0), nullptr);
    wrapper->showCaret(false, false);
    wrapper->clickAt(false, 8.0, 55.0);
    EXPECT_EQ(caret(), std::make_pair(1, 1));
    // Selecting all finds the first line by its own top, not at y 0 above a centred text.
    wrapper->showCaret(true, false);
    EXPECT_EQ(caret(), std::make_pair(0, 2));

    // Selecting all puts the caret at the end of the first line, where typing works.
    focus({"ab", "cd"});
    wrapper->showCaret(true, false);
    EXPECT_EQ(caret(), std::make_pair(0, 2));
    type("z");
    EXPECT_EQ(texts(), std::vector<std::string>{"z"});

    // A one-line text answers every y above its bottom, but a hidden caret stays off-line.
    focus({"ab"});
    EXPECT_EQ(wrapper->findLineAt(false, -50.0), &line(0, 0));
    wrapper->hideCaret();
    type("x");
    EXPECT_EQ(texts(), std::vector<std::string>{"ab"});
    key(W::kKeyDelete);
    EXPECT_EQ(texts(), std::vector<std::string>{"ab"});
    EXPECT_EQ(wrapper->undoCount(), 0);
}

TEST_F(CTextEditTest, SelectionRectangles)
{
    focus({"abc", "def"});
    key(W::kKeySelectAll);
    const W::CLine& first = line(0, 0);
    const W::CLine& last = line(1, 0);
    const W::CRect& r0 = wrapper->selectionRect(0);
    const W::CRect& r1 = wrapper->selectionRect(1);
    const W::CRect& r2 = wrapper->selectionRect(2);
    EXPECT_EQ((std::vector<double>{r0.x, r0.y, r0.width, r0.height}), (std::vector<double>{0, first.top, 200, 18}));
    EXPECT_EQ((std::vector<double>{r1.x, r1.y, r1.width, r1.height}),
              (std::vector<double>{0, first.top + 18, 200, last.top - first.top - 18}));
    EXPECT_EQ((std::vector<double>{r2.x, r2.y, r2.width, r2.height}), (std::vector<double>{0, last.top, 23, 18}));

    // Within one line, ordered whichever end moved.
    key(W::kKeyEnd);
    key(W::kKeyLeft, false, true);
    key(W::kKeyLeft, false, true);
    EXPECT_EQ((std::vector<double>{r0.x, r0.width}), (std::vector<double>{7, 16}));
    EXPECT_EQ(r1.width + r2.width, 0);

    // A read-only text ignores keys and draws no selection, but selects and copies.
    wrapper->setReadOnly(true);
    setTexts({"abc", "def"});
    wrapper->showCaret(true, false);
    type("x");
    wrapper->selectAll(false);
    EXPECT_EQ(r0.width + r1.width + r2.width, 0);
    wrapper->copySelection();
    EXPECT_EQ(clipboard.text(), "abc\r\ndef");
    EXPECT_EQ(texts(), (std::vector<std::string>{"abc", "def"}));
}

TEST_F(CTextEditTest, CaretBlinkAndRedraws)
{
    focus({"ab"});
    EXPECT_TRUE(wrapper->isCaretVisible());
    wrapper->blinkCaret();
    EXPECT_TRUE(wrapper->isCaretVisible()) << "held for one tick after a key";
    wrapper->blinkCaret();
    EXPECT_FALSE(wrapper->isCaretVisible());
    wrapper->blinkCaret();
    EXPECT_TRUE(wrapper->isCaretVisible());

    // A typed character redraws its paragraph's row and the caret, never the whole view.
    owner.rects.clear();
    owner.wholeRedraws = 0;
    type("c");
    bool row = false, caretRect = false;
    for (const auto& r : owner.rects) {
        row |= r.x == -4.0 && r.width == 208.0 && r.height == 19.0;
        caretRect |= r.x == 22.0 && r.width == 2.0;
    }
    EXPECT_TRUE(row);
    EXPECT_TRUE(caretRect);
    EXPECT_EQ(owner.wholeRedraws, 0);
}

// The clipboard conversions through the X11 clipboard: what one text view copies, another
// pastes, non-ASCII characters included.
TEST_F(CTextEditTest, TextTravelsThroughTheX11Clipboard)
{
    CXvfb server;
    std::string why;
    if (!server.start(why)) GTEST_SKIP() << why;
    CX11Clipboard x11;
    ASSERT_TRUE(x11.open(server.display.c_str()));
    CClipboard::install(&x11);

    focus({"Gr\xC3\xBC\xC3\x9F" "e\n\xE2\x82\xAC", "\xC5\x81\xC3\xB3" "d\xC5\xBA"});
    key(W::kKeySelectAll);
    key(W::kKeyCopy);
    CTextWrapper other(&owner);
    ASSERT_EQ(errorText(other.setFontObject(font)), "");
    other.setWidth(200.0);
    other.addParagraph(CString());
    other.showCaret(true, false);
    bool endEdit = false;
    other.processKey(W::kKeyPaste, false, false, endEdit);
    ASSERT_EQ(other.paragraphCount(), 2);
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(other.paragraph(p).text == wrapper->paragraph(p).text) << p;

    CClipboard::install(&clipboard);
    x11.close();
}

}  // namespace
