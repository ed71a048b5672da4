// What lies under the pointer, published as the surface's "curpos-" attributes for the readout
// views of the definitions, and the two crosshair lines.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Core/QelMath.h"
#include "Other/CColor.h"
#include "UI/CHIDInfo.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CControlSurfaceBase.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"

namespace qel {

namespace {

// t (0..1) through a range: log or linear, bent by its scale power.
double rangeValue(const CMinMax* range, double t)
{
    const double a = range->minimum(), b = range->maximum();
    // A log range with a bound at or below zero has no usable logarithm, so the minimum is
    // returned whatever t is.
    if (range->isLog() && (a <= 0.0 || b <= 0.0)) return a;
    const double p = range->scalePower();
    // The power bends t before it is mapped. A power of 0, or one equal to 1 within rounding,
    // leaves t as it is. With a power of 2, t = 0.25 becomes 0.5.
    if (p != 0.0 && std::fabs(p - 1.0) > (std::fabs(p) + 1.0) * 2.220446049250313e-16) t = std::pow(std::max(0.0, t), 1.0 / p);
    // A log range of 20 to 20000 at t = 0.5 gives 20 * sqrt(1000), about 632; a linear range of
    // -30 to 30 gives 0 there.
    return range->isLog() ? std::exp(std::log(a) + std::log(b / a) * t) : a + (b - a) * t;
}

CString oneDecimal(double v) { return CString::formatFixed(int64_t(roundHalfAway(v * 10.0)), 1); }

// Inactive is what a range shows before the audio side has answered.
bool rangeInactive(CTarget<CMinMax*>& target)
{
    // A range that does not resolve counts as not inactive, so a layer without one does not
    // suspend the readouts.
    CMinMax* range = target.resolve();
    return range && range->hasInactiveBound();
}

}  // namespace

// Finds the nearest note of the equal-tempered scale around A4 = 440 Hz. The name goes to text,
// and the remaining distance in cents, -50 to 50, goes to detune.
void CControlSurfaceBase::formatNoteName(double frequency, CString& text, int32_t* detune)
{
    // The factor is 12 / ln 2, so s counts semitones from 440 Hz: 880 gives 12, and 450 gives
    // about 0.39, which ends as A4 with a detune of 39.
    const double s = std::log(frequency / 440.0) * 17.312340490667562;
    const int32_t b = int32_t(roundHalfAway(s));
    // Remainders of negative numbers are zero or negative, so notes below A4 are shifted by one
    // before the remainder and by 11 after it to land in 0 to 11: b = -1 gives 11 (G#), b = -9
    // gives 3 (C).
    const int32_t index = b >= 0 ? b % 12 : (b + 1) % 12 + 11;
    const char letter[2] = {"AABCCDDEFFGG"[index], 0};
    text = CString(letter);
    if (" #  # #  # #"[index] == '#') text.append("#");
    // The octave number changes at C, not at A, and division truncates toward zero, hence two
    // formulas: b = 3 gives C5, b = -9 gives C4 and b = -10 gives B3.
    text.append(CString::fromInt(b >= 0 ? (b + 9) / 12 + 4 : (b - 2) / 12 + 4, 1, 10));
    *detune = int32_t(roundHalfAway((s - b) * 100.0));
}

void CControlSurfaceBase::colorToRgb255(const double rgb[3], int32_t* red, int32_t* green, int32_t* blue)
{
    int32_t* out[3] = {red, green, blue};
    for (int32_t i = 0; i < 3; ++i) *out[i] = int32_t(roundHalfAway(CViewNumbers::clamp01(rgb[i]) * 255.0));
}

// Picks a point or a position, publishes its texts as attributes and places the crosshair lines
// last. An error from an attribute ends the run at once, with the attributes before it already
// updated.
CError* CControlSurfaceBase::updateReadouts()
{
    // The lower bound of 1.1 keeps w - 1 and h at about 0.1 or more, because both serve as
    // divisors below.
    double w = std::max(1.1, m_plot[2]), h = std::max(1.1, m_plot[3]) - 1.0;
    const bool exportX = getAttrBool("is-export-x"), exportY = getAttrBool("is-export-y");
    const bool exportBW = getAttrBool("is-export-bw"), exportDyn = getAttrBool("is-export-dyn");
    // With no export flag or no layer just the lines are removed; the attributes keep their last
    // values.
    if ((!exportX && !exportY && !exportBW && !exportDyn) || m_layers.isEmpty()) {
        clearRegionRect(m_crosshairRegion[0]);
        clearRegionRect(m_crosshairRegion[1]);
        return nullptr;
    }
    // Off the view until a step places them.
    CViewRect horizontal{0.0, -1.0, 0.0, 1.0}, vertical{-1.0, 0.0, 1.0, 0.0};
    double cx = 0.0, cy = 0.0;
    getCursorPos(&cx, &cy, false, true);
    const bool hidden = m_mouseOutside || m_panActive;

    // A hovered segment pulls the position onto itself. While a segment is pressed its anchor is
    // used instead, and h is then the full plot height without the one taken off above.
    if (m_pressedSegment < 0) {
        if (m_hoveredSegment >= 0 && m_hoveredSegment < m_segments.count()) {
            double px = cx, py = cy, length = 0.0;
            projectOnSegment(m_segments[m_hoveredSegment], cx, cy, &px, &py, &length);
            cx = px;
            cy = py;
        }
    } else if (double ax = 0.0, ay = 0.0; getPressedAnchor(&ax, &ay)) {
        cx = ax;
        cy = ay;
        h = std::max(1.1, m_plot[3]);
    }

    // The first match wins: the sweep's main point, then the hovered point, then the current point
    // during a drag that is not a rectangle drag. With no point, the readouts fall back to the
    // snap-add target or the position found above.
    CPointRef point;
    if (m_sweep.isActive())
        point = m_sweep.mainPoint;
    else if (m_hoveredPoint.isSet())
        point = m_hoveredPoint;
    else if (m_currentPoint.isSet() && m_dragInfo.isActive() && !m_rectDrag)
        point = m_currentPoint;
    const CPoint* p = getPoint(point);
    if (!p) point = CPointRef();
    const int32_t layerIndex = p ? point.layer : m_currentLayer;
    CLayer* l = layer(layerIndex);
    if (!l) return nullptr;
    auto param = [&](int32_t which) { return l->params[which]; };
    auto bridged = [&](int32_t which) { return param(which) ? param(which)->bridge() : nullptr; };
    auto inactive = [&](int32_t which) { return param(which) && !param(which)->isActive(); };

    if (!hidden) {
        // Each export flag tests its own sources, so an inactive y parameter does not stop a
        // surface that exports x alone.
        const bool suspendX = exportX && ((bridged(kParamXY) && inactive(kParamXY)) || (bridged(kParamX) && inactive(kParamX)) ||
                                          rangeInactive(l->xRange));
        // A y parameter waiting for its bridge does not hide the frequency; one bound to
        // nothing at all does.
        const bool suspendY = exportY && ((bridged(kParamXY) && inactive(kParamXY)) ||
                                          (param(kParamY) && !bridged(kParamY) && inactive(kParamY)) ||
                                          rangeInactive(l->yRange) || rangeInactive(l->yAltRange));
        const bool suspendBW = exportBW && p && inactive(kParamBW);
        if (suspendX || suspendY || suspendBW) {
            // The readouts are hidden and the run stops here, before a text is made from values
            // that are not active yet.
            for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values", "curpos-hide-td-values"})
                if (CError* e = setAttrIntChecked(name, 1)) return QEL_PASS(e, getFullName());
            clearRegionRect(m_crosshairRegion[0]);
            clearRegionRect(m_crosshairRegion[1]);
            return nullptr;
        }
    }

    // x comes from the point, else from the snap-add target, where 0, 0 means there is none, else
    // from the position. A position 50 into a plot 101 wide gives 50 / 100 = 0.5.
    if (!hidden && exportX) {
        double m;
        if (p)
            m = p->x;
        else if (m_snapAdd[0] != 0.0 || m_snapAdd[1] != 0.0)
            m = m_snapAdd[0];
        else
            m = CViewNumbers::clamp01((cx - m_plot[0]) / (w - 1.0));
        vertical.x = (w - 1.0) * m + m_plot[0];
        vertical.height = viewHeight();
        CMinMax* range = l->xRange.resolve();
        // Without a range f is 1.0: the x text stays empty, but a note is still formatted and
        // published.
        const double f = range ? rangeValue(range, m) : 1.0;
        CString text, note;
        int32_t detune = 0;
        // The xy parameter's converter goes before that of the x parameter; with neither bridged,
        // the general frequency text is used.
        if (range) {
            if (CParamBridge* b = bridged(kParamXY) ? bridged(kParamXY) : bridged(kParamX))
                b->formatPlain(text, 0, 0, f);
            else
                text = CAudioParamConverterFreq::freqToText(0, f);
        }
        formatNoteName(f, note, &detune);
        if (CError* e = setAttr(CString("curpos-x"), text, true)) return QEL_PASS(e, getFullName());
        if (CError* e = setAttr(CString("curpos-note"), note, true)) return QEL_PASS(e, getFullName());
        if (CError* e = setAttr(CString("curpos-detune"), CString::fromInt(detune, 1, 10), true)) return QEL_PASS(e, getFullName());
    }

    // Describes the current point and not the pointer, so it is published even with the pointer
    // outside or x not exported.
    if (const CPoint* current = getPoint(m_currentPoint); current && m_currentPoint.isSet())
        if (CError* e = setAttrDouble(CString("curpos-x-norm"), current->x)) return QEL_PASS(e, getFullName());

    // Stays at -1 when no y readout is made, which the alignment step below takes as no position.
    double level = -1.0;
    if (!hidden && exportY) {
        if (p)
            level = m_glueValid ? p->gluedY : p->y;
        else if (m_snapAdd[0] != 0.0 || m_snapAdd[1] != 0.0)
            level = m_snapAdd[1];
        else
            level = CViewNumbers::clamp01(1.0 - (cy - m_plot[1]) / h);
        horizontal.width = viewWidth();
        // Window y grows downward, so level 1 is the top of the plot. The line of an anchor point
        // does not follow its level but lies 15 scaled units above the lower end.
        horizontal.y = p && p->kind == kKindAnchor ? m_plot[1] + h - 15.0 * windowScale() : (1.0 - level) * h + m_plot[1];

        CString text;
        // The converters take the parameter's own normalised value, y being component 1 of the xy
        // parameter but component 0 of a separate y parameter. The plain range takes the view's
        // level instead.
        const double u = viewToParam(1, layerIndex, level);
        if (CParamBridge* xy = bridged(kParamXY))
            xy->formatNormalized(text, 1, 0, u);
        else if (CParamBridge* y = bridged(kParamY))
            y->formatNormalized(text, 0, 0, u);
        else if (CMinMax* range = l->yRange.resolve())
            text = oneDecimal(rangeValue(range, level));

        // The spectrum's level: the level range over the view that spans it (without one, this
        // surface's plot).
        CString spectrumText;
        if (CMinMax* alt = l->yAltRange.resolve()) {
            CView* over = m_scrollerYAlt.resolve();
            double y = 0.0, span = 0.0;
            if (over) {
                span = over->getTotalRect().height;
                // The point's offset is moved from this surface's origin to that of the other
                // view, while the pointer is asked for in that view directly. The point's own y is
                // used here, not the glued height.
                if (p) {
                    y = (1.0 - p->y) * h + m_plot[1] + areaY() - over->getTotalRect().y;
                } else {
                    double ox = 0.0;
                    over->getCursorPos(&ox, &y, false, true);
                }
            } else {
                span = h + 1.0;
                y = p ? (1.0 - p->y) * h : cy - m_plot[1];
            }
            // A view one unit high would divide by zero and reads as t = 0. Otherwise y = 50 in a
            // span of 201 gives 1 - 50 / 200 = 0.75.
            const double t = span - 1.0 == 0.0 ? 0.0 : CViewNumbers::clamp01(1.0 - y / (span - 1.0));
            spectrumText = oneDecimal(rangeValue(alt, t));
        }
        // Ctrl shows the text even where the attribute keeps it off.
        const bool shown = getAttrBool("is-gain-shown") || getHIDInfo().isCtrl;
        if (CError* e = setAttr(CString("curpos-y"), shown ? text : CString::empty(), true)) return QEL_PASS(e, getFullName());
        if (CError* e = setAttrDouble(CString("curpos-y-opacity"), shown && !text.isEmpty() ? 1.0 : 0.0))
            return QEL_PASS(e, getFullName());
        // A transparent caption still takes its room in the row: hidden, it leaves none.
        if (CError* e = setAttrIntChecked("curpos-y-hidden", shown && !text.isEmpty() ? 0 : 1)) return QEL_PASS(e, getFullName());
        if (CError* e = setAttr(CString("curpos-y-alt"), spectrumText, true)) return QEL_PASS(e, getFullName());
    }

    const struct {
        bool on;
        int32_t which;
        const char *text, *opacity, *hide;
    } bands[] = {{exportBW, kParamBW, "curpos-bw", "curpos-bw-opacity", "curpos-bw-hidden"},
                 {exportDyn, kParamDyn, "curpos-dyn", "curpos-dyn-opacity", "curpos-dyn-hidden"}};
    // Both texts need a point and a bridged parameter. Without them an empty text is published,
    // which also sets the opacity to 0 and hides the caption.
    for (const auto& band : bands) {
        if (hidden || !band.on) continue;
        CString text;
        if (CParamBridge* b = bridged(band.which); b && p)
            b->formatNormalized(text, 0, 0, band.which == kParamBW ? p->bandwidth : p->dynamics);
        if (CError* e = setAttr(CString(band.text), text, true)) return QEL_PASS(e, getFullName());
        if (CError* e = setAttrDouble(CString(band.opacity), text.isEmpty() ? 0.0 : 1.0)) return QEL_PASS(e, getFullName());
        if (CError* e = setAttrIntChecked(band.hide, text.isEmpty() ? 1 : 0)) return QEL_PASS(e, getFullName());
    }

    // The readout row leaves the edge the pointer approaches, or stays at the top when fixed.
    const bool bottom = getAttrString("curpos-alignment") == CString("bottom");
    // The flags cannot both be set: toTop needs the row at the bottom, toBottom needs it
    // elsewhere. A row already in place is therefore not written again.
    bool toTop = false, toBottom = false;
    if (getAttrBool("is-readout-position-fixed")) {
        toTop = bottom;
    } else if (level >= 0.0) {
        // With a clip from 0 to 200, wy = 180 moves a bottom row to the top, as 180 > 170, and wy
        // = 20 sends it back down, as 20 < 30.
        const double top = getClipRect().y, end = top + getClipRect().height;
        const double wy = (1.0 - level) * viewHeight() + areaY();
        toTop = bottom && wy > end - 30.0;
        toBottom = !bottom && wy < top + 30.0;
    }
    if (toTop || toBottom)
        if (CError* e = setAttr(CString("curpos-alignment"), CString(toTop ? "top" : "bottom"), true)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrIntChecked("curpos-hide-labels", hidden ? 1 : 0)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrIntChecked("curpos-hide-spectrum", hidden ? 1 : 0)) return QEL_PASS(e, getFullName());

    // The current point is either in the current layer (own) or in another one (other). An index
    // past the layer's point count sets neither, so both groups of values are hidden.
    bool own = false, other = false;
    if (m_currentPoint.isSet()) {
        int32_t count = 0, maximum = 0;
        if (CError* e = getPointCount(m_currentPoint.layer, &count, &maximum, -1)) return QEL_PASS(e, getFullName());
        if (m_currentPoint.point < count) {
            own = m_currentPoint.layer == m_currentLayer;
            other = !own;
        }
    }
    if (CError* e = setAttrIntChecked("curpos-hide-values", own ? 0 : 1)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttrIntChecked("curpos-hide-td-values", other ? 0 : 1)) return QEL_PASS(e, getFullName());
    if (own || other) {
        for (int32_t i = 0; i < m_drawnCount; ++i) {
            const CDrawnPoint* d = m_drawn[i];
            if (d->ref != m_currentPoint) continue;
            CString color = d->colorName;
            // Colorized bands take their hue from the horizontal place in the view: a quarter of
            // the width gives hue 0.25. Points in the off colour keep their colour name.
            if (m_colorizedBands && viewWidth() > 0.0 && !d->isOffColor) {
                double rgb[3] = {0.0, 0.0, 0.0};
                CColor::hueToRGB(rgb[0], rgb[1], rgb[2], (d->windowX - areaX()) / viewWidth());
                int32_t r = 0, g = 0, b = 0;
                colorToRgb255(rgb, &r, &g, &b);
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%02x%02x%02x", unsigned(r), unsigned(g), unsigned(b));
                color = CString(hex);
            }
            if (CError* e = setAttr(CString("curpos-active-color"), color, true)) return QEL_PASS(e, getFullName());
            break;
        }
    }

    // The parameter gets the point's index plus one, which leaves 0 to mean no point.
    if (CUIParam* hover = param(kParamHover)) {
        CUIParamValue v;
        v[0] = p ? point.point + 1 : 0;
        if (CError* e = hover->setValue(0, -1, v)) return QEL_PASS(e, getFullName());
    }
    // A line that no step above placed still has its starting rectangle outside the view, so a
    // pointer that left takes the lines away too.
    setRegionRect(m_crosshairRegion[0], horizontal);
    setRegionRect(m_crosshairRegion[1], vertical);
    return nullptr;
}

// Publishes the level difference between two spectrum curves at the pointer's column, as second
// minus main: -24.5 against -30 gives 5.5.
CError* CControlSurfaceBase::updateDbDelta()
{
    CSpectrumContainer* container = m_spectrumContainer.resolve();
    if (!container) return nullptr;
    bool shown = false;
    CSpectrum* a = container->mainSlot().primary;
    if (!m_mouseOutside && !m_panActive && a && a->hasData()) {
        // The extra group's curve counts only while it shows another group than the main one.
        CSpectrum* b = container->underlaySlot().primary;
        // An underlay that is absent, has no data or shows the main curve's own group is replaced
        // by the main slot's secondary curve, which must hold data too.
        if (!b || !b->hasData() || b->groupIndex() == a->groupIndex()) b = container->mainSlot().secondary;
        if (b && b->hasData()) {
            double cx = 0.0, cy = 0.0;
            getCursorPos(&cx, &cy, true, true);
            const int32_t column = int32_t(roundHalfAway(cx));
            const double delta = b->levelAtColumn(column) - a->levelAtColumn(column);
            if (CError* e = setAttr(CString("curpos-db-delta"), oneDecimal(delta), true)) return QEL_PASS(e, getFullName());
            shown = true;
        }
    }
    // Hidden, the last text stays: only its holder turns transparent.
    if (CError* e = setAttrDouble(CString("curpos-db-delta-opacity"), shown ? 1.0 : 0.0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
