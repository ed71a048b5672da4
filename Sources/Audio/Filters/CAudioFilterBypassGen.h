// The pass-through generator ("audio:fltgen-bypass"): designs nothing, so the signal passes
// unchanged. Shared and read-only; any thread.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"

namespace qel {

class CAudioFilterBypassGen : public CAudioFilterGen {
public:
    void design(CAudioFilterSectionList*, const CAudioFilterParams*, CBlockBufferPoolSet*, double) const override {}
};

}  // namespace qel
