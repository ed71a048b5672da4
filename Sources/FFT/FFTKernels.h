// Butterfly building blocks of the generic FFT: one complex value (Cx) or two consecutive
// values in the pair layout [re a, re b, im a, im b] (Cx2), with the radix-4 and radix-8
// DFTs written once for both. Plain scalar code; pure functions, any thread.
#pragma once

#include <cstdint>

// The butterflies only pay off when they dissolve into their caller's registers.
#define QEL_FFT_INLINE inline __attribute__((always_inline))

namespace qel::fftk {

constexpr double sqrtHalf = 0.7071067811865476;

struct Cx {
    double r, i;
};

struct Cx2 {
    double r0, r1, i0, i1;
};

QEL_FFT_INLINE Cx operator+(Cx a, Cx b) { return {a.r + b.r, a.i + b.i}; }
QEL_FFT_INLINE Cx operator-(Cx a, Cx b) { return {a.r - b.r, a.i - b.i}; }
QEL_FFT_INLINE Cx2 operator+(Cx2 a, Cx2 b) { return {a.r0 + b.r0, a.r1 + b.r1, a.i0 + b.i0, a.i1 + b.i1}; }
QEL_FFT_INLINE Cx2 operator-(Cx2 a, Cx2 b) { return {a.r0 - b.r0, a.r1 - b.r1, a.i0 - b.i0, a.i1 - b.i1}; }

QEL_FFT_INLINE Cx2 loadPair(const double* p) { return {p[0], p[1], p[2], p[3]}; }
QEL_FFT_INLINE void storePair(double* p, Cx2 v)
{
    p[0] = v.r0;
    p[1] = v.r1;
    p[2] = v.i0;
    p[3] = v.i1;
}
// The inverse passes run the forward butterflies on (im, re): swapping the parts of input
// and output turns a forward DFT into the inverse one, with the same twiddles and code.
template <bool Swap>
QEL_FFT_INLINE Cx2 loadPairAs(const double* p)
{
    if constexpr (Swap) return {p[2], p[3], p[0], p[1]};
    else return {p[0], p[1], p[2], p[3]};
}
template <bool Swap>
QEL_FFT_INLINE void storePairAs(double* p, Cx2 v)
{
    if constexpr (Swap) storePair(p, {v.i0, v.i1, v.r0, v.r1});
    else storePair(p, v);
}

// Two consecutive interleaved values, as a pair.
QEL_FFT_INLINE Cx2 loadInterleaved(const double* p) { return {p[0], p[2], p[1], p[3]}; }
QEL_FFT_INLINE void storeInterleaved(double* p, Cx2 v)
{
    p[0] = v.r0;
    p[1] = v.i0;
    p[2] = v.r1;
    p[3] = v.i1;
}
template <bool Swap>
QEL_FFT_INLINE void storeInterleavedAs(double* p, Cx2 v)
{
    if constexpr (Swap) storeInterleaved(p, {v.i0, v.i1, v.r0, v.r1});
    else storeInterleaved(p, v);
}

// Multiplication by a stored twiddle (cos, -sin), or by its conjugate for the inverse.
template <bool Inverse>
QEL_FFT_INLINE Cx2 mulTwiddle(Cx2 a, Cx2 w)
{
    if constexpr (Inverse)
        return {a.r0 * w.r0 + a.i0 * w.i0, a.r1 * w.r1 + a.i1 * w.i1,
                a.i0 * w.r0 - a.r0 * w.i0, a.i1 * w.r1 - a.r1 * w.i1};
    else
        return {a.r0 * w.r0 - a.i0 * w.i0, a.r1 * w.r1 - a.i1 * w.i1,
                a.r0 * w.i0 + a.i0 * w.r0, a.r1 * w.i1 + a.i1 * w.r1};
}

template <bool Inverse>
QEL_FFT_INLINE Cx mulTwiddle(Cx a, Cx w)
{
    if constexpr (Inverse)
        return {a.r * w.r + a.i * w.i, a.i * w.r - a.r * w.i};
    else
        return {a.r * w.r - a.i * w.i, a.r * w.i + a.i * w.r};
}

// Plain complex product.
QEL_FFT_INLINE Cx2 mul(Cx2 a, Cx2 b)
{
    return {a.r0 * b.r0 - a.i0 * b.i0, a.r1 * b.r1 - a.i1 * b.i1,
            a.r0 * b.i0 + a.i0 * b.r0, a.r1 * b.i1 + a.i1 * b.r1};
}

// Multiplication by -i (forward) or +i (inverse).
template <bool Inverse>
QEL_FFT_INLINE Cx rotQuarter(Cx a)
{
    if constexpr (Inverse) return {-a.i, a.r};
    else return {a.i, -a.r};
}
template <bool Inverse>
QEL_FFT_INLINE Cx2 rotQuarter(Cx2 a)
{
    if constexpr (Inverse) return {-a.i0, -a.i1, a.r0, a.r1};
    else return {a.i0, a.i1, -a.r0, -a.r1};
}

// Multiplication by e^(-/+ i pi/4).
template <bool Inverse>
QEL_FFT_INLINE Cx rotEighth(Cx a)
{
    if constexpr (Inverse) return {(a.r - a.i) * sqrtHalf, (a.r + a.i) * sqrtHalf};
    else return {(a.r + a.i) * sqrtHalf, (a.i - a.r) * sqrtHalf};
}
template <bool Inverse>
QEL_FFT_INLINE Cx2 rotEighth(Cx2 a)
{
    if constexpr (Inverse)
        return {(a.r0 - a.i0) * sqrtHalf, (a.r1 - a.i1) * sqrtHalf, (a.r0 + a.i0) * sqrtHalf,
                (a.r1 + a.i1) * sqrtHalf};
    else
        return {(a.r0 + a.i0) * sqrtHalf, (a.r1 + a.i1) * sqrtHalf, (a.i0 - a.r0) * sqrtHalf,
                (a.i1 - a.r1) * sqrtHalf};
}

// Multiplication by e^(-/+ 3 i pi/4).
template <bool Inverse, typename T>
QEL_FFT_INLINE T rotThreeEighths(T a)
{
    return rotQuarter<Inverse>(rotEighth<Inverse>(a));
}

// In-place 4-point DFT of y[0..3] (natural order in and out).
template <bool Inverse, typename T>
QEL_FFT_INLINE void dft4(T& y0, T& y1, T& y2, T& y3)
{
    const T s02 = y0 + y2, d02 = y0 - y2;
    const T s13 = y1 + y3, d13 = rotQuarter<Inverse>(y1 - y3);
    y0 = s02 + s13;
    y2 = s02 - s13;
    y1 = d02 + d13;
    y3 = d02 - d13;
}

// In-place 8-point DFT of y[0..7] (natural order in and out).
template <bool Inverse, typename T>
QEL_FFT_INLINE void dft8(T* y)
{
    T e0 = y[0], e1 = y[2], e2 = y[4], e3 = y[6];
    T o0 = y[1], o1 = y[3], o2 = y[5], o3 = y[7];
    dft4<Inverse>(e0, e1, e2, e3);
    dft4<Inverse>(o0, o1, o2, o3);
    o1 = rotEighth<Inverse>(o1);
    o2 = rotQuarter<Inverse>(o2);
    o3 = rotThreeEighths<Inverse>(o3);
    y[0] = e0 + o0;
    y[4] = e0 - o0;
    y[1] = e1 + o1;
    y[5] = e1 - o1;
    y[2] = e2 + o2;
    y[6] = e2 - o2;
    y[3] = e3 + o3;
    y[7] = e3 - o3;
}

}  // namespace qel::fftk
