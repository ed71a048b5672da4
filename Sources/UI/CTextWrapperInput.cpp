// Keys, edits, clipboard text, undo history and the character filter of the text wrapper.
#include "UI/CTextWrapper.h"

#include "Core/CClipboard.h"
#include "UI/CTextUndoStep.h"

namespace qel {

namespace {

int32_t clampToLength(int32_t index, int32_t length) { return index < 0 ? 0 : (index > length ? length : index); }

}  // namespace

// ---- Keys ----------------------------------------------------------------------------------

void CTextWrapper::processKey(int32_t code, bool ctrl, bool shift, bool& endEdit)
{
    m_caretVisible = m_caretHold = true;
    endEdit = false;
    if (code < 1 || m_readOnly) return;
    if (code <= kLastCharCode && !isCharAccepted(code)) return;
    const CLine* caretLine = lineOf(m_caret);
    if (!caretLine) return;
    if (code == kKeyUndo) {
        undo();
        return;
    }
    if (code == kKeyRedo) {
        redo();
        return;
    }
    // The anchor follows the caret, so that a Shift move starts the selection here.
    if (isSelectionEmpty()) collapseSelection(true);

    if (code <= kLastCharCode) {
        if (code == 32) pushUndo();
        deleteSelection(false);
        insertChar(code, true);
        collapseSelection(true);
        return;
    }
    switch (code) {
    case kKeyEscape:
        m_editCancelled = true;
        endEdit = true;
        collapseSelection(true);
        return;
    case kKeyDelete:
    case kKeyBackspace: {
        pushUndo();
        if (!isSelectionEmpty()) {
            deleteSelection(false);
            return;
        }
        int32_t count = code == kKeyDelete ? 1 : -1;
        if (ctrl) count = wordDistance(m_caret, count);
        deleteFromCaret(m_caret, count);
        return;
    }
    case kKeyTab:
        deleteSelection(true);
        insertText(CString("    "), true);
        collapseSelection(true);
        return;
    case kKeyReturn:
        deleteSelection(true);
        if (ctrl)
            insertChar(10, true);
        else
            splitParagraph();
        collapseSelection(true);
        return;
    case kKeySelectAll:
        selectAll(true);
        return;
    case kKeyCopy:
        copySelection();
        return;
    case kKeyCut:
        copySelection();
        deleteSelection(true);
        return;
    case kKeyPaste:
        deleteSelection(true);
        paste();
        invalidateAll();
        return;
    case kKeyHome:
    case kKeyEnd: {
        const bool home = code == kKeyHome;
        const CLine* line = ctrl ? (home ? m_firstLine : m_lastLine) : caretLine;
        placeOnLine(line, m_caret, true, true, home ? 0.0 : m_width);
        break;
    }
    case kKeyLeft:
    case kKeyRight: {
        int32_t count = code == kKeyLeft ? -1 : 1;
        if (ctrl) count = wordDistance(m_caret, count);
        positionFromIndex(caretLine->paragraph, m_caret.index + count, m_caret, true, true, count < 0);
        m_caretVisible = true;
        break;
    }
    case kKeyUp:
    case kKeyDown:
    case kKeyPageUp:
    case kKeyPageDown: {
        const int32_t d = code == kKeyUp ? -1 : code == kKeyDown ? 1 : code == kKeyPageUp ? -10 : 10;
        if (d < 0 && !caretLine->prev)
            placeOnLine(caretLine, m_caret, true, true, 0.0);
        else if (d > 0 && !caretLine->next)
            placeOnLine(caretLine, m_caret, true, true, m_width);
        else
            placeOnLine(stepLines(caretLine, d), m_caret, true, false, m_caret.desiredX);
        break;
    }
    default:
        return;
    }
    if (shift)
        extendSelection(m_caret);
    else
        collapseSelection(true);
}

// ---- Deleting ------------------------------------------------------------------------------

void CTextWrapper::deleteSelection(bool takeUndoStep)
{
    if (takeUndoStep) pushUndo();
    invalidateSelection();
    const CLine* a = lineOf(m_selectionAnchor);
    const CLine* b = lineOf(m_selectionEnd);
    if (a && b && !isSelectionEmpty()) {
        int32_t p = 0, i = 0;
        deleteRange(a->paragraph, m_selectionAnchor.index, b->paragraph, m_selectionEnd.index, p, i);
        positionFromIndex(p, i, m_caret, true, true, false);
    }
    m_selectionAnchor = m_selectionEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::deleteRange(int32_t p1, int32_t i1, int32_t p2, int32_t i2, int32_t& resultParagraph,
                               int32_t& resultIndex)
{
    orderRange(p1, i1, p2, i2);
    CString text = CString::substring(paragraph(p1).text, 0, i1);
    text.append(CString::substring(paragraph(p2).text, i2));
    invalidateCaretAt(m_caret);
    invalidateParagraph(p1);
    for (int32_t p = p2; p > p1; --p) {
        invalidateParagraph(p);
        removeParagraph(p);
        m_undoLive = true;
    }
    replaceParagraphText(p1, text);
    invalidateParagraph(p1);
    resultParagraph = p1;
    resultIndex = i1;
}

void CTextWrapper::deleteFromCaret(CTextPosition& pos, int32_t count)
{
    if (count == 0) return;
    const CLine* line = lineOf(pos);
    if (!line) return;
    const int32_t p = line->paragraph;
    int32_t rp = 0, ri = 0;
    deleteRange(p, pos.index, p, pos.index + count, rp, ri);
    positionFromIndex(rp, ri, pos, true, true, false);
    collapseSelection(true);
}

// ---- Inserting -----------------------------------------------------------------------------

void CTextWrapper::replaceParagraphText(int32_t p, const CString& text)
{
    if (setParagraphText(p, text)) m_undoLive = true;
}

void CTextWrapper::insertChar(int32_t code, bool advance)
{
    const CLine* line = lineOf(m_caret);
    if (!line) return;
    const int32_t p = line->paragraph;
    const CString& old = paragraph(p).text;
    if (m_maxParagraphLength >= 1 && old.length() >= m_maxParagraphLength) return;
    const int32_t at = clampToLength(m_caret.index, old.length());
    CString text = CString::substring(old, 0, at);
    text.appendCodePoint(uint32_t(code));
    text.append(CString::substring(old, at));
    invalidateParagraph(p);
    replaceParagraphText(p, text);
    invalidateParagraph(p);
    positionFromIndex(p, at + (advance ? 1 : 0), m_caret, true, true, false);
}

void CTextWrapper::insertText(const CString& inserted, bool advance)
{
    const int32_t limit = m_maxParagraphLength >= 1 ? m_maxParagraphLength : 999999999;
    const CLine* line = lineOf(m_caret);
    if (!line) return;
    const int32_t p = line->paragraph;
    const CString& old = paragraph(p).text;
    if (old.length() >= limit) return;
    const int32_t n = inserted.length() < limit - old.length() ? inserted.length() : limit - old.length();
    const int32_t at = clampToLength(m_caret.index, old.length());
    CString text = CString::substring(old, 0, at);
    text.append(CString::substring(inserted, 0, n));
    text.append(CString::substring(old, at));
    invalidateParagraph(p);
    replaceParagraphText(p, text);
    invalidateParagraph(p);
    positionFromIndex(p, at + (advance ? n : 0), m_caret, true, true, false);
}

void CTextWrapper::splitParagraph()
{
    const CLine* line = lineOf(m_caret);
    if (!line) return;
    const int32_t p = line->paragraph;
    const CString old = paragraph(p).text;
    const int32_t at = clampToLength(m_caret.index, old.length());
    invalidateParagraph(p);
    insertParagraph(p, CString());
    setParagraphText(p, CString::substring(old, 0, at));
    setParagraphText(p + 1, CString::substring(old, at));
    m_undoLive = true;
    invalidateParagraph(p);
    invalidateParagraph(p + 1);
    positionFromIndex(p + 1, 0, m_caret, true, true, false);
}

// ---- Clipboard -----------------------------------------------------------------------------

void CTextWrapper::copySelection()
{
    const CLine* a = lineOf(m_selectionAnchor);
    const CLine* b = lineOf(m_selectionEnd);
    if (!a || !b || isSelectionEmpty()) return;
    int32_t p1 = a->paragraph, i1 = m_selectionAnchor.index, p2 = b->paragraph, i2 = m_selectionEnd.index;
    orderRange(p1, i1, p2, i2);
    CString out;
    if (p1 == p2) {
        out = CString::substring(paragraph(p1).text, i1, i2 - i1);
    } else {
        // Line feeds inside a paragraph travel as mark-up so that paragraph breaks stay apart.
        for (int32_t p = p1; p <= p2; ++p) {
            const CString& text = paragraph(p).text;
            const int32_t start = p == p1 ? i1 : 0;
            const int32_t end = p == p2 ? i2 : text.length();
            CString piece = CString::substring(text, start, end - start);
            piece.replaceAllInPlace("\n", "[BR]");
            out.append(piece);
            if (p != p2) out.appendCStr("\r\n");
        }
    }
    setClipboardText(out);
}

void CTextWrapper::paste()
{
    CString text;
    getClipboardText(text);
    if (!m_acceptChars.isEmpty()) {
        CString filtered;
        for (int32_t i = 0; i < text.length(); ++i)
            if (isCharAccepted(int32_t(text.charAt(i)))) filtered.appendCodePoint(text.charAt(i));
        text = filtered;
    }
    CStringArray pieces;
    text.split(10, pieces, true, true);
    for (int32_t k = 0; k < pieces.count(); ++k) {
        CString piece = pieces[k];
        piece.replaceAllInPlace("\r", "");
        piece.replaceAllInPlace("[BR]", "\n");
        insertText(piece, true);
        if (k < pieces.count() - 1) splitParagraph();
    }
    collapseSelection(true);
}

// ---- Undo ----------------------------------------------------------------------------------

CTextUndoStep* CTextWrapper::takeSnapshot()
{
    auto* step = new CTextUndoStep();
    if (!step) return nullptr;
    step->caret = m_caret;
    const CLine* line = lineOf(m_caret);
    step->caretLine = line ? linesBefore(line) : -1;
    for (int32_t p = 0; p < m_paragraphs.count(); ++p) step->paragraphTexts.add(paragraphAt(p)->text);
    return step;
}

void CTextWrapper::resizeUndoHistory(int32_t count)
{
    if (count < 0) count = 0;
    while (m_undoHistory.count() > count) {
        delete static_cast<CTextUndoStep*>(m_undoHistory.last());
        m_undoHistory.removeAt(m_undoHistory.count() - 1);
    }
    while (m_undoHistory.count() < count) {
        auto* step = new CTextUndoStep();
        if (!step) return;
        step->caret.lineTop = CTextPosition::kNeverPlaced;
        const int before = m_undoHistory.count();
        m_undoHistory.append(step);
        if (m_undoHistory.count() == before) {
            delete step;
            return;
        }
    }
}

// Stores the step at `at` (dropping every entry from there on), then lets the oldest entries
// go beyond the cap.
void CTextWrapper::storeUndo(int32_t at, CTextUndoStep* step)
{
    resizeUndoHistory(at);
    const int before = m_undoHistory.count();
    m_undoHistory.append(step);
    if (m_undoHistory.count() == before) {
        delete step;
        return;
    }
    while (m_undoHistory.count() > kMaxUndoSteps) {
        delete static_cast<CTextUndoStep*>(m_undoHistory[0]);
        m_undoHistory.removeAt(0);
        --m_undoIndex;
    }
}

void CTextWrapper::pushUndo()
{
    CTextUndoStep* step = takeSnapshot();
    if (!step) return;
    ++m_undoIndex;
    storeUndo(m_undoIndex, step);
    if (m_undoIndex >= m_undoHistory.count()) m_undoIndex = m_undoHistory.count() - 1;
    m_undoLive = true;
}

// Entries hold the states before recorded edits. After an undo or redo the shown text is the
// entry after `m_undoIndex`; while it is live (edited since) the first undo records it, so
// that redo reaches every recorded state, the latest included.
void CTextWrapper::undo()
{
    if (m_undoIndex < 0) return;
    if (m_undoLive) {
        CTextUndoStep* tip = takeSnapshot();
        if (!tip) return;
        storeUndo(m_undoIndex + 1, tip);
        if (m_undoIndex < 0 || m_undoIndex + 1 >= m_undoHistory.count()) return;
    }
    restoreUndo(m_undoIndex);
    --m_undoIndex;
    m_undoLive = false;
}

void CTextWrapper::redo()
{
    // Text typed after an undo would be lost by stepping into the old redo entries.
    if (m_undoLive || m_undoIndex + 2 >= m_undoHistory.count()) return;
    restoreUndo(m_undoIndex + 2);
    ++m_undoIndex;
}

void CTextWrapper::restoreUndo(int32_t at)
{
    const auto* step = static_cast<const CTextUndoStep*>(m_undoHistory[at]);
    clearParagraphs();
    for (int32_t p = 0; p < step->paragraphTexts.count(); ++p) addParagraph(step->paragraphTexts[p]);
    updateLayout();
    m_caret = step->caret;
    const CLine* line = m_firstLine;
    for (int32_t k = 0; k < step->caretLine && line; ++k) line = line->next;
    m_caret.lineTop = line ? line->top : CTextPosition::kNoLine;
    m_selectionAnchor = m_selectionEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
    invalidateAll();
}

// ---- Character filter ----------------------------------------------------------------------

void CTextWrapper::setAcceptChars(const CString& text)
{
    m_acceptChars.clear();
    for (int32_t i = 0; i < text.length(); ++i) {
        const uint32_t code = text.charAt(i);
        if (code >= 1 && code <= uint32_t(kLastCharCode)) m_acceptChars[int32_t(code)] = true;
    }
}

bool CTextWrapper::isCharAccepted(int32_t code) const
{
    if (code < 1 || code > kLastCharCode) return false;
    return m_acceptChars.isEmpty() || m_acceptChars.find(code) != nullptr;
}

}  // namespace qel
