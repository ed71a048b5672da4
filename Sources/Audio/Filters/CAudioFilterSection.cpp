#include "Audio/Filters/CAudioFilterSection.h"

#include <cmath>
#include <complex>

#include "Audio/CBlockBufferPool.h"

namespace qel {

CAudioFilterSection::~CAudioFilterSection() { CBlockBufferPool::release(prepared); }

double CAudioFilterSection::magnitudeAt(double freq, double sampleRate) const
{
    const double w = 2.0 * M_PI * freq / sampleRate;
    const std::complex<double> zInv = std::polar(1.0, -w);
    std::complex<double> num = 0.0;
    std::complex<double> den = 0.0;
    std::complex<double> power = 1.0;
    for (int i = 0; i < numerator.count(); ++i, power *= zInv) num += numerator[i] * power;
    den = 1.0;
    power = zInv;
    for (int i = 0; i < denominator.count(); ++i, power *= zInv) den += denominator[i] * power;
    return std::abs(num / den);
}

void destroyFilterStates(CAudioFilterSection** sections, int32_t count, int32_t downTo)
{
    if (!sections) return;
    for (int32_t i = count - 1; i >= downTo && i >= 0; --i) {
        delete sections[i];
        sections[i] = nullptr;
    }
}

}  // namespace qel
