// Declaration of a parameter filter in the definition tree: its source and destination
// parameter names (relative to the owning process) and the factory of its filter kind.
// Built on the loading thread; read-only afterwards.
#pragma once

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamFilter;

class CAudioParamFilterDef : public CObject {
public:
    CAudioParamFilterDef() = default;
    ~CAudioParamFilterDef() override = default;

    CError* init() override;
    // A new filter of the declared kind with every field empty; null when out of memory.
    virtual CAudioParamFilter* createFilter() = 0;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    const CStringArray& sourceNames() const { return m_sourceNames; }
    const CStringArray& destinationNames() const { return m_destinationNames; }

    // Pieces between ',' with empty ones dropped, untrimmed.
    static void splitNames(const CString& text, CStringArray& out);

private:
    CStringArray m_sourceNames;
    CStringArray m_destinationNames;
};

}  // namespace qel
