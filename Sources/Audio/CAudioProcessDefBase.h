// A process definition: what the graph reads of it while its processes run (how several
// links into one channel are combined, how compensation delays start). Built on the
// loading thread; read-only afterwards, so any thread may read it.
#pragma once

#include "Audio/CAudioProcessDefBaseInit.h"

namespace qel {

class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
public:
    static constexpr int32_t kComboSum = 0;
    static constexpr int32_t kComboAverage = 1;  // "avg"
    static constexpr int32_t kComboMax = 2;      // "max"

    CAudioProcessDefBase() = default;
    ~CAudioProcessDefBase() override = default;

    bool isCompInput = false;  // delay lines start by repeating their first input sample
    int32_t inputComboMode = kComboSum;
};

}  // namespace qel
