// The process-wide record of the window object that holds keyboard input (none when no
// editor window does), and whether it takes the keys from the host now: the content views of
// every editor of the process read it to route keys. Constant-initialised; every access
// takes its recursive mutex. UI thread.
#pragma once

namespace qel {

class CWindowRenderer;
class CX11ContentView;

class CKeyFocusOwner {
public:
    // `window` holds keyboard input from now on. With `takeKeys` (a view that edits text, or
    // focus moved there by Tab) its content view takes the server's keyboard focus; without,
    // the keys stay with (or go back to) the host, so that its shortcuts keep working.
    static void setFocus(CWindowRenderer* window, bool takeKeys);
    // Clears the owner when it is `window`; the keys go back to the host's window.
    static void releaseFocus(CWindowRenderer* window);
    // The owner, read under the mutex; use it on the UI thread only.
    static CWindowRenderer* owner();
    // Whether the owner takes the keys from the host now.
    static bool takesKeys();
    // The owner's content view while it takes the keys (none otherwise, or while it has no
    // view), and whether it takes them: the content views route keys with it.
    static CX11ContentView* ownerView(bool* anyOwner);
};

}  // namespace qel
