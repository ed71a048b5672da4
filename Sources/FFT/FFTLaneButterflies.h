// The complex lanes and butterflies that the AVX and AVX-512F variants share: a vector of real
// parts and one of imaginary parts, a complex value in each lane, in the compiler's vectors of
// four or eight doubles, so that every variant does each lane's operations in one order. Values
// go in by reference and come out as whole structs, never as lone vectors, so the bodies need no
// target of their own: they are inlined into the variants' functions. Pure; any thread.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <type_traits>

#define QEL_FFT_LANES inline __attribute__((always_inline))

namespace qel::fftlanes {

typedef double D4 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));

// The radix-8 constant of the passes: one unit in the last place below sqrt(1/2), the value
// these transforms were tuned with.
constexpr double sqrtHalfLow = std::bit_cast<double>(uint64_t(0x3FE6A09E667F3BCC));
// The correctly rounded sqrt(1/2).
constexpr double sqrtHalf = std::bit_cast<double>(uint64_t(0x3FE6A09E667F3BCD));

// As many complex values as a vector has lanes: real parts, imaginary parts.
template <class V>
struct Cx {
    V re, im;
};

template <class V>
QEL_FFT_LANES Cx<V> operator+(const Cx<V>& a, const Cx<V>& b) { return {a.re + b.re, a.im + b.im}; }
template <class V>
QEL_FFT_LANES Cx<V> operator-(const Cx<V>& a, const Cx<V>& b) { return {a.re - b.re, a.im - b.im}; }
// a - i b and a + i b, without multiplications.
template <class V>
QEL_FFT_LANES Cx<V> minusI(const Cx<V>& a, const Cx<V>& b) { return {a.re + b.im, a.im - b.re}; }
template <class V>
QEL_FFT_LANES Cx<V> plusI(const Cx<V>& a, const Cx<V>& b) { return {a.re - b.im, a.im + b.re}; }
// The forward rotation by -i becomes +i in the inverse.
template <bool Inverse, class V>
QEL_FFT_LANES Cx<V> rotSub(const Cx<V>& a, const Cx<V>& b) { return Inverse ? plusI(a, b) : minusI(a, b); }
template <bool Inverse, class V>
QEL_FFT_LANES Cx<V> rotAdd(const Cx<V>& a, const Cx<V>& b) { return Inverse ? minusI(a, b) : plusI(a, b); }

// x times a stored twiddle w = (cos, -sin), or times its conjugate for the inverse.
template <bool Inverse, class V>
QEL_FFT_LANES Cx<V> mulTw(const Cx<V>& x, const Cx<V>& w)
{
    if (Inverse) return {w.re * x.re + w.im * x.im, w.re * x.im - w.im * x.re};
    return {w.re * x.re - w.im * x.im, w.re * x.im + w.im * x.re};
}

// Radix-4 butterfly on twiddled inputs in bit-reversed order (residues 0, 2, 1, 3); outputs in
// natural order, in place.
template <bool Inverse, class V>
QEL_FFT_LANES void radix4(Cx<V>& t0, Cx<V>& t1, Cx<V>& t2, Cx<V>& t3)
{
    const Cx<V> a = t0 + t1, b = t0 - t1, s = t2 + t3, d = t2 - t3;
    t0 = a + s;
    t2 = a - s;
    t1 = rotSub<Inverse>(b, d);
    t3 = rotAdd<Inverse>(b, d);
}

// Radix-8 butterfly on twiddled inputs in bit-reversed order (residues 0, 4, 2, 6, 1, 5, 3, 7);
// outputs in natural order, in place. The passes of the middle orders multiply by c before
// they add (AddFirst = false: c P + c Q); the large-order kernels add first (c (P + Q)).
template <bool Inverse, bool AddFirst, class V>
QEL_FFT_LANES void radix8(Cx<V>* t, const std::type_identity_t<V>& c)
{
    const Cx<V> a = t[0] + t[1], b = t[0] - t[1];
    const Cx<V> s23 = t[2] + t[3], d23 = t[2] - t[3];
    const Cx<V> s45 = t[4] + t[5], d45 = t[4] - t[5];
    const Cx<V> s67 = t[6] + t[7], d67 = t[6] - t[7];
    const Cx<V> e0 = a + s23, e2 = a - s23, o0 = s45 + s67, o2 = s45 - s67;
    const Cx<V> e1 = rotSub<Inverse>(b, d23), e3 = rotAdd<Inverse>(b, d23);
    // o1 = d45 -/+ i d67 rotated by c (1 -/+ i); o3 = d45 +/- i d67 rotated by c (-1 -/+ i).
    const Cx<V> q1 = rotSub<Inverse>(d45, d67), q3 = rotAdd<Inverse>(d45, d67);
    Cx<V> o1, o3;
    if (AddFirst) {
        if (!Inverse) {
            o1 = {c * (q1.re + q1.im), c * (q1.im - q1.re)};
            o3 = {c * (q3.im - q3.re), -(c * (q3.re + q3.im))};
        } else {
            o1 = {c * (q1.re - q1.im), c * (q1.re + q1.im)};
            o3 = {-(c * (q3.re + q3.im)), c * (q3.re - q3.im)};
        }
    } else {
        const V cp1 = c * q1.re, cq1 = c * q1.im;
        const V cp3 = c * q3.re, cq3 = c * q3.im;
        if (!Inverse) {
            o1 = {cp1 + cq1, cq1 - cp1};
            o3 = {-cp3 + cq3, -cq3 - cp3};
        } else {
            o1 = {cp1 - cq1, cq1 + cp1};
            o3 = {-cp3 - cq3, cp3 - cq3};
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

// --- interleaved complex values, (re, im) pairs, as the first passes read them ---

typedef double D4u __attribute__((vector_size(32), aligned(8)));
typedef double D8u __attribute__((vector_size(64), aligned(8)));
typedef int64_t I4 __attribute__((vector_size(32)));
typedef int64_t I8 __attribute__((vector_size(64)));

template <class V>
struct LaneTypes;
template <>
struct LaneTypes<D4> {
    using Unaligned = D4u;
    using Bits = I4;
    static constexpr int kLanes = 4;
};
template <>
struct LaneTypes<D8> {
    using Unaligned = D8u;
    using Bits = I8;
    static constexpr int kLanes = 8;
};

QEL_FFT_LANES void swapPairs(const D4& x, D4& out) { out = __builtin_shufflevector(x, x, 1, 0, 3, 2); }
QEL_FFT_LANES void swapPairs(const D8& x, D8& out) { out = __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6); }

// -i x (forward) or +i x (inverse) of each pair: exchange the parts, then negate one of them.
template <bool Inverse, class V>
QEL_FFT_LANES void rotPairs(const V& x, V& out)
{
    using Bits = typename LaneTypes<V>::Bits;
    Bits sign = {};
    for (int l = 0; l < LaneTypes<V>::kLanes; ++l) sign[l] = (l & 1) == (Inverse ? 0 : 1) ? INT64_MIN : 0;
    V swapped;
    swapPairs(x, swapped);
    out = V(Bits(swapped) ^ sign);
}

// A radix-4 butterfly on interleaved values, outputs in natural order.
template <bool Inverse, class V>
QEL_FFT_LANES void dft4(const V& a0, const V& a1, const V& a2, const V& a3, V* y)
{
    const V s02 = a0 + a2, d02 = a0 - a2, s13 = a1 + a3;
    V r13;
    rotPairs<Inverse>(V(a1 - a3), r13);
    y[0] = s02 + s13;
    y[2] = s02 - s13;
    y[1] = d02 + r13;
    y[3] = d02 - r13;
}

// The first pass's radix-8 butterfly on interleaved values a[0..8) (inputs in natural order, the
// twiddles of a first pass being 1), outputs y[0..8) in natural order; c the radix-8 constant.
template <bool Inverse, class V>
QEL_FFT_LANES void firstRadix8(const V* a, const V& c, V* y)
{
    V ev[4], od[4];
    for (int t = 0; t < 4; ++t) {
        ev[t] = a[t] + a[t + 4];
        od[t] = a[t] - a[t + 4];
    }
    V even[4];
    dft4<Inverse>(ev[0], ev[1], ev[2], ev[3], even);
    y[0] = even[0];
    y[2] = even[1];
    y[4] = even[2];
    y[6] = even[3];
    const V c1 = c * od[1], c3 = c * od[3];
    const V delta = c1 - c3, sigma = c1 + c3;
    const V p = od[0] + delta, q = od[0] - delta;
    V u, v;
    rotPairs<Inverse>(V(od[2] + sigma), u);
    rotPairs<Inverse>(V(od[2] - sigma), v);
    y[1] = p + u;
    y[7] = p - u;
    y[3] = q - v;
    y[5] = q + v;
}

// Lanes values of the frame at `at` (read across the ring's end where Ring; see
// FFTFrameSource), times the window's at the same place when there is one: the same bits as a
// source windowed and laid out beforehand.
template <bool Windowed, bool Ring, class V, class Frame>
QEL_FFT_LANES void loadFrame(const Frame& s, int64_t at, V& out)
{
    using U = typename LaneTypes<V>::Unaligned;
    constexpr int lanes = LaneTypes<V>::kLanes;
    if constexpr (Ring) {
        const int64_t p = s.placeOf(at, lanes);
        if (p >= 0) [[likely]] {
            out = *reinterpret_cast<const U*>(s.values + p);
        } else {
            double v[lanes];
            s.gather(at, lanes, v);
            out = *reinterpret_cast<const U*>(v);
        }
    } else {
        out = *reinterpret_cast<const U*>(s.values + at);
    }
    if constexpr (Windowed) out = V(*reinterpret_cast<const U*>(s.window + at)) * out;
}

// Both cache lines that eight doubles from p may touch.
QEL_FFT_LANES void prefetchPair(const double* p)
{
    __builtin_prefetch(p, 0, 3);
    __builtin_prefetch(p + 7, 0, 3);
}

// Position of twiddle vector p (1 .. R-1) that multiplies input t of a radix-R butterfly.
template <int Radix>
constexpr int twiddleSlot(int t)
{
    if (Radix == 4) return t == 1 ? 1 : t == 2 ? 0 : 2;
    constexpr int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return rev3[t] - 1;
}

}  // namespace qel::fftlanes
