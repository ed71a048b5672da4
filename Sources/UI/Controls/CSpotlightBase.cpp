#include "UI/Controls/CSpotlightBase.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// exp(-e) for e = 0.07 i as a rational function, and its value at i = 100, beyond which the
// weight stays flat.
double falloff(int32_t i)
{
    const double e = 0.07 * i, e2 = e * e;
    return (11.768513091756 - e) / (11.768513091756 + 0.7445819484211781 * i + e2 * (e2 + 5.82967906616499));
}
constexpr double kFalloffTail = 0.0017196962734455372;

uint8_t blendByte(int32_t c, int32_t target, int64_t weight)
{
    // An arithmetic shift: rounds towards minus infinity.
    const int64_t v = c + ((weight * (target - c)) >> 15);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// p + floor((target − p) · w / 32768) for the first three bytes, w in 0..32768; the fourth
// byte stays.
uint32_t blendOne(uint32_t p, uint32_t target, int32_t w)
{
    if (w >= 32768) return (p & 0xFF000000u) | (target & 0xFFFFFFu);
    return CPixelBlend::blendTruncated(p, target, w, 15);
}

// blendOne for a row, two pixels a step on 16-bit lanes: mulhi(2x, w) = floor(x · w / 32768),
// for weights below 32768.
void blendTowards(uint32_t* p, const int32_t* w, uint32_t target, int32_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_unpacklo_epi8(_mm_set1_epi32(int(target & 0xFFFFFFu)), zero);
    const __m128i keep = _mm_set1_epi32(int(0xFF000000u));
    int32_t j = 0;
    for (; j + 2 <= n; j += 2) {
        if (w[j] >= 32768 || w[j + 1] >= 32768) {
            p[j] = blendOne(p[j], target, w[j]);
            p[j + 1] = blendOne(p[j + 1], target, w[j + 1]);
            continue;
        }
        const __m128i d8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + j));
        const __m128i d = _mm_unpacklo_epi8(d8, zero);
        const __m128i f = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(w[j])), _mm_set1_epi16(int16_t(w[j + 1])));
        const __m128i x = _mm_sub_epi16(t, d);
        const __m128i r = _mm_add_epi16(d, _mm_mulhi_epi16(_mm_add_epi16(x, x), f));
        const __m128i blended = _mm_andnot_si128(keep, _mm_packus_epi16(r, zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + j), _mm_or_si128(blended, _mm_and_si128(keep, d8)));
    }
    for (; j < n; ++j) p[j] = blendOne(p[j], target, w[j]);
}

}  // namespace

CError* CSpotlightBase::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_centerX = m_centerY = 0.5;
    m_geometryDirty = true;
    m_radius = 0.0;
    m_tableAmplitude = -1.0;
    m_brightness = getAttrDouble("brightness");
    m_colorName = getAttrString("color");
    m_color = nullptr;
    CViewColors* colors = getColors();
    CViewColors* root = colors ? colors->getRootColors() : nullptr;
    // A name the palette lacks is logged by the palette; its fallback colour is drawn.
    if (CDynamicPalette* palette = root ? root->getPalette() : nullptr) m_color = palette->getColor(m_colorName, 0.0);
    m_useWindowSize = getAttrBool("use-window-size-center");
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    m_geometryDirty = true;
    return nullptr;
}

double CSpotlightBase::readLength(const char* name, double reference) const
{
    CString text = getAttrString(name);
    const bool percent = CViewNumbers::isPercent(text);
    if (percent) text = CString::substring(text, 0, text.length() - 1);
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return 0.0;
    if (percent) return v * 0.01 * reference;
    return v * (getArea() ? getArea()->getTotalScale() : 1.0);
}

void CSpotlightBase::updateGeometry()
{
    m_geometryDirty = false;
    const CViewRect& own = getTotalRect();
    const CView* root = getRootViewAsView();
    const CViewRect& window = root && m_useWindowSize ? root->getTotalRect() : own;
    m_centerX = readLength("center-x", window.width) + readLength("offset-x", own.x);
    m_centerY = readLength("center-y", window.height) + readLength("offset-y", own.y);
    m_radius = readLength("radius", own.width > own.height ? own.width : own.height);
}

void CSpotlightBase::buildTable(double amplitude)
{
    // Far beyond what moves a byte from one end to the other; keeps the weights integral.
    const double a = std::isfinite(amplitude) ? (amplitude > 1e9 ? 1e9 : (amplitude < -1e9 ? -1e9 : amplitude)) : 0.0;
    for (int32_t i = 0; i < kTableSize - 1; ++i) m_table[i] = a * falloff(i);
    m_table[kTableSize - 1] = a * kFalloffTail;
    for (int32_t i = 0; i < kTableSize - 1; ++i) m_slopes[i] = m_table[i + 1] - m_table[i];
    m_slopes[kTableSize - 1] = 0.0;
    // Weights from 0 to 1 keep every blend within the bytes' range.
    m_plainWeights = a >= 0.0 && a <= 32768.0;
    m_tableAmplitude = amplitude;
}

bool CSpotlightBase::prepareDraw()
{
    CViewColors* colors = getColors();
    CViewColors* root = colors ? colors->getRootColors() : nullptr;
    CDynamicPalette* palette = root ? root->getPalette() : nullptr;
    if (!palette) {
        m_color = nullptr;
        return false;
    }
    CColor* found = palette->findColor(m_colorName, 0.0);
    m_color = found ? found : palette->getFallbackColor();
    if (m_geometryDirty) updateGeometry();
    if (!(m_radius > 0.0)) return false;
    const double amplitude = m_color->opacity() * 32768.0 * m_brightness;
    if (CViewNumbers::differs(amplitude, m_tableAmplitude)) buildTable(amplitude);
    return true;
}

void CSpotlightBase::draw(CRenderJob& job)
{
    if (!m_color || !(m_radius > 0.0) || !job.target) return;
    // White for a colour without shades, as every drawing call shows it.
    const uint32_t full = m_color->shadePixel(255);
    const CViewRect& view = getTotalRect();
    const double cx = view.x + m_centerX, cy = view.y + m_centerY;
    const double k = (1.5 / m_radius) * (1.5 / m_radius) * 14.285714285714285;
    const CPixelRect& clip = job.repaintRect;
    // Strips of columns: their squared distances once, then row by row the weights, two
    // columns a step, and the blend. From 100 on (and for not-a-number, which min turns into
    // its second operand) the weight is the flat tail, whose slope is 0; a row of a strip
    // whose nearest column is that far is all tail (rounding never makes a sum smaller).
    constexpr int32_t kStrip = 64;
    alignas(16) double dx2[kStrip + 1];
    int32_t weights[kStrip + 1];
    const int32_t tail = int32_t(m_table[kTableSize - 1]);
    const __m128d scale = _mm_set1_pd(k), last = _mm_set1_pd(100.0);
    for (int32_t col = clip.x; col < clip.right(); col += kStrip) {
        const int32_t n = clip.right() - col < kStrip ? clip.right() - col : kStrip;
        double nearest = 0.0;
        for (int32_t j = 0; j <= n; ++j) {
            const double dx = double(col + j) + job.tileRect.x - cx;
            dx2[j] = dx * dx;
            if (j == 0 || (j < n && dx2[j] < nearest)) nearest = dx2[j];
        }
        for (int32_t row = clip.y; row < clip.bottom(); ++row) {
            const double dy = double(row) + job.tileRect.y - cy;
            const __m128d dy2 = _mm_set1_pd(dy * dy);
            if (!((nearest + dy * dy) * k < 100.0)) {
                std::fill(weights, weights + n, tail);
            } else {
                for (int32_t j = 0; j < n; j += 2) {
                    const __m128d v = _mm_min_pd(_mm_mul_pd(_mm_add_pd(_mm_load_pd(dx2 + j), dy2), scale), last);
                    const __m128i index = _mm_cvttpd_epi32(v);
                    const int32_t i0 = _mm_cvtsi128_si32(index), i1 = _mm_cvtsi128_si32(_mm_srli_si128(index, 4));
                    const __m128d base = _mm_set_pd(m_table[i1], m_table[i0]);
                    const __m128d slope = _mm_set_pd(m_slopes[i1], m_slopes[i0]);
                    const __m128d w = _mm_add_pd(base, _mm_mul_pd(slope, _mm_sub_pd(v, _mm_cvtepi32_pd(index))));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(weights + j), _mm_cvttpd_epi32(w));
                }
            }
            uint32_t* p = job.target->row(row) + col;
            if (m_plainWeights) {
                blendTowards(p, weights, full, n);
                continue;
            }
            for (int32_t j = 0; j < n; ++j) {
                uint8_t* b = reinterpret_cast<uint8_t*>(p + j);
                for (int c = 0; c < 3; ++c) b[c] = blendByte(b[c], int32_t(full >> (8 * c) & 0xFF), weights[j]);
            }
        }
    }
}

}  // namespace qel
