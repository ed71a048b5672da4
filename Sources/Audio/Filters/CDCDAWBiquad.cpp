#include "Audio/Filters/CDCDAWBiquad.h"

#include <cmath>

#include "Audio/CDCDAWOpContext.h"

namespace qel {

namespace {

using S = CDCDAWBiquadState;
constexpr int32_t K = S::kCoefficients;

// Incoming coefficients b0 b1 b2 a1 a2 as a stored set.
void storeSet(double* to, const double* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    to[3] = -from[3];
    to[4] = -from[4];
}

void startGlide(S* s)
{
    const double theta = M_PI / s->glideLength;
    s->osc = 0.5;
    s->oscPrevious = 0.5 * std::cos(theta);
    s->oscMultiplier = 2.0 * std::cos(theta);
    s->remaining = s->glideLength;
    s->v1 = s->w1;
    s->v2 = s->w2;
}

struct General {
    static double out(const double* k, double w, double w1, double w2) { return k[0] * w + k[1] * w1 + k[2] * w2; }
};
struct LowPass {
    static double out(const double* k, double w, double w1, double w2) { return k[0] * (w + 2.0 * w1 + w2); }
};
struct HighPass {
    static double out(const double* k, double w, double w1, double w2) { return k[0] * (w - 2.0 * w1 + w2); }
};
struct BandPass {
    static double out(const double* k, double w, double, double w2) { return k[0] * (w - w2); }
};
struct Symmetric {
    static double out(const double* k, double w, double w1, double w2) { return k[0] * (w + w2) + k[1] * w1; }
};

template <class Shape>
void run(CDCDAWOpContext* c)
{
    double* out = c->data[0];
    auto* s = reinterpret_cast<S*>(c->data[1]);
    const double* in = c->data[2];
    const int32_t n = c->count;
    if (n <= 0 || !s || !in || !out) return;
    double w1 = s->w1, w2 = s->w2;
    int32_t i = 0;
    while (i < n && s->remaining > 0) {
        double v1 = s->v1, v2 = s->v2;
        double osc = s->osc, previous = s->oscPrevious;
        const double m = s->oscMultiplier;
        const double* b = s->current;
        const double* t = s->target;
        const int32_t end = n - i < s->remaining ? n : i + s->remaining;
        const int32_t run = end - i;
        for (; i < end; ++i) {
            const double x = in[i];
            const double v = 0.5 + osc;
            const double u = 0.5 - osc;
            double blended[K];
            for (int32_t k = 0; k < K; ++k) blended[k] = v * b[k] + u * t[k];
            const double w = x + blended[3] * w1 + blended[4] * w2;
            const double y = Shape::out(blended, w, w1, w2);
            const double wOut = x + b[3] * v1 + b[4] * v2;
            const double yOut = Shape::out(b, wOut, v1, v2);
            out[i] = u * y + v * yOut;
            w2 = w1;
            w1 = w;
            v2 = v1;
            v1 = wOut;
            // The recurrence needs the value before this step, not the one it just made.
            const double next = m * osc - previous;
            previous = osc;
            osc = next;
        }
        s->v1 = v1;
        s->v2 = v2;
        s->osc = osc;
        s->oscPrevious = previous;
        s->remaining -= run;
        if (s->remaining > 0) break;
        for (int32_t k = 0; k < K; ++k) s->current[k] = s->target[k];
        if (s->pending) {
            for (int32_t k = 0; k < K; ++k) s->target[k] = s->pendingCoefficients[k];
            s->pending = false;
            s->w1 = w1;
            s->w2 = w2;
            startGlide(s);
        }
    }
    const double* b = s->current;
    for (; i < n; ++i) {
        const double w = in[i] + b[3] * w1 + b[4] * w2;
        out[i] = Shape::out(b, w, w1, w2);
        w2 = w1;
        w1 = w;
    }
    s->w1 = w1;
    s->w2 = w2;
}

}  // namespace

int32_t CDCDAWBiquad::glideLengthFor(double sampleRate)
{
    const double n = std::floor(S::kGlideSeconds * sampleRate + 0.5);
    // Without a single glide sample an update would never reach its target.
    return n >= 1.0 ? (n < 2147483647.0 ? int32_t(n) : 2147483647) : 1;
}

void CDCDAWBiquad::init(CDCDAWOpContext* c)
{
    auto* s = reinterpret_cast<S*>(c->data[0]);
    const double* k = c->data[1];
    if (!s || !k) return;
    storeSet(s->current, k);
    s->w1 = s->w2 = s->v1 = s->v2 = 0.0;
    s->glideLength = glideLengthFor(c->scalar);
    s->remaining = 0;
    s->pending = false;
}

void CDCDAWBiquad::update(CDCDAWOpContext* c)
{
    auto* s = reinterpret_cast<S*>(c->data[0]);
    const double* k = c->data[1];
    if (!s || !k) return;
    if (s->remaining > 0) {
        storeSet(s->pendingCoefficients, k);
        s->pending = true;
        return;
    }
    storeSet(s->target, k);
    startGlide(s);
}

void CDCDAWBiquad::process(CDCDAWOpContext* c) { run<General>(c); }
void CDCDAWBiquad::processLowPass(CDCDAWOpContext* c) { run<LowPass>(c); }
void CDCDAWBiquad::processHighPass(CDCDAWOpContext* c) { run<HighPass>(c); }
void CDCDAWBiquad::processBandPass(CDCDAWOpContext* c) { run<BandPass>(c); }
void CDCDAWBiquad::processSymmetric(CDCDAWOpContext* c) { run<Symmetric>(c); }

}  // namespace qel
