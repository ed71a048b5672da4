// A command child of a view ("ui:view-command"): what the view does when the event named
// by "on-event" runs (run an event on other objects, set or toggle states and attributes,
// reset a shared attribute), read from its attributes at each run. It stays filed under the
// event name it registered with, whatever "on-event" says later. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CViewBaseState;

class CViewCommand : public CObject {
public:
    // Registers with the owning view, which must be a `CView`.
    CError* init() override;
    void detach() override;

    CViewBaseState* getView() const { return m_view; }
    const CString& getRegisteredEvent() const { return m_event; }

private:
    CViewBaseState* m_view = nullptr;
    CString m_event;
};

}  // namespace qel
