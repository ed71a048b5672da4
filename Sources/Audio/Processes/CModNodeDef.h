// Definition of the junction node ("audio:modNode"): makes a `CModNode`. Built on the loading
// thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CModNodeDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override;
};

}  // namespace qel
