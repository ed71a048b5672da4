// Vector building blocks of the AVX variant: four complex values split into a vector of real
// parts and one of imaginary parts (the split-block layout), two interleaved complex values
// in one vector, twiddle products and the radix-4 and radix-8 butterflies. Included only by
// the variant's own sources, whose functions all carry QEL_AVX. Pure functions, any thread.
#pragma once

#include "FFT/AVX/FFTAVX.h"

#include <bit>
#include <cstdint>
#include <immintrin.h>

// AVX code only in the functions that say so: the rest of the library stays baseline, and no
// shared inline function is ever compiled for AVX by accident.
#define QEL_AVX __attribute__((target("avx")))
#define QEL_AVX_INLINE inline __attribute__((always_inline, target("avx")))

namespace qel::avxk {

// The radix-8 constant of the passes: one unit in the last place below sqrt(1/2), the value
// these transforms were tuned with.
constexpr double sqrtHalfLow = std::bit_cast<double>(uint64_t(0x3FE6A09E667F3BCC));
// The correctly rounded sqrt(1/2).
constexpr double sqrtHalf = std::bit_cast<double>(uint64_t(0x3FE6A09E667F3BCD));

QEL_AVX_INLINE __m256d neg(__m256d x) { return _mm256_xor_pd(x, _mm256_set1_pd(-0.0)); }

// Four complex values: real parts, imaginary parts.
struct V4 {
    __m256d re, im;
};

QEL_AVX_INLINE V4 operator+(V4 a, V4 b) { return {_mm256_add_pd(a.re, b.re), _mm256_add_pd(a.im, b.im)}; }
QEL_AVX_INLINE V4 operator-(V4 a, V4 b) { return {_mm256_sub_pd(a.re, b.re), _mm256_sub_pd(a.im, b.im)}; }
// a - i b and a + i b, without multiplications.
QEL_AVX_INLINE V4 minusI(V4 a, V4 b) { return {_mm256_add_pd(a.re, b.im), _mm256_sub_pd(a.im, b.re)}; }
QEL_AVX_INLINE V4 plusI(V4 a, V4 b) { return {_mm256_sub_pd(a.re, b.im), _mm256_add_pd(a.im, b.re)}; }
// The forward rotation by -i becomes +i in the inverse.
template <bool Inverse>
QEL_AVX_INLINE V4 rotSub(V4 a, V4 b) { return Inverse ? plusI(a, b) : minusI(a, b); }
template <bool Inverse>
QEL_AVX_INLINE V4 rotAdd(V4 a, V4 b) { return Inverse ? minusI(a, b) : plusI(a, b); }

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

// x times a stored twiddle w = (cos, -sin), or times its conjugate for the inverse.
template <bool Inverse>
QEL_AVX_INLINE V4 mulTw(V4 x, V4 w)
{
    if (Inverse)
        return {_mm256_add_pd(_mm256_mul_pd(w.re, x.re), _mm256_mul_pd(w.im, x.im)),
                _mm256_sub_pd(_mm256_mul_pd(w.re, x.im), _mm256_mul_pd(w.im, x.re))};
    return {_mm256_sub_pd(_mm256_mul_pd(w.re, x.re), _mm256_mul_pd(w.im, x.im)),
            _mm256_add_pd(_mm256_mul_pd(w.re, x.im), _mm256_mul_pd(w.im, x.re))};
}

// Radix-4 butterfly on twiddled inputs in bit-reversed order (residues 0, 2, 1, 3); outputs in
// natural order, in place.
template <bool Inverse>
QEL_AVX_INLINE void radix4(V4& t0, V4& t1, V4& t2, V4& t3)
{
    const V4 a = t0 + t1, b = t0 - t1, s = t2 + t3, d = t2 - t3;
    t0 = a + s;
    t2 = a - s;
    t1 = rotSub<Inverse>(b, d);
    t3 = rotAdd<Inverse>(b, d);
}

// Radix-8 butterfly on twiddled inputs in bit-reversed order (residues 0, 4, 2, 6, 1, 5, 3, 7);
// outputs in natural order, in place. The passes of the middle orders multiply by c before
// they add (AddFirst = false: c P + c Q); the large-order kernels add first (c (P + Q)).
template <bool Inverse, bool AddFirst>
QEL_AVX_INLINE void radix8(V4* t, __m256d c)
{
    const V4 a = t[0] + t[1], b = t[0] - t[1];
    const V4 s23 = t[2] + t[3], d23 = t[2] - t[3];
    const V4 s45 = t[4] + t[5], d45 = t[4] - t[5];
    const V4 s67 = t[6] + t[7], d67 = t[6] - t[7];
    const V4 e0 = a + s23, e2 = a - s23, o0 = s45 + s67, o2 = s45 - s67;
    const V4 e1 = rotSub<Inverse>(b, d23), e3 = rotAdd<Inverse>(b, d23);
    // o1 = d45 -/+ i d67 rotated by c (1 -/+ i); o3 = d45 +/- i d67 rotated by c (-1 -/+ i).
    const V4 q1 = rotSub<Inverse>(d45, d67), q3 = rotAdd<Inverse>(d45, d67);
    V4 o1, o3;
    if (AddFirst) {
        if (!Inverse) {
            o1 = {_mm256_mul_pd(c, _mm256_add_pd(q1.re, q1.im)), _mm256_mul_pd(c, _mm256_sub_pd(q1.im, q1.re))};
            o3 = {_mm256_mul_pd(c, _mm256_sub_pd(q3.im, q3.re)), neg(_mm256_mul_pd(c, _mm256_add_pd(q3.re, q3.im)))};
        } else {
            o1 = {_mm256_mul_pd(c, _mm256_sub_pd(q1.re, q1.im)), _mm256_mul_pd(c, _mm256_add_pd(q1.re, q1.im))};
            o3 = {neg(_mm256_mul_pd(c, _mm256_add_pd(q3.re, q3.im))), _mm256_mul_pd(c, _mm256_sub_pd(q3.re, q3.im))};
        }
    } else {
        const __m256d cp1 = _mm256_mul_pd(c, q1.re), cq1 = _mm256_mul_pd(c, q1.im);
        const __m256d cp3 = _mm256_mul_pd(c, q3.re), cq3 = _mm256_mul_pd(c, q3.im);
        if (!Inverse) {
            o1 = {_mm256_add_pd(cp1, cq1), _mm256_sub_pd(cq1, cp1)};
            o3 = {_mm256_add_pd(neg(cp3), cq3), _mm256_sub_pd(neg(cq3), cp3)};
        } else {
            o1 = {_mm256_sub_pd(cp1, cq1), _mm256_add_pd(cq1, cp1)};
            o3 = {_mm256_sub_pd(neg(cp3), cq3), _mm256_sub_pd(cp3, cq3)};
        }
    }
    t[0] = e0 + o0;
    t[4] = e0 - o0;
    t[2] = rotSub<Inverse>(e2, o2);
    t[6] = rotAdd<Inverse>(e2, o2);
    t[1] = e1 + o1;
    t[5] = e1 - o1;
    t[3] = e3 + o3;
    t[7] = e3 - o3;
}

// Position of twiddle vector p (1 .. R-1) that multiplies input t of a radix-R butterfly.
template <int Radix>
constexpr int twiddleSlot(int t)
{
    if (Radix == 4) return t == 1 ? 1 : t == 2 ? 0 : 2;
    constexpr int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return rev3[t] - 1;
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
