// The editor's pointer snapshot, as the last pointer and key events left it: position in
// screen points, buttons, modifiers, the origin drag trackers measure from, the cursor hide
// balance and the trackers told when the window moves the pointer itself. Kept by the window
// shared data; UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/QelDefs.h"

namespace qel {

class CAttrMap;
class CHIDInfoUpdateHandler;

struct CHIDInfo {
    // Hides not yet balanced by a show.
    int32_t cursorHideCount = 0;
    bool isAlt = false;
    // The shortcut modifier (Control here).
    bool isCtrl = false;
    // The system cursor is hidden now (once, however many hides are pending).
    bool cursorHidden = false;
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    double cursorX = 0.0;
    double cursorY = 0.0;
    double originX = 0.0;
    double originY = 0.0;
    CArray<CHIDInfoUpdateHandler*, 4> listeners;

    // Modifiers and buttons from the system; the position too with `readPosition`, and the
    // origin then as well with `setOrigin`.
    void readSystemState(bool readPosition, bool setOrigin);
    // From an input event's parameters: the position (and, unless `positionOnly`, buttons and
    // modifiers); the origin follows the position.
    void setFromEvent(const CAttrMap& params, bool positionOnly);
    void setModifiersFromEvent(const CAttrMap& params);
    void addListener(CHIDInfoUpdateHandler* listener);
    void removeListener(CHIDInfoUpdateHandler* listener);

    // Shows (true) or hides the system cursor; installed by the platform's window layer.
    using CCursorProc = void (*)(bool visible);
    static inline CCursorProc s_cursorProc = nullptr;
    // Reads the pointer: screen points, buttons (bit 0 left, bit 1 right) and modifiers
    // (kAlt, kCtrl, kShift); false when it cannot be read. Installed by the platform layer.
    enum : int32_t { kAlt = 1, kCtrl = 2, kShift = 4 };
    using CPointerProc = bool (*)(double* x, double* y, int32_t* buttons, int32_t* modifiers);
    static inline CPointerProc s_pointerProc = nullptr;
};

}  // namespace qel
