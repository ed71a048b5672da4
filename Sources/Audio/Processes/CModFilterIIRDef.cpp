#include "Audio/Processes/CModFilterIIRDef.h"

#include "Audio/Processes/CModFilterIIR.h"

namespace qel {

CAudioProcessBase* CModFilterIIRDef::createProcessObject() { return new CModFilterIIR(); }

}  // namespace qel
