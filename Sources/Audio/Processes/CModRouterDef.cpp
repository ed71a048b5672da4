/*
 * Creates the router's process object, a new one for each call.
 */
#include "Audio/Processes/CModRouterDef.h"

#include "Audio/Processes/CModRouter.h"

namespace qel {

CAudioProcessBase* CModRouterDef::createProcessObject() { return new CModRouter(); }

}  // namespace qel
