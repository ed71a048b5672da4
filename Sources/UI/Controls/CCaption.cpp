#include "UI/Controls/CCaption.h"

#include <cmath>

#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/Resources/CFontObject.h"

namespace qel {

void CCaption::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "font-name", CCaption, attrFontName);
    QEL_VIEW_ATTR_HANDLER(info, "text-alignment", CCaption, attrTextAlignment);
    QEL_VIEW_ATTR_HANDLER(info, "text-alignment-v", CCaption, attrTextAlignmentV);
    QEL_VIEW_ATTR_HANDLER(info, "text-color", CCaption, attrTextColor);
    QEL_VIEW_ATTR_HANDLER(info, "title", CCaption, attrTitle);
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CCaption::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_text.ownerView = this;
    m_text.rightGap = getAttrDouble("right-side-gap");
    return nullptr;
}

CError* CCaption::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    // A fixed size is the compact size too, so that a "compact" parent counts it.
    const CString width = getAttrString("width");
    if (!width.isEmpty() && width != "compact")
        if (CError* e = setAttr(CString("compact-width"), width, true)) return QEL_PASS(e, getFullName());
    const CString height = getAttrString("height");
    if (!height.isEmpty() && height != "compact")
        if (CError* e = setAttr(CString("compact-height"), height, true)) return QEL_PASS(e, getFullName());

    setSlot(0, getAttrString("text-color"));
    m_text.textColorSlot = 0;
    const CString& shadow = getAttrString("shadow-color");
    if (!shadow.isEmpty()) {
        setSlot(1, shadow);
        m_text.outlineColorSlot = 1;
    }
    return nullptr;
}

void CCaption::setSlot(int32_t slot, const CString& name)
{
    CViewColors* colors = getColors();
    if (colors && !sharesColors()) colors->setSlotPath(slot, name);
}

// ---- Attributes ----------------------------------------------------------------------------

CError* CCaption::attrFontName(CAttrValue& value)
{
    const CString& path = value.getString();
    if (path.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    auto* font = dynamic_cast<CFontObject*>(findObject(path));
    if (!font) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CCaption_attrFontName_NoFont Font '%1' not found.", path);
    if (font == m_text.font) return nullptr;
    m_text.font = font;
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    invalidate();
    return nullptr;
}

CError* CCaption::attrTextAlignment(CAttrValue& value)
{
    const CString& s = value.getString();
    const int32_t align = s == "right" ? 1 : (s == "center" ? 0 : -1);
    if (align == m_text.alignH) return nullptr;
    m_text.alignH = align;
    invalidate();
    return nullptr;
}

CError* CCaption::attrTextAlignmentV(CAttrValue& value)
{
    const CString& s = value.getString();
    const int32_t align = s == "bottom" ? 1 : (s == "center" ? 0 : -1);
    if (align == m_text.alignV) return nullptr;
    m_text.alignV = align;
    invalidate();
    return nullptr;
}

CError* CCaption::attrTextColor(CAttrValue& value)
{
    setSlot(0, value.getString());
    invalidate();
    return nullptr;
}

CError* CCaption::attrTitle(CAttrValue& value)
{
    const CString& text = value.getString();
    if (text == m_text.text) return nullptr;
    m_text.text = text;
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    invalidate();
    if (CError* e = sendEvent(CString("title-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Layout --------------------------------------------------------------------------------

CError* CCaption::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    CViewArea* area = getArea();
    if (!area) return nullptr;
    m_text.boxX = total.x;
    m_text.boxY = total.y;
    m_text.boxWidth = total.width;
    m_text.boxHeight = total.height;
    m_text.rightInset = area->getValue(CViewArea::kInnerRight);
    const double scale = area->getTotalScale();
    // Not-a-number never equals itself, so it counts as a change too.
    if (!(scale == m_text.scale)) {
        m_text.scale = scale;
        CViewLayoutQueues* q = area->getLayoutQueues();
        if (!q->isQueued(area, CViewLayoutQueues::kPostLayoutList)) q->queuePostLayout(area);
    }
    return nullptr;
}

CError* CCaption::updateCompactSize()
{
    m_text.measure(m_text.textWidth, m_text.textHeight, false);
    // Before the first area update the scale is 0 and so is the measure.
    const double s = m_text.scale;
    if (getAttrString("width") == "compact")
        if (CError* e = setAttrDouble(CString("compact-width"), s > 0.0 ? m_text.textWidth / s : 0.0))
            return QEL_PASS(e, getFullName());
    if (getAttrString("height") == "compact")
        if (CError* e = setAttrDouble(CString("compact-height"), s > 0.0 ? std::ceil(m_text.textHeight) / s : 0.0))
            return QEL_PASS(e, getFullName());
    return nullptr;
}

void CCaption::measureText(double& width, double& height, bool precise)
{
    m_text.measure(width, height, precise);
}

// ---- Drawing -------------------------------------------------------------------------------

bool CCaption::prepareDraw()
{
    return m_text.buildGlyphs();
}

void CCaption::draw(CRenderJob& job)
{
    m_text.drawGlyphs(job);
}

}  // namespace qel
