// Parameter declaration ("audio:param"): an object of the definition tree that reads its
// attributes once, in init, into the parameter description it owns. Built on the thread that
// builds its tree; read-only afterwards, so any thread may read the description.
#pragma once

#include "Audio/CAudioParamInfo.h"
#include "Core/CObject.h"

namespace qel {

class CAudioParamDef : public CObject {
public:
    CAudioParamDef() = default;
    ~CAudioParamDef() override = default;

    CError* init() override;

    const CAudioParamInfo& info() const { return m_info; }
    CAudioParamInfo& info() { return m_info; }

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

private:
    void readSwitches();

    CAudioParamInfo m_info;
};

}  // namespace qel
