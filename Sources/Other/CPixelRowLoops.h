// Row loops of the pixel blends, written once for every instruction set: each build
// instantiates them with its own lane arithmetic (a type private to that file), so no copy
// made for one processor can stand in for another's. Stateless; any thread.
#pragma once

#include <emmintrin.h>

#include "Core/QelDefs.h"

namespace qel {

// Lanes::blend(d, s, f): d + ((s − d)·f + 16384) >> 15 on eight 16-bit lanes.
// Lanes::alphas(pairs): from eight bytes (shade, alpha) of four pixels, the alphas of pixels
// 0-1 (low) and 2-3 (high) each in the 16-bit lanes of the pixel's first three bytes, 0 in
// the fourth.
template <class Lanes>
struct CPixelRowLoops {
    static void blendRow(uint32_t* p, uint32_t s, int32_t f, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i sv = _mm_unpacklo_epi8(_mm_set1_epi32(int(s)), z);
        const __m128i fv = _mm_set1_epi16(int16_t(f));
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) quad(p + i, sv, fv, fv, z);
        for (; i < n; ++i) p[i] = one(p[i], s, f);
    }

    static void blendRowFrom(uint32_t* p, const uint32_t* src, int32_t f, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i fv = _mm_set1_epi16(int16_t(f));
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i lo = Lanes::blend(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), fv);
            const __m128i hi = Lanes::blend(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), fv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(lo, hi));
        }
        for (; i < n; ++i) p[i] = one(p[i], src[i], f);
    }

    // Coverage k below 3 leaves its pixel; any other blends with factor k × a. Runs of 16
    // pixels without coverage cost one compare.
    static void blendCoverageRow(uint32_t* p, const uint8_t* k, uint32_t s, int32_t a, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i sv = _mm_unpacklo_epi8(_mm_set1_epi32(int(s)), z);
        const __m128i av = _mm_set1_epi16(int16_t(a));
        const __m128i two = _mm_set1_epi16(2);
        // Unsigned k > 2 as a signed compare after flipping the sign bits.
        const __m128i flip = _mm_set1_epi8(char(0x80)), limit = _mm_set1_epi8(char(0x82));
        int32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i kv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i));
            if (_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_xor_si128(kv, flip), limit)) == 0) continue;
            coverageOctet(p + i, _mm_unpacklo_epi8(kv, z), sv, av, two, z);
            coverageOctet(p + i + 8, _mm_unpackhi_epi8(kv, z), sv, av, two, z);
        }
        for (; i < n; ++i)
            if (k[i] > 2) p[i] = one(p[i], s, int32_t(k[i]) * a);
    }

    // Each pixel toward the shade its pair names with the pair's alpha (0..255), truncating:
    // d + floor((s − d)·a / 256), which is (d·(256 − a) + s·a) >> 8 without a sign; the
    // fourth byte, whose alpha lane is 0, keeps d.
    static void shadeAlphaRow(uint32_t* p, const uint8_t* pairs, const uint32_t* shades, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i full = _mm_set1_epi16(256);
        int32_t i = 0;
        for (; i + 4 <= n; i += 4, pairs += 8) {
            const __m128i s = _mm_set_epi32(int(shades[pairs[6]]), int(shades[pairs[4]]), int(shades[pairs[2]]),
                                            int(shades[pairs[0]]));
            __m128i aLo, aHi;
            Lanes::alphas(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs)), &aLo, &aHi);
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, z), _mm_sub_epi16(full, aLo)),
                                                            _mm_mullo_epi16(_mm_unpacklo_epi8(s, z), aLo)),
                                              8);
            const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, z), _mm_sub_epi16(full, aHi)),
                                                            _mm_mullo_epi16(_mm_unpackhi_epi8(s, z), aHi)),
                                              8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(lo, hi));
        }
        for (; i < n; ++i, pairs += 2) {
            const uint32_t d = p[i], s = shades[pairs[0]], a = pairs[1];
            uint32_t out = d & 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) out |= ((d >> sh & 255) * (256 - a) + (s >> sh & 255) * a) >> 8 << sh;
            p[i] = out;
        }
    }

private:
    static uint32_t one(uint32_t d, uint32_t s, int32_t f)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i r = Lanes::blend(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(d)), z),
                                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(s)), z), _mm_set1_epi16(int16_t(f)));
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(r, z)));
    }
    // Four pixels toward one colour; fLo and fHi are the factors of pixels 0-1 and 2-3.
    static void quad(uint32_t* p, __m128i sv, __m128i fLo, __m128i fHi, __m128i z)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = Lanes::blend(_mm_unpacklo_epi8(d, z), sv, fLo);
        const __m128i hi = Lanes::blend(_mm_unpackhi_epi8(d, z), sv, fHi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
    }
    // Eight pixels from eight coverage values in 16-bit lanes.
    static void coverageOctet(uint32_t* p, __m128i k16, __m128i sv, __m128i av, __m128i two, __m128i z)
    {
        const __m128i f = _mm_and_si128(_mm_mullo_epi16(k16, av), _mm_cmpgt_epi16(k16, two));
        const __m128i f2 = _mm_unpacklo_epi16(f, f);  // f0 f0 f1 f1 f2 f2 f3 f3
        const __m128i f6 = _mm_unpackhi_epi16(f, f);  // f4 f4 ... f7 f7
        quad(p, sv, _mm_unpacklo_epi32(f2, f2), _mm_unpackhi_epi32(f2, f2), z);
        quad(p + 4, sv, _mm_unpacklo_epi32(f6, f6), _mm_unpackhi_epi32(f6, f6), z);
    }
};

}  // namespace qel
