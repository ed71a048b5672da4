#include "Audio/Processes/CKWeightingFilter.h"

#include <cmath>

namespace qel {

void CKWeightingFilter::design(double rate)
{
    // High shelf at 1500.817178 Hz, +3.999648 dB (A = 1.2588999027632095), 1.887391 octaves.
    {
        const double w0 = 9429.912441572329 / rate;
        const double s = std::sin(w0), c = std::cos(w0);
        const double l = 2.244014173540987 * s * std::sinh(6168.293148788002 / (rate * s));
        const double m = 0.2588999027632095 * c;
        const double a0 = 2.2588999027632095 - m + l;
        shelf.b0 = 1.2588999027632095 * (l + m + 2.2588999027632095) / a0;
        shelf.b1 = (-0.6518581248280177 - 5.687457735880856 * c) / a0;
        shelf.b2 = 1.2588999027632095 * (m + 2.2588999027632095 - l) / a0;
        shelf.na1 = (4.517799805526419 * c - 0.517799805526419) / a0;
        shelf.na2 = (m - 2.2588999027632095 + l) / a0;
    }
    // High pass at 38.135471 Hz, 2.541762 octaves.
    {
        const double w0 = 239.61223106957323 / rate;
        const double s = std::sin(w0), c = std::cos(w0);
        const double alpha = s * std::sinh(211.07623108366076 / (rate * s));
        const double a0 = 1.0 + alpha;
        highPass.b0 = (1.0 + c) / (2.0 * a0);
        highPass.b2 = highPass.b0;
        highPass.b1 = -(1.0 + c) / a0;
        highPass.na1 = 2.0 * c / a0;
        highPass.na2 = (alpha - 1.0) / a0;
    }
}

}  // namespace qel
