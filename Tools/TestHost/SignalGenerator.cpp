#include "SignalGenerator.h"

#include <cmath>
#include <complex>

namespace host {

SignalGenerator::SignalGenerator(const std::string& kind, double frequency, double levelDb, double rate)
    : m_kind(kind), m_frequency(frequency), m_amplitude(std::pow(10.0, levelDb / 20.0)), m_rate(rate)
{
}

double SignalGenerator::next()
{
    double v = 0.0;
    if (m_kind == "pink") {
        // Scaled to about unit peak.
        const double white = m_dist(m_rng);
        m_b[0] = 0.99765 * m_b[0] + white * 0.0990460;
        m_b[1] = 0.96300 * m_b[1] + white * 0.2965164;
        m_b[2] = 0.57000 * m_b[2] + white * 1.0526913;
        v = (m_b[0] + m_b[1] + m_b[2] + white * 0.1848) * 0.2;
        v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
    } else if (m_kind == "sweep") {
        const double t = std::fmod(double(m_n) / m_rate, 10.0);
        const double k = std::log(1000.0) / 10.0;
        v = std::sin(2.0 * M_PI * 20.0 * (std::exp(k * t) - 1.0) / k);
    } else {
        v = std::sin(2.0 * M_PI * m_frequency * double(m_n) / m_rate);
    }
    ++m_n;
    return v * m_amplitude;
}

namespace {

// |H(j 2 pi f)| of the analog K-weighting: the high shelf (Vh s^2 + Vb s/Q + 1) / (s^2 + s/Q + 1)
// of +4.0 dB above 1681.97 Hz and the high pass s^2 / (s^2 + s/Q + 1) at 38.135 Hz, s in units of
// each one's frequency (the prototype of BS.1770's 48 kHz coefficients).
double analogWeighting(double frequency)
{
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
    const std::complex<double> s(0.0, frequency / 1681.974450955533), t(0.0, frequency / 38.13547087602444);
    const std::complex<double> shelf = (vh * s * s + vb * s / 0.7071752369554196 + 1.0) / (s * s + s / 0.7071752369554196 + 1.0);
    const std::complex<double> highPass = t * t / (t * t + t / 0.5003270373238773 + 1.0);
    return std::abs(shelf * highPass);
}

}  // namespace

double SignalGenerator::sineLoudness(double levelDb, double frequency)
{
    return levelDb - 10.0 * std::log10(2.0) + 20.0 * std::log10(analogWeighting(frequency) / analogWeighting(1000.0));
}

}  // namespace host
