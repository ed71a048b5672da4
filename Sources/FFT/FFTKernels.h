// Butterfly building blocks of the generic FFT: a two-lane double (F2), two consecutive
// complex values in the pair layout [re a, re b, im a, im b] (Cx2), and the radix-4 and
// radix-8 DFTs on them. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <cstring>

// The butterflies only pay off when they dissolve into their caller's registers.
#if defined(__GNUC__)
#define QEL_FFT_INLINE inline __attribute__((always_inline))
#else
#define QEL_FFT_INLINE inline
#endif

namespace qel::fftk {

constexpr double sqrtHalf = 0.7071067811865476;

// Two doubles that travel together. With GCC and Clang this is the compiler's generic
// two-lane vector (one SSE2 register on x86-64, scalar pairs elsewhere): the vectoriser
// alone leaves the lane exchanges of the FFT scalar. Every operation is lane-wise IEEE
// arithmetic, so the plain struct below gives bit-identical results on other compilers.
// QEL_FFT_PORTABLE_LANES selects the struct, to compare the two.
#if defined(__GNUC__) && !defined(QEL_FFT_PORTABLE_LANES)
typedef double F2 __attribute__((vector_size(16)));
QEL_FFT_INLINE F2 make2(double a, double b) { return F2{a, b}; }
#else
struct F2 {
    double v[2];
    double operator[](int i) const { return v[i]; }
};
QEL_FFT_INLINE F2 operator+(F2 a, F2 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
QEL_FFT_INLINE F2 operator-(F2 a, F2 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
QEL_FFT_INLINE F2 operator*(F2 a, F2 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
QEL_FFT_INLINE F2 operator-(F2 a) { return {{-a.v[0], -a.v[1]}}; }
QEL_FFT_INLINE F2 make2(double a, double b) { return {{a, b}}; }
#endif
QEL_FFT_INLINE F2 splat(double a) { return make2(a, a); }

QEL_FFT_INLINE F2 load2(const double* p)
{
    F2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
QEL_FFT_INLINE void store2(double* p, F2 v) { std::memcpy(p, &v, sizeof v); }
// The same at a 16-byte boundary: the compiler may then fold the load into the arithmetic.
#if defined(__GNUC__)
QEL_FFT_INLINE const double* at16(const double* p)
{
    return static_cast<const double*>(__builtin_assume_aligned(p, 16));
}
#else
QEL_FFT_INLINE const double* at16(const double* p) { return p; }
#endif
QEL_FFT_INLINE F2 load2a(const double* p) { return load2(at16(p)); }
// {a0, b0} and {a1, b1}: the two halves of a 2 x 2 transpose.
QEL_FFT_INLINE F2 lows(F2 a, F2 b) { return make2(a[0], b[0]); }
QEL_FFT_INLINE F2 highs(F2 a, F2 b) { return make2(a[1], b[1]); }
// {a1, b0}: the lanes of two neighbouring pairs that meet at their border.
QEL_FFT_INLINE F2 across(F2 a, F2 b) { return make2(a[1], b[0]); }
QEL_FFT_INLINE F2 swapped(F2 a) { return make2(a[1], a[0]); }

// One complex value (the straight-line codelets) and two in the pair layout (the passes).
struct Cx {
    double r, i;
};
struct Cx2 {
    F2 re, im;
};

QEL_FFT_INLINE Cx operator+(Cx a, Cx b) { return {a.r + b.r, a.i + b.i}; }
QEL_FFT_INLINE Cx operator-(Cx a, Cx b) { return {a.r - b.r, a.i - b.i}; }
QEL_FFT_INLINE Cx2 operator+(Cx2 a, Cx2 b) { return {a.re + b.re, a.im + b.im}; }
QEL_FFT_INLINE Cx2 operator-(Cx2 a, Cx2 b) { return {a.re - b.re, a.im - b.im}; }

QEL_FFT_INLINE Cx2 loadPair(const double* p) { return {load2(p), load2(p + 2)}; }
QEL_FFT_INLINE Cx2 loadPairA(const double* p) { return {load2a(p), load2a(p + 2)}; }
QEL_FFT_INLINE void storePair(double* p, Cx2 v)
{
    store2(p, v.re);
    store2(p + 2, v.im);
}
// The inverse passes run the forward butterflies on (im, re): swapping the parts of input
// and output turns a forward DFT into the inverse one, with the same twiddles and code.
// In registers the swap is only a renaming.
template <bool Swap>
QEL_FFT_INLINE Cx2 loadPairAs(const double* p)
{
    const Cx2 v = loadPairA(p);
    if constexpr (Swap) return {v.im, v.re};
    else return v;
}
template <bool Swap>
QEL_FFT_INLINE void storePairAs(double* p, Cx2 v)
{
    if constexpr (Swap) storePair(p, {v.im, v.re});
    else storePair(p, v);
}

// Two consecutive interleaved values, as a pair.
QEL_FFT_INLINE Cx2 loadInterleaved(const double* p)
{
    const F2 a = load2(p), b = load2(p + 2);
    return {lows(a, b), highs(a, b)};
}
QEL_FFT_INLINE void storeInterleaved(double* p, Cx2 v)
{
    store2(p, lows(v.re, v.im));
    store2(p + 2, highs(v.re, v.im));
}
template <bool Swap>
QEL_FFT_INLINE Cx2 loadInterleavedAs(const double* p)
{
    const Cx2 v = loadInterleaved(p);
    if constexpr (Swap) return {v.im, v.re};
    else return v;
}
template <bool Swap>
QEL_FFT_INLINE void storeInterleavedAs(double* p, Cx2 v)
{
    if constexpr (Swap) storeInterleaved(p, {v.im, v.re});
    else storeInterleaved(p, v);
}

// Multiplication by a stored twiddle (cos, -sin), or by its conjugate for the inverse.
template <bool Inverse>
QEL_FFT_INLINE Cx2 mulTwiddle(Cx2 a, Cx2 w)
{
    if constexpr (Inverse)
        return {a.re * w.re + a.im * w.im, a.im * w.re - a.re * w.im};
    else
        return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re};
}

// Plain complex product.
QEL_FFT_INLINE Cx2 mul(Cx2 a, Cx2 b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

template <bool Inverse>
QEL_FFT_INLINE Cx mulTwiddle(Cx a, Cx w)
{
    if constexpr (Inverse)
        return {a.r * w.r + a.i * w.i, a.i * w.r - a.r * w.i};
    else
        return {a.r * w.r - a.i * w.i, a.r * w.i + a.i * w.r};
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
    if constexpr (Inverse) return {-a.im, a.re};
    else return {a.im, -a.re};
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
    const F2 c = splat(sqrtHalf);
    if constexpr (Inverse) return {(a.re - a.im) * c, (a.re + a.im) * c};
    else return {(a.re + a.im) * c, (a.im - a.re) * c};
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
