// Declaration of the "audio:param-filter-bypass-ms" filter: creates CAudioParamFilterBypassMS.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Audio/CAudioParamFilterBypassMS.h"
#include "Audio/CAudioParamFilterDef.h"

namespace qel {

class CAudioParamFilterBypassMSDef : public CAudioParamFilterDef {
public:
    CAudioParamFilter* createFilter() override { return new CAudioParamFilterBypassMS(); }
    static void registerHandlers(CClassInfo* info) { CAudioParamFilterDef::registerHandlers(info); }
};

}  // namespace qel
