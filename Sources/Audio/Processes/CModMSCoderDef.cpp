#include "Audio/Processes/CModMSCoderDef.h"

#include "Audio/Processes/CModMSCoder.h"

namespace qel {

CAudioProcessBase* CModMSCoderDef::createProcessObject() { return new CModMSCoder(); }

}  // namespace qel
