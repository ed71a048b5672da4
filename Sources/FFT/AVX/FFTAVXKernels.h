// Vector building blocks of the AVX variant: four complex values split into a vector of real
// parts and one of imaginary parts (the split-block layout), two interleaved complex values
// in one vector, and one pass of the shared butterflies. Included only by the variant's own
// sources, whose functions all carry QEL_AVX. Pure functions, any thread.
#pragma once

#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTLaneButterflies.h"

#include <bit>
#include <cstdint>
#include <immintrin.h>

// AVX code only in the functions that say so: the rest of the library stays baseline, and no
// shared inline function is ever compiled for AVX by accident.
#define QEL_AVX __attribute__((target("avx")))
#define QEL_AVX_INLINE inline __attribute__((always_inline, target("avx")))

namespace qel::avxk {

using fftlanes::minusI;
using fftlanes::mulTw;
using fftlanes::plusI;
using fftlanes::radix4;
using fftlanes::radix8;
using fftlanes::rotAdd;
using fftlanes::rotSub;
using fftlanes::sqrtHalf;
using fftlanes::sqrtHalfLow;
using fftlanes::twiddleSlot;

QEL_AVX_INLINE __m256d neg(__m256d x) { return _mm256_xor_pd(x, _mm256_set1_pd(-0.0)); }

// Four complex values: real parts, imaginary parts.
using V4 = fftlanes::Cx<fftlanes::D4>;

QEL_AVX_INLINE V4 load(const double* p) { return {_mm256_load_pd(p), _mm256_load_pd(p + 4)}; }
QEL_AVX_INLINE V4 loadu(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
QEL_AVX_INLINE void store(double* p, V4 v)
{
    _mm256_store_pd(p, v.re);
    _mm256_store_pd(p + 4, v.im);
}
QEL_AVX_INLINE void storeu(double* p, V4 v)
{
    _mm256_storeu_pd(p, v.re);
    _mm256_storeu_pd(p + 4, v.im);
}

// One radix-R pass over `groups` groups of R s values (split-block layout, s a multiple of 4):
// every group reads the same s / 4 twiddle vectors. Reads `in`, writes `out` (may be the
// same); Aligned tells whether both are 32-byte aligned.
template <int Radix, bool Inverse, bool AddFirst, bool Aligned>
QEL_AVX_INLINE void passBlocks(const double* in, double* out, int64_t groups, int64_t s,
                               const double* tw, __m256d c)
{
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t base = 2 * g * Radix * s;
        const double* w = tw;
        for (int64_t j = 0; j < s; j += 4, w += 8 * (Radix - 1)) {
            V4 t[Radix];
            for (int r = 0; r < Radix; ++r) {
                const double* p = in + base + 2 * (j + r * s);
                t[r] = Aligned ? load(p) : loadu(p);
            }
            for (int r = 1; r < Radix; ++r) {
                const double* wp = w + 8 * twiddleSlot<Radix>(r);
                t[r] = mulTw<Inverse>(t[r], Aligned ? load(wp) : loadu(wp));
            }
            if constexpr (Radix == 4)
                radix4<Inverse>(t[0], t[1], t[2], t[3]);
            else
                radix8<Inverse, AddFirst>(t, c);
            for (int r = 0; r < Radix; ++r) {
                double* p = out + base + 2 * (j + r * s);
                if (Aligned)
                    store(p, t[r]);
                else
                    storeu(p, t[r]);
            }
        }
    }
}

// Four split values (re0..re3, im0..im3) to four interleaved values at p.
QEL_AVX_INLINE void storeInterleaved(double* p, V4 v)
{
    const __m256d lo = _mm256_unpacklo_pd(v.re, v.im);  // re0 im0 re2 im2
    const __m256d hi = _mm256_unpackhi_pd(v.re, v.im);  // re1 im1 re3 im3
    _mm256_storeu_pd(p, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(p + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}

// Four interleaved values at p to split form.
QEL_AVX_INLINE V4 loadInterleaved(const double* p)
{
    const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);  // r0 i0 r1 i1 | r2 i2 r3 i3
    const __m256d x = _mm256_permute2f128_pd(a, b, 0x20), y = _mm256_permute2f128_pd(a, b, 0x31);
    return {_mm256_unpacklo_pd(x, y), _mm256_unpackhi_pd(x, y)};
}

}  // namespace qel::avxk
