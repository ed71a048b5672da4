// The layout engine and editing state of one text view: parses the bracket mark-up of each
// paragraph, breaks paragraphs into lines of glyphs in the five faces of a bitmap font,
// positions the lines, and keeps the caret, selection, undo history and hovered and selected
// paragraph. Layout is lazy (setters only mark work). User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "UI/CTextPosition.h"

namespace qel {

class CError;
class CFont;
class CFontObject;
class CImage;
class CTextWrapperOwner;
struct CTextUndoStep;

class CTextWrapper {
public:
    enum Alignment : int32_t { kAlignCenter = 0, kAlignLeft = 1, kAlignRight = 2, kAlignJustify = 3 };
    enum AlignmentV : int32_t { kAlignVCenter = 0, kAlignVTop = 1 };
    enum Face : int32_t { kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4, kFaceCount = 5 };

    // Characters are code points 1..kLastCharCode; special keys and edit actions follow.
    enum Key : int32_t {
        kLastCharCode = 0xDFFF,
        kKeyEscape = 0xE001,
        kKeyInsert = 0xE002,
        kKeyDelete = 0xE003,
        kKeyBackspace = 0xE004,
        kKeyTab = 0xE005,
        kKeyReturn = 0xE006,
        kKeyHome = 0xE007,
        kKeyEnd = 0xE008,
        kKeyPageUp = 0xE009,
        kKeyPageDown = 0xE00A,
        kKeyLeft = 0xE00B,
        kKeyRight = 0xE00C,
        kKeyUp = 0xE00D,
        kKeyDown = 0xE00E,
        kKeySelectAll = 0xE014,
        kKeyCut = 0xE015,
        kKeyCopy = 0xE016,
        kKeyPaste = 0xE017,
        kKeyUndo = 0xE018,
        kKeyRedo = 0xE019,
    };

    // Oldest entries go beyond this; every entry copies all paragraph texts.
    static constexpr int32_t kMaxUndoSteps = 100;

    // The list separator row: a horizontal rule image.
    static const char* const kRuleRowText;  // "[IMG=is.button#HR:Action]"

    struct CGlyph {
        uint32_t colourIndex;  // 0 plain, 1 [C1], 2 [C2]
        CImage* image;
        int32_t variant;  // index into the paragraph's variantNames, -1 = none
        double advance;
        bool usesTextColour;
        bool isChar;
        bool isRule;
        bool isSpace;
        int32_t charIndex;  // of the character, or of the '[' opening an image tag
        double shiftY;      // from the line top
    };

    struct CLine : public CCheckedObject {
        CArray<CGlyph, 1> glyphs;
        double height = 0.0;         // whole pixels
        double naturalHeight = 0.0;  // before the modifier
        CLine* next = nullptr;       // across paragraph borders
        int32_t firstChar = 0;
        int32_t paragraph = 0;
        CLine* prev = nullptr;
        double x = 0.0;
        double top = 0.0;
        double baselineShift = 0.0;
        double width = 0.0;
        double spaceExtra = 0.0;  // after every space glyph of a justified line
        double key = 0.0;         // position in the line index (before vertical centring)
    };

    struct CParagraph : public CCheckedObject {
        ~CParagraph() override;
        CLine* line(int32_t i) const { return static_cast<CLine*>(lines[i]); }

        CStringArray variantNames;
        double height = 0.0;
        bool notAvailable = false;
        CPtrArray lines;  // owned CLine
        double top = 0.0;
        CString text;  // display text
        CString originalText;
    };

    struct CRect {
        double x = 0.0;
        double y = 0.0;
        double width = 0.0;
        double height = 0.0;
    };

    struct CKeyOrder {
        static bool less(double a, double b) { return a < b; }
        static int compare(double a, double b) { return (a > b) - (a < b); }
    };
    using CLineIndex = CMap<double, CLine*, CKeyOrder>;

    explicit CTextWrapper(CTextWrapperOwner* owner = nullptr);
    ~CTextWrapper();
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;
    static void* operator new(std::size_t size) noexcept { return CMemPool::alloc(size); }
    static void operator delete(void* block) noexcept
    {
        if (block) CMemPool::free(block);
    }

    // ---- Paragraphs and layout settings (CTextWrapper.cpp) --------------------------------
    int32_t addParagraph(const CString& text);
    // 0 <= index <= paragraphCount().
    void insertParagraph(int32_t index, const CString& text);
    // An existing index.
    void removeParagraph(int32_t index);
    // False for an index outside the list or a text equal to the display text.
    bool setParagraphText(int32_t index, const CString& text);
    void clearParagraphs();
    void setActiveParagraph(int32_t index);
    CError* setFontObject(const CFontObject* fontObject);
    void setTextWrapped(bool wrapped);
    void setLineHeightModifier(double modifier);
    void setParagraphSpacing(double spacing);
    void setTextAlignment(int32_t alignment);
    void setTextAlignmentV(int32_t alignment);
    void setWidth(double width);
    void setHeight(double height);
    void invalidateLayout() { m_metricsDirty = true; }
    // Copied in by the view, which then invalidates the layout.
    void setInsets(double left, double right, double top, double bottom);
    double insetLeft() const { return m_insetLeft; }
    double insetRight() const { return m_insetRight; }
    double insetTop() const { return m_insetTop; }
    double insetBottom() const { return m_insetBottom; }
    // The height the view offers (vertical centring).
    double height() const { return m_availableHeight; }
    void setMaxParagraphLength(int32_t length) { m_maxParagraphLength = length; }
    void setActiveParagraphPrefix(const CString& prefix) { m_activeParagraphPrefix = prefix; }
    void setAllowNoParagraphs(bool allow) { m_allowNoParagraphs = allow; }
    void setPassword(bool password) { m_isPassword = password; }

    void updateLayout();
    void getTextSize(double& width, double& height);
    void wrapParagraph(int32_t index);
    void dumpLayout(CStringArray& lines);

    int32_t paragraphCount() const { return m_paragraphs.count(); }
    // The empty paragraph for an index outside the list.
    const CParagraph& paragraph(int32_t index) const
    {
        return index >= 0 && index < m_paragraphs.count() ? *static_cast<CParagraph*>(m_paragraphs[index])
                                                             : m_emptyParagraph;
    }
    const CLineIndex& lineIndex() const { return m_lineIndex; }
    int32_t lineCount() const { return m_lineCount; }
    CLine* firstLine() const { return m_firstLine; }
    CLine* lastLine() const { return m_lastLine; }
    // What vertical centring added to every top since the last position pass.
    double alignOffsetY() const { return m_alignOffsetY; }
    const CFont* face(int32_t index) const { return m_faces[index]; }
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double fontHeight() const { return m_fontHeight; }
    double lineHeightModifier() const { return m_lineHeightModifier; }
    double width() const { return m_width; }
    int32_t activeParagraph() const { return m_activeParagraph; }
    int32_t maxParagraphLength() const { return m_maxParagraphLength; }
    int32_t textAlignment() const { return m_alignment; }
    int32_t textAlignmentV() const { return m_alignmentV; }
    bool isTextWrapped() const { return m_textWrapped; }

    // ---- Positions, lookup and selection (CTextWrapperEdit.cpp) ---------------------------
    CLine* findLineAt(bool includeRules, double y);
    // The line a position lies on; null for the sentinels and for tops no line has.
    CLine* lineOf(const CTextPosition& pos);
    void positionFromIndex(int32_t paragraph, int32_t index, CTextPosition& pos, bool invalidate, bool setDesired,
                           bool roundDown);
    void placeOnLine(const CLine* line, CTextPosition& pos, bool invalidate, bool setDesired, double x);
    void normalizePosition(int32_t& paragraph, int32_t& index) const;
    int32_t wordDistance(const CTextPosition& pos, int32_t direction);
    static const CLine* stepLines(const CLine* line, int32_t count);
    void orderRange(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2) const;

    void selectAll(bool moveCaret);
    void collapseSelection(bool invalidateOld);
    void extendSelection(const CTextPosition& pos);
    void updateSelectionRects();
    bool isSelectionEmpty() const { return m_selectionAnchor == m_selectionEnd; }

    void trackPointer(bool dragging, double x, double y);
    void clickAt(bool isDouble, double x, double y);
    void selectParagraphAt(double x, double y);
    bool isInactiveAt(double x, double y);
    bool setSelectedParagraph(int32_t index);

    void showCaret(bool select, bool selectAllOnClickValue);
    void hideCaret();
    void blinkCaret();
    void refreshCaret();

    void invalidateParagraph(int32_t index);
    void invalidateCaretAt(const CTextPosition& pos);
    void invalidateSelection();

    // ---- Editing, clipboard and undo (CTextWrapperInput.cpp) ------------------------------
    void processKey(int32_t code, bool ctrl, bool shift, bool& endEdit);
    void deleteSelection(bool takeUndoStep);
    void deleteRange(int32_t p1, int32_t i1, int32_t p2, int32_t i2, int32_t& paragraph, int32_t& index);
    void deleteFromCaret(CTextPosition& pos, int32_t count);
    void insertChar(int32_t code, bool advance);
    void insertText(const CString& text, bool advance);
    void splitParagraph();
    void copySelection();
    void paste();

    void pushUndo();
    void undo();
    void redo();
    void resizeUndoHistory(int32_t count);
    int32_t undoCount() const { return m_undoHistory.count(); }
    int32_t undoIndex() const { return m_undoIndex; }

    void setAcceptChars(const CString& text);
    bool isCharAccepted(int32_t code) const;

    // ---- Editing state -------------------------------------------------------------------
    const CTextPosition& caret() const { return m_caret; }
    const CTextPosition& selectionAnchor() const { return m_selectionAnchor; }
    const CTextPosition& selectionEnd() const { return m_selectionEnd; }
    const CRect& selectionRect(int32_t i) const { return m_selectionRects[i]; }
    bool isCaretVisible() const { return m_caretVisible; }
    bool isEditCancelled() const { return m_editCancelled; }
    int32_t hoverParagraph() const { return m_hoverParagraph; }
    void setHoverParagraph(int32_t index) { m_hoverParagraph = index; }
    int32_t selectedParagraph() const { return m_selectedParagraph; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void setParagraphHoverable(bool hoverable) { m_paragraphHoverable = hoverable; }
    void setParagraphSelectable(bool selectable) { m_paragraphSelectable = selectable; }
    bool isParagraphSelectable() const { return m_paragraphSelectable; }
    bool isSelectAllOnClick() const { return m_selectAllOnClick; }

private:
    CParagraph* paragraphAt(int32_t index) const { return static_cast<CParagraph*>(m_paragraphs[index]); }
    void assignText(CParagraph& paragraph, int32_t index, const CString& text);
    void markDirty(int32_t index);
    void renumberLines(int32_t fromParagraph);
    void dropLineIndex();
    void positionLines();
    double windowScale() const;
    double modifierOffset(double scale) const;
    const CFont* faceFor(bool bold, bool italic, bool superscript) const;

    bool isRuleRow(const CLine* line) const;
    int32_t glyphEnd(const CLine& line, int32_t glyph) const;
    int32_t linesBefore(const CLine* line) const;
    void invalidateRect(double x, double y, double width, double height);
    void invalidateAll();
    void restoreUndo(int32_t at);
    CTextUndoStep* takeSnapshot();
    void storeUndo(int32_t at, CTextUndoStep* step);
    void replaceParagraphText(int32_t paragraph, const CString& text);

    // ---- Layout -------------------------------------------------------------------------
    double m_insetLeft = 0.0;
    double m_insetRight = 0.0;
    double m_insetTop = 0.0;
    double m_insetBottom = 0.0;
    CLineIndex m_lineIndex;
    int32_t m_maxParagraphLength = 0;
    CTextWrapperOwner* m_owner;
    int32_t m_activeParagraph = -1;
    CString m_activeParagraphPrefix;
    double m_availableHeight = 0.0;
    CParagraph m_emptyParagraph;
    const CFont* m_faces[kFaceCount] = {};
    bool m_positionsDirty = false;
    bool m_allowNoParagraphs = false;
    bool m_isPassword = false;
    bool m_textWrapped = false;
    double m_lineHeightModifier = 0.0;
    double m_ascent = 0.0;
    double m_descent = 0.0;
    double m_fontHeight = 0.0;
    bool m_metricsDirty = false;
    double m_paragraphSpacing = 0.0;
    CPtrArray m_paragraphs;  // owned CParagraph
    int32_t m_alignment = kAlignCenter;
    int32_t m_alignmentV = kAlignVTop;
    double m_textHeight = 0.0;
    double m_maxLineWidth = 0.0;
    CIntArray m_dirtyParagraphs;
    double m_width = 0.0;
    int32_t m_lineCount = 0;
    CLine* m_firstLine = nullptr;
    CLine* m_lastLine = nullptr;
    double m_alignOffsetY = 0.0;

    // ---- Editing ------------------------------------------------------------------------
    CTextPosition m_caret;
    bool m_caretVisible = false;
    bool m_caretHold = false;
    CPtrArray m_undoHistory;  // owned CTextUndoStep, oldest first
    int32_t m_undoIndex = -1;
    // The shown text is not an entry of the history (an edit followed the last snapshot or
    // restore): the next undo records it first so that redo can bring it back.
    bool m_undoLive = false;
    int32_t m_hoverParagraph = -1;
    bool m_editCancelled = false;
    CMap<int32_t, bool> m_acceptChars;
    bool m_selectAllOnClick = false;
    bool m_paragraphHoverable = false;
    bool m_paragraphSelectable = false;
    bool m_readOnly = false;
    CRect m_selectionRects[3];
    int32_t m_selectedParagraph = -1;
    CTextPosition m_selectionAnchor;
    CTextPosition m_selectionEnd;
};

}  // namespace qel
