// The control surface over a graph ("ui:control-surface"): the last link of its class chain,
// the class the definitions create. Points, layers and selection live in the base classes,
// mouse handling in CControlSurfaceEvents, drawing in CControlSurfaceVisual; this link adds the
// named commands: reset, copying to a channel group, the freehand switch and the update timer.
// UI thread only.
#pragma once

#include "UI/Controls/CControlSurfaceVisual.h"

namespace qel {

class CControlSurface : public CControlSurfaceVisual {
public:
    CControlSurface() = default;
    ~CControlSurface() override = default;

    static void registerHandlers(CClassInfo* info);

    // Creates, retunes or (at 0) removes the child "update-timer" made from "timer-tag".
    virtual CError* attrUpdateFps(CAttrValue& value);
    // Every editable layer's values of the current group into group "text" (1-based).
    virtual CError* onCopyGroup(CAttrMap& params);
    virtual CError* onDisableFreeformDrawing();
    // Every editable layer back to its defaults as one undo step titled after "title" and
    // "group", or "Control surface reset".
    virtual CError* onReset(CAttrMap& params);
    virtual CError* onToggleFreeformDrawing(CAttrMap& params);
    // Commits the point moves pending while a press is held.
    virtual CError* onUpdateTimer();

    CObject* updateTimer() { return m_updateTimer.resolve(); }

private:
    CTarget<CObject*> m_updateTimer;
};

}  // namespace qel
