// A state child of a view ("ui:view-state"): a named set of attribute overrides ("state-attrs"
// lists them, the child holds their values) with the durations of its value and look
// morphs. Registers with its view once its own children exist. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CViewBaseState;

class CViewState : public CObject {
public:
    CError* initChilds() override;
    void detach() override;

    const CString& getStateName() const { return m_name; }
    CViewBaseState* getView() const { return m_view; }

private:
    CString m_name;
    CViewBaseState* m_view = nullptr;
};

}  // namespace qel
