// Declaration "audio:param-shared-storage": mirrors one parameter of a process into a named
// item of the local, group or global application-data store. Built and checked on the
// loading thread; read-only afterwards.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CAppData;

class CAudioParamSharedStorage : public CObject {
public:
    CAudioParamSharedStorage() = default;
    ~CAudioParamSharedStorage() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // Relative to the process; the attributes' texts.
    const CString& param() const { return getAttrString("param"); }
    const CString& dataName() const { return getAttrString("data-name"); }
    CAppData* store() const { return m_store; }

private:
    CAppData* m_store = nullptr;
};

}  // namespace qel
