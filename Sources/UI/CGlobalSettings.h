// The editor's user-interface preferences ("ui:global-settings" at "ui.global-settings"):
// each attribute is turned once, when set, into the field controls read directly. UI thread
// only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CGlobalSettings : public CObject {
public:
    // Value change per pixel of mouse movement.
    double dragSensitivity = 0.0;
    int32_t framesPerSecond = 0;
    bool curveDragAddsPoints = true;
    bool mouseWheelOnLists = false;
    bool radialKnobMode = false;
    bool showKnobLabels = true;
    bool showPresetSelector = false;
    bool showVirtualKeyboard = true;
    bool tabletMode = false;
    // Multiplier of one wheel step.
    double mouseWheelStep = 0.0;
    // Multiplier while fine (Shift) mode is on.
    double fineFactor = 0.0;

    // The user's precisions p (0 coarse, 1 fine) on their exponential scales; p is not clamped.
    static double dragSensitivityFor(double p);
    static double mouseWheelStepFor(double p);
    static double fineFactorFor(double p);

    static void registerHandlers(CClassInfo* info);
};

}  // namespace qel
