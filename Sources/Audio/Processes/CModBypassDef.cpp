#include "Audio/Processes/CModBypassDef.h"

#include "Audio/Processes/CModBypass.h"

namespace qel {

CAudioProcessBase* CModBypassDef::createProcessObject() { return new CModBypass(); }

}  // namespace qel
