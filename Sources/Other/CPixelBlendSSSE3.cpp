// The row loops built for SSSE3 (this file alone is compiled with it): the rounding signed
// multiply-high does the blend's (x·f + 16384) >> 15 in one instruction; with them, the
// shading of alpha rows and the blends toward one colour on AVX2's wider lanes, and the
// fill on AVX-512's stores. Chosen only on a processor that has them.
#include <immintrin.h>
#include <tmmintrin.h>

#include "Other/CPixelRowLoops.h"

namespace qel {

struct CPixelRowOps;

namespace {

struct CSsse3Lanes {
    static __m128i blend(__m128i d, __m128i s, __m128i f)
    {
        return _mm_add_epi16(d, _mm_mulhrs_epi16(_mm_sub_epi16(s, d), f));
    }
    static void alphas(__m128i pairs, __m128i* lo, __m128i* hi)
    {
        // Bytes 1, 3, 5 and 7 hold the alphas; -128 picks a zero.
        *lo = _mm_shuffle_epi8(pairs, _mm_set_epi8(-128, -128, -128, 3, -128, 3, -128, 3, -128, -128, -128, 1, -128, 1, -128, 1));
        *hi = _mm_shuffle_epi8(pairs, _mm_set_epi8(-128, -128, -128, 7, -128, 7, -128, 7, -128, -128, -128, 5, -128, 5, -128, 5));
    }
};
using CSsse3Loops = CPixelRowLoops<CSsse3Lanes>;

}  // namespace

}  // namespace qel

#include "Other/CPixelBlend.h"

namespace qel {

namespace {
constexpr CPixelRowOps kSsse3Rows{&CSsse3Loops::blendRow, &CSsse3Loops::blendRowFrom, &CSsse3Loops::blendCoverageRow,
                                  &CSsse3Loops::shadeAlphaRow, &CPixelBlend::fillRowNarrow,
                                  &CPixelBlend::premultipliedRowNarrow};

// (d·(256 − a) + s·a) >> 8 on 16-bit lanes.
__attribute__((target("avx2"))) __m256i shadeLanesAVX2(__m256i d, __m256i s, __m256i a)
{
    const __m256i full = _mm256_set1_epi16(256);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(full, a)), _mm256_mullo_epi16(s, a)), 8);
}

// shadeAlphaRow on the 16-bit lanes of 256-bit registers, eight pixels a step, then four: the
// same products, sum and shift per lane as the 128-bit loops, so the same bits.
__attribute__((target("avx2"))) void shadeAlphaRowAVX2(uint32_t* p, const uint8_t* pairs, const uint32_t* shades,
                                                       int32_t n)
{
    // The alphas of four pixels over their first three lanes, from the pairs in both halves:
    // bytes 1, 3, 5 and 7 for the first four, 9 to 15 for the next; -128 picks a zero.
    const __m256i spread = _mm256_setr_epi8(1, -128, 1, -128, 1, -128, -128, -128, 3, -128, 3, -128, 3, -128, -128, -128,
                                            5, -128, 5, -128, 5, -128, -128, -128, 7, -128, 7, -128, 7, -128, -128, -128);
    const __m256i spreadHigh =
        _mm256_setr_epi8(9, -128, 9, -128, 9, -128, -128, -128, 11, -128, 11, -128, 11, -128, -128, -128, 13, -128, 13, -128,
                         13, -128, -128, -128, 15, -128, 15, -128, 15, -128, -128, -128);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, pairs += 16) {
        const __m256i s8 = _mm256_setr_epi32(int(shades[pairs[0]]), int(shades[pairs[2]]), int(shades[pairs[4]]),
                                             int(shades[pairs[6]]), int(shades[pairs[8]]), int(shades[pairs[10]]),
                                             int(shades[pairs[12]]), int(shades[pairs[14]]));
        const __m256i both = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs)));
        const __m256i lo = shadeLanesAVX2(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))),
                                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(s8)), _mm256_shuffle_epi8(both, spread));
        const __m256i hi =
            shadeLanesAVX2(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4))),
                           _mm256_cvtepu8_epi16(_mm256_extracti128_si256(s8, 1)), _mm256_shuffle_epi8(both, spreadHigh));
        // The 256-bit pack interleaves the halves' quads.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
    }
    for (; i + 4 <= n; i += 4, pairs += 8) {
        const __m128i s4 = _mm_set_epi32(int(shades[pairs[6]]), int(shades[pairs[4]]), int(shades[pairs[2]]),
                                         int(shades[pairs[0]]));
        const __m256i a =
            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs))), spread);
        const __m256i r = shadeLanesAVX2(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))),
                                         _mm256_cvtepu8_epi16(s4), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
    if (i < n) CSsse3Loops::shadeAlphaRow(p + i, pairs, shades, n - i);
}

// Four pixels toward the colour in `s` (its bytes in 16-bit lanes, twice), each pixel with the
// factor in its four lanes of `f`: the SSSE3 lanes' rounding multiply-high, so the same bits.
__attribute__((target("avx2"))) __m256i blendQuadAVX2(const uint32_t* p, __m256i s, __m256i f)
{
    const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_add_epi16(d, _mm256_mulhrs_epi16(_mm256_sub_epi16(s, d), f));
}

// Two blended quads back into eight pixels: the 256-bit pack interleaves the quads' halves.
__attribute__((target("avx2"))) void storeOctetAVX2(uint32_t* p, __m256i lo, __m256i hi)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
}

// blendRow eight pixels a step on 256-bit lanes.
__attribute__((target("avx2"))) void blendRowAVX2(uint32_t* p, uint32_t s, int32_t f, int32_t n)
{
    const __m256i sv = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(s)));
    const __m256i fv = _mm256_set1_epi16(int16_t(f));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) storeOctetAVX2(p + i, blendQuadAVX2(p + i, sv, fv), blendQuadAVX2(p + i + 4, sv, fv));
    if (i < n) CSsse3Loops::blendRow(p + i, s, f, n - i);
}

// blendCoverageRow with the coverage's eights blended on 256-bit lanes: the same factors,
// k × a where k is above 2 and 0 elsewhere, over each pixel's four lanes.
__attribute__((target("avx2"))) void blendCoverageRowAVX2(uint32_t* p, const uint8_t* k, uint32_t s, int32_t a, int32_t n)
{
    const __m256i sv = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(s)));
    const __m128i z = _mm_setzero_si128();
    const __m128i av = _mm_set1_epi16(int16_t(a));
    const __m128i two = _mm_set1_epi16(2);
    const __m128i flip = _mm_set1_epi8(char(0x80)), limit = _mm_set1_epi8(char(0x82));
    // Each pixel's factor (a 16-bit lane of eight) over its four lanes, four pixels a register.
    const __m256i low = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6,
                                         7, 6, 7);
    const __m256i high = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 12,
                                          13, 14, 15, 14, 15, 14, 15, 14, 15);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i kv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(kv, flip), limit)) == 0) continue;
        for (int half = 0; half < 2; ++half) {
            const __m128i k16 = half ? _mm_unpackhi_epi8(kv, z) : _mm_unpacklo_epi8(kv, z);
            const __m128i f = _mm_and_si128(_mm_mullo_epi16(k16, av), _mm_cmpgt_epi16(k16, two));
            const __m256i both = _mm256_broadcastsi128_si256(f);
            uint32_t* q = p + i + 8 * half;
            storeOctetAVX2(q, blendQuadAVX2(q, sv, _mm256_shuffle_epi8(both, low)),
                           blendQuadAVX2(q + 4, sv, _mm256_shuffle_epi8(both, high)));
        }
    }
    if (i < n) CSsse3Loops::blendCoverageRow(p + i, k + i, s, a, n - i);
}

// premultipliedRow four pixels a step on 256-bit lanes: the same products, sum and shift.
__attribute__((target("avx2"))) void premultipliedRowAVX2(uint32_t* p, const uint16_t* products, const uint16_t* factors,
                                                          int32_t n)
{
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        const __m256i d1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4)));
        const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors + 4 * i));
        const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(factors + 4 * i + 16));
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(products + 4 * i));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(products + 4 * i + 16));
        storeOctetAVX2(p + i, _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d0, f0), s0), 8),
                       _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d1, f1), s1), 8));
    }
    if (i < n) CPixelBlend::premultipliedRowNarrow(p + i, products + 4 * i, factors + 4 * i, n - i);
}

constexpr CPixelRowOps kAvx2Rows{&blendRowAVX2, &CSsse3Loops::blendRowFrom, &blendCoverageRowAVX2, &shadeAlphaRowAVX2,
                                 &CPixelBlend::fillRowNarrow, &premultipliedRowAVX2};

// fillRow sixteen pixels a 512-bit store, the last ones through a mask (masked-off lanes are
// neither written nor faulted on): four times the bytes of one of the narrow loop's stores.
__attribute__((target("avx512f,avx512bw"))) void fillRowAVX512(uint32_t* p, uint32_t v, int32_t n)
{
    const __m512i vv = _mm512_set1_epi32(int(v));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(p + i, vv);
    if (i < n) _mm512_mask_storeu_epi32(p + i, __mmask16((1u << (n - i)) - 1u), vv);
}

// Eight pixels of premultipliedRow on 512-bit lanes, their 16-bit results.
__attribute__((target("avx512f,avx512bw"))) __m512i premultipliedOctetAVX512(__m256i pixels, __m512i products,
                                                                             __m512i factors)
{
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(pixels), factors), products), 8);
}

// premultipliedRow sixteen pixels a step on 512-bit lanes (eight per register), the last ones
// through masks (masked-off lanes are neither read, written nor faulted on). The unmasked
// forms of the permute, the extracts and the cast are not used: GCC 12's start from an undefined
// vector, which it warns of.
__attribute__((target("avx512f,avx512bw"))) void premultipliedRowAVX512(uint32_t* p, const uint16_t* products,
                                                                       const uint16_t* factors, int32_t n)
{
    // The pack interleaves the registers' 128-bit quarters: the quads back in pixel order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i lo = premultipliedOctetAVX512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)),
                                                    _mm512_loadu_si512(products + 4 * i), _mm512_loadu_si512(factors + 4 * i));
        const __m512i hi = premultipliedOctetAVX512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 8)),
                                                    _mm512_loadu_si512(products + 4 * i + 32),
                                                    _mm512_loadu_si512(factors + 4 * i + 32));
        _mm512_storeu_si512(p + i, _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(lo, hi)));
    }
    if (i < n) {
        const int32_t left = n - i, first = left < 8 ? left : 8, second = left - first;
        const __mmask16 pixels = __mmask16((1u << left) - 1u);
        const __mmask32 lanesLo = __mmask32((1ull << (4 * first)) - 1u), lanesHi = __mmask32((1ull << (4 * second)) - 1u);
        const __m512i d = _mm512_maskz_loadu_epi32(pixels, p + i);
        const __m512i lo = premultipliedOctetAVX512(_mm512_maskz_extracti64x4_epi64(0xF, d, 0),
                                                    _mm512_maskz_loadu_epi16(lanesLo, products + 4 * i),
                                                    _mm512_maskz_loadu_epi16(lanesLo, factors + 4 * i));
        const __m512i hi = premultipliedOctetAVX512(_mm512_maskz_extracti64x4_epi64(0xF, d, 1),
                                                    _mm512_maskz_loadu_epi16(lanesHi, products + 4 * i + 32),
                                                    _mm512_maskz_loadu_epi16(lanesHi, factors + 4 * i + 32));
        _mm512_mask_storeu_epi32(p + i, pixels, _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(lo, hi)));
    }
}

constexpr CPixelRowOps kAvx512Rows{&blendRowAVX2, &CSsse3Loops::blendRowFrom, &blendCoverageRowAVX2, &shadeAlphaRowAVX2,
                                   &fillRowAVX512, &premultipliedRowAVX512};
}  // namespace

const CPixelRowOps& CPixelBlend::ssse3RowTable() { return kSsse3Rows; }

const CPixelRowOps& CPixelBlend::avx2RowTable() { return kAvx2Rows; }

const CPixelRowOps& CPixelBlend::avx512RowTable() { return kAvx512Rows; }

}  // namespace qel
