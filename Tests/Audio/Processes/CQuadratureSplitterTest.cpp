// The splitter's power: a tone's mean square at every sample, from 10 Hz to 20 kHz at the
// rates the plug-in runs at (to 0.45 of the rate below 44.1 kHz), and any signal's mean square
// on average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/Processes/CQuadratureSplitter.h"

namespace {

TEST(QuadratureSplitter, ToneSquaresWithoutRipple)
{
    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0}) {
        for (const double hz : {10.0, 20.0, 31.5, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 20000.0}) {
            if (hz > std::min(20000.0, 0.45 * rate)) continue;
            qel::CQuadratureSplitter s;
            s.design(rate);
            s.clearStates();
            // Two seconds for the lowest poles to settle, then one to look at.
            const int32_t n = int32_t(3.0 * rate);
            std::vector<double> x(static_cast<size_t>(n)), p(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) x[size_t(i)] = 0.5 * std::sin(2.0 * M_PI * hz * i / rate + 0.3);
            for (int32_t at = 0; at < n; at += 1000) s.power(x.data() + at, p.data() + at, std::min(1000, n - at));
            const auto [lo, hi] = std::minmax_element(p.begin() + n * 2 / 3, p.end());
            // 0.14 degrees of phase error leave 0.24 % of the power, 0.01 dB.
            EXPECT_NEAR(*lo, 0.125, 0.125 * 0.0025) << hz << " Hz at " << rate;
            EXPECT_NEAR(*hi, 0.125, 0.125 * 0.0025) << hz << " Hz at " << rate;
        }
    }
}

TEST(QuadratureSplitter, NoiseKeepsItsPower)
{
    qel::CQuadratureSplitter s;
    s.design(48000.0);
    s.clearStates();
    uint32_t seed = 7;
    const int32_t n = 48000 * 4;
    std::vector<double> x(static_cast<size_t>(n)), p(static_cast<size_t>(n));
    double square = 0.0;
    for (double& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = double(seed >> 8) / double(1 << 24) - 0.5;
        square += v * v;
    }
    s.power(x.data(), p.data(), n);
    double power = 0.0;
    for (double v : p) power += v;
    EXPECT_NEAR(power / square, 1.0, 1e-3);
}

}  // namespace
