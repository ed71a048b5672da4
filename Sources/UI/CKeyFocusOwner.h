// The process-wide record of the window object that holds keyboard input (none when no
// editor window does): the content views of every editor of the process read it to route
// keys. Constant-initialised; every access takes its recursive mutex. UI thread.
#pragma once

namespace qel {

class CWindowRenderer;

class CKeyFocusOwner {
public:
    // `window` holds keyboard input from now on.
    static void setFocus(CWindowRenderer* window);
    // Clears the owner when it is `window`.
    static void releaseFocus(CWindowRenderer* window);
    // The owner, read under the mutex; use it on the UI thread only.
    static CWindowRenderer* owner();
};

}  // namespace qel
