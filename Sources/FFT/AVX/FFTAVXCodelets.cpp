// The straight-line transforms of the AVX variant: real codelets of 1 to 16 points (scalar)
// and the complex codelets of 16, 32 and 64 points (two complex values per vector).
#include "FFT/AVX/FFTAVXKernels.h"

#if QEL_FFT_AVX_BUILT

#include <array>

namespace qel {

namespace {

// ---------------------------------------------------------------------------------------
// Real codelets. The first stage is scaled in the scaled members; the formulas fix the order
// of every operation.

constexpr double c4 = 0.7071067811865476;
constexpr double r2 = 1.4142135623730951;
constexpr double c8 = 0.9238795325112867;
constexpr double s8 = 0.3826834323650898;

template <bool Scaled>
QEL_AVX void real1(const double* x, double* y, double f)
{
    y[0] = Scaled ? f * x[0] : x[0];
}

template <bool Scaled>
QEL_AVX void real2(const double* x, double* y, double f)
{
    const double a = x[0], b = x[1];
    y[0] = Scaled ? (a + b) * f : a + b;
    y[1] = Scaled ? (a - b) * f : a - b;
}

template <bool Scaled>
QEL_AVX_INLINE double sc(double v, double f)
{
    return Scaled ? v * f : v;
}

template <bool Scaled>
QEL_AVX void fwd4(const double* x, double* y, double f)
{
    const double s0 = sc<Scaled>(x[0] + x[2], f), d0 = sc<Scaled>(x[0] - x[2], f);
    const double s1 = sc<Scaled>(x[1] + x[3], f), e1 = sc<Scaled>(x[3] - x[1], f);
    y[0] = s0 + s1;
    y[1] = s0 - s1;
    y[2] = d0;
    y[3] = e1;
}

template <bool Scaled>
QEL_AVX void fwd8(const double* x, double* y, double f)
{
    double s[4], d[4];
    for (int n = 0; n < 4; ++n) {
        s[n] = sc<Scaled>(x[n] + x[n + 4], f);
        d[n] = sc<Scaled>(x[n] - x[n + 4], f);
    }
    const double u = (d[1] - d[3]) * c4, v = (d[1] + d[3]) * (-c4);
    y[0] = (s[0] + s[2]) + (s[1] + s[3]);
    y[1] = (s[0] + s[2]) - (s[1] + s[3]);
    y[2] = d[0] + u;
    y[3] = v - d[2];
    y[4] = s[0] - s[2];
    y[5] = -(s[1] - s[3]);
    y[6] = d[0] - u;
    y[7] = d[2] + v;
}

template <bool Scaled>
QEL_AVX void fwd16(const double* x, double* y, double f)
{
    double s[8], d[8];
    for (int n = 0; n < 8; ++n) {
        s[n] = sc<Scaled>(x[n] + x[n + 8], f);
        d[n] = sc<Scaled>(x[n] - x[n + 8], f);
    }
    const double u = s[0] - s[4], v = s[2] - s[6], p = s[1] - s[5], q = s[3] - s[7];
    const double w = p * c4 + q * (-c4), z = q * (-c4) - p * c4;
    const double e1 = d[0] + (d[2] - d[6]) * c4, e2 = -(d[4] + (d[2] + d[6]) * c4);
    const double e3 = d[0] - (d[2] - d[6]) * c4, e4 = (d[2] + d[6]) * c4 - d[4];
    const double o1 = (c8 * d[1] - s8 * d[5]) + (s8 * d[3] - c8 * d[7]);
    const double o2 = -((s8 * d[1] + c8 * d[5]) + (c8 * d[3] + s8 * d[7]));
    const double o3 = (c8 * d[3] + s8 * d[7]) - (s8 * d[1] + c8 * d[5]);
    const double o4 = (s8 * d[3] - c8 * d[7]) - (c8 * d[1] - s8 * d[5]);
    const double a = (s[0] + s[4]) + (s[2] + s[6]), b = (s[1] + s[5]) + (s[3] + s[7]);
    y[0] = a + b;
    y[1] = a - b;
    y[2] = e1 + o1;
    y[3] = e2 + o2;
    y[4] = w + u;
    y[5] = z - v;
    y[6] = e3 - o3;
    y[7] = o4 - e4;
    y[8] = (s[0] + s[4]) - (s[2] + s[6]);
    y[9] = (s[3] + s[7]) - (s[1] + s[5]);
    y[10] = e3 + o3;
    y[11] = o4 + e4;
    y[12] = u - w;
    y[13] = z + v;
    y[14] = e1 - o1;
    y[15] = o2 - e2;
}

template <bool Scaled>
QEL_AVX void inv4(const double* x, double* y, double f)
{
    const double a = sc<Scaled>(x[0] + x[1], f), b = sc<Scaled>(x[0] - x[1], f);
    const double c = sc<Scaled>(x[2] + x[2], f), d = sc<Scaled>(x[3] + x[3], f);
    y[0] = a + c;
    y[1] = b - d;
    y[2] = a - c;
    y[3] = b + d;
}

template <bool Scaled>
QEL_AVX void inv8(const double* x, double* y, double f)
{
    const double a = sc<Scaled>(x[0] + x[1], f), b = sc<Scaled>(x[0] - x[1], f);
    const double c = sc<Scaled>(x[4] + x[4], f), d = sc<Scaled>(x[5] + x[5], f);
    const double e = sc<Scaled>(x[2] + x[6], f), g = sc<Scaled>(x[2] - x[6], f);
    const double h = sc<Scaled>(x[3] + x[7], f), k = sc<Scaled>(x[3] - x[7], f);
    y[0] = (a + c) + (e + e);
    y[4] = (a + c) - (e + e);
    y[2] = (a - c) - (k + k);
    y[6] = (a - c) + (k + k);
    y[1] = (b - d) + (g - h) * r2;
    y[5] = (b - d) - (g - h) * r2;
    y[3] = (b + d) + (g + h) * (-r2);
    y[7] = (b + d) - (g + h) * (-r2);
}

template <bool Scaled>
QEL_AVX void inv16(const double* x, double* y, double f)
{
    auto re = [x](int k) { return x[2 * k]; };
    auto im = [x](int k) { return x[2 * k + 1]; };
    const double A = sc<Scaled>(x[0] + x[1], f), B = sc<Scaled>(x[0] - x[1], f);
    const double C = sc<Scaled>(re(4) + re(4), f), D = sc<Scaled>(im(4) + im(4), f);
    const double E = sc<Scaled>(re(2) + re(6), f), F = sc<Scaled>(re(2) - re(6), f);
    const double G = sc<Scaled>(im(2) + im(6), f), H = sc<Scaled>(im(2) - im(6), f);
    const double P = sc<Scaled>(re(1) + re(7), f), Q = sc<Scaled>(re(5) + re(3), f);
    const double R = sc<Scaled>(re(1) - re(7), f), S = sc<Scaled>(re(5) - re(3), f);
    const double T = sc<Scaled>(im(1) + im(7), f), U = sc<Scaled>(im(5) + im(3), f);
    const double V = sc<Scaled>(im(1) - im(7), f), W = sc<Scaled>(im(5) - im(3), f);
    const double K1 = ((P - Q) - (V - W)) * c4, K2 = ((P - Q) + (V - W)) * c4;
    const double J1 = c8 * (R - U) + (T + S) * (-s8), J2 = (T + S) * c8 - (R - U) * (-s8);
    const double J3 = s8 * (R + U) + (T - S) * (-c8), J4 = (T - S) * s8 - (R + U) * (-c8);
    const double e0 = (A + C) + (E + E), p0 = (P + Q) + (P + Q);
    const double e4 = (A + C) - (E + E), p4 = (V + W) + (V + W);
    const double e2 = (A - C) - (H + H), e6 = (A - C) + (H + H);
    const double e1 = (B - D) + (F - G) * r2, e5 = (B - D) - (F - G) * r2;
    const double e3 = (B + D) + (F + G) * (-r2), e7 = (B + D) - (F + G) * (-r2);
    y[0] = e0 + p0;
    y[8] = e0 - p0;
    y[4] = e4 - p4;
    y[12] = e4 + p4;
    y[2] = e2 + (K1 + K1);
    y[10] = e2 - (K1 + K1);
    y[6] = e6 - (K2 + K2);
    y[14] = e6 + (K2 + K2);
    y[1] = e1 + (J1 + J1);
    y[9] = e1 - (J1 + J1);
    y[5] = e5 - (J2 + J2);
    y[13] = e5 + (J2 + J2);
    y[3] = e3 + (J3 + J3);
    y[11] = e3 - (J3 + J3);
    y[7] = e7 - (J4 + J4);
    y[15] = e7 + (J4 + J4);
}

template <void (*Fn)(const double*, double*, double)>
QEL_AVX void plain(const double* x, double* y)
{
    Fn(x, y, 1.0);
}

// ---------------------------------------------------------------------------------------
// Complex codelets: N = R x C points, pass 1 down the R rows of every column, twiddles, pass
// 2 across the C columns. Every constant is + or - cos(pi t / 32) as stored below.

constexpr double codeletCosines[17] = {
    std::bit_cast<double>(uint64_t(0x3FF0000000000000)), std::bit_cast<double>(uint64_t(0x3FEFD88DA3D12526)),
    std::bit_cast<double>(uint64_t(0x3FEF6297CFF75CB0)), std::bit_cast<double>(uint64_t(0x3FEE9F4156C62DDA)),
    std::bit_cast<double>(uint64_t(0x3FED906BCF328D46)), std::bit_cast<double>(uint64_t(0x3FEC38B2F180BDB1)),
    std::bit_cast<double>(uint64_t(0x3FEA9B66290EA1A3)), std::bit_cast<double>(uint64_t(0x3FE8BC806B151741)),
    std::bit_cast<double>(uint64_t(0x3FE6A09E667F3BCD)), std::bit_cast<double>(uint64_t(0x3FE44CF325091DD6)),
    std::bit_cast<double>(uint64_t(0x3FE1C73B39AE68C8)), std::bit_cast<double>(uint64_t(0x3FDE2B5D3806F63B)),
    std::bit_cast<double>(uint64_t(0x3FD87DE2A6AEA963)), std::bit_cast<double>(uint64_t(0x3FD294062ED59F05)),
    std::bit_cast<double>(uint64_t(0x3FC8F8B83C69A60A)), std::bit_cast<double>(uint64_t(0x3FB917A6BC29B42C)),
    0.0,
};

// cos(pi t / 32), t = 0 .. 64, by quadrant.
constexpr double cosT(int t)
{
    t %= 64;
    if (t <= 16) return codeletCosines[t];
    if (t <= 32) return -codeletCosines[32 - t];
    if (t <= 48) return -codeletCosines[t - 32];
    return codeletCosines[64 - t];
}
constexpr double sinT(int t) { return cosT(t >= 16 ? t - 16 : t + 48); }

// Twiddle vectors of column pair (c, c + 1) and row k1 for N points: (cos a, cos a, cos b,
// cos b) and (sin a, -sin a, sin b, -sin b) for the forward product z C + swap(z) S; the
// inverse takes (-sin a, sin a, ...).
template <int N, bool Inverse>
struct Twiddles {
    alignas(32) double cs[8][8][4];
    alignas(32) double sn[8][8][4];
    constexpr Twiddles() : cs{}, sn{}
    {
        for (int c = 0; c < 8; ++c)
            for (int k1 = 0; k1 < 8; ++k1) {
                const int t0 = c * k1 * 64 / N, t1 = (c + 1) * k1 * 64 / N;
                const double sign = Inverse ? -1.0 : 1.0;
                cs[c][k1][0] = cs[c][k1][1] = cosT(t0);
                cs[c][k1][2] = cs[c][k1][3] = cosT(t1);
                sn[c][k1][0] = sign * sinT(t0);
                sn[c][k1][1] = -sign * sinT(t0);
                sn[c][k1][2] = sign * sinT(t1);
                sn[c][k1][3] = -sign * sinT(t1);
            }
    }
};

template <int N, bool Inverse>
constexpr Twiddles<N, Inverse> twiddleTable{};

QEL_AVX_INLINE __m256d vadd(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
QEL_AVX_INLINE __m256d vsub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
template <bool Inverse>
QEL_AVX_INLINE __m256d rot(__m256d x)
{
    const __m256d sign = Inverse ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
    return _mm256_xor_pd(_mm256_permute_pd(x, 0x5), sign);
}

template <bool Inverse>
QEL_AVX_INLINE void b4(__m256d* u)
{
    const __m256d s02 = vadd(u[0], u[2]), d02 = vsub(u[0], u[2]);
    const __m256d s13 = vadd(u[1], u[3]), t = rot<Inverse>(vsub(u[1], u[3]));
    u[0] = vadd(s02, s13);
    u[1] = vadd(d02, t);
    u[2] = vsub(s02, s13);
    u[3] = vsub(d02, t);
}

template <bool Inverse>
QEL_AVX_INLINE void b8(__m256d* y)
{
    const __m256d h = _mm256_set1_pd(codeletCosines[8]);
    __m256d sg[4], dl[4];
    for (int m = 0; m < 4; ++m) {
        sg[m] = vadd(y[m], y[m + 4]);
        dl[m] = vsub(y[m], y[m + 4]);
    }
    const __m256d p1 = _mm256_mul_pd(h, dl[1]), p3 = _mm256_mul_pd(h, dl[3]);
    const __m256d P = vsub(p1, p3), Q = vadd(p1, p3);
    b4<Inverse>(sg);
    const __m256d w1 = rot<Inverse>(vadd(dl[2], Q)), w3 = rot<Inverse>(vsub(dl[2], Q));
    const __m256d a = vadd(dl[0], P), b = vsub(dl[0], P);
    y[0] = sg[0];
    y[2] = sg[1];
    y[4] = sg[2];
    y[6] = sg[3];
    y[1] = vadd(a, w1);
    y[7] = vsub(a, w1);
    y[3] = vsub(b, w3);
    y[5] = vadd(b, w3);
}

template <int Radix, bool Inverse>
QEL_AVX_INLINE void butterfly(__m256d* u)
{
    if constexpr (Radix == 4)
        b4<Inverse>(u);
    else
        b8<Inverse>(u);
}

template <int R, int C, bool Inverse, bool Scaled>
QEL_AVX void complexCodelet(const double* src, double* dst, double factor)
{
    constexpr int N = R * C;
    const auto& tw = twiddleTable<N, Inverse>;
    const __m256d f = _mm256_set1_pd(factor);
    __m256d a[C / 2][R];
    // Pass 1 on two neighbouring columns at once; every input is read before any output.
#pragma GCC unroll 8
    for (int cp = 0; cp < C / 2; ++cp) {
#pragma GCC unroll 8
        for (int m = 0; m < R; ++m) {
            const __m256d v = _mm256_loadu_pd(src + 2 * (2 * cp + C * m));
            a[cp][m] = Scaled ? _mm256_mul_pd(v, f) : v;
        }
        butterfly<R, Inverse>(a[cp]);
#pragma GCC unroll 8
        for (int k1 = 1; k1 < R; ++k1) {
            const __m256d z = a[cp][k1];
            const __m256d prod = vadd(_mm256_mul_pd(z, _mm256_load_pd(tw.cs[2 * cp][k1])),
                                      _mm256_mul_pd(_mm256_permute_pd(z, 0x5), _mm256_load_pd(tw.sn[2 * cp][k1])));
            // Column 0 takes no twiddle at all.
            a[cp][k1] = cp == 0 ? _mm256_blend_pd(prod, z, 0x3) : prod;
        }
    }
    // Pass 2 on two neighbouring rows k1 at once, after a 2 x 2 exchange of halves.
#pragma GCC unroll 8
    for (int k1 = 0; k1 < R; k1 += 2) {
        __m256d v[C];
#pragma GCC unroll 8
        for (int cp = 0; cp < C / 2; ++cp) {
            v[2 * cp] = _mm256_permute2f128_pd(a[cp][k1], a[cp][k1 + 1], 0x20);
            v[2 * cp + 1] = _mm256_permute2f128_pd(a[cp][k1], a[cp][k1 + 1], 0x31);
        }
        butterfly<C, Inverse>(v);
#pragma GCC unroll 8
        for (int k2 = 0; k2 < C; ++k2) _mm256_storeu_pd(dst + 2 * (k1 + R * k2), v[k2]);
    }
}

template <int R, int C, bool Inverse>
QEL_AVX void complexPlain(const double* src, double* dst)
{
    complexCodelet<R, C, Inverse, false>(src, dst, 1.0);
}

}  // namespace

const FFTAVXCodelet realCodeletFwdAVX[5] = {plain<real1<false>>, plain<real2<false>>, plain<fwd4<false>>,
                                            plain<fwd8<false>>, plain<fwd16<false>>};
const FFTAVXScaledCodelet realCodeletFwdScaledAVX[5] = {real1<true>, real2<true>, fwd4<true>, fwd8<true>,
                                                        fwd16<true>};
const FFTAVXCodelet realCodeletInvAVX[5] = {plain<real1<false>>, plain<real2<false>>, plain<inv4<false>>,
                                            plain<inv8<false>>, plain<inv16<false>>};
const FFTAVXScaledCodelet realCodeletInvScaledAVX[5] = {real1<true>, real2<true>, inv4<true>, inv8<true>,
                                                        inv16<true>};

const FFTAVXCodelet complexCodeletFwdAVX[7] = {
    nullptr, nullptr, nullptr, nullptr, complexPlain<4, 4, false>, complexPlain<4, 8, false>,
    complexPlain<8, 8, false>};
const FFTAVXScaledCodelet complexCodeletFwdScaledAVX[7] = {
    nullptr, nullptr, nullptr, nullptr, complexCodelet<4, 4, false, true>, complexCodelet<4, 8, false, true>,
    complexCodelet<8, 8, false, true>};
const FFTAVXCodelet complexCodeletInvAVX[7] = {
    nullptr, nullptr, nullptr, nullptr, complexPlain<4, 4, true>, complexPlain<4, 8, true>,
    complexPlain<8, 8, true>};
const FFTAVXScaledCodelet complexCodeletInvScaledAVX[7] = {
    nullptr, nullptr, nullptr, nullptr, complexCodelet<4, 4, true, true>, complexCodelet<4, 8, true, true>,
    complexCodelet<8, 8, true, true>};

}  // namespace qel

#endif
