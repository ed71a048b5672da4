#include "UI/CTextView.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CMemPool.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynListObject.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CRenderJob.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/CViewNumbers.h"
#include "UI/CViewRegion.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qel {

using CN = CViewNumbers;

CTextView::~CTextView()
{
    resizeOwned<CDrawLine>(m_drawLines, 0);
    delete m_wrapper;
    m_wrapper = nullptr;
}

void CTextView::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "font-name", CTextView, attrFontName);
    QEL_VIEW_ATTR_HANDLER(info, "is-paragraph-hoverable", CTextView, attrIsParagraphHoverable);
    QEL_VIEW_ATTR_HANDLER(info, "is-paragraph-selectable", CTextView, attrIsParagraphSelectable);
    QEL_VIEW_ATTR_HANDLER(info, "is-text-wrapped", CTextView, attrIsTextWrapped);
    QEL_VIEW_ATTR_HANDLER(info, "line-height-modifier", CTextView, attrLineHeightModifier);
    QEL_VIEW_ATTR_HANDLER(info, "max-text-height", CTextView, attrMaxTextHeight);
    QEL_VIEW_ATTR_HANDLER(info, "paragraph-hover-color", CTextView, attrParagraphHoverColor);
    QEL_VIEW_ATTR_HANDLER(info, "paragraph-select-color", CTextView, attrParagraphSelectColor);
    QEL_VIEW_ATTR_HANDLER(info, "paragraph-select-text-color", CTextView, attrParagraphSelectTextColor);
    QEL_VIEW_ATTR_HANDLER(info, "paragraph-spacing", CTextView, attrParagraphSpacing);
    QEL_VIEW_ATTR_HANDLER(info, "text-alignment", CTextView, attrTextAlignment);
    QEL_VIEW_ATTR_HANDLER(info, "text-alignment-v", CTextView, attrTextAlignmentV);
    QEL_VIEW_ATTR_HANDLER(info, "text-color", CTextView, attrTextColor);
    QEL_VIEW_ATTR_HANDLER(info, "text-color1", CTextView, attrTextColor1);
    QEL_VIEW_ATTR_HANDLER(info, "text-color2", CTextView, attrTextColor2);
    QEL_VIEW_ATTR_HANDLER(info, "title", CTextView, attrTitle);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "auto-click", CTextView, onAutoClick);
    QEL_VIEW_EVENT_HANDLER(info, "copy", CTextView, onCopy);
    QEL_VIEW_EVENT_HANDLER(info, "cursor-timer", CTextView, onCursorTimer);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "editbox-text-changed", CTextView, onEditboxTextChanged);
    QEL_VIEW_EVENT_HANDLER(info, "editbox-timer", CTextView, onEditboxTimer);
    QEL_VIEW_EVENT_HANDLER(info, "paste", CTextView, onPaste);
    QEL_VIEW_EVENT_HANDLER(info, "text-source-update", CTextView, onTextSourceUpdate);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "virtual-keyboard-press", CTextView, onVirtualKeyboardPress);
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CTextView::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_disabledParagraphOpacity = getAttrDouble("disabled-paragraph-opacity");
    m_separator = getAttrString("separator-char");
    m_textRegion = 1;
    m_acceptEnter = getAttrBool("is-accept-enter");
    m_editBoxOnDblClick = getAttrBool("is-editbox-on-dblclick");
    // A double click cannot wait for a second click: the single-click ways give way.
    m_editBoxOnSingleClick = !m_editBoxOnDblClick && getAttrBool("is-editbox-on-singleclick");
    m_editBoxOnClick = !m_editBoxOnDblClick && getAttrBool("is-editbox-on-click");
    m_selectAllOnFocus = getAttrBool("is-select-all-on-focus");
    m_virtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    m_updateWhenFocused = getAttrBool("do-update-when-focused");
    m_maxParagraphLength = getAttrInt("max-paragraph-length");
    if (!getAttrString("tab-group").isEmpty())
        if (CError* e = joinTabGroup()) return QEL_PASS(e, getFullName());

    m_caretRegion = addRegion();
    m_hoverRegion = addRegion();
    m_selectedRegion = addRegion();
    for (int32_t& r : m_selectionRegions) r = addRegion();

    delete m_wrapper;
    m_wrapper = new CTextWrapper(this);
    if (!m_wrapper) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CTextView_init_NoMemory Out of memory.");
    m_wrapper->setPassword(getAttrBool("is-password"));
    m_wrapper->setReadOnly(getAttrBool("is-read-only"));
    m_wrapper->setAcceptChars(getAttrString("accept-chars"));
    m_wrapper->setActiveParagraphPrefix(getAttrString("active-paragraph-prefix"));
    m_wrapper->setAllowNoParagraphs(getAttrBool("allow-no-paragraphs"));
    m_textWrapped = getAttrBool("is-text-wrapped");
    m_wrapper->setTextWrapped(m_textWrapped);
    m_wrapper->setMaxParagraphLength(m_maxParagraphLength);
    m_sendSameResult = getAttrBool("do-send-same-result");
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.required = true;

    m_removeGlyph = nullptr;
    if (getAttrBool("is-paragraph-removable")) {
        CImageSetObject* setObject = nullptr;
        const CString& setPath = getAttrString("remove-paragraph-image-set");
        if (!setPath.isEmpty())
            if (CError* e = findObjectChecked(&setObject, setPath)) return QEL_PASS(e, getFullName());
        if (!setObject || !setObject->imageSet())
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CTextView_init_BadRemoveParagraphImageSet "
                             "Image set not found");
        const CImageSet& set = *setObject->imageSet();
        const int32_t index = set.getRangeIndex(getAttrString("remove-paragraph-glyph"));
        m_removeGlyph = index >= 0 && index < set.imageCount() ? set.image(index) : nullptr;
        if (!m_removeGlyph || m_removeGlyph->layerCount() == 0) {
            m_removeGlyph = nullptr;
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CTextView_init_BadRemoveGlyph Glyph not found");
        }
    }
    return nullptr;
}

CError* CTextView::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    setSlotName(kTextSlot, getAttrString("text-color"), false);
    setSlotName(kText1Slot, getAttrString("text-color1"), false);
    setSlotName(kText2Slot, getAttrString("text-color2"), false);

    if (getAttrString("title").isEmpty()) {
        m_wrapper->clearParagraphs();
        m_dynListSource.init(this, CString::empty(), CString::empty(), nullptr, CString("text-source"));
        if (m_dynListSource.resolve()) {
            m_dynListParentId = getAttrInt("dynamic-list-parent-id");
            m_dynListParentItem = getAttrInt("dynamic-list-parent-item");
            m_dynListSource.listenEvent(CString("dynamic-list-updated"), CString("text-source-update"));
            CImage* arrow = CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false);
            m_dynListArrow = arrow && arrow->layerCount() > 0 ? arrow->layer(0) : nullptr;
            if (CError* e = updateTextSource()) return QEL_PASS(e, getFullName());
        } else {
            m_valueListSource.required = getAttrBool("is-text-source-forced");
            m_valueListSource.init(this, CString::empty(), CString::empty(), nullptr, CString("text-source"));
            m_valueListSource.listenEvent(CString("values-changed"), CString("text-source-update"));
            if (m_valueListSource.resolve()) {
                if (CError* e = updateTextSource()) return QEL_PASS(e, getFullName());
            } else {
                CStringArray texts;
                CValueList::appendChildText(this, texts);
                for (int32_t i = 0; i < texts.count(); ++i) m_wrapper->addParagraph(texts[i]);
                if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
            }
        }
    }

    const int32_t items = getAttrInt("max-item-count");
    if (items > 0) {
        m_wrapper->updateLayout();
        const double s = getTextWindowScale();
        // The wrapper's metrics and spacing are window pixels; the attribute is in view units.
        double spacing = getAttrString("paragraph-spacing").isEmpty() ? 0.0 : getAttrDouble("paragraph-spacing");
        const double h = ((items + 1) * (m_wrapper->ascent() + m_wrapper->descent()) + items * spacing * s) / s;
        if (CError* e = setAttrDouble(CString("max-text-height"), h)) return QEL_PASS(e, getFullName());
    }

    m_wrapper->setSelectedParagraph(getAttrString("selected-paragraph").isEmpty() ? -1
                                                                                  : getAttrInt("selected-paragraph"));
    revealSelectedParagraph();
    return nullptr;
}

void CTextView::revealSelectedParagraph()
{
    m_keepVisibleParagraph = m_wrapper->selectedParagraph();
    m_scrollIntoViewUntil = getCurrentTime() + 1.0;
    if (CViewArea* area = getArea()) {
        CViewLayoutQueues* q = area->getLayoutQueues();
        if (!q->isQueued(area, CViewLayoutQueues::kPostLayoutList)) q->queuePostLayout(area);
    }
}

CValueList* CTextView::valueListSource() { return m_valueListSource.resolve(); }

void CTextView::selectParagraph(int32_t paragraph)
{
    if (!m_wrapper->setSelectedParagraph(paragraph)) return;
    updateHighlightRegions();
    invalidate();
}

CError* CTextView::joinTabGroup()
{
    CString group = getAttrString("tab-group");
    group.replaceAllInPlace(".", "--");
    group.replaceAllInPlace("#", "--");
    m_tabGroupList = CString::concatCStrFirst(".tab-group-value-list-", group);
    CView* root = getRootViewAsView() ? getRootViewAsView() : this;
    auto* list = dynamic_cast<CValueList*>(root->findObject(m_tabGroupList));
    if (!list) {
        CObject* made = nullptr;
        const CString name = CString::substring(m_tabGroupList, 1);
        if (CError* e = root->createChild(&made, getAttrString("value-list-manual-tag"), name, false, nullptr, nullptr))
            return QEL_PASS(e, getFullName());
        list = dynamic_cast<CValueList*>(made);
        if (!list)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
    }
    CStringArray values = list->labels();
    values.add(getFullName());
    if (CError* e = list->setValues(values)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CTextView::detach()
{
    m_valueListSource.reset();
    m_dynListSource.reset();
    m_globalSettings.reset();
    if (!m_tabGroupList.isEmpty()) {
        CView* root = getRootViewAsView() ? getRootViewAsView() : this;
        if (auto* list = dynamic_cast<CValueList*>(root->findObject(m_tabGroupList))) {
            CStringArray values = list->labels();
            for (int32_t i = 0; i < values.count(); ++i)
                if (values[i] == getFullName()) {
                    values.remove(i);
                    break;
                }
            if (CError* e = list->setValues(values)) {
                CError::print(e);
                CError::release(e);
            }
        }
    }
    CView::detach();
}


CError* CTextView::dumpTree(CObject* object, int32_t level, const CStringArray* extraLines)
{
    CStringArray lines;
    if (extraLines) lines = *extraLines;
    if (m_wrapper && (!object || object == this)) m_wrapper->dumpLayout(lines);
    if (CError* e = CView::dumpTree(object, level, &lines)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Paragraphs ----------------------------------------------------------------------------

CError* CTextView::updateTextSource()
{
    m_showsNoItems = false;
    CStringArray texts;
    auto cut = [this](const CString& item) {
        if (m_separator.isEmpty()) return item;
        const int32_t at = item.findLast(m_separator);
        return at >= 0 ? CString::substring(item, 0, at) : item;
    };
    int32_t active = -1;
    if (CDynListObject* dyn = m_dynListSource.resolve()) {
        m_dynListId = dyn->getChildListId(m_dynListParentId, m_dynListParentItem);
        m_sourceItems.clear();
        dyn->clearCache(m_dynListId);
        dyn->setCompactItems(false);
        dyn->getItems(m_dynListId, m_sourceItems);
        for (int32_t i = 0; i < m_sourceItems.count(); ++i) {
            const CString item = cut(m_sourceItems[i]);
            texts.add(CDynList::getCachedItemFlag(dyn, m_dynListId, i) ? CDynList::markNotAvailable(item) : item);
        }
        active = dyn->getSelectedItem(m_dynListId);
    } else if (CValueList* list = m_valueListSource.resolve()) {
        m_sourceItems = list->labels();
        const int32_t k = getAttrInt("text-source-single-value");
        if (k < 0) {
            for (int32_t i = 0; i < m_sourceItems.count(); ++i) texts.add(cut(m_sourceItems[i]));
        } else {
            texts.add(k < m_sourceItems.count() ? cut(m_sourceItems[k]) : CString());
        }
    }
    if (CError* e = setAttrInt(CString("is-disabled"), texts.isEmpty() ? 1 : 0)) return QEL_PASS(e, getFullName());
    if (texts.isEmpty()) {
        m_wrapper->clearParagraphs();
        m_showsNoItems = true;
    }
    while (m_wrapper->paragraphCount() > texts.count()) m_wrapper->removeParagraph(m_wrapper->paragraphCount() - 1);
    for (int32_t j = 0; j < texts.count(); ++j) {
        if (j < m_wrapper->paragraphCount())
            m_wrapper->setParagraphText(j,
                                        texts[j]);  // unchanged texts keep their lines
        else
            m_wrapper->addParagraph(texts[j]);
    }
    if (m_showsNoItems) m_wrapper->addParagraph(getAttrString("no-items-title"));
    if (active >= 0) m_wrapper->setActiveParagraph(active);
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    updateHighlightRegions();
    invalidate();
    if (CError* e = sendEvent(CString("text-source-updated"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onTextSourceUpdate()
{
    return updateTextSource();
}

CError* CTextView::onTextChanged()
{
    if (CError* e = sendEvent(CString("text-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::clampSelectedParagraph(bool notify)
{
    const int32_t c = m_wrapper->paragraphCount(), s = m_wrapper->selectedParagraph();
    const int32_t target = c == 0 ? -1 : s < 0 ? 0 : (s < c - 1 ? s : c - 1);
    if (target == s && !m_wrapper->paragraph(target).notAvailable) return nullptr;
    if (notify)
        if (CError* e = sendEvent(CString("selected-paragraph-changed"))) return QEL_PASS(e, getFullName());
    m_wrapper->setSelectedParagraph(target);
    return nullptr;
}

// ---- Attributes ----------------------------------------------------------------------------

CError* CTextView::setSlotName(int32_t slot, const CString& name, bool redraw)
{
    CViewColors* colors = getColors();
    if (!colors || sharesColors()) return nullptr;
    colors->setSlotPath(slot, name);
    if (redraw) invalidate();
    return nullptr;
}

CError* CTextView::attrFontName(CAttrValue& value)
{
    const CString& name = value.getString();
    if (name.isEmpty())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CTextView_attrFontName_FontNameEmpty Attribute "
                         "'font-name' is empty");
    if (name == m_fontName) return nullptr;
    m_fontName = name;
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CTextView_attrFontName_NoFont Font '%1' not found.", name);
    if (CError* e = m_wrapper->setFontObject(font)) return QEL_PASS(e, getFullName());
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::attrIsParagraphHoverable(CAttrValue& value)
{
    m_wrapper->setParagraphHoverable(value.getBool());
    return nullptr;
}

CError* CTextView::attrIsParagraphSelectable(CAttrValue& value)
{
    m_wrapper->setParagraphSelectable(value.getBool());
    return nullptr;
}

CError* CTextView::attrIsTextWrapped(CAttrValue& value)
{
    if (value.getBool() == m_textWrapped) return nullptr;
    m_textWrapped = value.getBool();
    m_wrapper->setTextWrapped(m_textWrapped);
    return nullptr;
}

CError* CTextView::attrLineHeightModifier(CAttrValue& value)
{
    m_wrapper->setLineHeightModifier(value.getDouble());
    return nullptr;
}

CError* CTextView::attrMaxTextHeight(CAttrValue& value)
{
    m_maxTextHeight = value.getDouble();
    if (CViewArea* area = getArea()) area->forceUpdate();
    return nullptr;
}

CError* CTextView::attrParagraphHoverColor(CAttrValue& value)
{
    return setSlotName(kHoverSlot, value.getString(), true);
}
CError* CTextView::attrParagraphSelectColor(CAttrValue& value)
{
    return setSlotName(kSelectSlot, value.getString(), true);
}
CError* CTextView::attrParagraphSelectTextColor(CAttrValue& value)
{
    return setSlotName(kSelectTextSlot, value.getString(), true);
}
CError* CTextView::attrTextColor(CAttrValue& value)
{
    return setSlotName(kTextSlot, value.getString(), true);
}
CError* CTextView::attrTextColor1(CAttrValue& value)
{
    return setSlotName(kText1Slot, value.getString(), true);
}
CError* CTextView::attrTextColor2(CAttrValue& value)
{
    return setSlotName(kText2Slot, value.getString(), true);
}

CError* CTextView::attrParagraphSpacing(CAttrValue& value)
{
    m_wrapper->setParagraphSpacing(value.getDouble());
    return nullptr;
}

CError* CTextView::attrTextAlignment(CAttrValue& value)
{
    const CString& t = value.getString();
    const int32_t a = t == "left"      ? CTextWrapper::kAlignLeft
                      : t == "right"   ? CTextWrapper::kAlignRight
                      : t == "justify" ? CTextWrapper::kAlignJustify
                                       : CTextWrapper::kAlignCenter;
    if (a != m_wrapper->textAlignment()) {
        m_wrapper->setTextAlignment(a);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTextAlignmentV(CAttrValue& value)
{
    const int32_t a = value.getString() == "top" ? CTextWrapper::kAlignVTop : CTextWrapper::kAlignVCenter;
    if (a != m_wrapper->textAlignmentV()) {
        m_wrapper->setTextAlignmentV(a);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTitle(CAttrValue& value)
{
    if (m_hasFocus && !m_updateWhenFocused) return nullptr;
    const CString& text = value.getString();
    if (text == m_wrapper->paragraph(0).text && m_wrapper->paragraphCount() < 2) return nullptr;
    m_titleText = text;
    m_wrapper->clearParagraphs();
    m_wrapper->addParagraph(m_titleText);
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    invalidate();
    if (m_hasFocus) m_wrapper->selectAll(true);
    if (CError* e = sendEvent(CString("title-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Layout --------------------------------------------------------------------------------

CError* CTextView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    CViewArea* area = getArea();
    if (!area || !m_wrapper) return nullptr;
    CViewLayoutQueues* q = area->getLayoutQueues();
    auto queuePost = [area, q] {
        if (!q->isQueued(area, CViewLayoutQueues::kPostLayoutList)) q->queuePostLayout(area);
    };
    const double l = area->getValue(CViewArea::kInnerLeft), r = area->getValue(CViewArea::kInnerRight);
    const double t = area->getValue(CViewArea::kInnerTop), b = area->getValue(CViewArea::kInnerBottom);
    if (CN::differs(l, m_wrapper->insetLeft()) || CN::differs(r, m_wrapper->insetRight()) ||
        CN::differs(t, m_wrapper->insetTop()) || CN::differs(b, m_wrapper->insetBottom())) {
        m_wrapper->setInsets(l, r, t, b);
        m_wrapper->invalidateLayout();
    }

    if (m_maxTextHeight > 1.0) {
        double w = 0.0, h = 0.0;
        m_wrapper->getTextSize(w, h);
        if (CN::differs(h, m_lastTextHeight)) {
            m_lastTextHeight = h;
            const double units = h / getTextWindowScale();
            // The height follows the text up to 8 units past the maximum, then snaps to it.
            const double height = m_maxTextHeight + 8.0 > units ? units + 0.3 : m_maxTextHeight;
            if (CError* e = setAttrDouble(CString("height"), height)) return QEL_PASS(e, getFullName());
            queuePost();
        }
    }
    const double innerW = total.width - l - r, innerH = total.height - t - b;
    if (CN::differs(innerW, m_wrapper->width())) {
        m_wrapper->setWidth(innerW);
        queuePost();
    }
    if (CN::differs(innerH, m_wrapper->height())) {
        m_wrapper->setHeight(innerH);
        queuePost();
    }
    updateHighlightRegions();
    if (m_editBoxPending) {
        m_editBoxPending = false;
        if (CError* e = openEditBox()) return QEL_PASS(e, getFullName());
    }
    if (m_virtualKeyboardPending) {
        m_virtualKeyboardPending = false;
        if (CError* e = openVirtualKeyboard()) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// The arrows of rows that open a sub-list are drawn at the right edge: a compact list leaves
// them a column of their own beside its longest row (window pixels).
double CTextView::subListArrowRoom(double scale)
{
    if (!m_dynListArrow) return 0.0;
    CDynListObject* dyn = m_dynListSource.resolve();
    if (!dyn) return 0.0;
    bool any = false;
    for (int32_t i = 0; i < m_wrapper->paragraphCount() && !any; ++i) any = dyn->getChildListId(m_dynListId, i) != -1;
    if (!any) return 0.0;
    const CImageLayer& l = *m_dynListArrow;
    const double inv = l.scale > 0.0 ? 1.0 / l.scale : 1.0;
    return std::trunc((l.width + l.offsetX) * inv * scale) + std::ceil(6.0 * scale);
}

CError* CTextView::updateCompactSize()
{
    if (!m_wrapper) return nullptr;
    const double s = getTextWindowScale();
    double w = 0.0, h = 0.0;
    m_wrapper->getTextSize(w, h);
    if (!m_textWrapped) {
        if (!m_wrapper->isReadOnly()) w += 2.0;  // room for the caret
        w += subListArrowRoom(s);
        if (CError* e = setAttrDouble(CString("compact-width"), w / s)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = setAttrDouble(CString("compact-height"), std::ceil(h) / s)) return QEL_PASS(e, getFullName());
    if (CError* e = updateScrollRatios()) return QEL_PASS(e, getFullName());
    m_wrapper->refreshCaret();
    // A text that grew or shrank moves an automatic height even when the area did not change.
    if (m_maxTextHeight > 1.0 && CN::differs(h, m_lastTextHeight))
        if (CViewArea* area = getArea()) area->forceUpdate();
    if (getCurrentTime() < m_scrollIntoViewUntil)
        if (CError* e = scrollToParagraph(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CView* CTextView::getScrollBar()
{
    if (!isScrollable()) return nullptr;
    return dynamic_cast<CView*>(findObject(CString(".scroller-v.bar")));
}

CError* CTextView::updateScrollRatios()
{
    CViewArea* area = getArea();
    if (!area || !isScrollable() || getClipRect().height < 1.0) return nullptr;
    double w = 0.0, h = 0.0;
    m_wrapper->getTextSize(w, h);
    const double contentW =
        roundHalfAway(w + area->getValue(CViewArea::kInnerLeft) + area->getValue(CViewArea::kInnerRight));
    const double contentH =
        roundHalfAway(h + area->getValue(CViewArea::kInnerTop) + area->getValue(CViewArea::kInnerBottom));
    const struct {
        double visible, content;
        const char *offset, *ratio;
    } axes[2] = {{getClipRect().width, contentW, "offset-x", "ratio-x"},
                 {getClipRect().height, contentH, "offset-y", "ratio-y"}};
    for (const auto& a : axes) {
        double ratio = CN::clamp01(a.content > 1.0 ? a.visible / a.content : 1.0);
        if (ratio > 0.99) ratio = 1.0;  // fits within 1 %: no scrolling
        if (getAttrDouble(a.offset) > 1.0 - ratio)
            if (CError* e = setAttrDouble(CString(a.offset), 1.0 - ratio)) return QEL_PASS(e, getFullName());
        if (CError* e = setAttrDouble(CString(a.ratio), ratio)) return QEL_PASS(e, getFullName());
    }
    if (CView* bar = getScrollBar()) {
        const double s = getTextWindowScale();
        const double step = (2.0 * roundHalfAway(m_wrapper->lineHeightModifier() * 0.5 * s) +
                             std::ceil(m_wrapper->ascent() + m_wrapper->descent())) /
                            (contentH > 0.0 ? contentH : 1.0);
        if (CError* e = bar->setAttrDouble(CString("scroll-step-size"), step)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = updateScroller()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::scrollToParagraph(bool always)
{
    CViewArea* area = getArea();
    if (!area || m_keepVisibleParagraph < 0) return nullptr;
    const double ah =
        getTotalRect().height - area->getValue(CViewArea::kInnerTop) - area->getValue(CViewArea::kInnerBottom);
    if (ah < 1.0) return nullptr;
    m_wrapper->updateLayout();
    const double ratioY = getAttrString("ratio-y").isEmpty() ? 1.0 : getAttrDouble("ratio-y");
    double offset;
    if (m_keepVisibleParagraph >= m_wrapper->paragraphCount()) {
        offset = 1.0 - ratioY;
    } else {
        const double p = m_wrapper->paragraph(m_keepVisibleParagraph).top;
        const double n = m_wrapper->paragraph(m_keepVisibleParagraph + 1).top;
        if (!always && p <= 1.0) return nullptr;
        const double c = n >= 1.0 ? n : p;
        double w = 0.0, h = 0.0;
        m_wrapper->getTextSize(w, h);
        // Centres the paragraph's row in the visible height.
        const double g = h > 0.0 ? ((c + p) * 0.5 - getClipRect().height * 0.5) / h : 0.0;
        offset = g < 0.0 ? 0.0 : std::min(g, 1.0 - ratioY);
    }
    if (CError* e = setAttrDouble(CString("offset-y"), offset)) return QEL_PASS(e, getFullName());
    if (CError* e = updateScroller()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CTextView::updateHighlightRegions()
{
    if (!m_wrapper || m_caretRegion <= 0) return;
    m_wrapper->updateLayout();  // the regions must match the layout that is drawn
    CViewArea* area = getArea();
    const double innerW =
        area ? getTotalRect().width - area->getValue(CViewArea::kInnerLeft) - area->getValue(CViewArea::kInnerRight)
             : 0.0;
    if (m_wrapper->hoverParagraph() >= m_wrapper->paragraphCount()) m_wrapper->setHoverParagraph(-1);
    const int32_t hover = m_wrapper->hoverParagraph(), selected = m_wrapper->selectedParagraph();
    if (hover != selected) {
        const CTextWrapper::CParagraph& p = m_wrapper->paragraph(hover);
        setRegionRect(m_hoverRegion, CViewRect{0.0, p.top, innerW, p.height});
    } else {
        setRegionRect(m_hoverRegion, CViewRect{});
    }
    const CTextWrapper::CParagraph& sp = m_wrapper->paragraph(selected);
    setRegionRect(m_selectedRegion, CViewRect{0.0, sp.top, innerW, sp.height});
    bool shown = false;
    for (int32_t i = 0; i < 3; ++i) {
        const CTextWrapper::CRect& r = m_wrapper->selectionRect(i);
        setRegionRect(m_selectionRegions[i], CViewRect{r.x, r.y, r.width, r.height});
        shown = shown || (r.width >= 1e-5 && r.height >= 1e-5);
    }
    const CTextWrapper::CLine* line = m_wrapper->isCaretVisible() ? m_wrapper->lineOf(m_wrapper->caret()) : nullptr;
    if (line) {
        setRegionRect(m_caretRegion, CViewRect{m_wrapper->caret().x, line->top, 2.0, line->height});
        shown = shown || line->height >= 1e-5;
    } else {
        setRegionRect(m_caretRegion, CViewRect{});
    }
    if (shown) m_selectionShown = true;
}

// ---- CTextWrapperOwner ---------------------------------------------------------------------

double CTextView::getTextWindowScale() const
{
    const double s = getArea() ? getArea()->getTotalScale() : 1.0;
    return s > 0.0 ? s : 1.0;
}

void CTextView::requestTextAreaUpdate()
{
    if (CViewArea* area = getArea()) area->forceUpdate();
}

void CTextView::invalidateTextRect(double x, double y, double width, double height)
{
    // The regions drawn over the text must match what the wrapper just changed.
    updateHighlightRegions();
    invalidateRect(CViewRect{x, y, width, height});
}

void CTextView::invalidateAllText()
{
    updateHighlightRegions();
    invalidate();
}

// ---- Drawing -------------------------------------------------------------------------------

bool CTextView::prepareDraw()
{
    CViewArea* area = getArea();
    if (!m_wrapper || !area) return false;
    const CViewRect& total = getTotalRect();
    const CViewRect& clip = getClipRect();
    const double ax = total.x, ay = total.y;
    if (m_pendingHoverX != 0.0 || m_pendingHoverY != 0.0) {
        m_wrapper->trackPointer(false, m_pendingHoverX - ax, m_pendingHoverY - ay);
        m_pendingHoverX = m_pendingHoverY = 0.0;
        updateHighlightRegions();
    }
    CViewColors* colors = getColors();
    auto slotColor = [colors](int32_t slot) -> CColor* {
        if (!colors || slot >= colors->getSlotCount() || colors->getSlotPath(slot).isEmpty()) return nullptr;
        return colors->getSlotColor(slot);
    };
    m_hoverColor = slotColor(kHoverSlot);
    m_selectColor = slotColor(kSelectSlot);
    m_selectTextColor = slotColor(kSelectTextSlot);

    // Lines from the one holding the visible top to the last that starts above the bottom.
    const CTextWrapper::CLineIndex& index = m_wrapper->lineIndex();
    const double y0 = clip.y - ay;
    using Node = CTextWrapper::CLineIndex::Node;
    const Node* above = index.upperBound(y0);
    const Node* node = above ? CTextWrapper::CLineIndex::prev(above) : index.last();
    if (!node) node = index.first();
    CArray<const CTextWrapper::CLine*, 32> visible;
    for (; node && node->key < y0 + clip.height; node = CTextWrapper::CLineIndex::next(node)) visible.add(node->value);
    resizeOwned<CDrawLine>(m_drawLines, visible.count());

    const double left = clip.x, right = clip.x + clip.width, yOffset = roundHalfAway(ay);
    CDynamicPalette* palette = colors ? colors->getPalette() : nullptr;
    CDynListObject* dyn = m_dynListArrow ? m_dynListSource.resolve() : nullptr;
    const double innerW =
        total.width - area->getValue(CViewArea::kInnerLeft) - area->getValue(CViewArea::kInnerRight);
    for (int32_t i = 0; i < visible.count() && i < m_drawLines.count(); ++i) {
        const CTextWrapper::CLine& line = *visible[i];
        CDrawLine& record = *static_cast<CDrawLine*>(m_drawLines[i]);
        record.y = line.key;
        record.hasRule = false;
        record.glyphs.clear();
        record.hasArrow = dyn && dyn->getChildListId(m_dynListId, line.paragraph) != -1;
        const CColor* arrowColor = nullptr;  // the line's last plain text colour
        const CTextWrapper::CParagraph& para = m_wrapper->paragraph(line.paragraph);
        const double opacity = para.notAvailable ? m_disabledParagraphOpacity : 1.0;
        const bool selected = line.paragraph == m_wrapper->selectedParagraph();
        const double rowY = line.top + yOffset;
        double pen = ax + line.x + m_scrollX;
        bool counting = false;
        for (const CTextWrapper::CGlyph& g : line.glyphs) {
            if (g.isRule) record.hasRule = true;
            if (!counting && (pen + g.advance >= left || g.isRule)) counting = true;
            const double step = g.advance + (g.isSpace ? line.spaceExtra : 0.0);
            if (counting) {
                CDrawGlyph* d = record.glyphs.addNew();
                if (!d) break;
                d->left = pen;
                d->right = pen + g.advance;
                d->x = int32_t(CN::snapPixel(pen));
                d->y = int32_t(CN::snapPixel(g.shiftY + rowY + line.baselineShift));
                d->layerCount = g.image ? std::min(g.image->layerCount(), kMaxGlyphLayers) : 0;
                for (int32_t k = 0; k < d->layerCount; ++k) {
                    CImageLayer* layer = g.image->layer(k);
                    const CColor* c = nullptr;
                    if (selected && (g.isChar || g.usesTextColour)) {
                        c = arrowColor = m_selectTextColor;
                    } else if (g.variant < 0) {
                        c = slotColor(kTextSlot + int32_t(g.colourIndex));
                        if (g.colourIndex == 0) arrowColor = c;
                    } else if (palette) {
                        CString name = g.variant < para.variantNames.count() ? para.variantNames[g.variant] : CString();
                        if (layer->colorSlot() != 0) {
                            name.appendChar('[');
                            name.append(CString::fromInt(layer->colorSlot()));
                            name.appendChar(']');
                        }
                        c = palette->getColor(name, 0.0);
                    }
                    prepareImageLayer(&d->layers[k], layer, c, true, false, opacity);
                }
            }
            pen += step;
            if (counting && pen >= right) break;
        }
        if (record.hasArrow) {
            const CImageLayer& l = *m_dynListArrow;
            const double inv = l.scale > 0.0 ? 1.0 / l.scale : 1.0, s = getTextWindowScale();
            const double w = std::trunc((l.width + l.offsetX) * inv * s);
            const double h = std::trunc((l.height + l.offsetY) * inv * s);
            record.arrowX = int32_t(roundHalfAway(ax + innerW - w));
            record.arrowY =
                int32_t(roundHalfAway((line.height - h) * 0.5 + line.top + yOffset + line.baselineShift));
            prepareImageLayer(&record.arrowImage, m_dynListArrow, arrowColor ? arrowColor : m_hoverColor, true, false,
                              1.0);
        }
    }
    placeRemoveGlyph(true);
    return true;
}

void CTextView::draw(CRenderJob& job)
{
    if (!m_wrapper || !job.target || m_textRegion < 0 || m_textRegion >= getRegionCount()) return;
    CPixelRect clip;
    if (!CViewRegion::clipToTile(*getRegion(m_textRegion), job.tileRect.x, job.tileRect.y, job.repaintRect, &clip))
        return;
    if (m_wrapper->selectedParagraph() != -1 && m_hoverColor && m_selectColor && !isDisabledInTreeFlag())
        fillRegion(job, m_selectedRegion, getSlotColor(job, kSelectSlot), 255);
    if (m_hoverColor) fillRegion(job, m_hoverRegion, getSlotColor(job, kHoverSlot), 255);

    const double ay = getTotalRect().y;
    const double tileLeft = job.tileRect.x, tileRight = job.tileRect.x + job.tileRect.width;
    const double tileTop = job.tileRect.y - ay, tileBottom = tileTop + job.tileRect.height;
    for (int32_t i = 0; i < m_drawLines.count(); ++i) {
        const CDrawLine& line = *static_cast<const CDrawLine*>(m_drawLines[i]);
        if (line.y >= tileBottom) break;
        if (i + 1 < m_drawLines.count() && !(static_cast<const CDrawLine*>(m_drawLines[i + 1])->y > tileTop)) continue;
        for (const CDrawGlyph& g : line.glyphs) {
            if (tileLeft > g.right && !line.hasRule) continue;
            if (g.left >= tileRight) break;
            // The text steps aside for the removal glyph on the hovered row.
            if (m_removeGlyphWidth > 0 && g.y > m_removeGlyphY && g.y < m_removeGlyphY + m_removeGlyphHeight &&
                g.x > m_removeGlyphX - 16.0 * getTextWindowScale())
                continue;
            for (int32_t k = 0; k < g.layerCount; ++k)
                if (g.layers[k]) job.target->drawImage(*g.layers[k], g.x - job.tileRect.x, g.y - job.tileRect.y, clip);
        }
        if (line.hasArrow && line.arrowImage)
            job.target->drawImage(*line.arrowImage, line.arrowX - job.tileRect.x, line.arrowY - job.tileRect.y, clip);
    }
    if (m_selectionShown) {
        for (int32_t r : m_selectionRegions) highlightRegion(job, r);
        highlightRegion(job, m_caretRegion);
    }
    if (m_removeGlyphWidth > 0 && m_removeGlyphBitmap)
        job.target->drawImage(*m_removeGlyphBitmap, m_removeGlyphX - job.tileRect.x, m_removeGlyphY - job.tileRect.y,
                              clip);
}

}  // namespace qel
