#include "UI/CTextView.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CMemPool.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynamicPalette.h"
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

namespace {

double rounded(double v)
{
    return CN::roundHalfAway(v);
}
double snap(double v)
{
    return rounded(rounded(v * 128.0) / 128.0);
}

}  // namespace

CTextView::~CTextView()
{
    resizeDrawLines(0);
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
    QEL_VIEW_EVENT_HANDLER(info, "copy", CTextView, onCopy);
    QEL_VIEW_EVENT_HANDLER(info, "cursor-timer", CTextView, onCursorTimer);
    QEL_VIEW_EVENT_HANDLER(info, "paste", CTextView, onPaste);
    QEL_VIEW_EVENT_HANDLER(info, "text-source-update", CTextView, onTextSourceUpdate);
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CTextView::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_disabledParagraphOpacity = getAttrDouble("disabled-paragraph-opacity");
    m_separator = getAttrString("separator-char");
    m_textRegion = 1;
    m_acceptEnter = getAttrBool("is-accept-enter");
    m_selectAllOnFocus = getAttrBool("is-select-all-on-focus");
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
    m_keepVisibleParagraph = m_wrapper->selectedParagraph();
    m_scrollIntoViewUntil = getCurrentTime() + 1.0;
    if (CViewArea* area = getArea()) {
        CViewLayoutQueues* q = area->getLayoutQueues();
        if (!q->isQueued(area, CViewLayoutQueues::kPostLayoutList)) q->queuePostLayout(area);
    }
    return nullptr;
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
    if (CValueList* list = m_valueListSource.resolve()) {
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
    return nullptr;
}

CError* CTextView::updateCompactSize()
{
    if (!m_wrapper) return nullptr;
    const double s = getTextWindowScale();
    double w = 0.0, h = 0.0;
    m_wrapper->getTextSize(w, h);
    if (!m_textWrapped) {
        if (!m_wrapper->isReadOnly()) w += 2.0;  // room for the caret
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
    const double contentW = rounded(w + area->getValue(CViewArea::kInnerLeft) + area->getValue(CViewArea::kInnerRight));
    const double contentH = rounded(h + area->getValue(CViewArea::kInnerTop) + area->getValue(CViewArea::kInnerBottom));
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
        const double step = (2.0 * rounded(m_wrapper->lineHeightModifier() * 0.5 * s) +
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

CError* CTextView::onFocus(CAttrMap& params)
{
    m_hasFocus = true;
    m_textAtFocus = m_wrapper->paragraph(0).text;
    const CString timer = cursorTimerPath();
    if (!timer.isEmpty()) listenObject(timer, CString("tick"), CString("cursor-timer"));
    if (CError* e = updateViewArea()) return QEL_PASS(e, getFullName());
    // Focus by Tab selects the whole text; a click that gives focus does not.
    m_wrapper->showCaret(m_selectAllOnFocus || params.getInt("is-tab") != 0, m_selectAllOnFocus);
    if (CError* e = CView::onFocus(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextView::onBlur()
{
    m_hasFocus = false;
    m_wrapper->hideCaret();
    const CString timer = cursorTimerPath();
    if (!timer.isEmpty()) unlistenObject(timer, CString("tick"));
    const bool cancelled = m_wrapper->isEditCancelled();
    if (CError* e = CView::onBlur()) return QEL_PASS(e, getFullName());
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
    bool endEdit = false;
    m_wrapper->processKey(code, ctrl, shift, endEdit);
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    if (endEdit)
        if (CError* e = releaseFocus()) return QEL_PASS(e, getFullName());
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
    const CStringArray& names = list->labels();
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

CError* CTextView::onMouseMove(CAttrMap& params)
{
    if (CError* e = CView::onMouseMove(params)) return QEL_PASS(e, getFullName());
    const double x = params.getDouble("x"), y = params.getDouble("y");
    m_pendingHoverX = m_pendingHoverY = 0.0;
    const int32_t before = m_wrapper->hoverParagraph();
    m_wrapper->trackPointer(m_dragSelecting && params.getBool("is-button-l"), x, y);
    updateHighlightRegions();
    if (m_wrapper->hoverParagraph() != before) invalidate();
    updateRemoveGlyphHover(x, y);
    return nullptr;
}

CError* CTextView::onMouseExit()
{
    if (CError* e = CView::onMouseExit()) return QEL_PASS(e, getFullName());
    m_wrapper->setHoverParagraph(-1);
    m_overRemoveGlyph = false;
    updateHighlightRegions();
    invalidate();
    return nullptr;
}

CError* CTextView::onMousePress(CAttrMap& params)
{
    const double x = params.getDouble("x"), y = params.getDouble("y");
    updateRemoveGlyphHover(x, y);
    if (m_overRemoveGlyph || m_wrapper->isInactiveAt(x, y)) params.setInt("is-double-click", 0);
    m_dragSelecting = true;
    if (m_overRemoveGlyph) {
        m_removeGlyphPressed = true;
        invalidate();
        return nullptr;
    }
    m_wrapper->clickAt(params.getInt("is-double-click") != 0, x, y);
    if (CError* e = CView::onMousePress(params)) return QEL_PASS(e, getFullName());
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
    updateHighlightRegions();
    if (after != before || m_sendSameResult) {
        invalidate();
        if (CError* e = sendEvent(CString("selected-paragraph-changed"))) return QEL_PASS(e, getFullName());
        const CString& attr = getAttrString("result-target-index-attr");
        CObject* target =
            getAttrString("result-target").isEmpty() ? nullptr : findObject(getAttrString("result-target"));
        if (target && !attr.isEmpty())
            if (CError* e = target->setAttrInt(attr, after)) return QEL_PASS(e, getFullName());
    }
    if (CError* e = CView::onMouseRelease(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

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
    m_pendingHoverX = rounded(x + getTotalRect().x);
    m_pendingHoverY = rounded(y + getTotalRect().y);
    return nullptr;
}

void CTextView::placeRemoveGlyph(bool prepare)
{
    m_removeGlyphX = m_removeGlyphY = m_removeGlyphWidth = m_removeGlyphHeight = 0;
    if (!m_removeGlyph || !m_wrapper) return;
    m_wrapper->updateLayout();
    if (m_wrapper->hoverParagraph() >= m_wrapper->paragraphCount()) m_wrapper->setHoverParagraph(-1);
    const int32_t hover = m_wrapper->hoverParagraph();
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
    m_removeGlyphY =
        int32_t(snap((std::trunc(p.height) - m_removeGlyphHeight) * 0.5 + std::trunc(p.top + snap(getTotalRect().y))));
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
    const double px = rounded(x + getTotalRect().x), py = rounded(y + getTotalRect().y);
    const double t = rounded(4.0 * getTextWindowScale());
    const bool over = m_removeGlyphWidth > 0 && px >= m_removeGlyphX - t &&
                      px < m_removeGlyphX + m_removeGlyphWidth + t && py >= m_removeGlyphY - t &&
                      py < m_removeGlyphY + m_removeGlyphHeight + t;
    if (over != m_overRemoveGlyph) {
        m_overRemoveGlyph = over;
        invalidate();
    }
}

// ---- Drawing -------------------------------------------------------------------------------

void CTextView::resizeDrawLines(int32_t count)
{
    while (m_drawLines.count() > count) {
        delete static_cast<CDrawLine*>(m_drawLines.last());
        m_drawLines.removeAt(m_drawLines.count() - 1);
    }
    while (m_drawLines.count() < count) {
        auto* line = new CDrawLine();
        if (!line) return;
        m_drawLines.add(line);
    }
}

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
    resizeDrawLines(visible.count());

    const double left = clip.x, right = clip.x + clip.width, yOffset = rounded(ay);
    CDynamicPalette* palette = colors ? colors->getPalette() : nullptr;
    for (int32_t i = 0; i < visible.count() && i < m_drawLines.count(); ++i) {
        const CTextWrapper::CLine& line = *visible[i];
        CDrawLine& record = *static_cast<CDrawLine*>(m_drawLines[i]);
        record.y = line.key;
        record.hasRule = false;
        record.glyphs.clear();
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
                d->x = int32_t(snap(pen));
                d->y = int32_t(snap(g.shiftY + rowY + line.baselineShift));
                d->layerCount = g.image ? std::min(g.image->layerCount(), kMaxGlyphLayers) : 0;
                for (int32_t k = 0; k < d->layerCount; ++k) {
                    CImageLayer* layer = g.image->layer(k);
                    const CColor* c = nullptr;
                    if (selected && (g.isChar || g.usesTextColour)) {
                        c = m_selectTextColor;
                    } else if (g.variant < 0) {
                        c = slotColor(kTextSlot + int32_t(g.colourIndex));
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
