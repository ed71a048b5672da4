/*
 * Keeps a bar's offset and ratio, both fractions of the whole scrolled content, in step with a
 * view and two optional UI parameters, and turns them into thumb geometry and images. User changes
 * enter through setOffset and setRatio with notify set, which write to the view and the
 * parameters. Changes made elsewhere arrive as events and go through refreshFromView, which clears
 * notify so that reading never writes back. Both routes lead to updateGeometry, which places the
 * regions for draw and the hit rectangles for the mouse code. The thumb has its own offset and
 * ratio, because a very short visible range is shown by a longer thumb.
 */
#include "UI/Controls/CScrollerBar.h"

#include <algorithm>
#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"

namespace qel {

// Both targets deliver their events to this bar, so they are dropped first, while the rest of the
// object is still whole.
CScrollerBar::~CScrollerBar()
{
    m_scrollTimer.reset();
    m_scrolledView.reset();
}

// The event names are the link to init and initChilds, which pass the same strings to the targets
// and listeners; renaming one here alone would cut that connection. Of the scroll settings, only
// the step size has a handler, so a later change reaches m_stepSize, while the others keep the
// value that init read.
void CScrollerBar::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "scroll-step-size", CScrollerBar, attrScrollStepSize);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "change-ratio-by", CScrollerBar, onChangeRatioBy);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "scroll-start", CScrollerBar, onScrollStart);
    QEL_VIEW_EVENT_HANDLER(info, "scroll-stop", CScrollerBar, onScrollStop);
    QEL_VIEW_EVENT_HANDLER(info, "scroll-timer", CScrollerBar, onScrollTimer);
    QEL_VIEW_EVENT_HANDLER(info, "scrolled-view-changed", CScrollerBar, onScrolledViewChanged);
    QEL_VIEW_EVENT_HANDLER(info, "switch-snapshot", CScrollerBar, onSwitchSnapshot);
    QEL_VIEW_EVENT_HANDLER(info, "update-scroller", CScrollerBar, onUpdateScroller);
}

// Reads the settings, creates the regions and connects the bar to the view named by its owner. The
// regions have to exist before updateGeometry places anything in them, and the first error ends
// the setup and goes to the caller.
CError* CScrollerBar::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    // A bar without parameters stays enabled.
    setDisableWhenAbsent(false);
    m_offsetSlot = addUIParam(CString(".ui-param-offset"), false);
    m_ratioSlot = addUIParam(CString(".ui-param-ratio"), false);
    m_resizeable = getAttrBool("is-resizeable");
    m_showRealRange = getAttrBool("is-show-real-range");
    m_snapshotsEnabled = getAttrBool("is-snapshots-enabled");
    m_vertical = getAttrBool("is-vertical");
    m_fastFps = getAttrDouble("scroll-fast-fps");
    m_frameSize = getAttrDouble("scroll-frame-size");
    m_holdTime = getAttrDouble("scroll-hold-time");
    m_screensPerSecond = getAttrDouble("scroll-screens-per-second");
    m_stepSize = getAttrDouble("scroll-step-size");
    // Start of the one-second span in which showOwner switches without animation.
    m_initFrameTime = getCurrentTime();
    for (int32_t& r : m_regions) {
        r = addRegion();
        if (r < 0)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CScrollerBar_init_NoMemory Out of memory creating the view.");
    }
    // Unlike the five regions above, this one is optional: while the number is negative,
    // updateGeometry and draw skip the real range.
    if (m_showRealRange) m_realRangeRegion = addRegion();
    // The slot paths are set only on colours that belong to this bar alone, since a shared set
    // also serves other views.
    if (CViewColors* colors = getColors(); colors && !sharesColors()) {
        colors->setSlotPath(0, CString());
        colors->setSlotPath(1, CString("Edge"));
    }
    CObject* ownerView = owner();
    // A resizeable bar shows its owner once here and keeps it shown; setRatio shows or hides the
    // owner only for other bars.
    if (m_resizeable)
        if (CError* e = showOwner(true)) return QEL_PASS(e, getFullName());
    // The owner's attribute names the view. The target reports when a different view takes that
    // place, while the listener reports that the present view has scrolled; an empty path leaves
    // nothing to listen to.
    if (ownerView) {
        m_scrolledView.init(ownerView, CString(), CString("scrolled-view-changed"), this, CString("scrolled-view"));
        const CString& path = ownerView->getAttrString("scrolled-view");
        if (!path.isEmpty()) listenObject(ownerView->resolveFullName(path), CString("update-scroller"), CString("update-scroller"));
    }
    return nullptr;
}

// Each timer tick is passed on as the bar's own event and ends in onScrollTimer, which returns at
// once unless a scroll is running.
CError* CScrollerBar::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_scrollTimer.init(this, CString(), CString(), nullptr, CString("scroll-timer"));
    m_scrollTimer.required = true;
    m_scrollTimer.listenEvent(CString("tick"), CString("scroll-timer"));
    return nullptr;
}

// Sets or clears the owner's "shown" state. An owner that is not a view is left alone, and that
// counts as success.
CError* CScrollerBar::showOwner(bool shown)
{
    auto* ownerView = dynamic_cast<CView*>(owner());
    if (!ownerView) return nullptr;
    // Changes during the bar's first second are not animated.
    const bool immediate = m_resizeable || getCurrentTime() < m_initFrameTime + 1.0;
    CError* e = shown ? ownerView->setState(CString("shown"), immediate) : ownerView->unsetState(CString("shown"), immediate);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

double CScrollerBar::length() const { return m_vertical ? getTotalRect().height : getTotalRect().width; }

// Smallest thumb as a fraction of the bar: 40 pixels times the view scale, but no more than the
// bar itself. With scale 1, a bar of 200 pixels gives 0.2 and one of 30 pixels gives 1. A bar
// without length also gives 1, which avoids dividing by zero.
double CScrollerBar::minThumb() const
{
    const double l = length();
    const double s = getArea() ? getArea()->getTotalScale() : 1.0;
    return l > 0.0 ? std::min(l, 40.0 * s) / l : 1.0;
}

// Reads the visible range along the bar's axis. With no view, no area or a view that can't scroll,
// the result is offset 0 and ratio 1, meaning that everything is visible.
void CScrollerBar::readView(double& offset, double& ratio)
{
    offset = 0.0;
    ratio = 1.0;
    CView* view = m_scrolledView.resolve();
    CViewArea* area = view ? view->getArea() : nullptr;
    if (!area || !view->isScrollable()) return;
    offset = area->getValue(m_vertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    ratio = area->getValue(m_vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
}

// The caller passes both attribute names and the bar's axis picks one. Having no view is not an
// error, so callers needn't check for it.
CError* CScrollerBar::writeView(const char* attrX, const char* attrY, double value)
{
    CView* view = m_scrolledView.resolve();
    if (!view) return nullptr;
    if (CError* e = view->setAttrDouble(CString(m_vertical ? attrY : attrX), value)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Does nothing unless the bar is indexed and its parameters are active, so plain scroll bars can
// call it freely. The current value is read first and only element 0 is replaced.
void CScrollerBar::writeParam(int32_t slot, double value)
{
    if (!isIndexed() || !isUIParamActive()) return;
    CUIParam* param = slotParam(slot);
    if (!param) return;
    CUIParamValue v = param->getNormalizedValue(0, -1);
    v[0] = value;
    // The failure is reported and released here because the method returns nothing: the bar and
    // the view keep the new position even if the parameter refuses it.
    if (CError* e = param->setNormalizedValue(0, -1, v)) {
        CError::print(e);
        CError::release(e);
    }
}

void CScrollerBar::redrawAll()
{
    invalidate();
    if (CView* view = m_scrolledView.resolve()) view->invalidate();
}

// ---- Offset and ratio ---------------------------------------------------------------------------

CError* CScrollerBar::setOffset(double value, bool notify, bool followThumb)
{
    // With notify the new offset also goes to the view and the parameter. With followThumb the
    // thumb moves along; setRatio turns that off because it places the thumb itself.
    if (!m_scrolledView.resolve()) return nullptr;
    // The range must not run past the end: with ratio 0.3 the largest offset is 0.7. The limit
    // uses the current m_ratio, so a caller changing both has to set the ratio first.
    const double newOffset = std::clamp(value, 0.0, std::max(0.0, 1.0 - m_ratio));
    // Stopping on an unchanged value also ends the round trip when the view or a parameter reports
    // back what was just written.
    if (!CViewNumbers::differs(newOffset, m_offset)) return nullptr;
    const double d = newOffset - m_offset;
    m_offset = newOffset;
    if (followThumb) {
        if (m_thumbRatio > m_ratio) {
            // An enlarged thumb moves at half speed and keeps the real range inside it.
            m_thumbOffset += d / 2.0;
            // Example with thumb 0.2 and ratio 0.05: the offset goes from 0.6 to 0.64 and the
            // thumb from 0.46 to 0.48. The range then ends at 0.69 but the thumb at 0.68, so the
            // thumb is pushed on to 0.49. Moving back, its start is held in the same way.
            if (d < 0.0 && m_thumbOffset > newOffset) m_thumbOffset = newOffset;
            if (d > 0.0 && newOffset + m_ratio > m_thumbOffset + m_thumbRatio)
                m_thumbOffset = newOffset + m_ratio - m_thumbRatio;
        } else {
            m_thumbOffset += d;
        }
        m_thumbOffset = std::clamp(m_thumbOffset, 0.0, std::max(0.0, 1.0 - m_thumbRatio));
    }
    if (notify) {
        if (CError* e = writeView("offset-x", "offset-y", m_offset)) return QEL_PASS(e, getFullName());
        writeParam(m_offsetSlot, m_offset);
    }
    updateGeometry();
    redrawAll();
    return nullptr;
}

// Changes the visible share while the anchor decides which point stays put: the start, the end or
// the centre. Each branch sets the range and then the thumb, which equals the range unless that is
// shorter than minThumb. Without a view or a measurable length nothing changes;
// handleViewAreaUpdate catches up once the bar has a length.
CError* CScrollerBar::setRatio(double value, int32_t anchor, bool notify)
{
    CView* view = m_scrolledView.resolve();
    if (!view || length() < 0.1) return nullptr;
    const double lowest = view->getArea() ? (m_vertical ? view->getArea()->getMinRatioY() : view->getArea()->getMinRatioX())
                                          : 0.0001;
    const double newRatio = std::clamp(value, lowest, 1.0);
    if (!CViewNumbers::differs(newRatio, m_ratio)) return nullptr;
    const double d = newRatio - m_ratio, mt = minThumb();
    if (anchor == kKeepStart) {
        const double old = m_ratio;
        // The start is fixed, so growth stops at the end of the content: at offset 0.5 a requested
        // ratio of 0.6 becomes 0.5.
        m_ratio = std::min(newRatio, 1.0 - m_offset);
        if (m_ratio > mt) {
            m_thumbOffset = m_offset;
            m_thumbRatio = m_ratio;
        } else {
            m_thumbRatio = mt;
            // A growing range may pass the end of the enlarged thumb, so the thumb is moved on
            // just far enough to cover it. When the range shrinks, the thumb stays where it is.
            if (m_ratio > old) m_thumbOffset = std::max(m_thumbOffset, m_offset + m_ratio - mt);
        }
    } else if (anchor == kKeepEnd) {
        // Growth towards the start is limited to the space in front of the range. With offset 0.2
        // and ratio 0.3, asking for 0.6 gives d = 0.3 but g = 0.2, so the result is offset 0 and
        // ratio 0.5, and the end stays at 0.5.
        const double g = m_offset - d < 0.0 ? m_offset : d;
        const double oldOffset = m_offset, oldThumbOffset = m_thumbOffset, oldThumbEnd = m_thumbOffset + m_thumbRatio;
        const double newOffset = m_offset - g;
        const bool grew = g > 0.0;
        m_ratio += g;
        if (m_ratio > mt) {
            m_thumbRatio = m_ratio;
            m_thumbOffset = newOffset < 0.0 ? 0.0 : std::min(newOffset, 1.0 - m_ratio);
        } else {
            m_thumbRatio = mt;
            if (grew && oldThumbOffset > oldOffset && oldThumbEnd > oldOffset + m_ratio)
                m_thumbOffset = oldOffset;
            else
                m_thumbOffset = oldThumbEnd - mt;
        }
        // Comes after m_ratio has changed, because setOffset limits the offset by it.
        if (CError* e = setOffset(newOffset, notify, false)) return QEL_PASS(e, getFullName());
    } else {
        const double old = m_offset;
        m_ratio = newRatio;
        // Half the change is taken from each side: offset 0.4 and ratio 0.2 widened to 0.4 gives
        // offset 0.3, with the centre still at 0.5. If the old offset lies more than 0.01 beyond
        // the new maximum, the range goes right to the end instead.
        const double target = old > (1.0 - newRatio) + 0.01 ? 1.0 - newRatio : old - d / 2.0;
        if (CError* e = setOffset(target, notify, false)) return QEL_PASS(e, getFullName());
        if (mt > m_ratio) {
            m_thumbRatio = mt;
            // Centres the enlarged thumb over the range, within the bar: offset 0.5, ratio 0.02
            // and a minimum of 0.1 put the thumb at 0.46.
            m_thumbOffset = std::clamp(m_offset + (m_ratio - mt) / 2.0, 0.0, std::max(0.0, 1.0 - mt));
        } else {
            m_thumbOffset = m_offset;
            m_thumbRatio = m_ratio;
        }
    }
    if (notify) {
        if (CError* e = writeView("ratio-x", "ratio-y", m_ratio)) return QEL_PASS(e, getFullName());
        writeParam(m_ratioSlot, m_ratio);
    }
    // A bar that can't be resized has no use while everything is visible, so its owner is hidden
    // at ratio 1 and shown below it.
    if (!m_resizeable)
        if (CError* e = showOwner(CViewNumbers::differs(m_ratio, 1.0))) return QEL_PASS(e, getFullName());
    updateGeometry();
    redrawAll();
    return nullptr;
}

// Takes over the view's range without writing anything back. The offset is set twice because each
// call is limited by the ratio of that moment. Going from 0 and 1 to offset 0.6 and ratio 0.3, the
// first call is held at 0, setRatio moves the offset to 0.35 and the last call brings it to 0.6.
CError* CScrollerBar::refreshFromView()
{
    double offset = 0.0, ratio = 1.0;
    readView(offset, ratio);
    if (CError* e = setOffset(offset, false, true)) return QEL_PASS(e, getFullName());
    if (CError* e = setRatio(ratio, kKeepCentre, false)) return QEL_PASS(e, getFullName());
    if (CError* e = setOffset(offset, false, true)) return QEL_PASS(e, getFullName());
    updateGeometry();
    return nullptr;
}

// Stores the view's present range in the active snapshot, then changes to the other one and
// applies it to view and parameters. A snapshot not yet stored holds offset 0 and ratio 1, so the
// first switch shows everything.
CError* CScrollerBar::switchSnapshot()
{
    if (!m_snapshotsEnabled) return nullptr;
    CSnapshot& stored = m_snapshots[m_snapshotIndex];
    readView(stored.offset, stored.ratio);
    m_snapshotIndex = 1 - m_snapshotIndex;
    const CSnapshot next = m_snapshots[m_snapshotIndex];
    if (CView* view = m_scrolledView.resolve()) {
        if (CError* e = writeView("offset-x", "offset-y", next.offset)) return QEL_PASS(e, getFullName());
        if (CError* e = writeView("ratio-x", "ratio-y", next.ratio)) return QEL_PASS(e, getFullName());
        if (CError* e = view->updateScroller()) return QEL_PASS(e, getFullName());
    }
    writeParam(m_offsetSlot, next.offset);
    writeParam(m_ratioSlot, next.ratio);
    m_hoverPart = kNoPart;
    invalidate();
    return nullptr;
}

// ---- Events -------------------------------------------------------------------------------------

CError* CScrollerBar::attrScrollStepSize(CAttrValue& value)
{
    m_stepSize = value.getDouble();
    return nullptr;
}

CError* CScrollerBar::onChangeRatioBy(CAttrMap& params)
{
    if (!m_resizeable) return nullptr;
    return setRatio(m_ratio + params.getDouble("delta"), kKeepCentre, true);
}

CError* CScrollerBar::onScrolledViewChanged()
{
    // For a bar with both parameters, a new view takes its range from them, through the same path
    // as a parameter change. Without them only the bar's own area is updated.
    if (!m_scrolledView.resolve()) return nullptr;
    if (slotParam(m_offsetSlot) && slotParam(m_ratioSlot) && isUIParamActive()) {
        CUpdate whole;
        if (CError* e = onIndexedUIParamUpdate(whole)) return QEL_PASS(e, getFullName());
    }
    if (CViewArea* area = getArea()) area->forceUpdate();
    return nullptr;
}

CError* CScrollerBar::onSwitchSnapshot() { return switchSnapshot(); }

// Ignored during a drag, when the bar itself is the source of the movement and its position must
// not be replaced.
CError* CScrollerBar::onUpdateScroller()
{
    if (m_dragPart != kNoPart) return nullptr;
    if (CError* e = refreshFromView()) return QEL_PASS(e, getFullName());
    // Another hand scrolled the view (the control surface's zoom): the parameters take what it
    // shows, so everything that follows them agrees with the thumb.
    const double offset = m_offset, ratio = m_ratio;
    // The range was copied above so that both writes use it even if a parameter update changes the
    // members in between.
    CUIParam* offsetParam = slotParam(m_offsetSlot);
    CUIParam* ratioParam = slotParam(m_ratioSlot);
    if (!offsetParam || !ratioParam) return nullptr;
    const bool offsetMoved = std::fabs(offsetParam->getNormalizedValue(0, -1)[0] - offset) > 1e-9;
    const bool ratioMoved = std::fabs(ratioParam->getNormalizedValue(0, -1)[0] - ratio) > 1e-9;
    if (ratioMoved) writeParam(m_ratioSlot, ratio);
    // A changed ratio also rewrites the offset, so the pair in the parameters belongs to one state
    // of the view.
    if (offsetMoved || ratioMoved) writeParam(m_offsetSlot, offset);
    return nullptr;
}

// Passes the parameters' range to the view and then reads it back, so the thumb shows what the
// view accepted. Both parameters are needed; with one missing, nothing is applied.
CError* CScrollerBar::onIndexedUIParamUpdate(const CUpdate& update)
{
    // A one-element parameter reports its changes as element 0 of 1: that is the whole value.
    if ((update.count != 0 && update.first > 0) || !m_scrolledView.resolve()) return nullptr;
    CUIParam* offset = slotParam(m_offsetSlot);
    CUIParam* ratio = slotParam(m_ratioSlot);
    if (!offset || !ratio) return nullptr;
    if (CError* e = writeView("ratio-x", "ratio-y", ratio->getNormalizedValue(0, -1)[0])) return QEL_PASS(e, getFullName());
    if (CError* e = writeView("offset-x", "offset-y", offset->getNormalizedValue(0, -1)[0])) return QEL_PASS(e, getFullName());
    return refreshFromView();
}

// ---- Geometry and drawing -----------------------------------------------------------------------

CError* CScrollerBar::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    // Has to be read before the base call, since the test below compares the length before and
    // after the new layout.
    const bool hadLength = length() >= 0.1;
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    // A bar laid out after the view it scrolls (one beside the view, not in it) had no length
    // when the view first reported its ratio: it takes it now.
    if (!hadLength && length() >= 0.1)
        if (CError* e = refreshFromView()) return QEL_PASS(e, getFullName());
    updateGeometry();
    return nullptr;
}

// Converts the fractions to pixels along the axis. Regions 2, 0 and 1 are the thumb's start cap,
// body and end cap; 4 and 3 are the handles at its start and end. For a thumb from 100 to 300 with
// 10-pixel handles, the start edge is hit from 100 to 106, the body to 294 and the end edge to
// 300.
void CScrollerBar::updateGeometry()
{
    const double l = length();
    if (l < 0.1 || !m_scrolledView.resolve()) return;
    const double across = m_vertical ? getTotalRect().width : getTotalRect().height;
    double a[5] = {0, 0, 0, 0, 0};
    for (int32_t i = 1; i < 5; ++i) {
        double w = 0.0, h = 0.0;
        getImageSize(i, true, &w, &h, true);
        a[i] = m_vertical ? h : w;
    }
    // Without resizing the handles count as zero, so their hit rectangles are empty and the body
    // covers the whole thumb.
    const double e3 = m_resizeable ? a[3] : 0.0, e4 = m_resizeable ? a[4] : 0.0;
    const double g3 = m_resizeable ? roundHalfAway(0.6 * a[3]) : 0.0, g4 = m_resizeable ? roundHalfAway(0.6 * a[4]) : 0.0;
    const double t = m_thumbOffset * l, tl = m_thumbRatio * l, end = t + tl;
    auto rect = [&](double start, double len) {
        return m_vertical ? CViewRect{0.0, start, across, len} : CViewRect{start, 0.0, len, across};
    };
    // The real range comes from m_offset and m_ratio, not from the thumb, and takes the middle
    // fifth of the bar's width.
    if (m_realRangeRegion >= 0) {
        const double s = m_offset * l, len = m_ratio * l;
        setRegionRect(m_realRangeRegion, m_vertical ? CViewRect{0.4 * across, s, 0.2 * across, len}
                                                    : CViewRect{s, 0.4 * across, len, 0.2 * across});
    }
    const double p2 = CViewNumbers::snapPixel(t);
    const double p1 = CViewNumbers::snapPixel(end - a[1]);
    const double bodyStart = roundHalfAway((p2 + a[2]) * 128.0) / 128.0;
    setRegionRect(m_regions[2], rect(p2, a[2]));
    setRegionRect(m_regions[1], rect(p1, a[1]));
    setRegionRect(m_regions[0], rect(bodyStart, roundHalfAway(p1 - (p2 + a[2]))));
    setRegionRect(m_regions[4], rect(t, e4));
    setRegionRect(m_regions[3], rect(end - e3, e3));
    m_hitRects[kStartEdge] = rect(t, g4);
    m_hitRects[kBody] = rect(t + g4, tl - g3 - g4);
    m_hitRects[kEndEdge] = rect(end - g3, g3);
    for (int32_t i = 0; i < 5; ++i) {
        // Along the axis at the region's start (the end handle at its end), centred across.
        const int32_t alongAlign = i == 3 ? 1 : -1;
        getAlignedImageCoords(i, true, m_vertical ? 0 : alongAlign, m_vertical ? alongAlign : 0, m_regions[i],
                              &m_imageCoords[i][0], &m_imageCoords[i][1]);
    }
}

// Prepares the images that draw uses later. The colour state has to be selected before each image
// it applies to, and is put back at the end so that no hover state is left behind.
bool CScrollerBar::prepareDraw()
{
    CViewColors* colors = getColors();
    auto select = [&](const char* state) {
        if (colors) colors->selectState(CString(state));
    };
    select(m_hoverPart == kBody ? "Hilite" : "");
    for (int32_t i = 0; i < 3; ++i) prepareImage(m_prepared[i], i, true, false, nullptr, 1.0);
    if (m_resizeable) {
        select(m_hoverPart == kEndEdge ? "Hover" : "");
        prepareImage(m_prepared[3], 3, true, false, nullptr, 1.0);
        select(m_hoverPart == kStartEdge ? "Hover" : "");
        prepareImage(m_prepared[4], 4, true, false, nullptr, 1.0);
    }
    select("");
    return true;
}

void CScrollerBar::draw(CRenderJob& job)
{
    // Only the body gets a true flag, for the bar's own axis, as its region changes length with
    // the thumb; the caps and handles keep the size of their images.
    if (m_prepared[0].layerCount > 0)
        drawPreparedImage(job, m_prepared[0], m_imageCoords[0][0], m_imageCoords[0][1], m_regions[0], !m_vertical,
                          m_vertical);
    // Images 3 and 4 are prepared only for resizeable bars, so the loop must stop at 2 for the
    // others.
    const int32_t last = m_resizeable ? 4 : 2;
    for (int32_t i = 1; i <= last; ++i)
        if (m_prepared[i].layerCount > 0)
            drawPreparedImage(job, m_prepared[i], m_imageCoords[i][0], m_imageCoords[i][1], m_regions[i], false, false);
    if (m_realRangeRegion >= 0) highlightRegion(job, m_realRangeRegion);
}

}  // namespace qel
