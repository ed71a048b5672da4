// The gated loudness with the kept blocks' sums carried between readings against summing them
// all anew, bit for bit, over block sequences that move the relative gate across kept blocks,
// put blocks exactly on both gates, read at irregular times, and run past the blocks kept into
// the histogram.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "Audio/Processes/CLoudnessGate.h"

using qel::CLoudnessGate;

namespace {

struct CGateCase {
    const char* name;
    int64_t blocks;
    // Block k's power from the gate as it is (for blocks placed on its threshold).
    std::function<double(const CLoudnessGate&, int64_t, std::mt19937&)> power;
    // Blocks between readings: 1, or random from 1 to this.
    int32_t readEvery;
};

// The power that lands exactly on the relative gate once added: the threshold is a contraction
// of it, so iterating reaches its fixed point in a few rounds.
double onTheRelativeGate(const CLoudnessGate& g)
{
    double b = g.count > 0.0 ? g.sum / g.count * CLoudnessGate::kRelativeGate : 1e-3;
    for (int32_t k = 0; k < 40; ++k) b = (g.sum + b) / (g.count + 1.0) * CLoudnessGate::kRelativeGate;
    return b;
}

class LoudnessGateTest : public ::testing::Test {
protected:
    std::vector<double> memory = std::vector<double>(CLoudnessGate::kDoubles);
    CLoudnessGate gate;
    void SetUp() override
    {
        gate.attach(memory.data());
        gate.clear();
    }
    // Both readings of the gate as it is, bit for bit.
    void expectSameReading(const char* name, int64_t block)
    {
        const double reference = gate.integratedRescanned();
        const double got = gate.integrated();
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(reference))
            << name << " after block " << block << ": " << got << " vs " << reference;
    }
    void run(const CGateCase& c, std::mt19937& gen)
    {
        std::uniform_int_distribution<int32_t> gap(1, c.readEvery);
        int32_t untilReading = gap(gen);
        for (int64_t k = 0; k < c.blocks; ++k) {
            gate.add(c.power(gate, k, gen));
            if (--untilReading == 0) {
                expectSameReading(c.name, k);
                untilReading = gap(gen);
            }
        }
        expectSameReading(c.name, c.blocks);
    }
};

TEST_F(LoudnessGateTest, CarriedSumsGiveTheRescansBits)
{
    std::mt19937 gen(11);
    std::lognormal_distribution<double> programme(std::log(1e-2), 1.2);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const CGateCase cases[] = {
        {"steady programme, read after every block", 3000, [&](const CLoudnessGate&, int64_t, std::mt19937& g) {
             return programme(g);
         }, 1},
        {"irregular readings", 5000, [&](const CLoudnessGate&, int64_t, std::mt19937& g) { return programme(g); }, 60},
        // Loud, then ever quieter: the threshold falls through the kept blocks again and again.
        {"fade out", 4000, [&](const CLoudnessGate&, int64_t k, std::mt19937& g) {
             return programme(g) * std::pow(10.0, -double(k) / 1000.0);
         }, 3},
        // Quiet, then a loud burst: the threshold jumps above most blocks, and back.
        {"burst", 3000, [&](const CLoudnessGate&, int64_t k, std::mt19937& g) {
             return (k / 700) % 2 ? 50.0 * programme(g) : 1e-3 * programme(g);
         }, 5},
        // Blocks on, just above and just below the absolute gate, and silence, between others.
        {"absolute gate", 2000, [&](const CLoudnessGate&, int64_t k, std::mt19937& g) {
             switch (k % 5) {
             case 0: return CLoudnessGate::kAbsoluteGate;
             case 1: return std::nextafter(CLoudnessGate::kAbsoluteGate, 1.0);
             case 2: return 0.0;
             case 3: return 2e-7 * (1.0 + unit(g));
             default: return 4e-7 * programme(g);
             }
         }, 4},
        // Every other block lands exactly on the relative gate it moves to.
        {"relative gate", 2000, [&](const CLoudnessGate& now, int64_t k, std::mt19937& g) {
             return k % 2 ? onTheRelativeGate(now) : programme(g);
         }, 1},
    };
    for (const CGateCase& c : cases) {
        SetUp();
        run(c, gen);
    }
}

TEST_F(LoudnessGateTest, BlocksOnTheRelativeGateAreCountedAlike)
{
    // The fixture's point: the block just added sits exactly on the threshold it reads at.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> power(1e-3, 1e-1);
    for (int32_t k = 0; k < 1200; ++k) {
        gate.add(k % 3 != 2 ? power(gen) : onTheRelativeGate(gate));
        if (k % 3 == 2) {
            ASSERT_EQ(gate.kept[k], gate.sum / gate.count * CLoudnessGate::kRelativeGate) << k;
            expectSameReading("on the gate", k);
        }
    }
    // The loudest block left out of the first stretch, which the next block brings the gate down
    // onto exactly: it counts from then on.
    double v = 0.0;
    for (int32_t i = 0; i < CLoudnessGate::kStretch; ++i)
        if (gate.kept[i] < gate.sum / gate.count * CLoudnessGate::kRelativeGate && gate.kept[i] > v) v = gate.kept[i];
    // The block that lands it, searched for around its value in real numbers.
    double b = 10.0 * v * (gate.count + 1.0) - gate.sum;
    for (int32_t step = 0; step < 32; ++step) b = std::nextafter(b, 0.0);
    bool landed = false;
    for (int32_t step = 0; step < 64 && !landed; ++step) {
        landed = b > CLoudnessGate::kAbsoluteGate &&
                 (gate.sum + b) / (gate.count + 1.0) * CLoudnessGate::kRelativeGate == v;
        if (!landed) b = std::nextafter(b, HUGE_VAL);
    }
    ASSERT_TRUE(landed) << "no block brings the gate onto " << v;
    expectSameReading("before the fall", 0);
    gate.add(b);
    ASSERT_EQ(gate.sum / gate.count * CLoudnessGate::kRelativeGate, v);
    expectSameReading("fallen onto a kept block", 0);
}

TEST_F(LoudnessGateTest, PastTheBlocksKeptIntoTheHistogram)
{
    // An hour and more, so that the ring's oldest blocks go to the histogram while the
    // threshold wanders through its bins; then a clear and a short programme on the same memory.
    std::mt19937 gen(7);
    std::lognormal_distribution<double> programme(std::log(1e-2), 1.0);
    const int64_t blocks = CLoudnessGate::kCapacity + 9000;
    std::uniform_int_distribution<int32_t> gap(1, 40);
    int32_t untilReading = gap(gen);
    for (int64_t k = 0; k < blocks; ++k) {
        // A slow swell of ±6 dB: the gate moves across the kept blocks and the bins.
        gate.add(programme(gen) * std::pow(10.0, 0.6 * std::sin(double(k) * 1e-3)));
        // Densely read around the point where the ring is full.
        const bool nearFull = k > CLoudnessGate::kCapacity - 600 && k < CLoudnessGate::kCapacity + 600;
        if (nearFull || --untilReading == 0) {
            expectSameReading("past the ring", k);
            untilReading = gap(gen);
        }
    }
    ASSERT_GE(gate.highestBin, 0);
    gate.clear();
    EXPECT_EQ(gate.integrated(), 0.0);
    for (int64_t k = 0; k < 1500; ++k) {
        gate.add(programme(gen));
        if (k % 7 == 0) expectSameReading("after a clear", k);
    }
}

}  // namespace
