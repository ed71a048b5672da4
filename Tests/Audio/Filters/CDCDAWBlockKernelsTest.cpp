/*
 * Compares block arithmetic kernels with plain element-by-element loops, including cases where the
 * output overlaps an input. The table pairs each kernel with a function that computes one element,
 * and the main test runs both on equal copies of an arena and compares every element afterwards.
 * The reference defines the result under overlap: element i sees whatever the earlier elements
 * have already written. A new kernel needs just a row in the table to get all lengths and layouts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "Audio/CDCDAWOpContext.h"
#include "Audio/Filters/CDCDAWBlockKernels.h"

using K = qel::CDCDAWBlockKernels;

namespace {

// Element i of the reference: what d0[i] becomes, read from the arguments as they are when
// the element loop reaches i.
using Ref = std::function<double(double* const* d, int i, double s)>;

// The reference gets the output pointer as d[0] as well, since in-place kernels read the old value
// from there.
struct Row {
    const char* name;
    void (*kernel)(qel::CDCDAWOpContext*);
    Ref ref;
};

// The order of the arguments matters for NaN and for zeros of different sign, because a failed
// comparison picks b: big(NaN, 2) is 2, but big(2, NaN) is NaN. The maxInPlace row compares the
// other way round, so there a NaN on either side keeps the value of d[0].
double big(double a, double b) { return a > b ? a : b; }
double small(double a, double b) { return a < b ? a : b; }

const Row kRows[] = {
    {"copy", K::copy, [](double* const* d, int i, double) { return d[1][i]; }},
    {"addConstant", K::addConstant, [](double* const* d, int i, double s) { return d[1][i] + s; }},
    {"addFirstInPlace", K::addFirstInPlace, [](double* const* d, int i, double) { return d[0][i] + d[1][0]; }},
    {"add", K::add, [](double* const* d, int i, double) { return d[1][i] + d[2][i]; }},
    {"addInPlace", K::addInPlace, [](double* const* d, int i, double) { return d[0][i] + d[1][i]; }},
    {"add3", K::add3, [](double* const* d, int i, double) { return d[1][i] + d[2][i] + d[3][i]; }},
    {"add4", K::add4, [](double* const* d, int i, double) { return d[1][i] + d[2][i] + d[3][i] + d[4][i]; }},
    {"scaleAdd", K::scaleAdd, [](double* const* d, int i, double s) { return d[1][i] * s + d[2][i]; }},
    {"scaleAccumulate", K::scaleAccumulate, [](double* const* d, int i, double s) { return d[0][i] + d[1][i] * s; }},
    {"subtract", K::subtract, [](double* const* d, int i, double) { return d[1][i] - d[2][i]; }},
    {"max", K::max, [](double* const* d, int i, double) { return big(d[1][i], d[2][i]); }},
    {"maxInPlace", K::maxInPlace, [](double* const* d, int i, double) { return d[1][i] > d[0][i] ? d[1][i] : d[0][i]; }},
    {"max3", K::max3, [](double* const* d, int i, double) { return big(big(d[1][i], d[2][i]), d[3][i]); }},
    {"max4", K::max4, [](double* const* d, int i, double) { return big(big(big(d[1][i], d[2][i]), d[3][i]), d[4][i]); }},
    {"min", K::min, [](double* const* d, int i, double) { return small(d[1][i], d[2][i]); }},
    {"min3", K::min3, [](double* const* d, int i, double) { return small(small(d[1][i], d[2][i]), d[3][i]); }},
    {"min4", K::min4,
     [](double* const* d, int i, double) { return small(small(small(d[1][i], d[2][i]), d[3][i]), d[4][i]); }},
    {"interpolate", K::interpolate, [](double* const* d, int i, double s) { return (d[1][i] - d[2][i]) * s + d[2][i]; }},
    {"weightedSum", K::weightedSum, [](double* const* d, int i, double) { return d[1][i] * d[3][0] + d[2][i] * d[3][1]; }},
    {"interpolateEach", K::interpolateEach,
     [](double* const* d, int i, double) { return (d[1][i] - d[2][i]) * d[3][i] + d[2][i]; }},
    {"interpolateEachScale", K::interpolateEachScale,
     [](double* const* d, int i, double s) { return ((d[1][i] - d[2][i]) * d[3][i] + d[2][i]) * s; }},
    {"addScale", K::addScale, [](double* const* d, int i, double s) { return (d[1][i] + d[2][i]) * s; }},
    {"add3Scale", K::add3Scale, [](double* const* d, int i, double s) { return (d[1][i] + d[2][i] + d[3][i]) * s; }},
    {"scale", K::scale, [](double* const* d, int i, double s) { return d[1][i] * s; }},
    {"scaleInPlace", K::scaleInPlace, [](double* const* d, int i, double s) { return d[0][i] * s; }},
    {"multiply", K::multiply, [](double* const* d, int i, double) { return d[1][i] * d[2][i]; }},
    {"multiplyInPlace", K::multiplyInPlace, [](double* const* d, int i, double) { return d[0][i] * d[1][i]; }},
    {"multiplyAccumulate", K::multiplyAccumulate,
     [](double* const* d, int i, double) { return d[0][i] + d[1][i] * d[2][i]; }},
    {"divide", K::divide, [](double* const* d, int i, double) { return d[1][i] / d[2][i]; }},
    {"absolute", K::absolute, [](double* const* d, int i, double) { return std::fabs(d[1][i]); }},
    {"squareRoot", K::squareRoot, [](double* const* d, int i, double) { return std::sqrt(d[1][i]); }},
    {"clear", K::clear, [](double* const*, int, double) { return 0.0; }},
    {"fill", K::fill, [](double* const*, int, double s) { return s; }},
    {"fillFirst", K::fillFirst, [](double* const* d, int, double) { return d[1][0]; }},
    {"clip", K::clip,
     [](double* const* d, int i, double s) {
         // NaN fails both comparisons and would pass through, so it is tested for explicitly and
         // becomes the upper limit.
         const double x = d[1][i];
         return x > s || std::isnan(x) ? s : x < -s ? -s : x;
     }},
};

// Plain equality would reject two NaNs and accept 0.0 for -0.0; here the first pair counts as
// equal and the second does not.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }

// Every kernel against its element loop, on blocks short and long, with separate arguments
// and with the output placed on, just after (where a vector step would read what it wrote),
// further after and before an input.
TEST(DCDAWBlockKernels, EveryKernelGivesTheElementLoopsResult)
{
    // The furthest block ends at 240 + 37 = 277, so the rest of the arena is there to show stray
    // writes.
    constexpr int kArena = 400;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> value(-4.0, 4.0);
    std::vector<double> start(kArena);
    for (double& v : start) v = value(gen);
    // The special values sit inside the inputs of the separate layout: 61 is element 1 of d1, 125
    // is element 5 of d2 and 190 is element 10 of d3, which only the longest block reaches.
    start[61] = std::numeric_limits<double>::quiet_NaN();
    start[125] = -0.0;
    start[190] = 0.0;

    // Offsets of d0..d4 in the arena.
    const std::vector<std::vector<int>> layouts = {
        {0, 60, 120, 180, 240},    // apart
        {60, 60, 120, 180, 240},   // d0 on d1
        {61, 60, 120, 180, 240},   // d0 one after d1
        {63, 60, 120, 180, 240},   // three after
        {64, 60, 120, 180, 240},   // four after: a step reads only what it has not written
        {58, 60, 120, 180, 240},   // d0 before d1
        {0, 5, 3, 1, 240},         // inputs read whole lie in the output
    };
    for (const Row& row : kRows) {
        // For steps of four elements, 0 does nothing, 3 is less than one step, 8 is two full steps
        // and 37 is nine steps with one element over.
        for (int n : {0, 3, 8, 37}) {
            for (const std::vector<int>& layout : layouts) {
                SCOPED_TRACE(std::string(row.name) + " n=" + std::to_string(n) + " d0=" + std::to_string(layout[0]));
                std::vector<double> got = start, want = start;
                double* dg[5];
                double* dw[5];
                for (int k = 0; k < 5; ++k) {
                    dg[k] = got.data() + layout[size_t(k)];
                    dw[k] = want.data() + layout[size_t(k)];
                }
                const double s = 1.5;
                qel::CDCDAWOpContext c;
                c.count = n;
                c.scalar = s;
                // All five pointers are set for every row; a kernel with fewer arguments leaves
                // the others alone.
                for (int k = 0; k < 5; ++k) c.data[k] = dg[k];
                row.kernel(&c);
                // The loop must run upwards, since that order defines the overlapping results.
                // With d0 one after d1, copy spreads the first input over the whole output. In the
                // last layout the weights at 1 and 2 are themselves overwritten, so weightedSum
                // uses new ones from the next element on.
                for (int i = 0; i < n; ++i) dw[0][i] = row.ref(dw, i, s);
                // Checking the whole arena also catches a write before or past the block.
                for (int i = 0; i < kArena; ++i) ASSERT_TRUE(same(got[size_t(i)], want[size_t(i)])) << "element " << i;
            }
        }
    }
}

TEST(DCDAWBlockKernels, ClipAndWeightedSumExamples)
{
    double in[] = {2.0, -3.0, 0.5, std::numeric_limits<double>::quiet_NaN()};
    double out[4] = {};
    qel::CDCDAWOpContext c;
    c.count = 4;
    c.scalar = 1.0;
    c.data[0] = out;
    c.data[1] = in;
    K::clip(&c);
    // 2 and -3 are cut to the limits, 0.5 passes and NaN turns into 1.
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{1.0, -1.0, 0.5, 1.0}));

    double a[] = {4.0, 8.0}, b[] = {8.0, 0.0}, w[] = {0.25, 0.75};
    c.count = 2;
    c.data[1] = a;
    c.data[2] = b;
    c.data[3] = w;
    // The two weights serve all elements: 4 * 0.25 + 8 * 0.75 = 7 and 8 * 0.25 + 0 * 0.75 = 2.
    K::weightedSum(&c);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(out[1], 2.0);
}

}  // namespace
