#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/CDenormNoise.h"

using qel::CDenormNoise;

namespace {

// Seed 1: the state after seeding and the first two output words, worked out independently.
TEST(DenormNoise, SeededSequenceIsTheGeneratorsOwn)
{
    CDenormNoise n;
    n.seedFrom(1);
    EXPECT_EQ(n.x, 0xf8e5a4ed9648a4f3ull);
    EXPECT_EQ(n.a, 0x442a5b4034b2890cull);
    EXPECT_EQ(n.b, 0xdf5d33baeed505e5ull);
    // Five samples take two steps; the rest of the second group is dropped.
    double out[5];
    n.fill(out, 5);
    const double want[5] = {-1.393815618477845e-13, 1.8497009479645499e-13, 1.7685852782278744e-13,
                            -1.9068080447937064e-13, -1.4526574387829783e-13};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(n.x, 0x26cf94d5190cd4c8ull);
    EXPECT_EQ(n.a, 0xe47d056187cbf3d8ull);
    EXPECT_EQ(n.b, 0xdd21493439d25aaful);
}

TEST(DenormNoise, SamplesStayWithinTwoToTheMinus42AndAreNeverZero)
{
    CDenormNoise n;
    n.seedFrom(12345);
    std::vector<double> v(100000);
    n.fill(v.data(), int32_t(v.size()));
    double lo = 1, hi = -1, sum = 0;
    for (double x : v) {
        lo = std::fmin(lo, x);
        hi = std::fmax(hi, x);
        sum += x;
        // Every value is k 2^-57 - 2^-42 for a 16-bit k.
        const double k = (x + 0x1p-42) * 0x1p57;
        ASSERT_EQ(k, std::floor(k));
        ASSERT_GE(k, 0.0);
        ASSERT_LE(k, 65535.0);
    }
    EXPECT_GE(lo, -0x1p-42);
    EXPECT_LE(hi, 0x1p-42 - 0x1p-57);
    EXPECT_LT(lo, -0x1p-43);
    EXPECT_GT(hi, 0x1p-43);
    EXPECT_LT(std::fabs(sum / double(v.size())), 0x1p-48);  // no offset
}

TEST(DenormNoise, AddingGivesTheSameSequenceAsFilling)
{
    CDenormNoise a, b, c;
    a.seedFrom(9);
    b.seedFrom(9);
    c.seedFrom(9);
    std::vector<double> noise(13), doubles(13), inPlace(13);
    std::vector<float> floats(13);
    for (int i = 0; i < 13; ++i) {
        floats[size_t(i)] = 0.25f * float(i);
        inPlace[size_t(i)] = 0.25 * i;
    }
    a.fill(noise.data(), 13);
    b.addToFloats(floats.data(), doubles.data(), 13);
    c.addToDoubles(inPlace.data(), inPlace.data(), 13);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(doubles[size_t(i)], 0.25 * i + noise[size_t(i)]);
        EXPECT_EQ(inPlace[size_t(i)], doubles[size_t(i)]);
    }
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.x, c.x);
}

// Two states side by side give each exactly what its own calls give: every length around the
// groups of four, floats and doubles, in place.
TEST(DenormNoise, APairDrawsWhatEachStateDrawsAlone)
{
    for (int32_t count : {0, 1, 3, 4, 5, 13, 512}) {
        SCOPED_TRACE(count);
        std::vector<float> floats[2];
        std::vector<double> doubles[2], alone[2], paired[2], inPlace[2];
        CDenormNoise single[2], pair[2], pairInPlace[2];
        for (int c = 0; c < 2; ++c) {
            for (int32_t j = 0; j < count; ++j) {
                floats[c].push_back(0.125f * float(j) - float(c));
                doubles[c].push_back(0.1 * j - c);
            }
            alone[c].assign(size_t(count), 0.0);
            paired[c].assign(size_t(count), 0.0);
            single[c].seedFrom(uint64_t(7 + c));
            pair[c] = pairInPlace[c] = single[c];
        }
        for (bool isFloat : {true, false}) {
            for (int c = 0; c < 2; ++c) {
                if (isFloat)
                    single[c].addToFloats(floats[c].data(), alone[c].data(), count);
                else
                    single[c].addToDoubles(doubles[c].data(), alone[c].data(), count);
                inPlace[c] = isFloat ? std::vector<double>(floats[c].begin(), floats[c].end()) : doubles[c];
            }
            if (isFloat)
                CDenormNoise::addToFloatsPair(pair[0], floats[0].data(), paired[0].data(), pair[1], floats[1].data(),
                                              paired[1].data(), count);
            else
                CDenormNoise::addToDoublesPair(pair[0], doubles[0].data(), paired[0].data(), pair[1],
                                               doubles[1].data(), paired[1].data(), count);
            CDenormNoise::addToDoublesPair(pairInPlace[0], inPlace[0].data(), inPlace[0].data(), pairInPlace[1],
                                           inPlace[1].data(), inPlace[1].data(), count);
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(paired[c], alone[c]) << c;
                EXPECT_EQ(inPlace[c], alone[c]) << c;
                EXPECT_EQ(pair[c].x, single[c].x);
                EXPECT_EQ(pair[c].a, single[c].a);
                EXPECT_EQ(pair[c].b, single[c].b);
                EXPECT_EQ(pairInPlace[c].b, single[c].b);
            }
        }
    }
}

TEST(DenormNoise, EverySeedDrawsItsOwnSequence)
{
    CDenormNoise a, b;
    a.seed();
    b.seed();
    double x[8], y[8];
    a.fill(x, 8);
    b.fill(y, 8);
    EXPECT_NE(std::vector<double>(x, x + 8), std::vector<double>(y, y + 8));
}

}  // namespace
