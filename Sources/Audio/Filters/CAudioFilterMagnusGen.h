// The biquad designer ("audio:fltgen-magnus"): one second-order section from "freq", "gain"
// (linear) and "bw" (octaves). Types 0 to 2 are peaking filters (gain at freq, 1 at DC) by
// three designs; types 3 to 5 band-pass filters by the same three designs (type 3 scaled by
// gain). Shared and read-only after init; design may run on several threads at once.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace qel {

class CAudioFilterMagnusGen : public CAudioFilterGen {
public:
    static constexpr int32_t kTypeCount = 6;

    CError* init() override;
    void design(CAudioFilterSectionList* sections, const CAudioFilterParams* params, CBlockBufferPoolSet* context,
                double sampleRate) const override;

    // b0 b1 b2 a0 a1 a2 (not normalised) of `type`, f = freq / rate; false when a value
    // makes a coefficient non-finite.
    static bool coefficients(int32_t type, double f, double gain, double bw, double* out);

    int32_t type = 0;
};

}  // namespace qel
