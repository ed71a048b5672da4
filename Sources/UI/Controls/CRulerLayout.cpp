// The ruler's layout pass: scale ends from the ruled view, hairline points and tick positions,
// and the labels as captions of the label area or as readout views.
#include <algorithm>
#include <cmath>

#include "Core/QelMath.h"
#include "UI/CCaptionText.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"

namespace qel {

namespace {

constexpr double kLayoutEps = CRulerScale::kEpsilon;

// Inside [lo, hi], an end within rounding counting as inside.
bool within(double c, double lo, double hi)
{
    // The tolerance grows with the size of the two numbers compared, so a tick at the far end of a
    // long view isn't lost to rounding.
    const bool aboveLo = c >= lo || std::fabs(c - lo) <= kLayoutEps * (std::fabs(c) + std::fabs(lo));
    const bool belowHi = c <= hi || std::fabs(c - hi) <= kLayoutEps * (std::fabs(c) + std::fabs(hi));
    return aboveLo && belowHi;
}

// The text before the first ';' (short) or after it (long); the whole text without one.
CString labelForm(const CString& text, bool useLong)
{
    // Only the first ';' splits: "Left;1" gives "Left" or "1", and "a;b;c" has the long form
    // "b;c".
    const int at = text.findChar(';');
    if (at < 0) return text;
    return useLong ? CString::substring(text, at + 1) : CString::substring(text, 0, at);
}

// The width of a label's text in the ruler's font at the window scale.
double textWidth(CFontObject* font, double scale, const CString& text)
{
    // A throwaway caption measures the text, so the width comes from the same code that later
    // measures the real label.
    CCaptionText probe;
    probe.font = font;
    probe.scale = scale;
    probe.text = text;
    double w = 0.0, h = 0.0;
    probe.measure(w, h, false);
    return w;
}

// The least room between two channel labels of the same row, in design pixels.
constexpr double kLabelGap = 2.0;

}  // namespace

// Tries the names in one row, then in more rows up to m_labelRows, and goes through the same rows
// again with the numbers. All labels share one form and one box length.
int32_t CRuler::channelLabelRows(bool& useLong, double& boxAlong)
{
    const CRulerScale& s = m_scale;
    const double ws = windowScale();
    const int32_t labels = s.labelCount();
    double pitch = 0.0;
    for (int32_t i = 1; i < labels; ++i) {
        // The closest pair of neighbours decides: labels at 0, 40 and 70 give a pitch of 30. With
        // fewer than two labels it stays 0.
        const double d = std::fabs(s.label(i).position - s.label(i - 1).position);
        pitch = i == 1 ? d : std::min(pitch, d);
    }
    const double gap = kLabelGap * ws;
    // The fewest rows in which the widest text of a form keeps its room from its neighbours.
    const auto rowsFor = [&](bool numbers) {
        double widest = 0.0;
        for (int32_t i = 0; i < labels; ++i) widest = std::max(widest, textWidth(m_font, ws, labelForm(s.label(i).text, numbers)));
        // A single label has no neighbour to collide with, so one row is enough however wide its
        // text is.
        if (labels < 2) return int32_t(1);
        // placeLabels puts label i in row i % rows, so neighbours within a row are at least r
        // pitches apart. With a widest text of 50, a gap of 2 and a pitch of 30, one row fails (52
        // > 30) and two rows fit (52 <= 60).
        for (int32_t r = 1; r <= m_labelRows; ++r)
            if (widest + gap <= r * pitch) return r;
        // 0 is no row count but the sign that this form doesn't fit in the rows allowed.
        return int32_t(0);
    };
    // The names where they fit, else the numbers.
    useLong = false;
    int32_t rows = rowsFor(false);
    if (rows == 0) {
        useLong = true;
        rows = rowsFor(true);
    }
    // Not even the numbers fit: they are shown all the same, spread over as many rows as the ruler
    // may take.
    if (rows == 0) rows = m_labelRows;
    // One row keeps the box the ruler was given; more give each label the columns up to its
    // next neighbour in its row.
    boxAlong = rows == 1 ? s.labelSize * ws : std::max(s.labelSize * ws, rows * pitch - gap);
    return rows;
}

// Copies the range and the geometry into the scale before layoutTicks, then turns the resulting
// ticks into window coordinates and hands the labels to placeLabels. Null can also mean that no
// layout was done, because the ruled view or an area isn't there yet; no event is sent then.
CError* CRuler::buildLayout()
{
    CView* ruled = m_ruledView.resolve();
    if (!ruled || !ruled->getArea() || !getArea()) return nullptr;
    CRulerScale& s = m_scale;
    // Without a range object the scale keeps the limits it had before.
    if (CMinMax* range = m_range.resolve()) {
        s.isLog = range->isLog();
        s.power = range->scalePower();
        s.min = range->minimum();
        s.max = range->maximum();
    }
    const double ws = windowScale();
    s.windowScale = ws;
    const CViewRect f = ruled->getArea()->getTotalRect();
    const CViewRect v = ruled->getArea()->getClipRect();
    const int32_t placement = getArea()->getPlacement();
    m_vertical = placement == CViewArea::kLeft || placement == CViewArea::kRight;

    // A maxed ruler takes no room of its own, as its labels lie over the ruled view. Otherwise a
    // horizontal ruler of size 20 at window scale 1.5 with 2 rows is 60 high; the row count is the
    // one the previous pass found.
    const double thickness = m_maxed ? 0.0 : m_rulerSize * ws * (m_vertical ? 1 : m_labelRowsShown);
    if (m_vertical)
        getArea()->setFixedWidth(thickness);
    else
        getArea()->setFixedHeight(thickness);
    if (!m_externallyPositioned) {
        // pos0 is the end of the maximum and pos1 that of the minimum, so values rise upwards or
        // to the right. A view 200 wide gets 199 and 0, its last and first pixel.
        s.pos0 = m_vertical ? 0.0 : f.width - 1.0;
        s.pos1 = m_vertical ? f.height - 1.0 : 0.0;
    }
    // The scale counts from the start of the ruled view, not of the window: a view at y 100,
    // clipped to 200 pixels from y 130, is visible from 30 to 230.
    s.visibleLo = m_vertical ? v.y - f.y : v.x - f.x;
    s.visibleHi = s.visibleLo + (m_vertical ? v.height : v.width);
    // The lookup is repeated on each pass until it finds a parameter; a found one is kept.
    if (!s.lineCountParam) {
        const CString& path = getAttrString("line-count-ui-param");
        s.lineCountParam = path.isEmpty() ? nullptr : dynamic_cast<CUIParam*>(findObject(path));
    }
    if (!s.rulerScaleParam && isIndexed() && isUIParamActive()) s.rulerScaleParam = slotParam(m_scaleSlot);
    s.layoutTicks();

    m_hairlinePoints.clear();
    m_tickPositions.clear();
    // Tick positions count from the start of the whole ruled view, so adding this offset makes
    // them window coordinates, comparable with the clipped range.
    const double along = m_vertical ? f.y : f.x;
    const double visibleStart = m_vertical ? v.y : v.x;
    const double visibleEnd = visibleStart + (m_vertical ? v.height : v.width);
    // Hairlines start at the edge where the ruler meets the visible part of the view: its left or
    // top edge unless the placement is right or bottom.
    double across = m_vertical ? v.x : v.y;
    if (placement == CViewArea::kRight) across = v.x + v.width;
    if (placement == CViewArea::kBottom) across = v.y + v.height;
    const int32_t a = CViewNumbers::roundToInt(CViewNumbers::snapPixel(across));
    for (const auto& level : s.ticks) {
        for (const CRulerTick& t : level.value) {
            const double c = t.position + along;
            if (!within(c, visibleStart, visibleEnd)) continue;
            const int32_t at = CViewNumbers::roundToInt(CViewNumbers::snapPixel(c));
            // The hairline goes to a whole pixel, while the tick position stored below keeps the
            // unsnapped coordinate.
            m_hairlinePoints[level.key].append(m_vertical ? CPoint{a, at} : CPoint{at, a});
            if (!t.minor) m_tickPositions[level.key].append(c);
        }
    }
    // This has to come after layoutTicks, which sets up the labels, and before placeLabels, which
    // then hides leftover readouts or removes leftover captions.
    if (!m_showLabels) s.clearLabels();
    if (CError* e = placeLabels(ruled, along)) return QEL_PASS(e, getFullName());
    // Sent last, so that a listener reading the hairline points or tick positions gets those of
    // this pass. An error in placeLabels returns before it.
    if (CError* e = sendEvent(CString("hairlines-update"))) return QEL_PASS(e, getFullName());
    invalidate();
    return nullptr;
}

// First matches the number of readouts or captions to the labels, then picks one text form and box
// size for all, places each label, and finally sizes the label area around the captions. It reads
// the ruled view's area unchecked, so the caller must have made sure there is one.
CError* CRuler::placeLabels(CView* ruled, double along)
{
    CRulerScale& s = m_scale;
    const double ws = windowScale();
    const int32_t labels = s.labelCount();
    CRulerArea* area = m_labelReadoutMode ? nullptr : m_labelArea.required ? m_labelArea.get() : m_labelArea.resolve();
    if (m_labelReadoutMode) {
        // Surplus readouts are only made transparent and stay in the list, ready for a later pass
        // with more labels.
        for (int32_t i = labels; i < m_labelReadouts.count(); ++i) labelReadout(i)->setOpacity(0.0);
        while (m_labelReadouts.count() < labels) {
            CAttrMap params;
            params.setInt("element", m_labelReadouts.count());
            params.setInt("opacity", 0);
            params.setString("title", CString());
            params.setString("tab-group", getAttrString("tab-group"));
            if (m_vertical) params.setString("text-alignment-v", CString("center"));
            params.setString("virtual-keyboard-tag", getAttrString("virtual-keyboard-tag"));
            // A readout and its title are listed together or not at all (out of memory the
            // ruler shows the labels it has readouts for).
            const int32_t titles = m_labelReadoutTitles.count();
            m_labelReadoutTitles.addNew();
            // An unchanged count is how a failed append shows, and no child has been created yet
            // at this point.
            if (m_labelReadoutTitles.count() == titles) break;
            CView* made = nullptr;
            CError* e = createChild(&made, m_labelReadoutTag, CString("label"), true, &params, nullptr);
            if (made && !m_labelReadouts.append(made)) {
                made->release();
                made = nullptr;
            }
            // The title slot goes before an error is returned, so index i keeps meaning the same
            // label in both lists after a failure too.
            if (!made) m_labelReadoutTitles.remove(titles);
            if (e) return QEL_PASS(e, getFullName());
            if (!made) break;
        }
    } else if (area) {
        while (area->captionCount() > labels) area->removeCaption(0);
        // Captions of earlier passes are reused. The owner, colour slot, alignment and gap are set
        // just once, on creation, while text, font, scale and box are renewed below for each
        // visible label.
        while (area->captionCount() < labels) {
            CCaptionText* c = area->addCaption();
            // Out of memory the ruler shows the labels it has room for.
            if (!c) break;
            c->ownerView = area;
            // Slot 0 is the one that CRulerArea::init points at "text-color".
            c->textColorSlot = 0;
            c->alignH = m_labelAlign;
            c->alignV = m_vertical ? 0 : -1;
            c->rightGap = 2.0;
            c->scale = ws;
        }
    }

    const CViewRect f = ruled->getArea()->getTotalRect();
    const CViewRect v = ruled->getArea()->getClipRect();
    const CViewRect r = getArea()->getTotalRect();
    const int32_t placement = getArea()->getPlacement();
    const double lb = s.labelSize * ws, rb = m_rulerSize * ws;

    // Labels that aren't channel labels show the text after the ';', or the whole text if they
    // have none.
    bool useLong = true;
    int32_t rows = 1;
    double boxAlong = lb;
    if (m_channelLabels && m_font && labels > 0 && m_labelRows > 1 && !m_vertical) {
        rows = channelLabelRows(useLong, boxAlong);
    } else if (m_channelLabels && m_font && labels > 0) {
        // Starts with the short form; the first label that doesn't suit it switches all of them to
        // the long form and ends the loop, so the two forms never mix.
        useLong = false;
        for (int32_t i = 0; i < labels && !useLong; ++i) {
            const CString shortText = labelForm(s.label(i).text, false);
            // Texts of no or one character never force the long form. On a vertical ruler two
            // characters are enough to do so; on a horizontal one the text must be wider than its
            // box.
            if (shortText.length() < 2) continue;
            if (m_vertical) {
                useLong = true;
                continue;
            }
            useLong = textWidth(m_font, ws, shortText) > lb;
        }
    }
    // The ruler size runs across the ruler and the label size along it, so width and height swap
    // roles with the direction.
    const double boxW = m_vertical ? rb : boxAlong, boxH = m_vertical ? boxAlong : rb;
    const double roundW = roundHalfAway(boxW), roundH = roundHalfAway(boxH);
    const bool boxDegenerate = roundW < 1e-5 || roundH < 1e-5;

    CViewRect bounds;
    bool hasBounds = false, showMin = false, showMax = false;
    CView* minReadout = m_minReadout.resolve();
    CView* maxReadout = m_maxReadout.resolve();
    const double visibleStart = m_vertical ? v.y : v.x;
    const double visibleEnd = visibleStart + (m_vertical ? v.height : v.width);
    // Out of memory there may be fewer readouts or captions than labels.
    const int32_t shown = std::min(labels, m_labelReadoutMode ? m_labelReadouts.count() : area ? area->captionCount() : labels);
    for (int32_t i = 0; i < shown; ++i) {
        const CRulerLabel& label = s.label(i);
        CView* readout = m_labelReadoutMode ? labelReadout(i) : nullptr;
        CCaptionText* caption = !m_labelReadoutMode && area ? area->caption(i) : nullptr;
        const CString text = labelForm(label.text, useLong);
        // The label moves to the nearest tick of any level so that text and hairline line up: with
        // ticks at 100 and 120, a label at 101.5 goes to 100. Without ticks it keeps its own
        // position.
        double snapped = label.position, nearest = 999999.0;
        for (const auto& level : s.ticks)
            for (const CRulerTick& t : level.value) {
                const double d = std::fabs(t.position - label.position);
                if (d < nearest) {
                    nearest = d;
                    snapped = t.position;
                }
            }
        const double c = snapped + along;
        // A caption out of view stays in the list with empty text, because caption i must go on
        // matching label i. Skipping the rest also keeps its box out of the bounds and leaves the
        // end readouts alone.
        if (!within(c, visibleStart, visibleEnd)) {
            if (readout) readout->setOpacity(0.0);
            if (caption) caption->text.clear();
            continue;
        }
        // Centres the box on the tick: at c = 200 a box 15 long starts at 193.
        const double alongOrigin = c - std::floor(boxAlong * 0.5);
        const double shift = m_labelShift * ws, outside = (m_labelShift + m_rulerSize) * ws;
        double acrossOrigin;
        if (m_vertical) {
            const bool right = placement == CViewArea::kRight;
            // Maxed labels lie inside the view's edge, others outside it. With a shift of 2, a
            // size of 30, scale 1 and a left edge at 100, the box starts at 102 when maxed and
            // otherwise at 68, ending 2 pixels before the view.
            acrossOrigin = m_maxed ? (right ? v.x + v.width - outside : v.x + shift)
                                   : (right ? v.x + v.width + shift : v.x - outside);
        } else {
            const bool bottom = placement == CViewArea::kBottom;
            acrossOrigin = m_maxed ? (bottom ? v.y + v.height - outside : v.y + shift)
                                   : (bottom ? v.y + v.height + shift : v.y - outside);
        }
        // A row below (or above, for a ruler over its view) the first for every other label.
        if (rows > 1) acrossOrigin += (placement == CViewArea::kTop ? -rb : rb) * (i % rows);
        const double x = m_vertical ? acrossOrigin : alongOrigin;
        const double y = m_vertical ? alongOrigin : acrossOrigin;
        if (readout) {
            // The title is set only when it differs from the one last given, which spares
            // unchanged readouts an attribute update on each layout.
            if (text != m_labelReadoutTitles[i]) {
                m_labelReadoutTitles[i] = text;
                if (CError* e = readout->setAttr(CString("title"), text, true)) return QEL_PASS(e, getFullName());
            }
            readout->getArea()->setFixedWidth(boxW);
            readout->getArea()->setFixedHeight(boxH);
            readout->getArea()->setOuterBorderLeft(x);
            readout->getArea()->setOuterBorderTop(y);
        } else if (caption) {
            caption->text = text;
            caption->font = m_font;
            caption->scale = ws;
            // Text, font and scale must be in place before this call, as the measured size depends
            // on them.
            caption->measure(caption->textWidth, caption->textHeight, false);
            caption->boxX = roundHalfAway(x);
            caption->boxY = roundHalfAway(y);
            caption->boxWidth = roundW;
            caption->boxHeight = roundH;
            if (!boxDegenerate) {
                const CViewRect box{caption->boxX, caption->boxY, roundW, roundH};
                // The first box replaces the empty bounds, since a union with a rectangle at 0, 0
                // would stretch the area to the window's origin. After that, boxes from 10 to 40
                // and from 50 to 80 give a start of 10 and a width of 70.
                if (!hasBounds || bounds.width < 1e-5 || bounds.height < 1e-5) {
                    bounds = box;
                } else {
                    const double l = std::min(bounds.x, box.x), t = std::min(bounds.y, box.y);
                    const double rr = std::max(bounds.x + bounds.width, box.x + box.width);
                    const double bb = std::max(bounds.y + bounds.height, box.y + box.height);
                    bounds = CViewRect{l, t, rr - l, bb - t};
                }
                hasBounds = true;
            }
        }
        if (m_maxed) {
            // A maxed label may stick out of the whole ruled view by up to 30 percent of its box:
            // with a box 20 high, 5 pixels are tolerated and 7 hide it.
            const bool hidden = m_vertical ? (y - f.y < -0.3 * boxH || y + boxH - (f.y + f.height) > 0.3 * boxH)
                                           : (x - f.x < -0.3 * boxW || x + boxW - (f.x + f.width) > 0.3 * boxW);
            if (readout) readout->setOpacity(hidden ? 0.0 : 1.0);
            if (caption && hidden) caption->text.clear();
        }
        if (minReadout && maxReadout) {
            // The label's own position is compared here, not the one snapped to a tick, because
            // pos0 and pos1 are the scale's exact ends.
            const bool atMax = std::fabs(label.position - s.pos0) <= kLayoutEps * (std::fabs(label.position) + std::fabs(s.pos0));
            const bool atMin = std::fabs(label.position - s.pos1) <= kLayoutEps * (std::fabs(label.position) + std::fabs(s.pos1));
            for (int k = 0; k < 2; ++k) {
                if (!(k == 0 ? atMax : atMin)) continue;
                CView* target = k == 0 ? maxReadout : minReadout;
                // The end readouts take the place of the label at their end, with its window
                // position turned into an offset from the ruler's own origin.
                double px = x - r.x, py = y - r.y, width = boxW;
                if (m_maxed) {
                    (m_vertical ? px : py) -= m_readoutOffsetInside * ws;
                    (m_vertical ? py : px) += (k == 0 ? m_readoutOffsetMax : m_readoutOffsetMin) * ws;
                    width = boxW + m_readoutWidthIncr * ws;
                }
                target->getArea()->setFixedWidth(width);
                target->getArea()->setOuterBorderLeft(px);
                target->getArea()->setOuterBorderTop(py);
                // Both readouts are positioned on every pass that shows a label at their end, but
                // become visible only while the ruler is hovered or its edit box is open.
                if (m_editBoxShown || m_hovered) (k == 0 ? showMax : showMin) = true;
            }
        }
    }
    // The ruler grows by the rows its labels took; the next layout pass gives it that thickness.
    if (rows != m_labelRowsShown) {
        m_labelRowsShown = rows;
        // A maxed ruler keeps its thickness of 0, and rows don't apply to a vertical one.
        if (!m_maxed && !m_vertical) getArea()->setFixedHeight(m_rulerSize * ws * rows);
    }
    // A readout whose end has no visible label was not placed in this pass, so it is hidden even
    // during hovering.
    if (minReadout) minReadout->setOpacity(showMin ? 1.0 : 0.0);
    if (maxReadout) maxReadout->setOpacity(showMax ? 1.0 : 0.0);
    if (!m_labelReadoutMode && area && area->getArea()) {
        CViewArea* la = area->getArea();
        // The label area just encloses the caption boxes; with none it shrinks to nothing.
        la->setFixedWidth(hasBounds ? bounds.width : 0.0);
        la->setFixedHeight(hasBounds ? bounds.height : 0.0);
        la->setOuterBorderLeft(hasBounds ? bounds.x : 0.0);
        la->setOuterBorderTop(hasBounds ? bounds.y : 0.0);
        area->invalidate();
    }
    return nullptr;
}

}  // namespace qel
