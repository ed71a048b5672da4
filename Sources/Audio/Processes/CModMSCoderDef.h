// Definition of the mid/side coder ("audio:modMSCoder"): makes a `CModMSCoder`. Built on the loading
// thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CModMSCoderDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override;
};

}  // namespace qel
