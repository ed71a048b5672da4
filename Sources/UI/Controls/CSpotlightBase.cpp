#include "UI/Controls/CSpotlightBase.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "Core/CCacheLines.h"
#include "Core/CVectorForms.h"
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

// Whether all four weights lie below 32768, the vector steps' range; the others go one by one.
bool belowFull(__m128i w4) { return _mm_movemask_epi8(_mm_cmplt_epi32(w4, _mm_set1_epi32(32768))) == 0xFFFF; }

// Four weights as 32-bit lanes: those of a row, or the stored ones, which fit 16 bits (0 to
// 32768) and so take half the memory a frame reads.
__m128i loadWeights4(const int32_t* w) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)); }
__m128i loadWeights4(const uint16_t* w)
{
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)), _mm_setzero_si128());
}
__attribute__((target("avx2"))) __m256i loadWeights8(const uint16_t* w)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
}

template <typename W>
void blendOnes(uint32_t* p, const W* w, uint32_t target, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) p[k] = blendOne(p[k], target, w[k]);
}

// blendOne for a row, four pixels a step on 16-bit lanes: mulhi(2x, w) = floor(x · w / 32768),
// for weights below 32768; the fourth byte's lane gets weight 0 and keeps its value.
template <typename W>
void blendTowards(uint32_t* p, const W* w, uint32_t target, int32_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_unpacklo_epi8(_mm_set1_epi32(int(target)), zero);
    const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i w4 = loadWeights4(w + j);
        if (!belowFull(w4)) {
            blendOnes(p + j, w + j, target, 4);
            continue;
        }
        const __m128i w16 = _mm_packs_epi32(w4, w4);
        const __m128i pairs = _mm_unpacklo_epi16(w16, w16);
        const __m128i fLo = _mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), rgb);
        const __m128i fHi = _mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), rgb);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        const __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
        const __m128i xLo = _mm_sub_epi16(t, lo), xHi = _mm_sub_epi16(t, hi);
        const __m128i rLo = _mm_add_epi16(lo, _mm_mulhi_epi16(_mm_add_epi16(xLo, xLo), fLo));
        const __m128i rHi = _mm_add_epi16(hi, _mm_mulhi_epi16(_mm_add_epi16(xHi, xHi), fHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + j), _mm_packus_epi16(rLo, rHi));
    }
    blendOnes(p + j, w + j, target, n - j);
}

// Four pixels toward the target, by weights (all below 32768) spread over each pixel's first
// three 16-bit lanes of a 256-bit register: the lanes of blendTowards, so the same bits.
struct CWideBlend {
    __m256i target;
    __m256i spread;
    __attribute__((target("avx2"))) explicit CWideBlend(uint32_t t)
        : target(_mm256_cvtepu8_epi16(_mm_set1_epi32(int(t)))),
          // Each pixel's weight over the lanes of its first three bytes; 0 keeps the fourth.
          spread(_mm256_setr_epi8(0, 1, 0, 1, 0, 1, -128, -128, 8, 9, 8, 9, 8, 9, -128, -128, 0, 1, 0, 1, 0, 1, -128, -128,
                                  8, 9, 8, 9, 8, 9, -128, -128))
    {
    }
    __attribute__((target("avx2"))) void quad(uint32_t* p, __m128i w4) const
    {
        const __m256i f = _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(w4), spread);
        const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        const __m256i x = _mm256_sub_epi16(target, d);
        const __m256i r = _mm256_add_epi16(d, _mm256_mulhi_epi16(_mm256_add_epi16(x, x), f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
};

// blendTowards four pixels a 256-bit step.
template <typename W>
__attribute__((target("avx2"))) void blendTowardsAVX2(uint32_t* p, const W* w, uint32_t target, int32_t n)
{
    const CWideBlend wide(target);
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128i w4 = loadWeights4(w + j);
        if (belowFull(w4))
            wide.quad(p + j, w4);
        else
            blendOnes(p + j, w + j, target, 4);
    }
    blendOnes(p + j, w + j, target, n - j);
}

// blendTowards eight pixels a 512-bit step: each 128-bit lane holds two pixels' 16-bit lanes
// as CWideBlend's do, and the sums, all within a byte's range, are narrowed with saturation as
// the pack does, so the same bits. Eights with a weight of 32768 and the last pixels go to the
// four-pixel steps.
template <typename W>
__attribute__((target("avx512f,avx512bw"))) void blendTowardsAVX512(uint32_t* p, const W* w, uint32_t target, int32_t n)
{
    // The masked forms throughout: GCC 12 warns of the undefined vectors the plain ones start from.
    const __m512i t = _mm512_maskz_cvtepu8_epi16(~__mmask32(0), _mm256_set1_epi32(int(target)));
    // CWideBlend's spread in every 128-bit lane.
    const int64_t low = int64_t(0x8080010001000100ull), high = int64_t(0x8080090809080908ull);
    const __m512i spread = _mm512_set_epi64(high, low, high, low, high, low, high, low);
    const __m256i full = _mm256_set1_epi32(32768);
    const __m512i zero = _mm512_setzero_si512();
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i w8 = loadWeights8(w + j);
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(full, w8)) != -1) {
            blendTowardsAVX2(p + j, w + j, target, 8);
            continue;
        }
        const __m512i f = _mm512_shuffle_epi8(_mm512_maskz_cvtepu32_epi64(~__mmask8(0), w8), spread);
        const __m512i d =
            _mm512_maskz_cvtepu8_epi16(~__mmask32(0), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j)));
        const __m512i x = _mm512_sub_epi16(t, d);
        const __m512i r = _mm512_add_epi16(d, _mm512_mulhi_epi16(_mm512_add_epi16(x, x), f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + j), _mm512_maskz_cvtusepi16_epi8(~__mmask32(0), _mm512_max_epi16(r, zero)));
    }
    blendTowardsAVX2(p + j, w + j, target, n - j);
}

// The faint weights, 1 to 128: (t − p) · w / 32768 then lies in [0, 1) for a byte at or below
// the target's and in (−1, 0) for one above it, so the blend keeps the first and takes 1 from
// the second, which a saturating difference shows without the products.
bool isFaint(int32_t w) { return w >= 1 && w <= 128; }

// blendTowards for a row of faint weights, eight pixels a 256-bit step.
__attribute__((target("avx2"))) void dimAboveAVX2(uint32_t* p, uint32_t target, int32_t n)
{
    // The fourth byte is never above it, so it stays.
    const __m256i t = _mm256_set1_epi32(int(target | 0xFF000000u));
    const __m256i one = _mm256_set1_epi8(1);
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        auto* q = reinterpret_cast<__m256i*>(p + j);
        const __m256i d = _mm256_loadu_si256(q);
        _mm256_storeu_si256(q, _mm256_sub_epi8(d, _mm256_min_epu8(_mm256_subs_epu8(d, t), one)));
    }
    for (; j < n; ++j) p[j] = blendOne(p[j], target, 1);
}

// dimAboveAVX2 sixteen pixels a 512-bit step.
__attribute__((target("avx512f,avx512bw"))) void dimAboveAVX512(uint32_t* p, uint32_t target, int32_t n)
{
    const __m512i t = _mm512_set1_epi32(int(target | 0xFF000000u));
    const __m512i one = _mm512_set1_epi8(1);
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m512i d = _mm512_loadu_si512(p + j);
        _mm512_storeu_si512(p + j, _mm512_sub_epi8(d, _mm512_min_epu8(_mm512_subs_epu8(d, t), one)));
    }
    dimAboveAVX2(p + j, target, n - j);
}

// The weights of a row of a strip: v = min((dx² + dy²) · k, 100) (not-a-number, which min
// turns into its second operand, included), w = table[⌊v⌋] + slope[⌊v⌋] · (v − ⌊v⌋), both
// truncated; `entries` holds each table weight beside its slope. Two columns a step; `dx2`
// holds at least n + 1 values.
void rowWeightsSSE2(const double* dx2, double dy2, double k, const double* entries, int32_t* weights, int32_t n)
{
    const __m128d scale = _mm_set1_pd(k), last = _mm_set1_pd(100.0), dy = _mm_set1_pd(dy2);
    for (int32_t j = 0; j < n; j += 2) {
        const __m128d v = _mm_min_pd(_mm_mul_pd(_mm_add_pd(_mm_load_pd(dx2 + j), dy), scale), last);
        const __m128i index = _mm_cvttpd_epi32(v);
        const __m128d e0 = _mm_load_pd(entries + 2 * _mm_cvtsi128_si32(index));
        const __m128d e1 = _mm_load_pd(entries + 2 * _mm_cvtsi128_si32(_mm_srli_si128(index, 4)));
        const __m128d w = _mm_add_pd(_mm_unpacklo_pd(e0, e1),
                                     _mm_mul_pd(_mm_unpackhi_pd(e0, e1), _mm_sub_pd(v, _mm_cvtepi32_pd(index))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(weights + j), _mm_cvttpd_epi32(w));
    }
}

// rowWeightsSSE2 and blendTowards at once, for weights from 0 to 32768, four pixels a step:
// the weights by the same operations in the same order, so the same bits (no fused
// multiply-add), and the blend on the 16-bit lanes of a 256-bit register. `dx2` holds at
// least n + 3 values.
__attribute__((target("avx2"))) void lightRowAVX2(const double* dx2, double dy2, double k, const double* entries,
                                                  uint32_t* p, uint32_t target, int32_t n)
{
    const __m256d scale = _mm256_set1_pd(k), last = _mm256_set1_pd(100.0), dy = _mm256_set1_pd(dy2);
    const CWideBlend wide(target);
    alignas(16) int32_t at[4];
    for (int32_t j = 0; j < n; j += 4) {
        const __m256d v = _mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_load_pd(dx2 + j), dy), scale), last);
        const __m128i index = _mm256_cvttpd_epi32(v);
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        // Weight and slope of columns 0 and 2, and of 1 and 3, then each kind across.
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(entries + 2 * at[0])),
                                                  _mm_load_pd(entries + 2 * at[2]), 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(entries + 2 * at[1])),
                                                 _mm_load_pd(entries + 2 * at[3]), 1);
        const __m256d w = _mm256_add_pd(_mm256_unpacklo_pd(even, odd),
                                        _mm256_mul_pd(_mm256_unpackhi_pd(even, odd), _mm256_sub_pd(v, _mm256_cvtepi32_pd(index))));
        const __m128i w4 = _mm256_cvttpd_epi32(w);
        if (j + 4 > n || !belowFull(w4)) {
            alignas(16) int32_t one[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(one), w4);
            for (int32_t i = j; i < j + 4 && i < n; ++i) p[i] = blendOne(p[i], target, one[i - j]);
            continue;
        }
        wide.quad(p + j, w4);
    }
}

}  // namespace

CSpotlightBase::CBlendWidth CSpotlightBase::s_width = CSpotlightBase::useBlendWidth(CBlendWidth::kWidest);

CSpotlightBase::CBlendWidth CSpotlightBase::useBlendWidth(CBlendWidth most)
{
    if (most == CBlendWidth::kWidest && !processorRunsVectorForm(kVectorAvx512bw)) most = CBlendWidth::kWide;
    if (most == CBlendWidth::kWide && !processorRunsVectorForm(kVectorAvx2)) most = CBlendWidth::kNarrow;
    s_width = most;
    return most;
}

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
    for (int32_t i = 0; i < kTableSize; ++i) m_entries[i][0] = a * (i + 1 < kTableSize ? falloff(i) : kFalloffTail);
    for (int32_t i = 0; i < kTableSize; ++i)
        m_entries[i][1] = i + 1 < kTableSize ? m_entries[i + 1][0] - m_entries[i][0] : 0.0;
    // Weights from 0 to 1 keep every blend within the bytes' range.
    m_plainWeights = a >= 0.0 && a <= 32768.0;
    m_tableAmplitude = amplitude;
}

void CSpotlightBase::buildWeightGrid()
{
    m_gridWidth = m_gridHeight = 0;
    const CViewRect& view = getTotalRect();
    m_gridKey[0] = view.x;
    m_gridKey[1] = view.y;
    m_gridKey[2] = view.width;
    m_gridKey[3] = view.height;
    m_gridKey[4] = m_centerX;
    m_gridKey[5] = m_centerY;
    m_gridKey[6] = m_radius;
    m_gridKey[7] = m_tableAmplitude;
    const int32_t x0 = int32_t(std::floor(view.x)), y0 = int32_t(std::floor(view.y));
    const int32_t w = int32_t(std::ceil(view.x + view.width)) - x0, h = int32_t(std::ceil(view.y + view.height)) - y0;
    // Bigger than a window shows: the row-by-row weights serve.
    if (!m_plainWeights || w <= 0 || h <= 0 || int64_t(w) * h > (int64_t(1) << 22)) return;
    m_grid.resize(int32_t(w) * h);
    m_heavy.resize(2 * h);
    if (m_grid.count() != w * h || m_heavy.count() != 2 * h) return;  // out of memory: row by row
    const double cx = view.x + m_centerX, cy = view.y + m_centerY;
    const double k = (1.5 / m_radius) * (1.5 / m_radius) * 14.285714285714285;
    // Strips of columns and the two-column weights, as `draw` computes them.
    constexpr int32_t kStrip = 64;
    alignas(32) double dx2[kStrip + 4];
    alignas(16) int32_t weights[kStrip + 4];
    for (int32_t col = 0; col < w; col += kStrip) {
        const int32_t n = w - col < kStrip ? w - col : kStrip;
        for (int32_t j = 0; j < n + 4; ++j) {
            const double dx = double(x0 + col + j) - cx;
            dx2[j] = dx * dx;
        }
        for (int32_t row = 0; row < h; ++row) {
            const double dy = double(y0 + row) - cy;
            rowWeightsSSE2(dx2, dy * dy, k, m_entries[0], weights, n);
            std::copy(weights, weights + n, m_grid.data() + int64_t(row) * w + col);
        }
    }
    // Each row's columns from the first weight that is not faint to the last; all faint: none.
    for (int32_t row = 0; row < h; ++row) {
        const uint16_t* g = m_grid.data() + int64_t(row) * w;
        int32_t first = 0, end = w;
        while (first < w && isFaint(g[first])) ++first;
        while (end > first && isFaint(g[end - 1])) --end;
        m_heavy[2 * row] = first < end ? first : 0;
        m_heavy[2 * row + 1] = first < end ? end : 0;
    }
    m_gridX = x0;
    m_gridY = y0;
    m_gridWidth = w;
    m_gridHeight = h;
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
    // Layout passes come every frame the curves change; the weights only with the geometry.
    const CViewRect& view = getTotalRect();
    const double key[kGridKeySize] = {view.x, view.y, view.width, view.height, m_centerX, m_centerY, m_radius, m_tableAmplitude};
    if (!std::equal(key, key + kGridKeySize, m_gridKey)) buildWeightGrid();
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
    // Rows are written directly: nothing outside the bitmap the job draws into.
    const CPixelRect clip = CPixelRect::clipTo(job.repaintRect, job.target->width(), job.target->height());
    if (clip.isEmpty()) return;
    // The stored weights of the pixels, when the clip lies within them.
    const int32_t ax = clip.x + int32_t(job.tileRect.x), ay = clip.y + int32_t(job.tileRect.y);
    if (m_gridWidth > 0 && ax >= m_gridX && ay >= m_gridY && ax + clip.width <= m_gridX + m_gridWidth &&
        ay + clip.height <= m_gridY + m_gridHeight) {
        const auto blend = s_width == CBlendWidth::kWidest ? &blendTowardsAVX512<uint16_t>
                           : s_width == CBlendWidth::kWide  ? &blendTowardsAVX2<uint16_t>
                                                            : &blendTowards<uint16_t>;
        const auto dim = s_width == CBlendWidth::kWidest ? &dimAboveAVX512 : &dimAboveAVX2;
        // Grid columns g0 to g1 of each row; the narrow build blends them all.
        const int32_t g0 = ax - m_gridX, g1 = g0 + clip.width;
        for (int32_t row = 0; row < clip.height; ++row) {
            const int32_t gridRow = ay + row - m_gridY;
            const uint16_t* w = m_grid.data() + int64_t(gridRow) * m_gridWidth;
            // A tile's part of a row is a few lines of a grid far larger than the caches, too
            // short for the processor to see the stride: the weights a later row will read
            // (the wide builds read only its heavy ones) are asked for while this one blends.
            if (row + CCacheLines::kRowsAhead < clip.height) {
                const int32_t aheadRow = gridRow + CCacheLines::kRowsAhead;
                const uint16_t* ahead = w + int64_t(CCacheLines::kRowsAhead) * m_gridWidth;
                int32_t from = g0, to = g1;
                if (s_width != CBlendWidth::kNarrow) {
                    from = std::clamp(m_heavy[2 * aheadRow], g0, g1);
                    to = std::clamp(m_heavy[2 * aheadRow + 1], from, g1);
                }
                CCacheLines::fetch(ahead + from, int64_t(to - from) * int64_t(sizeof(uint16_t)));
            }
            uint32_t* p = job.target->row(clip.y + row) + clip.x;
            if (s_width == CBlendWidth::kNarrow) {
                blend(p, w + g0, full, clip.width);
                continue;
            }
            const int32_t first = std::clamp(m_heavy[2 * gridRow], g0, g1);
            const int32_t end = std::clamp(m_heavy[2 * gridRow + 1], first, g1);
            dim(p, full, first - g0);
            blend(p + (first - g0), w + first, full, end - first);
            dim(p + (end - g0), full, g1 - end);
        }
        return;
    }
    // Strips of columns: their squared distances once, then row by row the weights and the
    // blend. A row of a strip whose nearest column is 100 or more away (rounding never makes a
    // sum smaller) is all tail, the flat weight beyond the table.
    constexpr int32_t kStrip = 64;
    alignas(32) double dx2[kStrip + 4];
    alignas(16) int32_t weights[kStrip + 4];
    const int32_t tail = int32_t(m_entries[kTableSize - 1][0]);
    for (int32_t col = clip.x; col < clip.right(); col += kStrip) {
        const int32_t n = clip.right() - col < kStrip ? clip.right() - col : kStrip;
        double nearest = 0.0;
        for (int32_t j = 0; j < n + 4; ++j) {
            const double dx = double(col + j) + job.tileRect.x - cx;
            dx2[j] = dx * dx;
            if (j == 0 || (j < n && dx2[j] < nearest)) nearest = dx2[j];
        }
        for (int32_t row = clip.y; row < clip.bottom(); ++row) {
            const double dy = double(row) + job.tileRect.y - cy;
            uint32_t* p = job.target->row(row) + col;
            const bool allTail = !((nearest + dy * dy) * k < 100.0);
            if (allTail) {
                std::fill(weights, weights + n, tail);
            } else if (m_plainWeights && s_width != CBlendWidth::kNarrow) {
                lightRowAVX2(dx2, dy * dy, k, m_entries[0], p, full, n);
                continue;
            } else {
                rowWeightsSSE2(dx2, dy * dy, k, m_entries[0], weights, n);
            }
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
