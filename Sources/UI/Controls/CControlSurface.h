// The control surface over a graph ("ui:control-surface"): the last link of its class chain,
// the class the definitions create. Points, layers and selection live in the base classes,
// mouse handling in CControlSurfaceEvents, drawing in CControlSurfaceVisual. UI thread only.
#pragma once

#include "UI/Controls/CControlSurfaceVisual.h"

namespace qel {

class CControlSurface : public CControlSurfaceVisual {
public:
    CControlSurface() = default;
    ~CControlSurface() override = default;

    static void registerHandlers(CClassInfo* info) { CControlSurfaceVisual::registerHandlers(info); }
};

}  // namespace qel
