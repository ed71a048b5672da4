// CTextView's temporary edit box and virtual keyboard: asking for a box, opening it over a paragraph once layout
// has placed the view, taking its result, closing it; the keyboard popup that a focused view opens.
#include "Core/CAttrMap.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"

namespace qel {

using CN = CViewNumbers;

CError* CTextView::requestEditBox(int32_t paragraph, bool askRename)
{
    const CString& renameEvent = getAttrString("editbox-can-rename-event");
    if (askRename && !renameEvent.isEmpty()) {
        // The target decides and asks again without asking; without a target nobody allows the rename.
        const CString& targetPath = getAttrString("editbox-can-rename-target");
        if (CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath))
            if (CError* e = target->runEvent(renameEvent)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    m_editRequestParagraph = paragraph;
    m_editBoxPending = true;
    // The box needs the view's final place: it opens in the next layout pass.
    if (CViewArea* area = getArea()) area->forceUpdate();
    return nullptr;
}

CError* CTextView::openEditBox()
{
    closeEditBox();
    const int32_t paragraph = m_editRequestParagraph < 0 ? m_wrapper->selectedParagraph() : m_editRequestParagraph;
    m_keepVisibleParagraph = paragraph;
    if (CError* e = scrollToParagraph(true)) return QEL_PASS(e, getFullName());
    m_editParagraph = paragraph;
    const CTextWrapper::CParagraph& para = m_wrapper->paragraph(paragraph);

    CAttrMap attrs;
    attrs.setString("accept-chars", getAttrString("accept-chars"));
    const CString& keyboard = getAttrString("virtual-keyboard-tag");
    attrs.setString("virtual-keyboard-tag", keyboard.isEmpty() ? CString("ui:virtual-keyboard") : keyboard);
    attrs.setInt("max-paragraph-length", m_maxParagraphLength);
    attrs.setInt("paragraph-index", paragraph);
    attrs.setString("placement", getAttrString("editbox-placement"));
    attrs.setString("placement-match", getFullName());
    attrs.setString("readout-placement", getAttrString("editbox-readout-placement"));
    attrs.setString("readout-placement-match", getFullName());
    attrs.setString("tab-group", getAttrString("tab-group"));
    const CString& alignH = getAttrString("editbox-text-alignment");
    attrs.setString("text-alignment", alignH == "inherit" ? getAttrString("text-alignment") : alignH);
    const CString& alignV = getAttrString("editbox-text-alignment-v");
    attrs.setString("text-alignment-v", alignV == "inherit" ? getAttrString("text-alignment-v") : alignV);
    attrs.setString("temp-editbox-owner", getFullName());
    attrs.setString("title", para.text);
    attrs.setInt("z-index", getZIndex() + 10000);
    if (getAttrBool("is-editbox-full")) {
        attrs.setString("width", CString("100%"));
        attrs.setString("height", CString("100%"));
    } else {
        // Over the paragraph, in view units (the area holds its borders in window pixels). As
        // wide as the row: the box's text view takes its width from the box, so a box sized to
        // its content had none and showed a sliver over the paragraph's first letter.
        const double s = getTextWindowScale();
        const CViewArea* area = getArea();
        const double x = area ? area->getValue(CViewArea::kInnerLeft) / s : 0.0;
        double row = area ? getTotalRect().width - area->getValue(CViewArea::kInnerLeft) -
                                area->getValue(CViewArea::kInnerRight)
                          : 0.0;
        // Not over a scroll bar the list shows.
        if (const auto* bar = dynamic_cast<const CView*>(findObject(CString(".scroller-v"))))
            row -= bar->getTotalRect().width;
        row /= s;
        attrs.setString("width", row > 0.0 ? CString::formatFixed(int64_t(roundHalfAway(row * 10000.0)), 4)
                                            : CString("compact"));
        attrs.setString("height", CString("compact"));
        const double y = para.top / s;
        CString border("L");
        border.append(CString::formatFixed(int64_t(roundHalfAway(x * 10000.0)), 4));
        border.appendCStr(" T");
        border.append(CString::formatFixed(int64_t(roundHalfAway(y * 10000.0)), 4));
        attrs.setString("outer-border", border);
    }

    CObject* box = nullptr;
    if (CError* e = createChild(&box, getAttrString("editbox-popup-tag"), CString("temp-editbox"), false, &attrs,
                                nullptr)) {
        if (box) box->release();
        return QEL_PASS(e, getFullName());
    }
    m_editBoxName = box->getFullName();
    CString readout(m_editBoxName);
    readout.appendCStr(".readout");
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    if (CError* e = changeKeyFocus(readout, true)) return QEL_PASS(e, getFullName());
    m_wrapper->trackPointer(false, -1.0, -1.0);
    invalidate();
    if (CError* e = sendEvent(CString("editbox-shown"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CTextView::closeEditBox()
{
    if (!m_editBoxName.isEmpty()) {
        if (CObject* box = findObject(m_editBoxName)) {
            CString readout(m_editBoxName);
            readout.appendCStr(".readout");
            unlistenObject(readout, CString("editbox-text-changed"));
            // The box may be the one whose event is running: it goes after the event.
            box->releaseBridged();
        }
    }
    m_editBoxName = CString();
    m_editParagraph = -1;
    invalidate();
    if (CError* e = sendEvent(CString("editbox-hidden"))) {
        CError::print(e);
        CError::release(e);
    }
}

CError* CTextView::onEditboxTextChanged(CAttrMap& params)
{
    // The click that ended the edit starts no new one.
    m_skipClickEdit = true;
    closeEditBox();
    if (params.getInt("is-cancelled") != 0) return nullptr;
    CString text = params.getString("text");
    if (text.isEmpty()) text = getAttrString("editbox-empty-value");
    const int32_t paragraph =
        m_editBoxOnDblClick || m_editBoxOnSingleClick ? 0 : params.getInt("paragraph-index");
    if (text == m_wrapper->paragraph(paragraph).text) return nullptr;
    // A paragraph that went while the box was open takes no text, and nobody hears of an edit.
    if (!m_wrapper->setParagraphText(paragraph, text)) return nullptr;
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    if (CError* e = onTextChanged()) return QEL_PASS(e, getFullName());
    invalidate();
    if (CError* e = updateScroller()) return QEL_PASS(e, getFullName());
    CAttrMap changed;
    changed.setInt("paragraph-index", paragraph);
    if (CError* e = sendEvent(CString("paragraph-text-changed"), changed)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::openVirtualKeyboard()
{
    // One keyboard per window: the one another text view opened goes first.
    CObject* window = findWindowObject();
    if (window) {
        const CString& last = window->getAttrString("last-virtual-keyboard");
        if (CObject* previous = last.isEmpty() ? nullptr : findObject(last))
            if (CError* e = previous->runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    }
    CAttrMap popup;
    popup.setString("popup-tag", getAttrString("virtual-keyboard-tag"));
    popup.setInt("is-popup-toggle-always-create", 1);
    popup.setString("window-alignment", CString("bottom-local-center"));
    if (CError* e = runEvent(CString("popup-toggle"), popup)) return QEL_PASS(e, getFullName());
    if (!window) return nullptr;
    CString opened = getLocalPopupWindow();
    if (opened.isEmpty())
        if (CView* top = getMainRootView())
            if (auto* node = top->getPopupWindows().find(popup.getString("popup-tag"))) opened = node->value;
    if (CError* e = window->setAttr(CString("last-virtual-keyboard"), opened, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
