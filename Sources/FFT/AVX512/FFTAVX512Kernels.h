// Vector building blocks of the AVX-512F variant: eight complex values split into a vector of
// real parts and one of imaginary parts (the eight-lane split-block layout, 128 bytes), four
// interleaved complex values in one vector, and one pass of the shared butterflies. Included
// only by the variant's own sources, whose functions all carry QEL_AVX512. Pure, any thread.
#pragma once

#include "FFT/AVX512/FFTAVX512.h"
#include "FFT/FFTIntrinsics.h"
#include "FFT/FFTLaneButterflies.h"

#include <cstdint>

// AVX-512F code only in the functions that say so, as with the AVX variant.
#define QEL_AVX512 __attribute__((target("avx512f")))
#define QEL_AVX512_INLINE inline __attribute__((always_inline, target("avx512f")))
// Loops over a butterfly's values written out, so that the values stay in the 32 registers.
#define QEL_UNROLLED _Pragma("GCC unroll 16")

namespace qel::avx512k {

using fftlanes::D4;
using fftlanes::D8;
using fftlanes::mulTw;
using fftlanes::radix4;
using fftlanes::radix8;
using fftlanes::sqrtHalfLow;
using fftlanes::twiddleSlot;

// Eight complex values: real parts, imaginary parts.
using V8 = fftlanes::Cx<D8>;
// Four, as the AVX variant holds them.
using V4 = fftlanes::Cx<D4>;

QEL_AVX512_INLINE V8 load(const double* p) { return {_mm512_load_pd(p), _mm512_load_pd(p + 8)}; }
QEL_AVX512_INLINE V8 loadu(const double* p) { return {_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8)}; }
QEL_AVX512_INLINE void store(double* p, const V8& v)
{
    _mm512_store_pd(p, v.re);
    _mm512_store_pd(p + 8, v.im);
}
QEL_AVX512_INLINE void storeu(double* p, const V8& v)
{
    _mm512_storeu_pd(p, v.re);
    _mm512_storeu_pd(p + 8, v.im);
}

QEL_AVX512_INLINE __m512i indices(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, int64_t g,
                                  int64_t h)
{
    return _mm512_setr_epi64(a, b, c, d, e, f, g, h);
}

// Eight split values to eight interleaved values at p, and back.
QEL_AVX512_INLINE void storeInterleaved(double* p, const V8& v)
{
    const __m512d lo = _mm512_unpacklo_pd(v.re, v.im);  // re0 im0 re2 im2 re4 im4 re6 im6
    const __m512d hi = _mm512_unpackhi_pd(v.re, v.im);  // re1 im1 re3 im3 re5 im5 re7 im7
    _mm512_storeu_pd(p, _mm512_permutex2var_pd(lo, indices(0, 1, 8, 9, 2, 3, 10, 11), hi));
    _mm512_storeu_pd(p + 8, _mm512_permutex2var_pd(lo, indices(4, 5, 12, 13, 6, 7, 14, 15), hi));
}
QEL_AVX512_INLINE V8 interleavedOf(__m512d a, __m512d b)
{
    return {_mm512_permutex2var_pd(a, indices(0, 2, 4, 6, 8, 10, 12, 14), b),
            _mm512_permutex2var_pd(a, indices(1, 3, 5, 7, 9, 11, 13, 15), b)};
}
QEL_AVX512_INLINE V8 loadInterleaved(const double* p) { return interleavedOf(_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8)); }

// Where a pass writes: eight-lane split blocks at 64-byte boundaries or anywhere, or
// interleaved values (the last pass).
enum class PassOut { Blocks, BlocksUnaligned, Interleaved };

// One radix-R pass over `groups` groups of R s values (eight-lane split blocks, s a multiple of
// 8; `in` 64-byte aligned): every group reads the same s / 8 twiddle vectors of eight
// lanes. Each step reads all its inputs first, so `out` may be `in`.
template <int Radix, bool Inverse, PassOut Out>
QEL_AVX512_INLINE void passBlocks(const double* in, double* out, int64_t groups, int64_t s, const double* tw)
{
    const D8 c = _mm512_set1_pd(sqrtHalfLow);
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t base = 2 * g * Radix * s;
        const double* w = tw;
        for (int64_t j = 0; j < s; j += 8, w += 16 * (Radix - 1)) {
            V8 t[Radix];
            QEL_UNROLLED for (int r = 0; r < Radix; ++r) t[r] = load(in + base + 2 * (j + r * s));
            QEL_UNROLLED for (int r = 1; r < Radix; ++r) t[r] = mulTw<Inverse>(t[r], load(w + 16 * twiddleSlot<Radix>(r)));
            if constexpr (Radix == 4)
                radix4<Inverse>(t[0], t[1], t[2], t[3]);
            else
                radix8<Inverse, false>(t, c);
            QEL_UNROLLED for (int r = 0; r < Radix; ++r) {
                double* p = out + base + 2 * (j + r * s);
                if constexpr (Out == PassOut::Blocks)
                    store(p, t[r]);
                else if constexpr (Out == PassOut::BlocksUnaligned)
                    storeu(p, t[r]);
                else
                    storeInterleaved(p, t[r]);
            }
        }
    }
}

}  // namespace qel::avx512k
