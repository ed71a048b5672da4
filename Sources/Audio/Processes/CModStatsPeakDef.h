// Definition of "audio:modStatsPeak" processes: everything but the process class is the base's.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/Processes/CModStatsPeak.h"

namespace qel {

class CModStatsPeakDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override { return new CModStatsPeak(); }
};

}  // namespace qel
