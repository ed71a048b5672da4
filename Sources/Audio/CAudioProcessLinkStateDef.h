// A link state declaration: the parameter (a full name) whose rounded value selects which
// links of a container exist. No type key registers it, so shipped definitions hold none.
// Built and checked on the loading thread; read-only afterwards.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CAudioProcessLinkStateDef : public CObject {
public:
    CAudioProcessLinkStateDef() = default;
    ~CAudioProcessLinkStateDef() override = default;

    CError* init() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    const CString& param() const { return *m_param; }

private:
    const CString* m_param = &CString::empty();
};

}  // namespace qel
