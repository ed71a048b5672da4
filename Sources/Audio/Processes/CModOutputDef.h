// Definition of the output process ("audio:modOutput"): makes a `CModOutput`. Built on the loading
// thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CModOutputDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override;
};

}  // namespace qel
