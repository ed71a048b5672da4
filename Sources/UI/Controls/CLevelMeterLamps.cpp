// The segment meter's lamp layout (lamp count and pitch, columns, the ends of the value scale),
// its lamp images (a shaded grey mask per lamp, tinted into a strip of every lamp in its zone
// colour) and its frame: runs of lamps at one brightness drawn as clipped pieces of the strip,
// peak lamps and threshold lines. Layout and preparing on the UI thread; `draw` on workers.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Core/CArray.h"
#include "Core/CError.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CRenderJob.h"
#include "UI/CViewColors.h"
#include "UI/CValueList.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CLevelMeter.h"

#include "UI/CValueList.h"

namespace qel {

namespace {

using CN = CViewNumbers;
constexpr double kLampEps = CN::kEpsilon;

int32_t roundInt(double v) { return CN::roundToInt(v); }

// The components of a colour's full shade, 0..255; white for a colour without shades.
void fullShade(const CColor* colour, double rgb[3])
{
    // A missing colour becomes white, so lamps still show when the view has no colours. The pixel
    // holds red in its lowest byte, then green, then blue.
    const uint32_t v = colour ? colour->shadePixel(255) : 0xFFFFFFFFu;
    rgb[0] = double(v & 255);
    rgb[1] = double((v >> 8) & 255);
    rgb[2] = double((v >> 16) & 255);
}

// Grey g as an opaque pixel of the image layers' source form.
constexpr uint32_t grey(uint32_t g) { return 0xFF000000u | g << 16 | g << 8 | g; }

// The grey ramp along the lamp: 255 at the first shaded line, darker to about 192, lighter again.
void shadeRamp(int32_t length, int32_t* n, int32_t* step)
{
    // The step is rounded down, so n steps added up never pass 0x7FFFFFFF and the callers' 32-bit
    // sum cannot overflow. They use its top bits (`acc >> 25`, 0..63) as the darkening. A length
    // of 8 gives n = 6 and takes the grey from 255 to 192.
    if (length >= 3) {
        *n = int32_t(std::ceil((length - 2) * 0.99));
        if (*n < 1) *n = 1;
        *step = int32_t(0x7FFFFFFF / *n);
    } else {
        *n = 2;
        *step = 0x3FFFFFFF;
    }
}

}  // namespace

// Length in pixels along the direction in which the lamps are stacked. It is 0 without a view
// area, which leaves the strips empty.
double CLevelMeter::axisLength() const
{
    const CViewArea* area = getArea();
    if (!area) return 0.0;
    return m_vertical ? area->getTotalRect().height : area->getTotalRect().width;
}

// Length in pixels across the lamps, which `computeColumns` shares out among the columns.
double CLevelMeter::crossLength() const
{
    const CViewArea* area = getArea();
    if (!area) return 0.0;
    return m_vertical ? area->getTotalRect().width : area->getTotalRect().height;
}

// ---- Layout ---------------------------------------------------------------------------------

CError* CLevelMeter::updateLamps()
{
    updateRange();
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    // "lamp-size" is scaled to pixels here, so the pitch changes with the view's scale. A flat
    // meter has a lamp for each pixel and ignores the attribute. A pitch below 1 is refused before
    // any layout field is written, because the pitch is a divisor below.
    const int32_t pitch = m_flat ? 1 : roundInt(getAttrDouble("lamp-size") * scale);
    if (pitch < 1) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.");
    m_pitch = pitch;
    const int32_t width = computeColumns(crossLength());
    // New masks are tinted into strips straight away, while the lamp count and colours are still
    // those of the last layout. `relayout` therefore runs `rebuildColours` after this method.
    if (CError* e = buildLampMasks(width, pitch, 0)) return QEL_PASS(e, getFullName());
    m_startOffset = 0;
    m_partialLamp = 0;

    // From here `lo` and `hi` are the two ends of the lamps in pixels, measured from the bottom of
    // a vertical meter or the right of a horizontal one.
    const double L = axisLength();
    const int32_t P = pitch;
    double lo = 0.0, hi = 0.0;
    if (m_flat) {
        double e = L - 1.0;
        // Around a zero base the count must be odd, so that one lamp sits in the middle. With L =
        // 200, L - 1 = 199 is odd, so e becomes 198 and there are 199 lamps; L = 201 keeps all
        // 201.
        if (isZeroBase() && (roundInt(L - 1.0) & 1)) e = L - 2.0;
        m_lampCount = roundInt(e + 1.0);
        hi = e;
    } else if (isZeroBase()) {
        // One lamp is centred and as many whole lamps as fit equally are put on both sides; the
        // rest stays empty at the ends. With L = 100 and P = 8: h = 46, s = 46, m = 5, so 11 lamps
        // cover pixels 6 to 93 and the start offset is 6, or -6 when lamps count from the far end.
        const int32_t h = roundInt((L - P) * 0.5);
        const int32_t g = roundInt(L);
        const int32_t s = g - P - h;
        const int32_t m = (h < s ? h : s) / P;
        m_lampCount = 2 * m + 1;
        m_startOffset = m_originAtStart ? h - m * P : m * P - s;
        lo = h - m * P > 0 ? h - m * P : 0;
        hi = h + (m + 1) * P - 1 < L - 1.0 ? h + (m + 1) * P - 1 : L - 1.0;
    } else {
        // The count is rounded up, so the last lamp may stick out of the view. If more than a
        // third of it is cut off, it stays visible but the value scale ends before it. With L =
        // 100 and P = 8: 13 lamps, 4 pixels over, so the partial lamp is 4 pixels and the scale
        // uses 0 to 95. With L = 102 only 2 pixels are over and the scale uses the full length.
        const int32_t n = int32_t(std::ceil(L / P));
        m_lampCount = n >= 2 ? n : 1;
        const int32_t over = m_lampCount * P - int32_t(std::floor(L));
        double used = L - 1.0;
        if (over > P / 3) {
            m_partialLamp = P - over;
            used = (m_lampCount - 1) * P - 1;
        }
        // The cut lamp lies at the end away from lamp 0, so the unused pixels are left at that
        // end: with L = 100 and P = 8 the pair is 4 and 99 when lamps start at the top or left,
        // otherwise 0 and 95.
        lo = m_originAtStart ? L - 1.0 - used : 0.0;
        hi = m_originAtStart ? L - 1.0 : used;
    }
    if (m_lampCount < 1) m_lampCount = 1;

    // The scale's maximum end lies where the lamps end: the top of a vertical meter, the
    // right of a horizontal one (mirrored for an inverted meter).
    m_scale.pos0 = m_vertical ? L - 1.0 - hi : L - 1.0 - lo;
    // For a vertical meter with lamp 0 at the bottom, L = 100 and P = 8, the ends come to 4 and
    // 99: the maximum is below the cut lamp at the top and the minimum is on the last pixel.
    m_scale.pos1 = m_vertical ? L - 1.0 - lo : L - 1.0 - hi;
    // The ruler gets the same ends as the meter's own scale; without this its marks would not line
    // up with the lamps.
    if (!m_updateRulerScale) return nullptr;
    if (CAxisScale* ruler = m_rulerScale.resolve()) ruler->setScaleEnds(m_scale.pos0, m_scale.pos1);
    return nullptr;
}

// Shares the cross length among the columns. All have the returned base width, and `m_columnExtra`
// holds 1 for those that need one pixel more, so that the rounding remainder is spread out instead
// of left at the edge. The minimal meter has a single column whatever the listener reports;
// without a listener there is none.
int32_t CLevelMeter::computeColumns(double x)
{
    const CLevelMeterListener* listener = firstListener();
    const int32_t n = m_minimal ? 1 : !listener ? 0 : isMultibandDisplay() ? listener->bandCount() : listener->channelCount();
    const int32_t whole = roundInt(x);
    // With the half-lamp margin a single column is made twice as wide as the view, because the
    // drawing code shifts it back by half its width.
    int32_t width = m_halfLampMargin ? roundInt(x + whole) : whole;
    m_columnExtra.clear();
    // With no columns the list of extras stays empty, which is why its readers check the column
    // against its count.
    if (m_minimal || n < 2) {
        m_columnCount = m_minimal ? 1 : n;
        if (m_columnCount == 1) m_columnExtra.append(0);
        return width;
    }
    width = int32_t(std::floor(x / n));
    // With the margin the first and last columns lie half outside the view, so one more column
    // width is shared out. For x = 100 and 4 columns: 25 is added, and 125 / 4 gives a width of
    // 31.
    if (m_halfLampMargin) {
        x += width;
        width = int32_t(std::floor(x / n));
    }
    m_columnCount = n;
    // Column edges are rounded from a running position and the widths follow from the edges. For x
    // = 100 and 3 columns the edges are 0, 33, 67 and 100, so the width is 33 and the extras are
    // 0, 1, 0.
    const double F = std::floor(x), step = F / n;
    double at = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double next = at + step;
        m_columnExtra.append(roundInt(next) - roundInt(at) != width ? 1 : 0);
        at = next;
    }
    return width;
}

// Number of pixels by which the earlier columns exceed the base width. Added to `column * width`
// it gives the column's start: with extras 0, 1, 0 and width 33, column 2 starts at 67.
int32_t CLevelMeter::widerColumnsBefore(int32_t column) const
{
    int32_t n = 0;
    for (int32_t i = 0; i < column && i < m_columnExtra.count(); ++i) n += m_columnExtra[i];
    return n;
}

// Draws one lamp in grey: a dark separator line at one end, a shaded ramp along the lamp and plain
// side edges. Variant 0 is the base width and variant 1 is one pixel wider, for the columns marked
// in `m_columnExtra`. Callers ask for variant 0, which goes on to build variant 1 and then both
// strips.
CError* CLevelMeter::buildLampMasks(int32_t width, int32_t pitch, int32_t variant)
{
    const int32_t W = m_vertical ? width : pitch;
    const int32_t H = m_vertical ? pitch : width;
    if (W <= 0 || H <= 0) return nullptr;
    // An unchanged size keeps the masks and strips. Variant 1 is not tested, since it is built
    // only after variant 0 has changed.
    if (variant == 0 && W == m_maskWidth && H == m_maskHeight) return nullptr;
    // Counted in 64 bits so that a huge size is caught by the limit below instead of wrapping.
    const int64_t count = int64_t(W) * int64_t(H);
    CArray<uint32_t, 64> px;
    if (count > INT32_MAX / 4 || !px.resize(int32_t(count)))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CLevelMeter_buildLampMasks_NoMemory No memory for the lamps of %1 x %2 pixels.",
                         CString::fromInt(W), CString::fromInt(H));
    std::fill(px.data(), px.data() + count, W == 1 || H == 1 ? grey(240) : grey(160));
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return px[int32_t(int64_t(y) * W + x)]; };
    const bool inverted = isInverted();
    // A flat lamp is one pixel thick, so only its two end pixels are darkened, as the edges of the
    // column.
    if (m_flat) {
        px[0] = grey(160);
        px[int32_t(count - 1)] = grey(160);
    } else if (m_vertical) {
        // The separator is a single line, so lamps drawn next to each other stay apart without a
        // gap in the layout.
        const int32_t separator = H >= 3 && !inverted ? 0 : H - 1;
        for (int32_t x = 0; x < W; ++x) at(x, separator) = grey(100);
        if (H >= 2) {
            int32_t n = 0, step = 0;
            shadeRamp(H, &n, &step);
            const int32_t start = H == 2 || (inverted && !isZeroBase()) ? 0 : 1;
            int32_t acc = 0;
            for (int32_t r = 0; r < H - 1; ++r) {
                const uint32_t g = uint32_t(255 - (acc >> 25));
                // The first and last pixel across are left out and keep the base grey, which gives
                // the column its side edges.
                for (int32_t x = 1; x < W - 1; ++x) at(x, start + r) = grey(g);
                acc = r < n ? acc + step : acc - step;
            }
        }
    } else {
        const int32_t separator = W >= 3 && inverted ? 0 : W - 1;
        for (int32_t y = 0; y < H; ++y) at(separator, y) = grey(100);
        if (W >= 2) {
            int32_t n = 0, step = 0;
            shadeRamp(W, &n, &step);
            const int32_t start = W >= 3 && inverted && !isZeroBase() ? 1 : 0;
            int32_t acc = 0;
            for (int32_t c = 0; c < W - 1; ++c) {
                const uint32_t g = uint32_t(255 - (acc >> 25));
                for (int32_t y = 1; y < H - 1; ++y) at(start + c, y) = grey(g);
                acc = c < n ? acc + step : acc - step;
            }
        }
    }
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    // Shade and alpha: the grey picks the shade of the tint each lamp is drawn with.
    CError* e = m_lampMask[variant].setBitmap(0, reinterpret_cast<const uint8_t*>(px.data()), W, H, 32, 0.0, -scale, 0, 0,
                                              0, 0, 0, 2, false, W * 4, -1);
    if (e) return QEL_PASS(e, getFullName());
    if (variant != 0) {
        invalidate();
        return nullptr;
    }
    // The size is recorded before the recursive calls, because `buildLampStrips` reads it for the
    // width of both strips.
    m_maskWidth = W;
    m_maskHeight = H;
    if (CError* e2 = buildLampMasks(width + 1, pitch, 1)) return QEL_PASS(e2, getFullName());
    if (CError* e2 = buildLampStrips(0)) return QEL_PASS(e2, getFullName());
    return nullptr;
}

// Works out one colour per lamp from the three zone colours and the places of the two zone limits
// on the axis, then tints the strips again. Each lamp gets a blend position u from 0 to 1: 0 is
// the first zone's colour, 0.5 the second's and 1 the third's.
CError* CLevelMeter::rebuildColours()
{
    CViewColors* colors = getColors();
    double z[3][3];
    for (int32_t i = 0; i < 3; ++i) fullShade(colors ? colors->getSlotColor(kZone1 + i) : nullptr, z[i]);
    m_lampColours.clear();
    if (m_lampCount == 1) {
        CLampColour c{{z[0][0] / 255.0, z[0][1] / 255.0, z[0][2] / 255.0}};
        m_lampColours.append(c);
        return nullptr;
    }
    // Without a valid range both limits lie just below the first lamp and coincide, so every lamp
    // takes the third zone's colour.
    m_redPos = m_rangeValid ? normalised(m_zoneRed) : -0.0001;
    m_yellowPos = m_rangeValid ? normalised(m_zoneYellow) : -0.0001;
    const double R = m_redPos, Y = m_yellowPos;
    const bool same = std::fabs(Y - R) <= kLampEps * (std::fabs(R) + std::fabs(Y));
    for (int32_t i = 0; i < m_lampCount; ++i) {
        const double m = double(i) / (m_lampCount - 1);
        double o = 0.0, t = 0.0;
        // Usual direction, the red limit above the yellow one. Squaring `o` keeps a zone's colour
        // for longer before it turns. With Y = 0.7 and R = 0.9, a lamp at 0.35 has o = 0.5 and u =
        // 0.125, a quarter of the way from the first to the second colour; one at 0.8 has u =
        // 0.625, a quarter of the way from the second to the third.
        if (R > Y) {
            if (m >= Y && !same) {
                o = m >= R ? 1.0 : (m - Y) / (R - Y);
                t = 0.5;
            } else {
                o = Y == 0.0 ? 0.0 : m / Y;
            }
        } else if (!isZeroBase()) {
            // Limits in reverse order: lamps below R have the third colour, which fades to the
            // second at Y and to the first at the far end.
            t = 0.5;
            if (m < R || same) {
                o = 1.0;
            } else if (m < Y) {
                o = (R - m) / (Y - R) + 1.0;
            } else {
                t = 0.0;
                // With Y at the very end there is nothing left to fade over, and dividing by 1 - Y
                // would be a division by zero.
                o = std::fabs(Y - 1.0) <= kLampEps * std::fabs(Y) + kLampEps ? 1.0 : (Y - m) / (1.0 - Y) + 1.0;
            }
        } else if (m >= R && !same) {
            // Around a zero base the first colour is reached at Y and kept beyond it. The mean of
            // the square and fourth roots holds the second colour longer than a straight fade: v =
            // 0.0625 gives o = 0.375 rather than 0.0625.
            if (m < Y) {
                const double v = (R - m) / (Y - R) + 1.0;
                o = (std::sqrt(v) + std::sqrt(std::sqrt(v))) / 2.0;
            }
        } else {
            o = R == 0.0 ? 1.0 : 1.0 - m / R;
            t = 0.5;
        }
        // Each half of u covers one pair of neighbouring colours; `f` below stretches that half to
        // 0..1.
        const double u = o * o / 2.0 + t;
        const double* low = u >= 0.5 ? z[1] : z[0];
        const double* high = u >= 0.5 ? z[2] : z[1];
        // Coinciding zones can push the blend past the last zone colour; shades end there.
        const double f = CN::clamp01(u >= 0.5 ? 2.0 * u - 1.0 : 2.0 * u);
        CLampColour c;
        for (int32_t k = 0; k < 3; ++k) c.rgb[k] = (low[k] + f * (high[k] - low[k])) / 255.0;
        m_lampColours.append(c);
    }
    if (CError* e = buildLampStrips(0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Tints the lamp mask once per lamp into a bitmap as long as the meter, so that a frame needs only
// clipped pieces of one image. Variant 0 builds variant 1 after itself. Without colours or size
// the strip is emptied.
CError* CLevelMeter::buildLampStrips(int32_t variant)
{
    const int32_t length = roundInt(axisLength());
    const int32_t W = m_vertical ? m_maskWidth + variant : length;
    const int32_t H = m_vertical ? length : m_maskHeight + variant;
    if (m_lampColours.isEmpty() || W <= 0 || H <= 0) {
        m_lampStrip[variant].reset();
        return nullptr;
    }
    CLinearBitmap bitmap;
    if (CError* e = bitmap.resize(W, H, true)) return QEL_PASS(e, getFullName());
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    const int32_t colours = m_lampColours.count();
    // Rounded to 1/128 of a lamp first, so a tiny error in the zero position does not tip the
    // choice between two lamps.
    const int32_t zeroLamp = roundInt(roundInt(m_zeroPos * 128.0 * (m_lampCount - 1)) / 128.0);
    for (int32_t i = 0; i < m_lampCount; ++i) {
        // When lamps count from the far end, the last one may start before 0: length 100 and pitch
        // 8 put lamp 12 at -4. The bitmap's bounds clip it.
        const int32_t p = m_originAtStart ? i * m_pitch : length - (i + 1) * m_pitch;
        // There can be fewer colours than lamps, as when one lamp got one colour; the surplus
        // lamps use the last colour.
        int32_t k = i < colours - 1 ? i : colours - 1;
        if (m_mirroredZones) {
            // Colours mirrored around the zero lamp.
            k = (i > zeroLamp ? i : 2 * zeroLamp - i) - 1;
            if (k < 0) k = 0;
            if (k > colours - 1) k = colours - 1;
        }
        const double* rgb = m_lampColours[k].rgb;
        CColor::buildRamp(m_stripTint, roundInt(rgb[0] * 255.0), roundInt(rgb[1] * 255.0), roundInt(rgb[2] * 255.0));
        CPreparedImage prepared;
        CLinearBitmap::prepareImage(prepared, m_lampMask[variant], m_stripTint, false, 1.0, scale);
        bitmap.drawImage(prepared, m_vertical ? 0 : p, m_vertical ? p : 0, bitmap.bounds());
    }
    // The bitmap holds red first, the layer's source blue first; black is where no lamp is.
    for (int32_t y = 0; y < H; ++y) {
        uint32_t* row = bitmap.row(y);
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t v = row[x];
            const uint32_t rgb = (v & 0x0000FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
            row[x] = rgb | (rgb ? 0xFF000000u : 0u);
        }
    }
    if (CError* e = m_lampStrip[variant].setBitmap(0, bitmap.pixels(), W, H, 32, 0.0, -scale, 0, 0, 0, 0, 0, 4, false,
                                                   bitmap.stride(), -1))
        return QEL_PASS(e, getFullName());
    if (variant != 0) {
        invalidate();
        return nullptr;
    }
    if (CError* e = buildLampStrips(1)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Tells the channel and frequency rulers where the columns are, so that their labels stand beside
// them. Does nothing when neither ruler is there.
CError* CLevelMeter::updateRulers()
{
    CAxisScale* channels = m_rulerChannels.resolve();
    CAxisScale* corrFreqs = m_rulerCorrFreqs.resolve();
    if (!channels && !corrFreqs) return nullptr;
    if (channels) {
        CAttrMap params;
        params.setInt("is-hidden", m_minimal ? 1 : 0);
        postEventBridged(getFullName(), CString("show-ruler-channels"), params);
    }
    const CLevelMeterListener* listener = firstListener();
    const double C = crossLength();
    int32_t n = 1;
    if (!m_minimal) n = !listener ? 0 : isMultibandDisplay() ? listener->bandCount() : listener->channelCount();
    // q is the column width in pixels, and s and e are the centres of the first and last column:
    // 300 pixels and 3 columns give 100, 50 and 250.
    const double q = m_minimal ? C : n > 0 ? C / n : 0.0;
    double s = 0.5 * q, e = (n - 0.5) * q;
    // With the margin the outer columns are centred on the view's edges, so the scale runs from
    // edge to edge.
    if (m_halfLampMargin && corrFreqs) {
        s = 1.0;
        e = C;
    }
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    // The label size is given in unscaled units, so the pixel width is divided by the scale; one
    // unit is taken off as a gap. A size set on the meter takes precedence.
    const double labelSize = m_rulerLabelSize > 0.0 ? m_rulerLabelSize : q / scale - 1.0;
    CValueList* titles = listener ? (listener->channelLabelsList() ? listener->channelLabelsList() : listener->channelsList())
                                  : nullptr;
    if (!m_minimal && channels && titles) {
        auto* ruler = dynamic_cast<CObject*>(channels);
        if (CError* err = ruler->setAttrDouble(CString("label-size"), labelSize)) return QEL_PASS(err, getFullName());
        if (CError* err = ruler->setAttr(CString("titles"), titles->getFullName(), true)) return QEL_PASS(err, getFullName());
        channels->setScaleEnds(s, e);
    }
    if (corrFreqs) {
        auto* ruler = dynamic_cast<CObject*>(corrFreqs);
        if (CError* err = ruler->setAttrDouble(CString("label-size"), labelSize)) return QEL_PASS(err, getFullName());
        corrFreqs->setScaleEnds(s, e);
    }
    return nullptr;
}

// The order matters: `updateLamps` sets the lamp count and the scale ends, and `rebuildColours`
// needs the count to place the colours and then redraws the strips.
CError* CLevelMeter::relayout()
{
    if (CError* e = updateLamps()) return QEL_PASS(e, getFullName());
    if (CError* e = updateRulers()) return QEL_PASS(e, getFullName());
    if (CError* e = rebuildColours()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Frame ----------------------------------------------------------------------------------

bool CLevelMeter::prepareDraw()
{
    if (CViewColors* colors = getColors()) {
        if (CViewColors* root = colors->getRootColors()) {
            root->resolve();
            // The colours are rebuilt only when the root's rebuild time is later than the one last
            // used, so most frames skip the tinting.
            if (root->getRebuildTime() > m_colourStamp) {
                m_colourStamp = root->getRebuildTime();
                CError::report(rebuildColours());
            }
        }
    }
    if (isLayoutChanged()) {
        setLayoutChanged(false);
        CError::report(relayout());
    }
    // Cleared until the new items are complete, so that `drawingChanged` answers true after an
    // early return.
    m_drawItemsShown = false;
    if (!m_minMax.resolve() || !m_rangeValid || m_columnCount == 0 || m_maskWidth == 0 || m_maskHeight == 0) {
        m_drawItems.clear();
        return false;
    }
    buildDrawItems();
    m_drawItemsShown = true;
    for (int32_t i = 0; i < m_drawItems.count(); ++i) {
        CDrawItem& item = m_drawItems[i];
        if (item.hasRegion) {
            // Regions are kept from frame to frame and share the item's index. The loop also adds
            // regions for earlier items that have none of their own, so that index i is right for
            // item i.
            while (m_itemRegions.count() <= i) {
                const int32_t region = addRegion();
                if (region < 0) break;
                m_itemRegions.append(region);
            }
            if (i < m_itemRegions.count())
                setRegionRect(m_itemRegions[i], item.rect);
            else
                item.hasRegion = false;
        }
        if (item.image) prepareImageLayer(&item.prepared, item.image, item.colour, false, false, item.opacity);
    }
    return true;
}

void CLevelMeter::draw(CRenderJob& job)
{
    // The layer holder is local because several workers run this at once; the members are only
    // read.
    CPreparedImageLayers image;
    image.layerCount = 1;
    image.layers.resize(1);
    for (int32_t i = 0; i < m_drawItems.count(); ++i) {
        const CDrawItem& item = m_drawItems[i];
        // Items without a region of their own, such as peak lamps, are drawn in region 1.
        const int32_t region = item.hasRegion ? m_itemRegions[i] : 1;
        if (!item.image) {
            fillRegion(job, region, item.colour, 255);
            continue;
        }
        if (!item.prepared) continue;
        image.layers[0] = item.prepared;
        drawPreparedImage(job, image, item.imageX, item.imageY, region, false, false);
    }
}

// Builds the items afresh and compares them with those last drawn, then puts the drawn ones back.
// Any state in which no comparison is possible counts as changed.
bool CLevelMeter::drawingChanged()
{
    if (!m_drawItemsShown || isLayoutChanged() || !m_minMax.resolve() || !m_rangeValid || m_columnCount == 0 ||
        m_maskWidth == 0 || m_maskHeight == 0)
        return true;
    // The items built now, compared with the drawn ones, which stay: they hold the prepared
    // images a repaint of the tile for another view draws again.
    CArray<CDrawItem, 16> shown;
    shown.assign(m_drawItems);
    buildDrawItems();
    bool changed = shown.count() != m_drawItems.count();
    for (int32_t i = 0; i < m_drawItems.count() && !changed; ++i) {
        const CDrawItem& a = shown[i];
        const CDrawItem& b = m_drawItems[i];
        // Exact opacities: the pixels take them after the colour's and the view's opacity.
        changed = a.kind != b.kind || a.column != b.column || a.firstLamp != b.firstLamp || a.lastLamp != b.lastLamp ||
                  a.opacity != b.opacity || a.rect.x != b.rect.x || a.rect.y != b.rect.y ||
                  a.rect.width != b.rect.width || a.rect.height != b.rect.height || a.imageX != b.imageX ||
                  a.imageY != b.imageY || a.image != b.image || a.colour != b.colour || a.hasRegion != b.hasRegion;
    }
    // Without this the list would hold new items that have no prepared images, and `draw` would
    // skip them.
    m_drawItems.assign(shown);
    return changed;
}

// Appends an item with default values, or returns null when the list cannot grow; callers then
// leave the item out.
CLevelMeter::CDrawItem* CLevelMeter::addItem()
{
    CDrawItem* item = m_drawItems.addNew();
    if (item) *item = CDrawItem();
    return item;
}

void CLevelMeter::buildDrawItems()
{
    // Holds the ruler's scale for the duration of the build and drops it on every return path, so
    // that no look-up outside a build uses an old pointer.
    struct CScaleForBuild {
        CLevelMeter* meter;
        explicit CScaleForBuild(CLevelMeter* m) : meter(m)
        {
            meter->m_buildScale = meter->m_rulerScale.resolve();
            meter->m_building = true;
        }
        ~CScaleForBuild()
        {
            meter->m_building = false;
            meter->m_buildScale = nullptr;
        }
    } scale(this);
    m_drawItems.clear();
    CLevelMeterListener* listener = firstListener();
    if (!listener) return;
    const bool multiband = isMultibandDisplay();
    const int32_t n = multiband ? listener->bandCount() : listener->channelCount();
    if (n == 0) return;
    if (m_minimal) {
        // A pair reading the group has none of shows none, whatever readings are left over.
        bool valid = false;
        // One valid channel is enough for the sum to be shown. If none is valid, `addLevelItems`
        // draws the lamps unlit.
        for (int32_t c = 0; c < listener->channelCount() && !valid && !isPairMissing(); ++c) valid = listener->isChannelValid(c);
        addLevelItems(0, valid, -1, m_sumValue);
        if (valid && m_peakShown) addPeakItem(0, m_sumPeak);
        if (hasThresholds()) addThresholdItem(0);
        return;
    }
    const bool raw = isRawData();
    // Limited by the laid-out columns too, because the listener's count may have changed since the
    // last layout.
    for (int32_t k = 0; k < n && k < m_columnCount; ++k) {
        // A column without data of its own shows an earlier one of its group (its band, or
        // the channel slot its group meter reports on).
        int32_t d = -1;
        if (multiband) {
            if (listener->isBandValid(k)) d = k;
            // The search starts at 0, so the lowest valid band is taken, not the nearest: with
            // bands 0 and 1 valid, band 2 shows band 0.
            for (int32_t j = 0; d < 0 && j < k; ++j)
                if (listener->isBandValid(j)) d = j;
        } else {
            if (listener->isChannelValid(k)) d = k;
            for (int32_t j = 0; d < 0 && j < k; ++j)
                if (listener->isChannelValid(j) && listener->groupOfSlot(j) == listener->groupOfSlot(k)) d = j;
        }
        // A column for which no source was found gets no lamps, not even unlit ones, but still
        // gets its threshold line.
        if (d >= 0) {
            double value = CLevelMeterListener::kSilenceDb;
            double peak = CLevelMeterListener::kSilenceDb;
            if (multiband) {
                value = raw ? listener->bandLevel(d) : CLevelMeterListener::toDecibels(listener->bandLevel(d));
                peak = CLevelMeterListener::toDecibels(listener->bandPeak(d));
            } else {
                value = listener->channelLevel(d);
                peak = listener->channelPeak(d);
            }
            addLevelItems(k, true, d, value);
            if (m_peakShown) addPeakItem(k, peak);
        }
        if (hasThresholds()) addThresholdItem(k);
    }
}

CLevelMeter::CLampSpan CLevelMeter::lampInterval(double a, double b)
{
    const double P = m_pitch;
    const bool zeroBase = isZeroBase();
    const bool invert = !m_originAtStart && !zeroBase;
    auto lamps = [&](double v, double d0) {
        const double d = mapValue(v, invert, false);
        // Around a zero base, distances are taken from the mark of value 0 and added to the zero
        // lamp's place, so value 0 falls on that lamp.
        if (zeroBase) return (m_originAtStart ? d - d0 : d0 - d) / P + (m_lampCount - 1) * m_zeroPos;
        return d / P - (m_flat ? 0.0 : 0.5);
    };
    const double d0 = zeroBase ? mapValue(0.0, false, false) : 0.0;
    const double x = lamps(a, d0), y = lamps(b, d0);
    double hi = x > y ? x : y, lo = x > y ? y : x;
    if (std::fabs(x - y) <= kLampEps * (std::fabs(x) + std::fabs(y))) {
        hi = y;
        lo = x;
    }
    CLampSpan span;
    const double flo = std::floor(lo), fhi = std::floor(hi);
    span.lo = int32_t(flo);
    // The lower fraction shrinks and the upper one grows as the ends move up, so the light moves
    // smoothly from lamp to lamp. For two equal values the fractions add up to 1: at 2.5, lamps 2
    // and 3 get half each.
    span.fracLo = 1.0 - (lo - flo);
    span.hi = int32_t(fhi) + 1;
    span.fracHi = hi - fhi;
    return span;
}

// Top left pixel of a lamp, relative to the lamp area or, with `withArea`, in the area's own
// coordinates, where the half-lamp margin is applied as well.
void CLevelMeter::lampOrigin(int32_t column, int32_t lamp, bool withArea, double* x, double* y) const
{
    const int32_t w = m_vertical ? m_maskWidth : m_maskHeight;
    double across = double(column) * w + widerColumnsBefore(column);
    double along = m_originAtStart ? double(lamp) * m_pitch : roundInt(axisLength()) - double(lamp + 1) * m_pitch;
    if (withArea && getArea()) {
        const CViewRect& r = getArea()->getTotalRect();
        across += roundInt(m_vertical ? r.x : r.y) - (m_halfLampMargin ? w / 2 : 0);
        along += roundInt(m_vertical ? r.y : r.x);
    }
    *x = m_vertical ? across : along;
    *y = m_vertical ? along : across;
}

void CLevelMeter::addLampRun(int32_t column, int32_t first, int32_t last, double brightness)
{
    // An empty run adds nothing, so callers may pass ranges such as 0 to -1 without checking.
    if (last < first || !getArea()) return;
    const CViewRect& r = getArea()->getTotalRect();
    double cx = 0.0, cy = 0.0;
    // The corner belongs to the lamp nearest the top or left, which is the last of the run when
    // lamps count from the far end.
    lampOrigin(column, m_originAtStart ? first : last, true, &cx, &cy);
    CViewRect rect;
    rect.x = cx - r.x;
    rect.y = cy - r.y;
    const double run = double(last - first + 1) * m_pitch;
    // The region is as wide as the whole view across the lamps; the strip is only one column wide
    // and limits what is drawn.
    rect.width = m_vertical ? r.width : run;
    rect.height = m_vertical ? run : r.height;
    if (m_densityMode && m_partialLamp > 0 && rect.width >= 1e-5 && rect.height >= 1e-5) {
        // The cut lamp at the far end takes no density.
        const double s = m_originAtStart ? 0.0 : m_partialLamp;
        CViewRect zone{0.0, 0.0, r.width, r.height};
        if (m_vertical) {
            zone.y = s;
            zone.height = r.height - m_partialLamp;
        } else {
            zone.x = s;
            zone.width = r.width - m_partialLamp;
        }
        if (zone.isEmpty())
            rect.width = rect.height = 0.0;
        else
            rect.intersect(zone);
    }
    const int32_t w = m_vertical ? m_maskWidth : m_maskHeight;
    const int32_t across = column * w + widerColumnsBefore(column) + roundInt(m_vertical ? r.x : r.y) -
                           (m_halfLampMargin ? w / 2 : 0);
    int32_t along = roundInt(m_vertical ? r.y : r.x);
    // Strip and region move together by the offset that centres the lamps; moving only one would
    // cut the lamps in the wrong places.
    if (isZeroBase()) {
        along += m_startOffset;
        (m_vertical ? rect.y : rect.x) += m_startOffset;
    }
    CDrawItem* item = addItem();
    if (!item) return;
    item->kind = CDrawItem::kLampRun;
    item->column = column;
    item->firstLamp = first;
    item->lastLamp = last;
    item->brightness = brightness;
    item->rect = rect;
    // The strip's origin is the same for every run of a column; only the region selects which
    // lamps are seen.
    item->imageX = m_vertical ? across : along;
    item->imageY = m_vertical ? along : across;
    const int32_t extra = column < m_columnExtra.count() ? m_columnExtra[column] : 0;
    item->image = &m_lampStrip[extra];
    // Unlit lamps show at 10 %.
    item->opacity = CN::clamp01(0.9 * brightness + 0.1) * (isDisabledInTree() ? 0.25 : 1.0);
    item->colour = getColors() ? getColors()->getColorSlot(0) : nullptr;
    item->hasRegion = true;
}

void CLevelMeter::addBarRuns(int32_t column, double x)
{
    // The bar runs from its base to the value: from 0 with a zero base, otherwise from the start
    // of the range, which is the maximum for an inverted meter. A value not above the start stays
    // its own base, so the bar has no length.
    double base = x;
    if (isZeroBase()) {
        base = 0.0;
    } else if (m_rangeValid) {
        const double t = normalised(x);
        if (t > 0.0) base = isInverted() ? m_rangeMin + m_rangeWidth : m_rangeMin;
    }
    const CLampSpan s = lampInterval(x, base);
    // Five runs cover the column in order: unlit, partly lit, full, partly lit, unlit.
    addLampRun(column, 0, s.lo - 1, 0.0);
    addLampRun(column, s.lo, s.lo, s.fracLo);
    addLampRun(column, s.lo + 1, s.hi - 1, 1.0);
    addLampRun(column, s.hi, s.hi, s.fracHi);
    addLampRun(column, s.hi + 1, m_lampCount - 1, 0.0);
}

void CLevelMeter::addLevelItems(int32_t column, bool valid, int32_t position, double value)
{
    if (!valid) {
        // One unlit run over the whole column, with a lamp to spare at both ends.
        addLampRun(column, -1, m_lampCount, 0.0);
        return;
    }
    if (!m_densityMode) {
        addBarRuns(column, value);
        return;
    }
    const int32_t p = position >= 0 ? position : column;
    int32_t start = -1;
    double b = 0.0;
    // Neighbouring lamps of nearly equal weight are joined into one run, which keeps the number of
    // items small. With 5 lamps weighing 0, 0, 0.5, 0.5, 0 the runs are -1 to 1, 2 to 3 and 4 to
    // 5. Each lamp is compared with the brightness its run started with, so a slow change cannot
    // drift unnoticed.
    for (int32_t i = 0; i <= m_lampCount; ++i) {
        const double c = CN::clamp01(densityWeight(p, i));
        if (std::fabs(c - b) > 0.001 * (std::fabs(b) + std::fabs(c))) {
            addLampRun(column, start, i - 1, b);
            start = i;
            b = c;
        }
    }
    addLampRun(column, start, m_lampCount, b);
}

void CLevelMeter::addPeakItem(int32_t column, double x)
{
    CViewArea* area = getArea();
    if (!area) return;
    const CViewRect& r = area->getTotalRect();
    const int32_t w = m_vertical ? m_maskWidth : m_maskHeight;
    const int32_t across = column * w + widerColumnsBefore(column) + roundInt(m_vertical ? r.x : r.y) -
                           (m_halfLampMargin ? w / 2 : 0);
    const double areaAlong = m_vertical ? r.y : r.x;
    const double length = m_vertical ? r.height : r.width;
    const double c = CN::snapPixel(mapValue(x, false, true));
    // The mark is the middle of the peak lamp, so half a lamp is taken off. The position is then
    // held at the far end so that the lamp stays whole: area start 0, length 100 and pitch 8 allow
    // at most 92, or at least 0 when lamps count from the far end.
    double pos = roundInt(areaAlong) + c - std::floor(m_pitch / 2.0);
    if (m_originAtStart) {
        const double bound = CN::snapPixel(areaAlong + length - m_pitch);
        if (pos > bound) pos = bound;
    } else {
        const double bound = CN::snapPixel(areaAlong);
        if (pos < bound) pos = bound;
    }
    CDrawItem* item = addItem();
    if (!item) return;
    item->kind = CDrawItem::kPeak;
    item->column = column;
    item->imageX = m_vertical ? across : roundInt(pos);
    item->imageY = m_vertical ? roundInt(pos) : across;
    const int32_t extra = column < m_columnExtra.count() ? m_columnExtra[column] : 0;
    // The untinted mask is used, not the strip, because the peak lamp has one colour of its own
    // and may stand between two lamp positions.
    item->image = &m_lampMask[extra];
    const double t = normalised(x);
    // A peak exactly on the red limit counts as red, within the tolerance of `differs`.
    const bool red = t > m_redPos || !CN::differs(t, m_redPos);
    item->colour = getColors() ? getColors()->getSlotColor(red ? kPeakRed : kPeak) : nullptr;
    item->opacity = 1.0;
}

// Adds a line across one column at its threshold value; a column without an entry gets none. The
// item has no image, so `draw` fills its rect with the colour.
void CLevelMeter::addThresholdItem(int32_t column)
{
    const auto* node = thresholds().find(column);
    CViewArea* area = getArea();
    if (!node || !area) return;
    const CViewRect& r = area->getTotalRect();
    const double scale = area->getTotalScale();
    // The line is 2 pixels thick at scale 1 and 3 at scale 2, and is centred on the value's
    // position below.
    const int32_t T = roundInt(scale) + 1;
    const double pos = mapValue(node->value, false, true) - std::floor(T / 2.0);
    double x = 0.0, y = 0.0;
    // Only the coordinate across the lamps is used from this; the one along them comes from the
    // value.
    lampOrigin(column, 0, true, &x, &y);
    const int32_t extra = column < m_columnExtra.count() ? m_columnExtra[column] : 0;
    CDrawItem* item = addItem();
    if (!item) return;
    item->kind = CDrawItem::kThreshold;
    item->column = column;
    item->rect = m_vertical ? CViewRect{x - r.x, pos, double(m_maskWidth + extra), double(T)}
                            : CViewRect{pos, y - r.y, double(T), double(m_maskHeight + extra)};
    item->colour = getColors() ? getColors()->getSlotColor(kThreshold) : nullptr;
    item->opacity = 1.0;
    item->hasRegion = true;
}

}  // namespace qel
