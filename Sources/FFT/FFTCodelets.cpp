#include "FFT/FFTCodelets.h"

#include "FFT/FFTKernels.h"

namespace qel {

using fftk::Cx;

namespace {

// cos(2 pi j / 32), j = 0 .. 8.
constexpr double cos32[9] = {
    1.0, 0.9807852804032304, 0.9238795325112867, 0.8314696123025452, 0.7071067811865476,
    0.5555702330196022, 0.3826834323650898, 0.19509032201612825, 0.0,
};

constexpr double cosOf(int j)
{
    j &= 31;
    if (j <= 8) return cos32[j];
    if (j <= 16) return -cos32[16 - j];
    if (j <= 24) return -cos32[j - 16];
    return cos32[32 - j];
}
constexpr double sinOf(int j) { return cosOf(8 - j); }

// a times e^(-/+ i 2 pi j / 32): the multiples of eighth turns as rotations, else a product.
template <bool Inverse>
QEL_FFT_INLINE Cx rotate(Cx a, int j)
{
    j &= 31;
    if (j == 0) return a;
    if (j == 8) return fftk::rotQuarter<Inverse>(a);
    if (j == 16) return {-a.r, -a.i};
    if (j == 24) return fftk::rotQuarter<!Inverse>(a);
    if (j == 4) return fftk::rotEighth<Inverse>(a);
    if (j == 12) return fftk::rotThreeEighths<Inverse>(a);
    const double c = cosOf(j), s = Inverse ? -sinOf(j) : sinOf(j);
    return {a.r * c + a.i * s, a.i * c - a.r * s};
}

// In-place DFT of N values, natural order in and out, fully unrolled.
template <int N, bool Inverse>
QEL_FFT_INLINE void smallDft(Cx* x)
{
    if constexpr (N == 1) {
    } else if constexpr (N == 2) {
        const Cx a = x[0], b = x[1];
        x[0] = a + b;
        x[1] = a - b;
    } else if constexpr (N == 4) {
        fftk::dft4<Inverse>(x[0], x[1], x[2], x[3]);
    } else if constexpr (N == 8) {
        fftk::dft8<Inverse>(x);
    } else {
        // 4 interleaved sub-transforms of N/4 points, then radix-4 butterflies.
        constexpr int Q = N / 4;
        Cx sub[4][Q];
#pragma GCC unroll 32
        for (int p = 0; p < 4; ++p) {
#pragma GCC unroll 32
            for (int j = 0; j < Q; ++j) sub[p][j] = x[4 * j + p];
            smallDft<Q, Inverse>(sub[p]);
        }
#pragma GCC unroll 32
        for (int k = 0; k < Q; ++k) {
            Cx y0 = sub[0][k];
            Cx y1 = rotate<Inverse>(sub[1][k], k * (32 / N));
            Cx y2 = rotate<Inverse>(sub[2][k], 2 * k * (32 / N));
            Cx y3 = rotate<Inverse>(sub[3][k], 3 * k * (32 / N));
            fftk::dft4<Inverse>(y0, y1, y2, y3);
            x[k] = y0;
            x[k + Q] = y1;
            x[k + 2 * Q] = y2;
            x[k + 3 * Q] = y3;
        }
    }
}

template <int Order, bool Scaled>
void realForward(const double* src, double* dst, double c)
{
    constexpr int N = 1 << Order, M = N / 2;
    Cx z[M];
#pragma GCC unroll 32
    for (int j = 0; j < M; ++j) z[j] = Scaled ? Cx{src[2 * j] * c, src[2 * j + 1] * c}
                                               : Cx{src[2 * j], src[2 * j + 1]};
    smallDft<M, false>(z);
    double out[N];
    out[0] = z[0].r + z[0].i;
    out[1] = z[0].r - z[0].i;
#pragma GCC unroll 32
    for (int k = 1; k <= M / 2; ++k) {
        const int j = k * (32 / N);
        const double cs = cosOf(j), sn = sinOf(j);
        const double v = z[k].r, t = z[k].i, o = z[M - k].r, u = z[M - k].i;
        const double sum = v + o, dif = t - u, tu = t + u, vo = v - o;
        const double ct = cs * tu - sn * vo;
        const double im = -(sn * tu) - cs * vo;
        out[2 * (M - k)] = 0.5 * (sum - ct);
        out[2 * (M - k) + 1] = 0.5 * (im - dif);
        out[2 * k] = 0.5 * (sum + ct);
        out[2 * k + 1] = 0.5 * (dif + im);
    }
#pragma GCC unroll 64
    for (int i = 0; i < N; ++i) dst[i] = out[i];
}

template <int Order, bool Scaled>
void realInverse(const double* src, double* dst, double c)
{
    constexpr int N = 1 << Order, M = N / 2;
    double x[N];
#pragma GCC unroll 64
    for (int i = 0; i < N; ++i) x[i] = Scaled ? src[i] * c : src[i];
    Cx z[M];
    z[0] = {x[0] + x[1], x[0] - x[1]};
#pragma GCC unroll 32
    for (int k = 1; k <= M / 2; ++k) {
        const int j = k * (32 / N);
        const double cs = cosOf(j), sn = sinOf(j);
        const double o = x[2 * k], v = x[2 * k + 1], t = x[2 * (M - k)], w = x[2 * (M - k) + 1];
        const double sum = o + t, dif = v - w, ot = o - t, vw = v + w;
        const double rot = sn * ot + cs * vw;
        const double im = cs * ot - sn * vw;
        z[M - k] = {sum + rot, im - dif};
        z[k] = {sum - rot, dif + im};
    }
    smallDft<M, true>(z);
#pragma GCC unroll 32
    for (int j = 0; j < M; ++j) {
        dst[2 * j] = z[j].r;
        dst[2 * j + 1] = z[j].i;
    }
}

void order0(const double* src, double* dst, double) { dst[0] = src[0]; }
void order0Scaled(const double* src, double* dst, double c) { dst[0] = src[0] * c; }

void order1(const double* src, double* dst, double)
{
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
}
void order1Scaled(const double* src, double* dst, double c)
{
    const double a = src[0], b = src[1];
    dst[0] = (a + b) * c;
    dst[1] = (a - b) * c;
}

template <bool Scaled>
void order2Forward(const double* src, double* dst, double c)
{
    const double x0 = src[0], x1 = src[1], x2 = src[2], x3 = src[3];
    double s = x0 + x2, d = x0 - x2, t = x1 + x3, u = x3 - x1;
    if constexpr (Scaled) {
        s *= c;
        d *= c;
        t *= c;
        u *= c;
    }
    dst[0] = s + t;
    dst[1] = s - t;
    dst[2] = d;
    dst[3] = u;
}

template <bool Scaled>
void order2Inverse(const double* src, double* dst, double c)
{
    double x0 = src[0], x2 = src[1], r1 = src[2], i1 = src[3];
    if constexpr (Scaled) {
        x0 *= c;
        x2 *= c;
        r1 *= c;
        i1 *= c;
    }
    const double s = x0 + x2, d = x0 - x2;
    dst[0] = s + 2.0 * r1;
    dst[1] = d - 2.0 * i1;
    dst[2] = s - 2.0 * r1;
    dst[3] = d + 2.0 * i1;
}

template <bool Inverse, bool Scaled>
void complex32(const double* src, double* dst, double c)
{
    Cx z[32];
#pragma GCC unroll 32
    for (int j = 0; j < 32; ++j) z[j] = Scaled ? Cx{src[2 * j] * c, src[2 * j + 1] * c}
                                                : Cx{src[2 * j], src[2 * j + 1]};
    smallDft<32, Inverse>(z);
#pragma GCC unroll 32
    for (int j = 0; j < 32; ++j) {
        dst[2 * j] = z[j].r;
        dst[2 * j + 1] = z[j].i;
    }
}

}  // namespace

const FFTCodeletFn fftRealForwardCodelets[6] = {
    order0, order1, order2Forward<false>, realForward<3, false>, realForward<4, false>,
    realForward<5, false>,
};
const FFTCodeletFn fftRealForwardScaledCodelets[6] = {
    order0Scaled, order1Scaled, order2Forward<true>, realForward<3, true>, realForward<4, true>,
    realForward<5, true>,
};
const FFTCodeletFn fftRealInverseCodelets[6] = {
    order0, order1, order2Inverse<false>, realInverse<3, false>, realInverse<4, false>,
    realInverse<5, false>,
};
const FFTCodeletFn fftRealInverseScaledCodelets[6] = {
    order0Scaled, order1Scaled, order2Inverse<true>, realInverse<3, true>, realInverse<4, true>,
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
