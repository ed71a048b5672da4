// The parameter declarations of a process definition that its processes bind: allocations
// by index. Built on the loading thread; read-only afterwards, so any thread may read it.
#pragma once

#include "Core/CMap.h"
#include "Core/CObject.h"

namespace qel {

class CAudioParamAllocDef;

class CAudioProcessDefBaseInit : public CObject {
public:
    CAudioProcessDefBaseInit() = default;
    ~CAudioProcessDefBaseInit() override = default;

    // The full name of a parameter named relative to a process: a leading '/' makes it
    // absolute, each leading '^' goes up one name component of the process name; the rest
    // is appended with a '.' unless it starts with one.
    static CString resolveParamName(const CString& relativeName, const CString& processName);

    CAudioParamAllocDef* findAllocDef(int32_t index) const
    {
        auto* node = allocDefs.find(index);
        return node ? node->value : nullptr;
    }

    CMap<int32_t, CAudioParamAllocDef*> allocDefs;  // children of the tree, not owned
};

}  // namespace qel
