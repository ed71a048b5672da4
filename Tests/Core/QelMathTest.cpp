// The inlined floor against std::floor: fractions on both sides of zero, whole numbers, the
// 2^52 edge where doubles stop holding fractions, beyond the integer range, infinities and
// not-a-number, and a sweep of values at every scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Core/QelMath.h"

using namespace qel;

TEST(QelMath, FloorInlineIsStdFloor)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double kCases[] = {0.5,  -0.5,  0.999999999, -0.999999999, 1.0,   -1.0,   2.5,   -2.5,  1e-300, -1e-300,
                             4503599627370495.5, -4503599627370495.5, 4503599627370496.0, -4503599627370496.0,
                             4503599627370497.0, 9.3e18, -9.3e18, 1e300, -1e300, inf, -inf, 0.0};
    for (const double x : kCases) EXPECT_EQ(floorInline(x), std::floor(x)) << x;
    EXPECT_TRUE(std::isnan(floorInline(std::nan(""))));
    EXPECT_EQ(floorInline(-0.0), 0.0) << "the one difference: the sign of a zero";
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::ldexp(mantissa(rng), int(rng() % 130) - 40);
        ASSERT_EQ(floorInline(x), std::floor(x)) << x;
    }
}
