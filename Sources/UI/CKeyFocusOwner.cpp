#include "UI/CKeyFocusOwner.h"

#include "Core/CMutex.h"
#include "Platform/CX11ContentView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

namespace {

// Recursive: setting the focus clears the previous owner while the lock is held.
pthread_mutex_t g_mutex = QEL_RECURSIVE_MUTEX_INIT;
constinit CWindowRenderer* g_owner = nullptr;

}  // namespace

void CKeyFocusOwner::setFocus(CWindowRenderer* window)
{
    CMutexLock lock(&g_mutex);
    if (g_owner == window) return;
    if (g_owner) releaseFocus(g_owner);
    g_owner = window;
    if (!window) return;
    // The server sends the keys to the window that holds keyboard input.
    CX11ContentView::setKeysWanted(true);
    if (CX11ContentView* view = window->getContentView()) view->makeFirstResponder();
}

void CKeyFocusOwner::releaseFocus(CWindowRenderer* window)
{
    CMutexLock lock(&g_mutex);
    if (g_owner != window || !window) return;
    g_owner = nullptr;
    // Keys go back to the host's window.
    if (CX11ContentView* view = window->getContentView()) view->resignFirstResponder();
    CX11ContentView::setKeysWanted(false);
}

CWindowRenderer* CKeyFocusOwner::owner()
{
    CMutexLock lock(&g_mutex);
    return g_owner;
}

CX11ContentView* CKeyFocusOwner::ownerView(bool* anyOwner)
{
    CMutexLock lock(&g_mutex);
    *anyOwner = g_owner != nullptr;
    return g_owner ? g_owner->getContentView() : nullptr;
}

}  // namespace qel
