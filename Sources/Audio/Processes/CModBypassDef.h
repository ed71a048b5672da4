// Definition of the bypass and solo process ("audio:modBypass"): makes a `CModBypass`. Built on the
// loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CModBypassDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override;
};

}  // namespace qel
