#include "Audio/Filters/CAudioFilterMagnusGen.h"

#include <cmath>

#include "Audio/Filters/CAudioFilterParams.h"
#include "Audio/Filters/CAudioFilterSectionList.h"
#include "Audio/Filters/CDCDAWFilterWorkspace.h"
#include "Core/CError.h"

namespace qel {

namespace {

constexpr double kPi = M_PI;

inline double sq(double x) { return x * x; }

// Each design takes the DC gain G0, the gain at the centre G, the gain GB at the band
// edges and the relative frequency f, and writes b0 b1 b2 a0 a1 a2.

// The band edge fc below f; frequencies are held below the single-precision 0.49 and 0.48.
void designA(double G0, double fc, double GB, double f, double G, double* c)
{
    const double f1 = std::fmin(f, 0.49000000953674316);
    const double fc1 = std::fmin(fc, 0.47999998927116394);
    const double p = sq(2.0 * kPi * f1);
    const double q = sq(2.0 * kPi * fc1);
    const double pi2 = kPi * kPi;
    const double X = (sq(GB) - sq(G)) * q * (pi2 * pi2 + p * p);
    const double Y = 2.0 * pi2 * (sq(G) - sq(G0)) * p * q;
    const double Z = pi2 * (sq(G0) - sq(GB)) * (q * q + p * p);
    const double N = (X * sq(G0) + Y * sq(GB) + Z * sq(G)) / (X + Y + Z);
    const double G1 = std::sqrt(N);
    const double T = std::tan(kPi * f1);
    const double tau = std::tan(p / (2.0 * kPi));
    const double W = std::sqrt((sq(G) - N) * (sq(G) - sq(G0))) / std::fabs(sq(G) - sq(G0));
    const double V = W * T * T;
    const double K = (sq(G0) - N) / (tau * tau * (sq(G) - sq(G0)));
    const double Q = 2.0 * W - 2.0 - K * T * T;
    const double R = 2.0 * (G0 - G1) * G1 - K * (sq(G) - sq(G0)) * V;
    const double D = T * T * N * Q + R * V;
    const double sa = std::sqrt(Q) * std::fabs(T);
    const double sb = std::sqrt(D);
    c[0] = V * G0 + G1 + sb;
    c[1] = 2.0 * (V * G0 - G1);
    c[2] = V * G0 + G1 - sb;
    c[3] = 1.0 + V + sa;
    c[4] = 2.0 * V - 2.0;
    c[5] = 1.0 + V - sa;
}

// The band edge fc below f, bilinear in s = 2f; a band of wider spread.
void designB(double G0, double fc, double GB, double f, double G, double* c)
{
    double s = std::fmin(2.0 * f, 0.99);
    double sc = std::fmin(2.0 * fc, 0.98);
    if (std::fabs(s - 0.5) < 0.01) {
        s *= 0.99;
        sc *= 0.99;
    }
    const double S = s * s;
    const double Sc = sc * sc;
    const double X = (sq(G) - sq(GB)) * Sc * (S * S + 1.0);
    const double Y = (sq(GB) - sq(G0)) * (Sc * Sc + S * S);
    const double Z = 2.0 * S * Sc * (sq(G0) - sq(G));
    const double U = (sq(G) - sq(GB)) * Sc * (4.0 * S * S + 0.25);
    const double P = (sq(G) * Y + sq(GB) * Z + sq(G0) * U) / (Y + Z + U);
    const double Q = (sq(G0) * X + sq(G) * Y + sq(GB) * Z) / (X + Y + Z);
    const double L = 1.0 / ((P - sq(G)) * (Q - sq(G)));
    const double T2 = sq(std::tan(s * kPi / 2.0));
    const double H = std::sqrt((sq(G0) - sq(G)) / (Q - sq(G)));
    const double M = (sq(G0) - P) * (Q - sq(G)) * T2 * T2 + (Q - P) * (sq(G0) - sq(G));
    const double E = 2.0 * (sq(G) - sq(G0)) * (Q - sq(G)) * T2;
    const double J = 2.0 * (P - sq(G)) * H * (Q - sq(G)) * T2;
    const double sb = std::sqrt(L * (std::sqrt(Q) * G0 * J + sq(G) * M + P * E));
    const double sa = std::sqrt(L * (J + M + E));
    const double rq = std::sqrt(Q);
    c[0] = T2 * G0 + rq * H + sb;
    c[1] = 2.0 * (T2 * G0 - rq * H);
    c[2] = T2 * G0 + rq * H - sb;
    c[3] = H + T2 + sa;
    c[4] = 2.0 * (T2 - H);
    c[5] = H + T2 - sa;
}

// The bandwidth d as a relative frequency; the gain at half the sample rate follows the
// analog prototype.
void designC(double G0, double G, double GB, double f, double d, double* c)
{
    const double w0 = 2.0 * kPi * f;
    const double dw = 2.0 * kPi * d;
    const double pi2 = kPi * kPi;
    const double F = std::fabs(sq(G) - sq(GB));
    const double F00 = std::fabs(sq(GB) - sq(G0));
    const double a = F * sq(w0 * w0 - pi2);
    const double b = pi2 * F00 * dw * dw;
    const double N = (a * sq(G0) + b * sq(G)) / (a + b);
    const double G1 = std::sqrt(N);
    const double G00 = std::fabs(sq(G) - sq(G0));
    const double G01 = std::fabs(sq(G) - G0 * G1);
    const double G11 = std::fabs(sq(G) - N);
    const double F01 = std::fabs(sq(GB) - G0 * G1);
    const double F11 = std::fabs(sq(GB) - N);
    const double W2 = std::sqrt(G11 / G00) * sq(std::tan(kPi * f));
    const double t = std::tan(kPi * d);
    double E1;
    if (F11 > 0.0) {
        const double DW = (1.0 + std::sqrt(F00 / F11) * W2) * t;
        E1 = F11 * DW * DW - 2.0 * W2 * (F01 - std::sqrt(F00 * F11));
    } else {
        // The Nyquist gain equals the band-edge gain: F11 * DW^2 tends to (sqrt(F00) W2 t)^2,
        // which the form above would reach only as infinity times zero.
        E1 = sq(std::sqrt(F00) * W2 * t) - 2.0 * W2 * F01;
    }
    const double E2 = 2.0 * W2 * (G01 - std::sqrt(G00 * G11));
    const double sa = std::sqrt((E1 + E2) / F);
    const double sb = std::sqrt((sq(G) * E1 + sq(GB) * E2) / F);
    c[0] = G1 + G0 * W2 + sb;
    c[1] = -2.0 * (G1 - G0 * W2);
    c[2] = G1 + G0 * W2 - sb;
    c[3] = 1.0 + W2 + sa;
    c[4] = 2.0 * W2 - 2.0;
    c[5] = 1.0 + W2 - sa;
}

}  // namespace

CError* CAudioFilterMagnusGen::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    type = getAttrInt("type");
    if (type < 0 || type >= kTypeCount)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CAudioFilterMagnusGen_init_InvalidType Invalid filter type '%1' specified.",
                         getAttrString("type"));
    return nullptr;
}

bool CAudioFilterMagnusGen::coefficients(int32_t type, double f, double gain, double bw, double* c)
{
    const double below = std::exp2(-bw / 2.0);
    const double above = std::exp2(bw / 2.0);
    if (type <= 2) {
        // A gain of exactly 1 would make the designs divide by zero.
        const double g = std::fabs(gain - 1.0) < 0.001 ? 0.999 : gain;
        const double gb = std::sqrt(g);
        if (type == 0)
            designA(1.0, below * f, gb, f, g, c);
        else if (type == 1)
            designB(1.0, below * f, gb, f, g, c);
        else
            designC(1.0, g, gb, f, f * (above - below), c);
    } else {
        const double gb = std::sqrt(0.5);
        if (type == 3) {
            designA(0.0, below * f, gb, f, 1.0, c);
            for (int k = 0; k < 3; ++k) c[k] *= gain;
        } else if (type == 4) {
            designB(0.0, below * f, gb, f, 1.0, c);
        } else {
            const double f5 = std::fmin(f, 0.5);
            designC(0.0, 1.0, gb, f, std::fmin(above * f5, 0.5) - below * f5, c);
        }
    }
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(c[k])) return false;
    return c[3] != 0.0;
}

void CAudioFilterMagnusGen::design(CAudioFilterSectionList* sections, const CAudioFilterParams* params,
                                   CBlockBufferPoolSet* context, double sampleRate) const
{
    double freq = 0.0, gain = 0.0, bw = 0.0;
    if (!sections || !params || !params->find("freq", &freq)) return;
    if (2.0 * freq > sampleRate) return;
    if (!params->find("gain", &gain) || !params->find("bw", &bw)) return;
    // A value that is not a number would be clamped into a plausible filter, or make the
    // filter run on non-finite coefficients for good: no section instead.
    if (!std::isfinite(freq) || !std::isfinite(gain) || !std::isfinite(bw)) return;
    double c[6];
    if (!coefficients(type, freq / sampleRate, gain, bw, c)) return;

    auto* section = new CAudioFilterSection;
    if (!section) return;
    CAudioFilterSection** slot = sections->items.addNew();
    if (!slot) {
        delete section;
        return;
    }
    *slot = section;
    if (CDCDAWFilterWorkspace* workspace = CDCDAWFilterWorkspace::getFilterWorkspace(context))
        section->ops = workspace->biquadOps();
    section->numerator.append(c[0] / c[3]);
    section->numerator.append(c[1] / c[3]);
    section->numerator.append(c[2] / c[3]);
    section->denominator.append(c[4] / c[3]);
    section->denominator.append(c[5] / c[3]);
}

}  // namespace qel
