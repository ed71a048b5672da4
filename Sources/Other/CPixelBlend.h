// Pixel arithmetic shared by the bitmap, the rasteriser kernels and image drawing: opacity
// factors, the rounded and truncating blends and their row loops on 16-bit lanes.
// Stateless inline functions; any thread.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "Core/QelDefs.h"

namespace qel {

class CPixelBlend {
public:
    // Opacity factors are in 1/32768. Below kMinFactor fills draw nothing; from kSolidFactor
    // (255 × 128) on the source is stored unblended.
    static constexpr int32_t kMinFactor = 129;
    static constexpr int32_t kSolidFactor = 32640;
    static constexpr uint32_t kWhite = 0xFFFFFFFFu;

    // Rounds half away from zero into [lo, hi]; NaN gives lo. Every double that reaches an
    // integer here passes through this, so no input can make the conversion undefined.
    static int32_t roundClamped(double v, int32_t lo, int32_t hi)
    {
        if (!(v > double(lo))) return lo;
        if (v >= double(hi)) return hi;
        return int32_t(v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
    }
    // round(opacity × 32768) within 0..32768.
    static int32_t opacityFactor(double opacity) { return roundClamped(opacity * 32768.0, 0, 32768); }

    // Bytes red, green, blue, 255 in memory order, as a little-endian word.
    static constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
    {
        return 0xFF000000u | (b & 255) << 16 | (g & 255) << 8 | (r & 255);
    }

    // d + ((s − d)·f + 16384) >> 15 per byte, all four bytes; f in 0..32767.
    static uint32_t blend(uint32_t d, uint32_t s, int32_t f)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i dv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(d)), z);
        const __m128i sv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(s)), z);
        const __m128i r = blendLanes(dv, sv, _mm_set1_epi16(int16_t(f)));
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(r, z)));
    }

    // d + floor((s − d)·f / 2^k) for bytes 0 to 2; the fourth byte is kept. f < 2^k.
    static uint32_t blendTruncated(uint32_t d, uint32_t s, int32_t f, int k)
    {
        uint32_t out = d & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
            const int32_t dv = int32_t(d >> sh & 255), sv = int32_t(s >> sh & 255);
            out |= uint32_t(dv + (((sv - dv) * f) >> k)) << sh;
        }
        return out;
    }

    static void fillRow(uint32_t* p, uint32_t v, int32_t n)
    {
        const __m128i vv = _mm_set1_epi32(int(v));
        int32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), vv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), vv);
        }
        for (; i < n; ++i) p[i] = v;
    }

    // Every pixel of the row toward one colour with one factor (0..32767).
    static void blendRow(uint32_t* p, uint32_t s, int32_t f, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i sv = _mm_unpacklo_epi8(_mm_set1_epi32(int(s)), z);
        const __m128i fv = _mm_set1_epi16(int16_t(f));
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, z), sv, fv);
            const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, z), sv, fv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(lo, hi));
        }
        for (; i < n; ++i) p[i] = blend(p[i], s, f);
    }

    // Every pixel of the row toward the source pixel at the same place.
    static void blendRowFrom(uint32_t* p, const uint32_t* src, int32_t f, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i fv = _mm_set1_epi16(int16_t(f));
        int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), fv);
            const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), fv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(lo, hi));
        }
        for (; i < n; ++i) p[i] = blend(p[i], src[i], f);
    }

    // Anti-aliased coverage toward one colour: a coverage byte k below 3 leaves its pixel,
    // any other blends with factor k × a (a in 0..128). Runs of 16 pixels without coverage
    // cost one compare.
    static void blendCoverageRow(uint32_t* p, const uint8_t* k, uint32_t s, int32_t a, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i sv = _mm_unpacklo_epi8(_mm_set1_epi32(int(s)), z);
        const __m128i av = _mm_set1_epi16(int16_t(a));
        const __m128i two = _mm_set1_epi16(2);
        int32_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i kv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i));
            // Unsigned k > 2, as a signed compare after flipping the sign bit.
            const __m128i flip = _mm_set1_epi8(char(0x80));
            const __m128i any = _mm_cmpgt_epi8(_mm_xor_si128(kv, flip), _mm_set1_epi8(char(0x82)));
            if (_mm_movemask_epi8(any) == 0) continue;
            coverageQuad(p + i, _mm_unpacklo_epi8(kv, z), sv, av, two, z);
            coverageQuad(p + i + 8, _mm_unpackhi_epi8(kv, z), sv, av, two, z);
        }
        for (; i < n; ++i)
            if (k[i] > 2) p[i] = blend(p[i], s, int32_t(k[i]) * a);
    }

private:
    // Exact (x·f + 16384) >> 15 with SSE2 only: mulhi(2x, f) = floor(x·f / 32768), and bit 14
    // of the low product decides the rounding.
    static __m128i blendLanes(__m128i d, __m128i s, __m128i f)
    {
        const __m128i x = _mm_sub_epi16(s, d);
        const __m128i q = _mm_mulhi_epi16(_mm_add_epi16(x, x), f);
        const __m128i r = _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(x, f), 14), _mm_set1_epi16(1));
        return _mm_add_epi16(d, _mm_add_epi16(q, r));
    }

    // Eight pixels from eight coverage values in 16-bit lanes.
    static void coverageQuad(uint32_t* p, __m128i k16, __m128i sv, __m128i av, __m128i two, __m128i z)
    {
        const __m128i f = _mm_and_si128(_mm_mullo_epi16(k16, av), _mm_cmpgt_epi16(k16, two));
        const __m128i f2 = _mm_unpacklo_epi16(f, f);  // f0 f0 f1 f1 f2 f2 f3 f3
        const __m128i f6 = _mm_unpackhi_epi16(f, f);  // f4 f4 ... f7 f7
        blendQuad(p, sv, _mm_unpacklo_epi32(f2, f2), _mm_unpackhi_epi32(f2, f2), z);
        blendQuad(p + 4, sv, _mm_unpacklo_epi32(f6, f6), _mm_unpackhi_epi32(f6, f6), z);
    }
    static void blendQuad(uint32_t* p, __m128i sv, __m128i fLo, __m128i fHi, __m128i z)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, z), sv, fLo);
        const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, z), sv, fHi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
    }
};

}  // namespace qel
