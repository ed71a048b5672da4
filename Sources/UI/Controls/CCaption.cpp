/*
 * Hands font, alignment, box, scale and colour slots to a text object, which measures, builds and
 * draws the glyphs. m_title holds the full title, while m_text.text holds what is shown, possibly
 * shortened by fitTitle. A new title or font is measured at once through updateCompactSize; a
 * layout that changes the scale or the shown text queues a post-layout step that does the same.
 * Alignment and colour leave the size alone and only ask for a redraw.
 */
#include "UI/Controls/CCaption.h"

#include <algorithm>
#include <cmath>

#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/CViewNumbers.h"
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
    m_shortenMiddle = getAttrString("text-shortening") == "middle";
    const CString& share = getAttrString("max-text-width");
    if (CViewNumbers::isPercent(share)) {
        bool ok = false;
        const double percent = CString::substring(share, 0, share.length() - 1).toDouble(&ok);
        // "50%" gives a share of 0.5. A value that is no percentage, does not parse, or lies
        // outside the range above 0 up to 100 leaves the share at 1.0, the whole enclosing width.
        if (ok && percent > 0.0 && percent <= 100.0) m_maxTextShare = percent / 100.0;
    }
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
    // A colour table shared with other views is left alone, since setting a slot there would
    // recolour them too.
    if (colors && !sharesColors()) colors->setSlotPath(slot, name);
}

// ---- Attributes ----------------------------------------------------------------------------

CError* CCaption::attrFontName(CAttrValue& value)
{
    const CString& path = value.getString();
    if (path.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    // An object of another type under this path fails the cast and is reported like a missing
    // font.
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
    // -1 is the start, 0 the centre and 1 the end; any unknown word falls back to the start. The
    // vertical alignment works the same way.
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
    // Compared with the full title, not with the shown text, which may be shortened and would then
    // differ from an unchanged title.
    if (text == m_title) return nullptr;
    m_title = text;
    m_text.text = text;
    if (CError* e = updateCompactSize()) return QEL_PASS(e, getFullName());
    invalidate();
    // Sent after the compact size is updated, so listeners can already read the new size; setting
    // the same title again sends nothing.
    if (CError* e = sendEvent(CString("title-changed"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Layout --------------------------------------------------------------------------------

CError* CCaption::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    CViewArea* area = getArea();
    if (!area) return nullptr;
    // The box must be stored before fitTitle runs below, which takes its room from boxX and
    // boxWidth.
    m_text.boxX = total.x;
    m_text.boxY = total.y;
    m_text.boxWidth = total.width;
    m_text.boxHeight = total.height;
    m_text.rightInset = area->getValue(CViewArea::kInnerRight);
    const double scale = area->getTotalScale();
    // Not-a-number never equals itself, so it counts as a change too.
    if (!(scale == m_text.scale)) {
        m_text.scale = scale;
        // The compact size is measured at the current scale, so a new scale calls for
        // updateCompactSize after the layout. The queue check matters because the shortening below
        // may ask for the same step in the same pass.
        CViewLayoutQueues* q = area->getLayoutQueues();
        if (!q->isQueued(area, CViewLayoutQueues::kPostLayoutList)) q->queuePostLayout(area);
    }
    // A text shortened or lengthened again takes a compact size of its own after the layout.
    if (fitTitle()) {
        invalidate();
        CViewLayoutQueues* q = area->getLayoutQueues();
        if (!q->isQueued(area, CViewLayoutQueues::kPostLayoutList)) q->queuePostLayout(area);
    }
    return nullptr;
}

bool CCaption::fitTitle()
{
    if (!m_shortenMiddle) return false;
    const CString before = m_text.text;
    // Each fit starts again from the full title, so characters come back when the room grows.
    m_text.text = m_title;
    double width = 0.0, height = 0.0;
    m_text.measure(width, height, false);
    // A compact caption is as wide as what it shows: only the enclosing view bounds it.
    // Before the first layout there is no width to fit into.
    const bool compact = getAttrString("width") == "compact";
    // A room of 0 means that no bound is known, and the title then stays whole.
    double room = compact ? 0.0 : m_text.boxWidth;
    for (const CView* v = getParentViewAsView(); v; v = v->getParentViewAsView()) {
        // A compact ancestor takes its width from its content, so using it as a bound would make
        // the text depend on itself.
        if (v->getAttrString("width") == "compact") continue;
        const CViewRect& r = v->getTotalRect();
        const double inset = m_text.boxX - r.x;
        // With an enclosing view 200 wide at x 10, the caption at x 30 and a share of 0.5, the
        // inset is 20 and the bound is min(100, 160) = 100. A compact caption gets 100, while one
        // 80 wide keeps its 80.
        const double within = std::min(r.width * m_maxTextShare, r.width - 2.0 * inset);
        if (r.width > 0.0) room = compact ? std::max(within, 0.0) : std::min(room, std::max(within, 0.0));
        break;
    }
    // The half pixel of tolerance keeps small rounding differences from shortening a text that
    // fits.
    if (room > 0.0 && width > room + 0.5) {
        // The most characters, as many from the start as from the end (one more from the
        // start), that fit beside the dots.
        const int32_t length = m_title.length();
        // Binary search over the number of kept characters; the full length is left out because it
        // is known not to fit. For 10 characters it first tries 4, as 2 + dots + 2; if that fits
        // it tries 7, as 4 + dots + 3.
        int32_t low = 0, high = length - 1;
        // Stays the result when not even one character fits beside the dots.
        CString fitting("...");
        while (low <= high) {
            const int32_t kept = (low + high) / 2;
            const int32_t head = (kept + 1) / 2, tail = kept / 2;
            CString shown = CString::substring(m_title, 0, head);
            shown.appendCStr("...");
            shown.append(CString::substring(m_title, length - tail, tail));
            m_text.text = shown;
            m_text.measure(width, height, false);
            if (width <= room + 0.5) {
                fitting = shown;
                low = kept + 1;
            } else {
                high = kept - 1;
            }
        }
        // The search leaves its last attempt in the text object, which may be one that was too
        // wide, so the best fit is put back.
        m_text.text = fitting;
    }
    // What is shown is aligned and measured for the compact size.
    m_text.measure(m_text.textWidth, m_text.textHeight, false);
    // Compared with the text shown before the call, so a repeated layout with the same room
    // reports no change and queues no further step.
    return !(m_text.text == before);
}

CError* CCaption::updateCompactSize()
{
    if (m_shortenMiddle)
        fitTitle();
    else
        m_text.measure(m_text.textWidth, m_text.textHeight, false);
    // Before the first area update the scale is 0 and so is the measure.
    const double s = m_text.scale;
    // Attributes hold unscaled sizes: a text 90 pixels wide at scale 1.5 gives 60. Sizes that are
    // not "compact" are left as initChilds set them.
    if (getAttrString("width") == "compact")
        if (CError* e = setAttrDouble(CString("compact-width"), s > 0.0 ? m_text.textWidth / s : 0.0))
            return QEL_PASS(e, getFullName());
    // The height is rounded up to whole pixels before the scale is divided out: 20.3 pixels at
    // scale 1.5 become 21, which gives 14.
    if (getAttrString("height") == "compact")
        if (CError* e = setAttrDouble(CString("compact-height"), s > 0.0 ? std::ceil(m_text.textHeight) / s : 0.0))
            return QEL_PASS(e, getFullName());
    return nullptr;
}

void CCaption::measureText(double& width, double& height, bool precise)
{
    // Measures the text as shown, so a shortened title gives its shortened extent.
    m_text.measure(width, height, precise);
}

// ---- Drawing -------------------------------------------------------------------------------

bool CCaption::prepareDraw()
{
    // The glyphs are built here, ahead of drawing, so that draw calls running at once on several
    // tiles find them ready.
    return m_text.buildGlyphs();
}

void CCaption::draw(CRenderJob& job)
{
    m_text.drawGlyphs(job);
}

}  // namespace qel
