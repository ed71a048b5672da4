#include "UI/Controls/CGradientRowScale.h"

#include <immintrin.h>

namespace qel {

namespace {

uint8_t scaledByte(int64_t c, int64_t f)
{
    const int64_t v = (c * f) >> 16;
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void scalePlain(uint32_t* p, int64_t f, int32_t n)
{
    for (int32_t x = 0; x < n; ++x) {
        uint8_t* b = reinterpret_cast<uint8_t*>(p + x);
        for (int i = 0; i < 3; ++i) b[i] = scaledByte(b[i], f);
    }
}

// Factors in 0 .. 2 (every one the definitions make) run on 16-bit lanes:
// c · f >> 16 = (f ≥ 65536 ? c : 0) + mulhi(c, f mod 65536), and for the fourth byte's lane
// c + mulhi(c, 0). The unpacks and the pack work within 128-bit lanes, so the wider forms
// keep the pixels' order as the 128-bit one does.
bool onLanes(int64_t f) { return f >= 0 && f < 131072; }

void scaleSse2(uint32_t* p, int64_t f, int32_t n)
{
    int32_t x = 0;
    if (onLanes(f)) {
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
    scalePlain(p + x, f, n - x);
}

__attribute__((target("avx2"))) void scaleAvx2(uint32_t* p, int64_t f, int32_t n)
{
    int32_t x = 0;
    if (onLanes(f)) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i rgb = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
        const __m256i low = _mm256_and_si256(_mm256_set1_epi16(int16_t(uint16_t(f & 0xFFFF))), rgb);
        const __m256i whole = f >= 65536 ? _mm256_set1_epi16(-1) : _mm256_andnot_si256(rgb, _mm256_set1_epi16(-1));
        for (; x + 8 <= n; x += 8) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
            const __m256i lo = _mm256_unpacklo_epi8(d, zero), hi = _mm256_unpackhi_epi8(d, zero);
            const __m256i rLo = _mm256_add_epi16(_mm256_and_si256(lo, whole), _mm256_mulhi_epu16(lo, low));
            const __m256i rHi = _mm256_add_epi16(_mm256_and_si256(hi, whole), _mm256_mulhi_epu16(hi, low));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), _mm256_packus_epi16(rLo, rHi));
        }
    }
    scaleSse2(p + x, f, n - x);
}

// Sixteen pixels a vector; the row's end through masked loads and stores.
__attribute__((target("avx512f,avx512bw"))) void scaleAvx512(uint32_t* p, int64_t f, int32_t n)
{
    if (!onLanes(f)) {
        scalePlain(p, f, n);
        return;
    }
    const __m512i zero = _mm512_setzero_si512();
    // The factor's low half in the three colour lanes of each pixel, and which lanes keep c.
    const __m512i low = _mm512_set1_epi64(int64_t(uint64_t(f & 0xFFFF) * 0x0000000100010001ull));
    const __m512i whole = _mm512_set1_epi64(f >= 65536 ? -1ll : int64_t(0xFFFF000000000000ull));
    for (int32_t x = 0; x < n; x += 16) {
        const int32_t left = n - x;
        const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
        const __m512i d = _mm512_maskz_loadu_epi32(m, p + x);
        const __m512i lo = _mm512_unpacklo_epi8(d, zero), hi = _mm512_unpackhi_epi8(d, zero);
        const __m512i rLo = _mm512_add_epi16(_mm512_and_si512(lo, whole), _mm512_mulhi_epu16(lo, low));
        const __m512i rHi = _mm512_add_epi16(_mm512_and_si512(hi, whole), _mm512_mulhi_epu16(hi, low));
        _mm512_mask_storeu_epi32(p + x, m, _mm512_packus_epi16(rLo, rHi));
    }
}

}  // namespace

void CGradientRowScale::plainRow(uint32_t* p, int64_t f, int32_t n) { scalePlain(p, f, n); }

const CVectorForms<CGradientRowScale::CRowProc>& CGradientRowScale::forms()
{
    static const auto table = CVectorForms<CRowProc>::ofProcessor(&scaleSse2, nullptr, &scaleAvx2, &scaleAvx512);
    return table;
}

// Constant-initialised to the form every x86-64 processor runs; raised once at load.
constinit CGradientRowScale::CRowProc CGradientRowScale::s_row = &scaleSse2;

const bool CGradientRowScale::s_rowChosen = (s_row = forms().widest(), true);

}  // namespace qel
