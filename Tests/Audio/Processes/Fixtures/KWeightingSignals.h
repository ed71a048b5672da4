// The signals the loudness weighting is measured on at every rate, sample for sample the same
// in the reference figures' generator (make-kweighting-reference.cpp) and in the tests that read
// those figures: five seconds of a 1 kHz sine at -20 dBFS and of pink noise. Header only, no
// project code.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kweighting {

// The rates the weighting is checked at, 8 to 384 kHz.
inline const std::vector<double>& rates()
{
    static const std::vector<double> r = {8000.0,  11025.0, 22050.0,  32000.0,  44100.0, 48000.0,
                                          88200.0, 96000.0, 176400.0, 192000.0, 384000.0};
    return r;
}

inline const std::vector<std::string>& signalNames()
{
    static const std::vector<std::string> n = {"sine", "pink"};
    return n;
}

constexpr double kSeconds = 5.0;

// `name` at `rate`: "sine" or "pink". The noise is white from a 64-bit xorshift generator (its
// top 53 bits as a uniform value in -1..1, exact in any build) through Kellet's economy pink
// filter, the same samples at every rate.
inline std::vector<double> signal(const std::string& name, double rate)
{
    std::vector<double> s(size_t(kSeconds * rate));
    if (name == "sine") {
        for (size_t i = 0; i < s.size(); ++i) s[i] = 0.1 * std::sin(2.0 * M_PI * 1000.0 * double(i) / rate);
        return s;
    }
    uint64_t state = 0x9E3779B97F4A7C15ull;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (double& v : s) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double white = double(state >> 11) * 0x1.0p-52 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        v = (b0 + b1 + b2 + white * 0.1848) * 0.02;
    }
    return s;
}

}  // namespace kweighting
