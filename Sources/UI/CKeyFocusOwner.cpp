#include "UI/CKeyFocusOwner.h"

#include "Core/CMutex.h"
#include "Platform/CX11ContentView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

namespace {

// Recursive: setting the focus clears the previous owner while the lock is held.
pthread_mutex_t g_mutex = QEL_RECURSIVE_MUTEX_INIT;
constinit CWindowRenderer* g_owner = nullptr;
constinit bool g_takesKeys = false;

}  // namespace

void CKeyFocusOwner::setFocus(CWindowRenderer* window, bool takeKeys)
{
    CMutexLock lock(&g_mutex);
    if (!window) {
        if (g_owner) releaseFocus(g_owner);
        return;
    }
    CX11ContentView* view = window->getContentView();
    const bool keys = takeKeys && view;
    if (g_owner == window && g_takesKeys == keys) return;
    CWindowRenderer* previous = g_owner;
    const bool previousKeys = g_takesKeys;
    g_owner = window;
    g_takesKeys = keys;
    if (keys) {
        // The server sends the keys to the window that takes them; a focus that moves on
        // from another of our views goes straight there.
        CX11ContentView::setKeysWanted(true);
        view->makeFirstResponder();
        return;
    }
    if (previousKeys && previous)
        if (CX11ContentView* before = previous->getContentView()) before->resignFirstResponder();
    CX11ContentView::setKeysWanted(false);
}

void CKeyFocusOwner::releaseFocus(CWindowRenderer* window)
{
    CMutexLock lock(&g_mutex);
    if (g_owner != window || !window) return;
    g_owner = nullptr;
    const bool hadKeys = g_takesKeys;
    g_takesKeys = false;
    if (!hadKeys) return;
    // Keys go back to where they were before the editor took them.
    if (CX11ContentView* view = window->getContentView()) view->resignFirstResponder();
    CX11ContentView::setKeysWanted(false);
}

CWindowRenderer* CKeyFocusOwner::owner()
{
    CMutexLock lock(&g_mutex);
    return g_owner;
}

bool CKeyFocusOwner::takesKeys()
{
    CMutexLock lock(&g_mutex);
    return g_takesKeys;
}

CX11ContentView* CKeyFocusOwner::ownerView(bool* anyOwner)
{
    CMutexLock lock(&g_mutex);
    *anyOwner = g_owner != nullptr && g_takesKeys;
    return *anyOwner ? g_owner->getContentView() : nullptr;
}

}  // namespace qel
