// Pixel arithmetic shared by the bitmap, the rasteriser kernels and image drawing: opacity
// factors, the rounded and truncating blends and their row loops on 16-bit lanes.
// Stateless inline functions; any thread.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "Core/CVectorForms.h"
#include "Core/QelDefs.h"

namespace qel {

struct CPixelRowOps {
    void (*blendRow)(uint32_t* p, uint32_t s, int32_t f, int32_t n);
    void (*blendRowFrom)(uint32_t* p, const uint32_t* src, int32_t f, int32_t n);
    void (*blendCoverageRow)(uint32_t* p, const uint8_t* k, uint32_t s, int32_t a, int32_t n);
    void (*shadeAlphaRow)(uint32_t* p, const uint8_t* pairs, const uint32_t* shades, int32_t n);
    void (*fillRow)(uint32_t* p, uint32_t v, int32_t n);
    void (*premultipliedRow)(uint32_t* p, const uint16_t* products, const uint16_t* factors, int32_t n);
};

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

    // Every pixel of the row set to v. Short rows stay inline; longer ones take the widest
    // stores the processor has.
    static void fillRow(uint32_t* p, uint32_t v, int32_t n)
    {
        if (n < 16)
            fillRowNarrow(p, v, n);
        else
            s_rows->fillRow(p, v, n);
    }
    // fillRow on 128-bit stores, which every x86-64 processor has.
    static void fillRowNarrow(uint32_t* p, uint32_t v, int32_t n)
    {
        const __m128i vv = _mm_set1_epi32(int(v));
        int32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), vv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), vv);
        }
        for (; i < n; ++i) p[i] = v;
    }

    // The row loops run on the best lane arithmetic the processor has (AVX2's wider lanes,
    // the rounding multiply-high of SSSE3, else its SSE2 equivalent); the results are the same.
    // Every pixel of the row toward one colour with one factor (0..32767).
    static void blendRow(uint32_t* p, uint32_t s, int32_t f, int32_t n) { s_rows->blendRow(p, s, f, n); }
    // Every pixel of the row toward the source pixel at the same place.
    static void blendRowFrom(uint32_t* p, const uint32_t* src, int32_t f, int32_t n)
    {
        s_rows->blendRowFrom(p, src, f, n);
    }
    // Anti-aliased coverage toward one colour: a coverage byte k below 3 leaves its pixel,
    // any other blends with factor k × a (a in 0..128).
    static void blendCoverageRow(uint32_t* p, const uint8_t* k, uint32_t s, int32_t a, int32_t n)
    {
        s_rows->blendCoverageRow(p, k, s, a, n);
    }

    // Every pixel toward the shade (of 256) its (shade, alpha) byte pair names, by the alpha:
    // blendTruncated(p, shades[shade], alpha, 8), the fourth byte kept.
    static void shadeAlphaRow(uint32_t* p, const uint8_t* pairs, const uint32_t* shades, int32_t n)
    {
        s_rows->shadeAlphaRow(p, pairs, shades, n);
    }

    // Every byte lane of the row from its pixel's four 16-bit products and factors (lanes in
    // byte order): (d·factor + product) >> 8, which must stay below 65536. A kept tint
    // (CTintedTexture) holds s·a and 256 − a for a blend toward s by a, s·256 and 0 to store s.
    static void premultipliedRow(uint32_t* p, const uint16_t* products, const uint16_t* factors, int32_t n)
    {
        s_rows->premultipliedRow(p, products, factors, n);
    }
    // premultipliedRow two pixels a step on 128-bit lanes, which every x86-64 processor has.
    static void premultipliedRowNarrow(uint32_t* p, const uint16_t* products, const uint16_t* factors, int32_t n)
    {
        const __m128i z = _mm_setzero_si128();
        int32_t i = 0;
        for (; i + 2 <= n; i += 2) {
            const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)), z);
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + 4 * i));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(products + 4 * i));
            const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, f), s), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(r, z));
        }
        for (; i < n; ++i) {
            uint32_t out = 0;
            for (int k = 0; k < 4; ++k)
                out |= uint32_t(((p[i] >> (8 * k) & 255) * factors[4 * i + k] + products[4 * i + k]) >> 8 & 255) << (8 * k);
            p[i] = out;
        }
    }

    static const CPixelRowOps& sse2Rows();
    // The SSSE3 build of the loops; only for a processor that has it.
    static const CPixelRowOps& ssse3RowTable();
    // The SSSE3 loops with the alpha shading, the blends toward one colour and the coverage
    // blend on AVX2.
    static const CPixelRowOps& avx2RowTable();
    // The AVX2 loops with the fill on AVX-512 stores.
    static const CPixelRowOps& avx512RowTable();
    // The builds above, each kept where the processor runs it (SSE2 always).
    static const CVectorForms<const CPixelRowOps*>& rowForms();
    // The widest build the processor runs, the one chosen at load.
    static const CPixelRowOps& processorRows() { return *rowForms().widest(); }
    // Chosen once at load; tests and benchmarks may pick a build (before drawing starts).
    static void useRows(const CPixelRowOps& ops) { s_rows = &ops; }

    // Exact (x·f + 16384) >> 15 with SSE2 only: mulhi(2x, f) = floor(x·f / 32768), and bit 14
    // of the low product decides the rounding.
    static __m128i blendLanes(__m128i d, __m128i s, __m128i f)
    {
        const __m128i x = _mm_sub_epi16(s, d);
        const __m128i q = _mm_mulhi_epi16(_mm_add_epi16(x, x), f);
        const __m128i r = _mm_and_si128(_mm_srli_epi16(_mm_mullo_epi16(x, f), 14), _mm_set1_epi16(1));
        return _mm_add_epi16(d, _mm_add_epi16(q, r));
    }

private:
    static const CPixelRowOps* s_rows;
};

}  // namespace qel
