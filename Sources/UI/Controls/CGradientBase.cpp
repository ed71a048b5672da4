#include "UI/Controls/CGradientBase.h"

#include <emmintrin.h>

#include <cmath>

#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"
#include "UI/CRenderJob.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

void splitRGB(int32_t value, uint8_t out[3])
{
    out[0] = uint8_t(value >> 16);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value);
}

uint8_t toByte(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// min(255, (c · f) >> 16) for the first three bytes of each pixel, 0 for a negative result;
// the fourth byte stays. Factors below 2 (every one the definitions make) run on 16-bit lanes,
// four pixels a step: c · f >> 16 = (f ≥ 65536 ? c : 0) + mulhi(c, f mod 65536), and for the
// fourth byte's lane c + mulhi(c, 0).
void scaleRow(uint32_t* p, int64_t f, int32_t n)
{
    int32_t x = 0;
    if (f >= 0 && f < 131072) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
        const __m128i low = _mm_and_si128(_mm_set1_epi16(int16_t(uint16_t(f & 0xFFFF))), rgb);
        const __m128i whole = f >= 65536 ? _mm_set1_epi16(-1) : _mm_andnot_si128(rgb, _mm_set1_epi16(-1));
        for (; x + 4 <= n; x += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
            const __m128i rLo = _mm_add_epi16(_mm_and_si128(lo, whole), _mm_mulhi_epu16(lo, low));
            const __m128i rHi = _mm_add_epi16(_mm_and_si128(hi, whole), _mm_mulhi_epu16(hi, low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_packus_epi16(rLo, rHi));
        }
    }
    for (; x < n; ++x) {
        uint8_t* b = reinterpret_cast<uint8_t*>(p + x);
        for (int i = 0; i < 3; ++i) b[i] = toByte((int64_t(b[i]) * f) >> 16);
    }
}

}  // namespace

CError* CGradientBase::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    splitRGB(getAttrInt("color-top"), m_top);
    splitRGB(getAttrInt("color-center"), m_center);
    splitRGB(getAttrInt("color-bottom"), m_bottom);
    m_rgbMode = getAttrBool("is-rgb-mode");
    m_multTop = getAttrDouble("mult-top");
    m_multCenter = getAttrDouble("mult-center");
    m_multBottom = getAttrDouble("mult-bottom");
    return nullptr;
}

double CGradientBase::throughStops(double top, double center, double bottom, double g)
{
    const double h = 2.0 * g;
    return g < 0.5 ? top * (1.0 - h) + center * h : center * (2.0 - h) + bottom * (h - 1.0);
}

int64_t CGradientBase::rowFactor(double y) const
{
    const CViewRect& r = getTotalRect();
    const double g = (y - r.y) / r.height;
    const double m = throughStops(m_multTop, m_multCenter, m_multBottom, g);
    const double f = std::trunc((m - 1.0) * getEffectiveDrawOpacity() * 65536.0 + 65536.0);
    if (std::isnan(f)) return 65536;
    // Far beyond any byte's range either way; the bound only keeps the product finite.
    return int64_t(f > 1e9 ? 1e9 : (f < -1e9 ? -1e9 : f));
}

void CGradientBase::draw(CRenderJob& job)
{
    const double o = getEffectiveDrawOpacity();
    if (std::fabs(o) <= CViewNumbers::kEpsilon * std::fabs(o)) return;
    const CViewRect& view = getTotalRect();
    if (!(view.height > 0.0) || !job.target) return;
    const CPixelRect& clip = job.repaintRect;
    for (int32_t row = clip.y; row < clip.bottom(); ++row) {
        uint32_t* p = job.target->row(row) + clip.x;
        const double y = double(row) + job.tileRect.y;
        if (m_rgbMode) {
            const double g = (y - view.y) / view.height;
            int64_t rgb[3];
            for (int i = 0; i < 3; ++i) rgb[i] = int64_t(roundHalfAway(throughStops(m_top[i], m_center[i], m_bottom[i], g)));
            CPixelBlend::fillRow(p, CPixelBlend::rgb(toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2])), clip.width);
            continue;
        }
        scaleRow(p, rowFactor(y), clip.width);
    }
}

}  // namespace qel
