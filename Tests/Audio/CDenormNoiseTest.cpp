#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// Long runs of every kind, in uneven lengths, against the generator written out step by step:
// each started group of four samples takes the next word, and the state after each run is the
// generator's.
TEST(DenormNoise, LongRunsFollowTheGeneratorWordForWord)
{
    uint64_t x = 77, a = 0, b = 0;
    auto step = [&]() {
        x *= 2 * a + 1;
        const uint64_t r = (x << 32) | (x >> 32);
        b += r + 0xAAAAAAAAAAAAAAAAull;
        a += x + 0x5555555555555555ull;
        x ^= b;
        return r ^ a;
    };
    for (int i = 0; i < 5; ++i) step();
    CDenormNoise n;
    n.seedFrom(77);
    std::vector<float> floats(700);
    std::vector<double> doubles(700), out(700);
    for (size_t i = 0; i < floats.size(); ++i) {
        floats[i] = float(std::sin(0.01 * double(i)));
        doubles[i] = std::cos(0.02 * double(i));
    }
    int32_t length = 1;
    for (int run = 0; run < 60; ++run, length = (length * 7 + 3) % 700) {
        const int kind = run % 3;
        if (kind == 0) n.fill(out.data(), length);
        if (kind == 1) n.addToFloats(floats.data(), out.data(), length);
        if (kind == 2) n.addToDoubles(doubles.data(), out.data(), length);
        uint64_t word = 0;
        for (int32_t i = 0; i < length; ++i) {
            if (i % 4 == 0) word = step();
            const double in = kind == 0 ? 0.0 : kind == 1 ? double(floats[size_t(i)]) : doubles[size_t(i)];
            ASSERT_EQ(out[size_t(i)], in + CDenormNoise::sampleOf(word, i % 4)) << run << " " << i;
        }
        ASSERT_EQ(n.x, x) << run;
        ASSERT_EQ(n.a, a) << run;
        ASSERT_EQ(n.b, b) << run;
    }
}

// Adding to floats tells whether every input sample was finite: a NaN or an infinity at any
// place, the groups' lanes and the tail's alike, says no; the largest, the smallest and
// subnormal floats say yes.
TEST(DenormNoise, AddingToFloatsTellsNonFiniteInputs)
{
    CDenormNoise n;
    n.seedFrom(5);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    std::vector<double> out(23);
    for (int32_t length : {1, 4, 13, 23}) {
        std::vector<float> floats = std::vector<float>(size_t(length));
        for (int32_t i = 0; i < length; ++i)
            floats[size_t(i)] = i % 3 == 0   ? std::numeric_limits<float>::max()
                                : i % 3 == 1 ? -std::numeric_limits<float>::denorm_min()
                                             : -std::numeric_limits<float>::max();
        EXPECT_TRUE(n.addToFloats(floats.data(), out.data(), length)) << length;
        for (int32_t at = 0; at < length; ++at)
            for (float special : specials) {
                std::vector<float> bad = floats;
                bad[size_t(at)] = special;
                EXPECT_FALSE(n.addToFloats(bad.data(), out.data(), length)) << length << " at " << at;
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
