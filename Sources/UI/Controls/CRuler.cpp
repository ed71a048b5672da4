/*
 * Gathers the settings and linked views of a ruler, has its layout rebuilt when they change, and
 * draws the hairlines. Attribute handlers, events and parameter updates store what they need and
 * call queueLayout, which asks the view area for an update; handleViewAreaUpdate then runs
 * buildLayout. init sets up the links whose events lead back to a new layout, and initChilds adds
 * the titles, the hover timer and the hint's channel labels before it sends "ruler-ready". draw
 * turns the stored hairline points into lines, one length per tick level.
 */
#include "UI/Controls/CRuler.h"

#include <algorithm>
#include <cmath>

#include "Core/CMemPool.h"
#include "Core/CSystem.h"
#include "Core/QelMath.h"
#include "UI/CHIDInfo.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Resources/CFontObject.h"

namespace qel {

CRuler::~CRuler() = default;

// The event names here are the same texts that init and initChilds give to their links. A name
// changed in one place only would leave its handler without calls.
void CRuler::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "font-name", CRuler, attrFontName);
    QEL_VIEW_ATTR_HANDLER(info, "label-format", CRuler, attrLabelFormat);
    QEL_VIEW_ATTR_HANDLER(info, "label-shift", CRuler, attrLabelShift);
    QEL_VIEW_ATTR_HANDLER(info, "label-size", CRuler, attrLabelSize);
    QEL_VIEW_ATTR_HANDLER(info, "min-max", CRuler, attrMinMax);
    QEL_VIEW_ATTR_HANDLER(info, "ruler-stepping", CRuler, attrRulerStepping);
    QEL_VIEW_EVENT_HANDLER(info, "hover-update-timer", CRuler, onHoverUpdateTimer);
    QEL_VIEW_EVENT_HANDLER(info, "readout-editbox-shown", CRuler, onReadoutEditboxShown);
    QEL_VIEW_EVENT_HANDLER(info, "readout-editbox-hidden", CRuler, onReadoutEditboxHidden);
    QEL_VIEW_EVENT_HANDLER(info, "titles-update", CRuler, onTitlesUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "update-hint", CRuler, onUpdateHint);
    QEL_VIEW_EVENT_HANDLER(info, "update-ruler", CRuler, onUpdateRuler);
    QEL_VIEW_EVENT_HANDLER(info, "label-area-ready", CRuler, onLabelAreaReady);
}

// From here on the label area exists, so its link becomes required, and the layout that places the
// waiting labels is queued.
CError* CRuler::onLabelAreaReady()
{
    m_labelArea.required = true;
    return onUpdateRuler();
}

// Turns design units into window pixels; without a view area sizes stay as they are.
double CRuler::windowScale() const { return getArea() ? getArea()->getTotalScale() : 1.0; }

// Without a view area the request is dropped. The layout is built in handleViewAreaUpdate and not
// here, so callers store their new value before they call this.
void CRuler::queueLayout()
{
    if (CViewArea* area = getArea()) area->forceUpdate();
}

// Takes the ends of the scale from outside and marks them so. init clears that mark, so this has
// to be called after it.
void CRuler::setScaleEnds(double pos0, double pos1)
{
    m_scale.pos0 = pos0;
    m_scale.pos1 = pos1;
    m_externallyPositioned = true;
    queueLayout();
}

CError* CRuler::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    // The two slot numbers are how onIndexedUIParamUpdate tells which of the parameters has
    // changed.
    m_scaleSlot = addUIParam(CString(".ui-param-ruler-scale"), false);
    m_steppingSlot = addUIParam(CString(".ui-param-ruler-stepping"), false);

    // One event serves the range, the readouts, their titles and the ruled view, because a change
    // in one of them calls for the same full layout.
    const CString update("update-ruler");
    m_range.init(this, CString::empty(), update, nullptr, CString("min-max"));
    m_range.listenEvent(CString("min-max-update"), update);
    m_maxReadout.init(this, CString::empty(), update, nullptr, CString("readout-max"));
    m_maxTitle.init(this, CString::empty(), update, nullptr, CString("readout-max-title"));
    m_maxTitle.listenEvent(CString("editbox-shown"), CString("readout-editbox-shown"));
    m_maxTitle.listenEvent(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    m_minReadout.init(this, CString::empty(), update, nullptr, CString("readout-min"));
    m_minTitle.init(this, CString::empty(), update, nullptr, CString("readout-min-title"));
    m_minTitle.listenEvent(CString("editbox-shown"), CString("readout-editbox-shown"));
    m_minTitle.listenEvent(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    m_ruledView.init(this, CString::empty(), update, nullptr, CString("ruled-view"));
    m_ruledView.listenEvent(CString("view-area-update"), update);
    // A ruled view built after the ruler is laid out once it is ready.
    if (!m_ruledView.resolve() && !m_ruledView.getPath().isEmpty())
        listenObject(resolveFullName(m_ruledView.getPath()), CString("view-ready"), update);
    m_labelArea.init(this, CString::empty(), CString::empty(), nullptr, CString("label-area-path"));
    // A label area defined after the ruler does not exist at the ruler's first layout: the labels
    // wait for it quietly and are placed once it is ready.
    m_labelArea.required = !m_labelArea.getPath().isEmpty() && m_labelArea.resolve();
    // This separate event, unlike "update-ruler", also makes the link required once the area is
    // there.
    if (!m_labelArea.required && !m_labelArea.getPath().isEmpty())
        listenObject(resolveFullName(m_labelArea.getPath()), CString("view-ready"), CString("label-area-ready"));

    CStringArray parts;
    getAttrString("hairline-lengths").split(' ', parts, true, true);
    // draw picks a length by tick level from 0 to 3, so exactly four are needed: "3 5 7 9" is
    // taken, "3 5 7" stops init.
    if (parts.count() != 4)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CRuler_init_InvalidHairlineLengths Invalid 'hairline-lengths' value.");
    m_hairlineLengths.clear();
    for (int32_t i = 0; i < 4; ++i) {
        bool ok = false;
        // A string may hold wide or narrow characters, and each kind has its own parser. A part
        // that is not a number counts as length 0 and does not fail init.
        const double v = parts[i].isWide() ? strToDoubleWide(parts[i].data32(), &ok) : strToDouble(parts[i].cstr(), &ok);
        m_hairlineLengths.append(CViewNumbers::roundToInt(ok ? v : 0.0));
    }

    m_externallyPositioned = m_editBoxShown = m_hovered = false;
    m_exportChannelsToHint = getAttrBool("is-export-channels-to-hint");
    m_hairlinesInward = getAttrBool("is-hairline-inward");
    m_labelReadoutMode = getAttrBool("is-label-readout");
    m_maxed = getAttrBool("is-maxed");
    m_showHairlines = getAttrBool("is-show-hairlines");
    m_showLabels = getAttrBool("is-show-labels");
    m_channelLabels = getAttrBool("is-use-in-channel-labels");
    m_vertical = true;
    m_labelShift = getAttrDouble("label-shift");
    m_labelReadoutTag = getAttrString("label-readout-tag");
    m_hoverThreshold = getAttrDouble("maxed-readout-hover-threshold");
    m_readoutOffsetInside = getAttrDouble("maxed-readout-offset-inside");
    m_readoutOffsetMax = getAttrDouble("maxed-readout-offset-max");
    m_readoutOffsetMin = getAttrDouble("maxed-readout-offset-min");
    m_readoutWidthIncr = getAttrDouble("maxed-readout-width-incr");
    m_rulerSize = getAttrDouble("ruler-size");
    // At least one row is kept, so an attribute of 0 or below gives 1.
    m_labelRows = std::max(1, getAttrInt("label-rows"));
    m_labelRowsShown = 1;
    m_scale.hideOverlappingLabels = getAttrBool("is-hide-overlapping-labels");
    m_scale.labelsLinear = getAttrBool("is-labels-linear");
    m_scale.isWaveform = getAttrBool("is-waveform");
    m_scale.labelSize = getAttrDouble("label-size");
    m_scale.lineCount = getAttrInt("line-count");
    // Depends on the label size read just above: a size of 10 gives a spacing of 16.
    m_scale.labelSpacing = m_scale.labelSize * 1.6;
    const CString& align = getAttrString("label-text-align");
    // Left is -1 and right is 1; other text, empty text included, gives 0.
    m_labelAlign = align == "left" ? -1 : (align == "right" ? 1 : 0);
    return nullptr;
}

CError* CRuler::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_scale.titles.init(this, CString::empty(), CString::empty(), nullptr, CString("titles"));
    // With updates ignored the titles are still linked, but a change in them queues no layout by
    // itself.
    if (!getAttrBool("is-ignore-titles-update"))
        m_scale.titles.listenEvent(CString("values-changed"), CString("titles-update"));
    // A maxed ruler finds out about hovering by asking for the cursor at each tick; the others use
    // onMouseEnter and onMouseExit.
    if (m_maxed) {
        m_hoverTimer.init(this, CString::empty(), CString::empty(), nullptr, CString("hover-update-timer"));
        m_hoverTimer.required = true;
        m_hoverTimer.listenEvent(CString("tick"), CString("hover-update-timer"));
    }
    if (m_exportChannelsToHint) {
        // The template has to be saved before onUpdateHint runs, because that call writes its
        // result over the same "hint" attribute and the "%s" marks would be gone.
        m_hintTemplate = getAttrString("hint");
        m_routingLabels.init(this, CString::empty(), CString::empty(), nullptr, CString("audio-routing-labels"));
        m_routingLabels.required = true;
        m_routingLabels.listenEvent(CString("values-changed"), CString("update-hint"));
        if (CError* e = onUpdateHint()) return QEL_PASS(e, getFullName());
    }
    // Sent last, so that listeners meet a ruler whose links and hint are already set up.
    if (CError* e = sendEvent(CString("ruler-ready"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Attributes ------------------------------------------------------------------------------

CError* CRuler::attrFontName(CAttrValue& value)
{
    const CString& name = value.getString();
    if (name.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CRuler_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    // An object of another class under that name fails the cast and is reported like a missing
    // one; the font in use stays.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CRuler_attrFontName_NoFont Font '%1' not found.", name);
    if (font != m_font) {
        m_font = font;
        queueLayout();
    }
    return nullptr;
}

CError* CRuler::attrLabelFormat(CAttrValue& value)
{
    // An equal value returns early, here and in the handlers below that compare, so that setting
    // it again costs no layout.
    if (value.getString() == m_scale.labelFormat) return nullptr;
    m_scale.labelFormat = value.getString();
    queueLayout();
    return nullptr;
}

CError* CRuler::attrLabelShift(CAttrValue& value)
{
    const double v = value.getDouble();
    if (!CViewNumbers::differs(v, m_labelShift)) return nullptr;
    m_labelShift = v;
    queueLayout();
    return nullptr;
}

CError* CRuler::attrLabelSize(CAttrValue& value)
{
    const double v = value.getDouble();
    if (!CViewNumbers::differs(v, m_scale.labelSize)) return nullptr;
    m_scale.labelSize = v;
    queueLayout();
    return nullptr;
}

// The new value is not read here; the call only makes the ruler lay itself out again.
CError* CRuler::attrMinMax(CAttrValue&)
{
    queueLayout();
    return nullptr;
}

// Used for the attribute and as the fallback when the stepping parameter gives no usable text. A
// layout is queued only when the text could be parsed.
CError* CRuler::applyStepping(const CString& text)
{
    if (!CRulerScale::parseStepping(text, m_scale.stepping))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format.");
    queueLayout();
    return nullptr;
}

CError* CRuler::attrRulerStepping(CAttrValue& value)
{
    if (CError* e = applyStepping(value.getString())) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CRuler::onIndexedUIParamUpdate(const CUpdate& update)
{
    // A change of the scale parameter needs nothing but a new layout; only the stepping parameter
    // has its text parsed below.
    if (update.slot == m_scaleSlot) queueLayout();
    if (update.slot != m_steppingSlot || !update.param) return nullptr;
    CString text;
    update.param->getValueText(0, text);
    // Parsed into a local array, so text that is invalid or holds no options does not touch the
    // stepping in use. In that case the "ruler-stepping" attribute is applied instead.
    CRulerScale::CSteppingArray options;
    if (CRulerScale::parseStepping(text, options) && options.count() > 0) {
        m_scale.stepping = options;
        queueLayout();
        return nullptr;
    }
    if (CError* e = applyStepping(getAttrString("ruler-stepping"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Events -----------------------------------------------------------------------------------

CError* CRuler::onMouseEnter()
{
    // The ruler keeps its own hover flag: no bound commands, no "hover" state.
    if (!m_maxed) {
        m_hovered = true;
        queueLayout();
    }
    return nullptr;
}

CError* CRuler::onMouseExit()
{
    // In a maxed ruler the hover timer alone sets this flag, by the distance to the readouts;
    // leaving the view must not clear it.
    if (!m_maxed) {
        m_hovered = false;
        queueLayout();
    }
    return nullptr;
}

CError* CRuler::onHoverUpdateTimer()
{
    const CHIDInfo& hid = getHIDInfo();
    // The hover state is frozen while a button is held, so a drag that leaves a readout does not
    // change the layout under the cursor.
    if (hid.isButtonL || hid.isButtonR) return nullptr;
    // Widens each readout on all sides: with a scale of 2 and a threshold of 5, m is 10, and a
    // readout at x = 100 that is 40 wide is hit from 90 up to, but not including, 150.
    const double m = windowScale() * m_hoverThreshold;
    double x = -1.0, y = -1.0;
    getCursorPos(&x, &y, false, false);
    auto hit = [&](CTarget<CView*>& target) {
        CView* v = target.resolve();
        if (!v) return false;
        const CViewRect& r = v->getTotalRect();
        return x >= r.x - m && y >= r.y - m && x < r.x + m + r.width && y < r.y + m + r.height;
    };
    const bool hovered = hit(m_minReadout) || hit(m_maxReadout);
    // The timer keeps ticking, so a layout is queued only when the answer has changed.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        queueLayout();
    }
    return nullptr;
}

// The edit boxes of both readout titles report here and share one flag.
CError* CRuler::onReadoutEditboxShown()
{
    m_editBoxShown = true;
    queueLayout();
    return nullptr;
}

CError* CRuler::onReadoutEditboxHidden()
{
    m_editBoxShown = false;
    queueLayout();
    return nullptr;
}

CError* CRuler::onTitlesUpdate()
{
    queueLayout();
    return nullptr;
}

CError* CRuler::onUpdateRuler()
{
    queueLayout();
    return nullptr;
}

CError* CRuler::onUpdateHint()
{
    // Joins the channel labels with commas: "L" and "R" become "L, R". A list that is missing or
    // empty gives "N/A".
    CString labels;
    if (CValueList* list = m_routingLabels.resolve()) {
        for (int32_t i = 0; i < list->labels().count(); ++i) {
            if (i) labels.appendCStr(", ");
            labels.append(list->labels()[i]);
        }
    }
    if (labels.isEmpty()) labels = "N/A";
    // Each update starts again from the saved template: "Channels: %s" becomes "Channels: L, R",
    // and the next change finds the mark still in place.
    CString text = m_hintTemplate;
    const CString mark("%s");
    // Each search resumes after the text just put in, so labels holding "%s" stay as they are.
    for (int at = text.find(mark); at >= 0; at = text.find(mark, at + labels.length())) text.replace(at, 2, labels);
    if (CError* e = setAttr(CString("hint"), text, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Drawing ----------------------------------------------------------------------------------

CError* CRuler::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    // The counter is read before and after buildLayout: a difference means that memory was refused
    // in between, even when no error came back.
    const uint64_t refused = CMemPool::refusedAllocations();
    CError* e = buildLayout();
    // Ticks, labels and the grid's lines that found no memory: not now (the layout would run
    // again at once, for as long as memory is short), but when the ruler is next drawn.
    m_layoutShort = CMemPool::refusedAllocations() != refused;
    // Done before the error is passed on, so a layout that failed for lack of memory is tried
    // again too.
    if (m_layoutShort) invalidate();
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

bool CRuler::prepareDraw()
{
    // The flag is cleared before the layout is queued, so one short layout leads to one retry; if
    // that one runs short as well, handleViewAreaUpdate sets the flag again.
    if (m_layoutShort) {
        m_layoutShort = false;
        queueLayout();
    }
    return m_showHairlines;
}

// Replaces the contents of the array. The positions come level by level, so they need not be in
// ascending order.
void CRuler::getTickPositions(CDoubleArray& out) const
{
    out.clear();
    for (const auto& level : m_tickPositions)
        for (double p : level.value) out.append(p);
}

void CRuler::draw(CRenderJob& job)
{
    // The last length is read by its fixed index 3 below, so a ruler with fewer than four draws
    // nothing.
    if (!m_showHairlines || m_hairlinePoints.isEmpty() || m_hairlineLengths.count() < 4) return;
    const double s = windowScale();
    // The gap between a tick's point and its hairline, 3 design units.
    const int32_t h = CViewNumbers::roundToInt(3.0 * s);
    const int32_t e = CViewNumbers::roundToInt(m_hairlineLengths[3] * s);
    const int32_t placement = getArea() ? getArea()->getPlacement() : 0;
    // The colour "color" names, in the state the ruler is drawn in.
    const CColor* color = getColor(job, 0);
    for (const auto& level : m_hairlinePoints) {
        // Levels outside 0 to 3 take the nearest length: level -1 uses the first, level 6 the
        // fourth.
        const int32_t index = level.key < 0 ? 0 : (level.key > 3 ? 3 : level.key);
        const int32_t g = CViewNumbers::roundToInt(m_hairlineLengths[index] * s);
        // Moves a line outwards until its far end meets that of a line with the fourth length.
        // With e = 9 and g = 5, d is 4, and both end 9 pixels beyond the gap. With inward
        // hairlines d is 0, so the near ends line up instead.
        const int32_t d = m_hairlinesInward ? 0 : e - g;
        for (const CPoint& p : level.value) {
            int32_t x0 = p.x, y0 = p.y, x1 = p.x, y1 = p.y;
            switch (placement) {
            case CViewArea::kTop:
                // With p.y = 100, h = 3, g = 5 and d = 4 the line runs from 93 to 89. That is five
                // pixels with both ends counted, which is why the length is corrected by one.
                y0 = p.y - h - d;
                y1 = p.y - h - g + 1 - d;
                break;
            case CViewArea::kBottom:
                y0 = p.y + h + d;
                y1 = p.y + h + g - 1 + d;
                break;
            case CViewArea::kLeft:
                // Starts one pixel farther out than the top case: the same numbers give 92 to 88,
                // again five pixels.
                x0 = p.x - h - 1 - d;
                x1 = p.x - h - g - d;
                break;
            case CViewArea::kRight:
                x0 = p.x + h + d;
                x1 = p.x + h + g - 1 + d;
                break;
            default:
                // For a placement that none of the cases names, both ends stay on the tick's own
                // point.
                break;
            }
            drawStraightLine(job, x0, y0, x1, y1, color, 255, 1.0);
        }
    }
}

}  // namespace qel
