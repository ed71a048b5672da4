/*
 * Creates the graph's output process, a new one for each call.
 */
#include "Audio/Processes/CModOutputDef.h"

#include "Audio/Processes/CModOutput.h"

namespace qel {

CAudioProcessBase* CModOutputDef::createProcessObject() { return new CModOutput(); }

}  // namespace qel
