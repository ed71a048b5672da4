// The curve interpolator: its spline weights, a straight curve resampled onto evenly spaced
// slots, the degenerate inputs, the fill of slots the curve never reaches, and a curve running
// back in x keeping its first pass.
#include <gtest/gtest.h>

#include <vector>

#include "UI/CCurveInterpolator.h"

using qel::CCurveInterpolator;

namespace {

std::vector<double> resampled(const CCurveInterpolator& c, std::vector<double> xs, std::vector<double> ys, int n,
                              double fill = -1.0)
{
    std::vector<double> out(size_t(n), 123.0);
    c.resample(xs.data(), ys.data(), int32_t(xs.size()), out.data(), n, fill);
    return out;
}

TEST(CurveInterpolator, CatmullRomRowsInterpolateAndAStraightCurveStaysStraight)
{
    CCurveInterpolator c;
    c.init(60, false, 0.5);
    ASSERT_EQ(c.rowCount(), 60);
    for (int k = 1; k <= 60; ++k) {
        const double* w = c.weights(k);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-12) << k;
    }
    const double* last = c.weights(60);
    EXPECT_EQ(last[0], 0.0);
    EXPECT_EQ(last[1], 0.0);
    EXPECT_EQ(last[2], 1.0);
    EXPECT_EQ(last[3], 0.0);

    // Through (0, 0) and (1, 1): every slot within one slot's rounding of the line.
    const std::vector<double> out = resampled(c, {0, 1}, {0, 1}, 60);
    for (int j = 0; j < 60; ++j) EXPECT_NEAR(out[size_t(j)], j / 59.0, 1.0 / 59.0) << j;
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[59], 1.0);

    c.init(0, false, 0.5);
    EXPECT_EQ(c.rowCount(), 0);
}

TEST(CurveInterpolator, EdgeCasesFillAndTheFirstPassWins)
{
    CCurveInterpolator c;
    c.init(20, true, 0.5);
    EXPECT_EQ(resampled(c, {}, {}, 4), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(resampled(c, {0.3}, {0.7}, 3), (std::vector<double>{0.7, 0.7, 0.7}));

    // A curve over the right half only: the left slots take the fill.
    const std::vector<double> half = resampled(c, {0.5, 1.0}, {0.2, 0.2}, 11, -5.0);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(half[size_t(j)], -5.0) << j;
    for (int j = 5; j < 11; ++j) EXPECT_NEAR(half[size_t(j)], 0.2, 1e-12) << j;

    // Right along y = 0, then back to the left at y = 1: the way back writes nothing over
    // the slots the way there took.
    const std::vector<double> back = resampled(c, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, 21);
    for (int j = 0; j < 20; ++j) EXPECT_EQ(back[size_t(j)], 0.0) << j;
}

}  // namespace
