// Definition of "audio:modMeterCorr" processes: everything but the process class is the base's.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/Processes/CModMeterCorr.h"

namespace qel {

class CModMeterCorrDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override { return new CModMeterCorr(); }
};

}  // namespace qel
