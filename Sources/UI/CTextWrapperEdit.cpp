// Positions, line lookup, selection, pointer and caret of the text wrapper.
#include "UI/CTextWrapper.h"

#include "UI/CTextWrapperOwner.h"

namespace qel {

// ---- Redraws -------------------------------------------------------------------------------

void CTextWrapper::invalidateRect(double x, double y, double width, double height)
{
    if (m_owner) m_owner->invalidateTextRect(x, y, width, height);
}

void CTextWrapper::invalidateAll()
{
    if (m_owner) m_owner->invalidateAllText();
}

void CTextWrapper::invalidateCaretAt(const CTextPosition& pos)
{
    if (const CLine* line = lineOf(pos)) invalidateRect(pos.x, line->top, 2.0, line->height);
}

void CTextWrapper::invalidateParagraph(int32_t index)
{
    updateLayout();
    const CParagraph& p = paragraph(index);
    invalidateRect(-4.0, p.top, m_width + 8.0, p.height + 1.0);
}

void CTextWrapper::invalidateSelection()
{
    for (const CRect& r : m_selectionRects) invalidateRect(r.x, r.y, r.width, r.height);
}

// ---- Lookup --------------------------------------------------------------------------------

bool CTextWrapper::isRuleRow(const CLine* line) const { return paragraph(line->paragraph).text.equalsCStr(kRuleRowText); }

CTextWrapper::CLine* CTextWrapper::findLineAt(bool includeRules, double y)
{
    updateLayout();
    if (m_lineCount == 1) return y < m_firstLine->top + m_firstLine->height ? m_firstLine : nullptr;
    // The index keeps the positions before vertical centring. A line answers for its whole
    // pixel slot, not only below its centred top, so that no pixel row between lines is dead.
    const double k = y - m_alignOffsetY;
    if (!(k >= 0.0)) return nullptr;
    const CLineIndex::Node* node = m_lineIndex.upperBound(k);
    node = node ? CLineIndex::prev(node) : m_lineIndex.last();
    if (!node) return nullptr;
    CLine* line = node->value;
    if (!(k < line->key + line->height)) return nullptr;
    if (!includeRules && isRuleRow(line)) return nullptr;
    return line;
}

CTextWrapper::CLine* CTextWrapper::lineOf(const CTextPosition& pos)
{
    // The one-line rule of findLineAt has no lower bound; the sentinels must stay off-line.
    if (pos.isUnplaced()) return nullptr;
    return findLineAt(false, pos.lineTop);
}

int32_t CTextWrapper::linesBefore(const CLine* line) const
{
    int32_t count = 0;
    for (const CLine* l = line->prev; l; l = l->prev) ++count;
    return count;
}

const CTextWrapper::CLine* CTextWrapper::stepLines(const CLine* line, int32_t count)
{
    for (; line && count > 0 && line->next; --count) line = line->next;
    for (; line && count < 0 && line->prev; ++count) line = line->prev;
    return line;
}

// Index just past a glyph: one character, or the whole image tag.
int32_t CTextWrapper::glyphEnd(const CLine& line, int32_t glyph) const
{
    const CGlyph& g = line.glyphs[glyph];
    if (!g.isChar) {
        const int32_t close = paragraph(line.paragraph).text.findChar(']', g.charIndex);
        if (close >= 0) return close + 1;
    }
    return g.charIndex + 1;
}

// ---- Positions -----------------------------------------------------------------------------

void CTextWrapper::normalizePosition(int32_t& p, int32_t& index) const
{
    const int32_t count = m_paragraphs.count();
    for (;;) {
        const int32_t length = paragraph(p).text.length();
        if (index < 0) {
            if (p <= 0) {
                p = 0;
                index = 0;
                return;
            }
            --p;
            index += paragraph(p).text.length() + 1;
        } else if (index > length) {
            if (p >= count - 1) {
                index = length;
                return;
            }
            index -= length + 1;
            ++p;
        } else {
            return;
        }
    }
}

void CTextWrapper::orderRange(int32_t& p1, int32_t& i1, int32_t& p2, int32_t& i2) const
{
    normalizePosition(p1, i1);
    normalizePosition(p2, i2);
    if (p2 < p1 || (p2 == p1 && i2 < i1)) {
        const int32_t p = p1, i = i1;
        p1 = p2;
        i1 = i2;
        p2 = p;
        i2 = i;
    }
}

void CTextWrapper::positionFromIndex(int32_t p, int32_t index, CTextPosition& pos, bool invalidate, bool setDesired,
                                     bool roundDown)
{
    updateLayout();
    if (invalidate) invalidateCaretAt(pos);
    normalizePosition(p, index);
    const CParagraph& para = paragraph(p);
    double x = 0.0;
    const CLine* visited = nullptr;
    for (int32_t l = 0; l < para.lines.count(); ++l) {
        const CLine* line = para.line(l);
        if (line->firstChar > index) break;
        visited = line;
        x = line->x;
        const int32_t n = line->glyphs.count();
        bool found = false;
        for (int32_t g = 0; g < n && !found; ++g) {
            const CGlyph& glyph = line->glyphs[g];
            // Moving left the last glyph holds only the indices it covers: an index past it
            // (a line's or paragraph's end) stays where it is.
            found = roundDown ? (g == n - 1 ? index < glyphEnd(*line, g) : line->glyphs[g + 1].charIndex > index)
                              : glyph.charIndex >= index;
            if (found) {
                index = glyph.charIndex;
            } else {
                x += glyph.advance;
                if (glyph.isSpace) x += line->spaceExtra;
            }
        }
        if (found) break;
    }
    pos.lineTop = visited ? visited->top : CTextPosition::kNoLine;
    pos.index = index;
    pos.x = x;
    if (setDesired) pos.desiredX = x;
    if (invalidate) invalidateCaretAt(pos);
}

void CTextWrapper::placeOnLine(const CLine* line, CTextPosition& pos, bool invalidate, bool setDesired, double x)
{
    if (invalidate) invalidateCaretAt(pos);
    if (!line) {
        pos.lineTop = CTextPosition::kNoLine;
    } else {
        pos.lineTop = line->top;
        double e = line->x;
        const int32_t n = line->glyphs.count();
        int32_t index = n > 0 ? glyphEnd(*line, n - 1) : line->firstChar;
        for (int32_t g = 0; g < n; ++g) {
            const CGlyph& glyph = line->glyphs[g];
            if (x < e + glyph.advance * 0.5) {
                index = glyph.charIndex;
                break;
            }
            e += glyph.advance;
            if (x < e) {
                index = g + 1 < n ? line->glyphs[g + 1].charIndex : glyphEnd(*line, g);
                break;
            }
            if (glyph.isSpace) e += line->spaceExtra;
        }
        pos.index = index;
        pos.x = e < 0.0 ? 0.0 : e;
    }
    if (setDesired) pos.desiredX = pos.x;
    if (invalidate) invalidateCaretAt(pos);
}

int32_t CTextWrapper::wordDistance(const CTextPosition& pos, int32_t direction)
{
    if (direction == 0) return 0;
    const CLine* line = lineOf(pos);
    if (!line) return 0;
    direction = direction < 0 ? -1 : 1;
    int32_t p = line->paragraph;
    int32_t index = direction < 0 ? pos.index - 1 : pos.index;
    int32_t count = 0;
    for (;;) {
        index += direction;
        normalizePosition(p, index);
        count += direction;
        const CString& text = paragraph(p).text;
        if (direction < 0 && index <= 0) return count - 1;
        if (direction > 0 && index >= text.length() - 1) return count + 1;
        if (index < text.length() && text.charAt(index) == 32) return count;
    }
}

// ---- Selection -----------------------------------------------------------------------------

void CTextWrapper::selectAll(bool moveCaret)
{
    updateLayout();
    if (moveCaret) {
        CTextPosition pos;
        pos.lineTop = CTextPosition::kNoLine;
        // The first line by its own top: a lookup at 0 misses a vertically centred text and
        // the top of a line whose height was rounded up.
        const CLine* line = m_firstLine ? findLineAt(false, m_firstLine->top) : nullptr;
        if (line) placeOnLine(line, pos, false, true, 9999.0);
        if (pos != m_caret) {
            invalidateCaretAt(m_caret);
            m_caret = pos;
            m_caret.desiredX = pos.x;
            invalidateCaretAt(m_caret);
            collapseSelection(true);
        }
    }
    invalidateSelection();
    positionFromIndex(0, 0, m_selectionAnchor, false, false, false);
    const int32_t last = m_paragraphs.count() > 0 ? m_paragraphs.count() - 1 : 0;
    positionFromIndex(last, paragraph(last).text.length(), m_selectionEnd, false, false, false);
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::collapseSelection(bool invalidateOld)
{
    if (invalidateOld) invalidateSelection();
    m_selectionAnchor = m_selectionEnd = m_caret;
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::extendSelection(const CTextPosition& pos)
{
    invalidateSelection();
    m_selectionEnd = pos;
    updateSelectionRects();
    invalidateSelection();
}

void CTextWrapper::updateSelectionRects()
{
    for (CRect& r : m_selectionRects) r = CRect();
    if (m_readOnly || isSelectionEmpty()) return;
    const CLine* a = lineOf(m_selectionAnchor);
    const CLine* b = lineOf(m_selectionEnd);
    if (!a || !b) return;
    const CTextPosition* s = &m_selectionAnchor;
    const CTextPosition* e = &m_selectionEnd;
    if (b->paragraph < a->paragraph || (b->paragraph == a->paragraph && e->index < s->index)) {
        const CLine* line = a;
        a = b;
        b = line;
        const CTextPosition* pos = s;
        s = e;
        e = pos;
    }
    if (a == b) {
        m_selectionRects[0] = {s->x, a->top, e->x - s->x + 1.0, a->height};
        return;
    }
    m_selectionRects[0] = {s->x, a->top, m_width - s->x, a->height};
    m_selectionRects[2] = {0.0, b->top, e->x + 1.0, b->height};
    const double gapTop = a->top + a->height;
    if (b->top - gapTop >= 0.0) m_selectionRects[1] = {0.0, gapTop, m_width, b->top - gapTop};
}

// ---- Pointer -------------------------------------------------------------------------------

void CTextWrapper::trackPointer(bool dragging, double x, double y)
{
    const CLine* row = x >= 0.0 && x <= m_width ? findLineAt(false, y) : nullptr;
    if (m_paragraphHoverable) {
        const int32_t index = row && !paragraph(row->paragraph).notAvailable ? row->paragraph : -1;
        if (index != m_hoverParagraph) {
            invalidateParagraph(m_hoverParagraph);
            m_hoverParagraph = index;
            invalidateParagraph(index);
        }
    }
    // A list's rows are chosen, not its text: a drag over them selects nothing.
    if (dragging && !m_selectAllOnClick && !m_paragraphSelectable) {
        if (const CLine* line = findLineAt(false, y)) {
            CTextPosition pos = m_selectionEnd;
            placeOnLine(line, pos, false, true, x);
            extendSelection(pos);
        }
    }
}

void CTextWrapper::clickAt(bool isDouble, double x, double y)
{
    const CLine* row = findLineAt(false, y);
    if (!row || paragraph(row->paragraph).notAvailable) return;
    if (!m_readOnly) {
        if (isDouble) {
            selectAll(true);
        } else {
            placeOnLine(row, m_caret, true, true, x);
            collapseSelection(true);
        }
    }
    if (m_selectAllOnClick) selectAll(true);
}

void CTextWrapper::selectParagraphAt(double /*x*/, double y)
{
    const CLine* row = findLineAt(false, y);
    if (!row || paragraph(row->paragraph).notAvailable) return;
    const CLine* withRules = findLineAt(true, y);
    if (withRules && !isRuleRow(withRules)) setSelectedParagraph(withRules->paragraph);
    if (m_selectAllOnClick) {
        m_selectAllOnClick = false;
        selectAll(true);
    }
}

bool CTextWrapper::isInactiveAt(double /*x*/, double y)
{
    const CLine* row = findLineAt(false, y);
    return !row || paragraph(row->paragraph).notAvailable;
}

bool CTextWrapper::setSelectedParagraph(int32_t index)
{
    if (paragraph(index).notAvailable) index = paragraph(m_selectedParagraph).notAvailable ? -1 : m_selectedParagraph;
    if (!m_paragraphSelectable || index == m_selectedParagraph) return false;
    invalidateParagraph(m_selectedParagraph);
    m_selectedParagraph = index;
    invalidateParagraph(index);
    return true;
}

// ---- Caret ---------------------------------------------------------------------------------

void CTextWrapper::showCaret(bool select, bool selectAllOnClickValue)
{
    m_caretVisible = m_caretHold = true;
    m_editCancelled = false;
    invalidateCaretAt(m_caret);
    if (select && !m_readOnly) {
        m_selectAllOnClick = selectAllOnClickValue;
        selectAll(true);
    }
}

void CTextWrapper::hideCaret()
{
    m_caretVisible = m_caretHold = false;
    invalidateCaretAt(m_caret);
    m_caret = CTextPosition();
    collapseSelection(true);
}

void CTextWrapper::blinkCaret()
{
    if (m_caretHold) {
        m_caretHold = false;
        return;
    }
    m_caretVisible = !m_caretVisible;
    invalidateCaretAt(m_caret);
}

void CTextWrapper::refreshCaret()
{
    const CLine* line = lineOf(m_caret);
    if (!line) return;
    invalidateCaretAt(m_caret);
    positionFromIndex(line->paragraph, m_caret.index, m_caret, true, true, false);
    invalidateCaretAt(m_caret);
}

}  // namespace qel
