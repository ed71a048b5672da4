/*
 * Converts rows of 32-bit pixels by exchanging the lowest and third bytes, keeping the second and
 * putting `fill` in the fourth. The same conversion exists in a scalar form and in four vector
 * forms of growing width; the narrower ones finish what the wider SSSE3 and AVX2 loops leave over.
 * forms() hands the vector forms to a table, and a static initialiser stores the widest available
 * one in s_row, through which swapRedBlue calls.
 */
#include "Platform/CX11PixelSwap.h"

#include <immintrin.h>

namespace qel {

namespace {

// With p = 0x44332211 and fill = 0xFF000000, 0x22 stays, 0x11 moves up and 0x33 moves down, giving
// 0xFF112233. The fill is joined by OR, so it must have bits in the top byte alone or it would
// alter the colours.
uint32_t swapOne(uint32_t p, uint32_t fill)
{
    return fill | (p & 0x0000FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
}

// Four pixels a step on SSE2 (every x86-64 processor).
void swapSse2(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t fill)
{
    int32_t i = 0;
    const __m128i green = _mm_set1_epi32(0x0000FF00), low = _mm_set1_epi32(0xFF), high = _mm_set1_epi32(int(fill));
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i r = _mm_slli_epi32(_mm_and_si128(p, low), 16);
        const __m128i b = _mm_and_si128(_mm_srli_epi32(p, 16), low);
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, green), high), _mm_or_si128(r, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    }
    // The zero to three pixels left over: of n = 10, eight go through the vector loop and two come
    // here.
    for (; i < n; ++i) dst[i] = swapOne(src[i], fill);
}

// The byte shuffle's order: bytes 2, 1, 0 of each pixel, the fourth cleared for the fill.
#define QEL_SWAP_ORDER16 -128, 12, 13, 14, -128, 8, 9, 10, -128, 4, 5, 6, -128, 0, 1, 2

// The target attribute lets this one function use SSSE3 while the rest of the file keeps the
// baseline instruction set. It may therefore run only on a processor that has SSSE3; the same
// holds for the wider forms below.
__attribute__((target("ssse3"))) void swapSsse3(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t fill)
{
    // _mm_set_epi8 takes the highest byte first, so the macro reads from byte 15 down to byte 0.
    // An index of -128 has its top bit set, which makes the shuffle write zero and leaves room for
    // the fill.
    const __m128i order = _mm_set_epi8(QEL_SWAP_ORDER16);
    const __m128i high = _mm_set1_epi32(int(fill));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_shuffle_epi8(a, order), high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_or_si128(_mm_shuffle_epi8(b, order), high));
    }
    swapSse2(dst + i, src + i, n - i, fill);
}

__attribute__((target("avx2"))) void swapAvx2(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t fill)
{
    // The 256-bit shuffle works within each 128-bit half, with indices counted from the start of
    // that half, so the same 16 indices are given twice.
    const __m256i order = _mm256_set_epi8(QEL_SWAP_ORDER16, QEL_SWAP_ORDER16);
    const __m256i high = _mm256_set1_epi32(int(fill));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_shuffle_epi8(a, order), high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8),
                            _mm256_or_si256(_mm256_shuffle_epi8(b, order), high));
    }
    // One more vector keeps the rest below eight pixels: n = 29 is 16 in the loop, 8 here and 5 in
    // swapSse2, which does 4 and then 1.
    if (i + 8 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_or_si256(_mm256_shuffle_epi8(a, order), high));
        i += 8;
    }
    swapSse2(dst + i, src + i, n - i, fill);
}

// Sixteen pixels a vector; the last part of a row through masked loads and stores, so no
// pixel past `n` is read or written.
__attribute__((target("avx512f,avx512bw"))) void swapAvx512(uint32_t* dst, const uint32_t* src, int32_t n,
                                                            uint32_t fill)
{
    // The order's four words, repeated in each 128-bit lane.
    const __m512i order = _mm512_set4_epi32(int(0x800C0D0Eu), int(0x8008090Au), int(0x80040506u), int(0x80000102u));
    const __m512i high = _mm512_set1_epi32(int(fill));
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i a = _mm512_loadu_si512(src + i);
        const __m512i b = _mm512_loadu_si512(src + i + 16);
        _mm512_storeu_si512(dst + i, _mm512_or_si512(_mm512_shuffle_epi8(a, order), high));
        _mm512_storeu_si512(dst + i + 16, _mm512_or_si512(_mm512_shuffle_epi8(b, order), high));
    }
    for (; i < n; i += 16) {
        const int32_t left = n - i;
        // Up to 31 pixels can remain, so the first pass may still be a full vector. With n = 50,
        // 18 are left after the loop: one pass with all 16 lanes, then one with mask (1 << 2) - 1
        // = 3. The full case is separate because a shift by 32 or more would be undefined.
        const __mmask16 m = left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
        const __m512i a = _mm512_maskz_loadu_epi32(m, src + i);
        _mm512_mask_storeu_epi32(dst + i, m, _mm512_or_si512(_mm512_shuffle_epi8(a, order), high));
    }
}

#undef QEL_SWAP_ORDER16

}  // namespace

void CX11PixelSwap::plainRow(uint32_t* dst, const uint32_t* src, int32_t n, uint32_t fill)
{
    for (int32_t i = 0; i < n; ++i) dst[i] = swapOne(src[i], fill);
}

const CVectorForms<CX11PixelSwap::CRowProc>& CX11PixelSwap::forms()
{
    // A function-local static is built on the first call, so the table is ready even when that
    // call comes from another static initialiser.
    static const auto table = CVectorForms<CRowProc>::ofProcessor(&swapSse2, &swapSsse3, &swapAvx2, &swapAvx512);
    return table;
}

// Constant-initialised to the form every x86-64 processor runs; raised once at load.
constinit CX11PixelSwap::CRowProc CX11PixelSwap::s_row = &swapSse2;

// The value is just true; the initialiser exists for the assignment to s_row in its comma
// expression. Code that converts pixels before it has run gets swapSse2, which yields the same
// pixels.
const bool CX11PixelSwap::s_rowChosen = (s_row = forms().widest(), true);

}  // namespace qel
