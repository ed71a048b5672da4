/*
 * Samples a curve through control points and draws it into evenly spaced output slots. init must
 * run before resample, since it fills the table of four blending weights per sub-step that
 * resample reads. For each segment resample picks table rows by the segment's length, blends four
 * neighbouring points into a sample and joins it to the previous sample with a straight line.
 */
#include "UI/CCurveInterpolator.h"

#include <cmath>

#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// A slot is open while its value is not at or below kSetLimit, so a NaN sample also leaves it open
// and ends as the fill value.
constexpr double kUnset = 1e30;
constexpr double kSetLimit = 1e29;

}  // namespace

void CCurveInterpolator::init(int32_t rows, bool linear, double stepFactor)
{
    m_stepFactor = stepFactor;
    m_weights.resize(0);
    m_rows = 0;
    if (rows < 1) return;
    m_weights.resize(rows * 4);
    if (m_weights.count() != rows * 4) {
        m_weights.resize(0);
        return;
    }
    m_rows = rows;
    // At t = 1 both kinds of weights are 0, 0, 1, 0, so the last sub-step lands exactly on the
    // segment's end point.
    for (int32_t k = 1; k <= rows; ++k) {
        const double t = double(k) / rows, t2 = t * t, t3 = t2 * t;
        double* w = &m_weights[(k - 1) * 4];
        if (linear) {
            w[0] = 0.0;
            w[1] = 1.0 - t;
            w[2] = t;
            w[3] = 0.0;
        } else {
            // Catmull-Rom, tension 0.5.
            w[0] = -0.5 * t3 + t2 - 0.5 * t;
            w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
            w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
            w[3] = 0.5 * t3 - 0.5 * t2;
        }
    }
}

void CCurveInterpolator::resample(const double* xs, const double* ys, int32_t count, double* out, int32_t outCount,
                                  double fill) const
{
    if (outCount < 1) return;
    if (count <= 1) {
        for (int32_t j = 0; j < outCount; ++j) out[j] = count == 1 ? ys[0] : 0.0;
        return;
    }
    for (int32_t j = 0; j < outCount; ++j) out[j] = kUnset;
    const double s = outCount - 1;
    double prevX = xs[0], prevY = ys[0];
    auto setOnce = [&](int32_t slot, double y) {
        if (slot >= 0 && slot < outCount && !(out[slot] <= kSetLimit)) out[slot] = y;
    };
    for (int32_t i = 0; i + 1 < count; ++i) {
        // The first and last segments lack an outer neighbour, so their end point counts twice.
        const int32_t i0 = i > 0 ? i - 1 : i, i3 = i + 2 < count ? i + 2 : count - 1;
        const double length = std::hypot(xs[i + 1] - xs[i], ys[i + 1] - ys[i]);
        const int32_t m = CViewNumbers::roundToInt(m_stepFactor * outCount * length);
        const int32_t steps = m <= 1 ? 1 : (m < m_rows ? m : m_rows);
        for (int32_t step = 1; step <= steps; ++step) {
            // With fewer sub-steps than rows they spread over the table: 8 rows and m = 3 use rows
            // 3, 5 and 8.
            int32_t row = m_rows;
            if (m > 1 && m < m_rows) row = CViewNumbers::roundToInt(step * double(m_rows) / m);
            else if (m >= m_rows) row = step;
            if (row < 1) row = 1;
            if (row > m_rows) {
                if (m_rows < 1) break;
                row = m_rows;
            }
            const double* w = weights(row);
            const double x = w[0] * xs[i0] + w[1] * xs[i] + w[2] * xs[i + 1] + w[3] * xs[i3];
            const double y = w[0] * ys[i0] + w[1] * ys[i] + w[2] * ys[i + 1] + w[3] * ys[i3];
            const int32_t a = CViewNumbers::roundToInt(prevX * s), b = CViewNumbers::roundToInt(x * s);
            if (a == b) {
                setOnce(a, y);
            } else {
                // The straight line between the previous sample and this one over the slots
                // between them.
                const bool forward = a < b;
                const double lowX = (forward ? prevX : x) * s, highX = (forward ? x : prevX) * s;
                const double lowY = forward ? prevY : y, highY = forward ? y : prevY;
                // The ends rounded to different slots, so the divisor is not zero. From x 2.4 to
                // 4.6 and y 0 to 1.1, slots 2, 3 and 4 get -0.2, 0.3 and 0.8, and slot 5 is left
                // to the next sample.
                const double slope = (highY - lowY) / (highX - lowX);
                const int32_t from = (forward ? a : b) > 0 ? (forward ? a : b) : 0;
                const int32_t to = (forward ? b : a) < outCount ? (forward ? b : a) : outCount;
                for (int32_t j = from; j < to; ++j) setOnce(j, lowY + (j - lowX) * slope);
            }
            prevX = x;
            prevY = y;
        }
    }
    setOnce(CViewNumbers::roundToInt(xs[count - 1] * s), ys[count - 1]);
    for (int32_t j = 0; j < outCount; ++j)
        if (!(out[j] <= kSetLimit)) out[j] = fill;
}

}  // namespace qel
