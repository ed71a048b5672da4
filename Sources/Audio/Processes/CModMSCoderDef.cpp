/*
 * The attribute is read at each creation and settles the instance's class for good.
 */
#include "Audio/Processes/CModMSCoderDef.h"

#include "Audio/Processes/CModMSCoderSources.h"

namespace qel {

CAudioProcessBase* CModMSCoderDef::createProcessObject()
{
    if (getAttrBool("is-pair-sources")) return new CModMSCoderSources();
    return new CModMSCoder();
}

}  // namespace qel
