// An invisible view that catches the mouse over an area and hands each of its fifteen mouse
// events on ("ui:mouse-move-notifier"): to its parent under the event's own name, and to a
// target view under a name the definitions choose per event, so that a label acts as part of
// the button beside it. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CMouseMoveNotifier : public CView {
public:
    // The fifteen events in the order of their name attributes.
    enum Event : int32_t {
        kCancel, kCancelR, kEnter, kEnterTop, kExit, kExitTop, kMove, kPress, kPressR,
        kRelease, kReleaseR, kTopExit, kWheel, kXButtonPress, kXButtonRelease, kEventCount
    };

    CMouseMoveNotifier() = default;
    ~CMouseMoveNotifier() override;

    CError* init() override;
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnter() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExit() override;
    CError* onMouseExitTop() override;
    CError* onMouseTopExit() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* onMousePress(CAttrMap& params) override;
    CError* onMousePressR(CAttrMap& params) override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onMouseReleaseR(CAttrMap& params) override;
    CError* onMouseWheel(CAttrMap& params) override;
    CError* onMouseXButtonPress(CAttrMap& params) override;
    CError* onMouseXButtonRelease(CAttrMap& params) override;

    const CString& eventName(int32_t which) const { return m_names[which]; }

private:
    // The event under its own name to the parent, then under its configured name to the target.
    CError* forward(int32_t which, CAttrMap* params);

    CString m_names[kEventCount];
    CView* m_parentRecipient = nullptr;
    CTarget<CView*> m_target;
};

}  // namespace qel
