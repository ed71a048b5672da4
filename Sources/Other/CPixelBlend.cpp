#include "Other/CPixelBlend.h"

#include "Other/CPixelRowLoops.h"

namespace qel {

namespace {

struct CSse2Lanes {
    static __m128i blend(__m128i d, __m128i s, __m128i f) { return CPixelBlend::blendLanes(d, s, f); }
    static void alphas(__m128i pairs, __m128i* lo, __m128i* hi)
    {
        // a0 a1 a2 a3 in 16-bit lanes, each spread over its pixel's four lanes, the fourth cleared.
        const __m128i a = _mm_srli_epi16(pairs, 8);
        const __m128i twice = _mm_unpacklo_epi16(a, a);
        const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
        *lo = _mm_and_si128(_mm_unpacklo_epi32(twice, twice), rgb);
        *hi = _mm_and_si128(_mm_unpackhi_epi32(twice, twice), rgb);
    }
};
using CSse2Loops = CPixelRowLoops<CSse2Lanes>;

constexpr CPixelRowOps kSse2Rows{&CSse2Loops::blendRow, &CSse2Loops::blendRowFrom, &CSse2Loops::blendCoverageRow,
                                 &CSse2Loops::shadeAlphaRow, &CPixelBlend::fillRowNarrow,
                                 &CPixelBlend::premultipliedRowNarrow};

}  // namespace

// Constant-initialised to loops every x86-64 processor runs; raised once at load.
const CPixelRowOps* CPixelBlend::s_rows = &kSse2Rows;

namespace {
const bool s_rowsChosen = [] {
    CPixelBlend::useRows(CPixelBlend::processorRows());
    return true;
}();
}  // namespace

const CPixelRowOps& CPixelBlend::sse2Rows() { return kSse2Rows; }

const CVectorForms<const CPixelRowOps*>& CPixelBlend::rowForms()
{
    static const auto forms =
        CVectorForms<const CPixelRowOps*>::ofProcessor(&kSse2Rows, &ssse3RowTable(), &avx2RowTable(), &avx512RowTable());
    return forms;
}

}  // namespace qel
