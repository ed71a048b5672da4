/*
 * Sorts the children of a container definition into typed lists once the base class has taken the
 * parameter children, and makes the plain container process. Links are grouped under their state
 * identifier, so the links of one state are found with one lookup.
 */
#include "Audio/CAudioProcessDef.h"

#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Core/CError.h"

namespace qel {

CError* CAudioProcessDef::initChilds()
{
    if (CError* e = CAudioProcessDefBaseInit::initChilds()) return QEL_PASS(e, getFullName());
    isAutoLinks = getAttrBool("is-auto-links");
    for (int i = 0; i < childCount(); ++i) {
        CObject* child = childAt(i);
        // Each child goes to the first kind it matches, in child order; one that matches none is
        // passed over without an error.
        if (auto* process = dynamic_cast<CAudioProcessDefBase*>(child))
            processDefs.append(process);
        else if (auto* link = dynamic_cast<CAudioProcessLinkDef*>(child))
            linkDefs[link->stateId].append(link);
        else if (auto* linkState = dynamic_cast<CAudioProcessLinkStateDef*>(child))
            linkStateDefs.append(linkState);
        else if (auto* bypassState = dynamic_cast<CAudioProcessBypassStateDef*>(child))
            bypassStateDefs.append(bypassState);
    }
    return nullptr;
}

CAudioProcessBase* CAudioProcessDef::createProcessObject() { return new CAudioProcess(); }

}  // namespace qel
