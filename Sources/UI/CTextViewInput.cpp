// CTextView's input: key focus and its loss, keys and Tab moves, the pointer over rows and the removal glyph, the
// wheel, automatic clicks, the click-edit timer, the virtual keyboard and the clipboard events.
#include <cmath>

#include "Core/CAttrMap.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CDynListObject.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"
#include "UI/CViewRegion.h"
#include "UI/CWindowRenderer.h"

namespace qel {

using CN = CViewNumbers;

// ---- Focus and keys ------------------------------------------------------------------------

CObject* CTextView::findWindowObject() const
{
    const CView* root = getRootViewAsView() ? getRootViewAsView() : this;
    const CString& path = root->getAttrString("window");
    return path.isEmpty() ? nullptr : findObject(path);
}

CString CTextView::cursorTimerPath() const
{
    const CView* root = getRootViewAsView() ? getRootViewAsView() : this;
    const CObject* timer = root->findObject(CString(".window-renderer.cursor-timer"));
    return timer ? timer->getFullName() : CString();
}

int32_t CTextView::clampedHoverRow()
{
    if (m_wrapper->hoverParagraph() >= m_wrapper->paragraphCount()) m_wrapper->setHoverParagraph(-1);
    return m_wrapper->hoverParagraph();
}

bool CTextView::virtualKeyboardWanted()
{
    if (!m_virtualKeyboardAllowed) return false;
    CGlobalSettings* settings = m_globalSettings.resolve();
    return settings && settings->showVirtualKeyboard;
}

void CTextView::setFocusLostGuard(double seconds)
{
    if (CWindowRenderer* window = getWindow()) window->setFocusLostGuard(seconds);
}

CError* CTextView::changeKeyFocus(const CString& viewName, bool isTab)
{
    CObject* window = findWindowObject();
    if (!window) return nullptr;
    CAttrMap params;
    params.setString("key-focus-view", viewName);
    params.setInt("is-tab", isTab ? 1 : 0);
    if (CError* e = window->runEvent(CString("change-key-focus"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

bool CTextView::takesKeys() const { return !m_wrapper->isReadOnly(); }

CError* CTextView::onFocus(CAttrMap& params)
{
    m_hasFocus = true;
    m_textAtFocus = m_wrapper->paragraph(0).text;
    const CString timer = cursorTimerPath();
    if (!timer.isEmpty()) listenObject(timer, CString("tick"), CString("cursor-timer"));
    if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
    // Focus by Tab selects the whole text; a click that gives focus does not.
    m_wrapper->showCaret(m_selectAllOnFocus || params.getInt("is-tab") != 0, m_selectAllOnFocus);
    if (virtualKeyboardWanted()) {
        // Opening the keyboard's window can take the native focus away for a moment.
        m_virtualKeyboardPending = true;
        setFocusLostGuard(getCurrentTime() + 0.2);
        if (CViewArea* area = getArea()) area->forceUpdate();
    }
    if (CError* e = runCommand(CString("focus"), &params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onBlur()
{
    // A keyboard still waiting for the layout pass would open for a view that no longer edits.
    m_virtualKeyboardPending = false;
    if (virtualKeyboardWanted()) {
        CAttrMap none;
        if (CError* e = runEvent(CString("popup-toggle"), none)) return QEL_PASS(e, getFullName());
    }
    m_hasFocus = false;
    m_wrapper->hideCaret();
    const CString timer = cursorTimerPath();
    if (!timer.isEmpty()) unlistenObject(timer, CString("tick"));
    const bool cancelled = m_wrapper->isEditCancelled();
    if (CError* e = runCommand(CString("blur"), nullptr)) return QEL_PASS(e, getFullName());
    if (cancelled) {
        if (CError* e = setAttr(CString("title"), m_textAtFocus, true)) return QEL_PASS(e, getFullName());
    } else {
        if (CError* e = onTextChanged()) return QEL_PASS(e, getFullName());
    }
    CAttrMap result;
    result.setString("text", m_wrapper->paragraph(0).text);
    result.setInt("paragraph-index", getAttrInt("paragraph-index"));
    result.setInt("is-cancelled", cancelled ? 1 : 0);
    if (CError* e = sendEvent(CString("editbox-text-changed"), result)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onKeyPress(CAttrMap& params)
{
    const bool ctrl = params.getInt("is-ctrl") != 0, shift = params.getInt("is-shift") != 0;
    const int32_t code = params.getInt("keycode");
    if (m_acceptEnter && code == CTextWrapper::kKeyReturn) {
        // Taking the focus away commits the edit through onBlur.
        if (CError* e = changeKeyFocus(CString(), false)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (code == CTextWrapper::kKeyTab && !ctrl) {
        if (CError* e = moveTabFocus(shift)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if ((m_wrapper->isReadOnly() || m_wrapper->isParagraphSelectable()) && isScrollable()) {
        bool scrolled = false;
        if (CError* e = scrollByKey(code, scrolled)) return QEL_PASS(e, getFullName());
        if (scrolled) return nullptr;
    }
    bool endEdit = false;
    m_wrapper->processKey(code, ctrl, shift, endEdit);
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    if (endEdit) {
        // Escape: the window must drop the focus now, whatever guard the keyboard set.
        setFocusLostGuard(0.0);
        if (CError* e = releaseFocus()) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CTextView::scrollByKey(int32_t code, bool& scrolled)
{
    scrolled = false;
    const double ratio = getAttrString("ratio-y").isEmpty() ? 1.0 : getAttrDouble("ratio-y");
    const double offset = getAttrDouble("offset-y");
    // The arrows step as the scroll bar's arrows do; the page keys page as a click beside its thumb.
    CView* bar = getScrollBar();
    const double step = (bar && bar->getAttrDouble("scroll-step-size") > 0.0 ? bar->getAttrDouble("scroll-step-size") : 0.1) * ratio;
    const double page = (bar && bar->getAttrDouble("scroll-frame-size") > 0.0 ? bar->getAttrDouble("scroll-frame-size") : 0.9) * ratio;
    double target;
    switch (code) {
    case CTextWrapper::kKeyUp: target = offset - step; break;
    case CTextWrapper::kKeyDown: target = offset + step; break;
    case CTextWrapper::kKeyPageUp: target = offset - page; break;
    case CTextWrapper::kKeyPageDown: target = offset + page; break;
    case CTextWrapper::kKeyHome: target = 0.0; break;
    case CTextWrapper::kKeyEnd: target = 1.0; break;
    default: return nullptr;
    }
    scrolled = true;
    // The user scrolls: a row being brought into view stays where the user puts it.
    m_scrollIntoViewUntil = 0.0;
    const double limit = ratio < 1.0 ? 1.0 - ratio : 0.0;
    target = target < 0.0 ? 0.0 : (target > limit ? limit : target);
    if (target == offset) return nullptr;
    if (CError* e = setAttrDouble(CString("offset-y"), target)) return QEL_PASS(e, getFullName());
    if (CError* e = updateScroller()) return QEL_PASS(e, getFullName());
    invalidate();
    return nullptr;
}

CError* CTextView::moveTabFocus(bool backwards)
{
    // An edit box moves focus inside its owner's group.
    CTextView* owner = this;
    const CString& ownerName = getAttrString("temp-editbox-owner");
    if (!ownerName.isEmpty())
        if (auto* t = dynamic_cast<CTextView*>(findObject(ownerName))) owner = t;
    if (owner->m_tabGroupList.isEmpty()) return nullptr;
    CView* root = owner->getRootViewAsView() ? owner->getRootViewAsView() : owner;
    auto* list = dynamic_cast<CValueList*>(root->findObject(owner->m_tabGroupList));
    if (!list || list->count() < 2) return nullptr;
    const CStringArray names = list->labels();
    int32_t at = -1;
    for (int32_t i = 0; i < names.count() && at < 0; ++i)
        if (names[i] == owner->getFullName()) at = i;
    if (at < 0) return nullptr;
    const int32_t n = names.count();
    for (int32_t step = 0; step < 2 * n; ++step) {
        at = (at + (backwards ? n - 1 : 1)) % n;
        auto* next = dynamic_cast<CView*>(findObject(names[at]));
        if (!next || next == owner || next == this || !next->getArea() || !next->getArea()->isEffectivelyVisible() ||
            next->isDisabledInTree())
            continue;
        // A view that edits through its own edit box opens it on its first paragraph.
        auto* text = dynamic_cast<CTextView*>(next);
        if (text && (text->m_editBoxOnDblClick || text->m_editBoxOnSingleClick)) {
            if (CError* e = text->requestEditBox(0, true)) return QEL_PASS(e, getFullName());
            return nullptr;
        }
        if (CError* e = changeKeyFocus(next->getFullName(), true)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    return nullptr;
}

CError* CTextView::onCursorTimer()
{
    m_wrapper->blinkCaret();
    return nullptr;
}

CError* CTextView::onVirtualKeyboardPress(CAttrMap& params)
{
    const CString key = params.getString("key");
    if (key.isEmpty()) return nullptr;
    const CString& capsPath = params.getString("caps-button");
    CObject* capsButton = capsPath.isEmpty() ? nullptr : findObject(capsPath);
    const bool caps = capsButton && capsButton->getAttrBool("is-active");
    int32_t code;
    if (key == "OK") {
        code = CTextWrapper::kKeyReturn;
    } else if (key == "Cancel") {
        code = CTextWrapper::kKeyEscape;
    } else if (key == "Bkspace") {
        code = CTextWrapper::kKeyBackspace;
    } else if (key == "Tab") {
        code = CTextWrapper::kKeyTab;
    } else if (key == "CAPS") {
        if (capsButton) {
            if (CError* e = capsButton->setAttrInt(CString("is-active"), caps ? 0 : 1))
                return QEL_PASS(e, getFullName());
            return nullptr;
        }
        code = -1;  // no caps key to toggle: the key does nothing
    } else {
        code = int32_t(key.charAt(0));
        if (!caps && code >= 'A' && code <= 'Z') code += 'a' - 'A';
    }
    // The same path as a real key, so that Return and Tab behave alike.
    CAttrMap press;
    press.setInt("is-ctrl", 0);
    press.setInt("is-shift", 0);
    press.setInt("keycode", code);
    if (CError* e = runEvent(CString("key-press"), press)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Clipboard -----------------------------------------------------------------------------

CError* CTextView::onCopy()
{
    // The whole text, also from a read-only view; no selection remains.
    m_wrapper->selectAll(false);
    m_wrapper->copySelection();
    m_wrapper->collapseSelection(true);
    return nullptr;
}

CError* CTextView::onPaste()
{
    // The clipboard replaces the whole text in one undo step.
    m_wrapper->showCaret(true, true);
    m_wrapper->deleteSelection(true);
    m_wrapper->paste();
    m_wrapper->hideCaret();
    if (CError* e = onTextChanged()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Pointer -------------------------------------------------------------------------------

CError* CTextView::onMouseEnter()
{
    if (CError* e = setState(CString("hover"), false)) return QEL_PASS(e, getFullName());
    if (CError* e = runCommand(CString("mouse-enter"), nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onMouseExit()
{
    if (CError* e = unsetState(CString("hover"), false)) return QEL_PASS(e, getFullName());
    if (CError* e = runCommand(CString("mouse-exit"), nullptr)) return QEL_PASS(e, getFullName());
    m_wrapper->trackPointer(false, -1.0, -1.0);
    m_overRemoveGlyph = false;
    return nullptr;
}

CError* CTextView::onMouseTopExit()
{
    m_wrapper->trackPointer(false, -1.0, -1.0);
    return nullptr;
}

CError* CTextView::onMouseMove(CAttrMap& params)
{
    const double x = params.getDouble("x"), y = params.getDouble("y");
    m_pendingHoverX = m_pendingHoverY = 0.0;
    const int32_t before = clampedHoverRow();
    m_wrapper->trackPointer(m_dragSelecting && params.getBool("is-button-l"), x, y);
    if (clampedHoverRow() != before) {
        // A new row under the pointer starts the wait for the automatic click again.
        if (CObject* window = findWindowObject())
            if (CError* e = window->runEvent(CString("reset-auto-click"))) return QEL_PASS(e, getFullName());
    }
    updateRemoveGlyphHover(x, y);
    if (CError* e = runCommand(CString("mouse-move"), &params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onMousePress(CAttrMap& params)
{
    const double x = params.getDouble("x"), y = params.getDouble("y");
    updateRemoveGlyphHover(x, y);
    // No double click on the glyph or off the rows; the commands see a single one too.
    if (m_overRemoveGlyph || m_wrapper->isInactiveAt(x, y)) params.setInt("is-double-click", 0);
    const bool isDouble = params.getInt("is-double-click") != 0;
    m_dragSelecting = true;
    if (m_overRemoveGlyph) {
        m_removeGlyphPressed = true;
        invalidate();
        return nullptr;
    }
    if (m_wrapper->isReadOnly()) {
        if (m_editBoxOnSingleClick && !isDouble) {
            if (CError* e = requestEditBox(0, true)) return QEL_PASS(e, getFullName());
        } else if (isDouble) {
            if (m_editBoxOnDblClick) {
                if (CError* e = requestEditBox(0, true)) return QEL_PASS(e, getFullName());
            } else {
                m_skipClickEdit = true;
                if (m_wrapper->selectedParagraph() != -1)
                    if (CError* e = sendEvent(CString("paragraph-dbl-clicked"))) return QEL_PASS(e, getFullName());
            }
        }
    }
    m_wrapper->clickAt(isDouble, x, y);
    if (CError* e = runCommand(CString("mouse-press"), &params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onMouseRelease(CAttrMap& params)
{
    m_dragSelecting = false;
    const double x = params.getDouble("x"), y = params.getDouble("y");
    if (m_wrapper->isInactiveAt(x, y)) return nullptr;
    if (m_removeGlyphPressed) {
        m_removeGlyphPressed = false;
        if (CError* e = removeHoveredRow(x, y)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    const int32_t before = m_wrapper->selectedParagraph();
    m_wrapper->selectParagraphAt(x, y);
    const int32_t after = m_wrapper->selectedParagraph();
    const int32_t hover = clampedHoverRow();
    const bool sameRow = after == before && after >= 0 && hover >= 0 && !m_wrapper->paragraph(hover).notAvailable;
    if (after != before || m_sendSameResult)
        if (CError* e = reportResult(after)) return QEL_PASS(e, getFullName());

    CDynListObject* dyn = m_dynListSource.resolve();
    if (sameRow && getAttrBool("is-selected-paragraph-click-cancels") &&
        !(dyn && dyn->getChildListId(m_dynListId, after) != -1))
        if (CError* e = runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());

    stopClickEditTimer();
    if (m_skipClickEdit) {
        m_skipClickEdit = false;
    } else if (sameRow && m_editBoxOnClick) {
        // A second click on the selected row edits it unless a double click follows in time.
        // Lists that name neither take the half second and the shipped timer.
        const CString& delay = getAttrString("paragraph-click-edit-delay");
        const CString& timerTag = getAttrString("interval-timer-tag");
        CAttrMap creation;
        creation.setString("interval", delay.isEmpty() ? CString("0.5") : delay);
        CObject* timer = nullptr;
        CError* e = createChild(&timer, timerTag.isEmpty() ? CString("ui:interval-timer") : timerTag,
                                CString("editbox-timer"), false, &creation, nullptr);
        if (e) {
            if (timer) timer->release();
            return QEL_PASS(e, getFullName());
        }
        m_clickEditTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("editbox-timer"));
    }
    if (CError* e = runCommand(CString("mouse-release"), &params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::reportResult(int32_t row)
{
    if (CError* e = sendEvent(CString("selected-paragraph-changed"))) return QEL_PASS(e, getFullName());
    closeEditBox();
    const CString& targetPath = getAttrString("result-target");
    CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
    bool opened = false;
    if (CError* e = openSubList(row, opened)) return QEL_PASS(e, getFullName());
    if (opened || !target) return nullptr;

    const CString& indexAttr = getAttrString("result-target-index-attr");
    if (!indexAttr.isEmpty())
        if (CError* e = target->setAttrInt(indexAttr, row)) return QEL_PASS(e, getFullName());
    const CString& redirect = getAttrString("result-target-redirect-attr");
    if (redirect.isEmpty()) return nullptr;
    const CString& receiverPath = target->getAttrString(redirect.cstr());
    CObject* receiver = receiverPath.isEmpty() ? nullptr : findObject(receiverPath);
    if (!receiver) return nullptr;
    CAttrMap result;
    CDynListObject* dyn = m_dynListSource.resolve();
    if (dyn)
        if (CError* e = dyn->getItemEventParams(m_dynListId, row, result)) return QEL_PASS(e, getFullName());
    result.setInt("list-id", dyn ? m_dynListId : -1);
    result.setInt("index", row);
    // The raw item, as the source gave it, when there is one.
    const bool inSource = row >= 0 && row < m_sourceItems.count();
    result.setString("text", inSource ? m_sourceItems[row] : m_wrapper->paragraph(row).text);
    const CView* root = getRootViewAsView() ? getRootViewAsView() : this;
    result.setString("source-popup", root->getFullName());
    if (CError* e = receiver->runEvent(CString("popup-result"), result)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CTextView::stopClickEditTimer()
{
    if (!m_clickEditTimer) return;
    unlistenObject(m_clickEditTimer->getFullName(), CString("tick"));
    m_clickEditTimer->release();
    m_clickEditTimer = nullptr;
}

CError* CTextView::onEditboxTimer()
{
    if (m_clickEditTimer) {
        unlistenObject(m_clickEditTimer->getFullName(), CString("tick"));
        // Its own tick is running: it goes after the event.
        m_clickEditTimer->releaseBridged();
        m_clickEditTimer = nullptr;
    }
    if (CError* e = requestEditBox(-1, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onMouseReleaseR(CAttrMap& params)
{
    if (getAttrBool("is-right-click-selects"))
        if (CError* e = CTextView::onMouseRelease(params)) return QEL_PASS(e, getFullName());
    if (CError* e = runCommand(CString("mouse-release-r"), &params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onMouseWheel(CAttrMap& params)
{
    // A wheel turn over a text view ends any editing in the window.
    setFocusLostGuard(0.0);
    if (CError* e = releaseFocus()) return QEL_PASS(e, getFullName());
    if (!isScrollable() || state() < kChildsDone) return nullptr;
    m_scrollIntoViewUntil = 0.0;
    if (CError* e = forwardMouseWheel(params)) return QEL_PASS(e, getFullName());
    if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
    // The text moved under the pointer: the row there is the hovered one now.
    double x = 0.0, y = 0.0;
    getCursorPos(&x, &y, false, true);
    const CViewRect& r = getTotalRect();
    if (x >= 0.0 && x < r.width && y >= 0.0 && y < r.height) m_wrapper->trackPointer(false, x, y);
    return nullptr;
}

CError* CTextView::onAutoClick(CAttrMap& params)
{
    // Resting on a row of a popup list opens its sub-list.
    const int32_t before = m_wrapper->selectedParagraph();
    m_wrapper->selectParagraphAt(params.getDouble("x"), params.getDouble("y"));
    const int32_t after = m_wrapper->selectedParagraph();
    if (after == before) return nullptr;
    bool opened = false;
    if (CError* e = openSubList(after, opened)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::openSubList(int32_t row, bool& opened)
{
    opened = false;
    CDynListObject* dyn = m_dynListSource.resolve();
    if (!dyn) return nullptr;
    CAttrMap none;
    if (CError* e = runEvent(CString("popup-toggle"), none)) return QEL_PASS(e, getFullName());
    if (dyn->getChildListId(m_dynListId, m_wrapper->selectedParagraph()) == -1) return nullptr;
    opened = true;
    CAttrMap popup;
    popup.setString("popup-tag", CString("ui:window-app-popup-list"));
    popup.setInt("is-local-popup", 1);
    popup.setInt("is-popup-window", 0);
    popup.setInt("is-same-width", 0);
    popup.setString("original-opener", CString("{original-opener}"));
    popup.setInt("popup-dynamic-list-parent-id", m_dynListId);
    popup.setInt("popup-dynamic-list-parent-item", row);
    popup.setString("popup-inner-border", CString("LR6"));
    popup.setString("popup-result-target-redirect-attr", CString("original-opener"));
    popup.setString("popup-text-alignment", CString("left"));
    popup.setInt("shift-x", -5);
    popup.setDouble("shift-y", m_wrapper->paragraph(row).top / getTextWindowScale());
    popup.setString("window-alignment", CString("right"));
    if (CError* e = runEvent(CString("popup-toggle"), popup)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Removal glyph -------------------------------------------------------------------------

CError* CTextView::removeHoveredRow(double x, double y)
{
    CValueList* list = m_valueListSource.resolve();
    const int32_t row = m_wrapper->hoverParagraph();
    if (!list || row < 0 || row >= m_wrapper->paragraphCount()) return nullptr;
    double w = 0.0, h0 = 0.0;
    m_wrapper->getTextSize(w, h0);
    const double offset = isScrollable() ? getAttrDouble("offset-y") * h0 : 0.0;
    CStringArray items = list->labels();
    if (row < items.count()) items.remove(row);
    const int32_t selected = m_wrapper->selectedParagraph();
    if (row == selected)
        m_wrapper->setSelectedParagraph(-1);
    else if (row < selected)
        m_wrapper->setSelectedParagraph(selected - 1);
    m_wrapper->removeParagraph(row);
    m_wrapper->setHoverParagraph(-1);
    if (CError* e = list->setValues(items)) return QEL_PASS(e, getFullName());
    double h1 = 0.0;
    m_wrapper->getTextSize(w, h1);
    const double limit =
        isScrollable() ? 1.0 - (getAttrString("ratio-y").isEmpty() ? 1.0 : getAttrDouble("ratio-y")) : 0.0;
    // Without a font the text has no height: the offset then starts again at the top.
    double ratio = h1 > 0.0 ? offset / h1 : 0.0;
    ratio = ratio < 0.0 ? 0.0 : (ratio > limit ? limit : ratio);
    if (CError* e = setAttrDouble(CString("offset-y"), ratio)) return QEL_PASS(e, getFullName());
    if (CError* e = updateScroller()) return QEL_PASS(e, getFullName());
    m_pendingHoverX = roundHalfAway(x + getTotalRect().x);
    m_pendingHoverY = roundHalfAway(y + getTotalRect().y);
    return nullptr;
}

void CTextView::placeRemoveGlyph(bool prepare)
{
    m_removeGlyphX = m_removeGlyphY = m_removeGlyphWidth = m_removeGlyphHeight = 0;
    if (!m_removeGlyph || !m_wrapper) return;
    m_wrapper->updateLayout();
    const int32_t hover = clampedHoverRow();
    if (hover < 0) return;
    const bool onSelected = hover == m_wrapper->selectedParagraph();
    const CViewRegion* region = getRegion(onSelected ? m_selectedRegion : m_hoverRegion);
    const double s = getTextWindowScale();
    const CImageLayer* layer = m_removeGlyph->layer(0);
    const double inv = layer->scale > 0.0 ? 1.0 / layer->scale : 1.0;
    m_removeGlyphWidth = int32_t((layer->width + layer->offsetX) * inv * s);
    m_removeGlyphHeight = int32_t((layer->height + layer->offsetY) * inv * s);
    m_removeGlyphX = int32_t(region->own.x + region->own.width - m_removeGlyphWidth - 4.0 * s);
    const CTextWrapper::CParagraph& p = m_wrapper->paragraph(hover);
    m_removeGlyphY = int32_t(CN::snapPixel((std::trunc(p.height) - m_removeGlyphHeight) * 0.5 +
                                           std::trunc(p.top + CN::snapPixel(getTotalRect().y))));
    if (prepare) {
        CViewColors* colors = getColors();
        CColor* c = colors ? colors->getSlotColor(onSelected ? kSelectTextSlot : kTextSlot) : nullptr;
        prepareImageLayer(&m_removeGlyphBitmap, m_removeGlyph->layer(0), c, false, false, 1.0);
    }
}

void CTextView::updateRemoveGlyphHover(double x, double y)
{
    if (!m_removeGlyph) {
        m_overRemoveGlyph = m_removeGlyphPressed = false;
        return;
    }
    placeRemoveGlyph(false);
    const double px = roundHalfAway(x + getTotalRect().x), py = roundHalfAway(y + getTotalRect().y);
    const double t = roundHalfAway(4.0 * getTextWindowScale());
    const bool over = m_removeGlyphWidth > 0 && px >= m_removeGlyphX - t &&
                      px < m_removeGlyphX + m_removeGlyphWidth + t && py >= m_removeGlyphY - t &&
                      py < m_removeGlyphY + m_removeGlyphHeight + t;
    if (over != m_overRemoveGlyph) {
        m_overRemoveGlyph = over;
        invalidate();
    }
}

}  // namespace qel
