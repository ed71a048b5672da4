// Declaration "audio:param-remap": parameter name aliases of a process, from its "orig"/"new"
// attributes and "orig = new" pairs in "content" children. Built and checked on the loading
// thread; read-only afterwards.
#pragma once

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamRemapDef : public CObject {
public:
    CAudioParamRemapDef() = default;
    ~CAudioParamRemapDef() override = default;

    CError* initChilds() override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    int count() const { return m_orig.count(); }
    const CString& orig(int i) const { return m_orig[i]; }
    const CString& target(int i) const { return m_new[i]; }

private:
    CError* parseContent(const CString& text);

    CStringArray m_orig;
    CStringArray m_new;
};

}  // namespace qel
