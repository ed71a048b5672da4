// The row loops built for SSSE3 (this file alone is compiled with it): the rounding signed
// multiply-high does the blend's (x·f + 16384) >> 15 in one instruction. Chosen only on a
// processor that has it.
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
}  // namespace

const CPixelRowOps& CPixelBlend::ssse3RowTable() { return kSsse3Rows; }

}  // namespace qel
