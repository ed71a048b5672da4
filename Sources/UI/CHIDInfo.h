// The editor's input state as the last pointer and key events left it: cursor position in
// screen points, pressed buttons, modifiers and the cursor hide balance. Kept by the window
// shared data; UI thread only.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CHIDInfo {
    double cursorX = 0.0;
    double cursorY = 0.0;
    int32_t buttons = 0;
    int32_t modifiers = 0;
    // Hides not yet balanced by a show.
    int32_t cursorHideCount = 0;
    // The system cursor is hidden now (once, however many hides are pending).
    bool cursorHidden = false;
    // Shows (true) or hides the system cursor; installed by the platform's window layer.
    using CCursorProc = void (*)(bool visible);
    static inline CCursorProc s_cursorProc = nullptr;
};

}  // namespace qel
