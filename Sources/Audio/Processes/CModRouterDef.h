// Definition of the channel router ("audio:modRouter"): makes a `CModRouter`. Built on the loading
// thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CModRouterDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override;
};

}  // namespace qel
