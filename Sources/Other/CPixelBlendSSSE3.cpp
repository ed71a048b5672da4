// The row loops built for SSSE3 (this file alone is compiled with it): the rounding signed
// multiply-high does the blend's (x·f + 16384) >> 15 in one instruction; with them, the
// shading of alpha rows on AVX2's wider lanes. Chosen only on a processor that has them.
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
                                  &CSsse3Loops::shadeAlphaRow};

// shadeAlphaRow on the 16-bit lanes of a 256-bit register, four pixels a step: the same
// products, sum and shift per lane as the 128-bit loops, so the same bits.
__attribute__((target("avx2"))) void shadeAlphaRowAVX2(uint32_t* p, const uint8_t* pairs, const uint32_t* shades,
                                                       int32_t n)
{
    const __m256i full = _mm256_set1_epi16(256);
    // The alphas (bytes 1, 3, 5 and 7) over their pixels' first three lanes; -128 picks a zero.
    const __m256i spread = _mm256_setr_epi8(1, -128, 1, -128, 1, -128, -128, -128, 3, -128, 3, -128, 3, -128, -128, -128,
                                            5, -128, 5, -128, 5, -128, -128, -128, 7, -128, 7, -128, 7, -128, -128, -128);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, pairs += 8) {
        const __m128i s4 = _mm_set_epi32(int(shades[pairs[6]]), int(shades[pairs[4]]), int(shades[pairs[2]]),
                                         int(shades[pairs[0]]));
        const __m256i a =
            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs))), spread);
        const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        const __m256i s = _mm256_cvtepu8_epi16(s4);
        const __m256i r =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(full, a)), _mm256_mullo_epi16(s, a)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
    if (i < n) CSsse3Loops::shadeAlphaRow(p + i, pairs, shades, n - i);
}

constexpr CPixelRowOps kAvx2Rows{&CSsse3Loops::blendRow, &CSsse3Loops::blendRowFrom, &CSsse3Loops::blendCoverageRow,
                                 &shadeAlphaRowAVX2};
}  // namespace

const CPixelRowOps& CPixelBlend::ssse3RowTable() { return kSsse3Rows; }

const CPixelRowOps& CPixelBlend::avx2RowTable() { return kAvx2Rows; }

}  // namespace qel
