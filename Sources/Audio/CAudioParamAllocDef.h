// Declaration "audio:param-alloc": gives a parameter of a process a numbered slot, with the
// groups and elements the process watches and whether a change is applied smoothly. Built
// and checked on the loading thread; read-only afterwards.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CAudioParamAllocDef : public CObject {
public:
    CAudioParamAllocDef() = default;
    ~CAudioParamAllocDef() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // Relative to the process; the attribute's text.
    const CString& paramName() const { return getAttrString("param-name"); }
    int32_t index = 0;
    bool useAllGroups = false;
    bool useAllElements = false;
    bool isSmoothUpdate = false;
};

}  // namespace qel
