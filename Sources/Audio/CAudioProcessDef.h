// Container definition ("audio:process-def"): its child process definitions, the links
// between them grouped by state identifier, its link states and bypass states, and whether
// its children are chained automatically. Makes a container process. Built on the loading
// thread; read-only afterwards, so any thread may read it.
#pragma once

#include "Audio/CAudioProcessDefBase.h"

namespace qel {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcessDef : public CAudioProcessDefBase {
public:
    using CLinkDefList = CArray<CAudioProcessLinkDef*, 4>;

    CAudioProcessDef() = default;
    ~CAudioProcessDef() override = default;

    CError* initChilds() override;
    CAudioProcessBase* createProcessObject() override;

    bool isAutoLinks = false;
    CArray<CAudioProcessDefBase*, 8> processDefs;
    CMap<int32_t, CLinkDefList> linkDefs;  // by state identifier, ascending
    CArray<CAudioProcessLinkStateDef*, 2> linkStateDefs;
    CArray<CAudioProcessBypassStateDef*, 4> bypassStateDefs;
};

}  // namespace qel
