// Definition of "audio:modMeter" processes: everything but the process class is the base's.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/Processes/CModMeter.h"

namespace qel {

class CModMeterDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override { return new CModMeter(); }
};

}  // namespace qel
