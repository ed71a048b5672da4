// The test host's own signals, sample by sample: a sine, pink noise (Kellet's economy filter
// over white noise) or a logarithmic 20 Hz to 20 kHz sweep repeating every ten seconds, at a
// level in dBFS. Main thread.
#pragma once

#include <random>
#include <string>

namespace host {

class SignalGenerator {
public:
    // `kind` is "sine", "pink" or "sweep" (anything else gives the sine).
    SignalGenerator(const std::string& kind, double frequency, double levelDb, double rate);
    double next();

    // The loudness (LUFS) of one channel of a steady sine of that peak level: its RMS level
    // times the gain at its frequency of the analog K-weighting of BS.1770 (the shelf and high
    // pass its 48 kHz table was designed from, evaluated directly, not a digital filter) relative
    // to 1 kHz, which a loudness meter reads at its RMS level. A meter's digital weighting departs
    // from it as the tone nears half the rate: by 0.04 LU at most for 1 kHz from 8 kHz up.
    static double sineLoudness(double levelDb, double frequency);

private:
    std::string m_kind;
    double m_frequency, m_amplitude, m_rate;
    long m_n = 0;
    double m_b[3] = {0, 0, 0};
    std::mt19937 m_rng{12345};
    std::uniform_real_distribution<double> m_dist{-1.0, 1.0};
};

}  // namespace host
