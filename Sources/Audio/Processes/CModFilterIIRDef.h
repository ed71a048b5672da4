// Definition of the IIR filter process ("audio:modFilterIIR"): makes a `CModFilterIIR`. Built on the
// loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CModFilterIIRDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override;
};

}  // namespace qel
