// The view that shows marked-up text ("ui:textview"): a label, a message, a list whose paragraphs can be hovered,
// selected and opened as popup sub-lists, an editable field, or the anchor of a temporary edit box. Paragraphs come
// from "title", a dynamic or value list named by "text-source" or the element's own children; a CTextWrapper lays
// them out. UI thread, except `draw`, which render workers run on several tiles at once.
#pragma once

#include "Core/CTarget.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/CView.h"

namespace qel {

class CDynListObject;
class CGlobalSettings;
class CImage;
class CImageLayer;
class CTextWrapper;
class CValueList;
struct CPreparedImage;

class CTextView : public CView, public CTextWrapperOwner {
public:
    enum ColorSlot : int32_t {
        kHoverSlot = 0,
        kSelectSlot = 1,
        kSelectTextSlot = 2,
        kTextSlot = 3,
        kText1Slot = 4,
        kText2Slot = 5,
    };
    static constexpr int32_t kMaxGlyphLayers = 8;

    // One glyph prepared for the frame: window position, horizontal extent for culling.
    struct CDrawGlyph {
        double left;
        double right;
        int32_t x;
        int32_t y;
        int32_t layerCount;
        CPreparedImage* layers[kMaxGlyphLayers];
    };
    struct CDrawLine : public CCheckedObject {
        double y = 0.0;  // key in the line index, for culling
        bool hasRule = false;
        CArray<CDrawGlyph, 8> glyphs;
        // The row opens a sub-list: its arrow, prepared, at a window position.
        bool hasArrow = false;
        int32_t arrowX = 0;
        int32_t arrowY = 0;
        CPreparedImage* arrowImage = nullptr;
    };

    CTextView() = default;
    ~CTextView() override;

    CError* init() override;
    CError* initChilds() override;
    void detach() override;
    CError* dumpTree(CObject* object, int32_t level, const CStringArray* extraLines) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    CError* handlePostLayout() override { return updateCompactSize(); }
    void draw(CRenderJob& job) override;
    bool prepareDraw() override;

    // An editable text takes the keys; a label or a list does nothing with them.
    bool takesKeys() const override;
    CError* onBlur() override;
    CError* onFocus(CAttrMap& params) override;
    CError* onKeyPress(CAttrMap& params) override;
    // Up, Down, Page Up, Page Down, Home and End move the text of a scrollable list or read-only view;
    // `scrolled` says whether the key was one of them.
    CError* scrollByKey(int32_t code, bool& scrolled);
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseTopExit() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;
    CError* onMouseWheel(CAttrMap& params) override;

    virtual CError* attrFontName(CAttrValue& value);
    virtual CError* attrIsParagraphHoverable(CAttrValue& value);
    virtual CError* attrIsParagraphSelectable(CAttrValue& value);
    virtual CError* attrIsTextWrapped(CAttrValue& value);
    virtual CError* attrLineHeightModifier(CAttrValue& value);
    virtual CError* attrMaxTextHeight(CAttrValue& value);
    virtual CError* attrParagraphHoverColor(CAttrValue& value);
    virtual CError* attrParagraphSelectColor(CAttrValue& value);
    virtual CError* attrParagraphSelectTextColor(CAttrValue& value);
    virtual CError* attrParagraphSpacing(CAttrValue& value);
    virtual CError* attrTextAlignment(CAttrValue& value);
    virtual CError* attrTextAlignmentV(CAttrValue& value);
    virtual CError* attrTextColor(CAttrValue& value);
    virtual CError* attrTextColor1(CAttrValue& value);
    virtual CError* attrTextColor2(CAttrValue& value);
    virtual CError* attrTitle(CAttrValue& value);
    virtual CError* onAutoClick(CAttrMap& params);
    virtual CError* onCopy();
    virtual CError* onCursorTimer();
    virtual CError* onEditboxTextChanged(CAttrMap& params);
    virtual CError* onEditboxTimer();
    virtual CError* onPaste();
    virtual CError* onTextSourceUpdate();
    virtual CError* onVirtualKeyboardPress(CAttrMap& params);
    // Sends "text-changed" after an in-place edit is committed.
    virtual CError* onTextChanged();
    // Publishes the text extent as the compact size and keeps the scroll state in step.
    virtual CError* updateCompactSize();

    static void registerHandlers(CClassInfo* info);

    // ---- Operations for other components -------------------------------------------------
    CError* updateTextSource();
    // Asks the window to move key focus to `viewName` (empty: nowhere).
    CError* changeKeyFocus(const CString& viewName, bool isTab);
    // Moves key focus to the next (or previous) usable view of the tab group.
    CError* moveTabFocus(bool backwards);
    const CString& getTabGroupList() const { return m_tabGroupList; }
    bool hasKeyFocus() const { return m_hasFocus; }
    // Selects a paragraph (-1: none) without announcing it.
    void selectParagraph(int32_t paragraph);
    // Keeps scrolling the selected paragraph into view for the next second.
    void revealSelectedParagraph();
    // Moves the selection back onto an existing, available paragraph.
    CError* clampSelectedParagraph(bool notify);
    // Asks for an edit box over `paragraph` (-1: the selected one), opened at the next layout pass. With
    // `askRename` and a rename event configured, the rename target decides and calls again without asking.
    CError* requestEditBox(int32_t paragraph, bool askRename);
    // Creates the temporary edit box (the layout pass runs it).
    CError* openEditBox();
    void closeEditBox();
    // Opens the popup list of `row`'s child list; `opened` tells whether there was one.
    CError* openSubList(int32_t row, bool& opened);
    // Re-derives the hover, selection and caret regions from the wrapper.
    void updateHighlightRegions();
    // ".scroller-v.bar" of a scrollable view, else null.
    CView* getScrollBar();
    CError* updateScrollRatios();
    CError* scrollToParagraph(bool always);
    // Places the row-removal glyph on the hovered row; `prepare` also prepares its image.
    void placeRemoveGlyph(bool prepare);
    // Tracks the pointer (view pixels) over the removal glyph.
    void updateRemoveGlyphHover(double x, double y);

    // ---- CTextWrapperOwner ----------------------------------------------------------------
    double getTextWindowScale() const override;
    void requestTextAreaUpdate() override;
    void invalidateTextRect(double x, double y, double width, double height) override;
    void invalidateAllText() override;

    CTextWrapper* getWrapper() const { return m_wrapper; }
    // The value list the paragraphs come from; null when they come from elsewhere.
    CValueList* valueListSource();
    bool showsNoItems() const { return m_showsNoItems; }
    // Empty when no edit box is open.
    const CString& getEditBoxName() const { return m_editBoxName; }
    int32_t getEditParagraph() const { return m_editParagraph; }
    bool isEditBoxPending() const { return m_editBoxPending; }
    bool isVirtualKeyboardPending() const { return m_virtualKeyboardPending; }
    CObject* getClickEditTimer() const { return m_clickEditTimer; }
    int32_t getDynListId() const { return m_dynListId; }
    int32_t getDrawLineCount() const { return m_drawLines.count(); }
    const CDrawLine& getDrawLine(int32_t i) const { return *static_cast<CDrawLine*>(m_drawLines[i]); }
    int32_t getHoverRegion() const { return m_hoverRegion; }
    int32_t getSelectedRegion() const { return m_selectedRegion; }
    int32_t getCaretRegion() const { return m_caretRegion; }
    int32_t getSelectionRegion(int32_t i) const { return m_selectionRegions[i]; }
    bool isOverRemoveGlyph() const { return m_overRemoveGlyph; }
    // Window pixels; width 0 when no glyph is shown.
    CPixelRect getRemoveGlyphRect() const
    {
        return CPixelRect{m_removeGlyphX, m_removeGlyphY, m_removeGlyphWidth, m_removeGlyphHeight};
    }

protected:
    // Clips the text; the self-scrolling view replaces it by a region of its own.
    int32_t m_textRegion = 0;
    // Added to every line when drawing (self-scrolling text).
    double m_scrollX = 0.0;

private:
    CError* setSlotName(int32_t slot, const CString& name, bool redraw);
    double subListArrowRoom(double scale);
    CError* removeHoveredRow(double x, double y);
    CError* reportResult(int32_t row);
    void stopClickEditTimer();
    CError* openVirtualKeyboard();
    bool virtualKeyboardWanted();
    void setFocusLostGuard(double seconds);
    CError* joinTabGroup();
    CObject* findWindowObject() const;
    CString cursorTimerPath() const;
    // The hovered row, or -1 when it lies past the paragraphs.
    int32_t clampedHoverRow();
    void prepareLine(CDrawLine& record, const void* line, double ax, double ay, double left, double right);

    CTextWrapper* m_wrapper = nullptr;
    bool m_sendSameResult = false;
    bool m_acceptEnter = false;
    bool m_selectAllOnFocus = false;
    CString m_textAtFocus;
    CString m_tabGroupList;
    CImage* m_removeGlyph = nullptr;
    CPreparedImage* m_removeGlyphBitmap = nullptr;
    int32_t m_removeGlyphX = 0;
    int32_t m_removeGlyphY = 0;
    int32_t m_removeGlyphWidth = 0;
    int32_t m_removeGlyphHeight = 0;
    bool m_overRemoveGlyph = false;
    bool m_removeGlyphPressed = false;
    bool m_dragSelecting = false;
    double m_pendingHoverX = 0.0;
    double m_pendingHoverY = 0.0;
    int32_t m_caretRegion = 0;
    double m_disabledParagraphOpacity = 0.0;
    bool m_updateWhenFocused = false;
    CColor* m_hoverColor = nullptr;
    CColor* m_selectColor = nullptr;
    CColor* m_selectTextColor = nullptr;
    CString m_fontName;
    bool m_selectionShown = false;
    int32_t m_hoverRegion = 0;
    bool m_hasFocus = false;
    bool m_showsNoItems = false;
    bool m_textWrapped = false;
    double m_lastTextHeight = 0.0;
    int32_t m_maxParagraphLength = 0;
    double m_maxTextHeight = 0.0;
    int32_t m_keepVisibleParagraph = -1;
    double m_scrollIntoViewUntil = 0.0;
    int32_t m_selectedRegion = 0;
    int32_t m_selectionRegions[3] = {};
    CString m_separator;
    CTarget<CValueList*> m_valueListSource;
    CTarget<CDynListObject*> m_dynListSource;
    CTarget<CGlobalSettings*> m_globalSettings;
    CImageLayer* m_dynListArrow = nullptr;
    int32_t m_dynListId = 0;
    int32_t m_dynListParentId = 0;
    int32_t m_dynListParentItem = 0;
    CString m_editBoxName;
    int32_t m_editRequestParagraph = -1;
    int32_t m_editParagraph = -1;
    CObject* m_clickEditTimer = nullptr;
    bool m_editBoxOnClick = false;
    bool m_editBoxOnDblClick = false;
    bool m_editBoxOnSingleClick = false;
    bool m_skipClickEdit = false;
    bool m_virtualKeyboardAllowed = false;
    bool m_editBoxPending = false;
    bool m_virtualKeyboardPending = false;
    CStringArray m_sourceItems;
    CString m_titleText;
    CPtrArray m_drawLines;  // owned CDrawLine
};

}  // namespace qel
