// Definition of "audio:modStatsRMS" processes: everything but the process class is the base's.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/Processes/CModStatsRMS.h"

namespace qel {

class CModStatsRMSDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override { return new CModStatsRMS(); }
};

}  // namespace qel
