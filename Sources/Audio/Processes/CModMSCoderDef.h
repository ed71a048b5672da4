// Definition of the mid/side coder ("audio:modMSCoder"): makes a `CModMSCoder`, or with
// "is-pair-sources" the `CModMSCoderSources` that hands the pair meters what a pair is coded
// from. Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CModMSCoderDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() override;
};

}  // namespace qel
