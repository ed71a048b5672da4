// Parameter filter that turns the per-group solo switches into one flag, 1.0 while no channel group is soloed.
// Runs inside the changing entry's update (see CAudioParamFilter).
#pragma once

#include "Audio/CAudioParamFilter.h"

namespace qel {

class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter {
public:
    int32_t getSourceCount() const override { return 1; }
    int32_t getDestinationCount() const override { return 1; }
    void apply(const CView* sources, const CView* destinations, const CAudioParamChange& change,
               const CAudioParamChangeContext& context) override;
};

}  // namespace qel
