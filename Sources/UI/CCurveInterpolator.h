// Resamples a curve given by points along it into values at evenly spaced x: a Catmull-Rom
// spline (or straight segments) stepped finely enough for the output and drawn into the output
// slots, the first pass over a slot winning where the curve runs back. A plain record owned by
// its user (the surface's freeform drawing switch); one thread at a time.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CCurveInterpolator : public CCheckedObject {
public:
    CCurveInterpolator() = default;
    CCurveInterpolator(const CCurveInterpolator&) = delete;
    CCurveInterpolator& operator=(const CCurveInterpolator&) = delete;
    ~CCurveInterpolator() override = default;

    // The weights of `rows` sub-steps per segment (row k at t = k / rows, the last at t = 1);
    // `stepFactor`: sub-steps per output slot and unit of segment length.
    void init(int32_t rows, bool linear, double stepFactor);
    // out[j] for x = j / (outCount - 1) of the curve through (xs[i], ys[i]), xs in 0..1 along
    // the curve; slots the curve never reaches take `fill`.
    void resample(const double* xs, const double* ys, int32_t count, double* out, int32_t outCount, double fill) const;

    int32_t rowCount() const { return m_rows; }
    // Weights w0..w3 of row k (1-based, as the spline parameter k / rows).
    const double* weights(int32_t k) const { return &m_weights[(k - 1) * 4]; }

private:
    int32_t m_rows = 0;
    double m_stepFactor = 0.5;
    CDoubleArray m_weights;
};

}  // namespace qel
