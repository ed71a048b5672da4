#include "FFT/FFTCodelets.h"

#include "FFT/FFTKernels.h"

namespace qel {

using fftk::Cx;

namespace {

// cos(j pi / 16), j = 0 .. 8. sin(pi/16) is stored one unit in the last place below the
// nearest double: the value these codelets were tuned with, and what keeps every variant
// that shares them bit for bit equal.
constexpr double cos32[9] = {
    1.0, 0.9807852804032304, 0.9238795325112867, 0.8314696123025452, 0.7071067811865476,
    0.5555702330196022, 0.3826834323650898, 0.19509032201612825, 0.0,
};
constexpr double c4 = cos32[4];
// Exactly twice c4.
constexpr double sqrt2 = 1.4142135623730951;

// cos and sin of j pi / 16 for any j: a stored constant or its negative.
constexpr double cosOf(int j)
{
    j = ((j % 32) + 32) % 32;
    if (j > 16) j = 32 - j;
    return j <= 8 ? cos32[j] : -cos32[16 - j];
}
constexpr double sinOf(int j) { return cosOf(8 - j); }

QEL_FFT_INLINE Cx conj(Cx a) { return {a.r, -a.i}; }
// a - i b and a + i b.
QEL_FFT_INLINE Cx minusI(Cx a, Cx b) { return {a.r + b.i, a.i - b.r}; }
QEL_FFT_INLINE Cx plusI(Cx a, Cx b) { return {a.r - b.i, a.i + b.r}; }
template <bool Inverse>
QEL_FFT_INLINE Cx rotSub(Cx a, Cx b) { return Inverse ? plusI(a, b) : minusI(a, b); }
template <bool Inverse>
QEL_FFT_INLINE Cx rotAdd(Cx a, Cx b) { return Inverse ? minusI(a, b) : plusI(a, b); }
// -i a (forward) or +i a (inverse): a swap and a sign change, no arithmetic.
template <bool Inverse>
QEL_FFT_INLINE Cx quarterTurn(Cx a) { return Inverse ? Cx{-a.i, a.r} : Cx{a.i, -a.r}; }

// y times e^(-i j pi/16) (forward) or e^(+i j pi/16) (inverse), four products.
template <bool Inverse>
QEL_FFT_INLINE Cx twiddle(Cx y, int j)
{
    const double c = cosOf(j), s = sinOf(j);
    if constexpr (Inverse) return {y.r * c - y.i * s, y.i * c + y.r * s};
    else return {y.r * c + y.i * s, y.i * c - y.r * s};
}

// 4-point DFT of h, natural order in and out; Scaled multiplies the first butterflies.
template <bool Inverse, bool Scaled = false>
QEL_FFT_INLINE void dft4(Cx& h0, Cx& h1, Cx& h2, Cx& h3, double f = 1.0)
{
    Cx s02 = h0 + h2, d02 = h0 - h2, s13 = h1 + h3, d13 = h1 - h3;
    if constexpr (Scaled) {
        s02 = {s02.r * f, s02.i * f};
        d02 = {d02.r * f, d02.i * f};
        s13 = {s13.r * f, s13.i * f};
        d13 = {d13.r * f, d13.i * f};
    }
    h0 = s02 + s13;
    h2 = s02 - s13;
    h1 = rotSub<Inverse>(d02, d13);
    h3 = rotAdd<Inverse>(d02, d13);
}

// ---- real codelets, forward: split radix, decimation in frequency, the even half first ----

// Forward real transform of x[0 .. N) into the packed spectrum; Outer marks the codelet's own
// level (where the factor enters and the eighth-turn twiddle takes its outer form).
template <int N, bool Outer, bool Scaled>
QEL_FFT_INLINE void forwardLevel(const double* x, double* out, double f)
{
    if constexpr (N == 2) {
        out[0] = x[0] + x[1];
        out[1] = x[0] - x[1];
    } else {
        constexpr int H = N / 2, Q = N / 4;
        double a[H], b[H];
#pragma GCC unroll 16
        for (int n = 0; n < H; ++n) {
            a[n] = x[n] + x[n + H];
            b[n] = x[n] - x[n + H];
            if constexpr (Scaled) {
                a[n] *= f;
                b[n] *= f;
            }
        }
        double even[H];
        forwardLevel<H, false, false>(a, even, f);
        out[0] = even[0];
        out[1] = even[1];
#pragma GCC unroll 8
        for (int j = 1; j < Q; ++j) {
            out[4 * j] = even[2 * j];
            out[4 * j + 1] = even[2 * j + 1];
        }
        if constexpr (N == 4) {
            // b_1 negated is x_3 - x_1.
            double u = x[3] - x[1];
            if constexpr (Scaled) u *= f;
            out[2] = b[0];
            out[3] = u;
            return;
        } else {
            // z_n = (b_n - i b_(n+Q)) W_N^n
            Cx z[Q];
            z[0] = {b[0], -b[Q]};
#pragma GCC unroll 8
            for (int n = 1; n < Q; ++n) {
                const double p = b[n], q = b[n + Q];
                if (n == Q / 2) {
                    if constexpr (Outer) {
                        z[n] = {(p - q) * c4, -((p + q) * c4)};
                    } else {
                        const double t = p * c4, t2 = -(q * c4);
                        z[n] = {t + t2, t2 - t};
                    }
                } else {
                    const int j = n * (32 / N);
                    const double c = cosOf(j), s = sinOf(j);
                    z[n] = {p * c - q * s, -(p * s + q * c)};
                }
            }
            Cx Z[Q];
            if constexpr (Q == 2) {
                Z[0] = z[0] + z[1];
                Z[1] = z[0] - z[1];
            } else if constexpr (Q == 4) {
                Z[0] = z[0];
                Z[1] = z[1];
                Z[2] = z[2];
                Z[3] = z[3];
                dft4<false>(Z[0], Z[1], Z[2], Z[3]);
            } else {
                Cx u[4], v[4];
#pragma GCC unroll 4
                for (int n = 0; n < 4; ++n) {
                    u[n] = z[n] + z[n + 4];
                    v[n] = z[n] - z[n + 4];
                }
                dft4<false>(u[0], u[1], u[2], u[3]);
                Z[0] = u[0];
                Z[2] = u[1];
                Z[4] = u[2];
                Z[6] = u[3];
                const Cx p0 = minusI(v[0], v[2]), q0 = plusI(v[0], v[2]);
                const Cx rs = minusI(v[1], v[3]);
                const double rc = rs.r * c4, sc = rs.i * c4;
                const Cx p1{rc + sc, sc - rc};
                const Cx rs2 = plusI(v[1], v[3]);
                const double rc2 = rs2.r * c4, sc2 = rs2.i * c4;
                const Cx q1{sc2 - rc2, -rc2 - sc2};
                Z[1] = p0 + p1;
                Z[5] = p0 - p1;
                Z[3] = q0 + q1;
                Z[7] = q0 - q1;
            }
#pragma GCC unroll 8
            for (int k = 0; k < Q; ++k) {
                if (4 * k + 1 < H) {
                    out[2 * (4 * k + 1)] = Z[k].r;
                    out[2 * (4 * k + 1) + 1] = Z[k].i;
                }
                if (4 * k + 3 < H) {
                    const Cx w = conj(Z[Q - 1 - k]);
                    out[2 * (4 * k + 3)] = w.r;
                    out[2 * (4 * k + 3) + 1] = w.i;
                }
            }
        }
    }
}

template <int Order, bool Scaled>
void realForward(const double* src, double* dst, double f)
{
    constexpr int N = 1 << Order;
    double x[N], out[N];
#pragma GCC unroll 32
    for (int i = 0; i < N; ++i) x[i] = src[i];
    forwardLevel<N, true, Scaled>(x, out, f);
#pragma GCC unroll 32
    for (int i = 0; i < N; ++i) dst[i] = out[i];
}

// ---- real codelets, inverse: decimation in time on the output, the last butterflies last ----

// Doubled odd outputs b_n, b_(n+Q) from w_n, or from u_n where w_n = u_n (1 + i) c.
QEL_FFT_INLINE void oddFromW(Cx w, double& lo, double& hi)
{
    lo = w.r + w.r;
    hi = -(w.i + w.i);
}
QEL_FFT_INLINE void oddFromU(Cx u, double& lo, double& hi)
{
    lo = (u.r - u.i) * sqrt2;
    hi = -((u.r + u.i) * sqrt2);
}

template <int N, bool Scaled>
QEL_FFT_INLINE void inverseLevel(const double* X, double* x, double f)
{
    if constexpr (N == 2) {
        double s = X[0] + X[1], d = X[0] - X[1];
        if constexpr (Scaled) {
            s *= f;
            d *= f;
        }
        x[0] = s;
        x[1] = d;
    } else {
        constexpr int H = N / 2, Q = N / 4;
        double even[H], a[H];
        even[0] = X[0];
        even[1] = X[1];
#pragma GCC unroll 8
        for (int j = 1; j < Q; ++j) {
            even[2 * j] = X[4 * j];
            even[2 * j + 1] = X[4 * j + 1];
        }
        inverseLevel<H, Scaled>(even, a, f);

        // Z_k = X_(4k+1), bins above N/2 read as conjugates from below.
        Cx Z[Q];
#pragma GCC unroll 8
        for (int k = 0; k < Q; ++k) {
            const int j = 4 * k + 1;
            Z[k] = j < H ? Cx{X[2 * j], X[2 * j + 1]} : Cx{X[2 * (N - j)], -X[2 * (N - j) + 1]};
        }
        auto scale = [f](Cx v) { return Scaled ? Cx{v.r * f, v.i * f} : v; };
        double b[H];
        if constexpr (Q == 1) {
            double lo = Z[0].r + Z[0].r, hi = Z[0].i + Z[0].i;
            if constexpr (Scaled) {
                lo *= f;
                hi *= f;
            }
            b[0] = lo;
            b[1] = -hi;
        } else if constexpr (Q == 2) {
            oddFromW(scale(Z[0] + Z[1]), b[0], b[2]);
            oddFromU(scale(Z[0] - Z[1]), b[1], b[3]);
        } else if constexpr (Q == 4) {
            Cx z0 = Z[0], z1 = Z[1], z2 = Z[2], z3 = Z[3];
            dft4<true, Scaled>(z0, z1, z2, z3, f);
            oddFromW(z0, b[0], b[4]);
            oddFromW(twiddle<true>(z1, 2), b[1], b[5]);
            oddFromU(z2, b[2], b[6]);
            oddFromW(twiddle<true>(z3, 6), b[3], b[7]);
        } else {
            Cx E[4] = {Z[0], Z[2], Z[4], Z[6]}, O[4] = {Z[1], Z[3], Z[5], Z[7]};
            dft4<true, Scaled>(E[0], E[1], E[2], E[3], f);
            dft4<true, Scaled>(O[0], O[1], O[2], O[3], f);
#pragma GCC unroll 4
            for (int n = 0; n < 4; ++n) {
                const Cx A = n ? twiddle<true>(E[n], n) : E[0];
                const Cx B = n ? twiddle<true>(O[n], 5 * n) : O[0];
                oddFromW(A + B, b[n], b[n + 8]);
                oddFromU(A - B, b[n + 4], b[n + 12]);
            }
        }
#pragma GCC unroll 16
        for (int n = 0; n < H; ++n) {
            x[n] = a[n] + b[n];
            x[n + H] = a[n] - b[n];
        }
    }
}

template <int Order, bool Scaled>
void realInverse(const double* src, double* dst, double f)
{
    constexpr int N = 1 << Order;
    double X[N], x[N];
#pragma GCC unroll 32
    for (int i = 0; i < N; ++i) X[i] = src[i];
    inverseLevel<N, Scaled>(X, x, f);
#pragma GCC unroll 32
    for (int i = 0; i < N; ++i) dst[i] = x[i];
}

void order0(const double* src, double* dst, double) { dst[0] = src[0]; }
void order0Scaled(const double* src, double* dst, double f) { dst[0] = src[0] * f; }

void order1(const double* src, double* dst, double)
{
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
}
void order1Scaled(const double* src, double* dst, double f)
{
    const double a = src[0], b = src[1];
    dst[0] = (a + b) * f;
    dst[1] = (a - b) * f;
}

// ---- 32-point complex codelet: 4 x 2 x 4, decimation in frequency ----

// One complex value per two-lane vector (real part in lane 0). Every lane operation is the
// scalar operation of the graph, so the lanes give the scalar graph's bits.
using fftk::F2;

QEL_FFT_INLINE F2 swapParts(F2 a) { return fftk::swapped(a); }
// a - i b and a + i b.
QEL_FFT_INLINE F2 minusI(F2 a, F2 b) { return a + fftk::make2(b[1], -b[0]); }
QEL_FFT_INLINE F2 plusI(F2 a, F2 b) { return a + fftk::make2(-b[1], b[0]); }
template <bool Inverse>
QEL_FFT_INLINE F2 rotSub(F2 a, F2 b) { return Inverse ? plusI(a, b) : minusI(a, b); }
template <bool Inverse>
QEL_FFT_INLINE F2 rotAdd(F2 a, F2 b) { return Inverse ? minusI(a, b) : plusI(a, b); }
template <bool Inverse>
QEL_FFT_INLINE F2 quarterTurn(F2 a) { return Inverse ? fftk::make2(-a[1], a[0]) : fftk::make2(a[1], -a[0]); }

// y times e^(-/+ i j pi/16) as y (cos, cos) + swap(y) (sin, -sin), or minus that product for
// the inverse.
template <bool Inverse>
QEL_FFT_INLINE F2 twiddle(F2 y, int j)
{
    const F2 c = fftk::splat(cosOf(j)), s = fftk::make2(sinOf(j), -sinOf(j));
    return Inverse ? y * c - swapParts(y) * s : y * c + swapParts(y) * s;
}

template <bool Inverse>
QEL_FFT_INLINE void dft4(F2& h0, F2& h1, F2& h2, F2& h3)
{
    const F2 s02 = h0 + h2, d02 = h0 - h2, s13 = h1 + h3, d13 = h1 - h3;
    h0 = s02 + s13;
    h2 = s02 - s13;
    h1 = rotSub<Inverse>(d02, d13);
    h3 = rotAdd<Inverse>(d02, d13);
}

template <bool Inverse, bool Scaled>
void complex32(const double* src, double* dst, double f)
{
    F2 z[32];
#pragma GCC unroll 32
    for (int j = 0; j < 32; ++j) z[j] = fftk::load2(src + 2 * j);

    // Radix 4 with the twiddles of the second factor; multiples of a quarter turn are rotations.
    F2 y[4][8];
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
        const F2 A = z[n] + z[n + 16], B = z[n] - z[n + 16];
        const F2 C = z[n + 8] + z[n + 24], D = z[n + 8] - z[n + 24];
        y[0][n] = A + C;
        const F2 AC = A - C;
        y[2][n] = n == 0 ? AC : n == 4 ? quarterTurn<Inverse>(AC) : twiddle<Inverse>(AC, 2 * n);
        const F2 B1 = rotSub<Inverse>(B, D), B3 = rotAdd<Inverse>(B, D);
        y[1][n] = n == 0 ? B1 : twiddle<Inverse>(B1, n);
        y[3][n] = n == 0 ? B3 : twiddle<Inverse>(B3, 3 * n);
    }

    const F2 c = fftk::splat(c4);
    F2 Z[32];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        F2 e[4], v[4];
#pragma GCC unroll 4
        for (int n = 0; n < 4; ++n) {
            e[n] = y[q][n] + y[q][n + 4];
            v[n] = y[q][n] - y[q][n + 4];
        }
        dft4<Inverse>(e[0], e[1], e[2], e[3]);
        const F2 cv1 = v[1] * c, cv3 = v[3] * c;
        const F2 F = cv1 + cv3, G = cv1 - cv3;
        const F2 P = v[0] + G, R = v[0] - G, Q = v[2] + F, T = F - v[2];
        Z[q] = e[0];
        Z[8 + q] = e[1];
        Z[16 + q] = e[2];
        Z[24 + q] = e[3];
        Z[4 + q] = rotSub<Inverse>(P, Q);
        Z[28 + q] = rotAdd<Inverse>(P, Q);
        Z[12 + q] = rotSub<Inverse>(R, T);
        Z[20 + q] = rotAdd<Inverse>(R, T);
    }
    const F2 factor = fftk::splat(f);
#pragma GCC unroll 32
    for (int j = 0; j < 32; ++j) fftk::store2(dst + 2 * j, Scaled ? Z[j] * factor : Z[j]);
}

}  // namespace

const FFTCodeletFn fftRealForwardCodelets[6] = {
    order0, order1, realForward<2, false>, realForward<3, false>, realForward<4, false>,
    realForward<5, false>,
};
const FFTCodeletFn fftRealForwardScaledCodelets[6] = {
    order0Scaled, order1Scaled, realForward<2, true>, realForward<3, true>, realForward<4, true>,
    realForward<5, true>,
};
const FFTCodeletFn fftRealInverseCodelets[6] = {
    order0, order1, realInverse<2, false>, realInverse<3, false>, realInverse<4, false>,
    realInverse<5, false>,
};
const FFTCodeletFn fftRealInverseScaledCodelets[6] = {
    order0Scaled, order1Scaled, realInverse<2, true>, realInverse<3, true>, realInverse<4, true>,
    realInverse<5, true>,
};

void fftComplexCodelet32Forward(const double* src, double* dst, double c)
{
    complex32<false, false>(src, dst, c);
}
void fftComplexCodelet32ForwardScaled(const double* src, double* dst, double c)
{
    complex32<false, true>(src, dst, c);
}
void fftComplexCodelet32Inverse(const double* src, double* dst, double c)
{
    complex32<true, false>(src, dst, c);
}
void fftComplexCodelet32InverseScaled(const double* src, double* dst, double c)
{
    complex32<true, true>(src, dst, c);
}

}  // namespace qel
