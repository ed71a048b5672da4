// Declaration of the "audio:param-filter-bypass-group-solo" filter: creates CAudioParamFilterBypassGroupSolo.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioParamFilterBypassGroupSolo.h"
#include "Audio/CAudioParamFilterDef.h"

namespace qel {

class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef {
public:
    CAudioParamFilter* createFilter() override { return new CAudioParamFilterBypassGroupSolo(); }
    static void registerHandlers(CClassInfo* info) { CAudioParamFilterDef::registerHandlers(info); }
};

}  // namespace qel
