#include "Other/CPixelBlend.h"

#include "Other/CPixelRowLoops.h"

namespace qel {

namespace {

struct CSse2Lanes {
    static __m128i blend(__m128i d, __m128i s, __m128i f) { return CPixelBlend::blendLanes(d, s, f); }
};
using CSse2Loops = CPixelRowLoops<CSse2Lanes>;

constexpr CPixelRowOps kSse2Rows{&CSse2Loops::blendRow, &CSse2Loops::blendRowFrom, &CSse2Loops::blendCoverageRow};

bool hasSsse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

}  // namespace

// Constant-initialised to loops every x86-64 processor runs; raised once at load.
const CPixelRowOps* CPixelBlend::s_rows = &kSse2Rows;

namespace {
const bool s_rowsChosen = [] {
    if (const CPixelRowOps* ops = CPixelBlend::ssse3Rows()) CPixelBlend::useRows(*ops);
    return true;
}();
}  // namespace

const CPixelRowOps& CPixelBlend::sse2Rows() { return kSse2Rows; }

const CPixelRowOps* CPixelBlend::ssse3Rows() { return hasSsse3() ? &ssse3RowTable() : nullptr; }

}  // namespace qel
