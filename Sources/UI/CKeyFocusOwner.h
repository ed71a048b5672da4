// The process-wide record of the window object that holds keyboard input (none when no
// editor window does): the content views of every editor of the process read it to route
// keys. Constant-initialised; every access takes its recursive mutex. UI thread.
#pragma once

namespace qel {

class CWindowRenderer;
class CX11ContentView;

class CKeyFocusOwner {
public:
    // `window` holds keyboard input from now on: its content view takes the server's
    // keyboard focus.
    static void setFocus(CWindowRenderer* window);
    // Clears the owner when it is `window`; the keys go back to the host's window.
    static void releaseFocus(CWindowRenderer* window);
    // The owner, read under the mutex; use it on the UI thread only.
    static CWindowRenderer* owner();
    // The owner's content view (none while it has none), and whether there is an owner: the
    // content views route keys with it.
    static CX11ContentView* ownerView(bool* anyOwner);
};

}  // namespace qel
