#include "SignalGenerator.h"

#include <cmath>
#include <complex>

#include "Audio/Processes/CKWeightingFilter.h"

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

// |H| of the weighting's two biquads at that frequency, from the coefficients designed for the rate.
double weightingGain(double frequency, double rate)
{
    qel::CKWeightingFilter filter{};
    filter.design(rate);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate), z2 = z1 * z1;
    double gain = 1.0;
    for (const qel::CKWeightingFilter::CStage& s : {filter.highPass, filter.shelf})
        gain *= std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 - s.na1 * z1 - s.na2 * z2));
    return gain;
}

}  // namespace

double SignalGenerator::sineLoudness(double levelDb, double frequency, double rate)
{
    const double scale = 1.0 / weightingGain(1000.0, 48000.0);
    return levelDb - 10.0 * std::log10(2.0) + 20.0 * std::log10(weightingGain(frequency, rate) * scale);
}

}  // namespace host
