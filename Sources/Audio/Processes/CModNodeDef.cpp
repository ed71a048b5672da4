/*
 * Creates the junction's process object, a new one for each call.
 */
#include "Audio/Processes/CModNodeDef.h"

#include "Audio/Processes/CModNode.h"

namespace qel {

CAudioProcessBase* CModNodeDef::createProcessObject() { return new CModNode(); }

}  // namespace qel
