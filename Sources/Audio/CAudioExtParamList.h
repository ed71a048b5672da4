// The instance's list of host-visible parameters ("plugin.ext-param-list") in definition
// order; a parameter's position is its host id. Built on the loading thread; read by the
// plug-in shell from any thread afterwards.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace qel {

class CAudioExtParam;

class CAudioExtParamList : public CObject {
public:
    CAudioExtParamList() = default;
    ~CAudioExtParamList() override = default;

    CError* onAddChild(CObject* child) override;
    void removeChild(CObject* child) override;
    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    int count() const { return m_params.count(); }
    CAudioExtParam* at(int i) const { return i >= 0 && i < m_params.count() ? m_params[i] : nullptr; }
    // Audio thread, before each block: values that timed events had to keep back.
    void applyPending();

private:
    CArray<CAudioExtParam*, 8> m_params;  // not owned: children of the tree
};

}  // namespace qel
