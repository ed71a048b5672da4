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
    // times the gain at its frequency of the loudness weighting as designed for the rate, scaled
    // so that 1 kHz passes unchanged at 48 kHz. Below 44.1 kHz the design passes 1 kHz louder.
    static double sineLoudness(double levelDb, double frequency, double rate);

private:
    std::string m_kind;
    double m_frequency, m_amplitude, m_rate;
    long m_n = 0;
    double m_b[3] = {0, 0, 0};
    std::mt19937 m_rng{12345};
    std::uniform_real_distribution<double> m_dist{-1.0, 1.0};
};

}  // namespace host
